// The AutoFill pickers' connection to the authentication agent: which passkeys a running
// passkey assertion offers to an application (and whether the agent offers a passkey from a
// nearby device), and the passkey the person picked, handed back with the local
// authentication the host already performed (any archivable context) and the saved-account context it works in.
// The default proxy speaks to the agent's AutoFill service (KRTKeyminderProxy); a host or a
// test may put another in its place with setShared().
//
// Also here: the application identifier of this process's main bundle and of the process an
// audit token names, as the agent knows applications.
//
// Completions run once, on any thread; an agent that cannot be reached offers no passkeys.
// Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Passkeys/KRTAutoFillPasskey.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyAutoFillFromNearbyDeviceOptions.h"

namespace outside {
class SecureCoding;
}
class KRTSavedAccountContext;

class KRTKeystileAgentProxy {
public:
    using PasskeysCompletion =
        std::function<void(std::vector<KRTAutoFillPasskey>, std::optional<KRTPasskeyAutoFillFromNearbyDeviceOptions>)>;

    virtual ~KRTKeystileAgentProxy() = default;

    // The proxy over the agent's AutoFill service, made at the first call; or the one set.
    static std::shared_ptr<KRTKeystileAgentProxy> shared();
    // Null puts the agent's proxy back.
    static void setShared(std::shared_ptr<KRTKeystileAgentProxy> proxy);
    // A new proxy over the agent's AutoFill service, or the one a host or a test set.
    static std::shared_ptr<KRTKeystileAgentProxy> make();
    // A proxy over the agent service `serviceName` (a test agent, say).
    static std::shared_ptr<KRTKeystileAgentProxy> makeForService(std::string serviceName);

    virtual void getPasskeysForRunningAssertionWithApplicationIdentifier(const std::string& applicationIdentifier,
                                                                        const std::optional<std::string>& webPageURL,
                                                                        PasskeysCompletion completion) = 0;
    // The completion carries no result: the agent answers the waiting request itself.
    virtual void userSelectedAutoFillPasskey(const KRTAutoFillPasskey& passkey,
                                             const std::shared_ptr<const outside::SecureCoding>& authenticatedLAContext,
                                             const std::shared_ptr<KRTSavedAccountContext>& savedAccountContext,
                                             std::function<void()> completion) = 0;
};

// The application identifier of this process's main bundle: the one set by the host, else the
// application registry's record of the running program; nothing when neither knows it.
std::optional<std::string> KRTMainBundleApplicationIdentifier();
void KRTSetMainBundleApplicationIdentifier(std::optional<std::string> identifier);

// The application identifier of the process an audit token names (its pid in word 5): the
// application registry's record of the program it runs; nothing when the process is gone or
// runs no registered application.
std::optional<std::string> KRTApplicationIdentifierFromAuditToken(const std::array<std::uint32_t, 8>& token);
