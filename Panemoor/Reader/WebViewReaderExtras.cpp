/*
 * Finds the frame that fills a page's view, and supplies the evaluation, timed loading and
 * configuration that go with the reader's views. The frame search probes one point after another
 * through lumora_hitTest and falls back on lumora_mainFrame as soon as the points disagree. Work
 * in progress is kept alive by the callbacks that hold it, while the search and the hit test hold
 * the web view only weakly and answer with an error if it has gone. Hit tests and evaluations
 * share one rule for naming a frame to the engine, in lumora_evaluationFrameID.
 */
#include "Panemoor/Reader/WebViewReaderExtras.h"

#include <array>
#include <memory>

#include "Outside/Dispatch/Timer.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewPanemoorExtras.h"

using outside::Result;
using outside::webengine::ElementHandle;
using outside::webengine::FrameInfo;
using outside::webengine::WebView;

namespace {

outside::Error webViewGone() { return outside::Error::withDescription("KRTUIArticleFinder", 0, "The web view went away"); }

}  // namespace

void lumora_hitTest(WebView& webView, double x, double y, const std::optional<FrameInfo>& inFrameCoordinateSpace,
                    std::function<void(Result<std::optional<ElementHandle>>)> completion) {
    auto frameID = lumora_evaluationFrameID(inFrameCoordinateSpace);
    if (!frameID) return webView.elementAtPoint(x, y, std::move(completion));
    // A rectangle of no size carries the point through the conversion: with an unscaled frame
    // shown at (100, 50), the point (10, 20) becomes (110, 70). The view may go away meanwhile,
    // hence the weak pointer.
    webView.convertRectToView({x, y, 0, 0}, frameID, [weak = webView.weak_from_this(), completion = std::move(completion)](Result<outside::webengine::Rect> point) {
        if (!point.ok()) return completion(point.error());
        auto view = weak.lock();
        if (!view) return completion(webViewGone());
        view->elementAtPoint(point->x, point->y, completion);
    });
}

std::optional<std::string> lumora_evaluationFrameID(const std::optional<FrameInfo>& frame) {
    // A frame without an ID cannot be named to the engine, so it is treated like the main frame.
    if (!frame || frame->isMainFrame || frame->frameID.empty()) return std::nullopt;
    return frame->frameID;
}

void lumora_evaluateJavaScript(WebView& webView, const std::string& script, const std::optional<outside::URL>& sourceURL,
                               const std::optional<FrameInfo>& frame, outside::webengine::ContentWorldPtr world,
                               std::function<void(Result<outside::Value>)> completion) {
    // The line break keeps the source line apart from the script; after a script that ends in a //
    // comment it would otherwise be swallowed by that comment.
    webView.evaluateJavaScript(sourceURL ? script + "\n//# sourceURL=" + sourceURL->absoluteString() : script, lumora_evaluationFrameID(frame),
                               std::move(world), std::move(completion));
}

void lumora_mainFrame(WebView& webView, std::function<void(std::optional<FrameInfo>)> completion) {
    webView.frames([completion = std::move(completion)](Result<std::vector<FrameInfo>> frames) {
        if (frames.ok())
            for (const auto& frame : *frames)
                if (frame.isMainFrame) return completion(frame);
        // Reached both when the request failed and when no frame is the main one; the caller
        // cannot tell the two apart.
        completion(std::nullopt);
    });
}

namespace {

// Each pending callback holds the search through shared_from_this, so it must be owned by a
// shared_ptr before step() runs, and it ends with its last callback.
struct DominantFrameSearch : std::enable_shared_from_this<DominantFrameSearch> {
    std::weak_ptr<WebView> webView;
    std::array<std::pair<double, double>, 4> points;
    std::size_t next = 0;
    std::optional<ElementHandle> subframeHit;
    KRTFrameCompletion completion;

    void answerMainFrame(WebView& view) {
        lumora_mainFrame(view, [self = shared_from_this()](std::optional<FrameInfo> frame) { self->completion(std::move(frame)); });
    }

    // The frame that holds `handle`, as the handle names it.
    FrameInfo frameOf(const ElementHandle& handle) const {
        // Filled from the handle alone, without a request for the frame tree; the remaining fields
        // keep their defaults.
        FrameInfo frame;
        frame.frameID = handle.frameID;
        frame.isMainFrame = handle.isInMainFrame;
        frame.webView = webView;
        return frame;
    }

    void step() {
        auto view = webView.lock();
        if (!view) return completion(webViewGone());
        // Getting past the fourth point means that all four hits passed the checks below, so
        // subframeHit is set here.
        if (next == points.size()) return completion(frameOf(*subframeHit));
        // The index moves on before the hit test starts, so an answer that comes at once continues
        // with the next point.
        auto [x, y] = points[next++];
        lumora_hitTest(*view, x, y, std::nullopt, [self = shared_from_this()](Result<std::optional<ElementHandle>> hit) {
            auto view = self->webView.lock();
            if (!hit.ok()) return self->completion(hit.error());
            if (!view) return self->completion(webViewGone());
            if (!*hit) return self->answerMainFrame(*view);
            if ((*hit)->isInMainFrame) return self->completion(self->frameOf(**hit));
            // With hits on subframes A, A and B, the third point ends the search and the fourth is
            // never tested.
            if (self->subframeHit && self->subframeHit->frameID != (*hit)->frameID) return self->answerMainFrame(*view);
            self->subframeHit = **hit;
            self->step();
        });
    }
};

}  // namespace

void lumora_determineDominantContentFrame(WebView& webView, KRTFrameCompletion completion) {
    auto search = std::make_shared<DominantFrameSearch>();
    search->webView = webView.weak_from_this();
    const double w = webView.frame().width, h = webView.frame().height, inset = KRTDominantContentFrameCornerInset;
    // A view of 1024 by 768 with an inset of 60 is probed at (60, 60), (964, 60), (60, 708) and
    // (964, 708).
    search->points = {{{inset, inset}, {w - inset, inset}, {inset, h - inset}, {w - inset, h - inset}}};
    search->completion = std::move(completion);
    search->step();
}

void lumora_loadURLRequestWithin(WebView& webView, const std::string& url, outside::dispatch::Duration timeout,
                                 std::function<void(std::optional<outside::Error>)> completion) {
    // Whichever comes first, the load's end or the deadline, answers; the other finds it gone.
    struct Wait {
        std::function<void(std::optional<outside::Error>)> completion;
        std::shared_ptr<outside::dispatch::Timer> deadline;
        void end(std::optional<outside::Error> error) {
            // An empty completion is the mark that the answer has been given.
            if (!completion) return;
            if (deadline) deadline->cancel();
            // The timer's callback holds this object and the object holds the timer; letting go of
            // the timer here breaks that circle.
            deadline.reset();
            // Taken out and cleared before the call, so that a second end() made from inside it
            // does nothing. A moved-from std::function is not certain to be empty, hence the
            // explicit null.
            auto done = std::move(completion);
            completion = nullptr;
            done(std::move(error));
        }
    };
    auto wait = std::make_shared<Wait>();
    wait->completion = std::move(completion);
    // Set up before the load starts, so a load that answers at once finds a deadline to cancel.
    wait->deadline = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), timeout, false, [wait] {
        wait->end(outside::Error::withDescription(std::string(outside::webengine::kWebEngineErrorDomain),
                                                  static_cast<std::int64_t>(outside::webengine::WebEngineError::TimedOut),
                                                  "The page did not load in time."));
    });
    lumora_loadURLRequest(webView, url, [wait](std::optional<outside::Error> error) { wait->end(std::move(error)); });
}

outside::webengine::WebViewConfiguration lumora_readerDerivedConfiguration(const WebView& from) {
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = from.configuration().websiteDataStore;
    configuration.preferences = from.configuration().preferences;
    // The two overrides must follow the copy, which would otherwise overwrite them.
    configuration.preferences.inactiveSchedulingPolicy = outside::webengine::WebViewConfiguration::InactiveSchedulingPolicy::None;
    configuration.preferences.javaScriptCanOpenWindowsAutomatically = false;
    return configuration;
}
