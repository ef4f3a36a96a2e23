/*
 * Builds one text in two passes over the local bookmark database: first the fetched records by
 * modification date, then the deleted record IDs. Fetched records that have a configuration are
 * wrapped, sorted and looked up locally by record name, and the change tag in the item's stored
 * sync data decides whether the local copy is current. A deletion brings only an ID, so the second
 * pass prints what the local item and its sync data hold. The database is opened once, after the
 * sort, and stays open through both passes.
 */
#include "LumoraBookmarksSync/Service/LumoraBookmarkDateListing.h"

#include <algorithm>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordWrapper.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"

namespace {

// The accessor's item type for a folder. Only the tombstone pass compares against it; the first
// pass asks the record wrapper.
constexpr std::int64_t kDateListingFolderType = 1;

std::string dateListingText(const std::optional<std::string>& text) { return text ? *text : "(null)"; }

std::string dateListingDate(const std::optional<outside::Date>& date) { return date ? date->iso8601() : "(null)"; }

// Joins the digits with dots and appends the device: digits 3 and 12 from device "d1" print as
// "3.12@d1".
std::string dateListingPosition(const std::optional<KRTCRDTPosition>& position) {
    if (!position) return "(null)";
    std::string out;
    for (auto digit : position->digits()) out += (out.empty() ? "" : ".") + std::to_string(digit);
    return out + "@" + position->deviceIdentifier();
}

// A value that is absent or not a string prints as "(null)".
std::string dateListingLocalText(const KRTBookmarkDBAccess& accessor, const char* key, const QNBookmarkItemRef& item) {
    const auto value = accessor.copyValueForKey(key, item);
    if (const auto* text = value.asString()) return *text;
    return "(null)";
}

}  // namespace

std::string lumora_bookmarkDateListing(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs,
                                       const KRTBookmarkDBAccess& accessor) {
    const auto& configurations = CloudBookmarkItemConfiguration::cloudBookmarkConfigurations();
    std::vector<CloudBookmarkRecordWrapper> wrappers;
    for (const auto& record : records) {
        // A record that matches no configuration gets no line in the listing.
        if (auto configuration = CloudBookmarkItemConfiguration::configurationForRecord(configurations, record)) {
            wrappers.emplace_back(record, configuration);
        }
    }
    // Records the server gave no date sort first, as the oldest.
    std::stable_sort(wrappers.begin(), wrappers.end(), [](const CloudBookmarkRecordWrapper& a, const CloudBookmarkRecordWrapper& b) {
        // An empty optional compares less than a date. The stable sort keeps records with equal
        // dates in the order they were fetched.
        return a.record()->modificationDate() < b.record()->modificationDate();
    });

    std::string out =
        "\n<Local State> <Local QSRecord State> (Type (F)older|(B)ookmark) (State (L)ive|(D)eleted|(T)ombstone) (Min API Version) "
        "<RecordName> date: <Modification Date>, tag: <Record Change Tag>, title: '<Title>', [url: '<URL>',] [pinned: <YES/NO>,] "
        "position: <Position>\n"
        "    Local State: ' ' match remote state, '-' deleted remotely but not locally, '+' missing locally\n"
        "    Local QSRecord state: ' ' match remote, '*' local QSRecord copy is out of date, / no local record\n";
    auto database = accessor.createDatabase();
    // The legend is already in `out`, so a failed open returns it with the message and no rows.
    if (!database || !accessor.openDatabase(database)) return out + "Could not open the local bookmark database\n";

    for (const auto& wrapper : wrappers) {
        const QSRecord& record = *wrapper.record();
        const auto item = accessor.copyItemWithServerId(wrapper.recordName(), database);
        const bool deleted = wrapper.state() == 1;
        // Deleted with a local item gives "-", live without one gives "+". The two agreeing cases,
        // live and present or deleted and absent, give a space.
        const char* localState = deleted && item ? "-" : (!deleted && !item ? "+" : " ");
        // This value stands only when there is no local item: a deleted record then has nothing to
        // compare, a live one has no copy. With an item, both branches below set it again.
        const char* localRecord = deleted ? " " : "/";
        if (item) {
            const auto data = accessor.copySyncDataWithItem(item);
            const auto syncData = data ? QNBookmarkSyncData::syncDataWithContentsOfData(*data) : std::nullopt;
            // No stored data, data that yields no sync data, and sync data without a record all
            // count as having no local copy.
            if (!syncData || !syncData->record()) {
                localRecord = "/";
            } else {
                // Tags are compared only for equality, so "*" says the copies differ, not which is
                // newer. A live record with a local item, tag "a" here and "b" fetched, starts its
                // line with two spaces and "*".
                localRecord = syncData->record()->recordChangeTag() == record.recordChangeTag() ? " " : "*";
            }
        }
        out += std::string(localState) + " " + localRecord + (wrapper.isFolderRecord() ? " (F) (" : " (B) (") + (deleted ? "D" : "L") + ") (" +
               std::to_string(wrapper.minimumAPIVersion()) + ") " + wrapper.recordName() + " date: " + dateListingDate(record.modificationDate()) +
               ", tag: " + dateListingText(record.recordChangeTag()) + ", parent: " + dateListingText(wrapper.parentRecordName()) +
               ", title: " + wrapper.title();
        if (!wrapper.isFolderRecord()) out += ", url: " + wrapper.url() + ", pinned: " + (wrapper.isPinned() ? "YES" : "NO");
        out += ", position: " + dateListingPosition(wrapper.position()) + "\n";
    }

    out += "\nTombstones:\n";
    for (const auto& recordID : deletedRecordIDs) {
        const auto item = accessor.copyItemWithServerId(recordID.recordName, database);
        // A deletion of something this device does not hold has nothing to list.
        if (!item) continue;
        const auto data = accessor.copySyncDataWithItem(item);
        const auto syncData = data ? QNBookmarkSyncData::syncDataWithContentsOfData(*data) : std::nullopt;
        // Points into `syncData`, so it must not be used beyond this iteration. When it is null,
        // the date and tag print as "(null)" and the API version stays 0.
        const QSRecord* localRecord = syncData && syncData->record() ? &*syncData->record() : nullptr;
        std::int64_t minimumAPIVersion = 0;
        if (localRecord) {
            if (auto configuration = CloudBookmarkItemConfiguration::configurationForRecord(configurations, *localRecord)) {
                minimumAPIVersion = CloudBookmarkRecordWrapper(*localRecord, configuration).minimumAPIVersion();
            }
        }
        const bool folder = accessor.itemTypeWithItem(item) == kDateListingFolderType;
        out += std::string(folder ? "+ * (F) (T) (" : "+ * (B) (T) (") + std::to_string(minimumAPIVersion) + ") " + recordID.recordName +
               " date: " + dateListingDate(localRecord ? localRecord->modificationDate() : std::nullopt) +
               ", tag: " + dateListingText(localRecord ? localRecord->recordChangeTag() : std::nullopt) +
               ", parent: " + dateListingText(accessor.copyParentServerIdWithItem(item)) +
               ", title: " + dateListingLocalText(accessor, "Title", item);
        if (!folder) {
            // A missing pinned value prints as NO.
            const auto pinned = accessor.copyValueForKey("IsPinned", item).asBool();
            out += ", url: " + dateListingLocalText(accessor, "URL", item) + ", pinned: " + (pinned.value_or(false) ? "YES" : "NO");
        }
        // The position is read from the sync data itself, not from its record, so it can be
        // printed even when no record is stored.
        out += ", position: " + dateListingPosition(syncData ? syncData->position() : std::nullopt) + "\n";
    }
    // Neither loop returns early, so an opened database reaches this close. An early return added
    // above would have to close it too.
    accessor.closeDatabase(database, false);
    return out;
}
