/*
 * Builds a JSON report on the local and remote state of bookmark sync, and passes requests for a
 * dump of the server's data on to CloudBookmarkDebugger. A report first asks the store for the
 * remote migration state, then on the main queue opens the database, lists the pending changes,
 * walks the folder tree and encodes the result. Item titles and URLs go in as random identifiers
 * from a map that is emptied before and after each report, so equal strings can be matched within
 * one report only. Summaries count everything met, while per-item details are left out above
 * kMaximumDetailedItems.
 */
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksDiagnostics.h"

#include <filesystem>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDebugger.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseAccessProvider.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDebugHierarchyChecker.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "LumoraBookmarksSync/SyncController/CloudBookmarkSyncEngine.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"

using outside::Value;
using Dictionary = outside::Value::Dictionary;
using Array = outside::Value::Array;

namespace {

// The diagnostics' own log.
const outside::log::Handle& diagnosticsLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "CloudBookmarksDiagnostics");
    return handle;
}

// The attribute names of a modified-attribute mask; none for an empty mask.
Value::Array diagnosticsAttributeNames(std::uint64_t mask) {
    Value::Array names;
    if (mask == 0) return names;
    std::string text = QNDescriptionForBookmarkSyncModifiedAttributes(mask);
    std::size_t start = 0;
    // For "A|B", size 3, the first pass cuts 0 to 1 and the second 2 to 3; start then becomes 4
    // and the loop ends. Empty pieces, as in "A||B", are dropped by the end > start test.
    while (start <= text.size()) {
        auto end = text.find('|', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) names.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

const char* diagnosticsTitleGenerationKey(std::int64_t itemType) {
    // Folders have no URL, so their title generation is kept under a key of its own. Asking with
    // the wrong item type would look up the other key.
    return itemType == 1 ? "TitleAndIdentityHash" : "TitleURLAndIdentityHash";
}

// The sync data flags every change and child object carries.
void diagnosticsPutSyncDataFlags(Dictionary& object, const std::optional<outside::Data>& encoded, std::int64_t itemType) {
    // Without encoded data the optional stays empty and all four flags are written as false, so
    // each object carries the same keys.
    std::optional<QNBookmarkSyncData> syncData;
    if (encoded) syncData = QNBookmarkSyncData::syncDataWithContentsOfData(*encoded);
    object["hasSyncData"] = syncData.has_value();
    object["hasQSRecord"] = syncData && syncData->record().has_value();
    object["hasPosition"] = syncData && syncData->position().has_value();
    object["hasTitleGeneration"] = syncData && syncData->hasGenerationForKey(diagnosticsTitleGenerationKey(itemType));
}

// A missing value and one that is not text both come back as the empty string, so callers need
// only test for empty.
std::string diagnosticsStringValue(const Value& value) {
    const std::string* string = value.asString();
    return string ? *string : std::string();
}

}  // namespace

// Totals for a folder and everything below it. A folder with 2 bookmarks of its own and one
// subfolder holding 3 has bookmarks 5, folders 1 and count 6. The folder itself is counted by its
// parent, and duplicates are part of the count, not added to it.
struct CloudBookmarksDiagnostics::FolderCounts {
    std::int64_t bookmarks = 0;
    std::int64_t folders = 0;
    std::int64_t duplicates = 0;
    std::int64_t duplicatesWithSameParent = 0;

    void add(const FolderCounts& other) {
        bookmarks += other.bookmarks;
        folders += other.folders;
        duplicates += other.duplicates;
        duplicatesWithSameParent += other.duplicatesWithSameParent;
    }
    std::int64_t count() const { return bookmarks + folders; }
    Dictionary summary() const {
        return Dictionary{{"count", count()},
                          {"bookmarksCount", bookmarks},
                          {"foldersCount", folders},
                          {"duplicatesCount", duplicates},
                          {"duplicatesWithSameParentCount", duplicatesWithSameParent}};
    }
};

// One walk is shared by the whole recursion, unlike FolderCounts, which is separate for each
// folder. That is how duplicates are found across folders, not just among siblings.
struct CloudBookmarksDiagnostics::FolderWalk {
    // Duplicate key (a folder's title, a bookmark's "title|URL") to the parents it was met under.
    std::map<std::string, std::set<std::int64_t>> foundItemsToParents;
    // Every folder's object (with its details and summary) by local ID.
    std::map<std::int64_t, Dictionary> folderObjectsByLocalID;
    std::map<std::int64_t, FolderCounts> folderCountsByLocalID;
};

const char* CloudBookmarksDiagnostics::_stringForRemoteMigrationState(std::int64_t state) {
    switch (state) {
    case -1: return "Unknown";
    case 1: return "InProgress";
    case 2: return "Finished";
    // States without a case of their own, 0 among them, read as awaiting migration; only -1 reads
    // as unknown.
    default: return "AwaitingMigration";
    }
}

// These names are more than labels: for types 1 to 3 they are the keys of "foldersOfInterest", and
// they go into the duplicate key of untitled folders. Changing one changes the report's layout.
const char* CloudBookmarksDiagnostics::_stringForFolderType(std::int64_t folderType) {
    switch (folderType) {
    case 1: return "Favorites";
    case 2: return "BookmarksMenu";
    case 3: return "ReadingList";
    case 4: return "TabGroupFavorites";
    case 5: return "Device";
    case 6: return "Profile";
    default: return "Regular";
    }
}

const char* CloudBookmarksDiagnostics::_stringForBookmarkType(std::int64_t bookmarkType) {
    switch (bookmarkType) {
    case 1: return "ReadingList";
    case 2: return "TabGroupFavorites";
    default: return "Regular";
    }
}

CloudBookmarksDiagnostics::CloudBookmarksDiagnostics(std::shared_ptr<CloudBookmarkStore> bookmarkStore)
    : CloudBookmarksDiagnostics(std::move(bookmarkStore), CloudBookmarkDatabaseAccessProvider::bookmarkDatabaseAccessor()) {}

std::string CloudBookmarksDiagnostics::_identifierForSensitiveString(const std::string& string) {
    // An empty string stays empty, so a missing title remains visible in the report and is not
    // given an identifier.
    if (string.empty()) return {};
    auto [it, inserted] = _sensitiveStringIdentifiers.try_emplace(string);
    // Only the first sight of a string draws a new UUID. Two items with the same title get the
    // same identifier, which lets a reader spot equal titles without seeing the text.
    if (inserted) it->second = outside::UUID::random().uuidString();
    return it->second;
}

void CloudBookmarksDiagnostics::collectDiagnosticsData(std::function<void(std::optional<std::string>)> completion) {
    // The work runs on a copy held by the blocks, so the caller may let go of this object before
    // the report is ready. The identifier map filled and cleared on the way is the copy's too.
    auto self = std::make_shared<CloudBookmarksDiagnostics>(*this);
    if (!bookmarkStore_) {
        // Nothing to ask: the report says so in place of the remote state.
        return outside::dispatch::Queue::main()->async([self, completion = std::move(completion)] {
            self->_collectDiagnosticsDataWithRemoteMigrationInfo(std::nullopt, outside::Error::withDescription("CloudBookmarksDiagnostics", 1, "No bookmark store"), completion);
        });
    }
    bookmarkStore_->fetchRemoteMigrationInfoInOperationGroup(
        std::nullopt, [self, completion = std::move(completion)](std::optional<KRTCloudBookmarksRemoteMigrationInfo> info, std::optional<outside::Error> error) {
            // The report is built on the main queue whichever queue the store answers on, as it is
            // in the case without a store.
            outside::dispatch::Queue::main()->async([self, completion, info = std::move(info), error = std::move(error)] {
                self->_collectDiagnosticsDataWithRemoteMigrationInfo(info, error, completion);
            });
        });
}

void CloudBookmarksDiagnostics::dumpSkyledgerDataPrintByDates(bool printByDates, bool liveOnly, bool printTree, bool printPlist, bool writeToFile,
                                                  std::optional<int> atFile, int standardOutput,
                                                  std::function<void(std::optional<outside::Error>)> completion) {
    if (!bookmarkStore_) {
        // Called directly, before this method returns, unlike the answer of
        // collectDiagnosticsData, which comes from a queued block.
        completion(outside::Error::withDescription("CloudBookmarksDiagnostics", 1, "No bookmark store to dump"));
        return;
    }
    std::error_code error;
    // The overload with an error code does not throw; when no temporary directory can be found,
    // the dump falls back to a fixed path.
    auto temporaryDirectory = std::filesystem::temp_directory_path(error);
    if (error) temporaryDirectory = "/tmp";
    CloudBookmarkDebugger(bookmarkStore_, _databaseAccessor, std::move(temporaryDirectory), standardOutput)
        .dumpSkyledgerDataPrintByDates(printByDates, liveOnly, printTree, printPlist, writeToFile, atFile, std::move(completion));
}

void CloudBookmarksDiagnostics::_collectDiagnosticsDataWithRemoteMigrationInfo(
    const std::optional<KRTCloudBookmarksRemoteMigrationInfo>& remoteMigrationInfo, const std::optional<outside::Error>& remoteMigrationInfoError,
    const std::function<void(std::optional<std::string>)>& completion) {
    // Starting from an empty map gives each report its own identifiers, so those of two reports
    // cannot be compared.
    _sensitiveStringIdentifiers.clear();
    Dictionary report;
    std::string deviceIdentifier = _databaseAccessor.copyDeviceIdentifier();
    report["deviceIdentifier"] = deviceIdentifier.empty() ? std::string("(null)") : deviceIdentifier;

    auto database = _databaseAccessor.createDatabase();
    // A database that cannot be created or opened does not stop the report: the local keys are
    // missing, and the device identifier and remote part are still written.
    if (database && _databaseAccessor.openDatabase(database)) {
        report["localMigrationState"] = std::string(KRTStringFromCloudBookmarksLocalMigrationState(_databaseAccessor.localSkyledgerMigrationState(database)));
        // Only whether a hash exists is reported, as 1 or 0, never the hash itself.
        report["hasAccountHash"] = _databaseAccessor.copyAccountHashWithDatabase(database) ? 1 : 0;
        report["changes"] = _changesDictionaryFromDatabase(database);
        report["localBookmarks"] = _localBookmarksDictionaryFromDatabase(database);
        _databaseAccessor.closeDatabase(database, false);
    }

    // The report holds either "remoteMigrationStateError" or "remoteMigrationState", so a reader
    // can tell a failed fetch from a state that was read.
    if (remoteMigrationInfoError) {
        const outside::Error& error = *remoteMigrationInfoError;
        diagnosticsLog().error("Failed to fetch remote migration state with error: {}", {outside::log::Pub(lumora_errors::privacyPreservingDescription(error))});
        report["remoteMigrationStateError"] =
            Dictionary{{"domain", error.domain}, {"code", error.code}, {"description", error.localizedDescription()}};
    } else {
        // An answer with neither info nor error is reported as a default-constructed info.
        const auto info = remoteMigrationInfo.value_or(KRTCloudBookmarksRemoteMigrationInfo{});
        report["remoteMigrationState"] = _stringForRemoteMigrationState(info.migrationState);
        report["migratorDeviceIdentifier"] = info.migratorDeviceIdentifier.value_or("");
    }
    // The map's keys are the real titles and URLs. They are dropped as soon as the last identifier
    // has been given out.
    _sensitiveStringIdentifiers.clear();

    auto json = outside::json::encode(Value(std::move(report)), true);
    if (!json) {
        diagnosticsLog().error("Failed to serialize bookmarks JSON with error: {}", {outside::log::Pub(json.error().localizedDescription())});
        return completion(std::nullopt);
    }
    completion(std::move(json).value());
}

Dictionary CloudBookmarksDiagnostics::_changesDictionaryFromDatabase(const QNBookmarkDatabaseRef& database) {
    std::int64_t changeToken = 0;
    auto changes = _databaseAccessor.copyChangesWithDatabase(database, &changeToken);
    // A list of exactly the maximum size still gets its details. The loop below goes through all
    // changes either way, because the summary needs them.
    const bool withDetails = changes.size() <= kMaximumDetailedItems;
    std::int64_t adds = 0, deletes = 0, moves = 0, modifies = 0;
    Value::Array details;
    for (const auto& change : changes) {
        const char* changeType = nullptr;
        if (change.changeType == 2) {
            changeType = "Delete", ++deletes;
        } else if (change.changeType == 1) {
            // A move is a modification with isMove set, and it is counted as a move only, not also
            // under modifies.
            if (change.isMove) changeType = "Move", ++moves;
            else changeType = "Modify", ++modifies;
        } else if (change.changeType == 0) {
            changeType = "Add", ++adds;
        }
        const char* itemType = "";
        if (change.itemType == 0) itemType = "Bookmark";
        else if (change.itemType == 1) itemType = "Folder";
        else diagnosticsLog().error("Change for item with server ID {} is neither bookmark nor folder.", {outside::log::Priv(change.serverId.value_or(""))});
        // Must come after the counting above, or the summary of a long list would be all zeros.
        if (!withDetails) continue;

        Dictionary detail;
        // A change type the log does not know is left out rather than guessed.
        if (changeType) detail["changeType"] = changeType;
        detail["itemType"] = itemType;
        detail["serverID"] = change.serverId.value_or("");
        std::optional<outside::Data> syncData;
        if (change.changeType == 2) {
            // A deleted item can no longer be read from the database, so its sync data comes from
            // the change itself. The empty attribute list keeps the key present for each detail.
            syncData = change.deletedSyncData;
            detail["modifiedAttributes"] = Value::Array{};
        } else {
            auto item = _databaseAccessor.copyChangedItemWithChange(change, database);
            // The change was already counted, so the details can hold fewer entries than the
            // summary's count.
            if (!item) continue;
            detail["modifiedAttributes"] = diagnosticsAttributeNames(change.modifiedAttributes);
            syncData = _databaseAccessor.copySyncDataWithItem(item);
        }
        diagnosticsPutSyncDataFlags(detail, syncData, change.itemType);
        details.emplace_back(std::move(detail));
    }
    // The count is the number of changes, not the sum of the four kinds. With 4 adds, 3 deletes, 2
    // moves and 1 change of another type it says 10, while the kinds add up to 9.
    Dictionary result{{"summary", Dictionary{{"count", static_cast<std::int64_t>(changes.size())},
                                             {"addCount", adds},
                                             {"deleteCount", deletes},
                                             {"moveCount", moves},
                                             {"modifyCount", modifies}}}};
    if (withDetails) result["details"] = std::move(details);
    return result;
}

Dictionary CloudBookmarksDiagnostics::_localBookmarksDictionaryFromDatabase(const QNBookmarkDatabaseRef& database) {
    FolderWalk walk;
    FolderCounts counts;
    // The walk always gathers details, since the number of items is known only when it is over;
    // they are taken out afterwards if there are too many. The root folder is not in the count, as
    // no parent counts it.
    Dictionary root = _jsonRepresentationForBookmarkFolderWithLocalID(BookmarksRootID, database, walk, counts);
    const bool withDetails = counts.count() <= static_cast<std::int64_t>(kMaximumDetailedItems);
    if (!withDetails) {
        root.erase("details");
        auto interest = root.find("foldersOfInterest");
        if (interest != root.end()) {
            Dictionary folders;
            if (const auto* existing = interest->second.asDictionary()) folders = *existing;
            for (auto& [name, folder] : folders) {
                Dictionary stripped = folder.asDictionary() ? *folder.asDictionary() : Dictionary{};
                stripped.erase("details");
                folder = Value(std::move(stripped));
            }
            interest->second = Value(std::move(folders));
        }
    }
    // The categories the database names, each from name to the object of that folder as the
    // walk made it; a category none of whose folders was met is left out.
    for (const auto& [category, localIDs] : _databaseAccessor.localIDsOfInterestForDiagnosticsWithDatabase(database)) {
        Dictionary folders;
        for (const auto& [name, localID] : localIDs) {
            auto found = walk.folderObjectsByLocalID.find(localID);
            if (found == walk.folderObjectsByLocalID.end()) continue;
            // Copied because a folder may be named in more than one category, and dropping its
            // details here must not change the object kept in the walk.
            Dictionary folder = found->second;
            if (!withDetails) folder.erase("details");
            folders[name] = Value(std::move(folder));
        }
        if (!folders.empty()) root[category] = Value(std::move(folders));
    }
    return root;
}

Dictionary CloudBookmarksDiagnostics::_jsonRepresentationForBookmarkFolderWithLocalID(std::int64_t folderLocalID, const QNBookmarkDatabaseRef& database, FolderWalk& walk,
                                                       FolderCounts& counts) {
    Value::Array details;
    Dictionary foldersOfInterest;
    // A folder whose list of children cannot be read is treated as empty, and a child without an
    // item is passed over uncounted.
    for (std::int64_t childID : _databaseAccessor.copyLocalIDsInFolderWithLocalID(folderLocalID, database).value_or(std::vector<std::int64_t>{})) {
        auto item = _databaseAccessor.copyItemWithLocalID(childID, database);
        if (!item) continue;
        const std::int64_t itemType = _databaseAccessor.itemTypeWithItem(item);
        const std::string title = diagnosticsStringValue(_databaseAccessor.copyValueForKey("Title", item));
        Dictionary child;
        if (itemType == 1) child["itemType"] = "Folder";
        else if (itemType == 0) child["itemType"] = "Bookmark";
        child["title"] = _identifierForSensitiveString(title);
        child["serverID"] = _databaseAccessor.copyServerIdWithItem(item).value_or("");
        diagnosticsPutSyncDataFlags(child, _databaseAccessor.copySyncDataWithItem(item), itemType);
        const std::string topicTitle = diagnosticsStringValue(_databaseAccessor.copyValueForKey("TopicTitle", item));
        // Unlike the title, which is written even when empty, this key appears only for items that
        // have a topic title.
        if (!topicTitle.empty()) child["topicTitle"] = _identifierForSensitiveString(topicTitle);

        std::string duplicateKey;
        if (itemType == 1) {
            ++counts.folders;
            child["isFavorites"] = _databaseAccessor.copyValueForKey("IsSelectedFavoritesFolder", item).asBool().value_or(false);
            child["isTabGroup"] = _databaseAccessor.copyValueForKey("IsTabGroup", item).asBool().value_or(false);
            const std::int64_t folderType = _databaseAccessor.folderTypeWithFolder(item);
            child["folderType"] = _stringForFolderType(folderType);
            // Fresh counts let the subfolder's summary cover its own subtree only; adding them
            // afterwards makes this folder's totals include it.
            FolderCounts childCounts;
            Dictionary folderObject = _jsonRepresentationForBookmarkFolderWithLocalID(childID, database, walk, childCounts);
            counts.add(childCounts);
            auto folderDetails = folderObject.find("details");
            // Only the nested details go into the child. The subfolder's summary stays in its
            // folder object, which the walk keeps for the categories.
            child["children"] = folderDetails != folderObject.end() ? folderDetails->second : Value(Value::Array{});
            if (folderType >= 1 && folderType <= 3) {
                Dictionary withoutDetails = folderObject;
                withoutDetails.erase("details");
                foldersOfInterest[_stringForFolderType(folderType)] = std::move(withoutDetails);
            }
            // Moves the object away, so it has to stay behind the reads of folderObject above.
            walk.folderObjectsByLocalID[childID] = std::move(folderObject);
            // The database's built-in folders carry no title here; they are told apart by
            // their type instead of all counting as duplicates of one another.
            duplicateKey = title.empty() && folderType != 0 ? std::string("\x1f") + _stringForFolderType(folderType) : title;
        } else {
            if (itemType == 0) {
                ++counts.bookmarks;
                const std::string url = diagnosticsStringValue(_databaseAccessor.copyValueForKey("URL", item));
                child["url"] = _identifierForSensitiveString(url);
                child["bookmarkType"] = _stringForBookmarkType(_databaseAccessor.bookmarkTypeWithBookmark(item));
                // Title and URL both have to match: the same page saved under two titles is not a
                // duplicate.
                duplicateKey = title + "|" + url;
            }
        }
        if (itemType == 0 || itemType == 1) {
            // The first item with a key is no duplicate, each later one is. The same bookmark met
            // under folders 10, 10 and 20 gives duplicates 2 and duplicatesWithSameParent 1. A
            // subfolder's contents are walked before its own key is recorded, so when a folder
            // holds another of the same title, the outer one counts as the duplicate.
            auto [found, firstTime] = walk.foundItemsToParents.try_emplace(duplicateKey);
            if (!firstTime) {
                ++counts.duplicates;
                if (found->second.contains(folderLocalID)) ++counts.duplicatesWithSameParent;
            }
            // Added after the test above; the other way round, each duplicate would seem to share
            // its parent.
            found->second.insert(folderLocalID);
        }
        details.emplace_back(std::move(child));
    }
    // Taken after the loop, when counts holds the whole subtree. The caller reads the same totals
    // through the reference.
    Dictionary result{{"summary", counts.summary()}, {"details", std::move(details)}};
    if (!foldersOfInterest.empty()) result["foldersOfInterest"] = std::move(foldersOfInterest);
    return result;
}
