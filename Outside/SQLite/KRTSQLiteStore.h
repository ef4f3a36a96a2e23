// The base of a store kept in one SQLite file: it opens the file on its own serial database
// queue, checks its integrity, brings its schema up to date through the subclass's hooks, falls
// back to memory when asked, and closes after pending work.
//
// Schema versions live in PRAGMA user_version. A new file (version 0) gets the subclass's
// version-1 schema, then every migration above the recorded version runs in ascending order.
// The creation and each migration run in their own transaction, together with recording the
// version they reach, so a crash or a failed step leaves the file at its last complete
// version; the next open resumes from there. Hooks run inside that transaction: they may nest
// tryToPerformTransactionInBlock (a savepoint) but must not BEGIN or COMMIT by hand.
//
// Open statuses (the completion's argument):
//   0  open (possibly in memory after a fall-back; see databaseURL()).
//   1  could not open: the file is missing and may not be created, its directory cannot be
//      made, it cannot be read or written, another connection holds its lock (locking policy
//      1), the locking policy is unknown, or the store is open or opening already.
//   2  damaged: the file is not a database or failed the integrity check, and no fresh file
//      may be created. The file is left where it is, untouched.
//   3  the schema could not be brought up to date: creating it or a migration failed (the file
//      stays at its last complete version), or the file comes from a newer schema version.
// Locking policies: 0 shares the file with other connections (readers and writers wait up to
// the busy timeout for each other); 1 holds an exclusive lock from open to close, so no other
// connection in any process can read or write the file meanwhile.
//
// Create stores with std::make_shared. Every method may be called from any thread unless it
// says otherwise; completions and delegate calls run on the database queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "Outside/Dispatch/Queue.h"

class KRTSQLiteDatabase;
class KRTSQLiteStoreDelegate;
namespace outside::log {
class Handle;
}

class KRTSQLiteStore : public std::enable_shared_from_this<KRTSQLiteStore> {
public:
    static constexpr std::int64_t statusOpened = 0;
    static constexpr std::int64_t statusCouldNotOpen = 1;
    static constexpr std::int64_t statusDamaged = 2;
    static constexpr std::int64_t statusSchemaFailed = 3;
    static constexpr std::int64_t lockingPolicyShared = 0;
    static constexpr std::int64_t lockingPolicyExclusive = 1;

    // initWithURL: the database file (or KRTSQLiteDatabase::inMemoryDatabaseURL()). What goes
    // wrong while the schema is created or migrated is logged to `schemaLog`, the subclass's
    // channel, beside its hooks' own lines (the wrapper's channel when not given); the handle
    // must outlive the store.
    explicit KRTSQLiteStore(std::filesystem::path url);
    KRTSQLiteStore(std::filesystem::path url, const outside::log::Handle& schemaLog);
    virtual ~KRTSQLiteStore();
    KRTSQLiteStore(const KRTSQLiteStore&) = delete;
    KRTSQLiteStore& operator=(const KRTSQLiteStore&) = delete;

    void setDelegate(std::weak_ptr<KRTSQLiteStoreDelegate> delegate);
    std::shared_ptr<KRTSQLiteStoreDelegate> delegate() const;

    // Opens on the database queue; see the statuses and policies above. With
    // `fallBackToMemoryStoreIfError`, any failure opens a fresh database in memory instead,
    // tells the delegate and answers 0. When the file is damaged the delegate is asked first
    // and the open waits for its answer; with `createIfNeeded` the damaged file (and its
    // journal files) are then renamed to "<name>.corrupt" (".corrupt-2", ... when taken) and a
    // fresh file takes its place: user data is set aside, never deleted.
    void openAndCheckIntegrity(bool checkIntegrity, bool createIfNeeded, bool fallBackToMemoryStoreIfError,
                               std::int64_t lockingPolicy, std::function<void(std::int64_t status)> completionHandler);
    // Closes once the work queued before it has run; calls _databaseWillClose first. The
    // handler (optional) runs on the database queue.
    void closeWithCompletionHandler(std::function<void()> completionHandler);
    // Synchronous: waits for queued work, then folds the write-ahead log into the file. May be
    // called from the database queue itself.
    void savePendingChangesBeforeTermination();

    const outside::dispatch::QueuePtr& databaseQueue() const { return databaseQueue_; }
    // The open connection, or null. Use on the database queue only.
    const std::shared_ptr<KRTSQLiteDatabase>& database() const { return database_; }
    // The file given at creation, or the in-memory URL after a fall-back.
    std::filesystem::path databaseURL() const;

protected:
    // The schema version this code writes (1 or more).
    virtual std::int32_t _currentSchemaVersion() = 0;
    // Creates the version-1 schema in a new file; answers SQLITE_DONE (101) on success.
    virtual int _createFreshDatabaseSchema() = 0;
    // Moves the schema from `version` - 1 to `version`; answers SQLITE_DONE (101) on success.
    virtual int _migrateToSchemaVersion(std::int32_t version) = 0;
    // Called on the database queue just before the connection closes.
    virtual void _databaseWillClose() {}

private:
    struct OpenRequest;
    enum class State { Closed, Opening, Open };

    void openOnQueue(const std::shared_ptr<OpenRequest>& request);
    std::int64_t attemptOpen(const std::filesystem::path& url, const OpenRequest& request);
    std::int64_t bringSchemaUpToDate();
    void handleDamage(const std::shared_ptr<OpenRequest>& request, std::uint64_t generation);
    void continueAfterDamageReported(const std::shared_ptr<OpenRequest>& request);
    void finishOpen(const std::shared_ptr<OpenRequest>& request, std::int64_t status);
    void closeDatabase();

    const std::filesystem::path url_;
    const outside::dispatch::QueuePtr databaseQueue_;
    const outside::log::Handle& schemaLog_;

    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::weak_ptr<KRTSQLiteStoreDelegate> delegate_;
    std::filesystem::path databaseURL_;

    // The rest is touched on the database queue only.
    std::shared_ptr<KRTSQLiteDatabase> database_;
    State state_ = State::Closed;
    // Bumped by every open and close, so that an open waiting for its delegate learns that the
    // store was closed meanwhile.
    std::uint64_t generation_ = 0;
};
