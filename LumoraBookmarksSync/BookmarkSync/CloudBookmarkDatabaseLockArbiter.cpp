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

bool CloudBookmarkDatabaseLockArbiter::lockForClient(const std::string& client) {
    if (!arbiterOnMainQueue("Attempting to retrieve the backing store lock from a background thread")) return false;
    lumora_cloudBookmarksLog().debug("{} attempting to lock backing store", {Pub(client)});
    if (lockCount_++ > 0) {
        lumora_cloudBookmarksLog().info("{} backing store was already locked", {Pub(client)});
        return true;
    }
    database_ = accessor_.createDatabase();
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
        // Closing without saving keeps nothing half-written; the flag stays as it was.
        lumora_cloudBookmarksLog().error("{} is unlocking the database even though the database is still open", {Pub(client)});
        accessor_.closeDatabase(database_, false);
    }
    database_.reset();
    lumora_cloudBookmarksLog().info("{} unlocked backing store", {Pub(client)});
}

bool CloudBookmarkDatabaseLockArbiter::openDatabase() {
    if (!arbiterOnMainQueue("Attempting to open the database from a background thread")) return false;
    if (lockCount_ == 0 || !database_) {
        lumora_cloudBookmarksLog().error("Attempting to open the database without holding its lock");
        return false;
    }
    if (databaseOpen_) return false;
    databaseOpen_ = accessor_.openDatabase(database_);
    if (!databaseOpen_) lumora_cloudBookmarksLog().error("Failed to open bookmarks database");
    return databaseOpen_;
}

void CloudBookmarkDatabaseLockArbiter::closeDatabaseAndSave(bool save) {
    if (!arbiterOnMainQueue("Attempting to close the database from a background thread")) return;
    if (!databaseOpen_ || !database_) {
        lumora_cloudBookmarksLog().error("Attempting to close a database that is not open");
        return;
    }
    if (!accessor_.closeDatabase(database_, save) && save) lumora_cloudBookmarksLog().error("Failed to save bookmarks database");
    databaseOpen_ = false;
}

QNBookmarkDatabaseRef CloudBookmarkDatabaseLockArbiter::databaseRef() {
    if (!arbiterOnMainQueue("Attempting to retrieve the database from a background thread")) return nullptr;
    return database_;
}

bool CloudBookmarkDatabaseLockArbiter::isDatabaseOpen() {
    if (!arbiterOnMainQueue("Attempting to check database open state from a background thread")) return false;
    return databaseOpen_;
}

template <typename F>
auto CloudBookmarkDatabaseLockArbiter::withOpenDatabase(F&& f) {
    const bool locked = lockForClient("Migration state");
    const bool opened = locked && openDatabase();
    auto result = f(database_);
    if (opened) closeDatabaseAndSave(true);
    if (locked) unlockForClient("Migration state");
    return result;
}

std::int64_t CloudBookmarkDatabaseLockArbiter::localMigrationState() {
    if (!arbiterOnMainQueue("Attempting to retrieve the migration state from a background thread")) return -1;
    return withOpenDatabase([&](const QNBookmarkDatabaseRef& db) -> std::int64_t {
        return db && db->isOpen() ? accessor_.localSkyledgerMigrationState(db) : -1;
    });
}

void CloudBookmarkDatabaseLockArbiter::setLocalMigrationState(std::int64_t state) {
    if (!arbiterOnMainQueue("Attempting to set the migration state from a background thread")) return;
    withOpenDatabase([&](const QNBookmarkDatabaseRef& db) { return db && db->isOpen() && accessor_.setLocalSkyledgerMigrationState(state, db); });
}

std::int64_t CloudBookmarkDatabaseLockArbiter::featureTextMigrationState() {
    if (!arbiterOnMainQueue("Attempting to retrieve the feature text migration state from a background thread")) return 0;
    return withOpenDatabase([&](const QNBookmarkDatabaseRef& db) -> std::int64_t {
        return db && db->isOpen() ? accessor_.featureTextMigrationState(db) : 0;
    });
}

void CloudBookmarkDatabaseLockArbiter::setFeatureTextMigrationState(std::int64_t state) {
    if (!arbiterOnMainQueue("Attempting to set the feature text migration state from a background thread")) return;
    withOpenDatabase([&](const QNBookmarkDatabaseRef& db) { return db && db->isOpen() && accessor_.setFeatureTextMigrationState(state, db); });
}
