// The agent's start-up, in its fixed order: the sandbox first (while the process has one
// thread, since the confinement covers only the calling thread and those it starts later),
// then the limit checker, the public key credential manager, the production web
// authentication manager, the test manager (internal builds on internal installations only),
// the agent listener, the AutoFill listener, and then the agent-side services of the credential sharing groups,
// periodic maintenance, credential exchange, credential updates, recovery keys, verification
// codes and automatic security upgrades, each created once through its slot.
//
// A slot left empty is simply absent; those services land in their own areas and plug in
// here. Everything is created on the main thread before the main queue runs.
//
// The managers take provider extensions' passkeys, passkey titles and sharing group names
// from the agent's sources (the test manager takes the group names too, but never provider
// passkeys or titles of the user's own accounts), the public key credential manager learns
// of the enabled provider extensions there, and the agent listener asks the person through
// the sheet. A source left empty gives nothing; an absent sheet refuses every question, so
// nothing is ever signed or created without a person's answer.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/Result.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Marrowin/Passkeys/KRTVaultringPasskey.h"
#include "Keyminder/AgentSettingsRequests.h"
#include "Keyminder/PinhallowAgent/JWXAgentListener.h"

class HZAgentAutoFillListener;
class KRTSavedAccountVaultringCoordinator;
class XJAutoFillFeatureManager;
class XJCredentialProviderExtensionManager;
class JWXPlatformPublicKeyCredentialLoginChoice;

namespace outside::ipc {
class ActivityScheduler;
class Connection;
class PeerIdentityHelper;
}

namespace outside::keyminder {

class PublicKeyCredentialManager;
class QVKLimitChecker;
class SheetHelper;
class WebAuthenticationManager;

inline constexpr std::string_view kAgentServiceName = "com.zantic.Pinhallow.Keyminder";

// Whether the process behind a connection holds a boolean entitlement, decided the way the
// agent's own listeners decide it: through the identity helper when the agent has one (the
// sandbox keeps the agent from reading a caller's manifest itself), otherwise from the
// connection.
using CallerEntitlementLookup = std::function<bool(const ipc::Connection&, std::string_view)>;
// The application identifier of the program behind a connection, found the same way (the
// registered application whose executable the caller runs); empty when there is none.
using CallerApplicationIdentifierLookup = std::function<std::string(const ipc::Connection&)>;

// One factory per agent-side service, called in this order at start-up. Each returns the
// object that keeps its service open (or null when it could not be made).
struct AgentServiceSlots {
    // The sharing-groups, recovery-key and security-upgrade listeners test their callers'
    // entitlements on the connection, which goes through the process's identity helper.
    std::function<std::shared_ptr<void>()> credentialSharingGroups;
    std::function<std::shared_ptr<void>(const std::shared_ptr<QVKLimitChecker>&)> periodicMaintenanceActivity;
    std::function<std::shared_ptr<void>(const CallerEntitlementLookup&, const CallerApplicationIdentifierLookup&)> credentialExchange;
    // Given the agent's identity helper (null when it has none).
    std::function<std::shared_ptr<void>(const std::shared_ptr<ipc::PeerIdentityHelper>&)> credentialUpdate;
    std::function<std::shared_ptr<void>()> diskwardRecoveryKeys;
    std::function<std::shared_ptr<void>(const CallerApplicationIdentifierLookup&)> verificationCodes;
    std::function<std::shared_ptr<void>(const std::shared_ptr<QVKLimitChecker>&)> automaticSecurityUpgrade;
};

// What the managers and the sheet take from outside the agent.
struct AgentSources {
    // Asks the person; absent: nobody can answer, every question is refused.
    std::shared_ptr<JWXAgentListener::Presenter> presenter;
    // The custom titles and last-used dates of the user's stored passkeys, for the production
    // managers (tests); absent: each makes its own (initForTesting: NO, the shared saved-account
    // store), and the production web authentication manager is managerForTesting: NO.
    std::shared_ptr<KRTSavedAccountVaultringCoordinator> vaultringCoordinator;
    // The credential provider extensions and the AutoFill switches that the public key
    // credential manager asks (none: the process's shared ones).
    std::shared_ptr<XJCredentialProviderExtensionManager> providerExtensions;
    std::shared_ptr<XJAutoFillFeatureManager> autoFillFeatures;
    // Opens the password manager at a settings page for the settings helper's requests
    // (AgentSettingsRequests.h); none: the agent cannot open it and says so.
    std::function<std::optional<Error>(PasswordManagerSettingsPage)> settingsPages;
};

// Lets the public key credential manager see the credential provider extensions: the enabled
// ones and what they support come from `extensions`, and AutoFill offers the platform's own
// passkeys unless an enabled extension supports passkeys while `features` reports AutoFill from
// the password manager off (each absent: the process's shared one). Nothing on this system can run an extension's passkey registration, so a
// conditional registration that finds its extension is answered, once and from the global
// queue, with "request cannot be performed".
void connectProviderExtensions(const std::shared_ptr<PublicKeyCredentialManager>& manager,
                               std::shared_ptr<XJCredentialProviderExtensionManager> extensions,
                               std::shared_ptr<XJAutoFillFeatureManager> features);

// The real sources: the sheet program through `sheet` (none: refuse), the provider identity
// service, the saved-account store's passkey titles, the names in `groups`, the shared
// credential provider extension manager and the shared AutoFill switches.
AgentSources standardSources(std::shared_ptr<SheetHelper> sheet);

// The objects start-up keeps for the life of the process.
struct Agent {
    std::shared_ptr<QVKLimitChecker> limitChecker;
    std::shared_ptr<PublicKeyCredentialManager> publicKeyCredentialManager;
    std::shared_ptr<WebAuthenticationManager> webAuthenticationManager;
    std::shared_ptr<WebAuthenticationManager> testWebAuthenticationManager;  // null outside internal installations
    std::shared_ptr<JWXAgentListener> agentListener;
    std::shared_ptr<HZAgentAutoFillListener> autoFillListener;
    std::vector<std::shared_ptr<void>> services;  // in slot order, absent ones left out
};

// The sandbox profile: the secure item store, the agent's cache, the defaults and activity
// records, the service sockets and the temporary folder are writable; the system's libraries,
// configuration and the program's own directory are readable (for clients' entitlement
// manifests beside them), and so is the vendor account store (the account passkey token).
std::string sandboxProfileText();
// Creates the directories the profile names (rules need them to exist) and answers its
// parameters.
Result<std::map<std::string, std::string>> sandboxParameters();
Status setUpSandbox();

// The schedules of the agent's background activities, declared on `scheduler` where a launch
// configuration would: the periodic maintenance once a day, within an hour, at maintenance
// priority.
void declareActivitySchedules(ipc::ActivityScheduler& scheduler);

// Builds everything after the sandbox, in order. Fails only when the agent's own service
// cannot be opened. With `identities`, callers are identified through that helper.
Result<Agent> startAgent(const AgentServiceSlots& slots, std::string serviceName = std::string(kAgentServiceName),
                         std::shared_ptr<ipc::PeerIdentityHelper> identities = nullptr, AgentSources sources = {});

// The whole program: the identity and sheet helpers, the sandbox (exit status 1 when any of
// them fails), start-up with the standard sources, main loop.
int runAgent(const AgentServiceSlots& slots);

}  // namespace outside::keyminder
