/*
 * Drives a store through opening, schema migration, damage handling and closing, with queued work
 * run by hand so that the order is fixed. The test store records which schema steps ran and can
 * make one fail, and the delegate keeps the handler it is given so that a test decides when a
 * waiting open goes on. Opening starts the work, runs the scheduler until idle and reads the
 * status the completion left; no status means the open is still waiting. What really reached the
 * disk is then checked from outside, by a separate connection or by the raw bytes of the file.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteStore.h"
#include "Outside/SQLite/KRTSQLiteStoreDelegate.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace fs = std::filesystem;

namespace {

// A store whose version-1 schema is one table and whose migration to N adds column cN.
class TestStore : public KRTSQLiteStore {
public:
    TestStore(fs::path url, std::int32_t version) : KRTSQLiteStore(std::move(url)), version(version) {}
    TestStore(fs::path url, std::int32_t version, const outside::log::Handle& schemaLog)
        : KRTSQLiteStore(std::move(url), schemaLog), version(version) {}

    std::int32_t version;
    // The step that reports failure; -1 matches no step.
    std::int32_t failAt = -1;
    std::int32_t readOnlyAt = -1;  // this step leaves the connection unable to write its version
    std::vector<std::int32_t> steps;  // 1 for the creation, then each migration
    int willCloseCalls = 0;

protected:
    std::int32_t _currentSchemaVersion() override { return version; }
    int _createFreshDatabaseSchema() override {
        steps.push_back(1);
        // Hooks may open their own (nested) transaction, as the stores built on this do.
        int result = 0;
        database()->tryToPerformTransactionInBlock([&] {
            // The code is carried out through a captured variable, since the block itself can only
            // answer true or false.
            result = _KRTSQLiteDatabaseExecuteAndReturnError(database(), nullptr, "CREATE TABLE items (name TEXT)");
            return result == SQLITE_DONE;
        });
        return result;
    }
    int _migrateToSchemaVersion(std::int32_t target) override {
        steps.push_back(target);
        // The column is added before any failure is reported, so a failing step leaves a real
        // change that has to be rolled back.
        int rc = _KRTSQLiteDatabaseExecuteAndReturnError(
            database(), nullptr, "ALTER TABLE items ADD COLUMN c" + std::to_string(target) + " TEXT");
        // From here on, writes on this connection fail with SQLITE_READONLY. The step itself has
        // succeeded, so the failure falls on the write of the version number that follows.
        if (target == readOnlyAt) _KRTSQLiteDatabaseExecuteAndReturnError(database(), nullptr, "PRAGMA query_only = ON");
        return target == failAt ? SQLITE_ERROR : rc;
    }
    void _databaseWillClose() override { ++willCloseCalls; }
};

class RecordingDelegate : public KRTSQLiteStoreDelegate {
public:
    // Keeps the handler instead of calling it, which leaves the open suspended until the test
    // calls it, calls it twice or closes the store first.
    void sqliteStoreDidFailDatabaseIntegrityCheck(KRTSQLiteStore&, std::function<void()> handler) override {
        ++integrityFailures;
        pendingHandler = std::move(handler);
    }
    void sqliteStoreDidFallBackToInMemoryStore(KRTSQLiteStore&) override { ++fallBacks; }

    int integrityFailures = 0;
    int fallBacks = 0;
    std::function<void()> pendingHandler;
};

// Defaults of an ordinary open. Tests name just the flags that differ.
struct OpenFlags {
    bool checkIntegrity = true;
    bool createIfNeeded = true;
    bool fallBack = false;
    std::int64_t lockingPolicy = 0;
};

// Reads the bytes unchanged, for comparing a file before and after. A file that cannot be read
// gives an empty string.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::fstream::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

class SQLiteStore : public ::testing::Test {
protected:
    std::shared_ptr<TestStore> makeStore(std::int32_t version, fs::path url = {}) {
        auto store = std::make_shared<TestStore>(url.empty() ? file : url, version);
        // Stores of one test share this delegate, so its counters add up across them.
        store->setDelegate(delegate);
        return store;
    }
    // Opens and runs the queue; nothing when the open is still waiting.
    std::optional<std::int64_t> open(const std::shared_ptr<TestStore>& store, OpenFlags flags = {}) {
        // Cleared first, so that the result of an earlier open cannot be taken for this one's.
        openStatus.reset();
        // The completion writes to the fixture and not to a local, because it may run long after
        // this function has returned, once a delegate handler is called.
        store->openAndCheckIntegrity(flags.checkIntegrity, flags.createIfNeeded, flags.fallBack, flags.lockingPolicy,
                                     [this](std::int64_t s) { openStatus = s; });
        scheduler.runUntilIdle();
        return openStatus;
    }
    void close(const std::shared_ptr<TestStore>& store) {
        bool closed = false;
        // Capturing a local by reference works here because the scheduler is drained before the
        // function returns.
        store->closeWithCompletionHandler([&] { closed = true; });
        scheduler.runUntilIdle();
        ASSERT_TRUE(closed);
    }
    // Uses a connection of its own, so it shows what is stored in the file and not what a store
    // believes. -1 stands for a file that did not open or a version that could not be read.
    std::int32_t fileVersion(const fs::path& path) {
        auto db = KRTSQLiteDatabase::open(path);
        EXPECT_TRUE(db);
        return db ? (*db)->userVersion().valueOr(-1) : -1;
    }
    void writeGarbage(const fs::path& path) { std::ofstream(path, std::fstream::binary) << std::string(8192, 'x'); }

    // Declared first, so it is built before the other members and destroyed after them.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    // The Store directory does not exist at first, so a creating open has to make it. Tests that
    // plant a file there create it themselves.
    fs::path file = home / "Store" / "Items.db";
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // The status of the last open, also when a delegate finished it later.
    std::optional<std::int64_t> openStatus;
};

}  // namespace

TEST_F(SQLiteStore, NewFilePassesThroughEveryVersionInOrder) {
    auto store = makeStore(4);
    EXPECT_EQ(open(store), KRTSQLiteStore::statusOpened);
    // A new file is created at version 1 and then migrated through 2, 3 and 4; there is no
    // shortcut straight to the newest schema.
    EXPECT_EQ(store->steps, (std::vector<std::int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(store->databaseURL(), file);
    close(store);
    EXPECT_EQ(store->willCloseCalls, 1);
    EXPECT_FALSE(store->database());
    EXPECT_EQ(fileVersion(file), 4);
}

TEST_F(SQLiteStore, OlderFileRunsOnlyTheMissingSteps) {
    auto old = makeStore(2);
    ASSERT_EQ(open(old), KRTSQLiteStore::statusOpened);
    close(old);

    auto current = makeStore(4);
    EXPECT_EQ(open(current), KRTSQLiteStore::statusOpened);
    // The file is at version 2, so the creation and step 2 are not repeated.
    EXPECT_EQ(current->steps, (std::vector<std::int32_t>{3, 4}));
    close(current);
    EXPECT_EQ(fileVersion(file), 4);
}

TEST_F(SQLiteStore, FailedMigrationLeavesTheLastCompleteVersion) {
    auto failing = makeStore(4);
    failing->failAt = 3;
    EXPECT_EQ(open(failing), KRTSQLiteStore::statusSchemaFailed);
    EXPECT_FALSE(failing->database());
    {
        auto db = *KRTSQLiteDatabase::open(file);
        // Steps 1 and 2 were committed with their version numbers before step 3 failed, so the
        // file stands at 2 and not at 0.
        EXPECT_EQ(*db->userVersion(), 2);
        // The half-done step was rolled back with it.
        EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "SELECT c3 FROM items"), SQLITE_ERROR);
        // The table is empty, so SQLITE_DONE only says that column c2 exists.
        EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db, nullptr, "SELECT c2 FROM items"), SQLITE_DONE);
    }
    auto fixed = makeStore(4);
    EXPECT_EQ(open(fixed), KRTSQLiteStore::statusOpened);
    // The retry picks up at the step that failed. This works only because c3 was rolled back;
    // otherwise adding it again would fail.
    EXPECT_EQ(fixed->steps, (std::vector<std::int32_t>{3, 4}));
}

TEST_F(SQLiteStore, AFailedMigrationSaysWhichStageFailed) {
    struct Case {
        std::int32_t failAt, readOnlyAt;
        const char* logged;
    };
    // In the first case the step itself reports SQLITE_ERROR (1); in the second the step succeeds
    // and storing the version fails with SQLITE_READONLY (8). The first text stops at the colon,
    // as only the beginning of a message is compared.
    const Case cases[] = {
        {3, -1, "Failed to bring the database schema to version 3 (1): "},
        {-1, 3, "Failed to set the database schema version to 3: attempt to write a readonly database (8)"},
    };
    for (const auto& c : cases) {
        // Removes the whole directory, so that each case begins at version 1 with no side files
        // left over.
        fs::remove_all(file.parent_path());
        std::vector<std::string> logged;
        outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
        auto failing = makeStore(4);
        failing->failAt = c.failAt;
        failing->readOnlyAt = c.readOnlyAt;
        EXPECT_EQ(open(failing), KRTSQLiteStore::statusSchemaFailed) << c.logged;
        // The sink refers to the local vector, so it has to be removed before that vector goes out
        // of scope.
        outside::log::setSinkForTesting(nullptr);
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const auto& m) { return m.rfind(c.logged, 0) == 0; })) << c.logged;
        // Whichever stage failed, step 3 is undone as a whole and version 2 remains.
        EXPECT_EQ(fileVersion(file), 2) << c.logged;
    }
}

// A store given its own channel hears of its schema's failures there, not on the wrapper's.
TEST_F(SQLiteStore, SchemaFailuresAreLoggedToTheStoresChannel) {
    static const outside::log::Handle storeLog("com.zantic.test", "items");
    std::vector<outside::log::Record> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r); });
    auto failing = std::make_shared<TestStore>(file, 4, storeLog);
    failing->readOnlyAt = 3;
    EXPECT_EQ(open(failing), KRTSQLiteStore::statusSchemaFailed);
    outside::log::setSinkForTesting(nullptr);
    auto it = std::find_if(logged.begin(), logged.end(),
                           [](const auto& r) { return r.message.rfind("Failed to set the database schema version to 3", 0) == 0; });
    ASSERT_NE(it, logged.end());
    EXPECT_EQ(it->subsystem, "com.zantic.test");
    EXPECT_EQ(it->category, "items");
}

TEST_F(SQLiteStore, RefusesWhatItCannotOpen) {
    auto store = makeStore(2);
    EXPECT_EQ(open(store, {.createIfNeeded = false}), KRTSQLiteStore::statusCouldNotOpen);
    // Being refused must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(open(store, {.lockingPolicy = 2}), KRTSQLiteStore::statusCouldNotOpen);

    ASSERT_EQ(open(store, {.lockingPolicy = KRTSQLiteStore::lockingPolicyExclusive}), KRTSQLiteStore::statusOpened);
    // A second open of the same store is refused without disturbing the first, whose lock still
    // keeps the other connection out below.
    EXPECT_EQ(open(store), KRTSQLiteStore::statusCouldNotOpen);  // already open
    KRTSQLiteDatabase::OpenOptions noWait;
    noWait.busyTimeout = std::chrono::milliseconds(0);
    auto intruder = KRTSQLiteDatabase::open(file, noWait);
    ASSERT_FALSE(intruder);
    EXPECT_EQ(intruder.error().code, SQLITE_BUSY);
    close(store);

    // A file written by a newer version is left alone.
    auto older = makeStore(1);
    // The file is at version 2 and this store knows only version 1. No step runs and the file
    // keeps its version.
    EXPECT_EQ(open(older), KRTSQLiteStore::statusSchemaFailed);
    EXPECT_TRUE(older->steps.empty());
    EXPECT_EQ(fileVersion(file), 2);
}

TEST_F(SQLiteStore, DamagedFileIsReportedAndSetAsideNotLost) {
    fs::create_directories(file.parent_path());
    writeGarbage(file);
    const auto garbage = contents(file);

    auto store = makeStore(2);
    // Reporting damage suspends the open: there is no status until the handler is called.
    EXPECT_FALSE(open(store)) << "the open waits for the delegate";
    ASSERT_EQ(delegate->integrityFailures, 1);
    // Lets the open go on: the damaged file is renamed with .corrupt appended and a new one is
    // built from version 1.
    delegate->pendingHandler();
    delegate->pendingHandler();  // a second call changes nothing
    scheduler.runUntilIdle();
    EXPECT_EQ(openStatus, KRTSQLiteStore::statusOpened);

    fs::path setAside = file;
    setAside += ".corrupt";
    EXPECT_EQ(contents(setAside), garbage);
    EXPECT_EQ(store->steps, (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(delegate->fallBacks, 0);
    close(store);
    EXPECT_EQ(fileVersion(file), 2);
}

TEST_F(SQLiteStore, DamagedPagesFailTheIntegrityCheck) {
    {
        auto store = makeStore(1);
        ASSERT_EQ(open(store), KRTSQLiteStore::statusOpened);
        // 300 names of 200 bytes are about 60000 bytes, enough to fill well over four pages of
        // 4096 bytes, so the page damaged below is in use.
        for (int i = 0; i < 300; ++i)
            _KRTSQLiteDatabaseExecuteAndReturnError(store->database(), nullptr, "INSERT INTO items VALUES (?)",
                                                    {std::string(200, char('a' + i % 26))});
        _KRTSQLiteDatabaseExecuteAndReturnError(store->database(), nullptr, "CREATE INDEX byName ON items (name)");
        // Moves the rows out of the write-ahead log into the main file, so that the overwrite
        // below hits live data.
        store->savePendingChangesBeforeTermination();
        close(store);
    }
    {
        std::fstream f(file, std::fstream::in | std::fstream::out | std::fstream::binary);
        // With 4096-byte pages this overwrites exactly the fourth one. The header stays valid, so
        // the damage has to be found by the integrity check.
        f.seekp(4096 * 3);
        f << std::string(4096, '\x7f');
    }
    const auto damaged = contents(file);
    auto store = makeStore(1);
    EXPECT_EQ(open(store, {.createIfNeeded = false}), std::nullopt);
    ASSERT_EQ(delegate->integrityFailures, 1);
    delegate->pendingHandler();
    scheduler.runUntilIdle();
    // A status of its own, distinct from the one for a file that could not be opened.
    EXPECT_EQ(openStatus, KRTSQLiteStore::statusDamaged);
    // Without leave to create a new file the damaged one stays exactly where and as it was.
    EXPECT_EQ(contents(file), damaged);
}

TEST_F(SQLiteStore, FallsBackToMemoryAndTellsTheDelegate) {
    fs::create_directories(file.parent_path());
    writeGarbage(file);
    auto store = makeStore(3);
    // The result is ignored because the open only waits at this point; the status is read after
    // the handler has run.
    open(store, {.createIfNeeded = false, .fallBack = true});
    ASSERT_EQ(delegate->integrityFailures, 1);
    delegate->pendingHandler();
    scheduler.runUntilIdle();
    EXPECT_EQ(openStatus, KRTSQLiteStore::statusOpened);
    EXPECT_EQ(delegate->fallBacks, 1);
    EXPECT_EQ(store->databaseURL(), KRTSQLiteDatabase::inMemoryDatabaseURL());
    // The in-memory database starts empty, so it passes through the same steps as a new file.
    EXPECT_EQ(store->steps, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(store->database(), nullptr, "INSERT INTO items (c3) VALUES (?)", {"x"}),
              SQLITE_DONE);

    auto missing = makeStore(1, home / "missing" / "Other.db");
    // A missing file is not damage, so this open falls back at once, without waiting for a
    // handler.
    EXPECT_EQ(open(missing, {.createIfNeeded = false, .fallBack = true}), KRTSQLiteStore::statusOpened);
    EXPECT_EQ(delegate->fallBacks, 2);
}

TEST_F(SQLiteStore, CloseRunsAfterPendingWork) {
    auto store = makeStore(1);
    ASSERT_EQ(open(store), KRTSQLiteStore::statusOpened);
    std::vector<std::string> order;
    // Nothing runs until the scheduler is drained, so the write, the close and the last check are
    // all queued before the first of them starts.
    store->databaseQueue()->async([&] {
        order.push_back("write");
        EXPECT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(store->database(), nullptr, "INSERT INTO items VALUES (?)", {"kept"}),
                  SQLITE_DONE);
    });
    store->closeWithCompletionHandler([&] { order.push_back("closed"); });
    // Queued behind the close, this must find the database already gone.
    store->databaseQueue()->async([&] { order.push_back(store->database() ? "still open" : "after close"); });
    scheduler.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"write", "closed", "after close"}));

    auto db = *KRTSQLiteDatabase::open(file);
    auto rows = KRTSQLiteDatabaseFetch(db, "SELECT name FROM items");
    // The row is read back from the file, so the write finished before the close and was not
    // dropped by it.
    EXPECT_EQ(rows.nextObject()->stringAtIndex(0), "kept");
}

TEST_F(SQLiteStore, CloseWhileTheDelegateDecidesEndsTheOpen) {
    fs::create_directories(file.parent_path());
    writeGarbage(file);
    auto store = makeStore(1);
    open(store);
    ASSERT_EQ(delegate->integrityFailures, 1);
    close(store);
    // The handler arrives after the close. It must neither reopen the store nor move the file
    // aside, yet the caller of the open still gets a status.
    delegate->pendingHandler();
    scheduler.runUntilIdle();
    EXPECT_EQ(openStatus, KRTSQLiteStore::statusCouldNotOpen);
    EXPECT_FALSE(store->database());
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(SQLiteStore, SavingBeforeTerminationEmptiesTheWriteAheadLog) {
    auto store = makeStore(1);
    ASSERT_EQ(open(store), KRTSQLiteStore::statusOpened);
    store->databaseQueue()->async(
        [&] { _KRTSQLiteDatabaseExecuteAndReturnError(store->database(), nullptr, "INSERT INTO items VALUES (?)", {"x"}); });
    scheduler.runUntilIdle();
    fs::path wal = file;
    wal += "-wal";
    // Makes sure there is something to empty; otherwise the check at the end would prove nothing.
    ASSERT_GT(fs::file_size(wal), 0u);
    // Called directly and checked without running the scheduler again, so the work must be
    // finished when the call returns.
    store->savePendingChangesBeforeTermination();
    // The log is cut to zero length but still exists, as the store remains open; asking for the
    // size of a missing file would throw.
    EXPECT_EQ(fs::file_size(wal), 0u);
}
