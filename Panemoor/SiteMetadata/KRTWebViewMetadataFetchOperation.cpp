/*
 * Carries an operation through borrowing a web view, loading in it and giving it back. Starting
 * queues a request to the delegate on the main queue; the answer either stores the view and calls
 * the subclass hooks, or finishes the operation. Cancelling queues the return of the view and the
 * finish on that same queue, so these steps do not overlap. Navigation reports end in one failure
 * hook and one success hook. Providers take part through a go-between that passes requests on to
 * the provider's own delegate.
 */
#include "Panemoor/SiteMetadata/KRTWebViewMetadataFetchOperation.h"

#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"

namespace {

// Forwards an operation's requests for web views to its provider's delegate.
class WebViewOperationProviderLender : public KRTWebViewMetadataFetchOperationDelegate {
public:
    explicit WebViewOperationProviderLender(std::weak_ptr<KRTSiteMetadataProvider> provider) : provider_(std::move(provider)) {}
    void webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(
        KRTWebViewMetadataFetchOperation&, outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
        std::function<void(WebViewPtr)> completionHandler) override {
        if (auto provider = provider_.lock())
            return KRTProviderGetWebViewOfSizeFromItsDelegate(*provider, size, std::move(configuration), std::move(completionHandler));
        // With the provider gone the request is still answered, with null, so the operation can
        // finish instead of waiting for a view.
        completionHandler(nullptr);
    }
    void webViewMetadataFetchOperationDidFinishUsingWebView(KRTWebViewMetadataFetchOperation&, const WebViewPtr& webView) override {
        if (auto provider = provider_.lock()) return KRTProviderGiveWebViewBackToItsDelegate(*provider, webView);
        // No provider is left to take the view, so it is closed here.
        if (webView) webView->close();
    }

private:
    std::weak_ptr<KRTSiteMetadataProvider> provider_;
};

}  // namespace

void KRTProviderGetWebViewOfSizeFromItsDelegate(KRTSiteMetadataProvider& provider, outside::imaging::Size size,
                                                outside::webengine::WebViewConfiguration configuration,
                                                std::function<void(KRTWebViewMetadataFetchOperationDelegate::WebViewPtr)> completionHandler) {
    auto delegate = provider.providerDelegate();
    // The null answer comes synchronously, before this function returns, so the handler must be
    // ready to run inside the call.
    if (!delegate) return completionHandler(nullptr);
    delegate->siteMetadataProviderGetWebViewOfSizeWithConfigurationCompletionHandler(provider, size, std::move(configuration),
                                                                                     std::move(completionHandler));
}

void KRTProviderGiveWebViewBackToItsDelegate(KRTSiteMetadataProvider& provider, const KRTWebViewMetadataFetchOperationDelegate::WebViewPtr& webView) {
    if (auto delegate = provider.providerDelegate()) return delegate->siteMetadataProviderDidFinishUsingWebView(provider, webView);
    // Nobody to take it back: it closes here.
    if (webView) webView->close();
}

void KRTWebViewMetadataFetchOperation::lendWebViewsFrom(std::weak_ptr<KRTSiteMetadataProvider> provider) {
    // delegate_ is weak, so this member is what keeps the go-between alive; without it the
    // delegate would expire as soon as this function returned.
    providerLender_ = std::make_shared<WebViewOperationProviderLender>(std::move(provider));
    delegate_ = providerLender_;
}

// An override takes over the duty of finishing the operation, since nothing after this hook does
// so.
void KRTWebViewMetadataFetchOperation::didNotGetWebView() { _setStatus(KRTSiteMetadataFetchOperationStatus::Finished); }

KRTWebViewMetadataFetchOperation::KRTWebViewMetadataFetchOperation(KRTSiteMetadataRequestPtr request)
    : KRTSiteMetadataFetchOperation(std::move(request)) {}

KRTWebViewMetadataFetchOperation::~KRTWebViewMetadataFetchOperation() = default;

outside::webengine::WebViewConfiguration KRTWebViewMetadataFetchOperation::webViewConfiguration() const {
    // No script markup and no font of the person's own font folders. The storage-access quirk
    // for file URLs is off as it stands: the engine grants file pages no such exception.
    outside::webengine::WebViewConfiguration configuration;
    configuration.preferences.contentScriptsEnabled = false;
    configuration.preferences.allowsUserInstalledFonts = false;
    return configuration;
}

void KRTWebViewMetadataFetchOperation::start() {
    // When beginStart declines, no web view is requested.
    if (!beginStart()) return;
    borrowWebView();
}

void KRTWebViewMetadataFetchOperation::borrowWebView() {
    // shared_from_this requires the operation to be owned by a shared_ptr. The queued block holds
    // it weakly, so an operation released before the block runs never asks for a view.
    std::weak_ptr<KRTWebViewMetadataFetchOperation> weak =
        std::static_pointer_cast<KRTWebViewMetadataFetchOperation>(shared_from_this());
    outside::dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto delegate = self->delegate_.lock();
        if (!delegate) {
            self->didNotGetWebView();
            return;
        }
        // The lender's callback owns the operation until it answers, also when it finished
        // meanwhile (cancelled): the web view that comes then still has someone to give it
        // back. A lender that lets go of the callback unanswered frees the operation with it.
        auto owner = std::make_shared<std::shared_ptr<KRTWebViewMetadataFetchOperation>>(self);
        delegate->webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(
            *self, self->webViewSize(), self->webViewConfiguration(), [owner, weak](WebViewPtr webView) {
                // Moving the pointer out empties the holder shared by all copies of the callback,
                // so only the first answer is acted on. The local pointer then keeps the operation
                // alive until the callback returns.
                auto self = std::move(*owner);
                if (!self) return;  // answered already
                if (!webView) {
                    self->didNotGetWebView();
                    return;
                }
                // This view never reached webView_, so clearWebView would find nothing to return.
                // It goes straight back to the delegate, and neither the create nor the clear hook
                // runs for it.
                if (self->isCancelled()) {
                    if (auto delegate = self->delegate_.lock()) delegate->webViewMetadataFetchOperationDidFinishUsingWebView(*self, webView);
                    self->_setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
                    return;
                }
                // The view is stored and its navigation delegate set before the hooks run, so
                // didCreateWebView can prepare webView_ and reports from the load reach this
                // operation.
                self->webView_ = webView;
                webView->setNavigationDelegate(std::weak_ptr<outside::webengine::NavigationDelegate>(self));
                self->didCreateWebView();
                self->startOffscreenFetching();
            });
    });
}

void KRTWebViewMetadataFetchOperation::cancel() {
    // Read before the base class call, so that a first cancel can be told from a repeated one.
    bool wasCancelled = isCancelled();
    KRTSiteMetadataFetchOperation::cancel();
    // Only the first cancel of an executing operation queues the cleanup below.
    if (wasCancelled || !isExecuting()) return;
    std::weak_ptr<KRTWebViewMetadataFetchOperation> weak =
        std::static_pointer_cast<KRTWebViewMetadataFetchOperation>(shared_from_this());
    outside::dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Also when it still waits for its web view: it finishes now rather than hold its place
        // on the web view queue, and the web view, when it comes, goes straight back.
        self->clearWebView();
        // Finishing comes after clearWebView, so a view that was held has been handed back by the
        // time the status changes.
        self->_setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
    });
}

void KRTWebViewMetadataFetchOperation::clearWebView() {
    if (!webView_) return;
    // The hook runs while webView_ is still set, so a subclass can use the view a last time. It
    // must not call clearWebView itself, which would recurse.
    willClearWebView();
    // Detached before the loading stops, so that a navigation failure caused by the stop is not
    // taken for a failed fetch.
    webView_->setNavigationDelegate({});
    webView_->stopLoading();
    // The member is emptied before the delegate is called, so a nested clearWebView returns at
    // once and the view is given back only once.
    auto webView = std::move(webView_);
    webView_.reset();
    if (auto delegate = delegate_.lock()) delegate->webViewMetadataFetchOperationDidFinishUsingWebView(*this, webView);
}

// Failures before and after the page commits share one hook. The base hook does nothing, so a
// subclass has to override it to finish on failure.
void KRTWebViewMetadataFetchOperation::didFailProvisionalNavigation(outside::webengine::WebView&, const outside::Error& error) {
    didFailFetchWithError(error);
}

void KRTWebViewMetadataFetchOperation::didFailNavigation(outside::webengine::WebView&, const outside::Error& error) {
    didFailFetchWithError(error);
}

// Calls the overload without arguments, which is the subclass hook, so this does not recurse.
void KRTWebViewMetadataFetchOperation::didFinishNavigation(outside::webengine::WebView&) { didFinishNavigation(); }

void KRTWebViewMetadataFetchOperation::webContentProcessDidTerminate(outside::webengine::WebView& webView) {
    _webViewWebProcessDidCrash(webView);
}

// A lost content process is reported as an ordinary fetch failure, so subclasses need no separate
// path for it.
void KRTWebViewMetadataFetchOperation::_webViewWebProcessDidCrash(outside::webengine::WebView&) {
    didFailFetchWithError(outside::Error(std::string(KRTWebViewMetadataFetchOperationErrorDomain), 0));
}
