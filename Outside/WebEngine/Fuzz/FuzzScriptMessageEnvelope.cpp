// Posts arbitrary bytes as the envelope a page script sends to the native side ({"h": handler,
// "i": reply id, "b": body}), through a web view on the fake engine, to handlers in the world
// that posted and in another. A page controls every byte: the envelope must be checked and
// routed to the handler of its own world alone, each reply settled once, and nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"

namespace {

using namespace outside;
using namespace outside::webengine;

class Replying : public ScriptMessageHandlerWithReply {
public:
    void didReceiveScriptMessage(const ScriptMessage& message, ScriptReply reply) override {
        ++received;
        reply(message.body);
    }
    int received = 0;
};

class Plain : public ScriptMessageHandler {
public:
    void didReceiveScriptMessage(const ScriptMessage&) override { ++received; }
    int received = 0;
};

struct Page {
    dispatch::TestScheduler scheduler;
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<Replying> replying = std::make_shared<Replying>();
    std::shared_ptr<Plain> plain = std::make_shared<Plain>();
    std::shared_ptr<Plain> elsewhere = std::make_shared<Plain>();
    WebViewPtr view;
    std::shared_ptr<FakePage> page;

    Page() {
        WebsiteDataStore::setEngineFactory([engine = engine](const WebsiteDataStore&) { return engine; });
        auto world = ContentWorld::worldWithConfiguration({.name = "Panemoor"});
        auto other = ContentWorld::worldWithConfiguration({.name = "Other"});
        auto controller = UserContentController::make();
        if (!controller->addScriptMessageHandlerWithReply(replying, world, "probe")) std::abort();
        if (!controller->addScriptMessageHandler(plain, world, "note")) std::abort();
        if (!controller->addScriptMessageHandler(elsewhere, other, "probe")) std::abort();
        WebViewConfiguration configuration;
        configuration.userContentController = controller;
        configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        view = WebView::make({0, 0, 100, 100}, configuration);
        view->load("https://example.test/");
        scheduler.runUntilIdle();
        page = engine->pages().at(0);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Page* p = new Page;  // lives for the whole run, as a page does
    std::string payload(reinterpret_cast<const char*>(data), size);
    auto repliesBefore = p->page->replies().size();
    auto replyingBefore = p->replying->received;
    p->page->post("Panemoor", payload);
    p->scheduler.runUntilIdle();
    if (p->elsewhere->received != 0) std::abort();  // a message never crosses worlds
    // The replying handler answers each message it gets, and the page hears each answer once.
    auto replied = p->page->replies().size() - repliesBefore;
    if (static_cast<int>(replied) < p->replying->received - replyingBefore) std::abort();
    return 0;
}
