#include "LumoraBookmarksSync/Service/LumoraSyncControllerConnections.h"

#include "Outside/IPC/ExportedObject.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/SyncSupport/KRTLumoraBookmarksSyncAgentProtocol.h"

namespace protocol = KRTLumoraBookmarksSyncAgentProtocol;
using outside::ipc::Invocation;
using outside::Value;

namespace {

const outside::log::Handle& connectionsLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "CloudBookmarks");
    return handle;
}

const Value::Dictionary* dictionaryArgument(const Invocation& invocation) {
    return invocation.arguments.empty() ? nullptr : invocation.arguments[0].asDictionary();
}

}  // namespace

bool LumoraSyncControllerConnections::hasEntitlement(const outside::ipc::Connection& connection) {
    const auto entitlements = connection.entitlements();
    const Value* value = entitlements.value(protocol::entitlement);
    if (!value) return false;
    if (auto flag = value->asBool()) return *flag;
    if (auto number = value->asInt64()) return *number != 0;
    return false;
}

bool LumoraSyncControllerConnections::shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) {
    if (!hasEntitlement(*connection)) {
        connectionsLog().error("Rejecting connection from process {} without the sync agent entitlement",
                               {outside::log::Pub(static_cast<std::int64_t>(connection->processIdentifier()))});
        return false;
    }
    connection->setExportedInterface(protocol::interface());
    auto table = std::make_shared<outside::ipc::MethodTable>();
    auto controller = controller_;
    // Sensitive calls: the entitlement of the connection whose call this is.
    auto sensitive = [controller](Invocation& i) -> std::shared_ptr<LumoraSyncController> {
        if (!i.connection || !hasEntitlement(*i.connection)) return nullptr;
        return controller.lock();
    };
    // A save of one dictionary, replying (empty) once it is saved.
    using Save = void (LumoraSyncController::*)(Value::Dictionary, std::function<void()>);
    auto saving = [sensitive](Save save) {
        return [sensitive, save](Invocation& i) {
            auto c = sensitive(i);
            const auto* setting = dictionaryArgument(i);
            if (!c || !setting) return;
            auto reply = i.reply;
            ((*c).*save)(*setting, [reply] {
                if (reply) reply({});
            });
        };
    };
    table->on(protocol::fetchCloudSettingsChangesImmediately,
              [controller](Invocation&) {
                  if (auto c = controller.lock()) c->fetchCloudSettingsChangesImmediately();
              })
        .on(protocol::saveCloudSettingWithDictionaryRepresentation, saving(&LumoraSyncController::saveCloudSettingWithDictionaryRepresentation))
        .on(protocol::saveCloudPerSiteSettingWithDictionaryRepresentation,
            saving(&LumoraSyncController::saveCloudPerSiteSettingWithDictionaryRepresentation))
        .on(protocol::syncDownLumoraSettingsSyncWithCompletion,
            [controller](Invocation&) {
                if (auto c = controller.lock()) c->syncDownLumoraSettingsSyncWithCompletion();
            })
        .on(protocol::syncUpLumoraSettingsSyncWithCompletion,
            [sensitive](Invocation& i) {
                if (auto c = sensitive(i)) c->syncUpLumoraSettingsSyncWithCompletion();
            })
        .on(protocol::syncUpLumoraPerSiteSettingsSyncWithCompletion,
            [sensitive](Invocation& i) {
                if (auto c = sensitive(i)) c->syncUpLumoraPerSiteSettingsSyncWithCompletion();
            })
        .on(protocol::userAccountDidChange, [controller](Invocation& i) {
            auto c = controller.lock();
            auto type = i.arguments.empty() ? std::nullopt : i.arguments[0].asInt64();
            if (c && type) c->userAccountDidChange(*type);
        });
    connection->setExportedObject(table);
    connection->resume();
    return true;
}
