// A diagnostics report of the bookmark sync state: the local database (device identifier,
// migration state, pending changes, the bookmark tree with counts and duplicates) and the
// remote migration state, as pretty-printed JSON. Every title, topic title and URL is replaced
// by a random identifier that is the same for equal strings within one report and new in the
// next, so a report can be shared without telling what the user bookmarked.
//
// One object per request; the report is built on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "Outside/Base/Value.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"

class CloudBookmarksDiagnostics {
public:
    // Above this many pending changes or bookmark items the report keeps only the counts.
    static constexpr std::size_t kMaximumDetailedItems = 1000;

    // `bookmarkStore` answers the remote migration state and serves the cloud data dump; the
    // local database is the host's bookmarks (CloudBookmarkDatabaseAccessProvider).
    explicit CloudBookmarksDiagnostics(std::shared_ptr<CloudBookmarkStore> bookmarkStore);

    // Fetches the remote migration state from the bookmark store (no operation group), then
    // builds the report on the main queue and hands it to `completion` once (nothing when it
    // cannot be serialised). The diagnostics object is kept alive until then.
    void collectDiagnosticsData(std::function<void(std::optional<std::string>)> completion);

    // The cloud data dump (see CloudBookmarkDebugger) by a debugger with this object's store and
    // accessor and the process's temporary directory as default output directory. The file to
    // write and the standard output come as descriptors the calling process opened and keeps,
    // as the debugger takes them: a path named by another process would have this service
    // write wherever that process points it.
    void dumpSkyledgerDataPrintByDates(bool printByDates, bool liveOnly, bool printTree, bool printPlist, bool writeToFile, std::optional<int> atFile,
                           int standardOutput, std::function<void(std::optional<outside::Error>)> completion);

    const std::shared_ptr<CloudBookmarkStore>& bookmarkStore() const { return bookmarkStore_; }

private:
    friend struct CloudBookmarksDiagnosticsTesting;
    // For tests, whose databases are their own.
    CloudBookmarksDiagnostics(std::shared_ptr<CloudBookmarkStore> bookmarkStore, KRTBookmarkDBAccess databaseAccessor)
        : _databaseAccessor(std::move(databaseAccessor)), bookmarkStore_(std::move(bookmarkStore)) {}

    // Builds the report for an already fetched remote migration state (or the error of its
    // fetch; no state and no error read as state 0 without a migrator) and hands it to
    // `completion` once: nothing when it cannot be serialised.
    void _collectDiagnosticsDataWithRemoteMigrationInfo(const std::optional<KRTCloudBookmarksRemoteMigrationInfo>& remoteMigrationInfo,
                                                        const std::optional<outside::Error>& remoteMigrationInfoError,
                                                        const std::function<void(std::optional<std::string>)>& completion);
    static const char* _stringForRemoteMigrationState(std::int64_t state);
    static const char* _stringForFolderType(std::int64_t folderType);
    static const char* _stringForBookmarkType(std::int64_t bookmarkType);

    struct FolderWalk;
    struct FolderCounts;
    outside::Value::Dictionary _changesDictionaryFromDatabase(const QNBookmarkDatabaseRef& database);
    outside::Value::Dictionary _localBookmarksDictionaryFromDatabase(const QNBookmarkDatabaseRef& database);
    outside::Value::Dictionary _jsonRepresentationForBookmarkFolderWithLocalID(std::int64_t folderLocalID, const QNBookmarkDatabaseRef& database, FolderWalk& walk,
                                                FolderCounts& counts);
    // The identifier standing for a title or URL in this report; "" for an empty one.
    std::string _identifierForSensitiveString(const std::string& string);

    // Lives only while a report is built.
    std::map<std::string, std::string> _sensitiveStringIdentifiers;
    KRTBookmarkDBAccess _databaseAccessor;
    std::shared_ptr<CloudBookmarkStore> bookmarkStore_;
};
