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
#include "Outside/Base/Value.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"

class KRTRotamatCloudBookmarksAssistant;
class RotamatCloudBookmarksAssistant;
class CloudBookmarksMigrationCoordinator;

// The sync controller's test tool, diagnostics and deletion operations (its base): the controller
// answers the questions below (its bookmark store, database accessor and migration coordinator)
// and holds off its syncs while the test tool migrates.
class LumoraBookmarkToolOperations {
public:
    using ErrorReply = std::function<void(std::optional<outside::Error>)>;

    virtual ~LumoraBookmarkToolOperations();

    // The test-harness assistant's operations. The migration is marked as a running
    // migration, so no sync starts meanwhile.
    void resetToDAVDatabaseWithCompletionHandler(ErrorReply reply);
    void clearLocalDataIncludingMigrationState(bool includingMigrationState, ErrorReply reply);
    void generateDAVServerIDsForExistingBookmarksWithCompletionHandler(ErrorReply reply);
    void migrateToSkyledgerWithCompletionHandler(ErrorReply reply);

    // The diagnostics report (JSON), or nothing when it cannot be made.
    void collectDiagnosticsDataWithCompletionHandler(std::function<void(std::optional<std::string>)> reply);
    // The cloud data dump with the caller's five flags. The dump's text goes to the service's
    // standard output; with `writeToFile` the property-list document is written into `atFile`
    // (null: the dump's default file), which stays open until the reply.
    void dumpSkyledgerDataPrintByDates(bool printByDates, bool liveOnly, bool printTree, bool printPlist, bool writeToFile,
                                       outside::Value::Descriptor atFile, ErrorReply reply);

    // Clears the browser's own container folder (`QNLumoraContainerPath`).
    void deleteLumoraContainerDataWithCompletionHandler(ErrorReply reply);

    // The bookmark engine's store; null while the service runs no bookmark engine, when none of
    // these operations can be served.
    virtual std::shared_ptr<CloudBookmarkStore> bookmarkStore() = 0;

    static constexpr const char* kErrorDomain = "com.zantic.Lumora.CloudBookmarks";

protected:
    LumoraBookmarkToolOperations();

    // The controller's answers: the local bookmark database, the engine's bookmarks migration
    // coordinator (the assistant's reset and migration go through it), and itself.
    virtual std::optional<KRTBookmarkDBAccess> databaseAccessor() = 0;
    virtual std::shared_ptr<CloudBookmarksMigrationCoordinator> migrationCoordinator() = 0;
    // Marks the test tool's migration as a running migration (main queue).
    virtual void setMigratingForTestTool(bool migrating) = 0;
    virtual std::weak_ptr<LumoraBookmarkToolOperations> weakBookmarkToolOperations() = 0;

    // `_rotamatAssistant`: made on first use and kept (main queue); null while the service has
    // no bookmark store or database accessor to make it with. The assistant's operations then
    // answer "sync unavailable" (8), as every tool operation does without a bookmark engine.
    KRTRotamatCloudBookmarksAssistant* rotamatAssistant();

private:
    // Hands the assistant to `work` on the main queue; the reply ends the call's transaction.
    void withRotamatAssistant(ErrorReply reply, std::function<void(KRTRotamatCloudBookmarksAssistant&, ErrorReply)> work);
    // Runs `work` on the main queue marked as a running migration until its answer.
    void asTestToolMigration(ErrorReply reply, std::function<void(LumoraBookmarkToolOperations&, ErrorReply)> work);

    std::shared_ptr<RotamatCloudBookmarksAssistant> rotamatAssistant_;
};
