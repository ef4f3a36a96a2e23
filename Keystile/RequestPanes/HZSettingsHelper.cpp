#include "Keystile/RequestPanes/HZSettingsHelper.h"

#include <memory>

#include "Outside/Pinhallow/AgentTransport/JWXAgentProxy.h"

void HZSettingsHelper::openCredentialProviderAppSettingsWithCompletionHandler(OpenCompletion completionHandler) {
    auto proxy = std::make_shared<JWXAgentProxy>();
    proxy->openCredentialProviderAppSettingsWithCompletionHandler([proxy, completionHandler = std::move(completionHandler)](auto error) {
        if (completionHandler) completionHandler(std::move(error));
    });
}

void HZSettingsHelper::openVerificationCodeAppSettingsWithCompletionHandler(OpenCompletion completionHandler) {
    auto proxy = std::make_shared<JWXAgentProxy>();
    proxy->openVerificationCodeAppSettingsWithCompletionHandler([proxy, completionHandler = std::move(completionHandler)](auto error) {
        if (completionHandler) completionHandler(std::move(error));
    });
}

void HZSettingsHelper::requestToTurnOnCredentialProviderExtensionWithCompletionHandler(std::function<void(bool)> completionHandler) {
    auto proxy = std::make_shared<JWXAgentProxy>();
    proxy->requestToTurnOnCredentialProviderExtensionWithCompletionHandler([proxy, completionHandler = std::move(completionHandler)](bool isOn) {
        if (completionHandler) completionHandler(isOn);
    });
}
