#include "Panemoor/WebViewHelpers/WebView/KRTJavaScriptInjectionController.h"

#include <mutex>
#include <set>

#include "Panemoor/InPageScripting/AutoFill/KRTAutoFillJavaScriptInjectionController.h"
#include "Panemoor/WebViewHelpers/WebView/KRTQuickWebsiteSearchJavaScriptInjectionController.h"

using namespace outside::webengine;

KRTJavaScriptInjectionController::KRTJavaScriptInjectionController(std::shared_ptr<KRTUserScriptProvider> userScriptProvider,
                                                                   ContentWorldPtr contentWorld)
    : userScriptProvider_(std::move(userScriptProvider)), contentWorld_(std::move(contentWorld)) {}

void KRTJavaScriptInjectionController::addUserScriptsToUserContentController(const std::shared_ptr<UserContentController>& controller) {
    for (auto& script : userScriptProvider_->userScriptsInContentWorld(contentWorld_)) controller->addUserScript(std::move(script));
    if (auto* handler = dynamic_cast<KRTJavaScriptInjectionControllerScriptMessageHandler*>(this))
        handler->addScriptMessageHandlerToUserContentController(controller);
}

void KRTJavaScriptInjectionController::addAllInjectionControllerScriptsToUserContentController(
    const std::shared_ptr<UserContentController>& controller, bool inPrivateBrowsing) {
    std::vector<std::shared_ptr<KRTJavaScriptInjectionController>> controllers;
    if (!inPrivateBrowsing) controllers.push_back(KRTQuickWebsiteSearchJavaScriptInjectionController::sharedController());
    if (KRTAutoFillJavaScriptInjectionController::isAutoFillDrivenByUIProcess())
        controllers.push_back(KRTAutoFillJavaScriptInjectionController::sharedController());

    static std::mutex mutex;
    // Controllers that already have the scripts; never removed. Weak, compared by owner, so a
    // new controller at a freed one's address is not mistaken for it.
    static std::set<std::weak_ptr<UserContentController>, std::owner_less<std::weak_ptr<UserContentController>>> populated;
    {
        std::lock_guard lock(mutex);
        if (!populated.insert(controller).second) return;
    }
    for (const auto& injection : controllers) injection->addUserScriptsToUserContentController(controller);
}
