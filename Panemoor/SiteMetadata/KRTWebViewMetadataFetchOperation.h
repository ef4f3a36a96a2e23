// The base of fetch operations that work in an off-screen web view borrowed from their
// delegate (the provider, which forwards to the manager's pool). Start, cancel and every web
// view step run on the main queue; subclasses load what they need in startOffscreenFetching,
// finish with _setStatus(Finished) once, and give the web view back with clearWebView.
#pragma once

#include <memory>

#include "Outside/Base/Error.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataFetchOperation.h"

class KRTWebViewMetadataFetchOperation;

class KRTWebViewMetadataFetchOperationDelegate {
public:
    using WebViewPtr = std::shared_ptr<outside::webengine::WebView>;
    virtual ~KRTWebViewMetadataFetchOperationDelegate() = default;
    virtual void webViewMetadataFetchOperationGetWebViewOfSizeWithConfigurationCompletionHandler(
        KRTWebViewMetadataFetchOperation& operation, outside::imaging::Size size, outside::webengine::WebViewConfiguration configuration,
        std::function<void(WebViewPtr)> completionHandler) = 0;
    virtual void webViewMetadataFetchOperationDidFinishUsingWebView(KRTWebViewMetadataFetchOperation& operation,
                                                                    const WebViewPtr& webView) = 0;
};

// What a provider does as the delegate of the fetch operations it runs: asks its own delegate
// (the manager's pool) for a web view, none without a delegate; and gives a view back there,
// closing it when nobody takes it back.
void KRTProviderGetWebViewOfSizeFromItsDelegate(KRTSiteMetadataProvider& provider, outside::imaging::Size size,
                                                outside::webengine::WebViewConfiguration configuration,
                                                std::function<void(KRTWebViewMetadataFetchOperationDelegate::WebViewPtr)> completionHandler);
void KRTProviderGiveWebViewBackToItsDelegate(KRTSiteMetadataProvider& provider, const KRTWebViewMetadataFetchOperationDelegate::WebViewPtr& webView);

// The operation is its web view's navigation delegate (the web view holds it weakly).
class KRTWebViewMetadataFetchOperation : public KRTSiteMetadataFetchOperation, public outside::webengine::NavigationDelegate {
public:
    using WebViewPtr = KRTWebViewMetadataFetchOperationDelegate::WebViewPtr;
    explicit KRTWebViewMetadataFetchOperation(KRTSiteMetadataRequestPtr request);
    ~KRTWebViewMetadataFetchOperation() override;

    std::string className() const override { return "KRTWebViewMetadataFetchOperation"; }
    void setDelegate(std::weak_ptr<KRTWebViewMetadataFetchOperationDelegate> delegate) { delegate_ = std::move(delegate); }
    // Borrows its web views from the provider's delegate (the manager's pool) and gives them
    // back there; the operation keeps the go-between, which holds the provider weakly.
    void lendWebViewsFrom(std::weak_ptr<KRTSiteMetadataProvider> provider);
    bool hasDelegate() const { return !delegate_.expired(); }
    // Main queue.
    const WebViewPtr& webView() const { return webView_; }

    // A fresh configuration in which the page's own scripts do not run and no font of the
    // person's own font folders is used. (The engine has no switch for the storage quirk of
    // file URLs: it grants file pages no such exception.)
    virtual outside::webengine::WebViewConfiguration webViewConfiguration() const;
    virtual outside::imaging::Size webViewSize() const { return {}; }

    void start() override;
    void cancel() override;
    // Gives the web view back, its loading stopped (main queue; nothing without one).
    void clearWebView();

    // The web view's navigation reports, turned into the hooks below.
    void didFailProvisionalNavigation(outside::webengine::WebView& webView, const outside::Error& error) override;
    void didFailNavigation(outside::webengine::WebView& webView, const outside::Error& error) override;
    void didFinishNavigation(outside::webengine::WebView& webView) override;
    void webContentProcessDidTerminate(outside::webengine::WebView& webView) override;
    // A failure of domain KRTWebViewMetadataFetchOperationErrorDomain, code 0, no details.
    void _webViewWebProcessDidCrash(outside::webengine::WebView& webView);

protected:
    // Asks the delegate for the web view (after the start's status step); subclasses that
    // start otherwise call it themselves.
    void borrowWebView();
    // No delegate, or it lent no web view: by default the operation just finishes.
    virtual void didNotGetWebView();
    virtual void startOffscreenFetching() {}
    virtual void didCreateWebView() {}
    virtual void willClearWebView() {}
    virtual void didFailFetchWithError(const outside::Error&) {}
    virtual void didFinishNavigation() {}

private:
    std::weak_ptr<KRTWebViewMetadataFetchOperationDelegate> delegate_;
    std::shared_ptr<KRTWebViewMetadataFetchOperationDelegate> providerLender_;
    WebViewPtr webView_;
};
