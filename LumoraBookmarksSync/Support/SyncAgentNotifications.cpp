/*
 * Posts each notification twice, first inside this process, then distributed.
 */
#include "LumoraBookmarksSync/Support/SyncAgentNotifications.h"

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"

void lumora_postSyncAgentNotification(const std::string& name, outside::Value::Dictionary details) {
    // Must stay ahead of the next call, which moves `details` away.
    outside::NotificationCenter::defaultCenter().post(name, nullptr, details);
    Velloway::lumora_postDistributedNotification(name, std::move(details));
}
