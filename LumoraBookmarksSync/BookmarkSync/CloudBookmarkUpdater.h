// What the bookmark item code needs from whoever drives a sync or migration: identity hashes,
// positions, the zone, this device's identifier, the item configurations, a place to store
// downloaded assets and a veto on applying references whose target is not there yet.
// Implemented by the sync coordinator; called on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "Outside/Base/Error.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTPosition.h"

class CloudBookmarkUpdater {
public:
    virtual ~CloudBookmarkUpdater() = default;
    virtual std::optional<outside::Data> generateIdentityHashWithComponents(const std::vector<std::string>& components) = 0;
    virtual std::optional<KRTCRDTPosition> positionForCloudBookmarkWithRecordName(const std::string& recordName) = 0;
    virtual bool shouldApplyReference(const QSReference& reference, const KRTCRDTGeneration& generation, const std::string& attribute,
                                      const std::string& recordName) = 0;
    // A null source removes the destination file.
    virtual void saveAssetAtURL(const outside::Value& source, const std::optional<std::string>& destination,
                                std::function<void(std::optional<outside::Error>)> completion) = 0;
    virtual void readingListBookmarkDidUpdate() {}
    virtual std::string deviceIdentifier() = 0;
    virtual QSRecordZoneID bookmarksRecordZoneID() = 0;
    virtual const std::vector<CloudBookmarkItemConfiguration::Ref>& itemConfigurations() = 0;
    // Sync data that a change's generation update made for an item (bytes that decode to it),
    // taken in place of writing it when this returns true: the updater then writes it before
    // anything but the making of that change's record reads the item, or has that record made
    // from it, whose sync data supersedes it. `previous` is what the item held. By default
    // nothing is taken and the caller writes the bytes.
    virtual bool deferSyncDataWrite(std::int64_t /*localID*/, const QNBookmarkItemRef& /*item*/, const std::optional<outside::Data>& /*previous*/,
                                    outside::Data& /*bytes*/, QNBookmarkSyncData& /*syncData*/) {
        return false;
    }
    // Writes what was taken for the item, if anything (before it is read for another change).
    virtual void writeDeferredSyncData(std::int64_t /*localID*/) {}
    // The sync data taken for the item as its record is made, while it still holds `bytes`, the
    // very ones it held then.
    virtual std::optional<QNBookmarkSyncData> takeDeferredSyncData(std::int64_t /*localID*/, const std::optional<outside::Data>& /*bytes*/) {
        return std::nullopt;
    }
};

// This device's identifier in generations and positions: "CloudBookmarksOverrideDeviceIdentifier"
// in the cloud bookmarks defaults when it holds text, else the database's own.
std::string CloudBookmarkDeviceIdentifier(const KRTBookmarkDBAccess& accessor);
