// What a web browser that runs passkey ceremonies for its pages needs beyond the app-facing
// interface: the user's platform passkeys for a relying party, whether the device is set up
// for passkeys, and the user's consent to the browser using them.
//
// The consent is the user's decision for the browser application in the privacy-consent
// store; asking may prompt the user. A process that runs no registered application has no
// decision: asking answers "denied" and the state reads "not determined".
//
// Completions run on whatever thread the agent's answer arrives on, or on the task that ran
// the listing; no operation waits for the agent but the device check.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Marrowin/Passkeys/KRTWebBrowserPasskey.h"

class JWXAgentProxy;
namespace outside::desktop {
class PrivacyConsentStore;
}

// A listed passkey, value form: the record's six fields, copied.
struct HZAuthorizationWebBrowserPlatformPublicKeyCredential {
    std::string name, customTitle, relyingParty;
    outside::Data credentialID, userHandle;
    std::string providerName;
    bool operator==(const HZAuthorizationWebBrowserPlatformPublicKeyCredential&) const = default;
};

// A listed passkey, object form: a read-only view of the record, each property read from it
// when asked.
class HZAuthorizationWebBrowserPlatformPublicKeyCredentialObject {
public:
    explicit HZAuthorizationWebBrowserPlatformPublicKeyCredentialObject(KRTWebBrowserPasskey corePasskey) : core_(std::move(corePasskey)) {}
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

    // The shared consent store, for the application this process runs.
    HZAuthorizationWebBrowserPublicKeyCredentialManager();
    // Decisions kept in `consent` for `applicationIdentifier` (nothing: no application).
    HZAuthorizationWebBrowserPublicKeyCredentialManager(std::shared_ptr<outside::desktop::PrivacyConsentStore> consent,
                                                        std::optional<std::string> applicationIdentifier);
    const std::shared_ptr<JWXAgentProxy>& agentProxy() const { return agentProxy_; }

    // Whether the device is set up for passkeys: `_isDeviceConfiguredForPasskeys()`'s answer.
    static bool isDeviceConfiguredForPasskeys();
    // Asks the agent, through one proxy of the process, synchronously.
    static bool _isDeviceConfiguredForPasskeys();

    // The relying party's platform passkeys as the agent lists them, in its order: its one
    // answer, called on the thread that answer arrives on. Nothing waits for it. A listing
    // cannot fail: a relying party without passkeys, or an agent that cannot be reached, gives
    // an empty list.
    void corePlatformCredentials(const std::string& relyingParty, std::function<void(std::vector<KRTWebBrowserPasskey>)> completion);
    // The same listing started as a task of its own on the default global queue; the
    // completion is called from that task.
    void corePlatformCredentialsForRelyingParty(const std::string& relyingParty,
                                                std::function<void(std::vector<KRTWebBrowserPasskey>)> completionHandler);
    // The value forms of that task's list, in its order.
    void platformCredentials(const std::string& relyingParty,
                             std::function<void(std::vector<HZAuthorizationWebBrowserPlatformPublicKeyCredential>)> completion);
    // The object forms of that task's list, in its order.
    void platformCredentialsForRelyingParty(const std::string& relyingParty,
                                            std::function<void(std::vector<HZAuthorizationWebBrowserPlatformPublicKeyCredentialObject>)> completion);
    void requestAuthorizationForPublicKeyCredentials(std::function<void(AuthorizationState)> completion);
    AuthorizationState authorizationStateForPlatformCredentials() const;

private:
    std::shared_ptr<JWXAgentProxy> agentProxy_;
    const std::shared_ptr<outside::desktop::PrivacyConsentStore> consent_;
    const std::optional<std::string> applicationIdentifier_;
};
