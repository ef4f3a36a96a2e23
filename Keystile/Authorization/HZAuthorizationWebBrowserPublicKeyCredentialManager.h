// What a web browser that runs passkey ceremonies for its pages needs beyond the app-facing
// interface: the user's platform passkeys for a relying party, whether the device is set up
// for passkeys, and the user's consent to the browser using them.
//
// This system has no privacy-consent service: the browser's access is never granted by it.
// Asking answers "denied" (logged, so nobody mistakes it for the user's refusal) and the
// current state reads "not determined".
//
// Completions run on whatever thread the agent's answer arrives on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Marrowin/Passkeys/KRTWebBrowserPasskey.h"

class JWXAgentProxy;

// A listed passkey: a read-only view of the record.
class HZAuthorizationWebBrowserPlatformPublicKeyCredential {
public:
    explicit HZAuthorizationWebBrowserPlatformPublicKeyCredential(KRTWebBrowserPasskey corePasskey) : core_(std::move(corePasskey)) {}
    const KRTWebBrowserPasskey& corePasskey() const { return core_; }
    const std::string& name() const { return core_.name; }
    const std::string& customTitle() const { return core_.customTitle; }
    const std::string& relyingParty() const { return core_.relyingParty; }
    const outside::Data& credentialID() const { return core_.credentialID; }
    const outside::Data& userHandle() const { return core_.userHandle; }
    const std::string& providerName() const { return core_.providerName; }

private:
    KRTWebBrowserPasskey core_;
};

enum class HZAuthorizationWebBrowserPublicKeyCredentialManagerAuthorizationState : std::int64_t {
    authorized = 0,
    denied = 1,
    notDetermined = 2,
};

class HZAuthorizationWebBrowserPublicKeyCredentialManager {
public:
    using AuthorizationState = HZAuthorizationWebBrowserPublicKeyCredentialManagerAuthorizationState;

    HZAuthorizationWebBrowserPublicKeyCredentialManager();
    const std::shared_ptr<JWXAgentProxy>& agentProxy() const { return agentProxy_; }

    static bool isDeviceConfiguredForPasskeys();

    void corePlatformCredentialsForRelyingParty(const std::string& relyingParty,
                                                std::function<void(std::vector<KRTWebBrowserPasskey>)> completion);
    void platformCredentialsForRelyingParty(const std::string& relyingParty,
                                            std::function<void(std::vector<HZAuthorizationWebBrowserPlatformPublicKeyCredential>)> completion);
    void requestAuthorizationForPublicKeyCredentials(std::function<void(AuthorizationState)> completion);
    AuthorizationState authorizationStateForPlatformCredentials() const;

private:
    std::shared_ptr<JWXAgentProxy> agentProxy_;
};
