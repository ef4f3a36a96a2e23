/*
 * Joins the base broker methods to a caller's own protocol, routes incoming invocations by
 * selector, and keeps the client's single connection. On the serving side, invoke sends the two
 * base selectors to their own methods and the rest to the subclass. On the client side, the
 * connection is made on the first request, reused while it stays valid and replaced once
 * invalidated, with a mutex guarding that choice.
 */
#include "Outside/Velloway/SandboxBroker/KRTLumoraSandboxBroker.h"

#include "Outside/IPC/IPCError.h"

namespace velloway {

using outside::Value;
using outside::ipc::Interface;
using outside::ipc::Invocation;

namespace {

const Interface& baseProtocol() {
    static const Interface protocol = [] {
        Interface p{std::string(kLumoraSandboxBrokerProtocol)};
        p.addMethod(std::string(kRelatedExtensionsForURLSelector), 1, true);
        p.addMethod(std::string(kChangeUserWebSearchProviderInfoSelector), 1, true);
        return p;
    }();
    return protocol;
}

outside::Error unsupported(std::string_view selector) {
    return outside::ipc::makeError(outside::ipc::ErrorCode::Unsupported,
                                   std::string(selector) + " is not offered by this broker");
}

}  // namespace

std::shared_ptr<Interface> KRTLumoraSandboxBrokerInterfaceWithProtocol(const Interface& protocol) {
    // Works on a copy, so the protocol passed in does not gain the base methods.
    auto interface = std::make_shared<Interface>(protocol);
    interface->adopt(baseProtocol());
    return interface;
}

void KRTLumoraSandboxBroker::invoke(Invocation& invocation) {
    if (invocation.selector == kRelatedExtensionsForURLSelector) {
        relatedExtensionsForURL(invocation);
    } else if (invocation.selector == kChangeUserWebSearchProviderInfoSelector) {
        changeUserWebSearchProviderInfo(invocation);
    } else {
        invokeAdoptedMethod(invocation);
    }
}

void KRTLumoraSandboxBroker::relatedExtensionsForURL(Invocation& invocation) {
    // The reply has one value for each thing the completion handler takes, with the error last;
    // the other base method replies with an error alone.
    invocation.reply({Value(), Value(false), Value(unsupported(invocation.selector))});
}

void KRTLumoraSandboxBroker::changeUserWebSearchProviderInfo(Invocation& invocation) {
    invocation.reply({Value(unsupported(invocation.selector))});
}

KRTLumoraSandboxBrokerConnection::KRTLumoraSandboxBrokerConnection(std::shared_ptr<const Interface> remoteInterface,
                                                                   ConnectionMaker maker)
    : remoteInterface_(std::move(remoteInterface)), maker_(std::move(maker)) {
    if (!maker_) {
        maker_ = [] {
            return outside::Result<outside::ipc::Connection::Ptr>(
                outside::ipc::Connection::makeForService(std::string(kLumoraSandboxBrokerServiceName)));
        };
    }
}

KRTLumoraSandboxBrokerConnection::~KRTLumoraSandboxBrokerConnection() {
    // Callers that kept the pointer from a handler hold this same connection, so it ends for them
    // too.
    if (connection_) connection_->invalidate();
}

void KRTLumoraSandboxBrokerConnection::connectionWithCompletionHandler(const ConnectionHandler& handler) {
    outside::ipc::Connection::Ptr connection;
    std::optional<outside::Error> error;
    {
        // Checking and making happen under one lock, so two threads asking at the same time share
        // one connection.
        std::lock_guard lock(mutex_);
        if (!connection_ || connection_->isInvalidated()) {
            // Dropping the old connection first means a failed attempt leaves none behind, and the
            // next call tries again.
            connection_.reset();
            auto made = maker_();
            // A maker can succeed and still give a null pointer, so both are checked. The remote
            // interface is set before the connection is resumed, so it is in place once messages
            // can flow.
            if (made && *made) {
                (*made)->setRemoteObjectInterface(remoteInterface_);
                (*made)->resume();
                connection_ = *made;
            } else if (!made) {
                error = made.error();
            } else {
                error = outside::ipc::makeError(outside::ipc::ErrorCode::ServiceUnavailable,
                                                "No connection to the sandbox broker");
            }
        }
        connection = connection_;
    }
    // The handler runs after the lock is released, because the mutex is not recursive and a
    // handler that asks for the connection again would deadlock. It gets either a connection or an
    // error.
    handler(std::move(connection), std::move(error));
}

}  // namespace velloway
