// The native side of the reader's article detection: the one object through which the browser
// and the reader talk to the article finder script of a page. Every operation makes sure the
// script is present in the frame that holds the page's content (injecting it into the article
// finder world when its global is missing), evaluates the script's expressions there and
// converts the answers. It keeps no state; each web view carries a count of the operations in
// progress in it, so the script is never cleared out from under one.
//
// Main queue; every completion runs there exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Velloway/Reader/KRTReaderAvailabilityCheckResult.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/Reader/WebViewReaderExtras.h"
#include "Outside/Marrowin/Support/KRTReaderSignposter.h"

using KRTUIReaderAvailabilityCheckOptions = std::uint64_t;
inline constexpr KRTUIReaderAvailabilityCheckOptions KRTUIReaderAvailabilityCheckReaderAvailability = 1;
inline constexpr KRTUIReaderAvailabilityCheckOptions KRTUIReaderAvailabilityCheckSearchEngineOptimizationMetadata = 2;
inline constexpr KRTUIReaderAvailabilityCheckOptions KRTUIReaderAvailabilityCollectTextSamples = 4;
inline constexpr KRTUIReaderAvailabilityCheckOptions KRTUIReaderAvailabilityExtractCanonicalLink = 8;

class KRTUIArticleFinder {
public:
    using WebViewPtr = std::shared_ptr<outside::webengine::WebView>;
    using Frame = std::optional<outside::webengine::FrameInfo>;
    template <typename T>
    using Completion = std::function<void(outside::Result<T>)>;
    using StatusCompletion = std::function<void(outside::Status)>;

    enum class Error { unableToFindDominantContentFrame };
    // Domain "Panemoor.KRTUIArticleFinder.Error", code 0.
    static outside::Error error(Error error);

    static KRTUIArticleFinder& shared();

    void determineAvailability(WebViewPtr webView, KRTUIReaderAvailabilityCheckOptions options,
                               Completion<KRTReaderAvailabilityCheckResult> completion);
    // The article as the script serialises it, unconverted (null when there is none). Works in
    // the given frame, else the main frame; the dominant frame is not searched.
    void fetchArticle(WebViewPtr webView, Frame frame, std::optional<outside::Value::Dictionary> pageInformation,
                      Completion<outside::Value> completion);
    void fetchArticleTitle(WebViewPtr webView, Frame frame, Completion<std::optional<std::string>> completion);
    void fetchArticleContent(WebViewPtr webView, Frame frame, Completion<std::optional<outside::Value::Dictionary>> completion);
    // Skipped (success) while an operation is in progress in the web view.
    void clearArticleFinder(WebViewPtr webView, StatusCompletion completion);
    void prepareToActivateReader(WebViewPtr webView, Frame frame, StatusCompletion completion);
    void fetchReaderPreviewImage(WebViewPtr webView, Frame frame, Completion<std::optional<std::string>> completion);
    void fetchReaderText(WebViewPtr webView, Frame frame, bool includeArticleMetadata, Completion<std::optional<std::string>> completion);
    void fetchReadingListItemInformation(WebViewPtr webView, Frame frame, Completion<std::optional<outside::Value::Dictionary>> completion);

    // For the reader's other parts.
    void ensureArticleFinderIsInjected(WebViewPtr webView, Frame frame, StatusCompletion completion);
    // The same inside the activity bracket named after it.
    void ensureArticleFinderIsInjectedInActivity(WebViewPtr webView, Frame frame, StatusCompletion completion);
    // A given frame unchanged (no injection); else the dominant content frame, injected.
    void determineDominantContentFrameAndInjectArticleFinderIfNeeded(WebViewPtr webView, Frame frame, Completion<Frame> completion);

    // Counts `operation` as in progress in the web view (and brackets it with a signpost
    // interval named `name`) until it has called its completion, then calls `completion`.
    template <typename T>
    static void withArticleFinderActivity(std::string_view name, const WebViewPtr& webView,
                                          std::function<void(Completion<T>)> operation, Completion<T> completion) {
        auto interval = KRTReaderSignpostBegin(name);
        adjustPendingArticleFinderCallCount(*webView, +1);
        std::weak_ptr<outside::webengine::WebView> weak = webView;
        // What the operation starts at once is done inside the interval's activity.
        interval.activity.run([&] {
            operation([weak, interval, completion = std::move(completion)](outside::Result<T> result) {
                if (auto view = weak.lock()) endArticleFinderActivity(*view, interval.name(), interval);
                else KRTReaderSignpostEnd(interval);
                completion(std::move(result));
            });
        });
    }
    // The bracket's closing step on its own: lowers the count, then ends the interval under `name`.
    static void endArticleFinderActivity(outside::webengine::WebView& webView, std::string_view name, const KRTReaderSignpostInterval& interval);
    static void adjustPendingArticleFinderCallCount(outside::webengine::WebView& webView, std::int64_t delta);
    static std::int64_t pendingArticleFinderCallCount(const outside::webengine::WebView& webView);

private:
    void evaluate(const WebViewPtr& webView, const Frame& frame, const std::string& expression, Completion<outside::Value> completion);
    void runChecks(const WebViewPtr& webView, const Frame& frame, KRTUIReaderAvailabilityCheckOptions options,
                   std::shared_ptr<KRTReaderAvailabilityCheckResult> result, std::size_t index,
                   Completion<KRTReaderAvailabilityCheckResult> done);
    void query(std::string_view name, WebViewPtr webView, Frame frame, std::string expression, Completion<outside::Value> completion);
};
