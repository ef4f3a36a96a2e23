// The app side of the agent's credential update service
// "com.zantic.Keystile.Keyminder.CredentialUpdate": the four reports an app makes about its
// credentials, forwarded over one connection that is made again when it drops.
//
// Both ends speak `_HZAgentCredentialUpdateListenerInterface()`. Every method's reply carries
// one argument: an error, or null on success. Options are the JSON bytes of
// HZCredentialUpdateOptions.
//
// Thread-safe: the connection is created under a lock, so two concurrent calls never make two
// connections; a handler of an older connection never clears a newer one. Each completion runs
// exactly once, on the connection's queue, or on the caller's thread for a local error.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"

#include "Outside/IPC/RemoteProxy.h"

namespace outside::ipc {
class Connection;
class Interface;
}  // namespace outside::ipc

inline constexpr std::string_view HZCredentialUpdateServiceName = "com.zantic.Keystile.Keyminder.CredentialUpdate";

namespace HZCredentialUpdateSelector {
inline constexpr std::string_view publicKeyCredentialUpdate =
    "reportPublicKeyCredentialUpdateForRelyingParty:userHandle:newName:credentialUpdaterOptions:completionHandler:";
inline constexpr std::string_view unknownPublicKeyCredential =
    "reportUnknownPublicKeyCredentialForRelyingParty:credentialID:credentialUpdaterOptions:completionHandler:";
inline constexpr std::string_view allAcceptedPublicKeyCredentials =
    "reportAllAcceptedPublicKeyCredentialsForRelyingParty:userHandle:acceptedCredentialIDs:credentialUpdaterOptions:completionHandler:";
inline constexpr std::string_view unusedPasswordCredential =
    "reportUnusedPasswordCredentialForDomain:username:credentialUpdaterOptions:completionHandler:";
}  // namespace HZCredentialUpdateSelector

// The one interface of the service, made on first use and kept for the process.
const std::shared_ptr<const outside::ipc::Interface>& _HZAgentCredentialUpdateListenerInterface();
// A new interface object of the service, for the agent to give each connection it accepts.
std::shared_ptr<const outside::ipc::Interface> _HZMakeCredentialUpdateListenerInterface();

// What both ends of the service speak. Each method returns at once; its completion runs once,
// with no error on success.
class _HZCredentialUpdateListenerProtocol {
public:
    using Completion = std::function<void(std::optional<outside::Error>)>;
    virtual ~_HZCredentialUpdateListenerProtocol() = default;
    virtual void reportPublicKeyCredentialUpdateForRelyingParty(const std::string& relyingParty, const outside::Data& userHandle,
                                                                const std::string& newName, const outside::Data& options,
                                                                Completion completion) = 0;
    virtual void reportUnknownPublicKeyCredentialForRelyingParty(const std::string& relyingParty, const outside::Data& credentialID,
                                                                 const outside::Data& options, Completion completion) = 0;
    virtual void reportAllAcceptedPublicKeyCredentialsForRelyingParty(const std::string& relyingParty, const outside::Data& userHandle,
                                                                      const std::vector<outside::Data>& acceptedCredentialIDs,
                                                                      const outside::Data& options, Completion completion) = 0;
    virtual void reportUnusedPasswordCredentialForDomain(const std::string& domain, const std::string& userName,
                                                         const outside::Data& options, Completion completion) = 0;
};

class _HZAgentCredentialUpdateListenerProxy : public _HZCredentialUpdateListenerProtocol,
                                              public std::enable_shared_from_this<_HZAgentCredentialUpdateListenerProxy> {
public:
    // Connects to the agent's service at once.
    static std::shared_ptr<_HZAgentCredentialUpdateListenerProxy> init();
    ~_HZAgentCredentialUpdateListenerProxy() override;

    void reportPublicKeyCredentialUpdateForRelyingParty(const std::string& relyingParty, const outside::Data& userHandle,
                                                        const std::string& newName, const outside::Data& options, Completion completion) override;
    void reportUnknownPublicKeyCredentialForRelyingParty(const std::string& relyingParty, const outside::Data& credentialID,
                                                         const outside::Data& options, Completion completion) override;
    void reportAllAcceptedPublicKeyCredentialsForRelyingParty(const std::string& relyingParty, const outside::Data& userHandle,
                                                              const std::vector<outside::Data>& acceptedCredentialIDs,
                                                              const outside::Data& options, Completion completion) override;
    void reportUnusedPasswordCredentialForDomain(const std::string& domain, const std::string& userName, const outside::Data& options,
                                                 Completion completion) override;

private:
    // Tests reach another service name and the connection through the friend; the reporting
    // objects take a test's service name only through their own friend-only constructors.
    friend struct _HZCredentialUpdateTesting;
    friend class HZCredentialReporting;
    static std::shared_ptr<_HZAgentCredentialUpdateListenerProxy> initWithServiceName(std::string serviceName);
    // The current connection, made when there is none.
    std::shared_ptr<outside::ipc::Connection> _reconnectIfNecessary();

    class ExportedProxy;
    explicit _HZAgentCredentialUpdateListenerProxy(std::string serviceName) : serviceName_(std::move(serviceName)) {}
    // Speaks the service's interface both ways; what the agent calls on it is one of the four
    // reports, forwarded as this proxy's own.
    void _setUpConnection(const std::shared_ptr<outside::ipc::Connection>& connection);
    // A remote proxy of the current connection whose errors are logged and reach `handler`;
    // none (after `handler` got POSIX error 14) when the connection gives none.
    std::optional<outside::ipc::RemoteProxy> _remoteObjectProxyWithErrorHandler(std::function<void(const outside::Error&)> handler);
    void send(std::string_view selector, outside::Value::Array arguments, Completion completion);

    std::string serviceName_;
    std::mutex _connectionLock;
    std::shared_ptr<outside::ipc::Connection> _connection;
};
