/*
 * Both entry points ask the web view for its flat frame list and have preOrder turn it into a walk
 * from the main frame with depths. One then keeps the subframes whose URL maps to an allowed
 * domain. The other sends a script to each frame of the walk and gathers the answers in shared
 * state until the last one arrives or one fails. Failure to list the frames is answered with an
 * empty list in both, so a caller cannot tell it from finding nothing.
 */
#include "Panemoor/PageInteractionAgent/WebViewFrameHelpers.h"

#include <map>
#include <memory>
#include <optional>

#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Panemoor/PageInteraction/KRTElementTextResult.h"

using outside::webengine::ElementHandle;
using outside::webengine::FrameInfo;
using outside::Value;

namespace {

// The frames in depth-first pre-order from the main frame, each with its depth (0: the main
// frame), at any depth; a frame whose parent is not in the list is not reached. The list is
// flat and its parent IDs come from the engine, so a frame ID met a second time (a parent
// cycle or a repeated ID) is not visited again.
std::vector<std::pair<FrameInfo, int>> preOrder(const std::vector<FrameInfo>& frames) {
    // Holds pointers into `frames`, which therefore must not change during the walk; the result
    // gets copies.
    std::map<std::string, std::vector<const FrameInfo*>> children;
    const FrameInfo* root = nullptr;
    for (const auto& frame : frames) {
        if (frame.isMainFrame || frame.parentFrameID.empty()) {
            // The first main or parentless frame becomes the root; a later one is dropped, and its
            // descendants are not reached through it.
            if (!root) root = &frame;
        } else {
            children[frame.parentFrameID].push_back(&frame);
        }
    }
    std::vector<std::pair<FrameInfo, int>> out;
    if (!root) return out;
    std::set<std::string> visited;
    std::vector<std::pair<const FrameInfo*, int>> pending{{root, 0}};
    while (!pending.empty()) {
        auto [frame, depth] = pending.back();
        pending.pop_back();
        if (!visited.insert(frame->frameID).second) continue;
        out.emplace_back(*frame, depth);
        const auto& below = children[frame->frameID];
        // The stack pops its last entry first, so children are pushed in reverse to come out in
        // list order: for a root with children A and B, B is pushed before A, and A with its whole
        // subtree is output before B.
        for (auto child = below.rbegin(); child != below.rend(); ++child) pending.emplace_back(*child, depth + 1);
    }
    return out;
}

// Gives nullopt for a URL that does not parse or has no host, which the caller treats as no match.
std::optional<std::string> highLevelDomainOfURL(const std::string& url) {
    auto parsed = outside::URL::parse(url);
    if (!parsed || !parsed->host() || parsed->host()->empty()) return std::nullopt;
    return lumora_highLevelDomainFromHost(*parsed->host());
}

}  // namespace

void lumora_collectSubframeInfoMatchingHighLevelDomains(outside::webengine::WebView& webView, const std::set<std::string>& highLevelDomains,
                                                        std::function<void(std::vector<FrameInfo>)> completion) {
    auto done = [completion](std::vector<FrameInfo> list) {
        if (completion) completion(std::move(list));
    };
    if (highLevelDomains.empty()) return done({});
    // The set is copied into the callback, since the caller's reference may be gone by the time
    // the frames arrive.
    webView.frames([domains = highLevelDomains, done](outside::Result<std::vector<FrameInfo>> frames) {
        if (!frames) return done({});
        std::vector<FrameInfo> matching;
        for (const auto& [frame, depth] : preOrder(*frames)) {
            if (depth == 0) continue;
            auto domain = highLevelDomainOfURL(frame.url);
            if (domain && domains.count(*domain)) matching.push_back(frame);
        }
        done(std::move(matching));
    });
}

// With "[JSHandle]" and "undefined" the description reads "The script answered undefined where
// [JSHandle] was expected".
outside::Error JSHandleExtractionError::wrongResultType(std::string_view expected, std::string_view actual) {
    std::string description = "The script answered " + std::string(actual) + " where " + std::string(expected) + " was expected";
    return outside::Error(std::string(kDomain), kWrongResultTypeCode,
                          {{"expected", Value(std::string(expected))}, {"actual", Value(std::string(actual))},
                           {std::string(outside::ErrorKey::localizedDescription), Value(std::move(description))}});
}

const outside::webengine::ContentWorldPtr& lumora_handleUtilitiesContentWorld() {
    static const outside::webengine::ContentWorldPtr world = [] {
        outside::webengine::ContentWorld::Configuration configuration;
        configuration.name = "WevWebViewJSHandleUtilitiesContentWorld";
        configuration.allowJSHandleCreation = true;
        return outside::webengine::ContentWorld::worldWithConfiguration(configuration);
    }();
    return world;
}

void lumora_elementHandlesForSelector(outside::webengine::WebView& webView, const std::string& selector,
                                      std::function<void(outside::Result<std::vector<ElementHandle>>)> completion) {
    static constexpr const char* kScript = "return Array.from(document.querySelectorAll(cssSelector), (element) => createJSHandle(element));";
    auto done = [completion](outside::Result<std::vector<ElementHandle>> result) {
        if (completion) completion(std::move(result));
    };
    // The pending frame request holds the view only weakly; if the view is gone when the list
    // arrives, the answer is an empty list.
    std::weak_ptr<outside::webengine::WebView> weak = webView.shared_from_this();
    webView.frames([weak, selector, done](outside::Result<std::vector<FrameInfo>> frames) {
        auto view = weak.lock();
        if (!frames || !view) return done(std::vector<ElementHandle>());
        auto order = preOrder(*frames);
        // With no frame to ask, no script callback would ever run, so the completion has to be
        // called here.
        if (order.empty()) return done(std::vector<ElementHandle>());
        struct Gather {
            std::size_t remaining;
            std::vector<ElementHandle> handles;
            bool ended = false;
        };
        // The count is set to the full number of frames before the first script is sent, so an
        // early answer cannot bring it to zero: three frames go 3, 2, 1, 0, and only the last
        // answer completes.
        auto gather = std::make_shared<Gather>(Gather{order.size(), {}, false});
        const Value::Dictionary arguments{{"cssSelector", Value(selector)}};
        for (const auto& [frame, depth] : order) {
            std::optional<std::string> frameID;
            // The main frame is addressed by leaving the ID unset.
            if (depth > 0) frameID = frame.frameID;
            view->callAsyncJavaScriptForHandles(kScript, arguments, frameID, lumora_handleUtilitiesContentWorld(),
                                                [gather, done](outside::Result<outside::webengine::ScriptHandlesAnswer> answer) {
                // Once one frame failed the others are cancelled: a script sent into a page cannot
                // be called back by this engine (nor by any: it runs to its end in the page), so
                // cancelling is dropping what they answer.
                if (gather->ended) return;
                // An empty list of handles is a valid answer: it adds nothing but still counts
                // down.
                if (!answer || !answer->handles) {
                    gather->ended = true;
                    return done(answer ? JSHandleExtractionError::wrongResultType(JSHandleExtractionError::kExpectedType, answer->answeredType)
                                       : answer.error());
                }
                for (auto& handle : *answer->handles) gather->handles.push_back(std::move(handle));
                if (--gather->remaining == 0) {
                    gather->ended = true;
                    done(std::move(gather->handles));
                }
            });
        }
    });
}
