/*
 * Answers a web browser's passkey questions by passing them on to the agent and to the
 * privacy-consent store. The value and object listings share one chain: each starts
 * corePlatformCredentialsForRelyingParty, whose task calls corePlatformCredentials, and then
 * reshapes the decoded passkeys for its caller. Consent is kept per application, so both consent
 * methods first test the identifier fixed at construction and leave the store alone when there is
 * none. The device check is static and uses a proxy of the process, not the one a manager holds.
 */
#include "Keystile/Authorization/HZAuthorizationWebBrowserPublicKeyCredentialManager.h"

#include <mutex>

#include "Keystile/Authorization/HZAuthorizationWebBrowserProtocols.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/PrivacyConsent.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Process/KRTProcessInfo.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentConnection.h"
#include "Outside/Pinhallow/AgentTransport/JWXAgentProxy.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialRequestTestOptions.h"
#include "Plinthor/AppCredentials/VerifiedApplication.h"

using outside::log::Pub;

namespace {

// Test options reach the agent only in the password manager's test mode, and only in an
// internal build: what they prescribe stands in for the user.
std::shared_ptr<const JWXCredentialRequestTestOptions> browserTestOptions() {
    // Both conditions must hold, otherwise the proxy is given null. The options are made afresh
    // for each call to the agent, so a change of test mode counts from the next call on.
    if (!JWXCredentialRequestTestOptions::availableInThisBuild() || !lumora_isPasswordManagerTestMode()) return nullptr;
    auto options = std::make_shared<JWXCredentialRequestTestOptions>();
    options->isRequesterAWebBrowser = true;
    return options;
}

// The registered application this process runs; nothing for any other process.
std::optional<std::string> currentApplicationIdentifier() {
    // Either lookup can come up empty, the registry or this process's entry in it, and both end as
    // nullopt. The default constructor calls this once and the identifier is const, so an existing
    // manager does not notice an application registered later.
    auto registry = outside::desktop::ApplicationRegistry::shared();
    if (!registry) return std::nullopt;
    auto app = outside::plinthor::VerifiedApplication::forCurrentProcess(*registry);
    if (!app) return std::nullopt;
    return app->applicationIdentifier();
}

}  // namespace

HZAuthorizationWebBrowserPublicKeyCredentialManager::HZAuthorizationWebBrowserPublicKeyCredentialManager()
    : HZAuthorizationWebBrowserPublicKeyCredentialManager(outside::desktop::PrivacyConsentStore::shared(), currentApplicationIdentifier()) {}

// Each manager built here makes its own proxy, while copies share it. The const members allow a
// manager to be copied but not assigned.
HZAuthorizationWebBrowserPublicKeyCredentialManager::HZAuthorizationWebBrowserPublicKeyCredentialManager(
    std::shared_ptr<outside::desktop::PrivacyConsentStore> consent, std::optional<std::string> applicationIdentifier)
    : agentProxy_(std::make_shared<JWXAgentProxy>()), consent_(std::move(consent)), applicationIdentifier_(std::move(applicationIdentifier)) {}

bool HZAuthorizationWebBrowserPublicKeyCredentialManager::isDeviceConfiguredForPasskeys() { return _isDeviceConfiguredForPasskeys(); }

bool HZAuthorizationWebBrowserPublicKeyCredentialManager::_isDeviceConfiguredForPasskeys() {
    // The process's proxy, made once on first use and kept for the life of the process. Only a
    // test installs another transport; the proxy is made again then, since a proxy holds the
    // transport it was made with.
    static std::mutex mutex;
    static std::shared_ptr<JWXAgentProxy> proxy;
    static std::uint64_t generation = 0;
    std::shared_ptr<JWXAgentProxy> current;
    {
        std::lock_guard lock(mutex);
        // Read before the proxy is made: if a transport is installed between the two steps, the
        // older number is stored and the next call makes the proxy again instead of keeping a
        // stale one. With 3 stored and 4 installed, the test below is true and the proxy is
        // replaced.
        const auto installed = JWXAgentTransport::defaultFactoryGeneration();
        if (!proxy || generation != installed) {
            proxy = std::make_shared<JWXAgentProxy>();
            generation = installed;
        }
        // A reference of its own lets the call below run after the lock is released. That call
        // waits for the agent, and holding the mutex meanwhile would block every other caller. It
        // also keeps this proxy alive if another thread replaces the static one.
        current = proxy;
    }
    return current->isDeviceConfiguredForPasskeysWithTestOptions(browserTestOptions());
}

void HZAuthorizationWebBrowserPublicKeyCredentialManager::corePlatformCredentials(
    const std::string& relyingParty, std::function<void(std::vector<KRTWebBrowserPasskey>)> completion) {
    agentProxy_->browserPasskeysForRelyingParty(relyingParty, browserTestOptions(),
                                                [completion = std::move(completion)](outside::Value::Array records) {
        // The records come from another process: only those that decode into a whole passkey
        // are handed on, in the agent's order; a malformed record is dropped, never guessed at.
        std::vector<KRTWebBrowserPasskey> passkeys;
        // Of three records whose second does not decode, the first and third are passed on, in
        // that order.
        for (const auto& record : records)
            if (auto passkey = KRTWebBrowserPasskey::fromDictionaryValue(record)) passkeys.push_back(std::move(*passkey));
        // Called for an empty list too, so the caller still gets its answer. The test is needed
        // because calling an empty std::function throws.
        if (completion) completion(std::move(passkeys));
    });
}

void HZAuthorizationWebBrowserPublicKeyCredentialManager::corePlatformCredentialsForRelyingParty(
    const std::string& relyingParty, std::function<void(std::vector<KRTWebBrowserPasskey>)> completionHandler) {
    // The task holds a copy of this manager (the same agent proxy), so it may outlive the
    // manager it was started from.
    outside::dispatch::Queue::global()->async([manager = *this, relyingParty, completionHandler = std::move(completionHandler)]() mutable {
        // The lambda is mutable because the completion is moved out of it, which makes the task
        // good for one run only. The relying party was captured by value, since the caller's
        // reference may be gone by now.
        manager.corePlatformCredentials(relyingParty, std::move(completionHandler));
    });
}

void HZAuthorizationWebBrowserPublicKeyCredentialManager::platformCredentials(
    const std::string& relyingParty, std::function<void(std::vector<HZAuthorizationWebBrowserPlatformPublicKeyCredential>)> completion) {
    corePlatformCredentialsForRelyingParty(relyingParty, [completion = std::move(completion)](std::vector<KRTWebBrowserPasskey> passkeys) {
        std::vector<HZAuthorizationWebBrowserPlatformPublicKeyCredential> credentials;
        credentials.reserve(passkeys.size());
        // The braces fill the struct by position, so this order must match its declaration: four
        // of the six fields are strings, and swapping two of them would still compile.
        for (auto& passkey : passkeys)
            credentials.push_back({std::move(passkey.name), std::move(passkey.customTitle), std::move(passkey.relyingParty),
                                   std::move(passkey.credentialID), std::move(passkey.userHandle), std::move(passkey.providerName)});
        // The wrapper passed down is never empty, even when the caller's completion is, so the
        // test in corePlatformCredentials cannot replace this one.
        if (completion) completion(std::move(credentials));
    });
}

void HZAuthorizationWebBrowserPublicKeyCredentialManager::platformCredentialsForRelyingParty(
    const std::string& relyingParty, std::function<void(std::vector<HZAuthorizationWebBrowserPlatformPublicKeyCredentialObject>)> completion) {
    corePlatformCredentialsForRelyingParty(relyingParty, [completion = std::move(completion)](std::vector<KRTWebBrowserPasskey> passkeys) {
        std::vector<HZAuthorizationWebBrowserPlatformPublicKeyCredentialObject> credentials;
        credentials.reserve(passkeys.size());
        // Each object takes over a whole record, so there is no field list to keep in step here.
        for (auto& passkey : passkeys) credentials.emplace_back(std::move(passkey));
        if (completion) completion(std::move(credentials));
    });
}

void HZAuthorizationWebBrowserPublicKeyCredentialManager::requestAuthorizationForPublicKeyCredentials(
    std::function<void(AuthorizationState)> completion) {
    KRTOSLogAuthorization().info("Requesting consent for passkey requests of a web browser");
    // In this case the completion runs on the caller's thread before the method returns; callers
    // must not count on it arriving later.
    if (!applicationIdentifier_) {
        KRTOSLogAuthorization().error("This process runs no registered application; passkey access is not granted");
        return completion(AuthorizationState::denied);
    }
    consent_->requestAccess(std::string(JWXWebBrowserPasskeysConsentService), *applicationIdentifier_,
                            [completion = std::move(completion)](bool granted) {
        KRTOSLogAuthorization().info("Consent for passkey requests of a web browser granted: {}", {Pub(granted ? "YES" : "NO")});
        // The store answers with a bool, so a request ends as authorized or denied, never as
        // notDetermined.
        completion(granted ? AuthorizationState::authorized : AuthorizationState::denied);
    });
}

HZAuthorizationWebBrowserPublicKeyCredentialManager::AuthorizationState
HZAuthorizationWebBrowserPublicKeyCredentialManager::authorizationStateForPlatformCredentials() const {
    KRTOSLogAuthorization().info("Reading the consent decision for passkey requests of a web browser");
    if (!applicationIdentifier_) return AuthorizationState::notDetermined;
    const auto decision = consent_->decision(std::string(JWXWebBrowserPasskeysConsentService), *applicationIdentifier_);
    KRTOSLogAuthorization().info("Consent decision for passkey requests of a web browser: {}", {Pub(static_cast<std::int64_t>(decision))});
    // Mapped by name and not cast, because the result has its own numbering, in which 0 means
    // authorized. Any decision other than the two named ones reads as notDetermined.
    switch (decision) {
    case outside::desktop::PrivacyConsentDecision::granted: return AuthorizationState::authorized;
    case outside::desktop::PrivacyConsentDecision::denied: return AuthorizationState::denied;
    default: return AuthorizationState::notDetermined;
    }
}
