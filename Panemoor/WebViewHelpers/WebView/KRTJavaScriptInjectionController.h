// The base of the library's script injection controllers: adds its provider's user scripts for
// its content world to a user content controller, and its message handlers when it answers
// script messages. Also adds every injection controller's scripts to a user content controller,
// at most once per controller and process. Main thread.
#pragma once

#include <memory>

#include "Outside/WebEngine/UserContentController.h"
#include "Panemoor/WebViewHelpers/WebView/KRTUserScriptProvider.h"

// Adopted by injection controllers that also answer script messages.
class KRTJavaScriptInjectionControllerScriptMessageHandler {
public:
    virtual ~KRTJavaScriptInjectionControllerScriptMessageHandler() = default;
    virtual void addScriptMessageHandlerToUserContentController(const std::shared_ptr<outside::webengine::UserContentController>& controller) = 0;
};

class KRTJavaScriptInjectionController : public std::enable_shared_from_this<KRTJavaScriptInjectionController> {
public:
    KRTJavaScriptInjectionController(std::shared_ptr<KRTUserScriptProvider> userScriptProvider,
                                     outside::webengine::ContentWorldPtr contentWorld);
    KRTJavaScriptInjectionController() = delete;  // a controller without a provider makes no sense
    virtual ~KRTJavaScriptInjectionController() = default;

    const outside::webengine::ContentWorldPtr& contentWorld() const { return contentWorld_; }
    void setContentWorld(outside::webengine::ContentWorldPtr world) { contentWorld_ = std::move(world); }
    const std::shared_ptr<KRTUserScriptProvider>& userScriptProvider() const { return userScriptProvider_; }

    virtual void addUserScriptsToUserContentController(const std::shared_ptr<outside::webengine::UserContentController>& controller);

    static void addAllInjectionControllerScriptsToUserContentController(
        const std::shared_ptr<outside::webengine::UserContentController>& controller, bool inPrivateBrowsing);

private:
    std::shared_ptr<KRTUserScriptProvider> userScriptProvider_;
    outside::webengine::ContentWorldPtr contentWorld_;
};
