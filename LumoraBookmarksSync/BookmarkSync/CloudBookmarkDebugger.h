// A diagnosis dump of the bookmarks zone: every record and deletion fetched from the start, in
// the private and the shared database, reported in up to five forms chosen per dump: the table of
// record counts, the property-list document of all data, the tree listing of the bookmark
// hierarchy, the bookmark records by modification date against the local bookmark database, and
// the closing section of tombstones, shares and presence records.
//
// What the dump prints goes to the debugger's standard output: a descriptor its maker opened and
// keeps (the requester's, for a dump asked for from another process; the service's own standard
// output reaches no one). Text files go to the default output directory, which the maker picks
// (the process's temporary directory), under names of the dump's own; the document file is a
// descriptor the requester opened. The debugger never opens a path a peer names.
//
// The dump runs on the calling thread, which it blocks until every fetch has ended and all is
// written, and never on the store's queues; the completion is called on the calling thread
// before the dump returns (on the main queue when the date-ordered listing is asked for, which
// reads the local database there).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "Outside/Base/Value.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"

class CloudBookmarkRecordWrapper;

class CloudBookmarkDebugger {
public:
    CloudBookmarkDebugger(std::shared_ptr<CloudBookmarkStore> store, KRTBookmarkDBAccess databaseAccessor,
                          std::filesystem::path defaultOutputDirectoryURL, int standardOutput);

    // The whole dump. `printPlist` without `writeToFile` prints the document as XML and nothing
    // after it; with `writeToFile` the document is written as a binary property list into
    // `atFile` (a descriptor the requester opened, left open) or, without one, into
    // "SkyledgerData-Full-<stamp>.plist" of the default output directory, and the text steps
    // follow. `printTree` and `printByDates` list to standard output, or with `writeToFile` each
    // to its own file ("SkyledgerData-Tree-<stamp>.txt", "SkyledgerData-Dates-<stamp>.txt")
    // followed by the summary; the summary then closes standard output. The completion is called
    // once, on the calling thread: with a document file, right after the document is written,
    // with its serialisation or write error or none, before the text steps; otherwise at the end,
    // with the fetch's error, else the error of a write to standard output, else none.
    void dumpSkyledgerDataPrintByDates(bool printByDates, bool liveOnly, bool printTree, bool printPlist, bool writeToFile, std::optional<int> atFile,
                           std::function<void(std::optional<outside::Error>)> completion);

    // The record "(null)" in the zone "(null)" of the current user: the parent of every record
    // that names none, and the record ID of what has none.
    static const QSRecordID& nullRecordID();

    const std::shared_ptr<CloudBookmarkStore>& store() const { return store_; }
    const KRTBookmarkDBAccess& databaseAccessor() const { return databaseAccessor_; }
    const std::filesystem::path& defaultOutputDirectoryURL() const { return defaultOutputDirectoryURL_; }

    // Writes the date-ordered listing to `targetFileDescriptor`: every bookmark record, oldest
    // change first, marked against the local bookmark database (deleted remotely but still here,
    // missing here, local copy of the record out of date), then the local items of the deleted
    // records. Opens the local database for reading and closes it without saving; main queue.
    void printOrderedRecords(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs, int targetFileDescriptor) const;

    // Runs `block` with the descriptor of a new file `name` in the default output directory and
    // then prints "Did finish writing file: <path>", or, without a name, with standard output.
    void printToFile(const std::optional<std::string>& name, const std::function<void(int fileDescriptor)>& block) const;

    // The bookmark records as one tree, depth first: the roots (the top bookmark of each zone,
    // then a placeholder for each parent that was not fetched, a tombstone when its ID is among
    // the deleted ones; records of any zone without a parent share the null record's), each wrapper passed to `block` with its depth before its children, which
    // come in sibling order. Records that are each other's ancestors reach no root; each such
    // loop follows, after `loopBlock` was told of it, from its smallest record.
    void enumerateRecordTreeWithRecords(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs,
                                               const std::function<void(const CloudBookmarkRecordWrapper&, int depth)>& block,
                                               const std::function<void(const std::vector<QSRecordID>& loop)>& loopBlock = nullptr) const;
    // Writes the tree listing of the given records and deleted record IDs to
    // `targetFileDescriptor`; records that are each other's ancestors follow under
    // "- LOOP OF PARENTS (<record names>)".
    void printTreeWithRecords(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs,
                                     bool includingDeletedBookmarks, int targetFileDescriptor) const;

    // The record counts table: one row per record type (bookmark types first, each group by
    // name), with its records, its tombstones and, for bookmark types, its records per state.
    // A deletion whose record type is not known is counted in the totals only.
    struct ZoneCounts {
        std::size_t privateChanged = 0, privateDeleted = 0, sharedChanged = 0, sharedDeleted = 0;
    };
    std::string summaryTable(const std::vector<QSRecord>& records, const std::vector<std::pair<QSRecordID, std::string>>& deletions,
                                    const ZoneCounts& zones) const;

    // The closing section of the text dump: deletions per record type (a deletion whose type
    // is not known under "(null)") and tab group presence records.
    // A presence record whose participant is `currentUserRecordID` (the signed-in user, as the
    // dump fetched it) reads as the current user too.
    std::string closingSection(const std::vector<QSRecord>& records, const std::vector<std::pair<QSRecordID, std::string>>& deletions,
                                      const std::optional<QSRecordID>& currentUserRecordID = std::nullopt) const;

    // The property-list document: the bookmark tree ("Root", "UnrootedParents"), tombstones and
    // record counts per type, presence records, and every record's dictionary by zone (ordered
    // by modification date) and deletions by zone. Values are strings, numbers, booleans, dates,
    // arrays and dictionaries only; an unknown value reads "(null)". Encryption keys are never
    // written, only their identifiers.
    outside::Value::Dictionary propertyListDocument(const std::vector<QSRecord>& records,
                                                           const std::vector<std::pair<QSRecordID, std::string>>& deletions,
                                                           bool includingDeletedBookmarks,
                                                           const std::optional<QSRecordID>& currentUserRecordID = std::nullopt) const;
    // One record's dictionary, its shape chosen by its kind (bookmark item, "EncryptionInfo",
    // "MigrationState", "SyncRequirements", a share, the tab group participant records, any
    // other, which lists its field names).
    outside::Value::Dictionary dictionaryRepresentationForRecord(const QSRecord& record) const;
    // The shapes it picks from. Every one holds the generic keys (record ID and type, dates,
    // device, expiry).
    static outside::Value::Dictionary dictionaryRepresentationForGenericRecord(const QSRecord& record);
    // A bookmark item's values and generations; for a placeholder parent its record ID and
    // whether it is a known tombstone.
    static outside::Value::Dictionary dictionaryRepresentationForRecordWrapper(const CloudBookmarkRecordWrapper& wrapper);
    // The key identifier as the record's hash generator reads it ("(null)" when the record
    // makes none); the key itself is never written.
    static outside::Value::Dictionary dictionaryRepresentationForEncryptionRecord(const QSRecord& record);
    static outside::Value::Dictionary dictionaryRepresentationForMigrationRecord(const QSRecord& record);
    static outside::Value::Dictionary dictionaryRepresentationForSyncRequirementsRecord(const QSRecord& record);
    // The share's URL, type, title, permissions and a dictionary per participant, owner first.
    static outside::Value::Dictionary dictionaryRepresentationForQSShare(const QSRecord& share);
    static outside::Value::Dictionary dictionaryRepresentationForTabGroupTabParticipantStatusRecord(const QSRecord& record);
    static outside::Value::Dictionary dictionaryRepresentationForTabGroupParticipantPositionRecord(const QSRecord& record);
    static outside::Value::Dictionary dictionaryRepresentationForPresenceRecord(const QSRecord& record);
    // Each participant that has a user record, by its record name: its long-style name, else
    // its e-mail address, else "".
    static std::map<std::string, std::string> namesByUserRecordIDsForShare(const QSRecord& share);
    // "Root": the top bookmark's children; "UnrootedParents": a placeholder per missing parent.
    // Folders carry "NumberOfChildren" and "Children"; children join the folder met last under
    // their parent's record name, whatever its zone. Deleted bookmarks, when left out, take
    // their children with them. Records that are each other's ancestors reach neither: each such
    // loop is under "ParentLoops" ("RecordNames" from the smallest, "Children" its first record).
    outside::Value::Dictionary dataTreeAsPlist(const std::vector<QSRecord>& records, const std::vector<QSRecordID>& deletedRecordIDs,
                                                      bool includingDeletedBookmarks) const;
private:
    // Every record and deletion of the zones the store serves, in the private and the shared
    // database (fetched at the same time), and the signed-in user's record ID; the lines about
    // each database's zones are printed as they come. Blocks until every fetch has ended; no
    // dump (and the first fetch error) when a fetch of either database failed. Must not run on
    // the store's queues.
    struct Dump {
        std::vector<QSRecord> records;
        std::vector<std::pair<QSRecordID, std::string>> deletions;
        ZoneCounts zones;
        // The signed-in user's record ID; none when its fetch failed.
        std::optional<QSRecordID> currentUserRecordID;
        // The deleted IDs of bookmark record types, in arrival order: what the tree and date
        // listings take.
        std::vector<QSRecordID> deletedBookmarkRecordIDs(const CloudBookmarkStore& store) const;
    };
    std::optional<Dump> collectDump(std::optional<outside::Error>& fetchError) const;
    // One database's zone changes from the start, then the record changes of its changed zones
    // through the two blocks; the completion gets the token and the changed, deleted and
    // ignored zones, or the error.
    struct DatabaseFetch {
        std::optional<QSServerChangeToken> serverChangeToken;
        std::vector<QSRecordZoneID> changed, deleted, ignored;
        std::optional<outside::Error> error;
    };
    void fetchAllChangesInDatabase(const std::shared_ptr<QSDatabase>& database, CloudBookmarkStore::ZoneRecordChanged recordWasChanged,
                                   CloudBookmarkStore::ZoneRecordDeleted recordWithIDWasDeleted, std::function<void(DatabaseFetch)> completion) const;
    // The steps after the fetch, in the order the dump makes them.
    void report(const Dump& dump, bool printByDates, bool liveOnly, bool printTree, bool printPlist, bool writeToFile, std::optional<int> atFile,
                const std::function<void(std::optional<outside::Error>)>& completion) const;

    QSRecordID nullRecordID_;
    std::shared_ptr<CloudBookmarkStore> store_;
    KRTBookmarkDBAccess databaseAccessor_;
    std::filesystem::path defaultOutputDirectoryURL_;
    int standardOutput_;
};
