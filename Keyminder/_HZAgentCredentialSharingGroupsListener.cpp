#include "Keyminder/_HZAgentCredentialSharingGroupsListener.h"

#include "Keyminder/SharingGroupDirectory.h"

#include "Keyminder/HZCredentialSharingGroupsNotificationManager.h"
#include "Keyminder/KeyminderLog.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/Marrowin/Support/KRTEntitlements.h"
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"

using outside::Value;

namespace {

Value errorValue(const std::optional<outside::Error>& error) { return error ? Value(*error) : Value(); }

}  // namespace

outside::Result<std::shared_ptr<_HZAgentCredentialSharingGroupsListener>> _HZAgentCredentialSharingGroupsListener::init() {
    std::shared_ptr<_HZAgentCredentialSharingGroupsListener> self(new _HZAgentCredentialSharingGroupsListener());
    self->_notificationManager = std::make_shared<HZCredentialSharingGroupsNotificationManager>();
    auto listener = outside::ipc::Listener::startForService(std::string(KRTKeyminderCredentialSharingGroupsServiceName), self);
    if (!listener) return listener.error();
    self->_listener = *listener;
    return self;
}

_HZAgentCredentialSharingGroupsListener::~_HZAgentCredentialSharingGroupsListener() {
    if (_listener) _listener->invalidate();
}

bool _HZAgentCredentialSharingGroupsListener::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    auto token = connection ? connection->auditToken() : std::nullopt;
    if (!token || !KRTAuditTokenHasEntitlement(*token, kEntitlement)) {
        outside::keyminder::authorizationLog().fault("Rejecting connection from unentitled process", {});
        return false;
    }
    // The table holds the manager, which lives as long as any connection needs it.
    auto manager = _notificationManager;
    const auto& groups = outside::keyminder::SharingGroupDirectory::shared();
    auto table = std::make_shared<outside::ipc::MethodTable>();
    table->on("fetchSharingGroupsThatIncludeFamilyMembers:", [manager](outside::ipc::Invocation& i) {
        auto reply = i.reply;
        manager->fetchSharingGroupsThatIncludeFamilyMembers([reply](std::optional<Value::Array> groups, std::optional<outside::Error> error) {
            reply({groups ? Value(std::move(*groups)) : Value(), errorValue(error)});
        });
    });
    table->on("fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion:", [manager](outside::ipc::Invocation& i) {
        auto reply = i.reply;
        manager->fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion(
            [reply](std::optional<std::uint64_t> count, std::optional<outside::Error> error) {
                reply({count ? Value(static_cast<std::int64_t>(*count)) : Value(), errorValue(error)});
            });
    });
    table->on("groupsUpdatedWithInfos:", [manager, groups](outside::ipc::Invocation& i) {
        const auto* infos = i.arguments.at(0).asArray();
        if (groups && infos) groups->recordGroupUpdates(*infos);
        manager->groupsUpdatedWithInfos(infos ? *infos : Value::Array{});
    });
    table->on("groupsUpdatedWithInfos:shouldForceShowingNotifications:completionHandler:", [manager, groups](outside::ipc::Invocation& i) {
        auto reply = i.reply;
        const auto* infos = i.arguments.at(0).asArray();
        if (groups && infos) groups->recordGroupUpdates(*infos);
        const auto force = i.arguments.at(1).asBool();
        manager->groupsUpdatedWithInfos(infos ? *infos : Value::Array{}, force.value_or(false), [reply] { reply({}); });
    });
    for (const char* selector : {"leaveGroupWithID:completionHandler:", "deleteGroupWithID:completionHandler:"}) {
        const bool leave = std::string_view(selector).starts_with("leave");
        table->on(selector, [manager, leave](outside::ipc::Invocation& i) {
            auto reply = i.reply;
            const auto* groupID = i.arguments.at(0).asString();
            auto answer = [reply](std::optional<outside::Error> error) { reply({errorValue(error)}); };
            if (!groupID)
                return answer(outside::Error::withDescription(std::string(KRTKeyminderCredentialSharingGroupsErrorDomain), 1,
                                                              "Failed to find group with provided group ID."));
            if (leave) manager->leaveGroupWithID(*groupID, answer);
            else manager->deleteGroupWithID(*groupID, answer);
        });
    }
    table->on("notifyUserAboutSharedSavedAccountsInRecentlyDeleted:", [manager](outside::ipc::Invocation& i) {
        auto reply = i.reply;
        manager->notifyUserAboutSharedSavedAccountsInRecentlyDeleted([reply](bool notified) { reply({Value(notified)}); });
    });
    table->on("setDebugIgnoreDateChecksForRecentlyDeletedNotificationsDefault:", [manager](outside::ipc::Invocation& i) {
        if (auto ignore = i.arguments.at(0).asBool()) manager->setDebugIgnoreDateChecksForRecentlyDeletedNotificationsDefault(*ignore);
    });
    connection->setExportedInterface(KRTKeyminderCredentialSharingGroupsUserNotificationsInterface());
    connection->setExportedObject(table);
    connection->resume();
    return true;
}
