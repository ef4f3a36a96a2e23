// The agent's sharing-groups service ("com.zantic.Keystile.Keyminder.CredentialSharingGroups"):
// it accepts a connection only from a process holding
// "com.zantic.authentication-services.credential-sharing-groups" (checked when the connection
// arrives; others are logged as a fault and refused) and exports its one
// HZCredentialSharingGroupsNotificationManager to every accepted connection. The agent makes
// one at start-up and keeps it for the life of its process.
//
// Thread-safe: connections are accepted and served on their own queues.
#pragma once

#include <memory>
#include <string_view>

#include "Outside/IPC/Listener.h"

class HZCredentialSharingGroupsNotificationManager;

class _HZAgentCredentialSharingGroupsListener : public outside::ipc::ListenerDelegate,
                                                public std::enable_shared_from_this<_HZAgentCredentialSharingGroupsListener> {
public:
    static constexpr std::string_view kEntitlement = "com.zantic.authentication-services.credential-sharing-groups";

    // Listens on the service named by KRTKeyminderCredentialSharingGroupsServiceName, with a
    // notification manager of the shared saved-account store. A service that cannot be opened
    // is logged and the listener made all the same (it then serves nobody), as the agent keeps
    // each of its services whatever became of its start.
    static std::shared_ptr<_HZAgentCredentialSharingGroupsListener> init();
    ~_HZAgentCredentialSharingGroupsListener() override;

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;

private:
    // Whether the service was opened (for tests, through the friend).
    friend struct _HZAgentListenerTesting;
    bool isListening() const { return _listener != nullptr; }
    _HZAgentCredentialSharingGroupsListener() = default;

    outside::ipc::Listener::Ptr _listener;
    std::shared_ptr<HZCredentialSharingGroupsNotificationManager> _notificationManager;
};
