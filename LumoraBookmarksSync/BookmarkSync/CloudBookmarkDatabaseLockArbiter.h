// The sync service's one handle on the local bookmark database, shared by its clients in turn
// (the sync coordinator, the migration, the upgrade steps): a counted lock that makes the
// database handle on the first lock and drops it on the last unlock, and the opening and
// closing of that handle in between. Clients name themselves for the log.
//
// Main queue only: every call made elsewhere is logged and refused, changing nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"

class CloudBookmarkDatabaseCoordinating {
public:
    virtual ~CloudBookmarkDatabaseCoordinating() = default;
    virtual void didFinishFeatureTextMigration() = 0;
    virtual bool lockForClient(const std::string& client) = 0;
    virtual void unlockForClient(const std::string& client) = 0;
    // True when the database was opened now.
    virtual bool openDatabase() = 0;
    virtual void closeDatabaseAndSave(bool save) = 0;
    virtual QNBookmarkDatabaseRef databaseRef() = 0;
    virtual bool isDatabaseOpen() = 0;
    virtual const KRTBookmarkDBAccess& databaseAccessor() const = 0;
    virtual std::int64_t localMigrationState() = 0;
    virtual void setLocalMigrationState(std::int64_t state) = 0;
    virtual std::int64_t featureTextMigrationState() = 0;
    virtual void setFeatureTextMigrationState(std::int64_t state) = 0;
};

class CloudBookmarkDatabaseLockArbiter;

class CloudBookmarkDatabaseLockArbiterDelegate {
public:
    virtual ~CloudBookmarkDatabaseLockArbiterDelegate() = default;
    virtual void databaseLockArbiterDidAcquireDatabaseLock(CloudBookmarkDatabaseLockArbiter&) {}
};

class CloudBookmarkDatabaseLockArbiter : public CloudBookmarkDatabaseCoordinating {
public:
    explicit CloudBookmarkDatabaseLockArbiter(KRTBookmarkDBAccess accessor) : accessor_(std::move(accessor)) {}

    void didFinishFeatureTextMigration() override { setFeatureTextMigrationState(2); }
    bool lockForClient(const std::string& client) override;
    void unlockForClient(const std::string& client) override;
    bool openDatabase() override;
    void closeDatabaseAndSave(bool save) override;
    QNBookmarkDatabaseRef databaseRef() override;
    bool isDatabaseOpen() override;
    const KRTBookmarkDBAccess& databaseAccessor() const override { return accessor_; }
    std::int64_t localMigrationState() override;
    void setLocalMigrationState(std::int64_t state) override;
    std::int64_t featureTextMigrationState() override;
    void setFeatureTextMigrationState(std::int64_t state) override;

    std::int64_t databaseLockCount() const { return lockCount_; }
    void setDelegate(std::weak_ptr<CloudBookmarkDatabaseLockArbiterDelegate> delegate) { delegate_ = std::move(delegate); }
    std::weak_ptr<CloudBookmarkDatabaseLockArbiterDelegate> delegate() const { return delegate_; }

    // The names the database-wide state reads and writes lock under.
    static constexpr const char* kMigrationStateClient = "Migration state lock arbiter property";
    static constexpr const char* kFeatureTextMigrationStateClient = "Feature text migration state lock arbiter property";

private:
    // Reads a database-wide value under a nested lock, opening the handle for the read alone
    // when it is not open; `failure` when the lock or the handle cannot be had.
    std::int64_t readStateValue(const char* client, std::int64_t failure, const std::function<std::int64_t(const QNBookmarkDatabaseRef&)>& read);
    // Writes one at once into the handle the arbiter has open, or else under a nested lock into a
    // handle opened for it and closed with saving.
    void writeStateValue(const char* client, const std::function<void(const QNBookmarkDatabaseRef&)>& write);

    KRTBookmarkDBAccess accessor_;
    // Present exactly while lockCount_ > 0; opened and closed only then.
    std::int64_t lockCount_ = 0;
    bool databaseOpen_ = false;
    QNBookmarkDatabaseRef database_;
    std::weak_ptr<CloudBookmarkDatabaseLockArbiterDelegate> delegate_;
};
