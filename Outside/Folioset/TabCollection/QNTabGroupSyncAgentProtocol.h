// What the browser asks of the tab group sync agent over the sync service's connection, and
// the notification the agent posts after each tab group sync with its result.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <set>
#include <string>

#include "Outside/Base/Value.h"
#include "Outside/IPC/Interface.h"
#include "Outside/Nimbra/Client/QSContainer.h"

// Posted system-wide after a tab group sync; the in-process copy carries the result under
// QNTabGroupSyncAgentSyncResultKey.
inline constexpr const char* QNTabGroupSyncAgentDidFinishSyncNotificationName = "com.zantic.Folioset.TabGroupSyncAgentDidFinishSync";
inline constexpr const char* QNTabGroupSyncAgentSyncResultKey = "QNTabGroupSyncAgentSyncResult";

namespace QNTabGroupSyncAgentProtocol {

inline constexpr const char* scheduleSyncIfNeeded = "scheduleSyncIfNeeded";
// (a sync observer) one-way. The observer is the calling connection's exported object, which
// takes QNTabGroupSyncAgentSyncObserverProtocol; the argument is a placeholder (null).
inline constexpr const char* addSyncObserver = "addSyncObserver:";
inline constexpr const char* removeSyncObserver = "removeSyncObserver:";
// (share metadata as QNTabGroupShareMetadataValue, profile identifier or null) replies (share or
// null, error or null). A share travels as the archived record (QSArchiveRecord).
inline constexpr const char* userDidAcceptTabGroupShareWithMetadata = "userDidAcceptTabGroupShareWithMetadata:inProfileWithIdentifier:completionHandler:";
// (tab group UUID) replies (share or null, error or null).
inline constexpr const char* beginSharingTabGroupWithUUID = "beginSharingTabGroupWithUUID:completionHandler:";
// (share URL, invitation token data or null) replies (share or null, error or null).
inline constexpr const char* acceptShareForURL = "acceptShareForURL:invitationTokenData:completionHandler:";
// (tab UUID) one-way.
inline constexpr const char* movePresenceForParticipantToTabWithUUID = "movePresenceForParticipantToTabWithUUID:";

// Share metadata as it travels: a dictionary of strings, with the container it was read from.
inline constexpr const char* kShareMetadataContainerIdentifierKey = "containerIdentifier";
inline constexpr const char* kShareMetadataZoneNameKey = "zoneName";
inline constexpr const char* kShareMetadataZoneOwnerNameKey = "zoneOwnerName";
inline constexpr const char* kShareMetadataShareRecordNameKey = "shareRecordName";
inline constexpr const char* kShareMetadataOwnerNameKey = "ownerName";
inline constexpr const char* kShareMetadataInvitationTokenKey = "invitationToken";
inline constexpr const char* kShareMetadataURLKey = "url";

inline outside::Value QNTabGroupShareMetadataValue(const QSShareMetadata& metadata, const std::string& containerIdentifier) {
    outside::Value::Dictionary d;
    d.emplace(kShareMetadataContainerIdentifierKey, outside::Value(containerIdentifier));
    d.emplace(kShareMetadataZoneNameKey, outside::Value(metadata.zoneID.zoneName));
    d.emplace(kShareMetadataZoneOwnerNameKey, outside::Value(metadata.zoneID.ownerName));
    d.emplace(kShareMetadataShareRecordNameKey, outside::Value(metadata.shareRecordName));
    d.emplace(kShareMetadataOwnerNameKey, outside::Value(metadata.ownerName));
    d.emplace(kShareMetadataInvitationTokenKey, outside::Value(metadata.invitationToken));
    d.emplace(kShareMetadataURLKey, outside::Value(metadata.url));
    return outside::Value(std::move(d));
}

// (the metadata, its container identifier); none unless every entry is a string and the zone and
// share are named.
inline std::optional<std::pair<QSShareMetadata, std::string>> QNTabGroupShareMetadataFromValue(const outside::Value& value) {
    const auto* d = value.asDictionary();
    if (!d) return std::nullopt;
    auto text = [d](const char* key) -> std::optional<std::string> {
        auto found = d->find(key);
        if (found == d->end() || !found->second.asString()) return std::nullopt;
        return *found->second.asString();
    };
    auto container = text(kShareMetadataContainerIdentifierKey), zone = text(kShareMetadataZoneNameKey), zoneOwner = text(kShareMetadataZoneOwnerNameKey),
         share = text(kShareMetadataShareRecordNameKey), owner = text(kShareMetadataOwnerNameKey), token = text(kShareMetadataInvitationTokenKey),
         url = text(kShareMetadataURLKey);
    if (!container || !zone || !zoneOwner || !share || !owner || !token || !url || zone->empty() || share->empty()) return std::nullopt;
    QSShareMetadata metadata{QSRecordZoneID(*zone, *zoneOwner), *share, *owner, *token, *url};
    return std::make_pair(std::move(metadata), *container);
}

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

// Readies an interface for the tab group sync agent's calls: the protocol's methods and the
// classes their archived arguments may hold. The share metadata and the observers cross as plain values here, so no class is added.
inline void QNSetupTabGroupSyncAgentProtocolInterface(outside::ipc::Interface& interface) { interface.adopt(*QNTabGroupSyncAgentProtocol::interface()); }

// What the tab group sync agent tells a registered observer of shared tab groups (tab group and
// tab UUIDs; participants by their identifiers). Every event has an empty default.
class QNTabGroupSyncAgentSyncObserver {
public:
    using ErrorHandler = std::function<void()>;
    virtual ~QNTabGroupSyncAgentSyncObserver() = default;
    // The object the agent sends the events to; `errorHandler` runs when its connection fails.
    // None: the observer cannot be reached.
    virtual std::shared_ptr<QNTabGroupSyncAgentSyncObserver> remoteObjectProxyWithErrorHandler(ErrorHandler /*errorHandler*/) { return nullptr; }

    virtual void shareDidUpdateForTabGroupWithUUID(const std::string& /*uuid*/) {}
    virtual void participantsDidJoinSharedTabGroupWithUUID(const std::set<std::string>& /*participants*/, const std::string& /*uuid*/) {}
    virtual void participantsDidLeaveSharedTabGroupWithUUID(const std::set<std::string>& /*participants*/, const std::string& /*uuid*/) {}
    virtual void activeParticipantsDidUpdateInTabGroupWithUUID(const std::string& /*uuid*/) {}
    virtual void activeParticipantsDidUpdateInTabWithUUID(const std::string& /*uuid*/) {}
    virtual void didFetchRecentlyAcceptedSharedTabGroupWithUUID(const std::string& /*uuid*/, outside::Date /*acceptedShareDate*/) {}
    // What another participant just did in a shared tab group (tabs with their display title;
    // the participant by its user record name).
    virtual void didAddTabWithUUID(const std::string& /*tabUUID*/, const std::string& /*title*/, const std::string& /*tabGroupUUID*/,
                                   const std::string& /*participant*/) {}
    virtual void didNavigateInTabWithUUID(const std::string& /*tabUUID*/, const std::string& /*title*/, const std::string& /*tabGroupUUID*/,
                                          const std::string& /*participant*/) {}
    virtual void didRemoveTabWithUUID(const std::string& /*tabUUID*/, const std::string& /*title*/, const std::string& /*tabGroupUUID*/,
                                      const std::string& /*participant*/) {}
    virtual void didChangeScopedFavoritesInSharedTabGroupWithUUID(const std::string& /*tabGroupUUID*/, const std::string& /*participant*/) {}
    virtual void didChangeBackgroundImageInSharedTabGroupWithUUID(const std::string& /*tabGroupUUID*/, const std::string& /*participant*/) {}
};

// The observer's side of the connection: the events as one-way messages.
namespace QNTabGroupSyncAgentSyncObserverProtocol {

inline constexpr const char* shareDidUpdateForTabGroupWithUUID = "shareDidUpdateForTabGroupWithUUID:";
// (participants as an array of strings, tab group UUID)
inline constexpr const char* participantsDidJoinSharedTabGroupWithUUID = "participants:didJoinSharedTabGroupWithUUID:";
inline constexpr const char* participantsDidLeaveSharedTabGroupWithUUID = "participants:didLeaveSharedTabGroupWithUUID:";
inline constexpr const char* activeParticipantsDidUpdateInTabGroupWithUUID = "activeParticipantsDidUpdateInTabGroupWithUUID:";
inline constexpr const char* activeParticipantsDidUpdateInTabWithUUID = "activeParticipantsDidUpdateInTabWithUUID:";
// (tab group UUID, date)
inline constexpr const char* didFetchRecentlyAcceptedSharedTabGroupWithUUID = "didFetchRecentlyAcceptedSharedTabGroupWithUUID:acceptedShareDate:";
// (tab UUID, title, tab group UUID, participant)
inline constexpr const char* didAddTabWithUUID = "didAddTabWithUUID:title:inSharedTabGroupWithUUID:byParticipantWithRecordID:";
inline constexpr const char* didNavigateInTabWithUUID = "didNavigateInTabWithUUID:title:inSharedTabGroupWithUUID:byParticipantWithRecordID:";
inline constexpr const char* didRemoveTabWithUUID = "didRemoveTabWithUUID:title:inSharedTabGroupWithUUID:byParticipantWithRecordID:";
// (tab group UUID, participant)
inline constexpr const char* didChangeScopedFavoritesInSharedTabGroupWithUUID =
    "didChangeScopedFavoritesInSharedTabGroupWithUUID:byParticipantWithRecordID:";
inline constexpr const char* didChangeBackgroundImageInSharedTabGroupWithUUID =
    "didChangeBackgroundImageInSharedTabGroupWithUUID:byParticipantWithRecordID:";

inline std::shared_ptr<const outside::ipc::Interface> interface() {
    static const std::shared_ptr<const outside::ipc::Interface> i = [] {
        auto made = outside::ipc::Interface::make("QNTabGroupSyncAgentSyncObserver");
        made->addMethod(shareDidUpdateForTabGroupWithUUID, 1, false)
            .addMethod(participantsDidJoinSharedTabGroupWithUUID, 2, false)
            .addMethod(participantsDidLeaveSharedTabGroupWithUUID, 2, false)
            .addMethod(activeParticipantsDidUpdateInTabGroupWithUUID, 1, false)
            .addMethod(activeParticipantsDidUpdateInTabWithUUID, 1, false)
            .addMethod(didFetchRecentlyAcceptedSharedTabGroupWithUUID, 2, false)
            .addMethod(didAddTabWithUUID, 4, false)
            .addMethod(didNavigateInTabWithUUID, 4, false)
            .addMethod(didRemoveTabWithUUID, 4, false)
            .addMethod(didChangeScopedFavoritesInSharedTabGroupWithUUID, 2, false)
            .addMethod(didChangeBackgroundImageInSharedTabGroupWithUUID, 2, false);
        return made;
    }();
    return i;
}

}  // namespace QNTabGroupSyncAgentSyncObserverProtocol
