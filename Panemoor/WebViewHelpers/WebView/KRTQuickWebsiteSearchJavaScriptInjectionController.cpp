#include "Panemoor/WebViewHelpers/WebView/KRTQuickWebsiteSearchJavaScriptInjectionController.h"

#include "Outside/Base/URL.h"
#include "Outside/Log/Log.h"
#include "Panemoor/WebViewHelpers/WebView/ContentWorldPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/KRTQuickWebsiteSearchUserScriptProvider.h"

using namespace outside;
using namespace outside::webengine;

namespace {

const log::Handle& quickWebsiteSearchLog() {
    static const log::Handle handle("com.zantic.Marrowin", "QuickWebsiteSearch");
    return handle;
}

constexpr const char* kFoundOpenSearchURL = "quickWebsiteSearchFoundOpenSearchURL";
constexpr const char* kDetectedSearchURL = "quickWebsiteSearchDetectedSearchURL";

}  // namespace

std::shared_ptr<KRTQuickWebsiteSearchJavaScriptInjectionController> KRTQuickWebsiteSearchJavaScriptInjectionController::sharedController() {
    static const auto controller = std::make_shared<KRTQuickWebsiteSearchJavaScriptInjectionController>(
        std::make_shared<KRTQuickWebsiteSearchUserScriptProvider>(), lumora_sharedUIContentWorld());
    return controller;
}

void KRTQuickWebsiteSearchJavaScriptInjectionController::addScriptMessageHandlerToUserContentController(
    const std::shared_ptr<UserContentController>& controller) {
    auto self = std::dynamic_pointer_cast<KRTQuickWebsiteSearchJavaScriptInjectionController>(shared_from_this());
    controller->addScriptMessageHandler(self, contentWorld(), kFoundOpenSearchURL);
    controller->addScriptMessageHandler(self, contentWorld(), kDetectedSearchURL);
}

void KRTQuickWebsiteSearchJavaScriptInjectionController::didReceiveScriptMessage(const ScriptMessage& message) {
    const std::string* body = message.body.asString();
    if (!body) return quickWebsiteSearchLog().error("Error parsing body of script message");
    auto webView = message.webView.lock();
    if (!webView) return quickWebsiteSearchLog().error("No web view associated with script message");
    auto delegate = delegate_.lock();
    if (!delegate) return quickWebsiteSearchLog().error("Delegate never initialized");
    if (message.name == kFoundOpenSearchURL) {
        auto url = URL::parse(*body);
        if (!url) return quickWebsiteSearchLog().info("Unable to parse OpenSearch URL");
        delegate->receivedOpenSearchSchemaURL(*this, *url, *webView);
    } else if (message.name == kDetectedSearchURL) {
        delegate->receivedDetectedSearchURLString(*this, *body, *webView, message.frameInfo);
    } else {
        quickWebsiteSearchLog().error("Received unrecognized script message from javascript: {}", {log::Priv(message.name)});
    }
}
