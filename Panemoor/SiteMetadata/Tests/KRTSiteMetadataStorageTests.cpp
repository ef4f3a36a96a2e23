/*
 * Checks what the touch icon settings store and the site metadata image cache leave on disk, and
 * what they report when a file cannot be used. The store tests open SQLite files in a temporary
 * directory, sometimes written by hand beforehand, and look at them again through separate
 * connections. The cache tests save through one cache and read through a new one on the same
 * folder, which shows that a value came from disk and not from memory. Most cache tests run queued
 * work on a TestScheduler, and the last one uses real threads to see that termination waits for a
 * pending write.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Log/Enabled.h"
#include "Outside/Log/Log.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataImageCache.h"
#include "Panemoor/SiteMetadata/KRTTouchIconCacheSettingsSQLiteStore.h"
#include "Panemoor/SiteMetadata/Tests/SiteMetadataLogRecorder.h"

namespace {

using outside::dispatch::TestScheduler;
using outside::imaging::Bitmap;
using outside::imaging::Image;

// Sample values that differ from the defaults, so that a column lost on the way shows up. No
// database id and no UUID are set, which makes the entry a new one to the store.
KRTTouchIconCacheSettingsEntry::Fields storageTestFields(std::string host) {
    KRTTouchIconCacheSettingsEntry::Fields f;
    f.host = std::move(host);
    // The quarter second is exact in binary, so the date can be compared for equality after its
    // trip through a REAL column.
    f.lastRequestDate = outside::Date{820000000.25};
    f.requestCount = 5;
    f.iconInCache = true;
    f.requestDidSucceed = true;
    // With requestDidSucceed this makes two flags, which the round trip test reads back as a
    // combined value of 3.
    f.higherPriorityIconDownloadFailedDueToNetworkError = true;
    f.lastResponseStatusCode = 200;
    f.transparencyAnalysisResult = 3;
    return f;
}

// Reads the version through a connection of its own, so it also works while a store has the file
// open. It gives -1 both when the file does not open and when the version cannot be read.
int storageTestUserVersion(const std::filesystem::path& file) {
    auto db = KRTSQLiteDatabase::open(file);
    if (!db) return -1;
    auto version = (*db)->userVersion();
    (*db)->close();
    return version ? *version : -1;
}

// Returns nothing because the ASSERT macros need a void function. A failed one leaves only this
// helper, and the calling test goes on with its failure recorded.
void storageTestExecute(const std::filesystem::path& file, const std::vector<std::string>& statements) {
    auto db = KRTSQLiteDatabase::open(file);
    ASSERT_TRUE(db);
    for (const auto& sql : statements) {
        int code = _KRTSQLiteDatabaseExecuteAndReturnError(*db, nullptr, sql);
        // Some statements end by yielding a row instead of being done, so both codes count as
        // success.
        ASSERT_TRUE(code == SQLITE_DONE || code == SQLITE_ROW) << sql << ": " << (*db)->lastErrorMessage();
    }
    (*db)->close();
}

// Entries are not changed in place: a save and an added request each give back another entry. The
// database id decides what a save does, as an entry without one is inserted and an entry with one
// updates its row.
TEST(KRTTouchIconCacheSettingsStoreTest, EntriesRoundTripAndSavesInsertThenUpdate) {
    outside::testing::TemporaryDirectory directory;
    auto file = directory / "TouchIconCacheSettings.db";
    auto store = KRTTouchIconCacheSettingsSQLiteStore::initWithDatabaseURL(file);
    ASSERT_TRUE(store);
    EXPECT_EQ(storageTestUserVersion(file), 4);
    EXPECT_TRUE(store->allEntries().empty());

    auto fresh = std::make_shared<KRTTouchIconCacheSettingsEntry>(storageTestFields("example.test"));
    auto inserted = std::static_pointer_cast<const KRTTouchIconCacheSettingsEntry>(store->saveEntry(fresh));
    ASSERT_TRUE(inserted);
    // The id given by the insert is found only in the returned entry, so that is the one to build
    // on.
    EXPECT_NE(inserted->databaseID(), 0);
    auto read = store->touchIconEntryWithHost("example.test");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->isEqual(*inserted));  // flags 3, the date, no UUID: all as written
    EXPECT_EQ(read->downloadStatusFlags(), 3u);
    EXPECT_FALSE(read->UUIDString());

    // Derived from the inserted entry: the request count goes from 5 to 6 and the id is kept,
    // which turns the next save into an update.
    auto next = inserted->entryByAddingRequestInUserLoadedWebPage(true, false, false, 404, 0, false, std::string("ABC"));
    EXPECT_EQ(next->requestCount(), 6);
    EXPECT_EQ(next->databaseID(), inserted->databaseID());
    ASSERT_TRUE(store->saveEntry(next));
    auto all = store->allEntries();
    ASSERT_EQ(all.size(), 1u);  // updated the row, not a second one
    auto updated = std::static_pointer_cast<const KRTTouchIconCacheSettingsEntry>(all[0]);
    EXPECT_EQ(updated->lastResponseStatusCode(), 404);
    EXPECT_EQ(updated->UUIDString(), "ABC");

    // A second row for the host is refused by the unique host column.
    EXPECT_FALSE(store->saveEntry(std::make_shared<KRTTouchIconCacheSettingsEntry>(storageTestFields("example.test"))));
    EXPECT_TRUE(store->deleteEntryWithHost("example.test"));
    EXPECT_FALSE(store->touchIconEntryWithHost("example.test"));
    // Closing a store that is already closed has to do no harm.
    store->close();
    store->close();
}

// The write-ahead-log checkpoint runs inside a system transaction, so the process is not ended
// for being idle meanwhile; the transaction ends with it.
TEST(KRTTouchIconCacheSettingsStoreTest, TheCheckpointHoldsASystemTransaction) {
    // The transaction is over by the time the call returns, so the count is sampled from inside,
    // at the moment the checkpoint writes its log line.
    outside::testing::TemporaryDirectory directory;
    auto store = KRTTouchIconCacheSettingsSQLiteStore::initWithDatabaseURL(directory / "TouchIconCacheSettings.db");
    ASSERT_TRUE(store);
    const std::size_t before = outside::ipc::Transaction::activeCount();
    // Stays empty if the line never comes, which separates a checkpoint that did not run from one
    // without a transaction.
    std::optional<std::size_t> during;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (record.message.rfind("Checkpointed write ahead log (WAL).", 0) == 0) during = outside::ipc::Transaction::activeCount();
    });
    // Emptying the table is what sets off the checkpoint.
    EXPECT_TRUE(store->deleteAllEntries());
    // The sink refers to local variables, so it is taken away before they go out of scope.
    outside::log::setSinkForTesting(nullptr);
    ASSERT_TRUE(during) << "the checkpoint ran";
    // Exactly one transaction more than before, whatever others were already active.
    EXPECT_EQ(*during, before + 1);
    EXPECT_EQ(outside::ipc::Transaction::activeCount(), before);
}

TEST(KRTTouchIconCacheSettingsStoreTest, MigratesOlderFilesAndRefusesDamagedOnes) {
    outside::testing::TemporaryDirectory directory;
    auto v3 = directory / "v3.db";
    // A version 3 file written by hand: its table has no column for the last response status code.
    // The version is set by the last statement, once the table and its row exist.
    storageTestExecute(v3, {"CREATE TABLE cache_settings (id INTEGER PRIMARY KEY AUTOINCREMENT,host TEXT NOT NULL UNIQUE,"
                            "last_request_date REAL NOT NULL,last_request_was_in_user_loaded_page BOOLEAN NOT NULL DEFAULT 0,"
                            "request_count INTEGER NOT NULL DEFAULT 0,icon_is_in_cache BOOLEAN NOT NULL DEFAULT 0,"
                            "download_status_flags INTEGER NOT NULL DEFAULT 0,extracted_color BLOB NULL,"
                            "transparency_analysis_result INTEGER NOT NULL DEFAULT 0,uuid TEXT NULL)",
                            "INSERT INTO cache_settings (host, last_request_date) VALUES ('old.test', 1.0)",
                            "PRAGMA user_version = 3"});
    auto store = KRTTouchIconCacheSettingsSQLiteStore::initWithDatabaseURL(v3);
    ASSERT_TRUE(store);
    auto old = store->touchIconEntryWithHost("old.test");
    ASSERT_TRUE(old);
    // The row from before the migration survives it and reads as 0 in the new column.
    EXPECT_EQ(old->lastResponseStatusCode(), 0);
    store->close();
    // Checked through a new connection, so the version 4 is really in the file.
    EXPECT_EQ(storageTestUserVersion(v3), 4);

    auto newer = directory / "v9.db";
    storageTestExecute(newer, {"CREATE TABLE other (x)", "PRAGMA user_version = 9"});
    // Opening succeeds although the file has none of the store's tables: version 9 is above 4, so
    // no step is run on it.
    ASSERT_TRUE(KRTTouchIconCacheSettingsSQLiteStore::initWithDatabaseURL(newer));
    EXPECT_EQ(storageTestUserVersion(newer), 9);  // a newer file is left alone

    auto damaged = directory / "damaged.db";
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before the store opens the file.
    std::ofstream(damaged) << "this is not a database, only text that is long enough to look like a header";
    EXPECT_FALSE(KRTTouchIconCacheSettingsSQLiteStore::initWithDatabaseURL(damaged));
}

// Only the red value varies, so a test can recognise its image by one byte of a pixel.
Bitmap storageTestBitmap(std::uint8_t red) { return Bitmap::filled(4, 4, red, 10, 20); }

// A failed step is rolled back and leaves the file at its version; what failed is reported with
// the concrete store's name, and a file that is no database fails where the log is switched on.
TEST(KRTTouchIconCacheSettingsStoreTest, FailuresAreReportedWithTheStepAndTheStoresName) {
    outside::testing::TemporaryDirectory directory;
    auto withoutTable = directory / "v3-without-table.db";
    // Claims version 3 but lacks the settings table, so the step to version 4 has nothing to work
    // on and fails.
    storageTestExecute(withoutTable, {"CREATE TABLE other (x)", "INSERT INTO other VALUES (1)", "PRAGMA user_version = 3"});
    SiteMetadataLogRecorder log;
    EXPECT_FALSE(KRTTouchIconCacheSettingsSQLiteStore::initWithDatabaseURL(withoutTable));
    // Still 3: had the version gone up in spite of the failure, the next opening would skip the
    // step.
    EXPECT_EQ(storageTestUserVersion(withoutTable), 3);
    EXPECT_TRUE(log.hasLineStartingWith("Failed to execute migration sql statement: KRTTouchIconCacheSettingsSQLiteStore "));

    auto damaged = directory / "damaged.db";
    std::ofstream(damaged) << "this is not a database, only text that is long enough to look like a header";
    EXPECT_FALSE(KRTTouchIconCacheSettingsSQLiteStore::initWithDatabaseURL(damaged));
    // SQLite does not look at the content when it opens a file, so the damage is noticed at the
    // first real access, here the change of the journal mode.
    EXPECT_TRUE(log.hasLineStartingWith("Failed to enable write-ahead logging on cache settings store at "));
}

TEST(KRTTouchIconCacheSettingsStoreTest, AFileThatCannotBeOpenedIsAlwaysReportedOnTheEnginesLog) {
    outside::testing::TemporaryDirectory directory;
    SiteMetadataLogRecorder log;
    // Even with default-level records turned off, the open failure is written.
    outside::log::setLevelEnabled(outside::log::Level::Default, false);
    // SQLite creates a missing file but not a missing folder, so the opening itself fails.
    EXPECT_FALSE(KRTTouchIconCacheSettingsSQLiteStore::initWithDatabaseURL(directory / "no such folder" / "settings.db"));
    // The switch holds for the whole process, so it is turned back on for the tests that follow.
    outside::log::setLevelEnabled(outside::log::Level::Default, true);
    EXPECT_TRUE(log.hasLineOnHandleStartingWith("com.zantic.WebEngine", "Always", "Failed to open cache settings store at "));
}

// The fixture is the cache's delegate itself and records the callbacks it receives.
class KRTSiteMetadataImageCacheTest : public ::testing::Test, public KRTSiteMetadataImageCacheDelegate {
protected:
    // Gives back a cache whose settings have been read. The delegate is set before the set-up
    // starts, or the callback for the loaded settings would have nobody to go to.
    std::shared_ptr<KRTSiteMetadataImageCache> makeCache(std::optional<std::filesystem::path> directory) {
        auto cache = KRTSiteMetadataImageCache::make(directory);
        // The test framework owns the fixture, so the pointer gets a deleter that does nothing.
        delegateHandle = std::shared_ptr<KRTSiteMetadataImageCacheDelegate>(this, [](auto*) {});
        cache->setDelegate(delegateHandle);
        cache->setUpImageCache();
        scheduler.runUntilIdle();
        return cache;
    }
    void siteMetadataImageCacheDidFinishLoadingImageForKeyString(KRTSiteMetadataImageCache&, const outside::imaging::ImagePtr& image,
                                                                 const std::string& key) override {
        // Notes whether an image came with the key; a load that found nothing is reported with a
        // null image.
        loaded.push_back({key, image != nullptr});
    }
    void siteMetadataImageCacheDidFinishLoadingSettings(KRTSiteMetadataImageCache&) override { ++settingsLoaded; }

    TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    // Keeps the handle alive between calls, so the delegate does not depend on the cache owning
    // it.
    std::shared_ptr<KRTSiteMetadataImageCacheDelegate> delegateHandle;
    std::vector<std::pair<std::string, bool>> loaded;
    int settingsLoaded = 0;
};

// Follows a key from the first lookup to its file and back through a second cache.
TEST_F(KRTSiteMetadataImageCacheTest, LoadsMarkMissingKeysAndSavedImagesComeBackFromDisk) {
    auto images = directory / "Images";
    auto cache = makeCache(images);
    EXPECT_EQ(settingsLoaded, 1);

    KRTSiteMetadataImageState state;
    EXPECT_EQ(cache->imageForKeyString("", &state), nullptr);
    EXPECT_EQ(state, KRTSiteMetadataImageState::Available);  // no lookup for an empty key
    // The first lookup can only say Unknown, but it starts a load in the background; once that is
    // over the state is Missing.
    EXPECT_EQ(cache->imageForKeyString("absent.test", &state), nullptr);
    EXPECT_EQ(state, KRTSiteMetadataImageState::Unknown);
    scheduler.runUntilIdle();
    EXPECT_EQ(cache->imageStateForKeyString("absent.test"), KRTSiteMetadataImageState::Missing);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_FALSE(loaded[0].second);

    bool saved = false;
    cache->saveImageToDisk(Image::withBitmap(storageTestBitmap(200)), "example.test", [&](bool ok) { saved = ok; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(saved);
    auto file = cache->_fileLocationForKeyString("example.test");
    ASSERT_TRUE(file && std::filesystem::exists(*file));
    // Named by the key's digest, never by the key itself.
    EXPECT_EQ(file->filename().string().find("example"), std::string::npos);
    EXPECT_EQ(file->extension(), ".png");

    cache->setSetting(outside::Value(std::int64_t(7)), "version");
    scheduler.runUntilIdle();
    cache->savePendingChangesBeforeTermination();
    // Starts as true, so the false checked below proves that the handler was called and the save
    // refused.
    bool afterTermination = true;
    cache->saveImageToDisk(Image::withBitmap(storageTestBitmap(1)), "late.test", [&](bool ok) { afterTermination = ok; });
    scheduler.runUntilIdle();
    EXPECT_FALSE(afterTermination);

    // A new cache on the same directory reads the file back, and the settings.
    loaded.clear();
    auto reopened = makeCache(images);
    EXPECT_EQ(reopened->settingForKey("version"), outside::Value(std::int64_t(7)));
    std::vector<KRTSiteMetadataImageState> states;
    // Both requests are made before the scheduler runs, so the second arrives while the first is
    // waiting for the file.
    reopened->getImageForKeyString("example.test", [&](auto image, auto st) {
        states.push_back(st);
        ASSERT_TRUE(image);
        // The red value given to the saved bitmap, so the pixels really come from the file.
        EXPECT_EQ(image->decodedBitmap()->pixel(0, 0)[0], 200);
    });
    reopened->getImageForKeyString("example.test", [&](auto, auto st) { states.push_back(st); });
    scheduler.runUntilIdle();
    EXPECT_EQ(states, (std::vector<KRTSiteMetadataImageState>{KRTSiteMetadataImageState::Available, KRTSiteMetadataImageState::Available}));
    EXPECT_EQ(loaded.size(), 1u);  // one read for two waiting requests
}

// Settings changed before set-up has read the file are laid over it: the file's other keys
// survive, in memory and on disk, and so do the changes.
// A write on its way to disk keeps the process from being ended abruptly until it is over.
TEST_F(KRTSiteMetadataImageCacheTest, AWriteHoldsOffSuddenTerminationUntilItIsOver) {
    auto cache = makeCache(directory / "Images");
    ASSERT_FALSE(Velloway::SuddenTerminationDisabler::suddenTerminationDisabled());
    // Looks at each step of the save, each time one step further behind the work queued by then.
    std::vector<bool> held;
    // Records the state and queues itself again until its steps run out, so look(4) takes five
    // samples: one at once and four between pieces of queued work. It captures itself by
    // reference, so the scheduler must finish before it goes out of scope.
    std::function<void(int)> look = [&](int steps) {
        held.push_back(Velloway::SuddenTerminationDisabler::suddenTerminationDisabled());
        if (steps > 0) outside::dispatch::Queue::global()->async([&look, steps] { look(steps - 1); });
    };
    bool saved = false;
    cache->saveImageToDisk(Image::withBitmap(storageTestBitmap(9)), "guarded.test", [&](bool ok) { saved = ok; });
    look(4);
    scheduler.runUntilIdle();
    EXPECT_TRUE(saved);
    // Which of the samples falls within the write depends on how the work is queued, so one that
    // shows the hold is enough.
    EXPECT_NE(std::find(held.begin(), held.end(), true), held.end()) << "held while the write waited";
    EXPECT_FALSE(Velloway::SuddenTerminationDisabler::suddenTerminationDisabled()) << "let go once it is over";
}

TEST_F(KRTSiteMetadataImageCacheTest, SettingsChangedBeforeTheFileIsReadKeepTheFile) {
    // The changes are laid over the file in both orders: before the set-up is asked for, and after
    // it is asked for but before the scheduler has let it read.
    for (const bool setUpAskedFirst : {false, true}) {
        SCOPED_TRACE(setUpAskedFirst ? "changed while the file is being read" : "changed before set-up");
        // A folder for each round, so the second does not find the settings of the first.
        outside::testing::TemporaryDirectory home;
        const auto images = home / "Images";
        {
            auto cache = makeCache(images);
            cache->setSetting(outside::Value(std::int64_t(7)), "TemplateIconCacheVersion");
            cache->setSetting(outside::Value(std::string("a")), "kept");
            cache->setSetting(outside::Value(std::string("x")), "removed");
            scheduler.runUntilIdle();
            // Puts version 7, kept and removed in the file, which the next cache has not read when
            // its changes are made.
            cache->savePendingChangesBeforeTermination();
            scheduler.runUntilIdle();
        }
        auto expectSettings = [](KRTSiteMetadataImageCache& cache) {
            EXPECT_EQ(cache.settingForKey("TemplateIconCacheVersion"), outside::Value(std::int64_t(7)));
            EXPECT_EQ(cache.settingForKey("kept"), outside::Value(std::string("a")));
            EXPECT_EQ(cache.settingForKey("added"), outside::Value(std::int64_t(2)));
            EXPECT_FALSE(cache.settingForKey("removed"));
        };
        {
            // Made without the helper, which would run the set-up to its end before a setting
            // could be changed.
            auto cache = KRTSiteMetadataImageCache::make(images);
            if (setUpAskedFirst) cache->setUpImageCache();
            cache->setSetting(outside::Value(std::int64_t(2)), "added");
            // No value means that the key is taken out. The removal has to be remembered, or
            // reading the file would bring the key back.
            cache->setSetting(std::nullopt, "removed");
            if (!setUpAskedFirst) cache->setUpImageCache();
            scheduler.runUntilIdle();
            expectSettings(*cache);
            cache->savePendingChangesBeforeTermination();
            scheduler.runUntilIdle();
        }
        auto reopened = makeCache(images);
        // The same checks on another cache, this time for what reached the disk.
        expectSettings(*reopened);
        reopened->savePendingChangesBeforeTermination();
        scheduler.runUntilIdle();
    }
}

// Images are counted by key: retaining adds one and releasing takes one away. A purge deletes the
// image files that no retained key stands for, and a count that falls to zero deletes the file
// without a purge.
TEST_F(KRTSiteMetadataImageCacheTest, PurgeKeepsOnlyRetainedKeysAndReleaseToZeroDeletes) {
    auto images = directory / "Images";
    auto cache = makeCache(images);
    for (const char* key : {"a.test", "b.test", "c.test"}) cache->saveImageToDisk(Image::withBitmap(storageTestBitmap(9)), key);
    scheduler.runUntilIdle();
    // Two files that belong to no key. The purge takes the one with an image extension and leaves
    // the text file.
    std::ofstream(images / "stray.jpeg") << "x";
    std::ofstream(images / "notes.txt") << "x";
    cache->retainImagesForKeyStrings({"a.test", "b.test"});
    cache->purgeUnneededImages();
    scheduler.runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(*cache->_fileLocationForKeyString("a.test")));
    EXPECT_TRUE(std::filesystem::exists(*cache->_fileLocationForKeyString("b.test")));
    EXPECT_FALSE(std::filesystem::exists(*cache->_fileLocationForKeyString("c.test")));
    EXPECT_FALSE(std::filesystem::exists(images / "stray.jpeg"));
    EXPECT_TRUE(std::filesystem::exists(images / "notes.txt"));

    // Released to zero and retained again before the cache's queue runs: kept.
    cache->releaseImageForKeyString("a.test");
    // The count goes from 1 to 0 and back to 1 before any queued work runs. The deletion therefore
    // has to look at the count when it runs, not when it was queued.
    cache->retainImageForKeyString("a.test");
    cache->releaseImageForKeyString("b.test");
    scheduler.runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(*cache->_fileLocationForKeyString("a.test")));
    EXPECT_FALSE(std::filesystem::exists(*cache->_fileLocationForKeyString("b.test")));
    // Missing and not Unknown: the cache knows that the image is gone and needs no further look at
    // the disk.
    EXPECT_EQ(cache->imageStateForKeyString("b.test"), KRTSiteMetadataImageState::Missing);
}

TEST_F(KRTSiteMetadataImageCacheTest, WithoutADirectoryEverythingStaysInMemory) {
    auto cache = makeCache(std::nullopt);
    // The settings are reported as loaded even without a file to read, so a delegate waiting for
    // that can go on.
    EXPECT_EQ(settingsLoaded, 1);
    std::vector<KRTSiteMetadataImageState> states;
    cache->getImageForKeyString("x.test", [&](auto, auto st) { states.push_back(st); });
    scheduler.runUntilIdle();
    // With no disk to search, a key that is not in memory is settled as Missing.
    EXPECT_EQ(states, std::vector<KRTSiteMetadataImageState>{KRTSiteMetadataImageState::Missing});
    cache->setImage(Image::withBitmap(storageTestBitmap(3)), "x.test");
    scheduler.runUntilIdle();
    EXPECT_EQ(cache->imageStateForKeyString("x.test"), KRTSiteMetadataImageState::Available);

    // A purge drops the images in memory that nobody retains, directory or not.
    cache->setImage(Image::withBitmap(storageTestBitmap(4)), "kept.test");
    // Retained before the purge, which sets this image apart from the one under x.test.
    cache->retainImageForKeyString("kept.test");
    scheduler.runUntilIdle();
    cache->purgeUnneededImages();
    scheduler.runUntilIdle();
    EXPECT_EQ(cache->imageStateForKeyString("x.test"), KRTSiteMetadataImageState::Missing);
    EXPECT_EQ(cache->imageStateForKeyString("kept.test"), KRTSiteMetadataImageState::Available);
}

// The settings file is written by one coalescing writer: many changes in a row end up in the
// file as they were last, and nothing set once the process ends is written.
TEST_F(KRTSiteMetadataImageCacheTest, SettingsChangesInARowReachTheFileAsTheyWereLast) {
    auto images = directory / "Images";
    {
        auto cache = makeCache(images);
        // Sets 0 to 19 in a row without running the scheduler, then 99 below; only the last value
        // may be left in the file.
        for (std::int64_t i = 0; i < 20; ++i) cache->setSetting(outside::Value(i), "counter");
        cache->setSetting(outside::Value(std::string("yes")), "other");
        cache->setSetting(outside::Value(std::int64_t(99)), "counter");
        scheduler.runUntilIdle();
        cache->savePendingChangesBeforeTermination();
        cache->setSetting(outside::Value(std::int64_t(100)), "counter");  // too late: not written
        scheduler.runUntilIdle();
    }
    auto reopened = makeCache(images);
    EXPECT_EQ(reopened->settingForKey("counter"), outside::Value(std::int64_t(99)));
    EXPECT_EQ(reopened->settingForKey("other"), outside::Value(std::string("yes")));
    reopened->savePendingChangesBeforeTermination();

    // A read-only cache never writes its settings.
    auto readOnly = KRTSiteMetadataImageCache::make(images, KRTSiteMetadataImageType::PNG, 0, true);
    readOnly->setUpImageCache();
    scheduler.runUntilIdle();
    // Changes the counter only in this cache's memory; the new cache below still reads 99 from the
    // file.
    readOnly->setSetting(outside::Value(std::int64_t(1)), "counter");
    readOnly->savePendingChangesBeforeTermination();
    scheduler.runUntilIdle();
    auto again = makeCache(images);
    EXPECT_EQ(again->settingForKey("counter"), outside::Value(std::int64_t(99)));
    again->savePendingChangesBeforeTermination();
}

// The settings writer has a queue of its own: a setting made after the cache was emptied, whose
// write runs before the emptying deletes the folder, is still in the file afterwards.
TEST_F(KRTSiteMetadataImageCacheTest, ASettingMadeAfterEmptyingOutlivesTheFoldersDeletion) {
    // Both settings and the emptying are queued before anything runs. The setting made before the
    // emptying has to go and the one made after it has to stay, whichever of the write and the
    // deletion comes first.
    auto images = directory / "Images";
    {
        auto cache = makeCache(images);
        cache->setSetting(outside::Value(std::string("old")), "before");
        cache->emptyCache();
        cache->setSetting(outside::Value(std::string("new")), "after");
        scheduler.runUntilIdle();
        EXPECT_EQ(cache->settingForKey("after"), outside::Value(std::string("new")));
        cache->savePendingChangesBeforeTermination();
        scheduler.runUntilIdle();
    }
    auto reopened = makeCache(images);
    EXPECT_EQ(reopened->settingForKey("after"), outside::Value(std::string("new")));
    // Emptying the cache takes the settings with it, not only the images.
    EXPECT_FALSE(reopened->settingForKey("before"));
    reopened->savePendingChangesBeforeTermination();
    scheduler.runUntilIdle();
}

// On real threads: a settings change still waiting for its write when the process ends is in
// the file once termination returns.
TEST(KRTSiteMetadataImageCacheThreadsTest, APendingSettingsWriteFinishesBeforeTerminationReturns) {
    outside::testing::TemporaryDirectory home;
    const auto images = home / "Images";
    struct LoadWaiter : KRTSiteMetadataImageCacheDelegate {
        std::promise<void> loaded;
        // A promise can be fulfilled only once, so a waiter serves a single set-up.
        void siteMetadataImageCacheDidFinishLoadingSettings(KRTSiteMetadataImageCache&) override { loaded.set_value(); }
    };
    auto waiter = std::make_shared<LoadWaiter>();
    auto cache = KRTSiteMetadataImageCache::make(images);
    cache->setDelegate(waiter);
    // Taken before the set-up starts, since the callback may come on another thread at any time
    // after that.
    auto loaded = waiter->loaded.get_future();
    cache->setUpImageCache();
    // The limit makes a load that never ends fail the test instead of hanging it.
    ASSERT_EQ(loaded.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Queues 31 changes, 0 to 30, faster than they need be written, so that some may still be
    // waiting when termination begins.
    for (std::int64_t i = 0; i <= 30; ++i) cache->setSetting(outside::Value(i), "counter");
    cache->savePendingChangesBeforeTermination();

    // Read straight from the file and at once: another cache or any wait here could hide a write
    // that finished too late.
    std::ifstream in(images / "CacheSettings.plist", std::ifstream::binary);
    ASSERT_TRUE(in);
    // The extra parentheses keep this from being parsed as the declaration of a function.
    outside::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto decoded = outside::plist::decode(bytes);
    ASSERT_TRUE(decoded && decoded->isDictionary());
    auto counter = decoded->asDictionary()->find("counter");
    ASSERT_NE(counter, decoded->asDictionary()->end());
    EXPECT_EQ(counter->second, outside::Value(std::int64_t(30)));
}

}  // namespace
