// Installs the quick website search scripts in its world, receives their messages and hands
// the results to its delegate (the browser's). Main thread.
#pragma once

#include <memory>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/WebViewHelpers/WebView/KRTJavaScriptInjectionController.h"

class KRTQuickWebsiteSearchJavaScriptInjectionController;

class KRTQuickWebsiteSearchJavaScriptInjectionControllerDelegate {
public:
    virtual ~KRTQuickWebsiteSearchJavaScriptInjectionControllerDelegate() = default;
    // The address of the page's OpenSearch description, once it parsed as a URL.
    virtual void receivedOpenSearchSchemaURL(KRTQuickWebsiteSearchJavaScriptInjectionController& controller, const outside::URL& url,
                                             outside::webengine::WebView& webView) = 0;
    virtual void receivedDetectedSearchURLString(KRTQuickWebsiteSearchJavaScriptInjectionController& controller,
                                                 const std::string& searchURLString, outside::webengine::WebView& webView,
                                                 const outside::webengine::FrameInfo& frame) = 0;
};

class KRTQuickWebsiteSearchJavaScriptInjectionController : public KRTJavaScriptInjectionController,
                                                           public KRTJavaScriptInjectionControllerScriptMessageHandler,
                                                           public outside::webengine::ScriptMessageHandler {
public:
    using KRTJavaScriptInjectionController::KRTJavaScriptInjectionController;
    static std::shared_ptr<KRTQuickWebsiteSearchJavaScriptInjectionController> sharedController();

    void setDelegate(std::weak_ptr<KRTQuickWebsiteSearchJavaScriptInjectionControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<KRTQuickWebsiteSearchJavaScriptInjectionControllerDelegate> delegate() const { return delegate_.lock(); }

    void addScriptMessageHandlerToUserContentController(const std::shared_ptr<outside::webengine::UserContentController>& controller) override;
    void didReceiveScriptMessage(const outside::webengine::ScriptMessage& message) override;

private:
    std::weak_ptr<KRTQuickWebsiteSearchJavaScriptInjectionControllerDelegate> delegate_;
};
