#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionProtocols.h"

#include "Keystile/Authorization/HZWebAuthenticationSessionCallback.h"
#include "Keystile/WebAuthenticationSession/HZWebAuthenticationSessionRequest.h"

namespace {

std::shared_ptr<const outside::ipc::Interface> frozen(std::shared_ptr<outside::ipc::Interface> made) { return made; }

}  // namespace

std::shared_ptr<const outside::ipc::Interface> _LumoraLaunchAgentProtocol::interface() {
    static const auto i = [] {
        HZWebAuthenticationSessionCallback::registerCoding();
        auto made = outside::ipc::Interface::make("_LumoraLaunchAgentProtocol");
        made->addMethod(beginAuthenticationSession, 8, true)
            .setClasses(beginAuthenticationSession, 2, {std::string(HZWebAuthenticationSessionCallback::kClassName)})
            .addMethod(cancelAuthenticationSession, 1, false);
        return frozen(std::move(made));
    }();
    return i;
}

std::shared_ptr<const outside::ipc::Interface> HZWebAuthenticationSessionRequestServing::interface() {
    static const auto i = [] {
        HZWebAuthenticationSessionRequest::registerCoding();
        auto made = outside::ipc::Interface::make("HZWebAuthenticationSessionRequestServing");
        made->addMethod(connectToAuthenticationSessionRequestClientWithEndpoint, 1, false)
            .addMethod(didFulfillAuthenticationSessionRequest, 3, false)
            .setClasses(didFulfillAuthenticationSessionRequest, 0, {std::string(HZWebAuthenticationSessionRequest::kClassName)});
        return frozen(std::move(made));
    }();
    return i;
}

std::shared_ptr<const outside::ipc::Interface> _HZWebAuthenticationSessionRequestHandling::interface() {
    static const auto i = [] {
        HZWebAuthenticationSessionRequest::registerCoding();
        const std::vector<std::string> request = {std::string(HZWebAuthenticationSessionRequest::kClassName)};
        auto made = outside::ipc::Interface::make("_HZWebAuthenticationSessionRequestHandling");
        made->addMethod(beginAuthenticationSessionRequest, 1, false)
            .setClasses(beginAuthenticationSessionRequest, 0, request)
            .addMethod(cancelAuthenticationSessionRequest, 1, false)
            .setClasses(cancelAuthenticationSessionRequest, 0, request)
            .addMethod(ensureConnection, 0, true)
            .addMethod(disconnectFromAuthenticationSessionRequestServer, 0, false);
        return frozen(std::move(made));
    }();
    return i;
}
