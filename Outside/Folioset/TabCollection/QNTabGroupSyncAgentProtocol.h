// What the browser asks of the tab group sync agent over the sync service's connection, and
// the notification the agent posts after each tab group sync with its result.
#pragma once

#include <memory>

#include "Outside/IPC/Interface.h"

// Posted system-wide after a tab group sync; the in-process copy carries the result under
// QNTabGroupSyncAgentSyncResultKey.
inline constexpr const char* QNTabGroupSyncAgentDidFinishSyncNotificationName = "com.zantic.Folioset.TabGroupSyncAgentDidFinishSync";
inline constexpr const char* QNTabGroupSyncAgentSyncResultKey = "QNTabGroupSyncAgentSyncResult";

namespace QNTabGroupSyncAgentProtocol {

inline constexpr const char* scheduleSyncIfNeeded = "scheduleSyncIfNeeded";
// (a sync observer) one-way.
inline constexpr const char* addSyncObserver = "addSyncObserver:";
inline constexpr const char* removeSyncObserver = "removeSyncObserver:";
// (share metadata, profile identifier) replies (share or null, error or null).
inline constexpr const char* userDidAcceptTabGroupShareWithMetadata = "userDidAcceptTabGroupShareWithMetadata:inProfileWithIdentifier:completionHandler:";
// (tab group UUID) replies (share or null, error or null).
inline constexpr const char* beginSharingTabGroupWithUUID = "beginSharingTabGroupWithUUID:completionHandler:";
// (share URL, invitation token data or null) replies (share or null, error or null).
inline constexpr const char* acceptShareForURL = "acceptShareForURL:invitationTokenData:completionHandler:";
// (tab UUID) one-way.
inline constexpr const char* movePresenceForParticipantToTabWithUUID = "movePresenceForParticipantToTabWithUUID:";

inline std::shared_ptr<const outside::ipc::Interface> interface() {
    static const std::shared_ptr<const outside::ipc::Interface> i = [] {
        auto made = outside::ipc::Interface::make("QNTabGroupSyncAgentProtocol");
        made->addMethod(scheduleSyncIfNeeded, 0, false)
            .addMethod(addSyncObserver, 1, false)
            .addMethod(removeSyncObserver, 1, false)
            .addMethod(userDidAcceptTabGroupShareWithMetadata, 2, true)
            .addMethod(beginSharingTabGroupWithUUID, 1, true)
            .addMethod(acceptShareForURL, 2, true)
            .addMethod(movePresenceForParticipantToTabWithUUID, 1, false);
        return made;
    }();
    return i;
}

}  // namespace QNTabGroupSyncAgentProtocol
