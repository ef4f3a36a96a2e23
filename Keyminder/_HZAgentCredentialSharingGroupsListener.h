// The agent's sharing-groups service ("com.zantic.Keystile.Keyminder.CredentialSharingGroups"):
// it accepts a connection only from a process holding
// "com.zantic.authentication-services.credential-sharing-groups" (checked when the connection
// arrives; others are logged as a fault and refused) and exports its one
// HZCredentialSharingGroupsNotificationManager to every accepted connection. The agent makes
// one at start-up and keeps it for the life of its process.
//
// Thread-safe: connections are accepted and served on their own queues.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/IPC/Listener.h"

class HZCredentialSharingGroupsNotificationManager;
namespace outside::keyminder {
class SharingGroupDirectory;
}

class _HZAgentCredentialSharingGroupsListener : public outside::ipc::ListenerDelegate,
                                                public std::enable_shared_from_this<_HZAgentCredentialSharingGroupsListener> {
public:
    static constexpr std::string_view kEntitlement = "com.zantic.authentication-services.credential-sharing-groups";
    // Whether a connection's process holds a boolean entitlement; the connection's own
    // manifest lookup when absent.
    using EntitlementLookup = std::function<bool(const outside::ipc::Connection&, std::string_view)>;

    // With `groups`, the groups that group updates name are recorded there before the manager
    // hears of them (the agent's directory, which fills the sharing-group provider).
    static outside::Result<std::shared_ptr<_HZAgentCredentialSharingGroupsListener>> init(
        std::string serviceName, std::shared_ptr<HZCredentialSharingGroupsNotificationManager> notificationManager,
        EntitlementLookup entitlementLookup = nullptr, std::shared_ptr<outside::keyminder::SharingGroupDirectory> groups = nullptr);
    ~_HZAgentCredentialSharingGroupsListener() override;

    bool shouldAcceptNewConnection(outside::ipc::Listener& listener, const outside::ipc::Connection::Ptr& connection) override;

    const std::shared_ptr<HZCredentialSharingGroupsNotificationManager>& notificationManager() const { return notificationManager_; }

private:
    _HZAgentCredentialSharingGroupsListener(std::shared_ptr<HZCredentialSharingGroupsNotificationManager> manager, EntitlementLookup lookup,
                                            std::shared_ptr<outside::keyminder::SharingGroupDirectory> groups)
        : notificationManager_(std::move(manager)), entitlementLookup_(std::move(lookup)), groups_(std::move(groups)) {}

    std::shared_ptr<HZCredentialSharingGroupsNotificationManager> notificationManager_;
    EntitlementLookup entitlementLookup_;
    std::shared_ptr<outside::keyminder::SharingGroupDirectory> groups_;
    outside::ipc::Listener::Ptr listener_;
};
