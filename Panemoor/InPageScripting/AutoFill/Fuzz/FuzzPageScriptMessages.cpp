// Reads arbitrary bytes as what page scripts hand the native side, parsed as the web view
// parses a message body (JSON with its depth, size and element caps), and gives the value to
// each decoder of such answers: an AutoFill controller message, the text items translation
// reads from a page, and the targets element hiding describes under a point. A page controls
// every byte: each decoder must take the value or refuse it, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/EngineBackend.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/ScriptMessage.h"
#include "Outside/WebEngine/TextManipulation.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillScriptMessage.h"
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillController.h"

namespace {

using namespace outside;
using namespace outside::webengine;

// A view on the fake engine whose every evaluation answers with the value at hand.
struct Page {
    dispatch::TestScheduler scheduler;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    Value answer;
    WebViewPtr view;
    std::shared_ptr<KRTErasquillController> erasquill;

    Page() {
        WebsiteDataStore::setEngineFactory([engine = engine](const WebsiteDataStore&) { return engine; });
        engine->setEvaluator([this](const Evaluation&, const std::string&) -> Result<Value> { return answer; });
        engine->setHitTester([](double, double) -> std::optional<ElementHandle> {
            ElementHandle handle;
            handle.isInMainFrame = true;
            handle.nodeID = 7;
            handle.localName = "div";
            return handle;
        });
        WebViewConfiguration configuration;
        configuration.userContentController = UserContentController::make();
        configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        view = WebView::make({0, 0, 800, 600}, configuration);
        view->load("https://shop.example.test/checkout");
        scheduler.runUntilIdle();
        erasquill = KRTErasquillController::make(view);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Page* p = new Page;  // lives for the whole run, as a page does
    DecodeLimits limits;
    limits.maxDepth = 64;
    limits.maxInputBytes = kMaxScriptMessageBytes;
    limits.maxElements = 100000;
    auto decoded = json::decode(std::string_view(reinterpret_cast<const char*>(data), size), limits);
    if (!decoded) return 0;

    (void)KRTAutoFillScriptMessageFromBody(*decoded);

    p->answer = *decoded;
    // An item without an identifier cannot be written back.
    struct Checker final : TextManipulationDelegate {
        void didFindTextManipulationItem(WebView&, TextManipulationItem item) override {
            if (item.identifier.empty()) std::abort();
        }
        void didFindTextManipulationItems(WebView&, std::vector<TextManipulationItem> items) override {
            for (const auto& item : items)
                if (item.identifier.empty()) std::abort();
        }
    };
    auto checker = std::make_shared<Checker>();
    startTextManipulation(*p->view, {}, checker, [] {});
    p->erasquill->getElementAtPoint({10, 10}, [](KRTErasquillElementPtr, std::optional<Error>) {});
    p->scheduler.runUntilIdle();
    return 0;
}
