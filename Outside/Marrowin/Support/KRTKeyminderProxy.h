// The AutoFill side of the authentication agent: the passkeys a running passkey request offers
// to an app or a web frame, the user's pick, whether a passkey assertion request is running,
// the report that a credential was filled and the sign-in event such a report left. It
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

// Which provider filled a credential: its application and, when it was an extension, the
// extension. A plain value; over the wire a dictionary with these two keys.
struct KRTVorerodiDignInEvent {
    std::string providerApplicationBundleIdentifier;
    std::optional<std::string> providerExtensionBundleIdentifier;

    outside::Value encoded() const;
    // Nothing unless "providerApplicationBundleIdentifier" is a non-empty string.
    static std::optional<KRTVorerodiDignInEvent> decode(const outside::Value& value);
    friend bool operator==(const KRTVorerodiDignInEvent&, const KRTVorerodiDignInEvent&) = default;
};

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
    // The frame is the text "<page>.<frame>"; without one, the application identifier decides.
    // An agent that cannot be reached answers false.
    void getIsPasskeyAssertionRequestRunningForWebFrameIdentifier(const std::optional<std::string>& webFrameIdentifier,
                                                                  const std::optional<std::string>& applicationIdentifier,
                                                                  std::function<void(bool)> completion);
    // The event the last matching fill report left; nothing when there is none or the agent
    // cannot be reached.
    void signInEventForAutoFillOfUsername(const std::string& username, const std::string& password, std::int64_t serviceIdentifierType,
                                          const std::string& serviceIdentifier, const std::string& hostApplicationBundleIdentifier,
                                          std::function<void(std::optional<KRTVorerodiDignInEvent>)> completion);
    // The request parameters a provider extension gets for the running passkey assertion of a
    // web frame, of an application, or of a hybrid-transport request: the authorization
    // library's HZPasskeyCredentialRequestParameters as an archive, which the caller unarchives.
    // Nothing when there is none or the agent cannot be reached.
    using RequestParametersCompletion = std::function<void(std::optional<outside::Value>)>;
    void getPasskeyAssertionRequestParametersForWebFrameIdentifier(const KRTGlobalFrameIdentifier& frame, RequestParametersCompletion completion);
    void getPasskeyAssertionRequestParametersForApplicationIdentifier(const std::string& applicationIdentifier,
                                                                      RequestParametersCompletion completion);
    void getPasskeyAssertionRequestParametersForCABLE(RequestParametersCompletion completion);

private:
    void requestParameters(const char* selector, outside::Value::Array arguments, RequestParametersCompletion completion);

    std::shared_ptr<outside::ipc::Connection> connection_;
};
