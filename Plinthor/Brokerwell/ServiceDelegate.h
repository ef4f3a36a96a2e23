// Accepts connections to the identity service: each gets the service's interface and its own
// Brokerwell, whose requests learn who is calling from the connection (the peer's process and
// program as the kernel reports them, and its entitlement manifest). Every connection is
// accepted; entitlements are checked per request. Runs on the listener's queue.
#pragma once

#include <memory>

#include "Outside/IPC/Listener.h"
#include "Plinthor/Brokerwell/BrokerwellCaller.h"
#include "Plinthor/Brokerwell/BrokerwellProviders.h"

class XJExternalCredentialIdentityStoreManager;

namespace outside::brokerwell {

class ServiceDelegate : public outside::ipc::ListenerDelegate {
public:
    ServiceDelegate(std::shared_ptr<BrokerwellProviders> providers,
                              std::shared_ptr<XJExternalCredentialIdentityStoreManager> manager);

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener,
                                   const outside::ipc::Connection::Ptr& connection) override;

    // What the connection says of its peer.
    static BrokerwellCaller callerForConnection(const outside::ipc::Connection::Ptr& connection);

private:
    std::shared_ptr<BrokerwellProviders> providers_;
    std::shared_ptr<XJExternalCredentialIdentityStoreManager> manager_;
};

}  // namespace outside::brokerwell
