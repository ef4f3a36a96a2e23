/*
 * Keeps, per record zone, the minimum API version each record kind demands, and stores it as a
 * keyed archive under a sync key built from the zone's name and owner. Changes are made in memory
 * and marked in hasUpdates_; writeToCollectionIfNeeded then archives them, and the overloads
 * taking a collection do both steps. Reading goes the other way, from sync key through decode to
 * initWithCoder. A kind counts as unsupported while its stored version exceeds the process-wide
 * current version.
 */
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupRecordZoneMetadata.h"

#include <atomic>
#include <charconv>
#include <mutex>

#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"

namespace {

constexpr const char* kZoneMetadataKeyPrefix = "com.zantic.CloudTabGroupSync:";
// These strings are part of the stored format: an archive without the zone ID entry does not
// decode, and one without the versions entry reads as having no demands.
constexpr const char* kZoneMetadataRecordZoneIDKey = "RecordZoneID";
constexpr const char* kZoneMetadataVersionsKey = "KindsToMinimumAPIVersions";

// Shared by the whole process and starts at 4. Stored versions are compared with it at query time,
// so raising it makes entries supported without rewriting them.
std::atomic<std::int64_t>& zoneMetadataCurrentAPIVersion() {
    static std::atomic<std::int64_t> version{4};
    return version;
}

outside::Error zoneMetadataCodingError(outside::KeyedArchiveErrorCode code) {
    return outside::Error(std::string(outside::kKeyedArchiveErrorDomain), static_cast<std::int64_t>(code));
}

}  // namespace

std::int64_t CloudTabGroupRecordZoneMetadata::currentAPIVersion() { return zoneMetadataCurrentAPIVersion().load(); }

void CloudTabGroupRecordZoneMetadata::setCurrentAPIVersion(std::int64_t version) { zoneMetadataCurrentAPIVersion().store(version); }

std::string CloudTabGroupRecordZoneMetadata::_syncKeyForRecordZoneID(const QSRecordZoneID& zoneID) {
    return _syncKeyPrefixForRecordZoneName(zoneID.zoneName) + zoneID.ownerName;
}

// The separator closes the zone name, so a prefix search for zone "A" does not also match zone
// "AB". The owner follows it, which lets one prefix find the entries of a zone name under every
// owner.
std::string CloudTabGroupRecordZoneMetadata::_syncKeyPrefixForRecordZoneName(const std::string& zoneName) {
    return kZoneMetadataKeyPrefix + zoneName + " | ";
}

void CloudTabGroupRecordZoneMetadata::registerArchiveClass() {
    static std::once_flag once;
    std::call_once(once, [] { outside::KeyedArchive::registerClass(std::string(kArchiveClassName), &CloudTabGroupRecordZoneMetadata::initWithCoder); });
}

// Decoding is all or nothing: one malformed entry fails the whole object instead of dropping that
// kind, so a demand is not lost unnoticed.
std::shared_ptr<outside::SecureCoding> CloudTabGroupRecordZoneMetadata::initWithCoder(outside::KeyedUnarchiver& coder) {
    auto zone = coder.decodeValue(kZoneMetadataRecordZoneIDKey);
    const auto* zoneName = zone ? zone->find("ZoneName") : nullptr;
    const auto* ownerName = zone ? zone->find("OwnerName") : nullptr;
    if (!zoneName || !zoneName->asString() || !ownerName || !ownerName->asString()) {
        coder.failWithError(zoneMetadataCodingError(outside::KeyedArchiveErrorCode::Corrupt));
        return nullptr;
    }
    auto metadata = std::make_shared<CloudTabGroupRecordZoneMetadata>(QSRecordZoneID(*zoneName->asString(), *ownerName->asString()));
    // A missing dictionary (nothing announced) reads as an empty one.
    if (auto versions = coder.decodeValue(kZoneMetadataVersionsKey)) {
        const auto* entries = versions->asDictionary();
        if (!entries) {
            coder.failWithError(zoneMetadataCodingError(outside::KeyedArchiveErrorCode::TypeMismatch));
            return nullptr;
        }
        for (const auto& [kindText, version] : *entries) {
            std::uint64_t kind = 0;
            const auto* end = kindText.data() + kindText.size();
            auto parsed = std::from_chars(kindText.data(), end, kind);
            auto number = version.asInt64();
            // The whole key must be a decimal number that fits 64 bits: "4" passes, while "", "4x"
            // and an overflowing number fail.
            if (parsed.ec != std::errc() || parsed.ptr != end || !number) {
                coder.failWithError(zoneMetadataCodingError(outside::KeyedArchiveErrorCode::TypeMismatch));
                return nullptr;
            }
            metadata->kindsToMinimumAPIVersions_[kind] = *number;
        }
    }
    // The object now equals what is stored, so a write without further changes is skipped.
    metadata->hasUpdates_ = false;
    return metadata;
}

void CloudTabGroupRecordZoneMetadata::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeValue(kZoneMetadataRecordZoneIDKey,
                      outside::Value(outside::Value::Dictionary{{"ZoneName", outside::Value(recordZoneID_.zoneName)},
                                                                {"OwnerName", outside::Value(recordZoneID_.ownerName)}}));
    if (kindsToMinimumAPIVersions_.empty()) return;
    outside::Value::Dictionary versions;
    // Kinds become decimal text keys, so kind 4 demanding version 5 is stored as "4" with 5, which
    // initWithCoder parses back.
    for (const auto& [kind, version] : kindsToMinimumAPIVersions_) versions.emplace(std::to_string(kind), outside::Value(version));
    coder.encodeValue(kZoneMetadataVersionsKey, outside::Value(std::move(versions)));
}

std::shared_ptr<CloudTabGroupRecordZoneMetadata> CloudTabGroupRecordZoneMetadata::decode(const outside::Data& bytes) {
    // The class must be registered before unarchiving, so that its archived name leads to
    // initWithCoder. Repeated calls cost nothing more than the once check.
    registerArchiveClass();
    auto decoded = outside::KeyedUnarchiver::unarchivedObjectOfClasses<CloudTabGroupRecordZoneMetadata>(bytes, {kArchiveClassName});
    if (!decoded.ok()) return nullptr;
    return *decoded;
}

std::vector<std::shared_ptr<CloudTabGroupRecordZoneMetadata>> CloudTabGroupRecordZoneMetadata::allRecordZoneMetadataInCollection(
    FoliosetCollection& collection) {
    std::vector<std::shared_ptr<CloudTabGroupRecordZoneMetadata>> out;
    for (const auto& [key, bytes] : collection.allSyncDataForKeysWithPrefix(kZoneMetadataKeyPrefix)) {
        if (auto metadata = decode(bytes)) {
            out.push_back(std::move(metadata));
        } else {
            lumora_tabGroupsLog().error("Skipping record zone metadata that does not decode: {}", {outside::log::Pub(key)});
        }
    }
    return out;
}

// Matches by zone name only, so entries of the same name under other owners are removed too.
bool CloudTabGroupRecordZoneMetadata::removeMetadataForRecordZoneIDs(const std::vector<QSRecordZoneID>& zoneIDs, FoliosetCollection& collection) {
    bool removed = true;
    // The removal stands left of && so that it runs for each zone even after an earlier one
    // failed; the result is true only if all succeeded, and also for an empty list.
    for (const auto& zoneID : zoneIDs) removed = collection.removeAllSyncDataForKeyWithPrefix(_syncKeyPrefixForRecordZoneName(zoneID.zoneName)) && removed;
    return removed;
}

bool CloudTabGroupRecordZoneMetadata::removeAllRecordZoneMetadataInCollection(FoliosetCollection& collection) {
    return collection.removeAllSyncDataForKeyWithPrefix(kZoneMetadataKeyPrefix);
}

// Null means either that nothing is stored or that the stored bytes do not decode.
std::shared_ptr<CloudTabGroupRecordZoneMetadata> CloudTabGroupRecordZoneMetadata::recordZoneMetadataWithRecordZoneID(const QSRecordZoneID& zoneID,
                                                                                                                     FoliosetCollection& collection) {
    auto bytes = collection.syncDataForKey(_syncKeyForRecordZoneID(zoneID));
    return bytes ? decode(*bytes) : nullptr;
}

// When several owners have an entry for this name, the last one that decodes wins, in the order
// the collection returns them.
std::shared_ptr<CloudTabGroupRecordZoneMetadata> CloudTabGroupRecordZoneMetadata::recordZoneMetadataWithRecordZoneName(const std::string& zoneName,
                                                                                                                       FoliosetCollection& collection) {
    std::shared_ptr<CloudTabGroupRecordZoneMetadata> last;
    for (const auto& [key, bytes] : collection.allSyncDataForKeysWithPrefix(_syncKeyPrefixForRecordZoneName(zoneName))) {
        if (auto metadata = decode(bytes)) last = std::move(metadata);
    }
    return last;
}

CloudTabGroupRecordZoneMetadata::CloudTabGroupRecordZoneMetadata(QSRecordZoneID zoneID) : recordZoneID_(std::move(zoneID)) {}

// Builds the metadata under a placeholder owner when only the name is given; setRecordZoneID can
// later move it to a full ID.
std::shared_ptr<CloudTabGroupRecordZoneMetadata> CloudTabGroupRecordZoneMetadata::withRecordZoneName(const std::string& zoneName) {
    return std::make_shared<CloudTabGroupRecordZoneMetadata>(QSRecordZoneID(zoneName, CloudTabGroupPlaceholderRecordZoneOwnerName));
}

bool CloudTabGroupRecordZoneMetadata::writeToCollectionIfNeeded(FoliosetCollection& collection) {
    // Empty metadata is represented by having no stored entry, so the key is cleared here even
    // when hasUpdates_ is false.
    if (_isEmpty()) {
        if (!collection.setSyncData(std::nullopt, _syncKey())) return false;
        hasUpdates_ = false;
        return true;
    }
    if (!hasUpdates_) return true;
    auto bytes = outside::KeyedArchiver::archivedData(*this);
    if (!bytes.ok()) {
        lumora_tabGroupsLog().fault("Failed to archive record zone metadata for {}", {outside::log::Pub(recordZoneID_.description())});
        return false;
    }
    // The flag is cleared only after the store succeeded, so a failed write is tried again on the
    // next call.
    if (!collection.setSyncData(*bytes, _syncKey())) return false;
    hasUpdates_ = false;
    return true;
}

bool CloudTabGroupRecordZoneMetadata::setRecordZoneID(const QSRecordZoneID& zoneID, FoliosetCollection& collection) {
    if (zoneID == recordZoneID_) return true;
    // The old entry has to go while recordZoneID_ still yields its key; after the assignment it
    // could no longer be found. If this fails, the ID stays unchanged.
    if (!collection.setSyncData(std::nullopt, _syncKey())) return false;
    recordZoneID_ = zoneID;
    // The content is the same but the key is new, so the write must be forced.
    hasUpdates_ = true;
    return writeToCollectionIfNeeded(collection);
}

// Combines the bits of the unsupported kinds. With current version 5 and entries 1 -> 5 and 4 ->
// 6, it returns true and sets kinds to 4. The pointer may be null, and gets 0 when everything is
// supported.
bool CloudTabGroupRecordZoneMetadata::isMinimumAPIVersionUnsupportedGetVersionKinds(std::uint64_t* kinds) const {
    const auto current = currentAPIVersion();
    bool unsupported = false;
    std::uint64_t unsupportedKinds = 0;
    for (const auto& [kind, version] : kindsToMinimumAPIVersions_) {
        if (version <= current) continue;
        unsupported = true;
        unsupportedKinds |= kind;
    }
    if (kinds) *kinds = unsupportedKinds;
    return unsupported;
}

// Returns whether the zone as a whole switched between supported and unsupported, not whether an
// entry changed. With current version 4, a first call with version 5 and kinds 0b101 stores 1 -> 5
// and 4 -> 5 and returns true; a second with version 6 updates both but returns false.
bool CloudTabGroupRecordZoneMetadata::setUnsupportMinimumAPIVersion(std::int64_t version, std::uint64_t kinds) {
    // A version this process already supports is no obstacle, so the kinds' entries are dropped
    // instead of stored.
    if (currentAPIVersion() >= version) return resetMinimumAPIVersionOfKinds(kinds);
    const bool before = isMinimumAPIVersionUnsupported();
    for (int bit = 0; bit < 64; ++bit) {
        const std::uint64_t kind = std::uint64_t{1} << bit;
        if (!(kinds & kind)) continue;
        auto [entry, inserted] = kindsToMinimumAPIVersions_.try_emplace(kind, version);
        // An identical demand leaves hasUpdates_ alone and so causes no write.
        if (!inserted && entry->second == version) continue;
        entry->second = version;
        hasUpdates_ = true;
    }
    return before != isMinimumAPIVersionUnsupported();
}

// The result reports the switch in support, not whether the write succeeded.
bool CloudTabGroupRecordZoneMetadata::setUnsupportMinimumAPIVersion(std::int64_t version, std::uint64_t kinds, FoliosetCollection& collection) {
    const bool changed = setUnsupportMinimumAPIVersion(version, kinds);
    writeToCollectionIfNeeded(collection);
    return changed;
}

bool CloudTabGroupRecordZoneMetadata::resetMinimumAPIVersionOfKinds(std::uint64_t kinds) {
    const bool before = isMinimumAPIVersionUnsupported();
    // Clearing the map also removes decoded keys that are not a single bit, which the loop below
    // cannot reach.
    if (kinds == CloudTabGroupRecordKindAll) {
        if (kindsToMinimumAPIVersions_.empty()) return false;
        kindsToMinimumAPIVersions_.clear();
        hasUpdates_ = true;
    } else {
        for (int bit = 0; bit < 64; ++bit) {
            const std::uint64_t kind = std::uint64_t{1} << bit;
            if ((kinds & kind) && kindsToMinimumAPIVersions_.erase(kind)) hasUpdates_ = true;
        }
    }
    // Removing an entry that was already supported marks an update but returns false, as does
    // removing one of several unsupported kinds.
    return before != isMinimumAPIVersionUnsupported();
}

bool CloudTabGroupRecordZoneMetadata::resetMinimumAPIVersionOfKinds(std::uint64_t kinds, FoliosetCollection& collection) {
    const bool changed = resetMinimumAPIVersionOfKinds(kinds);
    writeToCollectionIfNeeded(collection);
    return changed;
}
