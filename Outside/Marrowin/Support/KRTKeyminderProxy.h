// The AutoFill side of the authentication agent: the passkeys a running passkey request offers
// to an app or a web frame, the user's pick, and the report that a credential was filled. It
// calls the agent's service "com.zantic.Pinhallow.Keyminder.AutoFill" (KRTKeyminderAutoFillProtocol).
// Completions run once, on the connection's queue; an agent that cannot be reached answers
// with no passkeys.
//
// Thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Marrowin/Passkeys/KRTAutoFillPasskey.h"
#include "Outside/Marrowin/Passkeys/KRTGlobalFrameIdentifier.h"

namespace outside::ipc {
class Connection;
class Interface;
}  // namespace outside::ipc

inline constexpr std::string_view KRTKeyminderAutoFillServiceName = "com.zantic.Pinhallow.Keyminder.AutoFill";
const std::shared_ptr<const outside::ipc::Interface>& KRTKeyminderAutoFillProtocol();

class KRTKeyminderProxy {
public:
    // The passkeys, and the agent's options for using a nearby device (a dictionary, if any).
    using PasskeysCompletion = std::function<void(std::vector<KRTAutoFillPasskey>, std::optional<outside::Value>)>;

    KRTKeyminderProxy();
    explicit KRTKeyminderProxy(std::string serviceName);
    ~KRTKeyminderProxy();

    void getAutoFillPasskeysForApplicationIdentifier(const std::optional<std::string>& applicationIdentifier,
                                                     const std::optional<KRTGlobalFrameIdentifier>& frame, PasskeysCompletion completion);
    // `authenticatedContext` is the already-authenticated local-authentication context, passed on.
    void userSelectedAutoFillPasskey(const KRTAutoFillPasskey& passkey, const outside::Value& authenticatedContext,
                                     const std::string& savedAccountContextName, std::function<void(bool)> completion);
    void didFillCredentialForUsername(const std::string& username, const std::optional<std::string>& password, std::int64_t serviceIdentifierType,
                                      const std::string& serviceIdentifier, const std::string& providerApplicationBundleIdentifier,
                                      const std::string& providerExtensionBundleIdentifier,
                                      const std::optional<std::string>& hostApplicationBundleIdentifier);

private:
    std::shared_ptr<outside::ipc::Connection> connection_;
};
