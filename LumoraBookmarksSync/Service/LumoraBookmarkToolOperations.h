// The controller's side of the operations that a sync test tool and the browser's diagnostics
// ask for: the test-harness assistant's resets and migration, the diagnostics report, the dump
// of the bookmarks zone into a descriptor the caller passes, and the deletion of the browser's
// container data. Callers are checked by the connection before any of these is reached.
//
// Each call holds a transaction until its reply and does its work on the main queue; every
// reply is called exactly once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "LumoraBookmarksSync/BookmarkStore/CloudBookmarkStore.h"
#include "LumoraBookmarksSync/SyncController/LumoraBookmarkSyncTriggers.h"
#include "Outside/Base/Value.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"

class KRTRotamatCloudBookmarksAssistant;
class RotamatCloudBookmarksAssistant;
class CloudBookmarksMigrationCoordinator;

class LumoraBookmarkToolOperations : public std::enable_shared_from_this<LumoraBookmarkToolOperations> {
public:
    struct Environment {
        std::shared_ptr<CloudBookmarkStore> bookmarkStore;
        std::shared_ptr<KRTBookmarkDBAccess> databaseAccessor;
        std::shared_ptr<CloudBookmarkSyncEngine> engine;
        // The engine's bookmarks migration coordinator: the test-harness assistant's reset and
        // migration go through it.
        std::shared_ptr<CloudBookmarksMigrationCoordinator> migrationCoordinator;
        // Marks the test tool's migration as a running migration.
        std::shared_ptr<LumoraBookmarkSyncTriggers> triggers;
        // The browser's own container folder.
        std::filesystem::path containerFolder;
    };
    using ErrorReply = std::function<void(std::optional<outside::Error>)>;

    explicit LumoraBookmarkToolOperations(Environment environment);
    ~LumoraBookmarkToolOperations();

    // The test-harness assistant's operations. The migration is marked as a running
    // migration, so no sync starts meanwhile.
    void resetToDAVDatabase(ErrorReply reply);
    void clearLocalDataIncludingMigrationState(bool includingMigrationState, ErrorReply reply);
    void generateDAVServerIDsForExistingBookmarks(ErrorReply reply);
    void migrateToSkyledger(ErrorReply reply);

    // The diagnostics report (JSON), or nothing when it cannot be made.
    void collectDiagnosticsData(std::function<void(std::optional<std::string>)> reply);
    // The cloud data dump with the caller's five flags. `atFile` stays open until the reply: with
    // `writeToFile` the property-list document is written into it and the dump's messages go to
    // the service's standard output; otherwise the dump's listing is written into it.
    void dumpSkyledgerDataPrintByDates(bool printByDates, bool liveOnly, bool printTree, bool printPlist, bool writeToFile,
                                       outside::Value::Descriptor atFile, ErrorReply reply);

    void deleteLumoraContainerData(ErrorReply reply);

    static constexpr const char* kErrorDomain = "com.zantic.Lumora.CloudBookmarks";

private:
    KRTRotamatCloudBookmarksAssistant& rotamatAssistant();
    // Hands the assistant to `work` on the main queue; the reply ends the call's transaction.
    void withRotamatAssistant(ErrorReply reply, std::function<void(KRTRotamatCloudBookmarksAssistant&, ErrorReply)> work);

    // Runs `work` on the main queue marked as a running migration until its answer.
    void asTestToolMigration(ErrorReply reply, std::function<void(LumoraBookmarkToolOperations&, ErrorReply)> work);

    Environment environment_;
    // Made on first use and kept; main queue only.
    std::shared_ptr<RotamatCloudBookmarksAssistant> rotamatAssistant_;
};
