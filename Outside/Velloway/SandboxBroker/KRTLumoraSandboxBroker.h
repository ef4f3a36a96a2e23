// The sandbox broker's shared half: the base protocol that a privileged process exports to
// sandboxed callers, the object that serves it and the client that reaches it.
//
// A protocol that adopts the base one is described by its own methods; the interface built from
// it carries those and the base methods. The base broker answers the base operations and hands
// every other checked invocation to its subclass. The base connection owns the connection set-up:
// one connection to the broker's service, made again once the old one is invalidated.
//
// Thread-safe. The broker's methods run on the connection's queue.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Interface.h"

namespace velloway {

inline constexpr std::string_view kLumoraSandboxBrokerProtocol = "KRTLumoraSandboxBrokerProtocol";
inline constexpr std::string_view kLumoraSandboxBrokerServiceName = "com.zantic.Lumora.SandboxBroker";

inline constexpr std::string_view kRelatedExtensionsForURLSelector = "relatedExtensionsForURL:completionHandler:";
inline constexpr std::string_view kChangeUserWebSearchProviderInfoSelector =
    "changeUserWebSearchProviderInfoTo:completionHandler:";

// The interface of `protocol` with the base protocol's methods adopted.
std::shared_ptr<outside::ipc::Interface> KRTLumoraSandboxBrokerInterfaceWithProtocol(
    const outside::ipc::Interface& protocol);

class KRTLumoraSandboxBroker : public outside::ipc::ExportedObject {
public:
    void invoke(outside::ipc::Invocation& invocation) final;

protected:
    // The base operations. Nothing in this process offers them, so they answer (empty values
    // and) an Unsupported error.
    virtual void relatedExtensionsForURL(outside::ipc::Invocation& invocation);
    virtual void changeUserWebSearchProviderInfo(outside::ipc::Invocation& invocation);
    // Every other method of the exported interface.
    virtual void invokeAdoptedMethod(outside::ipc::Invocation& invocation) = 0;
};

class KRTLumoraSandboxBrokerConnection {
public:
    using ConnectionHandler = std::function<void(outside::ipc::Connection::Ptr, std::optional<outside::Error>)>;
    // Makes a connection (not yet resumed). The default one reaches the broker's service.
    using ConnectionMaker = std::function<outside::Result<outside::ipc::Connection::Ptr>()>;

    explicit KRTLumoraSandboxBrokerConnection(std::shared_ptr<const outside::ipc::Interface> remoteInterface,
                                              ConnectionMaker maker = {});
    virtual ~KRTLumoraSandboxBrokerConnection();
    KRTLumoraSandboxBrokerConnection(const KRTLumoraSandboxBrokerConnection&) = delete;
    KRTLumoraSandboxBrokerConnection& operator=(const KRTLumoraSandboxBrokerConnection&) = delete;

    // Answers the live connection (set up and resumed on first use), or the error that kept
    // one from being made. The handler runs before this returns.
    void connectionWithCompletionHandler(const ConnectionHandler& handler);

private:
    std::shared_ptr<const outside::ipc::Interface> remoteInterface_;
    ConnectionMaker maker_;
    std::mutex mutex_;
    outside::ipc::Connection::Ptr connection_;
};

}  // namespace velloway
