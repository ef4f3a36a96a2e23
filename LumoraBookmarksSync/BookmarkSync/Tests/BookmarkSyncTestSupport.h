// Devices of one account syncing their bookmark databases through one in-process record
// server: each device has its own database file, lock arbiter, bookmark store and sync
// coordinator. Local edits go through the bookmarks library as the browser makes them; items
// are found by title, and a device's tree is read as one line of text to compare devices.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncCoordinator.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksDiagnostics.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksMigrationCoordinator.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/TemporaryDirectory.h"

// Diagnostics of a test's own database rather than the host's.
struct CloudBookmarksDiagnosticsTesting {
    static CloudBookmarksDiagnostics make(std::shared_ptr<CloudBookmarkStore> store, KRTBookmarkDBAccess accessor) {
        return CloudBookmarksDiagnostics(std::move(store), std::move(accessor));
    }
    // The report for a remote migration state the test gives, as the handler gets it.
    static std::optional<std::string> report(CloudBookmarksDiagnostics diagnostics,
                                             const std::optional<KRTCloudBookmarksRemoteMigrationInfo>& remoteMigrationInfo,
                                             const std::optional<outside::Error>& remoteMigrationInfoError) {
        std::optional<std::string> answer;
        int calls = 0;
        diagnostics._collectDiagnosticsDataWithRemoteMigrationInfo(remoteMigrationInfo, remoteMigrationInfoError, [&](std::optional<std::string> data) {
            answer = std::move(data);
            ++calls;
        });
        EXPECT_EQ(calls, 1);
        return answer;
    }
};

// A migration coordinator with a clock and a retry delay of the test's, and the stealing period
// read from defaults of the test's.
struct CloudBookmarksMigrationCoordinatorTestAccess {
    static void setClock(CloudBookmarksMigrationCoordinator& coordinator, std::function<outside::Date()> now) { coordinator.now_ = std::move(now); }
    static void setRetryDelay(CloudBookmarksMigrationCoordinator& coordinator, std::chrono::milliseconds delay) {
        coordinator._delayBetweenRetryAttempts = delay;
    }
    static double secondsBeforeStealingRightToMigrate(const outside::Defaults* cloudBookmarksDefaults) {
        return CloudBookmarksMigrationCoordinator::secondsBeforeStealingRightToMigrate(cloudBookmarksDefaults);
    }
    static constexpr double kSecondsBeforeStealingRightToMigrate = CloudBookmarksMigrationCoordinator::kSecondsBeforeStealingRightToMigrate;
    static constexpr const char* kDebugDelayBeforeStealingKey = CloudBookmarksMigrationCoordinator::kDebugDelayBeforeStealingKey;
};

namespace bookmark_sync_testing {

// A record server of its own (SQLite, in the test's home) for the devices of one test.
class RecordServerTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<outside::nimbra::NimbraServer> server;

    void SetUp() override {
        auto storage = outside::nimbra::openSQLiteStorage((home / "records.db").string());
        ASSERT_TRUE(storage);
        server = outside::nimbra::NimbraServer::make(*storage);
    }
};

// A new bookmark database, open for the whole test, whose writes are not entered in the change log.
class OpenBookmarkDatabaseTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    KRTBookmarkDBAccess accessor{home / "Bookmarks.db"};
    QNBookmarkDatabaseRef db;

    void SetUp() override {
        db = accessor.createDatabase();
        ASSERT_TRUE(accessor.openDatabase(db));
        db->setRecordsLocalChanges(false);
    }
    void TearDown() override { accessor.closeDatabase(db, false); }
};

struct SyncTestAccounts : LumoraAccountStore {
    std::optional<LumoraZanticAccount> account = LumoraZanticAccount{outside::Data{7, 7, 7}, outside::Data{8}, true};
    std::optional<LumoraZanticAccount> lumora_primaryZanticAccount() override { return account; }
};

class SyncDevice {
public:
    // What the device's requests go through on their way to the server (the server's own
    // in-process transport, or a test's wrapper of it).
    using TransportWrapper = std::function<std::shared_ptr<outside::nimbra::NimbraTransport>(std::shared_ptr<outside::nimbra::NimbraTransport>)>;
    // What the coordinator's database handle goes through (the device's lock arbiter, or a
    // test's wrapper of it).
    using DatabaseWrapper = std::function<std::shared_ptr<CloudBookmarkDatabaseCoordinating>(std::shared_ptr<CloudBookmarkDatabaseLockArbiter>)>;
    SyncDevice(const std::shared_ptr<outside::nimbra::NimbraServer>& server, const std::string& account, const std::string& name,
               const std::filesystem::path& directory, const TransportWrapper& wrapTransport = nullptr,
               const DatabaseWrapper& wrapDatabase = nullptr);

    // Runs one sync on the main queue until it completes.
    std::uint64_t sync();
    bool migrate();
    // Runs `edit` on an open database handle, saving afterwards.
    void edit(const std::function<void(const KRTBookmarkDBAccess&, const QNBookmarkDatabaseRef&)>& edit) const;
    // Runs `read` on a handle that takes no write lock and keeps nothing.
    void read(const std::function<void(const KRTBookmarkDBAccess&, const QNBookmarkDatabaseRef&)>& read) const;

    // Local edits by title; "" is the root, "Bar" the favorites bar. False when refused.
    bool addBookmark(const std::string& parent, const std::string& title, const std::string& url = "https://example.com/") const;
    bool addFolder(const std::string& parent, const std::string& title) const;
    bool move(const std::string& title, const std::string& parent, std::int64_t index = -1) const;
    bool rename(const std::string& title, const std::string& newTitle) const;
    // The titles of the item and everything under it, removed.
    std::vector<std::string> remove(const std::string& title) const;

    // "Bar[..] Menu[] ReadingList[] A B[C]": children in order, folders with brackets.
    std::string tree() const;
    std::vector<std::string> titles() const;
    std::vector<std::string> folderTitles() const;
    // The titles of items whose sync position a sibling has too ("title@digits@device").
    std::vector<std::string> tiedPositions() const;

    const std::shared_ptr<CloudBookmarkSyncCoordinator>& coordinator() const { return coordinator_; }
    const std::shared_ptr<SyncTestAccounts>& accounts() const { return accounts_; }
    const KRTBookmarkDBAccess& accessor() const { return accessor_; }

private:
    KRTBookmarkDBAccess accessor_;
    std::shared_ptr<SyncTestAccounts> accounts_ = std::make_shared<SyncTestAccounts>();
    std::shared_ptr<CloudBookmarkDatabaseLockArbiter> arbiter_;
    std::shared_ptr<CloudBookmarkSyncCoordinator> coordinator_;
};

// Runs one sync on each device at once (all begun before any answer is in); their results.
std::vector<std::uint64_t> syncAtOnce(const std::vector<SyncDevice*>& devices);

// Syncs the devices in turn until their trees agree (at most `rounds` rounds); answers whether
// they do.
bool syncUntilConverged(const std::vector<SyncDevice*>& devices, int rounds = 4);

// What `write` writes to the file descriptor it is given (a new temporary file).
std::string textWrittenTo(const std::function<void(int fileDescriptor)>& write);

// Passes every call to the device's arbiter; a test's wrapper changes some of them.
class ForwardingDatabase : public CloudBookmarkDatabaseCoordinating {
public:
    explicit ForwardingDatabase(std::shared_ptr<CloudBookmarkDatabaseLockArbiter> inner) : inner_(std::move(inner)) {}

    void didFinishFeatureTextMigration() override { inner_->didFinishFeatureTextMigration(); }
    bool lockForClient(const std::string& client) override { return inner_->lockForClient(client); }
    void unlockForClient(const std::string& client) override { inner_->unlockForClient(client); }
    bool openDatabase() override { return inner_->openDatabase(); }
    void closeDatabaseAndSave(bool save) override { inner_->closeDatabaseAndSave(save); }
    QNBookmarkDatabaseRef databaseRef() override { return inner_->databaseRef(); }
    bool isDatabaseOpen() override { return inner_->isDatabaseOpen(); }
    const KRTBookmarkDBAccess& databaseAccessor() const override { return inner_->databaseAccessor(); }
    std::int64_t localMigrationState() override { return inner_->localMigrationState(); }
    void setLocalMigrationState(std::int64_t state) override { inner_->setLocalMigrationState(state); }
    std::int64_t featureTextMigrationState() override { return inner_->featureTextMigrationState(); }
    void setFeatureTextMigrationState(std::int64_t state) override { inner_->setFeatureTextMigrationState(state); }

protected:
    std::shared_ptr<CloudBookmarkDatabaseLockArbiter> inner_;
};

}  // namespace bookmark_sync_testing
