#include "LumoraBookmarksSync/Support/SyncAgentNotifications.h"

#include "Outside/Base/NotificationCenter.h"
#include "Outside/IPC/SystemNotificationCenter.h"

void lumora_postSyncAgentNotification(const std::string& name, outside::Value::Dictionary details) {
    outside::NotificationCenter::defaultCenter().post(name, nullptr, std::move(details));
    outside::ipc::SystemNotificationCenter::shared().post(name);
}
