// The device circle's oldest versions, cached in the collection, and the legacy placeholder of a
// newly shared tab group for devices too old to show shared tab groups.
#include <mutex>

#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/RunningVersions.h"
#include "LumoraBookmarksSync/Support/VersionStrings.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupLogs.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupMinimumVersions.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/IPC/Transaction.h"

using outside::Value;
using outside::dispatch::Queue;
using outside::log::Pub;

namespace {

// Decides from the oldest versions in the device circle whether a shared tab group needs a legacy
// placeholder, and creates that placeholder. Stored versions are loaded into the coordinator
// first; when their date is missing or too old, the metadata zone is fetched, the minimums are
// gathered record by record, and the result goes both to the coordinator's fields and back to the
// collection. Loaded and fetched values pass through the same two _didLoad methods, so both set
// the flags by the same rules. The placeholder is built as local bookmarks, sent through the
// migration batches and then deleted locally.
constexpr const char* kSavedLumoraVersionKey = "MinimumVersionsCacheLastSavedLumoraVersion";
constexpr const char* kSavedOSVersionKey = "MinimumVersionsCacheLastSavedOSVersion";
// The six keys from here on hold the cache itself and are cleared together on a reset. The two
// above record which browser and system wrote it, and stay in place until the next fetch has
// finished.
constexpr const char* kCacheDateKey = "LastKnownMinimumVersionsInCircleCacheDate";
constexpr const char* kMinimumLumoraVersionPerOSNameKey = "LastKnownMinimumLumoraVersionPerOSName";
constexpr const char* kMinimumLumoraVersionKey = "LastKnownMinimumLumoraVersionInCircle";
constexpr const char* kMinimumTesselVersionKey = "LastKnownMinimumTesselVersionInCircle";
constexpr const char* kMinimumHalvoOSVersionKey = "LastKnownMinimumHalvoOSVersionInCircle";
constexpr const char* kEncounteredUnknownOSKey = "encounteredUnknownOSVersionInCircle";

// The stored values are read back as outside input: a typed, bounded property list decode.
std::optional<Value> decodedPropertyList(const std::optional<outside::Data>& data) {
    if (!data) return std::nullopt;
    auto value = outside::plist::decode(*data);
    if (!value.ok()) return std::nullopt;
    return *value;
}

// A value that cannot be encoded comes out as none, the same thing the reset stores to clear a
// key.
std::optional<outside::Data> encodedPropertyList(const Value& value) {
    auto data = outside::plist::encode(value, outside::plist::Format::Binary);
    if (!data.ok()) return std::nullopt;
    return *data;
}

// The refresh date, kept as a keyed archive that allows this one class.
class ArchivedCacheDate : public outside::SecureCoding {
public:
    // Registration, archiving and the list of allowed classes on reading all use this one name. An
    // archive written under another name would be read as none.
    static constexpr std::string_view kClassName = "Date";
    explicit ArchivedCacheDate(outside::Date date) : date(date) {}
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override { coder.encodeDate("date", date); }
    static void registerArchiveClass() {
        // Both archiving and unarchiving ask for the registration, so it is guarded to run once
        // per process, even when two threads get here together.
        static std::once_flag once;
        std::call_once(once, [] {
            outside::KeyedArchive::registerClass(std::string(kClassName), [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
                auto date = coder.decodeDate("date");
                // An archive without its date gives a null object, which unarchivedDate turns into
                // none.
                return date ? std::make_shared<ArchivedCacheDate>(*date) : nullptr;
            });
        });
    }
    outside::Date date;
};

std::optional<outside::Data> archivedDate(outside::Date date) {
    ArchivedCacheDate::registerArchiveClass();
    auto data = outside::KeyedArchiver::archivedData(ArchivedCacheDate(date));
    if (!data.ok()) return std::nullopt;
    return *data;
}

// None for what is not such an archive (a date stored in another form is read as none, so the
// cache is refreshed).
std::optional<outside::Date> unarchivedDate(const std::optional<outside::Data>& data) {
    if (!data) return std::nullopt;
    ArchivedCacheDate::registerArchiveClass();
    auto object = outside::KeyedUnarchiver::unarchivedObjectOfClasses<ArchivedCacheDate>(*data, {ArchivedCacheDate::kClassName});
    // Decoding can fail outright or succeed with a null object; both have to be ruled out before
    // the date is read through the pointer.
    if (!object.ok() || !*object) return std::nullopt;
    return (*object)->date;
}

// A string's boolean value: a leading "Y", "y", "T" or "t", or a number other than zero.
bool booleanValue(const std::optional<std::string>& text) {
    if (!text) return false;
    const auto start = text->find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    const char first = (*text)[start];
    if (first == 'Y' || first == 'y' || first == 'T' || first == 't') return true;
    // The number test compares two positions: the first digit from 1 to 9, and the first character
    // that is not a sign or a zero. They agree for "007" (both 2), which is true. They differ for
    // "0x1" (2 and 1), which is false, and "0" has no such digit at all.
    const auto digit = text->find_first_of("123456789", start);
    return digit != std::string::npos && text->find_first_not_of("+-0", start) == digit;
}

// Strictly lower: equal versions give false, so an unchanged browser or system does not reset the
// cache.
bool isLower(std::string_view version, std::string_view than) { return !lumora_isVersionStringGreaterThanOrEqualToVersionString(version, than); }

}  // namespace

void CloudTabGroupSyncCoordinator::_updateLastKnownMinimumVersionsIfNeededInCollection(const CollectionRef& collection, const QSOperationGroup& group) {
    auto& log = _log();
    log.notice("Will load last known minimum OS version in circle cache with {}", {Pub(group.name)});
    // The collection is consulted just while no date is held in memory. Once a date has been
    // loaded or a fetch has finished, later calls go by the coordinator's own fields.
    if (!lastKnownMinimumVersionsCachedDate_) {
        // The reset has to come before the reads below, so that they find nothing and the missing
        // date leads to a fetch.
        if (_shouldResetLastKnownMinimumVersionsCacheInCollection(*collection, group)) {
            collection->setSyncData(std::nullopt, kCacheDateKey);
            collection->setSyncData(std::nullopt, kMinimumLumoraVersionPerOSNameKey);
            for (const char* key : {kMinimumLumoraVersionKey, kMinimumTesselVersionKey, kMinimumHalvoOSVersionKey, kEncounteredUnknownOSKey}) {
                collection->syncSetString(std::nullopt, key);
            }
        }
        const auto perOSName = decodedPropertyList(collection->syncDataForKey(kMinimumLumoraVersionPerOSNameKey));
        const auto tessel = collection->syncStringForKey(kMinimumTesselVersionKey);
        const auto halvoOS = collection->syncStringForKey(kMinimumHalvoOSVersionKey);
        const bool unknownOS = booleanValue(collection->syncStringForKey(kEncounteredUnknownOSKey));
        // Without a readable date the field stays none and the age check further down is skipped,
        // which leads to a fetch. The other values are still used meanwhile.
        if (auto date = unarchivedDate(collection->syncDataForKey(kCacheDateKey))) lastKnownMinimumVersionsCachedDate_ = date;
        _didLoadLastKnownMinimumLumoraVersionsPerOSNames(perOSName && perOSName->asDictionary() ? *perOSName->asDictionary() : Value::Dictionary{}, group);
        // Stored values are applied before their age is known, so the flags already follow the
        // last known circle while a fetch is running.
        _didLoadLastKnownMinimumTesselVersion(tessel, halvoOS, unknownOS, group);
    }
    // Tested before the date, because the date stays old or missing until the running fetch ends;
    // without this, a second call in that time would start a second fetch.
    if (isUpdatingMinimumVersionsCache_) {
        log.info("We are already updating the minimum version cache with {}", {Pub(group.name)});
        return;
    }
    const outside::Date now = minimumVersionsCacheClock_ ? minimumVersionsCacheClock_() : outside::dispatch::wallNow();
    if (lastKnownMinimumVersionsCachedDate_) {
        const double age = now.secondsSinceReferenceDate - lastKnownMinimumVersionsCachedDate_->secondsSinceReferenceDate;
        // An age equal to the validity already counts as expired. When the cache is still valid
        // nothing is fetched, and the flags set earlier stand.
        if (age < static_cast<double>(kMinimumVersionsCacheValidity.count())) {
            log.notice("Cache for last known minimum OS version in circle is still valid with {}", {Pub(group.name)});
            log.notice("Should create placeholder tab: {} with {}",
                       {Pub(lastKnownMinimumOSVersionInCircleRequiresLegacyPlaceholderForSharedTabGroup_ ? "YES" : "NO"), Pub(group.name)});
            return;
        }
    }

    isUpdatingMinimumVersionsCache_ = true;
    // Captured by the completion and again by the main queue block, so a copy lives until the new
    // values have been stored.
    auto transaction = outside::ipc::Transaction::begin("Last Minimum Versions Cache Update");
    // Shared between the record callback and the completion, which both run after this method may
    // have returned; hence the shared pointer. The mutex lets records be added without relying on
    // the queue the callbacks arrive on.
    struct Gathering {
        std::mutex mutex;
        CloudTabGroupMinimumVersionsInCircle versions;
    };
    auto gathering = std::make_shared<Gathering>();
    log.notice("Cache for last known minimum OS versions in circle is no longer valid; fetching metadata with {}", {Pub(group.name)});
    bookmarkStore_->fetchMetadataZoneRecordsInOperationGroup(
        group,
        [gathering](const QSRecord& record) {
            std::lock_guard lock(gathering->mutex);
            gathering->versions.addRecord(record);
        },
        [](const QSRecordID&) {},
        [weak = weak_from_this(), collection, group, gathering, transaction](std::optional<QSServerChangeToken>, std::optional<outside::Data>, Err error) {
            // The coordinator's fields and the collection are updated in one main queue block, so
            // other work on that queue sees either the old state or the complete new one.
            Queue::main()->async([weak, collection, group, gathering, transaction, error] {
                auto self = weak.lock();
                // With the coordinator gone nothing is written, and the collection keeps its
                // previous cache and date.
                if (!self) return;
                if (error) {
                    // Stamped anyway, with what came: the circle is asked again in 7 days.
                    self->_log().error("Failed to fetch the device circle's records: {} with {}",
                                       {Pub(lumora_errors::privacyPreservingDescription(error)), Pub(group.name)});
                }
                // Copied under the lock so that the rest of the block can work on it without
                // holding the mutex.
                CloudTabGroupMinimumVersionsInCircle versions;
                {
                    std::lock_guard lock(gathering->mutex);
                    versions = gathering->versions;
                }
                // The clock is read again because the fetch took time. The one value goes to both
                // memory and collection, so the validity counts from the end of the fetch.
                const outside::Date now = self->minimumVersionsCacheClock_ ? self->minimumVersionsCacheClock_() : outside::dispatch::wallNow();
                self->lastKnownMinimumVersionsCachedDate_ = now;
                self->_didLoadLastKnownMinimumLumoraVersionsPerOSNames(versions.minimumLumoraVersionPerOSName, group);
                self->_didLoadLastKnownMinimumTesselVersion(versions.minimumTesselVersion, versions.minimumHalvoOSVersion, versions.encounteredUnknownOS, group);
                const auto running = lumora_runningVersions();
                // These two are what the next coordinator compares with its own running versions
                // to decide on a reset.
                collection->syncSetString(running.browserVersion, kSavedLumoraVersionKey);
                collection->syncSetString(running.operatingSystemVersion, kSavedOSVersionKey);
                // If the date cannot be archived, none is stored, and a later coordinator finds no
                // date and fetches again.
                collection->setSyncData(archivedDate(now), kCacheDateKey);
                collection->setSyncData(encodedPropertyList(Value(versions.minimumLumoraVersionPerOSName)), kMinimumLumoraVersionPerOSNameKey);
                collection->syncSetString(versions.minimumLumoraVersion, kMinimumLumoraVersionKey);
                collection->syncSetString(versions.minimumTesselVersion, kMinimumTesselVersionKey);
                collection->syncSetString(versions.minimumHalvoOSVersion, kMinimumHalvoOSVersionKey);
                // Written as "1" or "0" because the value is kept as a string; booleanValue reads
                // them back as true and false.
                collection->syncSetString(std::string(versions.encounteredUnknownOS ? "1" : "0"), kEncounteredUnknownOSKey);
                // Cleared on the error path too, since a failed fetch does not leave the block
                // early. Otherwise no later call could refresh the cache.
                self->isUpdatingMinimumVersionsCache_ = false;
            });
        });
}

bool CloudTabGroupSyncCoordinator::_shouldResetLastKnownMinimumVersionsCacheInCollection(FoliosetCollection& collection, const QSOperationGroup&) {
    // Once per coordinator: the cache goes once after every browser or system update.
    if (didLastKnownCacheVersionCheck_) return false;
    didLastKnownCacheVersionCheck_ = true;
    const auto running = lumora_runningVersions();
    const auto savedBrowser = collection.syncStringForKey(kSavedLumoraVersionKey);
    // A missing or empty saved version counts as outdated. With "18.1" saved and "18.2" running
    // the cache is reset; with "18.2" saved and "18.1" running this test passes and the system
    // version decides.
    if (!savedBrowser || savedBrowser->empty() || isLower(*savedBrowser, running.browserVersion)) return true;
    const auto savedOS = collection.syncStringForKey(kSavedOSVersionKey);
    if (!savedOS || savedOS->empty()) return true;
    return isLower(*savedOS, running.operatingSystemVersion);
}

void CloudTabGroupSyncCoordinator::_didLoadLastKnownMinimumLumoraVersionsPerOSNames(const Value::Dictionary& versions, const QSOperationGroup& group) {
    shouldCreateLegacyPreProfileRecordsForSharedTabGroups_ = CloudTabGroupShouldCreateLegacyRecordsForMinimumLumoraVersionsPerOSNames(versions);
    _log().notice("Did update last known minimum Lumora versions per OS names in circle with {}", {Pub(group.name)});
}

// Any one of the three reasons is enough to require the placeholder. The flag is assigned rather
// than just raised, so it drops again once a later result gives no reason.
void CloudTabGroupSyncCoordinator::_didLoadLastKnownMinimumTesselVersion(const std::optional<std::string>& tessel, const std::optional<std::string>& halvoOS,
                                                                         bool encounteredUnknownOS, const QSOperationGroup& group) {
    auto& log = _log();
    const auto reasons = CloudTabGroupLegacyPlaceholderReasonsForMinimumOSVersions(tessel, halvoOS, encounteredUnknownOS);
    if (reasons.olderTessel) log.info("A device with an older Tessel version is still in the circle, require shared tab groups with {}", {Pub(group.name)});
    if (reasons.olderHalvoOS) log.info("A device with an older halvoOS version is still in the circle, require shared tab groups with {}", {Pub(group.name)});
    if (reasons.unknownOS) log.info("A device with an unknown OS version is still in the circle, require shared tab groups with {}", {Pub(group.name)});
    lastKnownMinimumOSVersionInCircleRequiresLegacyPlaceholderForSharedTabGroup_ = reasons.any();
    log.notice("Did update last known minimum OS versions in circle with {}", {Pub(group.name)});
}

void CloudTabGroupSyncCoordinator::_createLegacyPlaceholderForSharedTabGroup(const QNBookmarkItemRef& tabGroup, const CollectionRef& collection,
                                                                             const QSOperationGroup& group, ErrorCompletion completion) {
    auto tabCollection = std::dynamic_pointer_cast<FoliosetTabCollection>(collection);
    // A collection of another kind cannot hold the placeholder. The completion is called on this
    // path and the next one too, so the caller gets an answer even when nothing was sent.
    if (!tabCollection) return completion(lumora_errors::errorWithCloudBookmarksCode(0));
    const std::int64_t placeholderID = tabCollection->createLegacyPlaceholderTabGroupBookmarksForSharedTabGroup(tabGroup);
    if (placeholderID == QNBookmarkNotFoundID) return completion(lumora_errors::errorWithCloudBookmarksCode(0));
    // Holds the coordinator weakly, as the batches may outlive it. A missing coordinator, item or
    // configuration gives an empty list, not an error.
    RecordBuilder builder = [weak = weak_from_this(), collection](std::int64_t bookmarkID) {
        std::vector<QSRecord> out;
        auto self = weak.lock();
        if (!self) return out;
        auto item = collection->accessor().copyItemWithLocalID(bookmarkID, collection->database());
        auto configuration = item ? self->_configurationForBookmark(item, *collection) : nullptr;
        if (!configuration) return out;
        // The record is built from the sync data the collection hands in, and that same copy is
        // returned to be kept.
        collection->updateSyncDataForBookmark(item, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
            if (auto record = self->_recordForBookmark(item, syncData, *configuration, 0, *collection)) out.push_back(std::move(*record));
            return syncData;
        });
        return out;
    };
    // The queue starts with the placeholder's ID alone, and the builder turns the IDs it is given
    // into records.
    _saveNextMigrationRecordBatchWithBookmarkIDQueue(std::make_shared<BookmarkIDQueue>(BookmarkIDQueue{placeholderID}), collection, group, std::move(builder),
                                                      [collection, placeholderID, completion](Err error) {
                                                          // It exists only as records from now on.
                                                          collection->performDatabaseUpdatesWithTransaction(
                                                              [&] {
                                                                  // Looked up again because the save took time. A
                                                                  // placeholder that is already gone counts as
                                                                  // success, and the deletion is tried whether or not
                                                                  // the save failed.
                                                                  auto placeholder = collection->accessor().copyItemWithLocalID(placeholderID, collection->database());
                                                                  return !placeholder || collection->deleteBookmark(placeholder, false);
                                                              },
                                                              false);
                                                          // Passes on the error of the save; the result of the
                                                          // local deletion is not part of it.
                                                          completion(error);
                                                      });
}
