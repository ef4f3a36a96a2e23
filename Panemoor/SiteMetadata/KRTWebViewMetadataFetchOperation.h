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

class KRTWebViewMetadataFetchOperation : public KRTSiteMetadataFetchOperation {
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

    // A fresh configuration in which the page's own scripts do not run. (The engine has no
    // switch for user-installed fonts or for the storage quirk of file URLs.)
    virtual outside::webengine::WebViewConfiguration webViewConfiguration() const;
    virtual outside::imaging::Size webViewSize() const { return {}; }

    void start() override;
    void cancel() override;
    // Gives the web view back (main queue; nothing without one).
    void clearWebView();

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
    struct NavigationObserver;
    std::weak_ptr<KRTWebViewMetadataFetchOperationDelegate> delegate_;
    std::shared_ptr<KRTWebViewMetadataFetchOperationDelegate> providerLender_;
    WebViewPtr webView_;
    std::shared_ptr<NavigationObserver> navigationObserver_;
};
