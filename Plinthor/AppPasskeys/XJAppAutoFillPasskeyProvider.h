// Lets the system AutoFill of an app or a web frame list the passkeys a running passkey
// assertion request offers, report the user's pick and report a filled credential. Everything
// goes to the authentication agent through the core library's agent proxy; the provider keeps
// no other state. Completions run on the proxy's reply queue. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"
#include "Plinthor/AppPasskeys/XJAutoFillPasskey.h"

class KRTKeyminderProxy;
namespace outside::ipc {
struct AuditToken;
}

class XJAppAutoFillPasskeyProvider {
public:
    using PasskeysCompletion = std::function<void(std::vector<std::shared_ptr<XJAutoFillPasskey>>)>;

    XJAppAutoFillPasskeyProvider();
    // A provider reaching the agent under another service name (tests, tools).
    explicit XJAppAutoFillPasskeyProvider(std::string agentServiceName);
    ~XJAppAutoFillPasskeyProvider();

    // Always an empty list, at once, without asking the agent.
    void getAvailablePasskeysForAppWithAuditToken(const outside::ipc::AuditToken& auditToken, PasskeysCompletion completion);
    void getAvailablePasskeysForApplicationIdentifier(const std::string& applicationIdentifier, PasskeysCompletion completion);
    void getAvailablePasskeysForWebPageIdentifier(std::uint64_t webPageIdentifier, std::uint64_t frameID, PasskeysCompletion completion);
    void userSelectedPasskeyWithUserHandle(const outside::Data& userHandle, const outside::Value& authenticatedContext);
    void userSelectedPasskey(const XJAutoFillPasskey& passkey, const outside::Value& authenticatedContext);
    void didFillCredentialForUsername(const std::string& username, const std::string& forHost, const std::string& inAppWithBundleIdentifier);
    void didFillCredentialForUsername(const std::string& username, const std::optional<std::string>& password, std::int64_t serviceIdentifierType,
                                      const std::string& serviceIdentifier, const std::optional<std::string>& providerApplicationBundleIdentifier,
                                      const std::optional<std::string>& providerExtensionBundleIdentifier,
                                      const std::optional<std::string>& hostApplicationBundleIdentifier);

private:
    std::unique_ptr<KRTKeyminderProxy> proxy_;
};
