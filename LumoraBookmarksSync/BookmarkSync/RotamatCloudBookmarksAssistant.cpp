/*
 * Clearing and ID generation work straight on the local database: each opens it, changes it,
 * closes it and runs its completion before returning. The reset and the migration instead pass
 * their work to the migration coordinator, and its answer becomes theirs. Clearing can write
 * migration state without the coordinator, so it has to keep the same pairing of state and device
 * identifier.
 */
#include "LumoraBookmarksSync/BookmarkSync/RotamatCloudBookmarksAssistant.h"

#include <deque>
#include <set>

#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDatabaseSyncData.h"

// Every code but MigrationFailed gets the lock text, so a new code needs a case of its own here.
std::string RotamatCloudBookmarksAssistant::_descriptionForErrorCode(ErrorCode code) {
    return code == MigrationFailed ? "Migration failed" : "Unable to acquire database lock";
}

outside::Error RotamatCloudBookmarksAssistant::_errorWithCode(ErrorCode code) {
    return outside::Error::withDescription(kErrorDomain, code, _descriptionForErrorCode(code));
}

void RotamatCloudBookmarksAssistant::clearLocalDataIncludingMigrationState(bool includingMigrationState, Completion completion) {
    auto database = databaseAccessor_.createDatabase();
    if (!database || !databaseAccessor_.openDatabase(database)) {
        completion(_errorWithCode(UnableToAcquireDatabaseLock));
        return;
    }
    databaseAccessor_.clearlAllLocalBookmarksForAutomatedTestingWithDatabase(database);
    auto syncData = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(database, databaseAccessor_);
    syncData.setLastServerChangeToken(std::nullopt, bookmarkStore_->bookmarksRecordZoneID());
    syncData.writeToDatabase(database, databaseAccessor_);
    // The state is written through the accessor, not the coordinator's setMigrationState, so the
    // new identifier that goes with state 0 has to be asked for here; with the old one, an earlier
    // claim would still name this device.
    if (includingMigrationState) {
        databaseAccessor_.setLocalSkyledgerMigrationState(0, database);
        databaseAccessor_.resetDeviceIdentifier();
    }
    databaseAccessor_.closeDatabase(database, true);
    completion(std::nullopt);
}

void RotamatCloudBookmarksAssistant::generateDAVServerIDsForExistingBookmarks(Completion completion) {
    auto database = databaseAccessor_.createDatabase();
    if (!database || !databaseAccessor_.openDatabase(database)) {
        completion(_errorWithCode(UnableToAcquireDatabaseLock));
        return;
    }
    std::deque<std::int64_t> toVisit{BookmarksRootID};
    // IDs are noted when queued, not when visited, so an item listed twice is visited once and a
    // folder found below itself cannot loop.
    std::set<std::int64_t> queued{BookmarksRootID};
    bool changed = false;
    while (!toVisit.empty()) {
        const std::int64_t localID = toVisit.front();
        toVisit.pop_front();
        auto item = databaseAccessor_.copyItemWithLocalID(localID, database);
        if (!item) {
            lumora_cloudBookmarksLog().error("Trying to generate DAV server ID for bookmark with local ID {}, but that bookmark doesn't exist",
                                             {outside::log::Pub(localID)});
            continue;
        }
        // The root gets an ID too. The UUID is the last path segment, so
        // lumora_recordNameFromBookmarkDAVServerID would later give it as the item's record name.
        if (auto serverID = databaseAccessor_.copyServerIdWithItem(item); !serverID || serverID->empty()) {
            databaseAccessor_.setServerId(std::string(kMadeUpServerIDPrefix) + "/" + outside::UUID::random().uuidString(), item);
            changed = true;
        }
        if (databaseAccessor_.itemTypeWithItem(item) == 1) {
            auto children = databaseAccessor_.copyLocalIDsInFolderWithLocalID(localID, database);
            if (!children) {
                lumora_cloudBookmarksLog().error("Received nil set of child local IDs for folder with local ID {} while generating DAV server IDs",
                                                 {outside::log::Pub(localID)});
                continue;
            }
            for (std::int64_t child : *children)
                if (queued.insert(child).second) toVisit.push_back(child);
        }
    }
    databaseAccessor_.closeDatabase(database, changed);
    completion(std::nullopt);
}

void RotamatCloudBookmarksAssistant::resetToDAVDatabase(Completion completion) {
    migrationCoordinator_->resetToNonMigratedStateInOperationGroup(std::nullopt, std::move(completion));
}

void RotamatCloudBookmarksAssistant::migrateToSkyledger(Completion completion) {
    migrationCoordinator_->invalidateCachedDataclassEnabledness();
    bookmarkStore_->setUpBookmarksRecordZoneInOperationGroup(std::nullopt, [weak = weak_from_this(), completion](std::optional<outside::Error> error) {
        // The coordinator is main queue only, so the store's answer moves there before the
        // migration is started.
        outside::dispatch::Queue::main()->async([weak, completion, error] {
            auto self = weak.lock();
            if (!self || error) {
                completion(error);
                return;
            }
            // A start held back by another device's claim also answers false and so ends as
            // "Migration failed". The callback captures only the completion, so it does not need
            // the assistant any more.
            self->migrationCoordinator_->startCoordinatingMigrationInOperationGroup(std::nullopt, [completion](bool success) {
                completion(success ? std::nullopt : std::optional<outside::Error>(_errorWithCode(MigrationFailed)));
            });
        });
    });
}
