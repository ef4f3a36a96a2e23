/*
 * Opens a tab collection on its own database handle or over a caller's, and offers a lock and
 * maintenance for the file. The lock is an flock on a separate file, held for as long as
 * syncLockDescriptor_ is not -1. performMaintenance does not take it; that is left to the caller.
 */
#include "Outside/Folioset/TabCollection/QNTabCollection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"

std::shared_ptr<QNTabCollection> QNTabCollection::initWithConfiguration(const QNCollectionConfiguration& configuration, bool openDatabase) {
    if (!openDatabase) return nullptr;
    QNBookmarkDBAccess accessor(databasePathForConfiguration(configuration));
    auto database = openCollectionDatabase(accessor, true);
    if (!database) return nullptr;
    return std::shared_ptr<QNTabCollection>(new QNTabCollection(configuration, std::move(accessor), std::move(database)));
}

std::shared_ptr<QNTabCollection> QNTabCollection::initWithTabCollection(const QNCollectionConfiguration& configuration, const QNBookmarkDBAccess& accessor,
                                                                        QNBookmarkDatabaseRef databaseRef) {
    if (!databaseRef || !databaseRef->isOpen()) return nullptr;
    auto collection = std::shared_ptr<QNTabCollection>(new QNTabCollection(configuration, accessor, std::move(databaseRef)));
    // The caller closes this handle, so the collection must not count it as its own.
    collection->ownsDatabase_ = false;
    return collection;
}

QNTabCollection::~QNTabCollection() { unlockSync(); }

bool QNTabCollection::lockSync() {
    // The lock does not nest: a second call on the same object is refused while the first still
    // holds.
    if (syncLockDescriptor_ >= 0) return false;
    // A lock file of its own beside the database (never a link), so no SQLite lock is touched.
    const auto path = accessor().databasePath().string() + ".synclock";
    // Without O_CLOEXEC a program started from this process would inherit the descriptor and could
    // keep the lock after this process ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    syncLockDescriptor_ = fd;
    return true;
}

void QNTabCollection::unlockSync() {
    if (syncLockDescriptor_ < 0) return;
    ::flock(syncLockDescriptor_, LOCK_UN);
    ::close(syncLockDescriptor_);
    // With -1 back in place a second unlock, such as the destructor's, does nothing instead of
    // closing a descriptor number that may since have been reused.
    syncLockDescriptor_ = -1;
}

bool QNTabCollection::performMaintenance() {
    const auto& connection = database()->connection();
    auto ran = [&](const char* pragma) {
        const int code = _KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, pragma);
        return code == SQLITE_ROW || code == SQLITE_DONE;
    };
    const bool checkpointed = ran("PRAGMA wal_checkpoint(TRUNCATE)");
    return ran("PRAGMA optimize") && checkpointed;
}
