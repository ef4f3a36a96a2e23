// What the server announced of one record zone of tab group sync: per kind of record, the
// minimum interface version its records need. The coordinator reads it to tell whether this
// client still understands a zone. Kept as a keyed archive in the tab group collection's sync
// data, one entry per zone ("com.zantic.CloudTabGroupSync:<zone> | <owner>").
//
// Main queue only, as the collection.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Folioset/TabCollection/FoliosetCollection.h"

// Kinds of record, as bits.
inline constexpr std::uint64_t CloudTabGroupRecordKindSyncRequirements = 1;
inline constexpr std::uint64_t CloudTabGroupRecordKindShare = 2;
inline constexpr std::uint64_t CloudTabGroupRecordKindParticipantExtras = 4;
inline constexpr std::uint64_t CloudTabGroupRecordKindAll = 7;

// The owner name of metadata known by zone name alone, until the real owner is known.
inline constexpr const char* CloudTabGroupPlaceholderRecordZoneOwnerName = "<LumoraUnknownQSRecordZoneOwner>";

class CloudTabGroupRecordZoneMetadata : public outside::SecureCoding {
public:
    static constexpr std::string_view kArchiveClassName = "CloudTabGroupRecordZoneMetadata";

    // The interface version of this client (4 unless changed).
    static std::int64_t currentAPIVersion();
    static void setCurrentAPIVersion(std::int64_t version);

    static std::string _syncKeyForRecordZoneID(const QSRecordZoneID& zoneID);
    static std::string _syncKeyPrefixForRecordZoneName(const std::string& zoneName);

    // Entries that do not decode are skipped. Ordered by key.
    static std::vector<std::shared_ptr<CloudTabGroupRecordZoneMetadata>> allRecordZoneMetadataInCollection(FoliosetCollection& collection);
    // Removes the entries of every owner of each zone's name.
    static bool removeMetadataForRecordZoneIDs(const std::vector<QSRecordZoneID>& zoneIDs, FoliosetCollection& collection);
    static bool removeAllRecordZoneMetadataInCollection(FoliosetCollection& collection);
    static std::shared_ptr<CloudTabGroupRecordZoneMetadata> recordZoneMetadataWithRecordZoneID(const QSRecordZoneID& zoneID,
                                                                                               FoliosetCollection& collection);
    // With several owners of the name, the one whose key sorts last.
    static std::shared_ptr<CloudTabGroupRecordZoneMetadata> recordZoneMetadataWithRecordZoneName(const std::string& zoneName,
                                                                                                 FoliosetCollection& collection);
    // Null when the bytes are not an archive of this class.
    static std::shared_ptr<CloudTabGroupRecordZoneMetadata> decode(const outside::Data& bytes);

    explicit CloudTabGroupRecordZoneMetadata(QSRecordZoneID zoneID);
    // A zone known by name alone: the placeholder owner.
    static std::shared_ptr<CloudTabGroupRecordZoneMetadata> withRecordZoneName(const std::string& zoneName);

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

    // Stores the object when it has updates; an object with no versions removes its entry.
    // A failed write keeps the updates so that the next write tries again.
    bool writeToCollectionIfNeeded(FoliosetCollection& collection);
    bool _isEmpty() const { return kindsToMinimumAPIVersions_.empty(); }
    std::string _syncKey() const { return _syncKeyForRecordZoneID(recordZoneID_); }
    bool isPlaceholder() const { return recordZoneID_.ownerName == CloudTabGroupPlaceholderRecordZoneOwnerName; }
    // Moves the entry to another zone ID (the real owner in place of the placeholder).
    bool setRecordZoneID(const QSRecordZoneID& zoneID, FoliosetCollection& collection);

    bool isMinimumAPIVersionUnsupported() const { return isMinimumAPIVersionUnsupportedGetVersionKinds(nullptr); }
    // `kinds`, when given, receives the bits of the kinds this client is too old for.
    bool isMinimumAPIVersionUnsupportedGetVersionKinds(std::uint64_t* kinds) const;
    // Each answers whether the unsupported answer changed.
    bool setUnsupportMinimumAPIVersion(std::int64_t version, std::uint64_t kinds);
    bool setUnsupportMinimumAPIVersion(std::int64_t version, std::uint64_t kinds, FoliosetCollection& collection);
    bool resetMinimumAPIVersionOfKinds(std::uint64_t kinds);
    bool resetMinimumAPIVersionOfKinds(std::uint64_t kinds, FoliosetCollection& collection);

    const QSRecordZoneID& recordZoneID() const { return recordZoneID_; }
    bool hasUpdates() const { return hasUpdates_; }
    const std::map<std::uint64_t, std::int64_t>& kindsToMinimumAPIVersions() const { return kindsToMinimumAPIVersions_; }

private:
    // The decoder registered for the class: null (and a failure on the coder) for a damaged entry.
    static std::shared_ptr<outside::SecureCoding> initWithCoder(outside::KeyedUnarchiver& coder);
    static void registerArchiveClass();

    std::map<std::uint64_t, std::int64_t> kindsToMinimumAPIVersions_;
    bool hasUpdates_ = true;
    QSRecordZoneID recordZoneID_;
};
