#include "Keystile/AgentServices/HZAgentCredentialSharingGroupsListener.h"

#include "Keystile/AgentServices/HZCredentialSharingGroupsNotificationManager.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/IPC/Connection.h"
#include "Outside/Marrowin/Support/KRTEntitlements.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"

using outside::log::Pub;

std::shared_ptr<_HZAgentCredentialSharingGroupsListener> _HZAgentCredentialSharingGroupsListener::init() {
    std::shared_ptr<_HZAgentCredentialSharingGroupsListener> self(new _HZAgentCredentialSharingGroupsListener());
    self->_notificationManager = std::make_shared<HZCredentialSharingGroupsNotificationManager>();
    const std::string service(KRTKeyminderCredentialSharingGroupsServiceName);
    auto listener = outside::ipc::Listener::startForService(service, self);
    if (listener) self->_listener = *listener;
    else KRTOSLogAuthorization().error("Could not open the service {}: {}", {Pub(service), Pub(listener.error().debugDescription())});
    return self;
}

_HZAgentCredentialSharingGroupsListener::~_HZAgentCredentialSharingGroupsListener() {
    if (_listener) _listener->invalidate();
}

bool _HZAgentCredentialSharingGroupsListener::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    auto token = connection ? connection->auditToken() : std::nullopt;
    if (!token || !KRTAuditTokenHasEntitlement(*token, kEntitlement)) {
        KRTOSLogAuthorization().fault("Rejecting connection from unentitled process", {});
        return false;
    }
    connection->setExportedInterface(KRTKeyminderCredentialSharingGroupsUserNotificationsInterface());
    connection->setExportedObject(_notificationManager);
    connection->resume();
    return true;
}
