// A diagnosis dump of the bookmarks zone: every record and deletion fetched from the start,
// listed as the bookmark tree (folders, bookmarks, unrooted parents) with a count per record
// type and state, or written whole as a property-list document. The text goes to a descriptor the caller opened and keeps (the caller
// decides where it ends up; the debugger never opens a path of anyone's choosing).
//
// Thread-safe to start; the completion runs on the store's completion queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "Outside/Base/Value.h"

class CloudBookmarkDebugger {
public:
    explicit CloudBookmarkDebugger(std::shared_ptr<CloudBookmarkStore> store) : store_(std::move(store)) {}

    // Fetches the zone and writes the listing to `fileDescriptor`, which stays open. The
    // completion gets the fetch's or the write's error.
    void dumpSkyledgerData(bool liveOnly, int fileDescriptor, std::function<void(std::optional<outside::Error>)> completion);
    // The same dump with another listing in place of the tree (the date-ordered one), made on
    // the main queue from the fetched records and deleted record IDs; the completion runs there.
    using Listing = std::function<std::string(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs)>;
    void dumpSkyledgerDataWithListing(int fileDescriptor, Listing listing, std::function<void(std::optional<outside::Error>)> completion);

    // The tree listing and summary of the given records and deleted record names; records that
    // are each other's ancestors follow under "- LOOP OF PARENTS (<record names>)".
    static std::string treeListing(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs,
                                   bool includingDeletedBookmarks);

    // The record counts table: one row per record type (bookmark types first, each group by
    // name), with its records, its tombstones and, for bookmark types, its records per state.
    // A deletion whose record type is not known is counted in the totals only.
    struct ZoneCounts {
        std::size_t privateChanged = 0, privateDeleted = 0, sharedChanged = 0, sharedDeleted = 0;
    };
    static std::string summaryTable(const std::vector<QSRecord>& records, const std::vector<std::pair<QSRecordID, std::string>>& deletions,
                                    const ZoneCounts& zones);

    // The closing section of the text dump: deletions per record type (a deletion whose type
    // is not known under "(null)") and tab group presence records.
    static std::string closingSection(const std::vector<QSRecord>& records, const std::vector<std::pair<QSRecordID, std::string>>& deletions);

    // The property-list document: the bookmark tree ("Root", "UnrootedParents"), tombstones and
    // record counts per type, presence records, and every record's dictionary by zone (ordered
    // by modification date) and deletions by zone. Values are strings, numbers, booleans, dates,
    // arrays and dictionaries only; an unknown value reads "(null)". Encryption keys are never
    // written, only their identifiers.
    static outside::Value::Dictionary propertyListDocument(const std::vector<QSRecord>& records,
                                                           const std::vector<std::pair<QSRecordID, std::string>>& deletions,
                                                           bool includingDeletedBookmarks);
    // One record's dictionary, its shape chosen by its kind (bookmark item, "EncryptionInfo",
    // "MigrationState", "SyncRequirements", the tab group participant records, any other).
    static outside::Value::Dictionary dictionaryRepresentationForRecord(const QSRecord& record);
    // "Root": the top bookmark's children; "UnrootedParents": a placeholder per missing parent.
    // Folders carry "NumberOfChildren" and "Children". Deleted bookmarks, when left out, take
    // their children with them. Records that are each other's ancestors reach neither: each such
    // loop is under "ParentLoops" ("RecordNames" from the smallest, "Children" its first record).
    static outside::Value::Dictionary dataTreeAsPlist(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs,
                                                      bool includingDeletedBookmarks);
    // Fetches the zone and writes the document as an XML property list, then a newline, to
    // `fileDescriptor`, which stays open.
    void dumpSkyledgerDataAsPropertyList(bool liveOnly, int fileDescriptor, std::function<void(std::optional<outside::Error>)> completion);

private:
    // Every record and deletion of the zones the store serves, in the private and the shared
    // database, with the lines told of each database's zones; no dump on a failed fetch.
    struct Dump {
        std::vector<QSRecord> records;
        std::vector<std::pair<QSRecordID, std::string>> deletions;
        ZoneCounts zones;
        std::vector<QSRecordID> deletedRecordIDs() const;
    };
    // The fetch lines, `listing`, the closing section and the summary table, in that order.
    static std::optional<outside::Error> writeTextDump(int fileDescriptor, const Dump& dump, const std::string& log, const std::string& listing);
    void collectDump(std::function<void(std::optional<Dump>, std::string log, std::optional<outside::Error>)> completion);

    std::shared_ptr<CloudBookmarkStore> store_;
};

// Writes all of `text` to `fileDescriptor` (which stays open), going on after interruptions:
// the write's POSIX error, or none.
std::optional<outside::Error> cloudBookmarkWriteAll(int fileDescriptor, std::string_view text);
