// The lock arbiter over a real bookmark database file: the counted lock, the open state on top
// of it, and the database-wide migration states, which a read never commits and a write keeps.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseAccessProvider.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseLockArbiter.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

struct CountingDelegate : CloudBookmarkDatabaseLockArbiterDelegate {
    int acquired = 0;
    void databaseLockArbiterDidAcquireDatabaseLock(CloudBookmarkDatabaseLockArbiter&) override { ++acquired; }
};

class CloudBookmarkDatabaseLockArbiterTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    KRTBookmarkDBAccess accessor{home / "Bookmarks.db"};
    CloudBookmarkDatabaseLockArbiter arbiter{accessor};

    void onMain(const std::function<void()>& work) {
        runMainUntilFinished([&](std::function<void()> finished) {
            work();
            finished();
        });
    }
    std::optional<outside::Data> storedValue(const std::string& key) {
        auto db = accessor.createDatabaseWithoutLock();
        EXPECT_TRUE(accessor.openDatabase(db));
        auto value = accessor.copyStateValueForKey(key, db);
        accessor.closeDatabase(db, false);
        return value;
    }
    std::int64_t storedFeatureTextState() {
        auto db = accessor.createDatabaseWithoutLock();
        EXPECT_TRUE(accessor.openDatabase(db));
        auto value = accessor.featureTextMigrationState(db);
        accessor.closeDatabase(db, false);
        return value;
    }
};

TEST_F(CloudBookmarkDatabaseLockArbiterTest, LocksAreCountedAndOpeningNeedsTheLock) {
    auto delegate = std::make_shared<CountingDelegate>();
    arbiter.setDelegate(delegate);
    EXPECT_EQ(arbiter.delegate().lock(), delegate);
    onMain([&] {
        EXPECT_FALSE(arbiter.openDatabase()) << "not locked";
        arbiter.unlockForClient("Test");
        EXPECT_EQ(arbiter.databaseLockCount(), 0);

        ASSERT_TRUE(arbiter.lockForClient("First"));
        auto handle = arbiter.databaseRef();
        ASSERT_TRUE(arbiter.lockForClient("Second"));
        EXPECT_EQ(arbiter.databaseRef(), handle) << "a second lock makes no new handle";
        EXPECT_EQ(delegate->acquired, 1);

        EXPECT_TRUE(arbiter.openDatabase());
        EXPECT_FALSE(arbiter.openDatabase()) << "already open";
        arbiter.closeDatabaseAndSave(true);
        EXPECT_FALSE(arbiter.isDatabaseOpen());

        arbiter.unlockForClient("Second");
        EXPECT_TRUE(arbiter.databaseRef());
        arbiter.unlockForClient("First");
        EXPECT_FALSE(arbiter.databaseRef());
        EXPECT_EQ(arbiter.databaseLockCount(), 0);

        // Unlocked while still open: the flag stays until the next lock, whose new handle
        // can be opened again.
        ASSERT_TRUE(arbiter.lockForClient("Careless"));
        ASSERT_TRUE(arbiter.openDatabase());
        arbiter.unlockForClient("Careless");
        EXPECT_TRUE(arbiter.isDatabaseOpen());
        ASSERT_TRUE(arbiter.lockForClient("Next"));
        EXPECT_TRUE(arbiter.openDatabase());
        arbiter.closeDatabaseAndSave(false);
        arbiter.unlockForClient("Next");
        EXPECT_EQ(delegate->acquired, 3);
    });

    // Off the main queue nothing is touched and the reads give their failure values.
    std::int64_t migration = 5, featureText = 5;
    std::thread([&] {
        migration = arbiter.localMigrationState();
        featureText = arbiter.featureTextMigrationState();
        EXPECT_FALSE(arbiter.lockForClient("Background"));
    }).join();
    EXPECT_EQ(migration, -1);
    EXPECT_EQ(featureText, 0);
    EXPECT_EQ(arbiter.databaseLockCount(), 0);
}

TEST_F(CloudBookmarkDatabaseLockArbiterTest, StateReadsCommitNothingAndWritesAreKept) {
    const outside::Data pending{1, 2, 3};
    onMain([&] {
        // A client holds the handle open with an edit not yet saved: a state read leaves both
        // the handle and the edit as they were.
        ASSERT_TRUE(arbiter.lockForClient("Client"));
        auto db = arbiter.databaseRef();
        ASSERT_TRUE(accessor.openDatabase(db));
        ASSERT_TRUE(accessor.setStateValue(pending, "pending", db));
        EXPECT_EQ(arbiter.localMigrationState(), 0);
        EXPECT_EQ(arbiter.featureTextMigrationState(), 0);
        EXPECT_TRUE(db->isOpen());
        EXPECT_EQ(accessor.copyStateValueForKey("pending", db), pending);
        // A write goes into that same transaction, and is the holder's to keep or drop.
        arbiter.setLocalMigrationState(1);
        EXPECT_TRUE(db->isOpen());
        EXPECT_EQ(arbiter.localMigrationState(), 1);
        accessor.closeDatabase(db, false);
        arbiter.unlockForClient("Client");
    });
    EXPECT_FALSE(storedValue("pending")) << "a state read or write committed the client's edit";
    onMain([&] { EXPECT_EQ(arbiter.localMigrationState(), 0); });

    onMain([&] {
        // Unlocked: the write takes a lock of its own and saves.
        arbiter.setLocalMigrationState(2);
        EXPECT_EQ(arbiter.databaseLockCount(), 0);
        EXPECT_EQ(arbiter.localMigrationState(), 2);
        arbiter.didFinishFeatureTextMigration();
        EXPECT_EQ(arbiter.featureTextMigrationState(), 2);

        // Open through the arbiter: the write goes into that transaction, kept by its close.
        ASSERT_TRUE(arbiter.lockForClient("Sync coordinator"));
        ASSERT_TRUE(arbiter.openDatabase());
        arbiter.setFeatureTextMigrationState(1);
        EXPECT_TRUE(arbiter.isDatabaseOpen());
        EXPECT_EQ(arbiter.featureTextMigrationState(), 1);
        EXPECT_EQ(arbiter.databaseLockCount(), 1);
        arbiter.closeDatabaseAndSave(true);
        arbiter.unlockForClient("Sync coordinator");
    });
    EXPECT_EQ(storedFeatureTextState(), 1);
}

TEST_F(CloudBookmarkDatabaseLockArbiterTest, StartingTheMigrationOverMakesTheDeviceANewOne) {
    const std::string first = accessor.copyDeviceIdentifier();
    ASSERT_FALSE(first.empty());
    std::string afterOtherStates, afterLockedReset, afterOpenReset;
    onMain([&] {
        // Only state 0 forgets the identifier; other states keep it, a background write
        // changes nothing.
        arbiter.setLocalMigrationState(1);
        arbiter.setFeatureTextMigrationState(0);
        afterOtherStates = accessor.copyDeviceIdentifier();
    });
    std::thread([&] { arbiter.setLocalMigrationState(0); }).join();
    EXPECT_EQ(accessor.copyDeviceIdentifier(), first) << "a refused write reset the identifier";
    onMain([&] {
        // Unlocked: the write takes its own lock.
        arbiter.setLocalMigrationState(0);
        EXPECT_EQ(arbiter.localMigrationState(), 0);
        afterLockedReset = accessor.copyDeviceIdentifier();

        // Open through the arbiter: the same within the holder's transaction.
        arbiter.setLocalMigrationState(2);
        ASSERT_TRUE(arbiter.lockForClient("Sync coordinator"));
        ASSERT_TRUE(arbiter.openDatabase());
        arbiter.setLocalMigrationState(0);
        afterOpenReset = accessor.copyDeviceIdentifier();
        arbiter.closeDatabaseAndSave(true);
        arbiter.unlockForClient("Sync coordinator");
        EXPECT_EQ(arbiter.localMigrationState(), 0);
    });
    EXPECT_EQ(afterOtherStates, first);
    EXPECT_FALSE(afterLockedReset.empty());
    EXPECT_NE(afterLockedReset, first);
    EXPECT_FALSE(afterOpenReset.empty());
    EXPECT_NE(afterOpenReset, afterLockedReset);
}

// The accessors the service works with: the browser's bookmarks, and each owner's tab collection.
TEST(CloudBookmarkDatabaseAccessProvider, MakesTheBookmarksAndTheTabCollectionAccessors) {
    EXPECT_EQ(CloudBookmarkDatabaseAccessProvider::bookmarkDatabaseAccessor().databasePath(), KRTBookmarkDBAccess::databasePathForCollection(0, 0));
    for (std::int64_t owner : {0, 3}) {
        SCOPED_TRACE(owner);
        const auto path = CloudBookmarkDatabaseAccessProvider::tabGroupDatabaseAccessorWithStoreOwner(owner).databasePath();
        EXPECT_EQ(path, KRTBookmarkDBAccess::databasePathForCollection(1, owner));
        EXPECT_NE(path, KRTBookmarkDBAccess::databasePathForCollection(0, 0));
    }
}

}  // namespace
