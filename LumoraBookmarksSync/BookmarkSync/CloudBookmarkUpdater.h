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
};

// This device's identifier in generations and positions: "CloudBookmarksOverrideDeviceIdentifier"
// in the cloud bookmarks defaults when it holds text, else the database's own.
std::string CloudBookmarkDeviceIdentifier(const KRTBookmarkDBAccess& accessor);
