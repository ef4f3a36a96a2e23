#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseLockArbiter.h"

#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Dispatch/Queue.h"

using outside::log::Pub;

namespace {

bool arbiterOnMainQueue(const char* message) {
    if (outside::dispatch::Queue::main()->isCurrent()) return true;
    lumora_cloudBookmarksLog().error("{}", {Pub(message)});
    return false;
}

}  // namespace

void CloudBookmarkSetLocalMigrationState(const QNBookmarkDatabaseRef& database, std::int64_t state, const KRTBookmarkDBAccess& accessor) {
    if (state == 0) accessor.resetDeviceIdentifier();
    accessor.setLocalSkyledgerMigrationState(state, database);
}

bool CloudBookmarkDatabaseLockArbiter::lockForClient(const std::string& client) {
    if (!arbiterOnMainQueue("Attempting to retrieve the backing store lock from a background thread")) return false;
    lumora_cloudBookmarksLog().debug("{} attempting to lock backing store", {Pub(client)});
    if (lockCount_++ > 0) {
        lumora_cloudBookmarksLog().info("{} backing store was already locked", {Pub(client)});
        return true;
    }
    database_ = accessor_.createDatabase();
    // A new handle is closed, whatever an unlock left open before it: a flag kept from a handle
    // released while open would make every later open answer "already open", and the service
    // could never open the database again.
    databaseOpen_ = false;
    if (!database_) {
        lockCount_ = 0;
        lumora_cloudBookmarksLog().error("{} failed to lock backing store", {Pub(client)});
        return false;
    }
    lumora_cloudBookmarksLog().info("{} successfully locked backing store", {Pub(client)});
    if (auto delegate = delegate_.lock()) delegate->databaseLockArbiterDidAcquireDatabaseLock(*this);
    return true;
}

void CloudBookmarkDatabaseLockArbiter::unlockForClient(const std::string& client) {
    if (!arbiterOnMainQueue("Attempting to unlock the backing store from a background thread")) return;
    if (lockCount_ == 0) {
        lumora_cloudBookmarksLog().error("Trying to unlock the database despite the database being already unlocked");
        return;
    }
    if (--lockCount_ > 0) {
        lumora_cloudBookmarksLog().info("{} did not unlock backing store due to outstanding lock requests", {Pub(client)});
        return;
    }
    if (databaseOpen_) {
        // Releasing the handle must end its transaction: a client that still holds the handle
        // would otherwise keep the write lock (and the browser waiting on it) after the last
        // unlock. Closed unsaved, which is what dropping an open transaction does; the flag
        // stays as it was until the next lock.
        lumora_cloudBookmarksLog().error("{} is unlocking the database even though the database is still open", {Pub(client)});
        accessor_.closeDatabase(database_, false);
    }
    database_.reset();
    lumora_cloudBookmarksLog().info("{} unlocked backing store", {Pub(client)});
}

bool CloudBookmarkDatabaseLockArbiter::openDatabase() {
    if (!arbiterOnMainQueue("Attempting to open the database from a background thread")) return false;
    if (lockCount_ == 0 || !database_) {
        lumora_cloudBookmarksLog().error("Attempted to open the database without acquiring the lock first.");
        return false;
    }
    if (databaseOpen_) {
        lumora_cloudBookmarksLog().error("Attempted to open the database even though it is already open.");
        return false;
    }
    lumora_cloudBookmarksLog().info("Will open the database");
    // The flag follows the accessor's answer: a handle that could not be opened reported as open
    // would have its clients read and write a database that is not there and count it a success.
    databaseOpen_ = accessor_.openDatabase(database_);
    if (!databaseOpen_) lumora_cloudBookmarksLog().error("Failed to open bookmarks database");
    return databaseOpen_;
}

void CloudBookmarkDatabaseLockArbiter::closeDatabaseAndSave(bool save) {
    if (!arbiterOnMainQueue("Attempting to close the database from a background thread")) return;
    if (lockCount_ == 0 || !database_) {
        lumora_cloudBookmarksLog().error("Attempted to close the database without acquiring the lock first (shouldSave: {}", {Pub(int(save))});
        return;
    }
    if (!databaseOpen_) {
        lumora_cloudBookmarksLog().error("Attempted to close the database without opening it first (shouldSave: {}", {Pub(int(save))});
        return;
    }
    // "did save" is what the accessor kept: a commit that failed (a full disk, an I/O error) is
    // logged as such and not reported as saved.
    const bool closed = accessor_.closeDatabase(database_, save);
    if (!closed && save) lumora_cloudBookmarksLog().error("Failed to save bookmarks database");
    databaseOpen_ = false;
    lumora_cloudBookmarksLog().info("Did close database, did save {}", {Pub(int(closed && save))});
}

QNBookmarkDatabaseRef CloudBookmarkDatabaseLockArbiter::databaseRef() {
    if (!arbiterOnMainQueue("Attempting to retrieve the database from a background thread")) return nullptr;
    return database_;
}

bool CloudBookmarkDatabaseLockArbiter::isDatabaseOpen() {
    if (!arbiterOnMainQueue("Attempting to check database open state from a background thread")) return false;
    return databaseOpen_;
}

std::int64_t CloudBookmarkDatabaseLockArbiter::readStateValue(const char* client, std::int64_t failure,
                                                              const std::function<std::int64_t(const QNBookmarkDatabaseRef&)>& read) {
    if (!lockForClient(client)) return failure;
    // A handle someone already has open is read as it is; one opened here only for the read
    // is closed without saving, so a read never commits anything.
    const bool openedHere = !database_->isOpen() && accessor_.openDatabase(database_);
    const std::int64_t value = database_->isOpen() ? read(database_) : failure;
    if (openedHere) accessor_.closeDatabase(database_, false);
    unlockForClient(client);
    return value;
}

void CloudBookmarkDatabaseLockArbiter::writeStateValue(const char* client, const std::function<void(const QNBookmarkDatabaseRef&)>& write) {
    // Into the handle the arbiter has open the value goes at once and is kept by its holder's save.
    if (databaseOpen_ && database_) {
        write(database_);
        return;
    }
    if (!lockForClient(client)) return;
    // A handle a client opened through the accessor itself is written as it is and left to that
    // client; only one opened here is closed, with saving.
    const bool openedHere = !database_->isOpen() && accessor_.openDatabase(database_);
    if (database_->isOpen()) {
        write(database_);
        if (openedHere && !accessor_.closeDatabase(database_, true)) lumora_cloudBookmarksLog().error("Failed to save bookmarks database");
    }
    unlockForClient(client);
}

std::int64_t CloudBookmarkDatabaseLockArbiter::localMigrationState() {
    if (!arbiterOnMainQueue("Attempting to retrieve the migration state from a background thread")) return -1;
    lumora_cloudBookmarksLog().info("Fetching local migration state from database (isDatabaseLocked: {}, isDatabaseOpen: {})",
                                    {Pub(int(lockCount_ > 0)), Pub(int(databaseOpen_))});
    const auto state = readStateValue(kMigrationStateClient, -1, [&](const QNBookmarkDatabaseRef& db) { return accessor_.localSkyledgerMigrationState(db); });
    lumora_cloudBookmarksLog().info("Fetched local migration state {} from database", {Pub(state)});
    return state;
}

void CloudBookmarkDatabaseLockArbiter::setLocalMigrationState(std::int64_t state) {
    if (!arbiterOnMainQueue("Attempting to set the migration state from a background thread")) return;
    lumora_cloudBookmarksLog().info("Setting local migration state in database to {} (isDatabaseLocked: {}, isDatabaseOpen: {})",
                                    {Pub(state), Pub(int(lockCount_ > 0)), Pub(int(databaseOpen_))});
    writeStateValue(kMigrationStateClient, [&](const QNBookmarkDatabaseRef& db) { CloudBookmarkSetLocalMigrationState(db, state, accessor_); });
}

std::int64_t CloudBookmarkDatabaseLockArbiter::featureTextMigrationState() {
    if (!arbiterOnMainQueue("Attempting to retrieve the feature text migration state from a background thread")) return 0;
    lumora_cloudBookmarksLog().info("Fetching feature text migration state from database (isDatabaseLocked: {}, isDatabaseOpen: {})",
                                    {Pub(int(lockCount_ > 0)), Pub(int(databaseOpen_))});
    const auto state = readStateValue(kFeatureTextMigrationStateClient, 0, [&](const QNBookmarkDatabaseRef& db) { return accessor_.featureTextMigrationState(db); });
    lumora_cloudBookmarksLog().info("Fetched feature text migration state {} from database", {Pub(state)});
    return state;
}

void CloudBookmarkDatabaseLockArbiter::setFeatureTextMigrationState(std::int64_t state) {
    if (!arbiterOnMainQueue("Attempting to set the feature text migration state from a background thread")) return;
    lumora_cloudBookmarksLog().info("Setting feature text migration state in database to {} (isDatabaseLocked: {}, isDatabaseOpen: {})",
                                    {Pub(state), Pub(int(lockCount_ > 0)), Pub(int(databaseOpen_))});
    writeStateValue(kFeatureTextMigrationStateClient, [&](const QNBookmarkDatabaseRef& db) { accessor_.setFeatureTextMigrationState(state, db); });
}
