#include "Keystile/Authorization/HZAuthorizationWebBrowserPublicKeyCredentialManager.h"

#include <mutex>

#include "Keystile/Authorization/HZAuthorizationLog.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentProxy.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"

namespace {

// Test options reach the agent only in an internal build's test mode.
std::shared_ptr<const JWXCredentialRequestTestOptions> browserTestOptions() {
    if (!JWXCredentialRequestTestOptions::processRunsInTestMode()) return nullptr;
    auto options = std::make_shared<JWXCredentialRequestTestOptions>();
    options->isRequesterAWebBrowser = true;
    return options;
}

}  // namespace

HZAuthorizationWebBrowserPublicKeyCredentialManager::HZAuthorizationWebBrowserPublicKeyCredentialManager()
    : agentProxy_(std::make_shared<JWXAgentProxy>()) {}

bool HZAuthorizationWebBrowserPublicKeyCredentialManager::isDeviceConfiguredForPasskeys() {
    static std::once_flag once;
    static std::shared_ptr<JWXAgentProxy> proxy;
    std::call_once(once, [] { proxy = std::make_shared<JWXAgentProxy>(); });
    return proxy->isDeviceConfiguredForPasskeysWithTestOptions(browserTestOptions());
}

void HZAuthorizationWebBrowserPublicKeyCredentialManager::corePlatformCredentialsForRelyingParty(
    const std::string& relyingParty, std::function<void(std::vector<KRTWebBrowserPasskey>)> completion) {
    agentProxy_->browserPasskeysForRelyingParty(relyingParty, browserTestOptions(),
                                                [completion = std::move(completion)](outside::Value::Array records) {
        std::vector<KRTWebBrowserPasskey> passkeys;
        for (const auto& record : records)
            if (auto passkey = KRTWebBrowserPasskey::fromDictionaryValue(record)) passkeys.push_back(std::move(*passkey));
        completion(std::move(passkeys));
    });
}

void HZAuthorizationWebBrowserPublicKeyCredentialManager::platformCredentialsForRelyingParty(
    const std::string& relyingParty, std::function<void(std::vector<HZAuthorizationWebBrowserPlatformPublicKeyCredential>)> completion) {
    corePlatformCredentialsForRelyingParty(relyingParty, [completion = std::move(completion)](std::vector<KRTWebBrowserPasskey> passkeys) {
        std::vector<HZAuthorizationWebBrowserPlatformPublicKeyCredential> credentials;
        credentials.reserve(passkeys.size());
        for (auto& passkey : passkeys) credentials.emplace_back(std::move(passkey));
        completion(std::move(credentials));
    });
}

void HZAuthorizationWebBrowserPublicKeyCredentialManager::requestAuthorizationForPublicKeyCredentials(
    std::function<void(AuthorizationState)> completion) {
    HZAuthorizationLog().info("Requesting consent for passkey requests of a web browser");
    HZAuthorizationLog().error("No privacy-consent service is available on this system; passkey access stays denied.");
    completion(AuthorizationState::denied);
}

HZAuthorizationWebBrowserPublicKeyCredentialManager::AuthorizationState
HZAuthorizationWebBrowserPublicKeyCredentialManager::authorizationStateForPlatformCredentials() const {
    HZAuthorizationLog().info("Reading the consent decision for passkey requests of a web browser: no consent service, not determined");
    return AuthorizationState::notDetermined;
}
