// Gathers what the model-driven features need to know about one web page: a text sample (the
// link metadata summary topped up with the text runs seen in the upper middle of the page,
// retried while the page is still short of text), the page's link metadata and the structured
// data it publishes, written as one JSON file per page under the user's caches when the page
// clustering experiment is on.
//
// Main queue; every asynchronous step holds the fetcher weakly.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Imaging/Geometry.h"
#include "Outside/Dispatch/Timer.h"
#include "Outside/Velloway/TabClustering/KRTPageContextManager.h"

namespace outside::webengine {
class WebView;
}

// The link metadata of a page, as its head describes it.
struct KRTPageLinkMetadata {
    std::string title, summary, descriptionText, itemType, creator;
    // The document's own title (what the web view shows as the page's title).
    std::string documentTitle;
    // The page's preview image, an absolute http(s) address; empty when the page names none.
    std::string imageURL;
};

// One run of text of the page and where it lies, in web view coordinates.
struct KRTPageTextRun {
    std::string text;
    outside::imaging::Rect rect;
};

class KRTPageContextDataFetcher;

class KRTPageContextDataFetcherDelegate {
public:
    virtual ~KRTPageContextDataFetcherDelegate() = default;
    virtual void pageContextDataFetcherDidFinishFetching(KRTPageContextDataFetcher&, const std::string& url, const std::optional<outside::Error>&) = 0;
    virtual void pageContextDataFetcherDidFetchMetadata(KRTPageContextDataFetcher&, const std::string& /*url*/, const KRTPageLinkMetadata&) {}
    virtual std::uint64_t exemptionForPageContextDataFetcher(KRTPageContextDataFetcher&) { return 0; }
    // None: the delegate does not say (no samples are taken then).
    virtual std::optional<bool> pageContextDataFetcherPageHasReaderText(KRTPageContextDataFetcher&) { return std::nullopt; }
    // A delegate that takes no samples gets neither a sample nor a retry.
    virtual bool takesTextSamples() const { return false; }
    virtual void pageContextDataFetcherDidFetchTextSamples(KRTPageContextDataFetcher&, const std::string& /*sample*/, const std::string& /*url*/,
                                                           const std::string& /*title*/) {}
    virtual std::shared_ptr<outside::webengine::WebView> webViewForPageContextDataFetcher(KRTPageContextDataFetcher&) { return nullptr; }
    virtual bool pageContextDataFetcherShouldExcludeDescriptionMetadata(KRTPageContextDataFetcher&) { return false; }
};

class KRTPageContextDataFetcher : public std::enable_shared_from_this<KRTPageContextDataFetcher> {
public:
    static std::shared_ptr<KRTPageContextDataFetcher> make(std::string ownerUUID);
    // Cancels both timers.
    ~KRTPageContextDataFetcher();

    const std::string& ownerUUID() const { return ownerUUID_; }
    std::shared_ptr<KRTPageContextDataFetcherDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KRTPageContextDataFetcherDelegate> delegate) { delegate_ = std::move(delegate); }
    // Kept for the owner; the fetcher takes the web view from its delegate or its arguments.
    std::shared_ptr<outside::webengine::WebView> webView() const { return webView_.lock(); }
    void setWebView(std::weak_ptr<outside::webengine::WebView> webView) { webView_ = std::move(webView); }
    bool offscreenFetching() const { return offscreenFetching_; }
    void setOffscreenFetching(bool offscreen) { offscreenFetching_ = offscreen; }
    const std::optional<outside::Value::Dictionary>& filteredSchemaData() const { return filteredSchemaData_; }
    const std::optional<outside::Value::Dictionary>& unfilteredSchemaData() const { return unfilteredSchemaData_; }

    void scheduleFetchingTextSamples();
    void cancelFetchingTextSamples();
    void extractTextSnippetWithLinkPreviewOrTextRuns();
    void fetchAndStoreMetadataForWebView(const std::shared_ptr<outside::webengine::WebView>& webView, std::optional<std::string> extractedText);
    void fetchSchemaDataForWebView(const std::shared_ptr<outside::webengine::WebView>& webView);
    void clearExtractedSchemaData();
    // The page context folder, made when missing; none when it cannot be.
    static std::optional<std::filesystem::path> pageContextStoreURL();

    // The visible text runs of the upper middle of the page, grouped by rectangle, ordered by
    // their tops and joined; cut once longer than `maxLength`.
    static std::string textFromTextRuns(const std::vector<KRTPageTextRun>& runs, const outside::imaging::Rect& bounds, double topInset,
                                        std::size_t maxLength);
    // "<host>-<path>.json" with every "/" turned into "-".
    static std::string pageContextFileName(const std::string& url);

private:
    explicit KRTPageContextDataFetcher(std::string ownerUUID) : ownerUUID_(std::move(ownerUUID)) {}
    void scheduleFetchingTextSamplesWithDelay(std::chrono::milliseconds delay);
    void fetchTextSnippetNow();
    void fetchTextSnippetsForWebView(const std::shared_ptr<outside::webengine::WebView>& webView, std::function<void(std::optional<std::string>)> completion);
    // Makes the text sample of the page from the metadata's summary (empty without metadata)
    // and its text runs, and delivers it with `title`.
    void sampleTextWithSummary(const std::shared_ptr<outside::webengine::WebView>& webView, std::string summary, const std::string& title,
                               std::uint64_t attempt);
    void storePageContext(const std::string& url, const std::string& title, const KRTPageLinkMetadata& metadata, const std::string& text);

    std::string ownerUUID_;
    std::weak_ptr<outside::webengine::WebView> webView_;
    std::weak_ptr<KRTPageContextDataFetcherDelegate> delegate_;
    bool offscreenFetching_ = false;
    std::uint64_t retryCount_ = 0;
    // Grows with every cancellation (so with every schedule and retry): the answers of an attempt
    // made before it (a page the tab has left) are dropped.
    std::uint64_t samplingAttempt_ = 0;
    // The pending delayed text sample fetch, and the guard of the request for all text runs.
    std::shared_ptr<outside::dispatch::Timer> textSamplingTimer_;
    std::shared_ptr<outside::dispatch::Timer> textSnippetExtractionTimeoutTimer_;
    std::optional<outside::Value::Dictionary> filteredSchemaData_;
    std::optional<outside::Value::Dictionary> unfilteredSchemaData_;
};

// The page's link metadata and structured data, read from its document (untrusted input).
void KRTFetchPageLinkMetadata(outside::webengine::WebView& webView, std::function<void(outside::Result<KRTPageLinkMetadata>)> completion);
void KRTFetchPageSchemaData(const std::shared_ptr<outside::webengine::WebView>& webView,
                            std::function<void(std::optional<std::pair<outside::Value::Dictionary, outside::Value::Dictionary>>, std::optional<outside::Error>)> completion);
// The web view's title: its main document's, as it is now (the engine keeps no title of a
// view's own); empty when the page gives none.
void KRTFetchWebViewTitle(outside::webengine::WebView& webView, std::function<void(std::string)> completion);
void KRTFetchPageTextRuns(outside::webengine::WebView& webView, std::function<void(std::optional<std::vector<KRTPageTextRun>>)> completion);
