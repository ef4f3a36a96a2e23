// Migration from the older sync: databases whose items carry the older server's identifiers and
// sync keys, written here, are converted and synced (the first device as primary migrator, the
// next as secondary, merging items both had); another device's claim is respected while that
// device goes on and taken over minutes after it stopped, without losing what it uploaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationConverter.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationFolderContentConverter.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksMigrationCoordinator.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "LumoraBookmarksSync/Support/Tests/CapturedLogs.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDatabaseSyncData.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace bookmark_migration_tests {

using bookmark_sync_testing::ForwardingDatabase;
using bookmark_sync_testing::SyncDevice;
using bookmark_sync_testing::SyncTestAccounts;
using bookmark_sync_testing::syncUntilConverged;
using outside::Value;

constexpr const char* kDAVPrefix = "https://dav.example.test/bookmarks/";
constexpr const char* kNews = "0A1B2C3D-0000-4000-8000-000000000001";
constexpr const char* kWork = "0A1B2C3D-0000-4000-8000-000000000002";
constexpr const char* kWiki = "0A1B2C3D-0000-4000-8000-000000000003";
constexpr const char* kOnlyB = "0A1B2C3D-0000-4000-8000-000000000004";

// One item as the older sync left it: its server's identifier and sync key, no sync data.
struct MigrationOlderItem {
    std::string title;
    std::int64_t parent;  // local ID, or -1 for the folder made just before
    bool folder;
    std::optional<std::string> serverID;
    std::int64_t index = -1;  // its place in its folder (-1: last)
};

void migrationWriteOlderLayout(const SyncDevice& device, const std::vector<MigrationOlderItem>& items) {
    device.edit([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) {
        std::int64_t lastFolder = BookmarksRootID;
        for (const auto& item : items) {
            const std::int64_t parent = item.parent < 0 ? lastFolder : item.parent;
            auto made = item.folder ? a.createFolder(0, parent, item.index, db) : a.createBookmark(0, parent, item.index, db);
            ASSERT_TRUE(made);
            ASSERT_TRUE(a.setValue(Value(item.title), "Title", made));
            if (!item.folder) {
                ASSERT_TRUE(a.setValue(Value("https://example.com/" + item.title), "URL", made));
            }
            if (item.serverID) {
                ASSERT_TRUE(a.setServerId(*item.serverID, made));
                ASSERT_TRUE(a.setSyncKey("\"etag-" + item.title + "\"", made));
            }
            if (item.folder) lastFolder = made->localID;
        }
        EXPECT_EQ(a.localSkyledgerMigrationState(db), 0);
    });
}

// Calls `each` with every item of the device's database that has a title.
void migrationEachTitledItem(const SyncDevice& device,
                             const std::function<void(const KRTBookmarkDBAccess&, const QNBookmarkItemRef&, const std::string&)>& each) {
    device.read([&](const KRTBookmarkDBAccess& x, const QNBookmarkDatabaseRef& db) {
        std::vector<std::int64_t> pending{BookmarksRootID};
        while (!pending.empty()) {
            const auto id = pending.back();
            pending.pop_back();
            for (auto child : x.copyLocalIDsInFolderWithLocalID(id, db).value_or(std::vector<std::int64_t>{})) {
                auto item = x.copyItemWithLocalID(child, db);
                const auto value = x.copyValueForKey("Title", item);
                if (const auto* title = value.asString()) each(x, item, *title);
                pending.push_back(child);
            }
        }
    });
}

// A migration coordinator made of the device's pieces.
std::shared_ptr<CloudBookmarksMigrationCoordinator> migrationCoordinatorOf(SyncDevice& device) {
    const auto& sync = device.coordinator();
    return CloudBookmarksMigrationCoordinator::make(
        sync->bookmarkStore(), sync->databaseCoordinator()->databaseAccessor(),
        CloudBookmarkSyncMigrationCoordinator::make(sync->bookmarkStore(), sync->databaseCoordinator(), device.accounts()));
}

// Read from the file (the engine answers only on the main queue).
std::int64_t migrationLocalState(const SyncDevice& device) {
    std::int64_t state = -1;
    device.edit([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) { state = a.localSkyledgerMigrationState(db); });
    return state;
}

std::vector<MigrationOlderItem> migrationSharedItems() {
    return {{"News", BookmarksBarID, false, std::string(kDAVPrefix) + kNews},
            {"Work", BookmarksRootID, true, std::string(kDAVPrefix) + kWork + "/"},
            {"Wiki", -1, false, std::string(kDAVPrefix) + kWiki}};
}

std::optional<CloudBookmarkRemoteMigrationInfo> migrationRemoteInfo(SyncDevice& device) {
    std::optional<CloudBookmarkRemoteMigrationInfo> info;
    runMainUntilFinished([&](std::function<void()> finished) {
        device.coordinator()->fetchRemoteMigrationInfo(QSOperationGroup{}, [&, finished](auto answer, auto) {
            info = answer;
            outside::dispatch::Queue::main()->async(finished);
        });
    });
    return info;
}

// Writes the zone's migration record as a device that claimed it and went quiet; answers the
// record's modification date.
outside::Date migrationPlantClaim(SyncDevice& device, const std::string& migrator) {
    const auto& store = device.coordinator()->bookmarkStore();
    std::optional<outside::Date> modified;
    runMainUntilFinished([&](std::function<void()> finished) {
        store->fetchRecordWithID(QSRecordID("MigrationState", store->bookmarksRecordZoneID()), nullptr, QSOperationGroup{},
                                 [&, finished](std::optional<QSRecord> record, auto, auto) {
                                     ASSERT_TRUE(record);
                                     lumora_setMigrationState(*record, 1);
                                     lumora_setMigratorDeviceIdentifier(*record, migrator);
                                     store->modifyRecords({*record}, nullptr, QSOperationGroup{}, nullptr, [&, finished](auto saved, auto, auto) {
                                         if (!saved.empty()) modified = saved.front().modificationDate();
                                         outside::dispatch::Queue::main()->async(finished);
                                     });
                                 });
    });
    EXPECT_TRUE(modified);
    return modified.value_or(outside::Date{});
}

using MigrationHierarchyConverterTest = bookmark_sync_testing::OpenBookmarkDatabaseTest;

// The converter names every item of the database by its record name: built-in folders by
// theirs, an item of the older sync by the last segment of its identifier, an identifier that
// does not convert by itself, an item that holds a built-in folder's name without being that
// folder, or whose converted name another item took first, by a new one; it answers whether it
// converted anything.
TEST_F(MigrationHierarchyConverterTest, NamesEveryItemByItsRecordName) {
    const CloudBookmarkSyncMigrationHierarchyConverter converter(db, accessor);
    EXPECT_EQ(converter.databaseRef(), db);
    const auto older = accessor.createBookmark(0, BookmarksRootID, -1, db);
    accessor.setServerId("https://dav.example/bookmarks/older-1", older);
    const auto unconvertible = accessor.createBookmark(0, BookmarksRootID, -1, db);
    accessor.setServerId("https://dav.example/bookmarks/with space", unconvertible);
    const auto twin = accessor.createBookmark(0, BookmarksRootID, -1, db);
    accessor.setServerId("https://dav.example/other/older-1", twin);
    const auto impostor = accessor.createBookmark(0, BookmarksRootID, -1, db);
    accessor.setServerId(*lumora_recordNameForFolderType(1), impostor);
    const auto folder = accessor.createFolder(0, BookmarksRootID, -1, db);
    const auto inner = accessor.createBookmark(0, folder->localID, -1, db);

    EXPECT_TRUE(converter.convertRecordsForMigration());
    const auto nameOf = [&](const QNBookmarkItemRef& item) { return accessor.copyServerIdWithItem(item); };
    // The built-in folder has its name, though the impostor held it when the folder's turn came.
    EXPECT_EQ(nameOf(accessor.copyItemWithLocalID(BookmarksBarID, db)), lumora_recordNameForFolderType(1));
    EXPECT_EQ(nameOf(older), "older-1");
    EXPECT_EQ(nameOf(unconvertible), "https://dav.example/bookmarks/with space");
    for (const auto& fresh : {twin, impostor, folder, inner}) {
        const auto name = nameOf(fresh);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->size(), 36u) << *name;
        EXPECT_EQ(lumora_folderTypeForRecordName(*name), 0) << *name;
    }
}

}  // namespace bookmark_migration_tests

// The run's objects and phases, seen from inside.
struct CloudBookmarkSyncMigrationConverterTestAccess {
    using Converter = CloudBookmarkSyncMigrationConverter;
    static bool isMigrating(const Converter& c) { return c.isMigrating_; }
    static bool hasSavedBookmarksLocally(const Converter& c) { return c.hasSavedBookmarksLocally_; }
    static void didSaveLocalRecords(Converter& c) { c.didSaveLocalRecords(); }
    static void finishSyncing(Converter& c) { c.finishSyncing(); }
    static const auto& movedBookmarkManager(const Converter& c) { return c.movedBookmarkManager_; }
    static const auto& pendingReferenceManager(const Converter& c) { return c.pendingReferenceManager_; }
    static const auto& converter(const Converter& c) { return c.converter_; }
    static const auto& syncDownHandler(const Converter& c) { return c.syncDownHandler_; }
    static const auto& saveReparentedBookmarksHandler(const Converter& c) { return c.saveReparentedBookmarksHandler_; }
};

struct CloudBookmarkSyncMigrationCoordinatorTestAccess {
    static bool isMigrating(const CloudBookmarkSyncMigrationCoordinator& c) { return c.isMigrating_; }
    static const auto& migrationConverter(const CloudBookmarkSyncMigrationCoordinator& c) { return c.migrationConverter_; }
};

namespace bookmark_migration_tests {

using Inside = CloudBookmarkSyncMigrationConverterTestAccess;
using InsideTheRun = CloudBookmarkSyncMigrationCoordinatorTestAccess;

// Runs `work` on the main queue, where a run's caller runs its post-processing block.
void onMain(const std::function<void()>& work) {
    runMainUntilFinished([&](std::function<void()> finished) {
        work();
        finished();
    });
}

// A store of no container: its zone set-up fails, on its own queue, once the converter asked
// for it. What a run did until then stays in the database (nobody closes it here).
class MigrationConverterTest : public bookmark_sync_testing::OpenBookmarkDatabaseTest {
protected:
    std::shared_ptr<CloudBookmarkStore> store = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, nullptr);

    std::shared_ptr<CloudBookmarkSyncMigrationConverter> makeConverter() {
        return std::make_shared<CloudBookmarkSyncMigrationConverter>(store, db, accessor, nullptr);
    }
};

// A run marks the database as holding none of this device's records, keeps what the older sync
// left in the change log (its finish clears it) and converts the hierarchy; the items it
// converted (here the built-in folders) take the mark off again, once per run ("Saving
// bookmarks" said once however often a bookmark is placed after).
TEST_F(MigrationConverterTest, PreparesTheDatabaseBeforeItsRounds) {
    db->setRecordsLocalChanges(true);
    const auto gone = accessor.createBookmark(0, BookmarksRootID, -1, db);
    accessor.deleteItem(gone);
    db->setRecordsLocalChanges(false);
    std::int64_t token = 0;
    const auto olderChanges = accessor.copyChangesWithDatabase(db, &token).size();
    ASSERT_GT(olderChanges, 0u);
    CapturedLogs logs;
    auto converter = makeConverter();
    std::optional<outside::Error> answer;
    runMainUntilFinished([&](std::function<void()> finished) {
        converter->beginMigrationInOperationGroup(QSOperationGroup{}, [&, finished](std::optional<outside::Error> error) {
            answer = std::move(error);
            finished();
        });
    });
    ASSERT_TRUE(answer) << "a store of no container cannot set its zone up";
    EXPECT_FALSE(QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(db, accessor).didNotSaveRecordsAfterMigration());
    EXPECT_EQ(accessor.copyChangesWithDatabase(db, &token).size(), olderChanges);
    EXPECT_TRUE(Inside::hasSavedBookmarksLocally(*converter));
    const auto bar = accessor.copyItemWithLocalID(BookmarksBarID, db);
    EXPECT_EQ(accessor.copyServerIdWithItem(bar), lumora_recordNameForFolderType(accessor.folderTypeWithFolder(bar)));
    // A later placing of a bookmark says nothing more, and the mark stays off.
    auto syncData = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(db, accessor);
    syncData.setDidNotSaveRecordsAfterMigration(true);
    syncData.writeToDatabase(db, accessor);
    Inside::didSaveLocalRecords(*converter);
    EXPECT_TRUE(QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(db, accessor).didNotSaveRecordsAfterMigration());
    EXPECT_EQ(logs.count("CloudBookmarks: Saving bookmarks"), 1u);
}

// A begin while a run is in progress is ignored and its completion never runs; the run's own
// completes once, with the error that ended it (here the zone set-up's); then the converter
// takes a run again.
TEST_F(MigrationConverterTest, OneRunAtATimeCompletesOnceWithTheRoundsError) {
    auto converter = makeConverter();
    std::vector<std::string> completions;
    CapturedLogs logs;
    runMainUntilFinished([&](std::function<void()> finished) {
        converter->beginMigrationInOperationGroup(QSOperationGroup{}, [&, finished](std::optional<outside::Error> error) {
            EXPECT_FALSE(Inside::isMigrating(*converter));
            completions.push_back(error ? "first failed" : "first");
            finished();
        });
        converter->beginMigrationInOperationGroup(QSOperationGroup{}, [&](std::optional<outside::Error>) { completions.push_back("second"); });
        outside::dispatch::Queue::main()->async([&] { EXPECT_TRUE(Inside::isMigrating(*converter)); });
    });
    EXPECT_EQ(completions, std::vector<std::string>{"first failed"});
    EXPECT_EQ(logs.count("CloudBookmarks: Sync migration converter beginning migration"), 1u);
    EXPECT_NE(logs.lineStartingWith("CloudBookmarks: Failed to set up Bookmarks Record Zone with error: "), "");
    EXPECT_EQ(logs.count("CloudBookmarks: Begin performing sync down while merging records"), 0u);
    runMainUntilFinished([&](std::function<void()> finished) {
        converter->beginMigrationInOperationGroup(QSOperationGroup{}, [finished](std::optional<outside::Error>) { finished(); });
    });
    EXPECT_EQ(logs.count("CloudBookmarks: Sync migration converter beginning migration"), 2u);
    EXPECT_EQ(completions.size(), 1u);
}

// The run makes its own managers and handlers before its first download, is the delegate of the
// three handlers and answers them through its managers; its finish clears the change log only up
// to the token it took before the conversion and ends the run; its completion lets go of all but
// the reparented-bookmarks saver.
TEST_F(MigrationConverterTest, TheRunsObjectsAnswerThroughItsManagersAndItsFinishClearsTheOlderChangeLog) {
    const auto kept = accessor.createBookmark(0, BookmarksRootID, -1, db);
    accessor.setServerId("kept-1", kept);
    const auto gone = accessor.createBookmark(0, BookmarksRootID, -1, db);
    accessor.setServerId("gone-1", gone);
    db->setRecordsLocalChanges(true);
    accessor.deleteItem(accessor.createBookmark(0, BookmarksRootID, -1, db));
    db->setRecordsLocalChanges(false);
    auto converter = makeConverter();
    std::vector<QNBookmarkChange> changesAfterFinish;
    std::optional<outside::Error> answer = outside::Error("unanswered", 0);
    runMainUntilFinished([&](std::function<void()> finished) {
        converter->beginMigrationInOperationGroup(QSOperationGroup{}, [&, finished](std::optional<outside::Error> error) {
            answer = std::move(error);
            finished();
        });
        outside::dispatch::Queue::main()->async([&] {
            auto& folders = Inside::converter(*converter);
            auto& downloads = Inside::syncDownHandler(*converter);
            auto& reparented = Inside::saveReparentedBookmarksHandler(*converter);
            ASSERT_TRUE(folders && downloads && reparented && Inside::movedBookmarkManager(*converter) && Inside::pendingReferenceManager(*converter));
            EXPECT_EQ(folders->delegate().lock().get(), converter.get());
            EXPECT_EQ(downloads->delegate().lock().get(), converter.get());
            EXPECT_EQ(reparented->delegate().lock().get(), converter.get());

            const auto bookmarkNamed = [&](const std::string& name) { return CloudBookmark::cloudBookmarkToMigrateItemWithRecordName(name, db, accessor, *converter); };
            auto keptBookmark = bookmarkNamed(*accessor.copyServerIdWithItem(kept));
            auto goneBookmark = bookmarkNamed(*accessor.copyServerIdWithItem(gone));
            auto bar = bookmarkNamed(*lumora_recordNameForFolderType(1));
            ASSERT_TRUE(keptBookmark);
            ASSERT_TRUE(goneBookmark);
            ASSERT_TRUE(bar);
            converter->cloudBookmarkSyncMigrationSyncDownHandlerDidDeleteBookmarkWithRecordName(*downloads, goneBookmark->recordName());
            const struct {
                CloudBookmarkSyncMigrationSaveHandler* saver;
                CloudBookmark* bookmark;
                bool saved;
            } cases[] = {
                {folders.get(), keptBookmark.get(), true},
                {folders.get(), goneBookmark.get(), false},  // deleted in the zone
                {folders.get(), bar.get(), true},            // a built-in folder, as any other
                {reparented.get(), goneBookmark.get(), true},
            };
            for (const auto& c : cases) {
                EXPECT_EQ(converter->cloudBookmarkSyncMigrationSaveHandlerShouldSaveBookmark(*c.saver, *c.bookmark), c.saved) << c.bookmark->recordName();
            }

            // A bookmark the zone brings back is saved again; deleted once more, it is not.
            converter->cloudBookmarkSyncMigrationSyncDownHandlerDidMoveBookmark(*downloads, *goneBookmark);
            EXPECT_TRUE(converter->cloudBookmarkSyncMigrationSaveHandlerShouldSaveBookmark(*folders, *goneBookmark));
            converter->cloudBookmarkSyncMigrationSaveHandlerDidDeleteBookmarkWithRecordName(*reparented, goneBookmark->recordName());
            EXPECT_FALSE(converter->cloudBookmarkSyncMigrationSaveHandlerShouldSaveBookmark(*folders, *goneBookmark));

            // A change made during the run stays for the next sync; the older one goes.
            db->setRecordsLocalChanges(true);
            accessor.deleteItem(accessor.createBookmark(0, BookmarksRootID, -1, db));
            db->setRecordsLocalChanges(false);
            Inside::finishSyncing(*converter);
            std::int64_t token = 0;
            changesAfterFinish = accessor.copyChangesWithDatabase(db, &token);
        });
    });
    EXPECT_FALSE(answer) << "the finish ends the run without an error";
    EXPECT_EQ(changesAfterFinish.size(), 2u);  // the creation and the deletion during the run
    // The bookmark the zone deleted was removed by the finish.
    EXPECT_FALSE(accessor.copyItemWithLocalID(gone->localID, db));
    EXPECT_FALSE(Inside::movedBookmarkManager(*converter));
    EXPECT_FALSE(Inside::pendingReferenceManager(*converter));
    EXPECT_FALSE(Inside::converter(*converter));
    EXPECT_FALSE(Inside::syncDownHandler(*converter));
    EXPECT_TRUE(Inside::saveReparentedBookmarksHandler(*converter));
}

// One run through the device's sync migration coordinator, whose post-processing block runs
// right after `completion`.
void migrationRun(SyncDevice& device, bool primary, const QSOperationGroup& group, std::function<void()> willBegin,
                  std::function<void(std::optional<outside::Error>)> completion) {
    device.coordinator()->syncMigrationCoordinator()->beginMigratingAsPrimaryMigrator(
        primary, group, std::move(willBegin),
        [completion = std::move(completion)](std::optional<outside::Error> error, CloudBookmarkSyncMigrationPostProcessing postProcessing) {
            completion(std::move(error));
            postProcessing();
        });
}

class CloudBookmarksMigrationTest : public bookmark_sync_testing::RecordServerTest {
protected:
    std::unique_ptr<SyncDevice> olderDevice(const std::string& name, std::vector<MigrationOlderItem> items, const std::string& account = "alice") {
        auto device = std::make_unique<SyncDevice>(server, account, name, account == "alice" ? home.path() : home.path() / account);
        migrationWriteOlderLayout(*device, items);
        CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*device->coordinator()->migrationCoordinator(), std::chrono::milliseconds(0));
        return device;
    }
};

// The names of the bookmark records a request saves (none for other requests and records).
std::vector<std::string> migrationBookmarkRecordsSaved(std::string_view operation, const std::string& body) {
    std::vector<std::string> names;
    if (operation != "records/modify") return names;
    auto request = nlohmann::json::parse(body, nullptr, false);
    if (!request.is_object() || !request["save"].is_array()) return names;
    for (const auto& record : request["save"]) {
        const auto type = record.value("type", std::string());
        if (type == "BookmarkLeaf" || type == "BookmarkList") names.push_back(record["recordID"].value("name", std::string()));
    }
    return names;
}

// Passes every request on to the transport it wraps; the wrappers below look at or answer some
// of them first.
class MigrationForwardingTransport : public outside::nimbra::NimbraTransport {
public:
    explicit MigrationForwardingTransport(std::shared_ptr<outside::nimbra::NimbraTransport> inner) : inner_(std::move(inner)) {}
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        return inner_->send(operation, std::move(body), identityGeneration);
    }
    std::unique_ptr<outside::nimbra::PushRegistration> startPushes(std::function<void(const outside::nimbra::PushHint&)> handler) override {
        return inner_->startPushes(std::move(handler));
    }

protected:
    std::shared_ptr<outside::nimbra::NimbraTransport> inner_;
};

// Refuses every save that carries a bookmark record (the zone's other records go through).
class RefusingBookmarkSaves : public MigrationForwardingTransport {
public:
    // Refuses while `refusing` holds (always when none is given).
    explicit RefusingBookmarkSaves(std::shared_ptr<outside::nimbra::NimbraTransport> inner, std::shared_ptr<std::atomic<bool>> refusing = nullptr)
        : MigrationForwardingTransport(std::move(inner)), refusing_(std::move(refusing)) {}
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        if ((!refusing_ || *refusing_) && !migrationBookmarkRecordsSaved(operation, body).empty()) {
            return QSMakeError(QSErrorCode::PermissionFailure, "Refused");
        }
        return inner_->send(operation, std::move(body), identityGeneration);
    }

private:
    std::shared_ptr<std::atomic<bool>> refusing_;
};

// Counts the bookmark records of each save request, and keeps their names, in the order they
// were sent.
class CountingBookmarkSaves : public MigrationForwardingTransport {
public:
    explicit CountingBookmarkSaves(std::shared_ptr<outside::nimbra::NimbraTransport> inner) : MigrationForwardingTransport(std::move(inner)) {}
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        if (auto names = migrationBookmarkRecordsSaved(operation, body); !names.empty()) {
            std::lock_guard lock(mutex_);
            counts_.push_back(names.size());
            names_.insert(names_.end(), names.begin(), names.end());
        }
        return inner_->send(operation, std::move(body), identityGeneration);
    }
    std::vector<std::size_t> counts() const {
        std::lock_guard lock(mutex_);
        return counts_;
    }
    std::vector<std::string> names() const {
        std::lock_guard lock(mutex_);
        return names_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::size_t> counts_;
    std::vector<std::string> names_;
};

// A first migration's new records (the three built-in folders' with the bookmarks) go in batches
// of at most 100 records, and a record that would bring a batch to 2 MiB opens the next one
// instead.
TEST_F(CloudBookmarksMigrationTest, ARunsNewRecordsGoInBatchesBoundedByCountAndSize) {
    struct Case {
        const char* account;
        int bookmarks;
        std::size_t titleBytes;  // the URL repeats the title
        std::vector<std::size_t> batches;
    };
    const Case cases[] = {
        {"count", 250, 8, {100, 100, 53}},
        {"size", 3, 450 * 1024, {5, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        std::shared_ptr<CountingBookmarkSaves> transport;
        SyncDevice a(server, c.account, "A", home.path() / c.account, [&transport](auto inner) {
            return transport = std::make_shared<CountingBookmarkSaves>(std::move(inner));
        });
        std::vector<MigrationOlderItem> items;
        for (int i = 0; i < c.bookmarks; ++i) {
            std::string title = std::to_string(i);
            title.resize(c.titleBytes, 'x');
            items.push_back({title, BookmarksBarID, false, std::nullopt});
        }
        migrationWriteOlderLayout(a, items);
        ASSERT_TRUE(a.migrate());
        EXPECT_EQ(transport->counts(), c.batches);
        EXPECT_EQ(a.titles().size(), static_cast<std::size_t>(c.bookmarks));
    }
}

// Declines to save the bookmarks of the names it holds.
struct DecliningSaveDelegate : CloudBookmarkSyncMigrationSaveHandlerDelegate {
    std::set<std::string> declined;
    bool cloudBookmarkSyncMigrationSaveHandlerShouldSaveBookmark(CloudBookmarkSyncMigrationSaveHandler&, CloudBookmark& bookmark) override {
        return !declined.contains(bookmark.recordName());
    }
};

// The folder content converter uploads what lies under the top bookmark list and the zone lacks
// (here the favorites bar's bookmarks) in batches of at most 100 records whose sizes stay below
// 2 MiB, skips what its delegate declines, and answers the names it sent; with nothing to save it
// completes at once with no names.
TEST_F(CloudBookmarksMigrationTest, TheFolderContentConverterSavesInBatchesBoundedByCountAndSize) {
    struct Case {
        const char* account;
        int bookmarks;
        std::size_t titleBytes;  // the URL repeats the title
        std::set<int> declined;
        std::vector<std::size_t> batches;
    };
    const Case cases[] = {
        {"count", 250, 8, {}, {100, 100, 50}},
        {"size", 3, 450 * 1024, {}, {2, 1}},
        {"declined", 3, 8, {1}, {2}},
        {"empty", 0, 8, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        std::shared_ptr<CountingBookmarkSaves> transport;
        SyncDevice a(server, c.account, "A", home.path() / c.account, [&transport](auto inner) {
            return transport = std::make_shared<CountingBookmarkSaves>(std::move(inner));
        });
        ASSERT_TRUE(a.migrate());
        const auto before = transport->counts().size();
        std::set<std::string> expected;
        auto delegate = std::make_shared<DecliningSaveDelegate>();
        a.edit([&](const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db) {
            for (int i = 0; i < c.bookmarks; ++i) {
                std::string title = std::to_string(i);
                title.resize(c.titleBytes, 'x');
                auto item = accessor.createBookmark(0, BookmarksBarID, -1, db);
                ASSERT_TRUE(item);
                const std::string name = "FolderContent-" + std::to_string(i);
                ASSERT_TRUE(accessor.setServerId(name, item));
                ASSERT_TRUE(accessor.setValue(Value(title), "Title", item));
                ASSERT_TRUE(accessor.setValue(Value("https://example.com/" + title), "URL", item));
                (c.declined.contains(i) ? delegate->declined : expected).insert(name);
            }
        });
        DebugLinesWritten debugLines;
        CapturedLogs logs;
        std::optional<std::set<std::string>> saved;
        std::optional<outside::Error> error;
        int answers = 0;
        a.edit([&](const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db) {
            auto converter = std::make_shared<CloudBookmarkSyncMigrationFolderContentConverter>(
                a.coordinator()->bookmarkStore(), db, accessor, std::make_shared<CloudBookmarkAccountPropertiesStore>(a.accounts()));
            converter->setDelegate(delegate);
            runMainUntilFinished([&](std::function<void()> finished) {
                auto answer = [&, finished](std::optional<std::set<std::string>> names, std::optional<outside::Error> failure) {
                    ++answers;
                    saved = std::move(names);
                    error = std::move(failure);
                    finished();
                };
                converter->beginFolderMigrationInOperationGroup(QSOperationGroup{}, answer);
                converter->beginFolderMigrationInOperationGroup(QSOperationGroup{}, answer);
            });
            EXPECT_FALSE(converter->isMigrating());
        });
        EXPECT_EQ(answers, 1) << "a begin during an upload is ignored";
        ASSERT_FALSE(error);
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, expected);
        const auto counts = transport->counts();
        EXPECT_EQ(std::vector<std::size_t>(counts.begin() + static_cast<std::ptrdiff_t>(before), counts.end()), c.batches);
        EXPECT_EQ(logs.count("CloudBookmarks: Beginning conversion of folder contents"), 1u);
        EXPECT_EQ(logs.count("CloudBookmarks: Did finish migrating folder contents"), 1u);
        // Every upload ends with its source spent; a full batch names the handler by its own class.
        EXPECT_EQ(logs.count("CloudBookmarks: No more records to save."), 1u);
        const auto full = logs.lineStartingWith("CloudBookmarks: Batch of size ");
        EXPECT_EQ(full.find(" is full for <CloudBookmarkSyncMigrationFolderContentConverter: 0x") != std::string::npos, c.batches.size() > 1) << full;
    }
}

// Each bookmark the reparented-bookmarks saver places goes after the one before, all after the
// last known position in the root; the saver can be begun again once it finished.
TEST_F(CloudBookmarksMigrationTest, ReparentedBookmarksGetIncreasingPositionsAfterTheLastKnownOne) {
    SyncDevice a(server, "alice", "A", home.path());
    ASSERT_TRUE(a.migrate());
    const KRTCRDTPosition last({7}, "other");
    a.edit([&](const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db) {
        auto saver = std::make_shared<CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler>(
            a.coordinator()->bookmarkStore(), db, accessor, std::make_shared<CloudBookmarkAccountPropertiesStore>(a.accounts()));
        for (int round = 0; round < 2; ++round) {
            std::optional<std::set<std::string>> saved;
            runMainUntilFinished([&](std::function<void()> finished) {
                saver->beginSavingReparentedBookmarksInOperationGroup(QSOperationGroup{}, {}, last, [&, finished](auto names, auto error) {
                    EXPECT_FALSE(error);
                    saved = std::move(names);
                    finished();
                });
            });
            EXPECT_TRUE(saved && saved->empty());
            EXPECT_FALSE(saver->isSavingReparentedRecords());
        }
        std::optional<KRTCRDTPosition> previous = last;
        for (const char* name : {"first", "second", "third"}) {
            const auto position = saver->positionForCloudBookmarkWithRecordName(name);
            ASSERT_TRUE(position) << name;
            EXPECT_GT(*position, *previous) << name;
            previous = position;
        }
    });
}

// The record names of the bookmarks in the root of a device's database.
std::vector<std::string> migrationRootBookmarkNames(const SyncDevice& device) {
    std::vector<std::string> names;
    device.read([&](const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db) {
        for (auto id : accessor.copyLocalIDsInFolderWithLocalID(BookmarksRootID, db).value_or(std::vector<std::int64_t>{})) {
            auto name = accessor.copyServerIdWithItem(accessor.copyItemWithLocalID(id, db));
            if (name && lumora_folderTypeForRecordName(*name) == 0) names.push_back(*name);
        }
    });
    return names;
}

// Runs one round of `saver` over `names`: the names it answers and its error.
std::pair<std::optional<std::set<std::string>>, std::optional<outside::Error>> migrationReparentRound(
    CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler& saver, std::vector<std::string> names) {
    std::pair<std::optional<std::set<std::string>>, std::optional<outside::Error>> answer;
    runMainUntilFinished([&](std::function<void()> finished) {
        saver.beginSavingReparentedBookmarksInOperationGroup(QSOperationGroup{}, std::move(names), std::nullopt, [&, finished](auto saved, auto error) {
            answer = {std::move(saved), std::move(error)};
            finished();
        });
    });
    return answer;
}

// A reparent round whose batch fails ends with the error, and what it held back for its next
// batch goes with it: the saver begun again afterwards sends only what it is given.
TEST_F(CloudBookmarksMigrationTest, ASaverBegunAgainAfterAFailedBatchSendsOnlyItsNewNames) {
    auto refusing = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<CountingBookmarkSaves> transport;
    SyncDevice a(server, "alice", "A", home.path(), [&](auto inner) {
        return std::make_shared<RefusingBookmarkSaves>(transport = std::make_shared<CountingBookmarkSaves>(std::move(inner)), refusing);
    });
    ASSERT_TRUE(a.migrate());
    // Three records of about 700 KiB: two fill a batch, the third is held back for the next.
    for (const char* title : {"first", "second", "third"}) ASSERT_TRUE(a.addBookmark("", std::string(title) + std::string(700 * 1024, 'x')));
    ASSERT_EQ(a.sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success));
    const auto names = migrationRootBookmarkNames(a);
    ASSERT_EQ(names.size(), 3u);
    a.edit([&](const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db) {
        auto saver = std::make_shared<CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler>(
            a.coordinator()->bookmarkStore(), db, accessor, std::make_shared<CloudBookmarkAccountPropertiesStore>(a.accounts()));
        *refusing = true;
        DebugLinesWritten debugLines;
        CapturedLogs logs;
        const auto failed = migrationReparentRound(*saver, names);
        EXPECT_TRUE(failed.second);
        EXPECT_FALSE(failed.first);
        EXPECT_NE(logs.lineStartingWith("CloudBookmarks: Batch of size "), "");
        EXPECT_NE(logs.lineStartingWith("CloudBookmarks: Batch of size ").find(" is full for <CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler: 0x"),
                  std::string::npos);
        *refusing = false;
        const auto before = transport->names().size();
        const auto again = migrationReparentRound(*saver, {});
        EXPECT_FALSE(again.second);
        ASSERT_TRUE(again.first);
        EXPECT_EQ(*again.first, std::set<std::string>{});
        EXPECT_EQ(transport->names().size(), before) << "nothing held over from the failed round is sent";
    });
}

// Keeps the names of the bookmarks reported deleted.
struct RecordingSaveDeletions : CloudBookmarkSyncMigrationSaveHandlerDelegate {
    std::vector<std::string> deleted;
    void cloudBookmarkSyncMigrationSaveHandlerDidDeleteBookmarkWithRecordName(CloudBookmarkSyncMigrationSaveHandler&, const std::string& name) override {
        deleted.push_back(name);
    }
};

// A record the server no longer knows is reported to the delegate as deleted, and its name is
// not among those the upload answers.
TEST_F(CloudBookmarksMigrationTest, ARecordTheServerNoLongerKnowsIsReportedDeletedAndNotAnswered) {
    SyncDevice a(server, "alice", "A", home.path());
    ASSERT_TRUE(a.migrate());
    ASSERT_TRUE(a.addBookmark("", "Gone"));
    ASSERT_EQ(a.sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success));
    const auto names = migrationRootBookmarkNames(a);
    ASSERT_EQ(names.size(), 1u);
    const auto& store = a.coordinator()->bookmarkStore();
    bool deleted = false;
    runMainUntilFinished([&](std::function<void()> finished) {
        store->deleteRecordWithID(QSRecordID(names.front(), store->bookmarksRecordZoneID()), nullptr, QSOperationGroup{}, [&, finished](auto id, auto error) {
            deleted = id && !error;
            outside::dispatch::Queue::main()->async(finished);
        });
    });
    ASSERT_TRUE(deleted);
    auto delegate = std::make_shared<RecordingSaveDeletions>();
    a.edit([&](const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db) {
        auto saver = std::make_shared<CloudBookmarkSyncMigrationSaveReparentedBookmarksHandler>(
            store, db, accessor, std::make_shared<CloudBookmarkAccountPropertiesStore>(a.accounts()));
        saver->setDelegate(delegate);
        const auto [saved, error] = migrationReparentRound(*saver, names);
        EXPECT_FALSE(error);
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, std::set<std::string>{});
    });
    EXPECT_EQ(delegate->deleted, names);
}

// A first migration saves its new records breadth first: a folder's children, then the children
// of each of its folders in the folder's order, every folder among its parent's children before
// its own children. (The folder made first but placed second has its children sent second.)
TEST_F(CloudBookmarksMigrationTest, ARunSavesItsNewRecordsBreadthFirst) {
    std::shared_ptr<CountingBookmarkSaves> transport;
    SyncDevice a(server, "alice", "A", home.path(), [&transport](auto inner) { return transport = std::make_shared<CountingBookmarkSaves>(std::move(inner)); });
    migrationWriteOlderLayout(a, {{"Later", BookmarksBarID, true, std::nullopt},
                                  {"Later child", -1, false, std::nullopt},
                                  {"Earlier", BookmarksBarID, true, std::nullopt, 0},
                                  {"Earlier child", -1, false, std::nullopt},
                                  {"Earlier folder", -1, true, std::nullopt},
                                  {"Deepest", -1, false, std::nullopt}});
    ASSERT_TRUE(a.migrate());
    std::map<std::string, std::string> titles;
    migrationEachTitledItem(a, [&](const KRTBookmarkDBAccess& x, const QNBookmarkItemRef& item, const std::string& title) {
        if (auto name = x.copyServerIdWithItem(item)) titles[*name] = title;
    });
    std::vector<std::string> saved;
    for (const auto& name : transport->names()) {
        if (titles.contains(name)) saved.push_back(titles[name]);
    }
    EXPECT_EQ(saved, (std::vector<std::string>{"Earlier", "Later", "Earlier child", "Earlier folder", "Later child", "Deepest"}));
}

// A run whose upload fails leaves the database as it found it: the older identifiers and sync
// keys stay, an item the older sync never saw gets no record name, and the hierarchy check of
// the unmigrated device passes (it takes a record name at local state 0 for a broken database).
// Once saves go through, the next run converts the same identifiers to the same record names:
// the second device's copies of the shared items meet the same records, nothing doubled or lost.
TEST_F(CloudBookmarksMigrationTest, AFailedRunLeavesTheDatabaseUnconverted) {
    auto refusing = std::make_shared<std::atomic<bool>>(true);
    SyncDevice a(server, "alice", "A", home.path(),
                 [refusing](auto inner) { return std::make_shared<RefusingBookmarkSaves>(std::move(inner), refusing); });
    migrationWriteOlderLayout(a, migrationSharedItems());
    ASSERT_TRUE(a.addBookmark("", "Local only"));
    CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*a.coordinator()->migrationCoordinator(), std::chrono::milliseconds(0));
    EXPECT_FALSE(a.migrate());
    EXPECT_EQ(migrationLocalState(a), 0);
    std::map<std::string, std::optional<std::string>> serverIDs, syncKeys;
    migrationEachTitledItem(a, [&](const KRTBookmarkDBAccess& x, const QNBookmarkItemRef& item, const std::string& title) {
        serverIDs[title] = x.copyServerIdWithItem(item);
        syncKeys[title] = x.copySyncKeyWithItem(item);
    });
    EXPECT_EQ(serverIDs["News"], std::string(kDAVPrefix) + kNews);
    EXPECT_EQ(serverIDs["Work"], std::string(kDAVPrefix) + kWork + "/");
    EXPECT_EQ(syncKeys["Wiki"], std::string("\"etag-Wiki\""));
    EXPECT_FALSE(serverIDs["Local only"].value_or("").size()) << *serverIDs["Local only"];
    bool passed = false;
    runMainUntilFinished([&](std::function<void()> finished) {
        passed = a.coordinator()->performHierarchyCheck();
        finished();
    });
    EXPECT_TRUE(passed);

    refusing->store(false);
    ASSERT_TRUE(a.migrate());
    auto b = olderDevice("B", migrationSharedItems());
    ASSERT_TRUE(b->migrate());
    ASSERT_TRUE(syncUntilConverged({&a, b.get()}));
    EXPECT_EQ(a.tree(), b->tree());
    EXPECT_EQ(b->tree(), "Bar[News<https://example.com/News>] Menu[] ReadingList[] Work[Wiki<https://example.com/Wiki>] Local only");
}

// The second device's folder holds an item the zone has (with its position) after one of its
// own (with none): its own item follows what the zone holds, on both devices.
TEST_F(CloudBookmarksMigrationTest, ItemsWithoutAPositionFollowThoseTheZoneHeld) {
    auto a = olderDevice("A", migrationSharedItems());
    ASSERT_TRUE(a->migrate());
    ASSERT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success));
    auto items = migrationSharedItems();
    items.insert(items.begin() + 2, MigrationOlderItem{"Mine", -1, false, std::nullopt});
    auto b = olderDevice("B", items);
    const std::string news = "Bar[News<https://example.com/News>] Menu[] ReadingList[] ";
    const std::string mine = "Mine<https://example.com/Mine>", wiki = "Wiki<https://example.com/Wiki>";
    ASSERT_EQ(b->tree(), news + "Work[" + mine + " " + wiki + "]");
    ASSERT_TRUE(b->migrate());
    EXPECT_EQ(b->tree(), news + "Work[" + wiki + " " + mine + "]");
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()}));
    EXPECT_EQ(a->tree(), news + "Work[" + wiki + " " + mine + "]");
}

// A run whose verification of the moved bookmarks puts none in the root has nothing more to
// save or to see come back: it finishes without another download. (The second migrator's items
// the zone holds come with their places, which the verification finds rooted.)
TEST_F(CloudBookmarksMigrationTest, ARunWhoseMovesNeedNoReparentingFinishesAtOnce) {
    ASSERT_TRUE(olderDevice("A", migrationSharedItems())->migrate());
    auto b = olderDevice("B", migrationSharedItems());
    CapturedLogs logs;
    ASSERT_TRUE(b->migrate());
    const auto lines = logs.lines();
    const auto verified = std::find(lines.begin(), lines.end(), "CloudBookmarks: No records need to be reparented");
    ASSERT_NE(verified, lines.end());
    EXPECT_EQ(std::find(verified, lines.end(), "CloudBookmarks: Perform post-migration sync down"), lines.end());
    EXPECT_NE(std::find(verified, lines.end(), "CloudBookmarks: Sync migration converter finished migration and sync down"), lines.end());
    EXPECT_EQ(migrationLocalState(*b), 3);
}

// Every migration run is reported to the process's analytics logger: its start, and its end
// with 0 for success or 3 for a failure.
TEST_F(CloudBookmarksMigrationTest, EveryRunIsReportedToTheAnalyticsLogger) {
    // Runs begin and end on the main queue.
    struct Recording : KRTAnalyticsLogger {
        int began = 0;
        std::vector<std::uint64_t> finished;
        void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
        void reportSyncOperationDidBeginWithGroup(const std::optional<QSOperationGroup>&) override { ++began; }
        void reportSyncOperationDidFinishWithResult(std::uint64_t result, const std::optional<outside::Error>&,
                                                    const std::optional<QSOperationGroup>&) override {
            finished.push_back(result);
        }
    };
    auto analytics = std::make_shared<Recording>();
    KRTAnalyticsLogger::setSharedLogger(analytics);
    auto a = olderDevice("A", migrationSharedItems());
    const bool migrated = a->migrate();
    KRTAnalyticsLogger::setSharedLogger(nullptr);
    ASSERT_TRUE(migrated);
    EXPECT_EQ(analytics->began, 1);
    EXPECT_EQ(analytics->finished, std::vector<std::uint64_t>{0});
}

// A run says how it begins step by step, as the primary migrator and as a secondary one: the
// coordinator's start, the first deduplication, the converter's beginning, the conversion of the
// device's items and that they are saved, then the download that merges the zone in.
TEST_F(CloudBookmarksMigrationTest, ARunSaysHowItBeginsInOrder) {
    struct Case {
        const char* device;
        const char* kind;
        const char* newState;
        const char* primaryMigrator;
    };
    const Case cases[] = {{"A", "PRIMARY", "1", "1"}, {"B", "SECONDARY", "2", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        auto device = olderDevice(c.device, migrationSharedItems());
        CapturedLogs logs;
        ASSERT_TRUE(device->migrate());
        const std::vector<std::string> expected = {
            std::string("Starting ") + c.kind + " migration",
            std::string("Sync migration coordinator starting ") + c.kind + " migration",
            std::string("Migration coordinator transitioning from state 0 to state ") + c.newState,
            "Begin performing first deduplication",
            "Did finish performing first deduplication",
            std::string("Starting migration conversion as primaryMigrator = ") + c.primaryMigrator,
            "Sync migration converter beginning migration",
            "Prepare records for migration",
            // The three built-in folders and the three items of the device's own.
            "Number of records prepared for migration: 6",
            "Saving bookmarks",
            "Begin performing sync down while merging records",
            "Sync down handler starting sync, keep records marked as deleted locally = 1",
            "Sync down handler fetching record changes from server change token: (null)",
        };
        const auto lines = logs.lines();
        auto at = lines.begin();
        for (const auto& message : expected) {
            at = std::find(at, lines.end(), "CloudBookmarks: " + message);
            ASSERT_NE(at, lines.end()) << "\"" << message << "\" missing, or before the lines above it";
        }
        EXPECT_EQ(logs.count("CloudBookmarks: Saving bookmarks"), 1u);
        // Said once, by the folder content converter as it begins.
        EXPECT_EQ(logs.count("CloudBookmarks: Beginning conversion of folder contents"), 1u);
    }
}

// What a run uploads is sound on the next device: no record of the zone it fetches lacks its
// identity hash. The built-in folders, which the walk of the folder contents reaches, would go up
// without one (every device has its own and the zone holds no record of theirs); and a secondary
// migrator whose store never set the zone up would have no hash generator for its own records.
TEST_F(CloudBookmarksMigrationTest, ItsUploadsHoldNoRecordAnotherDeviceFindsInvalid) {
    auto a = olderDevice("A", migrationSharedItems());
    ASSERT_TRUE(a->migrate());
    auto itemsOfB = migrationSharedItems();
    itemsOfB.push_back({"OnlyB", BookmarksRootID, false, std::string(kDAVPrefix) + kOnlyB});
    auto b = olderDevice("B", itemsOfB);
    CapturedLogs logs;
    ASSERT_TRUE(b->migrate());
    EXPECT_EQ(logs.lineStartingWith("CloudBookmarks: Identity hash of remote record"), "") << "on the secondary migrator";
    ASSERT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success));
    EXPECT_EQ(logs.lineStartingWith("CloudBookmarks: Identity hash of remote record"), "") << "on the primary, fetching what the secondary uploaded";
}

// A coordinator that goes away before its start began does nothing for that start.
TEST_F(CloudBookmarksMigrationTest, ACoordinatorThatGoesAwayDoesNothingForItsStart) {
    SyncDevice a(server, "alice", "A", home.path());
    auto coordinator = migrationCoordinatorOf(a);
    std::optional<bool> answer;
    runMainUntilFinished([&](std::function<void()> finished) {
        coordinator->startCoordinatingMigrationInOperationGroup(QSOperationGroup{}, [&](bool ok) { answer = ok; });
        coordinator.reset();
        // Queued after the start's turn on the main queue.
        outside::dispatch::Queue::main()->async(finished);
    });
    EXPECT_FALSE(answer);
}

// The first device converts its database and uploads it, the second merges its own copy of the
// same items with what the first uploaded, and both then sync like any device.
TEST_F(CloudBookmarksMigrationTest, OlderLayoutDatabasesAreConvertedAndSynced) {
    auto itemsOfA = migrationSharedItems();
    itemsOfA.push_back({"Local", BookmarksRootID, false, std::nullopt});
    itemsOfA.push_back({"Odd", BookmarksRootID, false, std::string("BookmarksMenu")});
    auto a = olderDevice("A", itemsOfA);
    auto itemsOfB = migrationSharedItems();
    itemsOfB.push_back({"OnlyB", BookmarksRootID, false, std::string(kDAVPrefix) + kOnlyB});
    auto b = olderDevice("B", itemsOfB);

    // Not migrated yet: the sync asks for the migration.
    EXPECT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::MigrationRequired));
    ASSERT_TRUE(a->migrate());
    EXPECT_EQ(migrationLocalState(*a), 3);
    // The first migrator tells the others it has finished.
    auto info = migrationRemoteInfo(*a);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->migrationState, static_cast<std::int64_t>(CloudBookmarkRemoteMigrationState::Finished));
    EXPECT_EQ(info->migratorDeviceIdentifier, a->coordinator()->cloudBookmarkDeviceIdentifier());

    a->edit([&](const KRTBookmarkDBAccess& access, const QNBookmarkDatabaseRef& db) {
        for (const auto& [title, name] : std::vector<std::pair<std::string, std::string>>{{"News", kNews}, {"Work", kWork}, {"Wiki", kWiki}}) {
            auto item = access.copyItemWithServerId(name, db);
            ASSERT_TRUE(item) << title;
            EXPECT_EQ(access.copyValueForKey("Title", item).asString() ? *access.copyValueForKey("Title", item).asString() : "", title);
            EXPECT_FALSE(access.copySyncKeyWithItem(item)) << title;
        }
        EXPECT_EQ(access.localIDWithServerId("BookmarksMenu", db), BookmarksMenuID);
        std::int64_t token = 0;
        EXPECT_TRUE(access.copyChangesWithDatabase(db, &token).empty());
    });
    EXPECT_TRUE(a->coordinator()->performHierarchyCheck());
    EXPECT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success));

    // A migrated device starting again answers at once.
    ASSERT_TRUE(a->migrate());
    ASSERT_TRUE(b->migrate());
    EXPECT_EQ(migrationLocalState(*b), 3);
    EXPECT_EQ(migrationRemoteInfo(*b)->migratorDeviceIdentifier, a->coordinator()->cloudBookmarkDeviceIdentifier());
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()}));
    auto titles = a->titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Local", "News", "Odd", "OnlyB", "Wiki", "Work"}));
    EXPECT_EQ(b->tree(), a->tree());
}

// A sync that could not start (no device identifier could be kept) waits for its retry; a
// migration run asked for meanwhile goes ahead instead of failing in the retry's place, and the
// waiting sync is still answered once it has run.
TEST_F(CloudBookmarksMigrationTest, AMigrationRunGoesAheadOfASyncsScheduledRetry) {
    auto a = olderDevice("A", migrationSharedItems());
    const auto identifierFile = home.path() / "alice-A.db.device";
    std::filesystem::remove(identifierFile);
    ASSERT_TRUE(std::filesystem::create_directory(identifierFile));
    std::optional<std::uint64_t> waitingSync;
    std::function<void()> answered;
    runMainUntilFinished([&](std::function<void()> finished) {
        a->coordinator()->beginSyncing(QSOperationGroup{}, QSOperationGroup{}, [&](std::uint64_t result, auto) {
            waitingSync = result;
            if (answered) answered();
        });
        outside::dispatch::Queue::main()->async(finished);
    });
    ASSERT_FALSE(waitingSync);
    std::filesystem::remove(identifierFile);

    CapturedLogs logs;
    ASSERT_TRUE(a->migrate());
    EXPECT_EQ(migrationLocalState(*a), 3);
    runMainUntilFinished([&](std::function<void()> finished) {
        if (waitingSync) return finished();
        answered = finished;
    });
    // The retry is due a second after the first attempt: on a slow machine it can come before
    // the migration has begun its run, and that sync then rightly answers that the migration
    // has not completed. Otherwise it waits for the migration run and syncs after it.
    bool retriedBeforeTheMigration = false;
    for (const auto& line : logs.lines()) {
        retriedBeforeTheMigration |= line.find("Discontinuing sync since local migration has not yet completed, migration state: 0") != std::string::npos;
    }
    EXPECT_EQ(waitingSync, static_cast<std::uint64_t>(retriedBeforeTheMigration ? KRTCloudBookmarksSyncResult::MigrationRequired
                                                                                 : KRTCloudBookmarksSyncResult::Success));
}

// Items both devices made on their own (no identifiers of the older sync, so nothing names them
// alike) end as one: the second migrator's copies of a folder and a bookmark the zone already
// holds go, its folder's other children join the zone's folder, and duplicates the older sync
// left on one device are merged before anything is uploaded.
TEST_F(CloudBookmarksMigrationTest, ItemsBothDevicesMadeOnTheirOwnEndAsOne) {
    auto a = olderDevice("A", {{"Work", BookmarksBarID, true, std::nullopt},
                               {"X", -1, false, std::nullopt},
                               {"Y", -1, false, std::nullopt},
                               {"News", BookmarksBarID, false, std::nullopt},
                               {"Docs", BookmarksMenuID, false, std::nullopt},
                               {"Docs", BookmarksMenuID, false, std::nullopt}});
    auto b = olderDevice("B", {{"News", BookmarksBarID, false, std::nullopt},
                               {"Work", BookmarksBarID, true, std::nullopt},
                               {"X", -1, false, std::nullopt},
                               {"Z", -1, false, std::nullopt}});
    ASSERT_TRUE(a->migrate());
    auto titles = a->titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Docs", "News", "Work", "X", "Y"}));
    ASSERT_TRUE(b->migrate());
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()}));
    titles = b->titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"Docs", "News", "Work", "X", "Y", "Z"}));
    EXPECT_EQ(b->tree(), a->tree());
    EXPECT_TRUE(b->coordinator()->performHierarchyCheck());
}

// A bookmark the first migrator deleted after its run stays deleted when a second device that
// still holds its own copy migrates: the zone's deleted record is written here for the
// deduplication (the local copy goes in its favour), then removed with the other deletions, so
// nothing is uploaded again.
TEST_F(CloudBookmarksMigrationTest, ABookmarkDeletedInTheZoneIsNotBroughtBackByTheNextMigrator) {
    const std::vector<MigrationOlderItem> items = {{"News", BookmarksBarID, false, std::nullopt}, {"Docs", BookmarksMenuID, false, std::nullopt}};
    auto a = olderDevice("A", items);
    ASSERT_TRUE(a->migrate());
    ASSERT_EQ(a->remove("News").size(), 1u);
    ASSERT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success));
    auto b = olderDevice("B", items);
    ASSERT_TRUE(b->migrate());
    EXPECT_EQ(b->titles(), (std::vector<std::string>{"Docs"}));
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()}));
    EXPECT_EQ(a->titles(), (std::vector<std::string>{"Docs"}));
    EXPECT_EQ(b->tree(), a->tree());
    EXPECT_TRUE(b->coordinator()->performHierarchyCheck());
}

// Keeps the names of the bookmark records each save sends.
class RecordingBookmarkSaves : public MigrationForwardingTransport {
public:
    explicit RecordingBookmarkSaves(std::shared_ptr<outside::nimbra::NimbraTransport> inner, std::shared_ptr<std::vector<std::string>> names)
        : MigrationForwardingTransport(std::move(inner)), names_(std::move(names)) {}
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        for (auto& name : migrationBookmarkRecordsSaved(operation, body)) names_->push_back(std::move(name));
        return inner_->send(operation, std::move(body), identityGeneration);
    }

private:
    std::shared_ptr<std::vector<std::string>> names_;
};

// An item of the older sync whose record was deleted from the zone after the first run is not
// saved by the next migrator: its record name is known deleted, and it goes at the end of the run.
TEST_F(CloudBookmarksMigrationTest, AMigratorSavesNothingTheZoneDeleted) {
    const std::vector<MigrationOlderItem> items = {{"News", BookmarksBarID, false, std::string(kDAVPrefix) + kNews},
                                                   {"Wiki", BookmarksMenuID, false, std::string(kDAVPrefix) + kWiki}};
    auto a = olderDevice("A", items);
    ASSERT_TRUE(a->migrate());
    // Gone from the zone altogether (a deletion, not a record marked deleted).
    const auto& store = a->coordinator()->bookmarkStore();
    runMainUntilFinished([&](std::function<void()> finished) {
        store->modifyRecords({}, {QSRecordID(kNews, store->bookmarksRecordZoneID())}, nullptr, QSOperationGroup{}, nullptr,
                             [finished](auto, auto deleted, auto error) {
                                 EXPECT_FALSE(error);
                                 EXPECT_EQ(deleted.size(), 1u);
                                 outside::dispatch::Queue::main()->async(finished);
                             });
    });
    ASSERT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success));
    ASSERT_EQ(a->titles(), (std::vector<std::string>{"Wiki"}));
    auto saved = std::make_shared<std::vector<std::string>>();
    SyncDevice b(server, "alice", "B", home.path(), [saved](auto inner) { return std::make_shared<RecordingBookmarkSaves>(std::move(inner), saved); });
    migrationWriteOlderLayout(b, items);
    CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*b.coordinator()->migrationCoordinator(), std::chrono::milliseconds(0));
    ASSERT_TRUE(b.migrate());
    EXPECT_EQ(std::count(saved->begin(), saved->end(), kNews), 0) << "saved " << saved->size() << " records";
    EXPECT_EQ(b.titles(), (std::vector<std::string>{"Wiki"}));
    ASSERT_TRUE(syncUntilConverged({a.get(), &b}));
    EXPECT_EQ(a->titles(), (std::vector<std::string>{"Wiki"}));
}

// Turns bookmark syncing off for the account as the first fetch of zone changes goes out.
class SwitchingSyncOffOnFetch : public MigrationForwardingTransport {
public:
    SwitchingSyncOffOnFetch(std::shared_ptr<outside::nimbra::NimbraTransport> inner, std::shared_ptr<std::shared_ptr<SyncTestAccounts>> accounts)
        : MigrationForwardingTransport(std::move(inner)), accounts_(std::move(accounts)) {}
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        if (operation == "changes/zone" && !switched_.exchange(true)) {
            // On the main queue, ahead of the fetch's answer, as the account's own change would come.
            outside::dispatch::Queue::main()->async([accounts = *accounts_] {
                accounts->account->isBookmarksDataclassEnabled = false;
                outside::NotificationCenter::defaultCenter().post("cloudBookmarkAccountPropertiesDidChange", nullptr, {});
            });
        }
        return inner_->send(operation, std::move(body), identityGeneration);
    }

private:
    std::shared_ptr<std::shared_ptr<SyncTestAccounts>> accounts_;
    std::atomic<bool> switched_{false};
};

// Bookmark syncing switched off while a run fetches the zone ends the run (own error 5): a
// device with nothing of its own to save would otherwise finish a migration it was told to stop.
TEST_F(CloudBookmarksMigrationTest, SyncSwitchedOffDuringTheRunsFetchEndsTheRun) {
    auto a = olderDevice("A", migrationSharedItems());
    ASSERT_TRUE(a->migrate());
    auto accounts = std::make_shared<std::shared_ptr<SyncTestAccounts>>();
    SyncDevice b(server, "alice", "B", home.path(), [accounts](auto inner) { return std::make_shared<SwitchingSyncOffOnFetch>(std::move(inner), accounts); });
    *accounts = b.accounts();
    CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*b.coordinator()->migrationCoordinator(), std::chrono::milliseconds(0));
    EXPECT_FALSE(b.migrate());
    EXPECT_NE(migrationLocalState(b), 3);
    EXPECT_TRUE(b.titles().empty());
}

// Fails every zone fetch in passing until `failures` in a row have failed, then lets one through
// and starts over: each download of a run meets the same run of passing failures.
class FailingEachZoneFetchInPassing : public MigrationForwardingTransport {
public:
    FailingEachZoneFetchInPassing(std::shared_ptr<outside::nimbra::NimbraTransport> inner, int failures)
        : MigrationForwardingTransport(std::move(inner)), failures_(failures) {}
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        if (operation == "changes/zone") {
            if (armed && failed_ < failures_) {
                ++failed_;
                auto e = QSMakeError(QSErrorCode::NetworkFailure, "The record server could not be reached");
                e.set(QSErrorRetryAfterKey, 0.0);
                return e;
            }
            if (armed) ++downloadsLetThrough;
            failed_ = 0;
        }
        return inner_->send(operation, std::move(body), identityGeneration);
    }
    std::atomic<bool> armed{false};
    std::atomic<int> downloadsLetThrough{0};

private:
    const int failures_;
    int failed_ = 0;
};

// Passing failures in one download of a run do not count against the next: a secondary run
// whose every download fails in passing three times over (each time after the store's own
// retries) still migrates, although together they are more than one download may retry.
TEST_F(CloudBookmarksMigrationTest, PassingFailuresInEachDownloadOfARunAreRetriedAfresh) {
    auto a = olderDevice("A", migrationSharedItems());
    ASSERT_TRUE(a->migrate());
    // The store tries a fetch six times (the first and five retries) before the run sees the error.
    constexpr int kFailuresTheStoreGivesUpAfter = 6;
    constexpr int kRunRetriesPerDownload = 3;
    std::shared_ptr<FailingEachZoneFetchInPassing> transport;
    SyncDevice b(server, "alice", "B", home.path(), [&transport](auto inner) {
        transport = std::make_shared<FailingEachZoneFetchInPassing>(std::move(inner), kFailuresTheStoreGivesUpAfter * kRunRetriesPerDownload);
        return transport;
    });
    migrationWriteOlderLayout(b, {{"OnlyB", BookmarksBarID, false, std::string(kDAVPrefix) + kOnlyB}});
    CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*b.coordinator()->migrationCoordinator(), std::chrono::milliseconds(0));
    ASSERT_TRUE(transport);
    transport->armed = true;
    CapturedLogs logs;
    EXPECT_TRUE(b.migrate());
    transport->armed = false;
    EXPECT_GE(transport->downloadsLetThrough, 2);
    EXPECT_EQ(logs.lineStartingWith("CloudBookmarks: Sync down handler retry limit exceeded"), "");
    EXPECT_EQ(migrationLocalState(b), 3);
    auto titles = b.titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"News", "OnlyB", "Wiki", "Work"}));
}

// Once a save has carried bookmark records, fails every zone fetch in passing (the server asking
// for 10 s) until `window` has gone by on the dispatch clock since the first failure, then lets
// them through.
class FailingZoneFetchesForAWhile : public MigrationForwardingTransport {
public:
    FailingZoneFetchesForAWhile(std::shared_ptr<outside::nimbra::NimbraTransport> inner, outside::dispatch::Duration window)
        : MigrationForwardingTransport(std::move(inner)), window_(window) {}
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        if (!migrationBookmarkRecordsSaved(operation, body).empty()) armed = true;
        if (operation == "changes/zone" && armed) {
            const auto now = outside::dispatch::now();
            std::lock_guard lock(mutex_);
            if (!firstFailure_) firstFailure_ = now;
            if (now - *firstFailure_ < window_) {
                ++failures;
                auto e = QSMakeError(QSErrorCode::NetworkFailure, "The record server could not be reached");
                e.set(QSErrorRetryAfterKey, 10.0);
                return e;
            }
        }
        return inner_->send(operation, std::move(body), identityGeneration);
    }
    std::atomic<bool> armed{false};
    std::atomic<int> failures{0};

private:
    const outside::dispatch::Duration window_;
    std::mutex mutex_;
    std::optional<outside::dispatch::TimePoint> firstFailure_;
};

// The fetch after a run's saves that keeps failing in passing for longer than one download's
// retries last (30 s from its first failure) is begun afresh, and the run still succeeds.
TEST_F(CloudBookmarksMigrationTest, TheFetchAfterARunsSavesOutlastsOneDownloadsRetries) {
    auto a = olderDevice("A", migrationSharedItems());
    ASSERT_TRUE(a->migrate());
    std::shared_ptr<FailingZoneFetchesForAWhile> transport;
    SyncDevice b(server, "alice", "B", home.path(), [&transport](auto inner) {
        return transport = std::make_shared<FailingZoneFetchesForAWhile>(std::move(inner), std::chrono::seconds(75));
    });
    migrationWriteOlderLayout(b, {{"OnlyB", BookmarksBarID, false, std::string(kDAVPrefix) + kOnlyB}});
    CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*b.coordinator()->migrationCoordinator(), std::chrono::milliseconds(0));
    ASSERT_TRUE(transport);
    CapturedLogs logs;
    bool ended = false;
    std::optional<outside::Error> error;
    {
        outside::dispatch::TestScheduler clock;
        migrationRun(b, false, QSOperationGroup{}, [&b] { b.coordinator()->setLocalMigrationState(2); },
                                                          [&](std::optional<outside::Error> answer) {
                                                              error = std::move(answer);
                                                              ended = true;
                                                          });
        ASSERT_TRUE(clock.runUntil([&ended] { return ended; }));
    }
    EXPECT_FALSE(error) << lumora_errors::privacyPreservingDescription(*error);
    EXPECT_GT(transport->failures, 6);
    EXPECT_NE(logs.lineStartingWith("CloudBookmarks: Sync down handler retry limit exceeded"), "");
    EXPECT_EQ(logs.lineStartingWith("CloudBookmarks: Sync migration converter retry limit exceeded"), "");
    auto titles = b.titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"News", "OnlyB", "Wiki", "Work"}));
}

// A device that has nothing of its own to add to the zone still goes through the run's save
// phase and says it ended.
TEST_F(CloudBookmarksMigrationTest, ARunWithNothingOfItsOwnToSaveStillEndsItsSavePhase) {
    ASSERT_TRUE(olderDevice("A", migrationSharedItems())->migrate());
    auto b = olderDevice("B", {});
    CapturedLogs logs;
    ASSERT_TRUE(b->migrate());
    EXPECT_EQ(logs.count("CloudBookmarks: Did finish converting and saving remaining records"), 1u);
    EXPECT_EQ(migrationLocalState(*b), 3);
}

// Fails the `nth` zone fetch after it is armed (counting from 1) with an error that cannot pass.
class FailingOneZoneFetch : public MigrationForwardingTransport {
public:
    explicit FailingOneZoneFetch(std::shared_ptr<outside::nimbra::NimbraTransport> inner) : MigrationForwardingTransport(std::move(inner)) {}
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        if (operation == "changes/zone" && nth > 0 && --nth == 0) return QSMakeError(code, "Refused");
        return inner_->send(operation, std::move(body), identityGeneration);
    }
    std::atomic<int> nth{0};
    QSErrorCode code = QSErrorCode::PermissionFailure;
};

std::optional<outside::Data> migrationStoredChangeToken(const SyncDevice& device) {
    std::optional<outside::Data> token;
    const auto zone = device.coordinator()->bookmarkStore()->bookmarksRecordZoneID();
    device.read([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) {
        token = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(db, a).lastServerChangeTokenForRecordZoneID(zone);
    });
    return token;
}

// A run whose fetch fails (here the one after its upload) leaves the change token the device
// had before the run: the next download starts from where the last good one ended.
TEST_F(CloudBookmarksMigrationTest, AFailedFetchOfARunLeavesTheStoredChangeToken) {
    auto a = olderDevice("A", migrationSharedItems());
    ASSERT_TRUE(a->migrate());
    std::shared_ptr<FailingOneZoneFetch> transport;
    SyncDevice b(server, "alice", "B", home.path(), [&transport](auto inner) { return transport = std::make_shared<FailingOneZoneFetch>(std::move(inner)); });
    migrationWriteOlderLayout(b, {{"OnlyB", BookmarksBarID, false, std::string(kDAVPrefix) + kOnlyB}});
    CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*b.coordinator()->migrationCoordinator(), std::chrono::milliseconds(0));
    ASSERT_TRUE(b.migrate());
    const auto before = migrationStoredChangeToken(b);
    ASSERT_TRUE(before);
    ASSERT_TRUE(a->addBookmark("", "Later"));
    ASSERT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success));

    // A secondary run whose second download (the one after its upload) fails with `code`.
    auto runFailingItsSecondDownload = [&](QSErrorCode code) {
        transport->nth = 2;
        transport->code = code;
        std::optional<outside::Error> error;
        runMainUntilFinished([&](std::function<void()> finished) {
            migrationRun(b, false, QSOperationGroup{}, [&b] { b.coordinator()->setLocalMigrationState(2); },
                         [&error, finished](std::optional<outside::Error> answer) {
                             error = std::move(answer);
                             finished();
                         });
        });
        return error;
    };
    CapturedLogs logs;
    auto error = runFailingItsSecondDownload(QSErrorCode::PermissionFailure);
    ASSERT_TRUE(error) << "the run succeeded";
    EXPECT_EQ(transport->nth, 0);
    EXPECT_EQ(migrationStoredChangeToken(b), before);
    EXPECT_NE(logs.lineStartingWith("CloudBookmarks: Sync down handler did fail sync down with with error: "), "");
    EXPECT_NE(logs.lineStartingWith("CloudBookmarks: Failed to sync down after migration: "), "");

    // An expired token fails the download as it is, and the run with it: the run fetches the
    // whole zone only with its merging sync down (the next run's does it again).
    logs.clear();
    error = runFailingItsSecondDownload(QSErrorCode::ChangeTokenExpired);
    ASSERT_TRUE(error) << "the run succeeded";
    EXPECT_TRUE(QSErrorIs(*error, QSErrorCode::ChangeTokenExpired)) << error->debugDescription();
    EXPECT_EQ(logs.count("CloudBookmarks: Sync down handler fetching record changes from server change token: (null)"), 1u);
    EXPECT_EQ(migrationStoredChangeToken(b), before);
}

// A run's sync-down handler over a device's database: one download at a time (a begin while one
// runs is ignored, its completion never called), the names it received, the token it stored, from
// which the next download starts, and the names to delete only when it keeps deleted records.
TEST_F(CloudBookmarksMigrationTest, ASyncDownHandlerDownloadsOneAtATimeFromTheTokenItStored) {
    auto a = olderDevice("A", migrationSharedItems());
    ASSERT_TRUE(a->migrate());
    SyncDevice b(server, "alice", "B", home.path());
    const auto& store = b.coordinator()->bookmarkStore();
    using Names = std::optional<std::set<std::string>>;
    struct Answer {
        Names received, namesToDelete;
        std::optional<outside::Error> error;
    };
    std::vector<Answer> answers;
    CapturedLogs logs;
    b.edit([&](const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db) {
        auto handler = std::make_shared<CloudBookmarkSyncMigrationSyncDownHandler>(
            store, db, accessor, std::make_shared<CloudBookmarkAccountPropertiesStore>(b.accounts()));
        auto download = [&](bool keep, bool twice) {
            runMainUntilFinished([&](std::function<void()> finished) {
                handler->beginSyncDownInOperationGroup(QSOperationGroup{}, keep, [&, finished](Names received, Names toDelete, auto error) {
                    answers.push_back({std::move(received), std::move(toDelete), std::move(error)});
                    finished();
                });
                if (twice) {
                    handler->beginSyncDownInOperationGroup(QSOperationGroup{}, [&](Names, auto) { ADD_FAILURE() << "a second begin was answered"; });
                }
            });
        };
        download(true, true);
        const auto token = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(db, accessor).lastServerChangeTokenForRecordZoneID(store->bookmarksRecordZoneID());
        ASSERT_TRUE(token) << "no token stored";
        download(false, false);
        EXPECT_NE(logs.lineStartingWith("CloudBookmarks: Sync down handler fetching record changes from server change token: " +
                                        std::string(token->begin(), token->end())),
                  "");
        EXPECT_FALSE(handler->isSyncing());
    });
    ASSERT_EQ(answers.size(), 2u);
    for (const auto& answer : answers) EXPECT_FALSE(answer.error);
    ASSERT_TRUE(answers[0].received);
    EXPECT_GE(answers[0].received->size(), migrationSharedItems().size()) << "the first download fetches the whole zone";
    EXPECT_TRUE(answers[0].namesToDelete);
    EXPECT_TRUE(answers[1].received && answers[1].received->empty()) << "the second download starts from the stored token";
    EXPECT_FALSE(answers[1].namesToDelete);
    EXPECT_EQ(logs.count("CloudBookmarks: Sync down handler starting sync, keep records marked as deleted locally = 1"), 1u);
    EXPECT_EQ(logs.count("CloudBookmarks: Sync down handler did succcessfully sync down"), 2u);
}

// What a run's converter hears from a sync-down handler.
struct RecordingSyncDownDelegate : CloudBookmarkSyncMigrationSyncDownHandlerDelegate {
    std::set<std::string> moved, deleted;
    void cloudBookmarkSyncMigrationSyncDownHandlerDidMoveBookmark(CloudBookmarkSyncMigrationSyncDownHandler&, CloudBookmark& bookmark) override {
        moved.insert(bookmark.recordName());
    }
    void cloudBookmarkSyncMigrationSyncDownHandlerDidDeleteBookmarkWithRecordName(CloudBookmarkSyncMigrationSyncDownHandler&,
                                                                                  const std::string& recordName) override {
        deleted.insert(recordName);
    }
    bool cloudBookmarkSyncMigrationSyncDownHandlerShouldApplyReference(CloudBookmarkSyncMigrationSyncDownHandler&, const QSReference&,
                                                                        const KRTCRDTGeneration&, const std::string&, const std::string&) override {
        return true;
    }
};

struct SyncDownAnswer {
    std::optional<std::set<std::string>> received, namesToDelete;
    std::optional<outside::Error> error;
};

// One download by a new sync-down handler over the device's database, with `delegate`.
SyncDownAnswer migrationHandlerDownload(SyncDevice& device, bool keep, const std::shared_ptr<RecordingSyncDownDelegate>& delegate) {
    SyncDownAnswer answer;
    device.edit([&](const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db) {
        auto handler = std::make_shared<CloudBookmarkSyncMigrationSyncDownHandler>(
            device.coordinator()->bookmarkStore(), db, accessor, std::make_shared<CloudBookmarkAccountPropertiesStore>(device.accounts()));
        handler->setDelegate(delegate);
        runMainUntilFinished([&](std::function<void()> finished) {
            handler->beginSyncDownInOperationGroup(QSOperationGroup{}, keep, [&, finished](auto received, auto toDelete, auto error) {
                answer = {std::move(received), std::move(toDelete), std::move(error)};
                finished();
            });
        });
    });
    return answer;
}

// A run's sync-down handler applies what it fetches: a record unknown here is written
// and reported moved, a changed record is merged into its item (and reported moved when it
// moved), a deletion is reported, and only then is the download a success.
TEST_F(CloudBookmarksMigrationTest, ASyncDownHandlerOnItsOwnAppliesWhatItFetches) {
    auto a = olderDevice("A", migrationSharedItems());
    ASSERT_TRUE(a->migrate());
    SyncDevice b(server, "alice", "B", home.path());
    auto delegate = std::make_shared<RecordingSyncDownDelegate>();
    auto first = migrationHandlerDownload(b, true, delegate);
    ASSERT_FALSE(first.error);
    const auto titles = b.titles();
    for (const char* title : {"News", "Work", "Wiki"}) {
        EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title << " was not written";
    }
    for (const char* name : {kNews, kWork, kWiki}) EXPECT_TRUE(delegate->moved.contains(name)) << name << " was not reported moved";
    EXPECT_TRUE(delegate->deleted.empty());

    ASSERT_TRUE(a->rename("Wiki", "Wiki 2"));
    ASSERT_TRUE(a->move("Wiki 2", ""));
    ASSERT_FALSE(a->remove("News").empty());
    a->sync();
    delegate->moved.clear();
    auto second = migrationHandlerDownload(b, false, delegate);
    ASSERT_FALSE(second.error);
    EXPECT_TRUE(second.received && second.received->contains(kWiki) && second.received->contains(kNews));
    const auto after = b.titles();
    EXPECT_NE(std::find(after.begin(), after.end(), "Wiki 2"), after.end()) << "the change was not merged";
    EXPECT_EQ(delegate->moved, std::set<std::string>{kWiki});
    EXPECT_EQ(delegate->deleted, std::set<std::string>{kNews});
}

// The zone's record of `recordName` as the server holds it.
std::optional<QSRecord> migrationZoneRecord(SyncDevice& device, const std::string& recordName) {
    const auto& store = device.coordinator()->bookmarkStore();
    std::optional<QSRecord> found;
    runMainUntilFinished([&](std::function<void()> finished) {
        store->fetchRecordWithID(QSRecordID(recordName, store->bookmarksRecordZoneID()), nullptr, QSOperationGroup{},
                                 [&, finished](std::optional<QSRecord> record, auto, auto) {
                                     found = std::move(record);
                                     outside::dispatch::Queue::main()->async(finished);
                                 });
    });
    return found;
}

// Marks the zone's record of `recordName` as one only a newer client may write; answers whether
// the server took it.
bool migrationMarkForNewerClient(SyncDevice& device, const std::string& recordName) {
    auto record = migrationZoneRecord(device, recordName);
    if (!record) return false;
    lumora_setMinimumAPIVersion(*record, 5);
    bool planted = false;
    runMainUntilFinished([&](std::function<void()> finished) {
        device.coordinator()->bookmarkStore()->modifyRecords({*record}, nullptr, QSOperationGroup{}, nullptr, [&, finished](auto saved, auto, auto) {
            planted = !saved.empty();
            outside::dispatch::Queue::main()->async(finished);
        });
    });
    return planted;
}

// A record that needs a newer client is not written on a device that has no item of its name;
// the run goes on and ends without it.
TEST_F(CloudBookmarksMigrationTest, ARecordForANewerClientIsNotWrittenByTheRun) {
    auto a = olderDevice("A", migrationSharedItems());
    ASSERT_TRUE(a->migrate());
    ASSERT_TRUE(migrationMarkForNewerClient(*a, kWiki));
    auto b = olderDevice("B", {});
    CapturedLogs logs;
    ASSERT_TRUE(b->migrate());
    auto titles = b->titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"News", "Work"}));
    EXPECT_EQ(logs.count(std::string("CloudBookmarks: Record ") + kWiki +
                         " does not locally exist and cannot be saved locally because of its minimum API version"),
              1u);
    EXPECT_EQ(logs.lineStartingWith("CloudBookmarks: Did not receive "), "");
    EXPECT_EQ(logs.lineStartingWith("CloudBookmarks: None of the "), "");
}

// A bookmark whose folder the zone does not hold is moved to the root by the run and saved there
// by its reparented-bookmarks saver, after what the root holds.
TEST_F(CloudBookmarksMigrationTest, ABookmarkWithoutItsFolderIsSavedInTheRootByTheRun) {
    auto a = olderDevice("A", migrationSharedItems());
    ASSERT_TRUE(a->migrate());
    auto record = migrationZoneRecord(*a, kWiki);
    ASSERT_TRUE(record);
    const auto zone = a->coordinator()->bookmarkStore()->bookmarksRecordZoneID();
    record->setObject("ParentFolder", QSRecordValue(QSReference{QSRecordID("NoSuchFolder", zone), QSReferenceAction::None}));
    bool planted = false;
    runMainUntilFinished([&](std::function<void()> finished) {
        a->coordinator()->bookmarkStore()->modifyRecords({*record}, nullptr, QSOperationGroup{}, nullptr, [&, finished](auto saved, auto, auto) {
            planted = !saved.empty();
            outside::dispatch::Queue::main()->async(finished);
        });
    });
    ASSERT_TRUE(planted);
    auto b = olderDevice("B", {});
    CapturedLogs logs;
    ASSERT_TRUE(b->migrate());
    EXPECT_EQ(logs.count("CloudBookmarks: Saving reparented records"), 1u);
    EXPECT_EQ(logs.count("CloudBookmarks: Did finish saving reparented records"), 1u);
    const auto saved = migrationZoneRecord(*b, kWiki);
    ASSERT_TRUE(saved);
    const auto* parent = saved->objectForKey("ParentFolder");
    ASSERT_TRUE(parent && parent->asReference());
    EXPECT_EQ(parent->asReference()->recordID.recordName, KRTCloudBookmarkListRecordNameTopBookmark);
}

// Leaves the records named in `dropped` out of the answers of the zone's change downloads from
// the `from`th on (counted from 1).
class DroppingDownloadedRecords : public MigrationForwardingTransport {
public:
    DroppingDownloadedRecords(std::shared_ptr<outside::nimbra::NimbraTransport> inner, int from, std::set<std::string> dropped)
        : MigrationForwardingTransport(std::move(inner)), from_(from), dropped_(std::move(dropped)) {}
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        auto answer = inner_->send(operation, std::move(body), identityGeneration);
        if (!answer || operation != "changes/zone" || ++downloads_ < from_) return answer;
        auto document = nlohmann::json::parse(*answer);
        if (!document.contains("ok")) return answer;
        auto kept = nlohmann::json::array();
        for (const auto& record : document["ok"]["records"]) {
            if (!dropped_.contains(record["recordID"].value("name", std::string()))) kept.push_back(record);
        }
        document["ok"]["records"] = kept;
        return document.dump();
    }

private:
    const int from_;
    const std::set<std::string> dropped_;
    std::atomic<int> downloads_{0};
};

// A download after the run's uploads that brings back none of the uploaded records, or only some,
// is no failure: the run logs which ones are missing (a message for each case) and reports the
// fault once per round, as its converter.
TEST_F(CloudBookmarksMigrationTest, RecordsMissingFromTheDownloadAfterTheUploadsAreReported) {
    struct Case {
        const char* name;
        std::set<std::string> dropped;
        const char* logged;
        const char* notLogged;
    };
    // The run saves the built-in folders' records with the three items.
    const std::set<std::string> saved{kNews, kWork, kWiki, *lumora_recordNameForFolderType(1), *lumora_recordNameForFolderType(2),
                                      *lumora_recordNameForFolderType(3)};
    const Case cases[] = {{"none came back", saved, "None of the 6 records saved", "Did not receive "},
                          {"some came back", {kNews}, "Did not receive 1 records on sync down out of the 6", "None of the "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outside::testing::TemporaryDirectory directory;
        const auto zoneServer = outside::nimbra::NimbraServer::make(*outside::nimbra::openSQLiteStorage((directory / "records.db").string()));
        // The first download is the merging one, the second the one after the uploads.
        SyncDevice a(zoneServer, "alice", "A", directory.path(),
                     [&c](auto inner) { return std::make_shared<DroppingDownloadedRecords>(std::move(inner), 2, c.dropped); });
        migrationWriteOlderLayout(a, migrationSharedItems());
        CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*a.coordinator()->migrationCoordinator(), std::chrono::milliseconds(0));
        int reports = 0;
        bool reportedByTheConverter = false;
        auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
            "cloudBookmarkDidDetectBug", nullptr, nullptr, [&](const outside::Notification& n) {
                if (auto it = n.details.find("bugIDs"); it == n.details.end() || it->second != outside::Value(outside::Value::Array{outside::Value("32548082")})) return;
                ++reports;
                const auto& converter = InsideTheRun::migrationConverter(*a.coordinator()->syncMigrationCoordinator());
                reportedByTheConverter = converter && n.object == converter.get();
            });
        CapturedLogs logs;
        ASSERT_TRUE(a.migrate());
        EXPECT_NE(logs.lineStartingWith(std::string("CloudBookmarks: ") + c.logged), "");
        EXPECT_EQ(logs.lineStartingWith(std::string("CloudBookmarks: ") + c.notLogged), "");
        EXPECT_EQ(reports, 1);
        EXPECT_TRUE(reportedByTheConverter);
    }
}

// A device that migrates with its own copy of an item whose zone record needs a newer client
// offers that copy like any other and lets the zone's record settle it: the newer record stays
// as it is, the device's copy goes, and a folder's children stay on the device (in the root).
TEST_F(CloudBookmarksMigrationTest, ADevicesOwnCopyOfANewerClientsRecordYieldsToItWhenSaved) {
    struct Case {
        const char* what;
        const char* recordName;
        const char* treeAfterTheRun;
    };
    const Case cases[] = {
        {"bookmark", kWiki, "Bar[News<https://example.com/News>] Menu[] ReadingList[] Work[OnlyB<https://example.com/OnlyB>]"},
        {"folder", kWork, "Bar[News<https://example.com/News>] Menu[] ReadingList[] Wiki<https://example.com/Wiki> OnlyB<https://example.com/OnlyB>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto items = migrationSharedItems();
        SyncDevice a(server, c.what, "A", home.path() / c.what);
        migrationWriteOlderLayout(a, items);
        ASSERT_TRUE(a.migrate());
        ASSERT_TRUE(migrationMarkForNewerClient(a, c.recordName));
        const auto before = migrationZoneRecord(a, c.recordName);
        ASSERT_TRUE(before);
        items.push_back({"OnlyB", -1, false, std::string(kDAVPrefix) + kOnlyB});
        auto saved = std::make_shared<std::vector<std::string>>();
        SyncDevice b(server, c.what, "B", home.path() / c.what,
                     [saved](auto inner) { return std::make_shared<RecordingBookmarkSaves>(std::move(inner), saved); });
        migrationWriteOlderLayout(b, items);
        CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*b.coordinator()->migrationCoordinator(), std::chrono::milliseconds(0));
        CapturedLogs logs;
        ASSERT_TRUE(b.migrate());
        EXPECT_EQ(std::count(saved->begin(), saved->end(), c.recordName), 1) << "the device's copy was not offered to the zone";
        const auto after = migrationZoneRecord(a, c.recordName);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->recordChangeTag(), before->recordChangeTag());
        EXPECT_EQ(lumora_minimumAPIVersion(*after), 5);
        EXPECT_EQ(b.tree(), c.treeAfterTheRun);
        EXPECT_EQ(logs.count(std::string("CloudBookmarks: Record ") + c.recordName +
                             " does not locally exist and cannot be saved locally because of its minimum API version"),
                  1u);
    }
}

// The second migrator's copy of an item the zone already holds carries an attribute the first
// device's never had: it is added to the zone's record, so the first device gets it too.
TEST_F(CloudBookmarksMigrationTest, AttributesOnlyTheNextMigratorHadReachTheZone) {
    const std::vector<MigrationOlderItem> items = {{"News", BookmarksBarID, false, std::string(kDAVPrefix) + kNews}};
    auto a = olderDevice("A", items);
    ASSERT_TRUE(a->migrate());
    auto b = olderDevice("B", items);
    b->edit([](const KRTBookmarkDBAccess& access, const QNBookmarkDatabaseRef& db) {
        ASSERT_TRUE(access.setValue(Value("Today's headlines"), "PreviewText", access.copyItemWithServerId(std::string(kDAVPrefix) + kNews, db)));
    });
    ASSERT_TRUE(b->migrate());
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()}));
    std::optional<std::string> preview;
    a->read([&](const KRTBookmarkDBAccess& access, const QNBookmarkDatabaseRef& db) {
        auto item = access.copyItemWithServerId(kNews, db);
        ASSERT_TRUE(item);
        const auto value = access.copyValueForKey("PreviewText", item);
        if (const auto* text = value.asString()) preview = *text;
    });
    EXPECT_EQ(preview, std::string("Today's headlines"));
}

// A claim another device holds is respected until it has been untouched for seven days, and
// the refusal says from when it may be taken over. Taking it over deletes the zone, so the
// claimant's uploads go; the claimant's own database still holds its bookmarks, and once back
// it starts over as a secondary migrator and uploads them again.
TEST_F(CloudBookmarksMigrationTest, AStaleClaimIsTakenOverByDeletingTheZoneAndTheClaimantUploadsAgain) {
    auto c = olderDevice("C", {{"FromC", BookmarksRootID, false, std::string(kDAVPrefix) + kNews}});
    ASSERT_TRUE(c->migrate());
    const outside::Date claimed = migrationPlantClaim(*c, c->coordinator()->cloudBookmarkDeviceIdentifier());

    auto a = olderDevice("A", {{"FromA", BookmarksRootID, false, std::string(kDAVPrefix) + kWork}});
    auto& migration = *a->coordinator()->migrationCoordinator();
    const double timeout = CloudBookmarksMigrationCoordinatorTestAccess::kSecondsBeforeStealingRightToMigrate;
    EXPECT_EQ(timeout, 7 * 24 * 60 * 60);
    struct Case {
        double secondsAfterClaim;
        bool takesOver;
    } cases[] = {{60, false}, {11 * 60, false}, {timeout, false}, {timeout + 1, true}};
    for (const auto& [seconds, takesOver] : cases) {
        CloudBookmarksMigrationCoordinatorTestAccess::setClock(migration, [claimed, seconds = seconds] { return claimed.addingSeconds(seconds); });
        CapturedLogs logs;
        EXPECT_EQ(a->migrate(), takesOver) << seconds;
        const bool deleted = !logs.lineStartingWith("CloudBookmarks: Deleting existing record zone in preparation for stealing right to migrate").empty();
        EXPECT_EQ(deleted, takesOver) << seconds;
        if (takesOver) {
            EXPECT_NE(logs.lineStartingWith("CloudBookmarks: Stealing right to migrate due to migration timeout"), "");
            EXPECT_EQ(migration.refusalReason(), std::nullopt);
            // What C uploaded went with the zone.
            EXPECT_EQ(a->titles(), (std::vector<std::string>{"FromA"}));
            continue;
        }
        EXPECT_EQ(migrationLocalState(*a), 0) << seconds;
        EXPECT_EQ(migrationRemoteInfo(*a)->migrationState, 1) << seconds;
        const auto until = claimed.addingSeconds(timeout).iso8601();
        EXPECT_EQ(migration.refusalReason().value_or("").find("another device is migrating the bookmarks"), 0u) << seconds;
        EXPECT_NE(migration.refusalReason().value_or("").find("taken over from " + until), std::string::npos)
            << migration.refusalReason().value_or("(none)");
    }
    EXPECT_EQ(migrationRemoteInfo(*a)->migratorDeviceIdentifier, a->coordinator()->cloudBookmarkDeviceIdentifier());
    EXPECT_EQ(migrationRemoteInfo(*a)->migrationState, 2);
    // C synced after a run of its own; the zone's record now names A, so C migrates again.
    EXPECT_EQ(c->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::MigrationRequired));
    EXPECT_EQ(migrationLocalState(*c), 0);
    ASSERT_TRUE(c->migrate());
    ASSERT_TRUE(syncUntilConverged({a.get(), c.get()}));
    for (auto* device : {a.get(), c.get()}) {
        auto titles = device->titles();
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(titles, (std::vector<std::string>{"FromA", "FromC"}));
    }
}

// A device that stopped while migrating as primary resumes by reading the record first: what
// another device wrote meanwhile is not overwritten, and the device starts over. A claim of the
// other device's is respected; a migration it finished is followed as a secondary migrator,
// so the devices already migrated keep the migrator they know and do not migrate again.
TEST_F(CloudBookmarksMigrationTest, AResumedClaimNeverOverwritesAnotherDevicesClaim) {
    struct Case {
        const char* account;
        bool otherDeviceFinished;
        bool migrates;
        std::int64_t localState;
    } cases[] = {{"claimed", false, false, 0}, {"finished", true, true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        auto other = olderDevice("C", {{"FromC", BookmarksRootID, false, std::string(kDAVPrefix) + kNews}}, c.account);
        ASSERT_TRUE(other->migrate());
        const std::string migrator = other->coordinator()->cloudBookmarkDeviceIdentifier();
        if (!c.otherDeviceFinished) migrationPlantClaim(*other, migrator);
        auto a = olderDevice("A", {{"FromA", BookmarksRootID, false, std::string(kDAVPrefix) + kWork}}, c.account);
        a->edit([](const KRTBookmarkDBAccess& access, const QNBookmarkDatabaseRef& db) { access.setLocalSkyledgerMigrationState(1, db); });
        CapturedLogs logs;
        EXPECT_EQ(a->migrate(), c.migrates);
        EXPECT_EQ(migrationLocalState(*a), c.localState);
        EXPECT_EQ(logs.lineStartingWith("CloudBookmarks: Starting PRIMARY migration"), "");
        const auto info = migrationRemoteInfo(*a);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->migrationState, c.otherDeviceFinished ? 2 : 1);
        EXPECT_EQ(info->migratorDeviceIdentifier, migrator);
        if (!c.otherDeviceFinished) continue;
        EXPECT_NE(logs.lineStartingWith("CloudBookmarks: Starting SECONDARY migration"), "");
        EXPECT_EQ(other->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success));
        EXPECT_EQ(migrationLocalState(*other), 3);
        ASSERT_TRUE(syncUntilConverged({a.get(), other.get()}));
        auto titles = other->titles();
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(titles, (std::vector<std::string>{"FromA", "FromC"}));
    }
}

// Calls `onRequest` with the number of each request of `operation` that is about the migration
// record alone: "records/modify" counts the saves of it alone (the claim is the first, the
// primary run's last write the second; record batches that carry it along are not counted),
// "records/fetch" the reads of it.
class WatchingMigrationRecordRequests : public MigrationForwardingTransport {
public:
    WatchingMigrationRecordRequests(std::shared_ptr<outside::nimbra::NimbraTransport> inner, std::string operation, std::function<void(int)> onRequest)
        : MigrationForwardingTransport(std::move(inner)), operation_(std::move(operation)), onRequest_(std::move(onRequest)) {}
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        if (operation == operation_ && isAboutTheRecordAlone(operation, body)) onRequest_(++requests_);
        return inner_->send(operation, std::move(body), identityGeneration);
    }

private:
    static bool isAboutTheRecordAlone(std::string_view operation, const std::string& body) {
        if (operation == "records/fetch") return body.find("\"MigrationState\"") != std::string::npos;
        auto request = nlohmann::json::parse(body, nullptr, false);
        return request.is_object() && request["save"].is_array() && request["save"].size() == 1 &&
               request["save"][0].value("type", std::string()) == "MigrationState";
    }
    std::string operation_;
    std::function<void(int)> onRequest_;
    std::atomic<int> requests_ = 0;
};

// Starts the coordinator and runs the main queue until the start answers; its answer.
std::optional<bool> migrationStartAnswer(CloudBookmarksMigrationCoordinator& coordinator) {
    std::optional<bool> answer;
    runMainUntilFinished([&](std::function<void()> finished) {
        coordinator.startCoordinatingMigrationInOperationGroup(QSOperationGroup{}, [&, finished](bool ok) {
            answer = ok;
            finished();
        });
    });
    return answer;
}

// Starts a coordinator made of the device's pieces, held only by `coordinator` (which the test
// lets go of during the start); answers the start's answer, once the coordinator has gone (the
// last of its work may still hold it for a moment after the answer, on the queue that gave it).
std::optional<bool> migrationStartLettingGo(SyncDevice& device, std::shared_ptr<CloudBookmarksMigrationCoordinator>& coordinator) {
    coordinator = migrationCoordinatorOf(device);
    CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*coordinator, std::chrono::milliseconds(0));
    std::weak_ptr<CloudBookmarksMigrationCoordinator> weak = coordinator;
    const auto answer = migrationStartAnswer(*coordinator);
    EXPECT_TRUE(runMainUntil([&] { return weak.expired(); })) << "the coordinator was kept after its start ended";
    return answer;
}

// Sends the first claim it sees twice: the first copy lands and moves the record, so the second,
// the one the device waits on, meets a record changed since the device read it, a record that
// now holds this device's own claim.
class ClaimingTwice : public MigrationForwardingTransport {
public:
    using MigrationForwardingTransport::MigrationForwardingTransport;
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        if (operation == "records/modify" && body.find("\"name\":\"MigrationState\"") != std::string::npos && !sentTwice_.exchange(true)) {
            (void)inner_->send(operation, body, identityGeneration);
        }
        return inner_->send(operation, std::move(body), identityGeneration);
    }

private:
    std::atomic<bool> sentTwice_ = false;
};

// A claim refused as a write conflict while the device was idle ends the start with NO, without
// a retry, even when the record that refused it names this device.
TEST_F(CloudBookmarksMigrationTest, AClaimRefusedWhileIdleEndsWithoutARetry) {
    SyncDevice a(server, "alice", "A", home.path() / "A", [](auto inner) { return std::make_shared<ClaimingTwice>(std::move(inner)); });
    migrationWriteOlderLayout(a, migrationSharedItems());
    CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*a.coordinator()->migrationCoordinator(), std::chrono::milliseconds(0));
    CapturedLogs logs;
    EXPECT_FALSE(a.migrate());
    EXPECT_NE(logs.lineStartingWith("CloudBookmarks: Failed to push migration state because some other device modified it first; aborting"), "");
    EXPECT_EQ(logs.lineStartingWith("CloudBookmarks: Scheduling migration retry"), "");
    EXPECT_EQ(logs.lineStartingWith("CloudBookmarks: Starting PRIMARY migration"), "");
    EXPECT_EQ(migrationLocalState(a), 0);
}

// The coordinator's owner lets go of it while one of its writes of the migration record is out.
// A claim's answer then ends the start with NO; the primary run's last write still gives the
// database lock back and the start its answer.
TEST_F(CloudBookmarksMigrationTest, ACoordinatorLetGoOfDuringARecordWriteStillEndsItsStart) {
    struct Case {
        const char* account;
        int droppedAtSave;
        bool answer;
        std::int64_t localState;
    } cases[] = {{"claim", 1, false, 0}, {"finish", 2, true, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        std::shared_ptr<CloudBookmarksMigrationCoordinator> coordinator;
        SyncDevice a(server, c.account, "A", home.path() / c.account, [&](auto inner) {
            return std::make_shared<WatchingMigrationRecordRequests>(std::move(inner), "records/modify", [&, dropAt = c.droppedAtSave](int save) {
                if (save != dropAt) return;
                // The owner lets go before the write goes out, so the answer meets the coordinator
                // gone however soon the server answers (posted alone, the release could still wait
                // on the main queue when the start had ended).
                const auto main = outside::dispatch::Queue::main();
                if (main->isCurrent()) return coordinator.reset();
                std::promise<void> released;
                main->async([&coordinator, &released] {
                    coordinator.reset();
                    released.set_value();
                });
                released.get_future().wait();
            });
        });
        migrationWriteOlderLayout(a, migrationSharedItems());
        CapturedLogs logs;
        const auto answer = migrationStartLettingGo(a, coordinator);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, c.answer);
        EXPECT_EQ(migrationLocalState(a), c.localState);
        EXPECT_EQ(logs.count("CloudBookmarks: Bailing out from primary migration eligibility determination due to deallocation"), c.answer ? 0u : 1u);
        auto* arbiter = dynamic_cast<CloudBookmarkDatabaseLockArbiter*>(a.coordinator()->databaseCoordinator().get());
        ASSERT_NE(arbiter, nullptr);
        EXPECT_EQ(arbiter->databaseLockCount(), 0);
    }
}

// The coordinator's owner lets go of it while it reads the migration record. The start ends
// with NO and the step's own text, and nothing more happens: no secondary run over a finished
// record, no retry of a resumed claim the server refused (its read is the check whether the
// record still names this device).
TEST_F(CloudBookmarksMigrationTest, ACoordinatorLetGoOfDuringARecordReadGoesNoFurther) {
    struct Case {
        const char* account;
        bool otherDeviceMigrated;
        std::int64_t localState;
        const char* bailOut;
        const char* otherStepsBailOut;
    } cases[] = {{"secondary", true, 0, "CloudBookmarks: Bailing out from secondary migration eligibility determination due to deallocation",
                  "CloudBookmarks: Bailing out from primary migration eligibility determination due to deallocation"},
                 {"resumed", false, 1, "CloudBookmarks: Bailing out from primary migration eligibility determination due to deallocation",
                  "CloudBookmarks: Bailing out from secondary migration eligibility determination due to deallocation"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        if (c.otherDeviceMigrated) {
            auto other = olderDevice("C", {{"FromC", BookmarksRootID, false, std::string(kDAVPrefix) + kNews}}, c.account);
            ASSERT_TRUE(other->migrate());
        }
        std::shared_ptr<CloudBookmarksMigrationCoordinator> coordinator;
        SyncDevice a(server, c.account, "A", home.path() / c.account, [&](auto inner) {
            // A resumed claim is refused: a copy of it lands first.
            if (c.localState == 1) inner = std::make_shared<ClaimingTwice>(std::move(inner));
            return std::make_shared<WatchingMigrationRecordRequests>(std::move(inner), "records/fetch", [&](int fetch) {
                if (fetch == 1) outside::dispatch::Queue::main()->async([&coordinator] { coordinator.reset(); });
            });
        });
        migrationWriteOlderLayout(a, migrationSharedItems());
        if (c.localState == 1) a.edit([](const KRTBookmarkDBAccess& access, const QNBookmarkDatabaseRef& db) { access.setLocalSkyledgerMigrationState(1, db); });
        CapturedLogs logs;
        const auto answer = migrationStartLettingGo(a, coordinator);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer);
        EXPECT_EQ(migrationLocalState(a), c.localState);
        EXPECT_EQ(logs.count(c.bailOut), 1u);
        EXPECT_EQ(logs.count(c.otherStepsBailOut), 0u);
        EXPECT_EQ(logs.lineStartingWith("CloudBookmarks: Starting SECONDARY migration"), "");
        const auto info = migrationRemoteInfo(a);
        if (c.otherDeviceMigrated) {
            ASSERT_TRUE(info);
            EXPECT_EQ(info->migrationState, 2);
        } else {
            EXPECT_EQ(logs.count("CloudBookmarks: Attempting to become responsible for migration by pushing state to the server"), 1u);
            EXPECT_EQ(logs.lineStartingWith("CloudBookmarks: Scheduling migration retry"), "");
        }
    }
}

// Calls `onLock` when a client takes the database lock.
class WatchingDatabaseLocks : public ForwardingDatabase {
public:
    WatchingDatabaseLocks(std::shared_ptr<CloudBookmarkDatabaseLockArbiter> inner, std::function<void(const std::string&)> onLock)
        : ForwardingDatabase(std::move(inner)), onLock_(std::move(onLock)) {}
    bool lockForClient(const std::string& client) override {
        onLock_(client);
        return inner_->lockForClient(client);
    }

private:
    std::function<void(const std::string&)> onLock_;
};

// A claim resumed after a restart is written straight over the copy of the record the store
// kept, without reading the record first.
TEST_F(CloudBookmarksMigrationTest, AResumedClaimIsWrittenWithoutReadingTheRecordFirst) {
    std::mutex mutex;
    std::vector<std::string> requests;
    auto note = [&](const char* what) {
        return [&, what](int) {
            std::lock_guard lock(mutex);
            requests.push_back(what);
        };
    };
    SyncDevice a(server, "alice", "A", home.path() / "A", [&](auto inner) {
        return std::make_shared<WatchingMigrationRecordRequests>(
            std::make_shared<WatchingMigrationRecordRequests>(std::move(inner), "records/modify", note("save")), "records/fetch", note("read"));
    });
    migrationWriteOlderLayout(a, migrationSharedItems());
    CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*a.coordinator()->migrationCoordinator(), std::chrono::milliseconds(0));
    a.edit([](const KRTBookmarkDBAccess& access, const QNBookmarkDatabaseRef& db) { access.setLocalSkyledgerMigrationState(1, db); });
    EXPECT_TRUE(a.migrate());
    std::lock_guard lock(mutex);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), "save");
}

// A run asked for while a regular sync sets the zone up (the sync has closed the database
// meanwhile) takes the database: the sync then cannot open it and fails (own code 2, nothing of
// it written), and the run goes on undisturbed to its end. (A run that finds the database open
// in a sync's hands cannot open it: ARunThatCannotBeginLeavesTheOtherHoldersAlone.)
TEST_F(CloudBookmarksMigrationTest, ARunAskedForDuringASyncCannotOpenTheDatabase) {
    auto a = olderDevice("A", migrationSharedItems());
    ASSERT_TRUE(a->migrate());
    std::optional<outside::Error> runError = outside::Error("unanswered", 0), syncError;
    bool willBeginCalled = false;
    std::uint64_t syncResult = 99;
    runMainUntilFinished([&](std::function<void()> finished) {
        auto pending = std::make_shared<int>(2);
        auto oneDone = [pending, finished] {
            if (--*pending == 0) finished();
        };
        a->coordinator()->beginSyncing(QSOperationGroup{}, QSOperationGroup{}, [&, oneDone](std::uint64_t result, std::optional<outside::Error> error) {
            syncResult = result;
            syncError = std::move(error);
            oneDone();
        });
        migrationRun(*a, true, QSOperationGroup{}, [&willBeginCalled] { willBeginCalled = true; },
                                                           [&runError, oneDone](std::optional<outside::Error> error) {
                                                               runError = std::move(error);
                                                               oneDone();
                                                           });
    });
    EXPECT_FALSE(runError) << runError->debugDescription();
    EXPECT_TRUE(willBeginCalled);
    EXPECT_EQ(syncResult, static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Failed));
    ASSERT_TRUE(syncError);
    EXPECT_TRUE(syncError->is(CloudBookmarksErrorDomain, 2)) << syncError->debugDescription();
    EXPECT_EQ(migrationLocalState(*a), 3);
    EXPECT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success));
}

// A run whose conversion fails (here: the server refuses its first download for good) tells its
// caller the conversion's error unchanged, and logs that error where it says it failed.
TEST_F(CloudBookmarksMigrationTest, ARunThatEndsWithoutAnErrorOfItsOwnLogsTheErrorItsCallerGets) {
    std::shared_ptr<FailingOneZoneFetch> transport;
    auto a = std::make_unique<SyncDevice>(server, "alice", "A", home.path(),
                                          [&transport](auto inner) { return transport = std::make_shared<FailingOneZoneFetch>(std::move(inner)); });
    migrationWriteOlderLayout(*a, migrationSharedItems());
    ASSERT_TRUE(transport);
    transport->nth = 1;
    CapturedLogs logs;
    std::optional<outside::Error> error;
    runMainUntilFinished([&](std::function<void()> finished) {
        migrationRun(*a, true, QSOperationGroup{}, [&a] { a->coordinator()->setLocalMigrationState(2); },
                                                           [&error, finished](std::optional<outside::Error> answer) {
                                                               error = std::move(answer);
                                                               finished();
                                                           });
    });
    ASSERT_TRUE(error);
    const auto told = lumora_errors::privacyPreservingDescription(*error);
    EXPECT_EQ(logs.count("CloudBookmarks: Migration conversion failed with error: " + told), 1u);
    EXPECT_EQ(logs.count("CloudBookmarks: Sync migration coordinator did fail to migrate with error: " + told), 1u);
}

// A run is under way for the sync migration coordinator until its caller ran the post-processing
// block handed with the result: a run or a reset asked for before that is refused with code 6
// (the refused run's block does nothing) and nothing is converted; once the block ran, the next
// run converts again.
TEST_F(CloudBookmarksMigrationTest, ASyncMigrationRunLastsUntilItsPostProcessingRan) {
    // The zone a run merges with and uploads to exists (a first device migrated).
    ASSERT_TRUE(olderDevice("First", migrationSharedItems())->migrate());
    auto a = olderDevice("A", migrationSharedItems());
    auto sync = CloudBookmarkSyncMigrationCoordinator::make(a->coordinator()->bookmarkStore(), a->coordinator()->databaseCoordinator(), a->accounts());
    CapturedLogs logs;
    const auto runs = [&] { return logs.count("CloudBookmarks: Sync migration converter beginning migration"); };
    struct Answer {
        std::optional<outside::Error> error;
        CloudBookmarkSyncMigrationPostProcessing postProcessing;
    };
    auto runOnce = [&] {
        Answer answer;
        runMainUntilFinished([&](std::function<void()> finished) {
            sync->beginMigratingAsPrimaryMigrator(true, QSOperationGroup{}, [] {}, [&, finished](std::optional<outside::Error> error,
                                                                                                CloudBookmarkSyncMigrationPostProcessing block) {
                answer = {std::move(error), std::move(block)};
                finished();
            });
        });
        return answer;
    };
    auto first = runOnce();
    EXPECT_FALSE(first.error);
    EXPECT_TRUE(InsideTheRun::isMigrating(*sync));
    auto refused = runOnce();
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->is(CloudBookmarksErrorDomain, 6)) << refused.error->debugDescription();
    onMain(refused.postProcessing);
    EXPECT_TRUE(InsideTheRun::isMigrating(*sync)) << "the refused run's block leaves the first run alone";
    EXPECT_EQ(runs(), 1u);
    std::optional<outside::Error> resetAnswer;
    runMainUntilFinished([&](std::function<void()> finished) {
        sync->resetToNonMigratedState(std::nullopt, [&, finished](std::optional<outside::Error> error) {
            resetAnswer = error;
            finished();
        });
    });
    ASSERT_TRUE(resetAnswer);
    EXPECT_TRUE(resetAnswer->is(CloudBookmarksErrorDomain, 6)) << resetAnswer->debugDescription();
    onMain(first.postProcessing);
    EXPECT_FALSE(InsideTheRun::isMigrating(*sync));
    auto second = runOnce();
    EXPECT_FALSE(second.error);
    EXPECT_EQ(runs(), 2u);
    onMain(second.postProcessing);

    // The migration coordinator runs the block of each run once it wrote the new local state.
    ASSERT_TRUE(a->migrate());
    EXPECT_EQ(migrationLocalState(*a), 3);
    EXPECT_FALSE(InsideTheRun::isMigrating(*a->coordinator()->syncMigrationCoordinator()));
}

// The caller writes the new local state after the run answered and before it runs the block:
// until then the run keeps the database open and locked, so a sync asked for meanwhile cannot
// open it and read the state of a run that is still ending; the block (which says it was called
// only when it is) saves what the caller wrote and gives the database back.
TEST_F(CloudBookmarksMigrationTest, ASyncMigrationRunHoldsTheDatabaseUntilItsPostProcessingRan) {
    ASSERT_TRUE(olderDevice("First", migrationSharedItems())->migrate());
    auto a = olderDevice("A", migrationSharedItems());
    const auto database = a->coordinator()->databaseCoordinator();
    auto sync = CloudBookmarkSyncMigrationCoordinator::make(a->coordinator()->bookmarkStore(), database, a->accounts());
    bool answered = false, syncCouldOpen = true;
    CloudBookmarkSyncMigrationPostProcessing postProcessing;
    CapturedLogs logs;
    const auto blockCalls = [&] { return logs.count("CloudBookmarks: Sync migration post-processing handler called"); };
    runMainUntilFinished([&](std::function<void()> finished) {
        sync->beginMigratingAsPrimaryMigrator(true, QSOperationGroup{}, [&] { sync->setLocalMigrationState(1); },
                                              [&, finished](std::optional<outside::Error> error, CloudBookmarkSyncMigrationPostProcessing block) {
                                                  answered = !error;
                                                  sync->setLocalMigrationState(3);
                                                  ASSERT_TRUE(database->lockForClient("Sync"));
                                                  syncCouldOpen = database->openDatabase();
                                                  if (syncCouldOpen) database->closeDatabaseAndSave(false);
                                                  database->unlockForClient("Sync");
                                                  postProcessing = std::move(block);
                                                  finished();
                                              });
    });
    ASSERT_TRUE(answered);
    EXPECT_FALSE(syncCouldOpen);
    EXPECT_EQ(blockCalls(), 0u);
    onMain(postProcessing);
    EXPECT_EQ(blockCalls(), 1u);
    EXPECT_FALSE(InsideTheRun::isMigrating(*sync));
    EXPECT_FALSE(database->isDatabaseOpen());
    EXPECT_EQ(migrationLocalState(*a), 3);
}

// A run whose database cannot be saved fails, whether the save that fails is the one that keeps
// the state written as the run began or the one that keeps the converted database: answered as a
// success, its caller would record the device as migrated over a database that was never
// converted. A deferred foreign key that a trigger breaks makes the commit fail.
TEST_F(CloudBookmarksMigrationTest, ARunWhoseDatabaseCannotBeSavedFails) {
    ASSERT_TRUE(olderDevice("First", migrationSharedItems())->migrate());
    struct Case {
        const char* device;
        const char* trigger;
    };
    // The state written as the run began; the converted items.
    for (const Case& c : {Case{"A", "AFTER INSERT ON state"}, Case{"B", "AFTER UPDATE ON items"}}) {
        SCOPED_TRACE(c.trigger);
        auto a = olderDevice(c.device, migrationSharedItems());
        const auto database = a->coordinator()->databaseCoordinator();
        {
            auto connection = KRTSQLiteDatabase::open(database->databaseAccessor().databasePath());
            ASSERT_TRUE(connection);
            for (const std::string& statement :
                 {std::string("CREATE TABLE unsaved_owner(id INTEGER PRIMARY KEY)"),
                  std::string("CREATE TABLE unsaved(owner INTEGER REFERENCES unsaved_owner(id) DEFERRABLE INITIALLY DEFERRED)"),
                  std::string("CREATE TRIGGER unsaved_guard ") + c.trigger + " BEGIN INSERT INTO unsaved VALUES (42); END"}) {
                ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(*connection, nullptr, statement.c_str()), SQLITE_DONE) << statement;
            }
            (*connection)->close();
        }
        auto sync = CloudBookmarkSyncMigrationCoordinator::make(a->coordinator()->bookmarkStore(), database, a->accounts());
        std::optional<outside::Error> answer;
        CloudBookmarkSyncMigrationPostProcessing postProcessing;
        runMainUntilFinished([&](std::function<void()> finished) {
            sync->beginMigratingAsPrimaryMigrator(true, QSOperationGroup{}, [&] { sync->setLocalMigrationState(1); },
                                                  [&, finished](std::optional<outside::Error> error, CloudBookmarkSyncMigrationPostProcessing block) {
                                                      answer = std::move(error);
                                                      postProcessing = std::move(block);
                                                      finished();
                                                  });
        });
        ASSERT_TRUE(answer) << "a run whose work was not saved answered success";
        EXPECT_TRUE(answer->is(CloudBookmarksErrorDomain, 2)) << answer->debugDescription();
        onMain(postProcessing);
        EXPECT_FALSE(database->isDatabaseOpen());
    }
}

// The account hash the database holds when a run first closes it (a failed run closes it
// there, dropping its work, and opens it again for its caller's state write).
class HashAtClose : public ForwardingDatabase {
public:
    using ForwardingDatabase::ForwardingDatabase;
    std::optional<outside::Data> hash = outside::Data{0};
    bool closed = false;
    void closeDatabaseAndSave(bool save) override {
        if (auto ref = inner_->databaseRef(); ref && !std::exchange(closed, true)) hash = inner_->databaseAccessor().copyAccountHashWithDatabase(ref);
        inner_->closeDatabaseAndSave(save);
    }
};

// A run stores the hash of the account signed in now over whatever an earlier run stored, and
// none when no account is signed in (that run then fails: without an account the sync is off,
// so what it wrote is dropped with the rest).
TEST_F(CloudBookmarksMigrationTest, ARunStoresTheHashOfTheAccountSignedInNow) {
    const outside::Data earlier{1, 2, 3};
    const outside::Data current{4, 5, 6};
    struct Case {
        const char* name;
        std::optional<LumoraZanticAccount> account;
        std::optional<outside::Data> stored;
        bool succeeds;
    };
    // The zone a run merges with and uploads to exists (a first device migrated).
    ASSERT_TRUE(olderDevice("First", migrationSharedItems())->migrate());
    for (const auto& c : std::vector<Case>{{"signedIn", LumoraZanticAccount{current, outside::Data{8}, true}, current, true},
                                           {"signedOut", std::nullopt, std::nullopt, false}}) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<HashAtClose> database;
        auto a = std::make_unique<SyncDevice>(server, "alice", std::string("A-") + c.name, home.path(), nullptr,
                                              [&](auto arbiter) { return database = std::make_shared<HashAtClose>(arbiter); });
        migrationWriteOlderLayout(*a, migrationSharedItems());
        a->edit([&](const KRTBookmarkDBAccess& x, const QNBookmarkDatabaseRef& db) { ASSERT_TRUE(x.setAccountHash(earlier, db)); });
        a->accounts()->account = c.account;
        auto sync = a->coordinator()->syncMigrationCoordinator();
        std::optional<outside::Error> answer;
        runMainUntilFinished([&](std::function<void()> finished) {
            sync->beginMigratingAsPrimaryMigrator(false, QSOperationGroup{}, [] {}, [&, finished](std::optional<outside::Error> error,
                                                                                                 CloudBookmarkSyncMigrationPostProcessing block) {
                answer = std::move(error);
                block();
                finished();
            });
        });
        EXPECT_EQ(!answer, c.succeeds) << (answer ? answer->debugDescription() : "no error");
        EXPECT_EQ(database->hash, c.stored);
        std::optional<outside::Data> stored = earlier;
        a->read([&](const KRTBookmarkDBAccess& x, const QNBookmarkDatabaseRef& db) { stored = x.copyAccountHashWithDatabase(db); });
        EXPECT_EQ(stored, c.succeeds ? c.stored : earlier);
    }
}

// Runs that keep failing are retried three times per start: the fourth failure ends the start
// with NO, and a new start counts from 0 again. The lock each claim takes is held until the start
// ends, and given back then.
TEST_F(CloudBookmarksMigrationTest, TheFourthFailedRunOfAStartEndsItAndANewStartCountsAgain) {
    // Each run fails: the database cannot be opened for its conversion (own code 2).
    struct FailingRuns : ForwardingDatabase {
        using ForwardingDatabase::ForwardingDatabase;
        int runs = 0;
        std::vector<std::int64_t> locksHeld;
        bool refuseNextOpen = false;
        bool lockForClient(const std::string& client) override {
            const bool locked = inner_->lockForClient(client);
            if (client == "Sync migration coordinator") {
                ++runs;
                locksHeld.push_back(inner_->databaseLockCount());
                refuseNextOpen = true;
            }
            return locked;
        }
        bool openDatabase() override { return !std::exchange(refuseNextOpen, false) && inner_->openDatabase(); }
        std::int64_t lockCount() const { return inner_->databaseLockCount(); }
    };
    std::shared_ptr<FailingRuns> runner;
    SyncDevice device(server, "alice", "A", home.path(), nullptr, [&](auto arbiter) { return runner = std::make_shared<FailingRuns>(arbiter); });
    auto* const a = &device;
    migrationWriteOlderLayout(device, migrationSharedItems());
    auto coordinator = migrationCoordinatorOf(device);
    CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*coordinator, std::chrono::milliseconds(0));
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        CapturedLogs logs;
        const auto answer = migrationStartAnswer(*coordinator);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer);
        EXPECT_EQ(runner->runs, 4 * start);
        EXPECT_EQ(logs.count("CloudBookmarks: Scheduling migration retry"), 3u);
        EXPECT_EQ(logs.count("CloudBookmarks: Exceeded maximum migration retry limit"), 1u);
        EXPECT_EQ(migrationLocalState(*a), 0);
        // The claims' locks, one more each run, and the run's own.
        EXPECT_EQ(runner->locksHeld, (std::vector<std::int64_t>{2, 3, 4, 5}));
        EXPECT_TRUE(runMainUntil([&] { return runner->lockCount() == 0; })) << runner->lockCount();
        runner->locksHeld.clear();
    }
}

// A run that cannot begin: a second run during a run is refused at once (own code 6) and the
// first goes on to its end; a run that meets the database open in another client's hands
// answers 2 through the run's usual end, never says it began, and gives its lock back.
TEST_F(CloudBookmarksMigrationTest, ARunThatCannotBeginLeavesTheOtherHoldersAlone) {
    ASSERT_TRUE(olderDevice("First", migrationSharedItems())->migrate());
    auto a = olderDevice("A", migrationSharedItems());
    CapturedLogs logs;
    std::optional<outside::Error> first = outside::Error("unanswered", 0), second;
    runMainUntilFinished([&](std::function<void()> finished) {
        auto pending = std::make_shared<int>(2);
        auto oneDone = [pending, finished] {
            if (--*pending == 0) finished();
        };
        migrationRun(*a, 
            false, QSOperationGroup{}, [&a] { a->coordinator()->setLocalMigrationState(2); }, [&first, oneDone](std::optional<outside::Error> error) {
                first = std::move(error);
                oneDone();
            });
        migrationRun(*a, false, QSOperationGroup{}, [] {}, [&second, oneDone](std::optional<outside::Error> error) {
            second = std::move(error);
            oneDone();
        });
    });
    EXPECT_FALSE(first) << first->debugDescription();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->is(CloudBookmarksErrorDomain, 6)) << second->debugDescription();

    logs.clear();
    const auto& database = a->coordinator()->databaseCoordinator();
    std::optional<outside::Error> refused;
    bool willBeginCalled = false;
    runMainUntilFinished([&](std::function<void()> finished) {
        ASSERT_TRUE(database->lockForClient("Other client"));
        ASSERT_TRUE(database->openDatabase());
        migrationRun(*a, false, QSOperationGroup{}, [&willBeginCalled] { willBeginCalled = true; },
                                                           [&, finished](std::optional<outside::Error> error) {
                                                               refused = std::move(error);
                                                               // The other client's database is still open.
                                                               EXPECT_TRUE(database->isDatabaseOpen());
                                                               database->closeDatabaseAndSave(false);
                                                               database->unlockForClient("Other client");
                                                               finished();
                                                           });
    });
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->is(CloudBookmarksErrorDomain, 2)) << refused->debugDescription();
    EXPECT_FALSE(willBeginCalled);
    EXPECT_NE(logs.lineStartingWith("CloudBookmarks: Sync migration coordinator did fail to migrate with error: "), "");
    EXPECT_EQ(logs.count("CloudBookmarks: Sync migration post-processing handler called"), 1u);
    // Nothing is left holding the database.
    auto* arbiter = dynamic_cast<CloudBookmarkDatabaseLockArbiter*>(database.get());
    ASSERT_NE(arbiter, nullptr);
    EXPECT_EQ(arbiter->databaseLockCount(), 0);

    // The migration's own writes of the local state are logged with whether a run holds it.
    logs.clear();
    auto b = olderDevice("B", migrationSharedItems());
    ASSERT_TRUE(b->migrate());
    EXPECT_EQ(logs.count("CloudBookmarks: Setting local migration state in database to 2 (isMigrating: 1)"), 1u);
    // The caller writes the run's outcome before it runs the post-processing block.
    EXPECT_EQ(logs.count("CloudBookmarks: Setting local migration state in database to 3 (isMigrating: 1)"), 1u);
}

// The answer of the engine's reset, or of its migration coordinator's when `ofTheMigrationCoordinator`;
// `onMain` tells whether it came on the main queue.
std::optional<outside::Error> migrationReset(SyncDevice& device, bool* onMain = nullptr, bool ofTheMigrationCoordinator = false) {
    std::optional<outside::Error> error = outside::Error("unanswered", 0);
    runMainUntilFinished([&](std::function<void()> finished) {
        auto answered = [&, finished](std::optional<outside::Error> answer) {
            error = std::move(answer);
            if (onMain) *onMain = outside::dispatch::Queue::main()->isCurrent();
            finished();
        };
        if (ofTheMigrationCoordinator) return device.coordinator()->migrationCoordinator()->resetToNonMigratedStateInOperationGroup(std::nullopt, answered);
        device.coordinator()->resetToNonMigratedState(QSOperationGroup{}, answered);
    });
    return error;
}

// The test tool's reset puts a migrated device back to the older sync's state: the zone and its
// migration record are gone, no item keeps its record name or sync data, and the device migrates
// again as a new device with its bookmarks intact. A reset whose zone deletion fails changes nothing locally.
TEST_F(CloudBookmarksMigrationTest, AResetDeviceMigratesAgainAsANewDevice) {
    auto a = olderDevice("A", migrationSharedItems());
    ASSERT_TRUE(a->migrate());
    const std::string firstIdentity = a->coordinator()->cloudBookmarkDeviceIdentifier();

    // Not while a sync holds the database, asked of the engine; nor, asked of its migration
    // coordinator (as the test harness does), while another client has the database open.
    std::optional<outside::Error> duringSync, duringSyncFromTheMigrationCoordinator;
    const auto& database = a->coordinator()->databaseCoordinator();
    runMainUntilFinished([&](std::function<void()> finished) {
        auto pending = std::make_shared<int>(2);
        auto oneDone = [pending, finished] {
            if (--*pending == 0) finished();
        };
        a->coordinator()->beginSyncing(QSOperationGroup{}, QSOperationGroup{}, [oneDone](std::uint64_t, std::optional<outside::Error>) { oneDone(); });
        a->coordinator()->resetToNonMigratedState(QSOperationGroup{}, [&duringSync, oneDone](std::optional<outside::Error> error) {
            duringSync = std::move(error);
            oneDone();
        });
    });
    runMainUntilFinished([&](std::function<void()> finished) {
        ASSERT_TRUE(database->lockForClient("Other client"));
        ASSERT_TRUE(database->openDatabase());
        a->coordinator()->migrationCoordinator()->resetToNonMigratedStateInOperationGroup(std::nullopt, [&, finished](std::optional<outside::Error> error) {
            duringSyncFromTheMigrationCoordinator = std::move(error);
            database->closeDatabaseAndSave(false);
            database->unlockForClient("Other client");
            finished();
        });
    });
    for (const auto* refused : {&duringSync, &duringSyncFromTheMigrationCoordinator}) {
        ASSERT_TRUE(*refused);
        EXPECT_TRUE((*refused)->is(CloudBookmarksErrorDomain, 6)) << (*refused)->debugDescription();
    }
    EXPECT_EQ(migrationLocalState(*a), 3);
    const auto zoneInfo = migrationRemoteInfo(*a);
    ASSERT_TRUE(zoneInfo);
    EXPECT_EQ(zoneInfo->migrationState, static_cast<std::int64_t>(CloudBookmarkRemoteMigrationState::Finished)) << "a refused reset keeps the zone";

    // A failed zone deletion: the migration coordinator answers on the store's queue, the engine
    // on the main queue.
    for (const bool ofTheMigrationCoordinator : {false, true}) {
        server->injectFault({"zones/modify", static_cast<std::int64_t>(QSErrorCode::PermissionFailure), std::nullopt, 1});
        bool onMain = false;
        auto refused = migrationReset(*a, &onMain, ofTheMigrationCoordinator);
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->is(QSErrorDomain, static_cast<std::int64_t>(QSErrorCode::PermissionFailure))) << refused->debugDescription();
        EXPECT_EQ(onMain, !ofTheMigrationCoordinator);
        EXPECT_EQ(migrationLocalState(*a), 3);
        EXPECT_EQ(a->coordinator()->cloudBookmarkDeviceIdentifier(), firstIdentity);
        server->clearFaults();
    }

    EXPECT_FALSE(migrationReset(*a));
    EXPECT_EQ(migrationLocalState(*a), 0);
    EXPECT_NE(a->coordinator()->cloudBookmarkDeviceIdentifier(), firstIdentity);
    // The items stay, without the names and sync data of their records.
    auto kept = a->titles();
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"News", "Wiki", "Work"}));
    a->edit([](const KRTBookmarkDBAccess& access, const QNBookmarkDatabaseRef& db) {
        for (const char* name : {kNews, kWork, kWiki}) EXPECT_FALSE(access.copyItemWithServerId(name, db)) << name;
        for (auto id : access.copyLocalIDsInFolderWithLocalID(BookmarksRootID, db).value_or(std::vector<std::int64_t>{})) {
            EXPECT_FALSE(access.copySyncDataWithItem(access.copyItemWithLocalID(id, db))) << id;
        }
    });
    // The zone went with its migration record: the account reads as not migrated.
    auto info = migrationRemoteInfo(*a);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->migrationState, static_cast<std::int64_t>(CloudBookmarkRemoteMigrationState::AwaitingMigration));
    EXPECT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::MigrationRequired));

    ASSERT_TRUE(a->migrate());
    EXPECT_EQ(migrationLocalState(*a), 3);
    EXPECT_EQ(migrationRemoteInfo(*a)->migratorDeviceIdentifier, a->coordinator()->cloudBookmarkDeviceIdentifier());
    auto b = olderDevice("B", {});
    ASSERT_TRUE(b->migrate());
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()}));
    auto titles = b->titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"News", "Wiki", "Work"}));
}

// Local state 0 makes the device a new one only when the database takes the write: a write
// refused off the main queue keeps both the state and the identifier.
TEST_F(CloudBookmarksMigrationTest, OnlyAWrittenStateZeroGivesTheDeviceANewIdentifier) {
    auto a = olderDevice("A", migrationSharedItems());
    ASSERT_TRUE(a->migrate());
    const auto& migration = a->coordinator()->migrationCoordinator();
    const std::string first = a->coordinator()->cloudBookmarkDeviceIdentifier();
    std::thread([&] { migration->setMigrationState(0); }).join();
    EXPECT_EQ(migrationLocalState(*a), 3);
    EXPECT_EQ(a->coordinator()->cloudBookmarkDeviceIdentifier(), first) << "a refused write gave the device a new identifier";
    runMainUntilFinished([&](std::function<void()> finished) {
        migration->setMigrationState(0);
        finished();
    });
    EXPECT_EQ(migrationLocalState(*a), 0);
    EXPECT_NE(a->coordinator()->cloudBookmarkDeviceIdentifier(), first);
}

// The debug key sets the period in every build (a release build is where a device is left
// waiting); any number but zero is taken (a negative one lets every claim go), zero or text
// leaves the default.
TEST(CloudBookmarksMigration, TheDebugKeySetsTheClaimPeriodInEveryBuild) {
    outside::testing::TemporaryDirectory directory;
    auto defaults = outside::Defaults::makeUnshared("com.zantic.Lumora.CloudBookmarks", directory.path());
    ASSERT_TRUE(defaults.ok());
    const double standard = CloudBookmarksMigrationCoordinatorTestAccess::kSecondsBeforeStealingRightToMigrate;
    EXPECT_EQ(standard, 604800);
    EXPECT_EQ(CloudBookmarksMigrationCoordinatorTestAccess::secondsBeforeStealingRightToMigrate((*defaults).get()), standard);
    const struct {
        Value value;
        double seconds;
    } cases[] = {{Value(60.0), 60}, {Value(std::int64_t(120)), 120}, {Value(0.0), standard}, {Value(std::int64_t(0)), standard}, {Value(-5.0), -5}, {Value("60"), standard}};
    for (const auto& [value, seconds] : cases) {
        (*defaults)->setObject(value, CloudBookmarksMigrationCoordinatorTestAccess::kDebugDelayBeforeStealingKey);
        EXPECT_EQ(CloudBookmarksMigrationCoordinatorTestAccess::secondsBeforeStealingRightToMigrate((*defaults).get()), seconds);
    }
}

TEST(CloudBookmarksMigration, OlderServerIdentifiersBecomeRecordNames) {
    const struct {
        const char* serverID;
        const char* recordName;
    } cases[] = {
        {"https://dav.example.test/bookmarks/0A1B-22", "0A1B-22"},
        {"http://dav.example.test/a/b/Folder_1/", "Folder_1"},
        {"https://dav.example.test/", ""},
        {"https://dav.example.test/bookmarks/with space", ""},
        {"0A1B2C3D-0000-4000-8000-000000000001", ""},
        {"", ""},
    };
    for (const auto& [serverID, recordName] : cases) EXPECT_EQ(lumora_recordNameFromBookmarkDAVServerID(serverID), recordName) << serverID;
}

}  // namespace bookmark_migration_tests
