/*
 * Loads one URL in a private off-screen web view and hands its text samples and title to a
 * completion. Control runs from startFetching through the navigation delegate to navigationEnded,
 * which starts the data fetcher, whose callbacks end in finish. The callbacks hold the fetcher
 * weakly, so the caller must keep it alive until the completion runs; if it is released earlier,
 * the completion is dropped uncalled.
 */
#include "Panemoor/InPageScripting/PageContext/KRTEvalBookmarkTextFetcher.h"

#include "Outside/Base/UUID.h"
#include "Outside/WebEngine/WebsiteDataStore.h"

std::shared_ptr<_KRTEvalNavDelegate> _KRTEvalNavDelegate::delegateWithCompletion(Completion completion) {
    return std::shared_ptr<_KRTEvalNavDelegate>(new _KRTEvalNavDelegate(std::move(completion)));
}

void _KRTEvalNavDelegate::finish(std::optional<outside::Error> error) {
    // The completion is moved out before it is called, so a second report of the same navigation
    // finds null and does nothing. The call may also release this delegate, as navigationEnded
    // does, because no member is touched afterwards.
    if (auto completion = std::exchange(completion_, nullptr)) completion(std::move(error));
}

std::shared_ptr<KRTEvalBookmarkTextFetcher> KRTEvalBookmarkTextFetcher::initWithURL(std::string url, Completion completion) {
    return std::shared_ptr<KRTEvalBookmarkTextFetcher>(new KRTEvalBookmarkTextFetcher(std::move(url), std::move(completion)));
}

void KRTEvalBookmarkTextFetcher::startFetching() {
    // One run per object: webView_ stays set after finish, so a repeated call returns here, as
    // does a call made with an empty completion.
    if (webView_ || !completion_) return;
    outside::webengine::WebViewConfiguration configuration;
    // Evaluation pages leave nothing behind in the user's own data.
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    // The page is read as it was served: its scripts do not run, and nothing but its own
    // document is fetched (no tracking pixel or script of it learns of the run).
    configuration.preferences.contentScriptsEnabled = false;
    configuration.allowedNetworkHosts = std::vector<std::string>{};
    webView_ = outside::webengine::WebView::make({0, 0, 1920, 1080}, configuration);
    // A strong capture would form a cycle: this object owns the delegate, which owns the closure.
    std::weak_ptr<KRTEvalBookmarkTextFetcher> weak = weak_from_this();
    // The error is ignored, so failed and finished navigations both go on to sampling.
    navigationDelegate_ = _KRTEvalNavDelegate::delegateWithCompletion([weak](std::optional<outside::Error>) {
        if (auto self = weak.lock()) self->navigationEnded();
    });
    webView_->setNavigationDelegate(navigationDelegate_);
    // A load that fails after it committed reaches no delegate call; its completion ends the
    // navigation all the same.
    std::weak_ptr<_KRTEvalNavDelegate> weakDelegate = navigationDelegate_;
    webView_->load(url_, [weakDelegate](outside::Status status) {
        // Success is left to didFinishNavigation. Once navigationEnded has released the delegate,
        // the lock fails and a late error is ignored.
        if (auto delegate = weakDelegate.lock(); delegate && !status.ok()) delegate->finish(status.error());
    });
}

void KRTEvalBookmarkTextFetcher::navigationEnded() {
    if (!webView_) return;
    webView_->setNavigationDelegate({});
    navigationDelegate_.reset();
    pageContextDataFetcher_ = KRTPageContextDataFetcher::make(outside::UUID::random().uuidString());
    pageContextDataFetcher_->setWebView(webView_);
    pageContextDataFetcher_->setDelegate(weak_from_this());
    pageContextDataFetcher_->setOffscreenFetching(true);
    pageContextDataFetcher_->extractTextSnippetWithLinkPreviewOrTextRuns();
}

void KRTEvalBookmarkTextFetcher::pageContextDataFetcherDidFinishFetching(KRTPageContextDataFetcher&, const std::string&,
                                                                         const std::optional<outside::Error>& error) {
    // Only an error ends the run here; without one, the result comes through the text samples
    // callback.
    if (error) finish(std::nullopt, std::nullopt);
}

void KRTEvalBookmarkTextFetcher::pageContextDataFetcherDidFetchTextSamples(KRTPageContextDataFetcher&, const std::string& sample,
                                                                           const std::string&, const std::string& title) {
    finish(sample, title);
}

void KRTEvalBookmarkTextFetcher::finish(std::optional<std::string> text, std::optional<std::string> title) {
    // Taken first, so that a later or nested finish cannot report twice.
    auto completion = std::exchange(completion_, nullptr);
    pageContextDataFetcher_.reset();
    if (webView_) webView_->close();
    if (completion) completion(std::move(text), std::move(title));
}
