#include "Outside/SQLite/KRTSQLiteStore.h"

#include <sqlite3.h>

#include <atomic>
#include <system_error>

#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteStoreDelegate.h"
#include "Outside/SQLite/SQLiteLog.h"

namespace fs = std::filesystem;
using outside::log::Priv;
using outside::log::Pub;
using outside::sqlite::sqliteLog;

struct KRTSQLiteStore::OpenRequest {
    bool checkIntegrity;
    bool createIfNeeded;
    bool fallBackToMemoryStoreIfError;
    std::int64_t lockingPolicy;
    std::function<void(std::int64_t)> completionHandler;
};

namespace {

bool isDamageCode(std::int64_t code) { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; }

// Renames the file and its journal companions to the first free "<name>.corrupt[-N]".
outside::Result<fs::path> moveAside(const fs::path& url) {
    fs::path target;
    std::error_code ec;
    for (int n = 1;; ++n) {
        target = url;
        target += n == 1 ? ".corrupt" : ".corrupt-" + std::to_string(n);
        if (!fs::exists(target, ec) && !ec) break;
        if (ec || n > 1000) return outside::Error::withDescription(std::string(outside::sqlite::errorDomain), SQLITE_CANTOPEN,
                                                                    "no free name to set the damaged file aside");
    }
    fs::rename(url, target, ec);
    if (ec) return outside::Error::withDescription(std::string(outside::sqlite::errorDomain), SQLITE_IOERR, ec.message());
    // The write-ahead log holds committed data too; it travels with the file.
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path from = url, to = target;
        from += suffix;
        to += suffix;
        if (fs::exists(from, ec)) fs::rename(from, to, ec);
    }
    return target;
}

}  // namespace

KRTSQLiteStore::KRTSQLiteStore(fs::path url) : KRTSQLiteStore(std::move(url), sqliteLog()) {}

KRTSQLiteStore::KRTSQLiteStore(fs::path url, const outside::log::Handle& schemaLog)
    : url_(std::move(url)),
      databaseQueue_(outside::dispatch::Queue::makeSerial("com.zantic.Marrowin.SQLiteStore." + url_.filename().string())),
      schemaLog_(schemaLog),
      databaseURL_(url_) {}

KRTSQLiteStore::~KRTSQLiteStore() = default;

void KRTSQLiteStore::setDelegate(std::weak_ptr<KRTSQLiteStoreDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<KRTSQLiteStoreDelegate> KRTSQLiteStore::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

fs::path KRTSQLiteStore::databaseURL() const {
    std::lock_guard lock(mutex_);
    return databaseURL_;
}

void KRTSQLiteStore::openAndCheckIntegrity(bool checkIntegrity, bool createIfNeeded, bool fallBackToMemoryStoreIfError,
                                           std::int64_t lockingPolicy, std::function<void(std::int64_t)> completionHandler) {
    auto request = std::make_shared<OpenRequest>(
        OpenRequest{checkIntegrity, createIfNeeded, fallBackToMemoryStoreIfError, lockingPolicy, std::move(completionHandler)});
    databaseQueue_->async([self = shared_from_this(), request] { self->openOnQueue(request); });
}

void KRTSQLiteStore::openOnQueue(const std::shared_ptr<OpenRequest>& request) {
    if (state_ != State::Closed) {
        sqliteLog().error("Store {} is already open", {Priv(url_.string())});
        if (request->completionHandler) request->completionHandler(statusCouldNotOpen);
        return;
    }
    if (request->lockingPolicy != lockingPolicyShared && request->lockingPolicy != lockingPolicyExclusive) {
        sqliteLog().error("Unknown locking policy {}", {Pub(request->lockingPolicy)});
        if (request->completionHandler) request->completionHandler(statusCouldNotOpen);
        return;
    }
    state_ = State::Opening;
    const auto generation = ++generation_;
    {
        std::lock_guard lock(mutex_);
        databaseURL_ = url_;
    }
    const auto status = attemptOpen(url_, *request);
    if (status == statusDamaged) {
        handleDamage(request, generation);
        return;
    }
    finishOpen(request, status);
}

std::int64_t KRTSQLiteStore::attemptOpen(const fs::path& url, const OpenRequest& request) {
    if (!KRTSQLiteDatabase::isInMemoryDatabaseURL(url)) {
        std::error_code ec;
        if (!fs::exists(url, ec)) {
            if (!request.createIfNeeded) {
                sqliteLog().error("Database {} does not exist", {Priv(url.string())});
                return statusCouldNotOpen;
            }
            if (url.has_parent_path()) fs::create_directories(url.parent_path(), ec);
            if (ec) {
                sqliteLog().error("Could not create the directory of {}: {}", {Priv(url.string()), Pub(ec.message())});
                return statusCouldNotOpen;
            }
        }
    }
    KRTSQLiteDatabase::OpenOptions options;
    options.createIfNeeded = request.createIfNeeded;
    options.exclusiveLock = request.lockingPolicy == lockingPolicyExclusive;
    auto opened = KRTSQLiteDatabase::open(url, options);
    if (!opened) return isDamageCode(opened.error().code) ? statusDamaged : statusCouldNotOpen;
    auto database = *opened;
    if (request.checkIntegrity) {
        if (auto check = database->checkIntegrity(); !check) {
            sqliteLog().error("Database {} failed its integrity check: {}",
                              {Priv(url.string()), Pub(check.error().localizedDescription())});
            database->close();
            return isDamageCode(check.error().code) ? statusDamaged : statusCouldNotOpen;
        }
    }
    database_ = std::move(database);
    const auto status = bringSchemaUpToDate();
    if (status != statusOpened) closeDatabase();
    return status;
}

std::int64_t KRTSQLiteStore::bringSchemaUpToDate() {
    auto recorded = database_->userVersion();
    if (!recorded) return isDamageCode(recorded.error().code) ? statusDamaged : statusCouldNotOpen;
    const std::int32_t current = _currentSchemaVersion();
    std::int32_t version = *recorded;
    if (version > current) {
        schemaLog_.error("Database schema version {} is newer than {}", {Pub(version), Pub(current)});
        return statusSchemaFailed;
    }
    // Each step and the version it reaches commit together or not at all. What failed is
    // logged by its stage: the transaction's start, the step, the version, or the commit.
    auto step = [&](std::int32_t target, const std::function<int()>& hook) {
        enum class Stage { begin, step, version, commit } stage = Stage::begin;
        int result = 0;
        bool committed = database_->tryToPerformTransactionInBlock(
            [&] {
                stage = Stage::step;
                result = hook();
                if (result != SQLITE_DONE) return false;
                stage = Stage::version;
                if (auto set = database_->setUserVersion(target); !set) {
                    result = static_cast<int>(set.error().code);
                    schemaLog_.error("Failed to set the database schema version to {}: {} ({})",
                                     {Pub(target), Pub(database_->lastErrorMessage()), Pub(result)});
                    return false;
                }
                stage = Stage::commit;
                return true;
            },
            schemaLog_);
        if (committed) return true;
        switch (stage) {
        case Stage::begin: schemaLog_.error("Failed to start a transaction"); break;
        case Stage::step:
            schemaLog_.error("Failed to bring the database schema to version {} ({}): {}",
                             {Pub(target), Pub(result), Pub(database_->lastErrorMessage())});
            break;
        case Stage::version: break;
        case Stage::commit:
            schemaLog_.error("Failed to commit the transaction while migrating database to schema version {}", {Pub(target)});
            break;
        }
        return false;
    };
    if (version == 0 && current >= 1) {
        if (!step(1, [&] { return _createFreshDatabaseSchema(); })) return statusSchemaFailed;
        version = 1;
    }
    for (std::int32_t target = version + 1; target <= current; ++target) {
        if (!step(target, [&] { return _migrateToSchemaVersion(target); })) return statusSchemaFailed;
    }
    return statusOpened;
}

void KRTSQLiteStore::handleDamage(const std::shared_ptr<OpenRequest>& request, std::uint64_t generation) {
    std::weak_ptr<KRTSQLiteStore> weakSelf = weak_from_this();
    auto proceed = [weakSelf, request, generation] {
        auto self = weakSelf.lock();
        if (!self) return;
        if (self->generation_ != generation || self->state_ != State::Opening) {
            // Closed while the delegate was deciding.
            if (request->completionHandler) request->completionHandler(statusCouldNotOpen);
            return;
        }
        self->continueAfterDamageReported(request);
    };
    auto delegate = this->delegate();
    if (!delegate) {
        proceed();
        return;
    }
    auto called = std::make_shared<std::atomic<bool>>(false);
    delegate->sqliteStoreDidFailDatabaseIntegrityCheck(*this, [queue = databaseQueue_, proceed, called] {
        if (called->exchange(true)) return;
        queue->async(proceed);
    });
}

void KRTSQLiteStore::continueAfterDamageReported(const std::shared_ptr<OpenRequest>& request) {
    auto status = statusDamaged;
    if (request->createIfNeeded && !KRTSQLiteDatabase::isInMemoryDatabaseURL(url_)) {
        if (auto moved = moveAside(url_)) {
            sqliteLog().error("Moved the damaged database {} aside to {}", {Priv(url_.string()), Priv(moved->string())});
            status = attemptOpen(url_, *request);
        } else {
            sqliteLog().error("Could not set the damaged database {} aside: {}",
                              {Priv(url_.string()), Pub(moved.error().localizedDescription())});
        }
    }
    finishOpen(request, status);
}

void KRTSQLiteStore::finishOpen(const std::shared_ptr<OpenRequest>& request, std::int64_t status) {
    if (status != statusOpened && request->fallBackToMemoryStoreIfError &&
        !KRTSQLiteDatabase::isInMemoryDatabaseURL(url_)) {
        sqliteLog().error("Falling back to an in-memory database after open status {}", {Pub(status)});
        if (attemptOpen(KRTSQLiteDatabase::inMemoryDatabaseURL(), *request) == statusOpened) {
            {
                std::lock_guard lock(mutex_);
                databaseURL_ = KRTSQLiteDatabase::inMemoryDatabaseURL();
            }
            status = statusOpened;
            if (auto delegate = this->delegate()) delegate->sqliteStoreDidFallBackToInMemoryStore(*this);
        }
    }
    state_ = status == statusOpened ? State::Open : State::Closed;
    if (request->completionHandler) request->completionHandler(status);
}

void KRTSQLiteStore::closeDatabase() {
    if (!database_) return;
    database_->close();
    database_.reset();
}

void KRTSQLiteStore::closeWithCompletionHandler(std::function<void()> completionHandler) {
    databaseQueue_->async([self = shared_from_this(), completionHandler = std::move(completionHandler)] {
        ++self->generation_;
        if (self->database_) {
            self->_databaseWillClose();
            self->closeDatabase();
        }
        self->state_ = State::Closed;
        if (completionHandler) completionHandler();
    });
}

void KRTSQLiteStore::savePendingChangesBeforeTermination() {
    auto work = [this] {
        if (!database_ || KRTSQLiteDatabase::isInMemoryDatabaseURL(database_->url())) return;
        // TRUNCATE folds the log into the file and empties it, so the file alone is complete.
        int rc = _KRTSQLiteDatabaseExecuteAndReturnError(database_, nullptr, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) sqliteLog().error("Failed to save pending changes ({})", {Pub(rc)});
    };
    if (databaseQueue_->isCurrent())
        work();
    else
        databaseQueue_->sync(work);
}
