// Two devices of one account against one in-process record server: concurrent adds, moves,
// renames and deletes converge to one tree; a folder moved into its own descendant on the
// other device ends with no cycle and nothing lost; a random interleaving of edits and syncs
// from a fixed seed converges and loses nothing no device deleted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDebugger.h"
#include "Outside/Base/NotificationCenter.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkPendingReferenceManager.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksDiagnostics.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/BookmarkSync/RotamatCloudBookmarksAssistant.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDatabaseSyncData.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"
#include "LumoraBookmarksSync/Support/Tests/CapturedLogs.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "Outside/Base/Coding.h"
#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace bookmark_sync_coordinator_tests {

using bookmark_sync_testing::SyncDevice;
using bookmark_sync_testing::syncUntilConverged;
using outside::nimbra::NimbraServer;
constexpr std::uint64_t kSuccess = static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success);

// A device's way to the server that a test changes in passing.
struct ForwardingTransport : outside::nimbra::NimbraTransport {
    std::shared_ptr<outside::nimbra::NimbraTransport> inner;
    std::unique_ptr<outside::nimbra::PushRegistration> startPushes(std::function<void(const outside::nimbra::PushHint&)> handler) override {
        return inner->startPushes(std::move(handler));
    }
};

class CloudBookmarkSyncCoordinatorTest : public bookmark_sync_testing::RecordServerTest {
protected:
    std::unique_ptr<SyncDevice> device(const std::string& name, const std::string& account = "alice") {
        auto d = std::make_unique<SyncDevice>(server, account, name, home.path());
        EXPECT_TRUE(d->migrate());
        return d;
    }
    // Devices A and B, synced, holding bookmarks of these titles at the top level.
    std::pair<std::unique_ptr<SyncDevice>, std::unique_ptr<SyncDevice>> syncedDevicesWith(std::initializer_list<const char*> titles) {
        auto a = device("A");
        auto b = device("B");
        for (const char* title : titles) EXPECT_TRUE(a->addBookmark("", title));
        EXPECT_TRUE(syncUntilConverged({a.get(), b.get()}));
        return {std::move(a), std::move(b)};
    }
};

// Syncs that succeed log no errors: a first sync of a small tree, the other device's fetch of
// it, then edits of titles, links and places synced back and forth.
TEST_F(CloudBookmarkSyncCoordinatorTest, SyncsThatSucceedLogNoErrors) {
    struct Errors {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    auto errors = std::make_shared<Errors>();
    outside::log::setSinkForTesting([errors](const outside::log::Record& record) {
        if (record.level != outside::log::Level::Error && record.level != outside::log::Level::Fault) return;
        std::lock_guard lock(errors->mutex);
        errors->lines.push_back(record.category + ": " + record.message);
    });
    struct Unset {
        ~Unset() { outside::log::setSinkForTesting(nullptr); }
    } unset;
    auto a = device("A");
    auto b = device("B");
    ASSERT_TRUE(a->addFolder("", "Work"));
    ASSERT_TRUE(a->addBookmark("Work", "Wiki", "https://wiki.example/"));
    ASSERT_TRUE(a->addBookmark("Bar", "News", "https://news.example/"));
    ASSERT_EQ(a->sync(), kSuccess);
    ASSERT_EQ(b->sync(), kSuccess);
    ASSERT_TRUE(b->rename("Wiki", "Team wiki"));
    ASSERT_TRUE(b->move("News", "Work"));
    ASSERT_TRUE(b->addBookmark("", "Maps", "https://maps.example/"));
    ASSERT_EQ(b->sync(), kSuccess);
    ASSERT_TRUE(a->rename("Work", "Office"));
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()}));
    std::lock_guard lock(errors->mutex);
    EXPECT_EQ(errors->lines, std::vector<std::string>{});
}

TEST_F(CloudBookmarkSyncCoordinatorTest, StartChecksGateTheSync) {
    auto a = std::make_unique<SyncDevice>(server, "alice", "A", home.path());
    // Not migrated yet.
    EXPECT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::MigrationRequired));
    ASSERT_TRUE(a->migrate());
    EXPECT_EQ(a->sync(), kSuccess);
    // Another account signed in: the sync data and the device identifier are reset and the
    // device migrates again.
    const std::string deviceBefore = a->accessor().copyDeviceIdentifier();
    a->accounts()->account->accountHash = outside::Data{9, 9, 9};
    EXPECT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::SyncDataReset));
    EXPECT_NE(a->accessor().copyDeviceIdentifier(), deviceBefore);
    EXPECT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::MigrationRequired));
    ASSERT_TRUE(a->migrate());
    a->accounts()->account->isBookmarksDataclassEnabled = false;
    EXPECT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::NotSynced));
    a->accounts()->account.reset();
    EXPECT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::NotSynced));
}

namespace {

QSOperationGroup group() {
    QSOperationGroup g;
    g.name = "CloudBookmarks.test";
    return g;
}

std::int64_t localMigrationState(const SyncDevice& d) {
    std::int64_t state = -2;
    d.read([&](const KRTBookmarkDBAccess& x, const QNBookmarkDatabaseRef& db) { state = x.localSkyledgerMigrationState(db); });
    return state;
}

std::string serverIDOf(const SyncDevice& d, const std::string& title) {
    std::string name;
    d.read([&](const KRTBookmarkDBAccess& x, const QNBookmarkDatabaseRef& db) {
        std::vector<std::int64_t> pending{BookmarksRootID};
        while (!pending.empty() && name.empty()) {
            auto id = pending.back();
            pending.pop_back();
            for (auto child : x.copyLocalIDsInFolderWithLocalID(id, db).value_or(std::vector<std::int64_t>{})) {
                auto item = x.copyItemWithLocalID(child, db);
                const auto value = x.copyValueForKey("Title", item);
                if (const auto* t = value.asString(); t && *t == title) name = x.copyServerIdWithItem(item).value_or("");
                pending.push_back(child);
            }
        }
    });
    return name;
}

// The zone's records by name, read through `store`.
std::map<std::string, QSRecord> serverRecords(CloudBookmarkStore& store, std::vector<std::string> names) {
    std::promise<std::map<std::string, QSRecord>> fetched;
    store.fetchBookmarkRecordsWithNames(std::move(names), [&](std::map<std::string, QSRecord> records, std::optional<outside::Error> error) {
        EXPECT_FALSE(error);
        fetched.set_value(std::move(records));
    });
    return fetched.get_future().get();
}

void saveToServer(CloudBookmarkStore& store, std::vector<QSRecord> records) {
    std::promise<std::optional<outside::Error>> saved;
    store.saveBookmarksRecordBatch(std::move(records), group(), std::nullopt, nullptr,
                                   [&](std::vector<QSRecord>, std::vector<QSRecordID>, std::optional<outside::Error> error) { saved.set_value(error); });
    ASSERT_FALSE(saved.get_future().get());
}

}  // namespace

// A database of an older version holds only the hash of the account's user name (or, where
// a migration ran there, the current hash under that name): the same account keeps its sync
// data and takes the current hash on; any other hash, or none, resets the sync data.
TEST_F(CloudBookmarkSyncCoordinatorTest, AnOlderDatabasesUserNameHashIsTakenOverForTheSameAccount) {
    auto a = std::make_unique<SyncDevice>(server, "alice", "A", home.path());
    ASSERT_TRUE(a->migrate());
    ASSERT_EQ(a->sync(), kSuccess);
    auto& account = *a->accounts()->account;
    account.deprecatedUsernameAccountHash = outside::Data{7, 7};
    const struct {
        const char* name;
        std::optional<outside::Data> storedUsernameHash;
        std::uint64_t result;
    } cases[] = {
        {"the user name's hash", outside::Data{7, 7}, kSuccess},
        {"the current hash", account.accountHash, kSuccess},
        {"another account's", outside::Data{8, 8}, static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::SyncDataReset)},
        {"none", std::nullopt, static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::SyncDataReset)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(a->migrate());
        a->edit([&](const KRTBookmarkDBAccess& x, const QNBookmarkDatabaseRef& db) {
            x.setAccountHash(std::nullopt, db);
            x.setStateValue(c.storedUsernameHash, "UsernameAccountHash", db);
        });
        EXPECT_EQ(a->sync(), c.result);
        std::optional<outside::Data> stored;
        a->read([&](const KRTBookmarkDBAccess& x, const QNBookmarkDatabaseRef& db) { stored = x.copyAccountHashWithDatabase(db); });
        EXPECT_EQ(stored, account.accountHash);
    }
}

// A migrated database whose sync data is gone or does not decode knows neither the zone's
// token nor what it saved: its sync data is reset and the device migrates again.
TEST_F(CloudBookmarkSyncCoordinatorTest, AMigratedDatabaseWithoutReadableSyncDataMigratesAgain) {
    const struct {
        const char* name;
        std::optional<outside::Data> stored;
    } cases[] = {{"none", std::nullopt}, {"bytes that do not decode", outside::Data{0xff, 0x00}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = std::make_unique<SyncDevice>(server, "alice", "A", home.path());
        ASSERT_TRUE(a->migrate());
        ASSERT_EQ(a->sync(), kSuccess);
        a->edit([&](const KRTBookmarkDBAccess& x, const QNBookmarkDatabaseRef& db) { x.setStateValue(c.stored, "DatabaseSyncData", db); });
        EXPECT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::SyncDataReset));
        EXPECT_EQ(localMigrationState(*a), 0);
        EXPECT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::MigrationRequired));
        ASSERT_TRUE(a->migrate());
        EXPECT_EQ(a->sync(), kSuccess);
    }
}

// Another device took the zone away: this one answers "zone missing", is no longer migrated,
// and its next migration makes the zone again and keeps what it had.
TEST_F(CloudBookmarkSyncCoordinatorTest, AMigratedDeviceWhoseZoneWentMigratesAgain) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_TRUE(a->addBookmark("", "Wiki"));
    ASSERT_EQ(a->sync(), kSuccess);
    std::promise<std::optional<outside::Error>> deleted;
    b->coordinator()->bookmarkStore()->deleteBookmarksZoneInOperationGroup(group(), [&](std::optional<outside::Error> e) { deleted.set_value(e); });
    ASSERT_FALSE(deleted.get_future().get());

    ASSERT_EQ(localMigrationState(*a), 3);
    const std::string deviceBefore = a->accessor().copyDeviceIdentifier();
    // Setting up the zone without making it meets the zone as missing. Starting over, the
    // device is a new one, so its old claim no longer names it.
    EXPECT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::ZoneMissing));
    EXPECT_EQ(localMigrationState(*a), 0);
    EXPECT_NE(a->accessor().copyDeviceIdentifier(), deviceBefore);
    EXPECT_EQ(a->sync(), static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::MigrationRequired));
    ASSERT_TRUE(a->migrate());
    EXPECT_EQ(a->sync(), kSuccess);
    EXPECT_EQ(a->tree(), "Bar[] Menu[] ReadingList[] Wiki");
}

// A fetched record whose identity hash does not match is applied all the same (the check only
// logs), and a record of the top bookmark list, which stands for the root, is passed over.
TEST_F(CloudBookmarkSyncCoordinatorTest, FetchedRecordsWithABadIdentityHashAreAppliedAndTheTopListIsIgnored) {
    auto a = device("A");
    auto b = device("B");
    auto c = device("C");
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get(), c.get()}));
    ASSERT_TRUE(a->addFolder("", "Folder"));
    ASSERT_TRUE(a->addBookmark("", "New", "https://new.example/"));
    ASSERT_EQ(a->sync(), kSuccess);
    auto& store = *a->coordinator()->bookmarkStore();
    ASSERT_TRUE(store.bookmarkHashGenerator()) << "without a hash generator nothing is checked";
    const auto folderName = serverIDOf(*a, "Folder");
    const auto newName = serverIDOf(*a, "New");
    auto records = serverRecords(store, {folderName, newName});
    ASSERT_EQ(records.size(), 2u);

    QSRecord tampered = records.at(newName);
    ASSERT_TRUE(tampered.objectForKey("IdentityHash"));
    tampered.setObject("IdentityHash", QSRecordValue(outside::Data{1, 2, 3}));
    const QSRecord& folder = records.at(folderName);
    QSRecord top(folder.recordType(), QSRecordID(KRTCloudBookmarkListRecordNameTopBookmark, folder.recordID().zoneID));
    top.values() = folder.values();
    top.encryptedValues() = folder.encryptedValues();
    saveToServer(store, {tampered, top});

    CapturedLogs logs;
    ASSERT_EQ(b->sync(), kSuccess);
    EXPECT_EQ(b->tree(), "Bar[] Menu[] ReadingList[] Folder[] New<https://new.example/>");
    EXPECT_NE(logs.lineStartingWith("CloudBookmarks: Identity hash of remote record " + newName + " is invalid"), "");

    // A deleted record is checked as well, and applied all the same.
    ASSERT_EQ(a->remove("Folder"), std::vector<std::string>{"Folder"});
    ASSERT_EQ(a->sync(), kSuccess);
    QSRecord deleted = serverRecords(store, {folderName}).at(folderName);
    ASSERT_EQ(lumora_state(deleted), 1);
    deleted.setObject("IdentityHash", QSRecordValue(outside::Data{4, 5, 6}));
    saveToServer(store, {deleted});
    ASSERT_EQ(b->sync(), kSuccess);
    EXPECT_EQ(b->tree(), "Bar[] Menu[] ReadingList[] New<https://new.example/>");
    EXPECT_NE(logs.lineStartingWith("CloudBookmarks: Identity hash of remote record " + folderName + " is invalid"), "");

    // A deleted record that meets no item here (C never had the folder) is dropped before any
    // check.
    logs.clear();
    ASSERT_EQ(c->sync(), kSuccess);
    EXPECT_EQ(c->tree(), "Bar[] Menu[] ReadingList[] New<https://new.example/>");
    EXPECT_EQ(logs.lineStartingWith("CloudBookmarks: Identity hash of remote record " + folderName + " is invalid"), "");
}

// Requests made while a sync runs are answered when the sync that follows it ends (the one
// that can hold what they asked for), together with the first request.
TEST_F(CloudBookmarkSyncCoordinatorTest, ARequestDuringASyncWaitsForTheSyncAfterIt) {
    std::atomic<int> requests{0};
    struct Counting : ForwardingTransport {
        std::atomic<int>* count;
        outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t generation) override {
            ++*count;
            return inner->send(operation, std::move(body), generation);
        }
    };
    SyncDevice a(server, "alice", "A", home.path(), [&](std::shared_ptr<outside::nimbra::NimbraTransport> inner) {
        auto t = std::make_shared<Counting>();
        t->inner = std::move(inner);
        t->count = &requests;
        return t;
    });
    ASSERT_TRUE(a.migrate());
    ASSERT_EQ(a.sync(), kSuccess);
    int before = requests;
    ASSERT_EQ(a.sync(), kSuccess);
    const int perSync = requests - before;
    ASSERT_GT(perSync, 0);

    before = requests;
    std::vector<std::pair<int, std::uint64_t>> answers;
    runMainUntilFinished([&](std::function<void()> finished) {
        auto answer = [&, finished](std::uint64_t result, std::optional<outside::Error>) {
            answers.emplace_back(requests - before, result);
            if (answers.size() == 2) finished();
        };
        a.coordinator()->beginSyncing(group(), group(), answer);
        a.coordinator()->beginSyncing(group(), group(), answer);
    });
    ASSERT_EQ(answers.size(), 2u);
    for (const auto& [madeSince, result] : answers) {
        EXPECT_EQ(result, kSuccess);
        EXPECT_GT(madeSince, perSync) << "answered when the first sync ended";
    }
}

// Every record a sync saves comes back with its next sync down; a server that leaves them out
// is reported once as a bug (the sync still succeeds), and a sync that saved nothing expects nothing.
TEST_F(CloudBookmarkSyncCoordinatorTest, RecordsSavedButNeverFetchedBackAreReportedAsABug) {
    struct DroppingChanges : ForwardingTransport {
        std::atomic<bool>* dropping;
        outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t generation) override {
            auto answer = inner->send(operation, std::move(body), generation);
            if (!answer || operation != "changes/zone" || !*dropping) return answer;
            auto document = nlohmann::json::parse(*answer);
            if (document.contains("ok")) document["ok"]["records"] = nlohmann::json::array();
            return document.dump();
        }
    };
    std::atomic<bool> dropping{false};
    SyncDevice a(server, "alice", "A", home.path(), [&](std::shared_ptr<outside::nimbra::NimbraTransport> inner) {
        auto t = std::make_shared<DroppingChanges>();
        t->inner = std::move(inner);
        t->dropping = &dropping;
        return t;
    });
    ASSERT_TRUE(a.migrate());
    ASSERT_EQ(a.sync(), kSuccess);
    std::vector<outside::Value> reports;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver(
        "cloudBookmarkDidDetectBug", nullptr, nullptr, [&](const outside::Notification& n) {
            if (auto it = n.details.find("bugIDs"); it != n.details.end() && it->second == outside::Value(outside::Value::Array{outside::Value("32548082")})) {
                reports.push_back(it->second);
            }
        });
    ASSERT_TRUE(a.addBookmark("", "Lost"));
    dropping = true;
    EXPECT_EQ(a.sync(), kSuccess);
    EXPECT_EQ(reports.size(), 1u);
    dropping = false;
    EXPECT_EQ(a.sync(), kSuccess);
    EXPECT_EQ(reports.size(), 1u) << "nothing was saved, so nothing was missing";
}

// Asset copies run on the coordinator's image saving queue, where their completions run too.
std::optional<outside::Error> savedAsset(CloudBookmarkSyncCoordinator& coordinator, const outside::Value& source, const std::string& destination) {
    std::promise<std::pair<std::optional<outside::Error>, std::string>> answer;
    coordinator.saveAssetAtURL(source, destination, [&](std::optional<outside::Error> e) {
        const auto queue = outside::dispatch::Queue::current();
        answer.set_value({std::move(e), queue ? queue->label() : std::string()});
    });
    auto [error, label] = answer.get_future().get();
    EXPECT_EQ(label.rfind("com.zantic.Lumora.CloudBookmarks.CloudBookmarkSyncCoordinator.CloudBookmarkSyncCoordinator.0x", 0), 0u) << label;
    EXPECT_TRUE(label.ends_with(".imageSavingQueue")) << label;
    return error;
}

// A removed asset takes its file away; a file that is not there to remove is an error; without
// a destination the answer is at once, AssetNotAvailable.
TEST_F(CloudBookmarkSyncCoordinatorTest, RemovingAnAssetFileThatIsNotThereIsAnError) {
    SyncDevice a(server, "alice", "A", home.path());
    const auto present = (home.path() / "present.png").string();
    std::ofstream(present) << "image";
    for (const auto& [destination, fails] : std::vector<std::pair<std::string, bool>>{{present, false}, {present, true}}) {
        EXPECT_EQ(savedAsset(*a.coordinator(), outside::Value(), destination).has_value(), fails);
        EXPECT_FALSE(std::filesystem::exists(destination));
    }
    std::optional<std::optional<outside::Error>> answer;
    a.coordinator()->saveAssetAtURL(outside::Value(), std::nullopt, [&](std::optional<outside::Error> e) { answer = e; });
    ASSERT_TRUE(answer && *answer) << "answered at once";
    EXPECT_EQ((*answer)->code, 35) << "AssetNotAvailable";
}

// An asset file goes into its folder, made when missing, and whole: a copy that fails leaves
// what was there.
TEST_F(CloudBookmarkSyncCoordinatorTest, AssetFilesAreCopiedWholeIntoTheirFolder) {
    SyncDevice a(server, "alice", "A", home.path());
    const auto source = (home.path() / "downloaded.png").string();
    std::ofstream(source) << "image";
    const auto destination = home.path() / "StartPageBackgroundImages" / "item.png";
    auto save = [&](const std::string& from) { return savedAsset(*a.coordinator(), outside::Value(from), destination.string()); };
    auto contents = [&] {
        std::ifstream in(destination);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_FALSE(save(source));
    EXPECT_EQ(contents(), "image");
    EXPECT_TRUE(save((home.path() / "absent.png").string()));
    EXPECT_EQ(contents(), "image");
    EXPECT_FALSE(std::filesystem::exists(destination.string() + ".partial"));
}

// The reorder after a database upgrade runs when the lock arbiter hands out the database lock,
// here to a sync as it starts: the items are sorted by their sync positions before the sync
// opens the database, and the sync goes on as usual.
TEST_F(CloudBookmarkSyncCoordinatorTest, TheReorderAfterAnUpgradeRunsAsTheDatabaseLockIsTaken) {
    struct ReorderOnLock : CloudBookmarkDatabaseLockArbiterDelegate {
        std::weak_ptr<CloudBookmarkSyncCoordinator> coordinator;
        bool armed = false;
        void databaseLockArbiterDidAcquireDatabaseLock(CloudBookmarkDatabaseLockArbiter&) override {
            if (auto c = coordinator.lock(); c && std::exchange(armed, false)) c->reorderAllBookmarksUsingSyncPosition();
        }
    };
    auto reorder = std::make_shared<ReorderOnLock>();
    SyncDevice a(server, "alice", "A", home.path(), nullptr, [&](std::shared_ptr<CloudBookmarkDatabaseLockArbiter> arbiter) {
        arbiter->setDelegate(reorder);
        return arbiter;
    });
    reorder->coordinator = a.coordinator();
    ASSERT_TRUE(a.migrate());
    ASSERT_TRUE(a.addFolder("", "F"));
    ASSERT_TRUE(a.addBookmark("F", "one"));
    ASSERT_TRUE(a.addBookmark("F", "two"));
    ASSERT_EQ(a.sync(), kSuccess);
    // Out of the order of the sync positions, as an upgrade of the database may leave it.
    const auto folderName = serverIDOf(a, "F"), twoName = serverIDOf(a, "two");
    a.edit([&](const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db) {
        QNBookmarkDatabaseLocalChangesNotRecorded quiet(db);
        auto folder = accessor.copyItemWithServerId(folderName, db);
        auto two = accessor.copyItemWithServerId(twoName, db);
        ASSERT_TRUE(folder && two);
        ASSERT_TRUE(accessor.moveItem(two, folder->localID, 0));
    });
    ASSERT_EQ(a.tree(), "Bar[] Menu[] ReadingList[] F[two one]");
    reorder->armed = true;
    EXPECT_EQ(a.sync(), kSuccess);
    EXPECT_FALSE(reorder->armed);
    EXPECT_EQ(a.tree(), "Bar[] Menu[] ReadingList[] F[one two]");
}

// The database's maintenance after an upgrade is the accessor's upkeep: it keeps the local
// order, which a reorder by sync position would undo.
TEST_F(CloudBookmarkSyncCoordinatorTest, TheMaintenanceAfterAnUpgradeKeepsTheLocalOrder) {
    auto a = device("A");
    ASSERT_TRUE(a->addFolder("", "F"));
    ASSERT_TRUE(a->addBookmark("F", "one"));
    ASSERT_TRUE(a->addBookmark("F", "two"));
    ASSERT_EQ(a->sync(), kSuccess);
    ASSERT_TRUE(a->move("two", "F", 0));
    ASSERT_EQ(a->tree(), "Bar[] Menu[] ReadingList[] F[two one]");
    runMainUntilFinished([&](std::function<void()> finished) {
        outside::dispatch::Queue::main()->async([&, finished] {
            a->coordinator()->performMaintenanceAfterVersion("618.1");
            finished();
        });
    });
    EXPECT_EQ(a->tree(), "Bar[] Menu[] ReadingList[] F[two one]");
}

TEST_F(CloudBookmarkSyncCoordinatorTest, ConcurrentEditsOnTwoDevicesConverge) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_TRUE(a->addFolder("", "Work"));
    ASSERT_TRUE(a->addBookmark("Work", "Wiki", "https://wiki.example/"));
    ASSERT_TRUE(a->addBookmark("Bar", "News", "https://news.example/"));
    ASSERT_TRUE(a->addBookmark("", "Old"));
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()}));
    EXPECT_EQ(b->tree(), "Bar[News<https://news.example/>] Menu[] ReadingList[] Work[Wiki<https://wiki.example/>] Old");

    // Both edit at once: a rename on each side of different items, the same item renamed on
    // both, moves into and out of folders, and a delete.
    ASSERT_TRUE(a->rename("Wiki", "Wiki A"));
    ASSERT_TRUE(b->rename("Wiki", "Wiki B"));
    ASSERT_TRUE(a->move("News", "Work"));
    ASSERT_TRUE(b->move("Old", "Work", 0));
    ASSERT_TRUE(b->addFolder("Bar", "Trips"));
    ASSERT_TRUE(b->addBookmark("Trips", "Map"));
    ASSERT_TRUE(a->addBookmark("", "Fresh"));
    EXPECT_EQ(a->remove("Old"), std::vector<std::string>{"Old"});
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()})) << a->tree() << "\n" << b->tree();
    const auto titles = a->titles();
    for (const char* kept : {"Work", "News", "Trips", "Map", "Fresh"}) {
        EXPECT_NE(std::find(titles.begin(), titles.end(), kept), titles.end()) << kept << " in " << a->tree();
    }
    EXPECT_EQ(std::find(titles.begin(), titles.end(), "Old"), titles.end());
    // One of the two renames wins on both devices.
    EXPECT_TRUE(std::count(titles.begin(), titles.end(), "Wiki A") + std::count(titles.begin(), titles.end(), "Wiki B") == 1) << a->tree();
}

TEST_F(CloudBookmarkSyncCoordinatorTest, FolderMovedIntoItsOwnDescendantElsewhereEndsWithoutCycle) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_TRUE(a->addFolder("", "P"));
    ASSERT_TRUE(a->addFolder("", "Q"));
    ASSERT_TRUE(a->addBookmark("P", "p1"));
    ASSERT_TRUE(a->addBookmark("Q", "q1"));
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()}));
    // A puts P into Q while B puts Q into P.
    ASSERT_TRUE(a->move("P", "Q"));
    ASSERT_TRUE(b->move("Q", "P"));
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()})) << a->tree() << "\n" << b->tree();
    const auto tree = a->tree();
    EXPECT_TRUE(tree.find("P[p1 Q[q1]]") != std::string::npos || tree.find("Q[q1 P[p1]]") != std::string::npos) << tree;
    EXPECT_EQ(tree.find("TemporaryParentFolder"), std::string::npos);
}

// Each device puts the first item of an empty folder in the middle, so the two positions
// differ only by device; an item moved between them on one device still ends in one order.
TEST_F(CloudBookmarkSyncCoordinatorTest, AnItemMovedBetweenNeighboursWithoutRoomEndsInOneOrder) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_TRUE(a->addFolder("Bar", "fromA"));
    ASSERT_TRUE(b->addFolder("Bar", "fromB"));
    ASSERT_TRUE(b->addBookmark("", "mover"));
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()})) << a->tree() << "\n" << b->tree();
    ASSERT_TRUE(b->move("mover", "Bar", 1));
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()})) << a->tree() << "\n" << b->tree();
    EXPECT_EQ(a->tree(), b->tree());
}

TEST_F(CloudBookmarkSyncCoordinatorTest, ItemsAddedToAFolderDeletedElsewhereAreKept) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_TRUE(a->addFolder("", "Doomed"));
    ASSERT_TRUE(a->addBookmark("Doomed", "inside"));
    ASSERT_TRUE(a->addBookmark("", "outside"));
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()}));
    EXPECT_EQ(a->remove("Doomed"), (std::vector<std::string>{"Doomed", "inside"}));
    ASSERT_TRUE(b->addBookmark("Doomed", "added meanwhile"));
    ASSERT_TRUE(b->move("outside", "Doomed"));
    CapturedLogs logs;
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()})) << a->tree() << "\n" << b->tree();
    // Both rescued to the top level, in the order of their record names.
    const auto tree = a->tree();
    EXPECT_TRUE(tree == "Bar[] Menu[] ReadingList[] added meanwhile outside" || tree == "Bar[] Menu[] ReadingList[] outside added meanwhile") << tree;
    // Every sync down, the ones after the reparenting too, starts from the saves before it.
    ASSERT_GE(logs.count("CloudBookmarks: Unrooted moved bookmarks are present; will reparent"), 1u);
    const auto lines = logs.lines();
    const auto syncDowns = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("CloudBookmarks: Performing sync down with last server change token: ", 0) == 0;
    });
    EXPECT_EQ(logs.count("CloudBookmarks: Have not performed a sync down yet; doing so now"), static_cast<std::size_t>(syncDowns));
}

// A record deleted elsewhere, then brought back by a third device between two fetches of one
// sync: the live record of the later fetch wins and the item stays, on this device and the others.
TEST_F(CloudBookmarkSyncCoordinatorTest, AnItemRevivedBetweenTwoFetchesOfOneSyncStays) {
    struct HookAfterFirstFetch : ForwardingTransport {
        std::function<void()> hook;
        outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t generation) override {
            auto answer = inner->send(operation, std::move(body), generation);
            if (operation == "changes/zone" && hook) std::exchange(hook, nullptr)();
            return answer;
        }
    };
    std::shared_ptr<HookAfterFirstFetch> transport;
    SyncDevice a(server, "alice", "A", home.path(), [&](std::shared_ptr<outside::nimbra::NimbraTransport> inner) {
        transport = std::make_shared<HookAfterFirstFetch>();
        transport->inner = std::move(inner);
        return transport;
    });
    ASSERT_TRUE(a.migrate());
    auto b = device("B");
    ASSERT_TRUE(a.addFolder("", "Doomed"));
    ASSERT_TRUE(a.addBookmark("", "X"));
    ASSERT_TRUE(syncUntilConverged({&a, b.get()}));
    const auto x = serverIDOf(a, "X");
    ASSERT_FALSE(x.empty());
    EXPECT_EQ(b->remove("X"), std::vector<std::string>{"X"});
    EXPECT_EQ(b->remove("Doomed"), std::vector<std::string>{"Doomed"});
    ASSERT_EQ(b->sync(), kSuccess);
    // An item added into the folder deleted elsewhere is moved to the top level and saved
    // again, and a second fetch follows in the same sync.
    ASSERT_TRUE(a.addBookmark("Doomed", "added"));
    auto& store = *b->coordinator()->bookmarkStore();
    transport->hook = [&] {
        QSRecord revived = serverRecords(store, {x}).at(x);
        ASSERT_EQ(lumora_state(revived), 1);
        lumora_setState(revived, 0);
        lumora_setGeneration(revived, lumora_generationForKey(revived, "Deleted").nextGenerationForDeviceIdentifier("C"), "Deleted");
        saveToServer(store, {revived});
    };
    ASSERT_EQ(a.sync(), kSuccess);
    EXPECT_FALSE(transport->hook) << "the first fetch ran";
    EXPECT_EQ(a.tree(), "Bar[] Menu[] ReadingList[] X added") << "the server holds X live";
    ASSERT_TRUE(syncUntilConverged({&a, b.get()})) << a.tree() << "\n" << b->tree();
    EXPECT_EQ(b->tree(), "Bar[] Menu[] ReadingList[] X added");
}

// An item changed again after its first change, with the batches small enough that the
// changes go in several: its log entries since the last sync are one change of it, saved
// once with both, so no batch is refused as changed on the server and the other device gets
// both changes.
TEST_F(CloudBookmarkSyncCoordinatorTest, ASecondChangeOfAnItemInTheBatchOutIsSavedOverTheServersVersion) {
    // Counts the save requests, and those refused for a record changed on the server (the
    // refusal carries the server's record).
    struct CountingSaves : ForwardingTransport {
        std::atomic<int> saves{0}, refused{0};
        outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t generation) override {
            auto answer = inner->send(operation, std::move(body), generation);
            if (operation != "records/modify") return answer;
            ++saves;
            if (!answer.ok() || answer->find("\"serverRecord\"") != std::string::npos) ++refused;
            return answer;
        }
    };
    struct Case {
        const char* name;
        // After the adds of X, Y and Z (two records a batch: X and Y go first, Z leads the next).
        std::function<bool(SyncDevice&)> secondChange;
        std::string tree;
    };
    const Case cases[] = {
        {"renamed", [](SyncDevice& d) { return d.rename("X", "X2"); }, "Bar[] Menu[] ReadingList[] X2 Y Z"},
        {"moved", [](SyncDevice& d) { return d.move("X", "", -1); }, "Bar[] Menu[] ReadingList[] Y Z X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string account = std::string("second-change-") + c.name;
        std::shared_ptr<CountingSaves> transport;
        SyncDevice a(server, account, "A", home.path() / c.name, [&](std::shared_ptr<outside::nimbra::NimbraTransport> inner) {
            transport = std::make_shared<CountingSaves>();
            transport->inner = std::move(inner);
            return transport;
        });
        ASSERT_TRUE(a.migrate());
        a.coordinator()->setMaximumRecordsPerBatchForTesting(2);
        for (const char* title : {"X", "Y", "Z"}) ASSERT_TRUE(a.addBookmark("", title));
        ASSERT_TRUE(c.secondChange(a));
        const int before = transport->saves;
        ASSERT_EQ(a.sync(), kSuccess);
        EXPECT_GE(transport->saves - before, 2) << "the changes go in several batches";
        EXPECT_EQ(transport->refused, 0);
        EXPECT_EQ(a.tree(), c.tree);
        auto b = std::make_unique<SyncDevice>(server, account, "B", home.path() / c.name);
        ASSERT_TRUE(b->migrate());
        EXPECT_EQ(b->tree(), c.tree);
    }
}

// The next batch of local changes is made only once the batch before has its answer: while
// the first batch is at the server, nothing of the second has been made.
TEST_F(CloudBookmarkSyncCoordinatorTest, TheNextBatchIsMadeOnlyOnceTheOneBeforeIsAnswered) {
    struct WatchingFirstSave : ForwardingTransport {
        std::shared_ptr<CapturedLogs> logs;
        // Set once the device is ready: the first save of the sync.
        std::atomic<bool> first{false};
        std::string madeWhileOut = "not seen";
        outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t generation) override {
            if (operation == "records/modify" && first.exchange(false)) {
                // The main queue finishes what it was doing when the batch went out.
                outside::dispatch::Queue::main()->sync([] {});
                madeWhileOut = logs->lineStartingWith("CloudBookmarks: Using unsaved bookmark from last batch");
            }
            return inner->send(operation, std::move(body), generation);
        }
    };
    std::shared_ptr<WatchingFirstSave> transport;
    SyncDevice a(server, "one-batch", "A", home.path(), [&](std::shared_ptr<outside::nimbra::NimbraTransport> inner) {
        transport = std::make_shared<WatchingFirstSave>();
        transport->inner = std::move(inner);
        return transport;
    });
    ASSERT_TRUE(a.migrate());
    a.coordinator()->setMaximumRecordsPerBatchForTesting(1);
    for (const char* title : {"X", "Y", "Z"}) ASSERT_TRUE(a.addBookmark("", title));
    transport->logs = std::make_shared<CapturedLogs>();
    transport->first = true;
    ASSERT_EQ(a.sync(), kSuccess);
    EXPECT_EQ(transport->madeWhileOut, "");
    EXPECT_NE(transport->logs->lineStartingWith("CloudBookmarks: Using unsaved bookmark from last batch"), "") << "the item held over went next";
    EXPECT_EQ(a.tree(), "Bar[] Menu[] ReadingList[] X Y Z");
}

// A record the server no longer has, refused as unknown when a local edit of it is saved: the
// item goes here too and nothing of it is saved again, on this device or for the other.
TEST_F(CloudBookmarkSyncCoordinatorTest, ARecordGoneFromTheServerIsDeletedHereAndNotSavedAgain) {
    auto [a, b] = syncedDevicesWith({"Gone", "Kept"});
    const auto gone = serverIDOf(*a, "Gone");
    ASSERT_FALSE(gone.empty());
    auto& store = *b->coordinator()->bookmarkStore();
    std::promise<std::optional<outside::Error>> deleted;
    store.deleteBookmarksRecordBatch({QSRecordID(gone, store.bookmarksRecordZoneID())}, group(), std::nullopt,
                                     [&](std::vector<QSRecord>, std::vector<QSRecordID>, std::optional<outside::Error> e) { deleted.set_value(e); });
    ASSERT_FALSE(deleted.get_future().get());

    std::size_t bugReports = 0;
    auto subscription = outside::NotificationCenter::defaultCenter().addObserver("cloudBookmarkDidDetectBug", nullptr, nullptr,
                                                                                 [&](const outside::Notification&) { ++bugReports; });
    ASSERT_TRUE(a->rename("Gone", "Edited"));
    CapturedLogs logs;
    DebugLinesWritten debugLines;
    ASSERT_EQ(a->sync(), kSuccess);
    EXPECT_EQ(logs.count("CloudBookmarks: Record " + gone + " was deleted remotely"), 1u);
    EXPECT_EQ(bugReports, 0u) << "nothing of it is expected back";
    EXPECT_EQ(a->tree(), "Bar[] Menu[] ReadingList[] Kept");
    std::promise<std::map<std::string, QSRecord>> left;
    store.fetchBookmarkRecordsWithNames({gone}, [&](std::map<std::string, QSRecord> records, std::optional<outside::Error>) { left.set_value(records); });
    EXPECT_TRUE(left.get_future().get().empty()) << "not saved again as a new record";
    ASSERT_EQ(b->sync(), kSuccess);
    EXPECT_EQ(b->tree(), "Bar[] Menu[] ReadingList[] Kept");
}

// A fetched record that a newer client marked as beyond this one goes here, also when a local
// item has it: it is not merged.
TEST_F(CloudBookmarkSyncCoordinatorTest, AFetchedRecordBeyondThisClientIsDeletedLocally) {
    auto [a, b] = syncedDevicesWith({"Newer", "Kept"});
    const auto newer = serverIDOf(*a, "Newer");
    auto& store = *b->coordinator()->bookmarkStore();
    QSRecord record = serverRecords(store, {newer}).at(newer);
    lumora_setMinimumAPIVersion(record, 5);
    saveToServer(store, {record});
    CapturedLogs logs;
    DebugLinesWritten debugLines;
    ASSERT_EQ(a->sync(), kSuccess);
    EXPECT_EQ(logs.count("CloudBookmarks: Record " + newer + " has MinimumAPIVersion 5 and will be deleted locally"), 1u);
    EXPECT_EQ(logs.lineStartingWith("CloudBookmarks: Will merge local and remote records. Record name: " + newer), "");
    EXPECT_EQ(a->tree(), "Bar[] Menu[] ReadingList[] Kept");
}

TEST_F(CloudBookmarkSyncCoordinatorTest, ExpiredChangeTokenRefetchesAndDropsWhatIsGone) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_TRUE(a->addBookmark("", "stays"));
    ASSERT_TRUE(a->addBookmark("", "goes"));
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()}));
    a->remove("goes");
    ASSERT_EQ(a->sync(), kSuccess);
    ASSERT_TRUE(server->purgeTombstones("com.zantic.Lumora.Bookmarks", "alice", "Bookmarks").ok());
    ASSERT_EQ(b->sync(), kSuccess);
    EXPECT_EQ(b->tree(), "Bar[] Menu[] ReadingList[] stays");
}

TEST_F(CloudBookmarkSyncCoordinatorTest, HierarchyCheckPassesAfterSyncsAndLeavesAPrivateBackup) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_TRUE(a->addFolder("", "F"));
    ASSERT_TRUE(a->addBookmark("F", "x"));
    ASSERT_TRUE(syncUntilConverged({a.get(), b.get()}));
    EXPECT_TRUE(b->coordinator()->performHierarchyCheck());
    const auto backup = QNBookmarkDBAccess::backupDirectoryForDatabase(b->accessor().databasePath()) / "Bookmarks-Backup-for-31802262.db";
    ASSERT_TRUE(std::filesystem::exists(backup));
    EXPECT_EQ(std::filesystem::status(backup).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // An item that claims a record name but has no sync data fails the check; the backup stays.
    const auto before = std::filesystem::last_write_time(backup);
    b->edit([](const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db) {
        auto item = accessor.createBookmark(0, BookmarksRootID, -1, db);
        accessor.setServerId(std::string("broken"), item);
    });
    EXPECT_FALSE(b->coordinator()->performHierarchyCheck());
    EXPECT_EQ(std::filesystem::last_write_time(backup), before);
}

// Synced items must carry the generations of their groups: a folder without its title group
// fails the check like a bookmark without its title and URL group; with them it passes.
TEST_F(CloudBookmarkSyncCoordinatorTest, HierarchyCheckFailsItemsWithoutTheirTitleGeneration) {
    struct Case {
        const char* device;
        bool folder;
        std::vector<const char*> generations;
        bool passes;
    };
    for (const auto& c : std::vector<Case>{{"A", true, {"ParentAndPosition"}, false},
                                           {"B", true, {"ParentAndPosition", "TitleAndIdentityHash"}, true},
                                           {"C", false, {"ParentAndPosition"}, false},
                                           {"D", false, {"ParentAndPosition", "TitleURLAndIdentityHash"}, true}}) {
        SCOPED_TRACE(c.device);
        auto d = device(c.device);
        ASSERT_EQ(d->sync(), kSuccess);
        d->edit([&](const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db) {
            auto item = c.folder ? accessor.createFolder(0, BookmarksRootID, -1, db) : accessor.createBookmark(0, BookmarksRootID, -1, db);
            accessor.setServerId(std::string("planted"), item);
            QNBookmarkSyncData syncData;
            syncData.setPosition(KRTCRDTPosition({1}, "other"));
            for (const char* key : c.generations) syncData.setGeneration(KRTCRDTGeneration("other", 1), key);
            accessor.setSyncData(syncData.encodedData(), item);
        });
        EXPECT_EQ(d->coordinator()->performHierarchyCheck(), c.passes);
    }
}

TEST_F(CloudBookmarkSyncCoordinatorTest, TheDataDumpWritesTheZoneIntoTheCallersDescriptor) {
    auto a = device("A");
    ASSERT_TRUE(a->addFolder("", "Work"));
    ASSERT_TRUE(a->addBookmark("Work", "Wiki", "https://wiki.example/"));
    ASSERT_EQ(a->sync(), kSuccess);
    // The dump runs on the calling thread: its answer is in, and all is written, when it returns.
    std::optional<std::optional<outside::Error>> answer;
    const std::string text = bookmark_sync_testing::textWrittenTo([&](int fd) {
        CloudBookmarkDebugger(a->coordinator()->bookmarkStore(), a->accessor(), home.path(), fd)
            .dumpSkyledgerDataPrintByDates(false, false, true, false, false, std::nullopt, [&](std::optional<outside::Error> e) { answer = e; });
        ASSERT_TRUE(answer) << "the dump returned before it answered";
        EXPECT_FALSE(*answer);
    });
    EXPECT_NE(text.find("title: 'Work'"), std::string::npos) << text;
    EXPECT_NE(text.find("title: 'Wiki', url: 'https://wiki.example/'"), std::string::npos) << text;
    EXPECT_NE(text.find("- ROOT (Bookmarks:"), std::string::npos) << text;
    // Both databases are asked; the shared one holds nothing for this account.
    EXPECT_NE(text.find("Did fetch from database <QSDatabase: Private>, 1 zones, "), std::string::npos) << text;
    EXPECT_NE(text.find("No zone changes to fetch in database <QSDatabase: Shared>\n"), std::string::npos) << text;
    // The fetch lines, the tree, then the table of counts.
    const auto fetched = text.find("\nDid finish downloading data in "), tree = text.find("- ROOT (Bookmarks:"),
               summary = text.find("\nDid finish fetching records:\n");
    ASSERT_NE(summary, std::string::npos) << text;
    EXPECT_LT(fetched, tree) << text;
    EXPECT_LT(tree, summary) << text;
}

// One dump call picks its outputs: the document alone as XML on standard output, or every form
// written into files of the output directory with the messages and the summary on standard output.
TEST_F(CloudBookmarkSyncCoordinatorTest, TheDataDumpWritesTheFormsItIsAskedFor) {
    auto a = device("A");
    ASSERT_TRUE(a->addFolder("", "Work"));
    ASSERT_TRUE(a->addBookmark("Work", "Wiki", "https://wiki.example/"));
    ASSERT_EQ(a->sync(), kSuccess);
    const auto readAll = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ifstream::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    struct Case {
        const char* name;
        bool byDates, printTree, printPlist, writeToFile;
        std::vector<const char*> standardOutput, absentFromStandardOutput;
        std::vector<std::pair<const char*, const char*>> files;  // name prefix, text in the file
    };
    const Case cases[] = {
        {"document as XML only", false, false, true, false, {"<?xml", "<key>RecordsByZones</key>", "\nDid finish downloading data in "},
         {"Did finish fetching records:", "Did finish writing file: ", "Did write SkyledgerData plist to: "}, {}},
        {"every form into files", true, true, true, true,
         {"Did write SkyledgerData plist to: ", "Did finish writing file: ", "\nDid finish fetching records:\n"},
         {"- ROOT (", "<?xml", "\nTombstones:\n"},
         {{"SkyledgerData-Full-", "bplist"}, {"SkyledgerData-Tree-", "title: 'Wiki', url: 'https://wiki.example/'"},
          {"SkyledgerData-Tree-", "\nDid finish fetching records:\n"}, {"SkyledgerData-Dates-", "\nTombstones:\n"}}},
        {"listings on standard output", true, true, false, false,
         {"- ROOT (", "\nTombstones:\n", "\nDid finish fetching records:\n"}, {"Did finish writing file: ", "<?xml"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outside::testing::TemporaryDirectory output;
        const auto outputPath = output.path() / "out.txt";
        const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(out, 0);
        std::optional<outside::Error> error;
        runMainUntilFinished([&](std::function<void()> finished) {
            CloudBookmarkDebugger(a->coordinator()->bookmarkStore(), a->accessor(), output.path(), out)
                .dumpSkyledgerDataPrintByDates(c.byDates, false, c.printTree, c.printPlist, c.writeToFile, std::nullopt, [&, finished](std::optional<outside::Error> e) {
                    error = e;
                    outside::dispatch::Queue::main()->async(finished);
                });
        });
        ::close(out);
        EXPECT_FALSE(error);
        const std::string text = readAll(outputPath);
        for (const char* expected : c.standardOutput) EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
        for (const char* absent : c.absentFromStandardOutput) EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
        for (const auto& [prefix, expected] : c.files) {
            std::optional<std::filesystem::path> found;
            for (const auto& entry : std::filesystem::directory_iterator(output.path())) {
                if (entry.path().filename().string().starts_with(prefix)) found = entry.path();
            }
            ASSERT_TRUE(found) << prefix;
            EXPECT_EQ(std::filesystem::status(*found).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
            EXPECT_NE(readAll(*found).find(expected), std::string::npos) << prefix << " " << expected;
            EXPECT_NE(text.find(found->string()), std::string::npos) << "the message names " << *found;
        }
    }
}

// The document file a requester opened gets the binary document; the service opens no path.
TEST_F(CloudBookmarkSyncCoordinatorTest, TheDataDumpWritesTheDocumentIntoTheRequestersFile) {
    auto a = device("A");
    ASSERT_TRUE(a->addBookmark("", "Wiki", "https://wiki.example/"));
    ASSERT_EQ(a->sync(), kSuccess);
    outside::testing::TemporaryDirectory output;
    const auto documentPath = output.path() / "requested.plist";
    const int document = ::open(documentPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int out = ::open((output.path() / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(document, 0);
    ASSERT_GE(out, 0);
    std::promise<std::optional<outside::Error>> done;
    CloudBookmarkDebugger(a->coordinator()->bookmarkStore(), a->accessor(), output.path(), out)
        .dumpSkyledgerDataPrintByDates(false, false, false, true, true, document, [&](std::optional<outside::Error> e) { done.set_value(e); });
    EXPECT_FALSE(done.get_future().get());
    ::close(document);
    ::close(out);
    std::ifstream in(documentPath, std::ifstream::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(bytes.starts_with("bplist")) << "a binary property list";
    auto decoded = outside::plist::decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(decoded.ok());
    ASSERT_TRUE(decoded->isDictionary());
    EXPECT_TRUE(decoded->asDictionary()->contains("RecordsByZones"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(output.path())) ++entries;
    EXPECT_EQ(entries, 2u) << "no file of the dump's own beside the two opened here";
}

// With a document file the requester is answered once the document is written, before the
// listings, and with the document's outcome only: the service's own output failing is no error
// of the requester's. The whole dump, the date-ordered listing included, runs on the calling
// thread with the main queue not running.
TEST_F(CloudBookmarkSyncCoordinatorTest, TheDataDumpAnswersForTheDocumentBeforeTheListings) {
    auto a = device("A");
    ASSERT_TRUE(a->addBookmark("", "Wiki", "https://wiki.example/"));
    ASSERT_EQ(a->sync(), kSuccess);
    outside::testing::TemporaryDirectory output;
    const auto filesNamed = [&](std::string_view prefix) {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(output.path())) count += entry.path().filename().string().starts_with(prefix);
        return count;
    };
    // Standard output that refuses every write.
    const int brokenOutput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(brokenOutput, 0);
    int answers = 0;
    std::optional<outside::Error> error;
    std::size_t documentsWhenAnswered = 0, listingsWhenAnswered = 0;
    CloudBookmarkDebugger(a->coordinator()->bookmarkStore(), a->accessor(), output.path(), brokenOutput)
        .dumpSkyledgerDataPrintByDates(true, false, true, true, true, std::nullopt, [&](std::optional<outside::Error> e) {
            ++answers;
            error = e;
            documentsWhenAnswered = filesNamed("SkyledgerData-Full-");
            listingsWhenAnswered = filesNamed("SkyledgerData-Tree-") + filesNamed("SkyledgerData-Dates-");
        });
    ::close(brokenOutput);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(error) << error->localizedDescription();
    EXPECT_EQ(documentsWhenAnswered, 1u);
    EXPECT_EQ(listingsWhenAnswered, 0u);
    EXPECT_EQ(filesNamed("SkyledgerData-Tree-"), 1u);
    EXPECT_EQ(filesNamed("SkyledgerData-Dates-"), 1u);

    // Asked from another thread while the main queue runs, the date-ordered dump stays there.
    std::optional<bool> answeredOnMain;
    std::thread requester;
    runMainUntilFinished([&](std::function<void()> finished) {
        requester = std::thread([&, finished] {
            const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            CloudBookmarkDebugger(a->coordinator()->bookmarkStore(), a->accessor(), output.path(), out)
                .dumpSkyledgerDataPrintByDates(true, false, false, false, false, std::nullopt,
                                   [&](std::optional<outside::Error>) { answeredOnMain = outside::dispatch::Queue::main()->isCurrent(); });
            ::close(out);
            finished();
        });
    });
    requester.join();
    ASSERT_TRUE(answeredOnMain);
    EXPECT_FALSE(*answeredOnMain);
}

// The diagnostics of a synced device: the remote state comes from the record server, the
// local tree from the device's database, and the bookmark's title and URL stay out of it.
TEST_F(CloudBookmarkSyncCoordinatorTest, DiagnosticsReportTheSyncedDevice) {
    auto a = device("A");
    ASSERT_TRUE(a->addBookmark("Bar", "Wiki", "https://wiki.example/"));
    ASSERT_EQ(a->sync(), kSuccess);
    std::optional<std::string> report;
    runMainUntilFinished([&](std::function<void()> finished) {
        CloudBookmarksDiagnosticsTesting::make(a->coordinator()->bookmarkStore(), a->accessor()).collectDiagnosticsData([&, finished](std::optional<std::string> r) {
            report = std::move(r);
            finished();
        });
    });
    ASSERT_TRUE(report);
    auto json = outside::json::decode(*report);
    ASSERT_TRUE(json);
    const auto& root = *json.value().asDictionary();
    EXPECT_TRUE(root.contains("remoteMigrationState")) << *report;
    EXPECT_FALSE(root.contains("remoteMigrationStateError")) << *report;
    EXPECT_EQ(*root.at("deviceIdentifier").asString(), a->accessor().copyDeviceIdentifier());
    EXPECT_EQ(*root.at("localMigrationState").asString(), "Migrated") << *report;
    EXPECT_EQ(report->find("Wiki"), std::string::npos) << *report;
    EXPECT_EQ(report->find("wiki.example"), std::string::npos) << *report;
    EXPECT_NE(report->find("\"bookmarksCount\": 1"), std::string::npos) << *report;
}

// Clearing always forgets the items and the zone's change token; the migration state and the
// device identifier only when asked.
TEST_F(CloudBookmarkSyncCoordinatorTest, TheHarnessClearsLocalData) {
    for (bool includingMigrationState : {false, true}) {
        SCOPED_TRACE(includingMigrationState);
        auto a = device(includingMigrationState ? "B" : "A");
        ASSERT_TRUE(a->addBookmark("", "Wiki", "https://wiki.example/"));
        ASSERT_EQ(a->sync(), kSuccess);
        const auto& accessor = a->accessor();
        const auto zone = a->coordinator()->bookmarkStore()->bookmarksRecordZoneID();
        std::int64_t stateBefore = 0;
        a->edit([&](const KRTBookmarkDBAccess& x, const QNBookmarkDatabaseRef& db) {
            stateBefore = x.localSkyledgerMigrationState(db);
            EXPECT_TRUE(QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(db, x).lastServerChangeTokenForRecordZoneID(zone));
        });
        ASSERT_NE(stateBefore, 0);
        const std::string deviceBefore = accessor.copyDeviceIdentifier();

        std::optional<std::optional<outside::Error>> result;
        RotamatCloudBookmarksAssistant(a->coordinator()->bookmarkStore(), accessor, a->coordinator()->migrationCoordinator())
            .clearLocalDataIncludingMigrationState(includingMigrationState, [&](auto e) { result = e; });
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
        EXPECT_EQ(a->titles(), std::vector<std::string>{});
        a->edit([&](const KRTBookmarkDBAccess& x, const QNBookmarkDatabaseRef& db) {
            EXPECT_FALSE(QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(db, x).lastServerChangeTokenForRecordZoneID(zone));
            EXPECT_EQ(x.localSkyledgerMigrationState(db), includingMigrationState ? 0 : stateBefore);
        });
        EXPECT_EQ(accessor.copyDeviceIdentifier() == deviceBefore, !includingMigrationState);
    }
}

// Made-up server IDs go to every item without one (or with an empty one), breadth first; a
// second run gives none new.
TEST_F(CloudBookmarkSyncCoordinatorTest, TheHarnessMakesUpServerIDsOnlyWhereMissing) {
    auto a = device("A");
    ASSERT_TRUE(a->addFolder("", "Work"));
    ASSERT_TRUE(a->addBookmark("Work", "Wiki", "https://wiki.example/"));
    std::int64_t keptID = 0, blankID = 0;
    a->edit([&](const KRTBookmarkDBAccess& x, const QNBookmarkDatabaseRef& db) {
        auto kept = x.createBookmark(0, BookmarksRootID, -1, db);
        x.setServerId(std::string("kept"), kept);
        keptID = kept->localID;
        // An empty server ID is none.
        auto blank = x.createBookmark(0, BookmarksRootID, -1, db);
        x.setServerId(std::string(), blank);
        blankID = blank->localID;
    });
    auto serverIDs = [&] {
        std::map<std::int64_t, std::string> ids;
        a->edit([&](const KRTBookmarkDBAccess& x, const QNBookmarkDatabaseRef& db) {
            std::vector<std::int64_t> pending{BookmarksRootID};
            while (!pending.empty()) {
                auto id = pending.back();
                pending.pop_back();
                ids[id] = x.copyServerIdWithItem(x.copyItemWithLocalID(id, db)).value_or("");
                for (auto child : x.copyLocalIDsInFolderWithLocalID(id, db).value_or(std::vector<std::int64_t>{})) pending.push_back(child);
            }
        });
        return ids;
    };
    RotamatCloudBookmarksAssistant assistant(a->coordinator()->bookmarkStore(), a->accessor(), a->coordinator()->migrationCoordinator());
    std::optional<std::optional<outside::Error>> result;
    assistant.generateDAVServerIDsForExistingBookmarks([&](auto e) { result = e; });
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    auto first = serverIDs();
    EXPECT_EQ(first[keptID], "kept");
    for (const auto& [id, serverID] : first) EXPECT_FALSE(serverID.empty()) << id;
    const std::string prefix = std::string(RotamatCloudBookmarksAssistant::kMadeUpServerIDPrefix) + "/";
    EXPECT_TRUE(first[blankID].starts_with(prefix)) << first[blankID];
    EXPECT_EQ(std::count_if(first.begin(), first.end(), [&](const auto& entry) { return entry.second.starts_with(prefix); }) > 0, true);
    result.reset();
    assistant.generateDAVServerIDsForExistingBookmarks([&](auto e) { result = e; });
    ASSERT_TRUE(result);
    EXPECT_EQ(serverIDs(), first);
}

// A device the harness migrated syncs like any other. The migration keeps its answer on
// whether syncing is enabled until an account notification; the harness has it ask again, so
// a device switched on since migrates, in no operation group. A harness released while the
// zone is set up starts none.
TEST_F(CloudBookmarkSyncCoordinatorTest, TheHarnessMigratesADevice) {
    SyncDevice a(server, "alice", "A", home.path());
    ASSERT_TRUE(a.addBookmark("", "Wiki", "https://wiki.example/"));
    a.accounts()->account->isBookmarksDataclassEnabled = false;
    EXPECT_FALSE(a.migrate());
    a.accounts()->account->isBookmarksDataclassEnabled = true;
    EXPECT_FALSE(a.migrate());
    auto assistant = [&] {
        return std::make_shared<RotamatCloudBookmarksAssistant>(a.coordinator()->bookmarkStore(), a.accessor(), a.coordinator()->migrationCoordinator());
    };
    // An assistant released before the zone set-up answers completes with the set-up's answer
    // and starts no migration.
    std::optional<std::optional<outside::Error>> result;
    runMainUntilFinished([&](std::function<void()> finished) {
        assistant()->migrateToSkyledger([&, finished](auto e) {
            result = e;
            finished();
        });
    });
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result) << (*result)->localizedDescription();
    a.edit([](const KRTBookmarkDBAccess& x, const QNBookmarkDatabaseRef& db) { EXPECT_EQ(x.localSkyledgerMigrationState(db), 0); });

    result.reset();
    // The migration's run is reported with the group it was started in.
    struct Groups : KRTAnalyticsLogger {
        std::vector<std::optional<std::string>> began;  // main queue only
        void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
        void reportSyncOperationDidBeginWithGroup(const std::optional<QSOperationGroup>& group) override {
            began.push_back(group ? std::optional(group->name) : std::nullopt);
        }
    };
    auto groups = std::make_shared<Groups>();
    KRTAnalyticsLogger::setSharedLogger(groups);
    auto kept = assistant();
    runMainUntilFinished([&](std::function<void()> finished) {
        kept->migrateToSkyledger([&, finished](auto e) {
            result = e;
            finished();
        });
    });
    KRTAnalyticsLogger::setSharedLogger(nullptr);
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result) << (*result)->localizedDescription();
    EXPECT_EQ(groups->began, std::vector<std::optional<std::string>>{std::nullopt});
    a.edit([](const KRTBookmarkDBAccess& x, const QNBookmarkDatabaseRef& db) { EXPECT_EQ(x.localSkyledgerMigrationState(db), 3); });
    ASSERT_EQ(a.sync(), kSuccess);
    auto b = device("B");
    EXPECT_TRUE(syncUntilConverged({&a, b.get()}));
    EXPECT_EQ(b->titles(), std::vector<std::string>{"Wiki"});
}

// Random edits on two devices, synced in random order, from a fixed seed: every run ends
// with one tree on all devices, holding every item no device deleted. Run N draws from its own
// generator (the fixed seed and N), so the runs are split into blocks of ten, one test each,
// and the test shards share them; LUMORA_BOOKMARK_INTERLEAVINGS asks for another number of
// runs (the first ones are the same), and a failing run is named by its number.
constexpr int kRunsPerBlock = 10;

int interleavingBlocks() {
    const char* asked = std::getenv("LUMORA_BOOKMARK_INTERLEAVINGS");
    const int runs = asked ? std::max(1, std::atoi(asked)) : 300;
    return (runs + kRunsPerBlock - 1) / kRunsPerBlock;
}

class CloudBookmarkRandomInterleavingsTest : public CloudBookmarkSyncCoordinatorTest, public ::testing::WithParamInterface<int> {
protected:
    void interleave(int run);
};

void CloudBookmarkRandomInterleavingsTest::interleave(int run) {
    std::seed_seq seed{20261218, run};
    std::mt19937 random(seed);
    auto pick = [&](const auto& v) { return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(random)]; };
    constexpr int kStepsPerRun = 20;
    const std::string account = "run" + std::to_string(run);
    std::vector<std::unique_ptr<SyncDevice>> devices;
    for (const char* name : {"A", "B"}) devices.push_back(device(name, account));
    std::set<std::string> created, deletedSomewhere;
    int next = 0;
    auto identity = [](const std::string& title) { return title.substr(0, title.find('~')); };
    for (int step = 0; step < kStepsPerRun; ++step) {
        auto& d = *devices[std::uniform_int_distribution<std::size_t>(0, devices.size() - 1)(random)];
        std::vector<std::string> folders = d.folderTitles();
        folders.push_back("");
        folders.push_back("Bar");
        const auto titles = d.titles();
        switch (std::uniform_int_distribution<int>(0, 6)(random)) {
            case 0:
            case 1: {
                const std::string title = "b" + std::to_string(next++);
                if (d.addBookmark(pick(folders), title)) created.insert(title);
                break;
            }
            case 2: {
                const std::string title = "f" + std::to_string(next++);
                if (d.addFolder(pick(folders), title)) created.insert(title);
                break;
            }
            case 3:
                if (!titles.empty()) d.move(pick(titles), pick(folders), std::uniform_int_distribution<int>(-1, 3)(random));
                break;
            case 4:
                if (!titles.empty()) {
                    const auto title = pick(titles);
                    d.rename(title, identity(title) + "~" + std::to_string(next++));
                }
                break;
            case 5:
                if (!titles.empty()) {
                    for (const auto& gone : d.remove(pick(titles))) deletedSomewhere.insert(identity(gone));
                }
                break;
            default:
                ASSERT_EQ(d.sync(), kSuccess);
                break;
        }
    }
    std::vector<SyncDevice*> all;
    for (auto& d : devices) all.push_back(d.get());
    ASSERT_TRUE(syncUntilConverged(all)) << all[0]->tree() << "\n" << all[1]->tree();
    std::set<std::string> present;
    for (const auto& title : all[0]->titles()) present.insert(identity(title));
    for (const auto& title : created) {
        if (!deletedSomewhere.contains(title)) {
            EXPECT_TRUE(present.contains(title)) << "lost " << title << "\n" << all[0]->tree();
        }
    }
}

TEST_P(CloudBookmarkRandomInterleavingsTest, RandomInterleavingsConvergeAndLoseNothing) {
    for (int run = GetParam() * kRunsPerBlock; run < (GetParam() + 1) * kRunsPerBlock; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        interleave(run);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, CloudBookmarkRandomInterleavingsTest, ::testing::Range(0, interleavingBlocks()));

TEST_F(CloudBookmarkSyncCoordinatorTest, AChildFetchedBeforeItsParentInAnEarlierBatchEndsInsideIt) {
    // One change per fetch request: the new device gets every record in a batch of its own.
    auto storage = outside::nimbra::openSQLiteStorage((home / "paged.db").string());
    ASSERT_TRUE(storage);
    server = NimbraServer::make(*storage, outside::nimbra::ServerLimits{.maximumChangesPerFetch = 1});
    auto a = device("A");
    ASSERT_TRUE(a->addFolder("", "F"));
    ASSERT_TRUE(a->addBookmark("F", "child"));
    ASSERT_EQ(a->sync(), kSuccess);
    // Renaming the folder gives its record a later change than the child's, so a fetch from
    // the start brings the child first and the folder in a later batch.
    ASSERT_TRUE(a->rename("F", "Folder"));
    ASSERT_EQ(a->sync(), kSuccess);
    auto b = device("B");
    ASSERT_EQ(b->sync(), kSuccess);
    EXPECT_EQ(b->tree(), "Bar[] Menu[] ReadingList[] Folder[child]");
    EXPECT_EQ(b->tree(), a->tree());
}

TEST_F(CloudBookmarkSyncCoordinatorTest, PendingReferencesWaitForTheirTargetAndAreClearedWhenItNeverCame) {
    auto a = device("A");
    ASSERT_TRUE(a->addBookmark("", "holder"));
    ASSERT_TRUE(a->addBookmark("", "late"));
    ASSERT_EQ(a->sync(), kSuccess);
    const KRTCRDTGeneration first("B", 3), second("B", 4);
    auto nameOf = [&](const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db, const std::string& title) {
        for (auto id : accessor.copyLocalIDsInFolderWithLocalID(BookmarksRootID, db).value_or(std::vector<std::int64_t>{})) {
            auto item = accessor.copyItemWithLocalID(id, db);
            const auto value = accessor.copyValueForKey("Title", item);
            if (value.asString() && *value.asString() == title) return accessor.copyServerIdWithItem(item).value_or("");
        }
        return std::string();
    };
    auto ref = [&](const std::string& name) { return QSReference{QSRecordID(name, lumora_bookmarksRecordZoneID())}; };
    a->edit([&](const KRTBookmarkDBAccess& accessor, const QNBookmarkDatabaseRef& db) {
        const auto holder = nameOf(accessor, db, "holder");
        const auto late = nameOf(accessor, db, "late");
        ASSERT_FALSE(holder.empty());
        CloudBookmarkPendingReferenceManager manager(db, accessor);
        struct Case {
            std::string target;
            std::string attribute;
            bool appliesNow;
        };
        const Case cases[] = {
            {"", "Title", true},                  // clearing always applies
            {late, "Title", true},                // the target is here
            {"never-arrives", "Title", false},    // held back
            {"not-yet", "Title", false},          // replaces the one above
            {"never-either", "TopicTitle", false},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(manager.shouldApplyReference(ref(c.target), c.attribute == "Title" ? second : first, c.attribute, holder), c.appliesNow)
                << c.target;
        }
        ASSERT_EQ(manager.pendingReferences().size(), 1u);
        const auto& held = manager.pendingReferences().at(holder);
        ASSERT_EQ(held.size(), 2u);
        EXPECT_EQ(held.at("Title").first->recordID.recordName, "not-yet");

        // Neither target arrived: both attributes are cleared and their generations recorded.
        manager.applyAllPendingReferencesWithUpdater(*a->coordinator());
        auto item = accessor.copyItemWithServerId(holder, db);
        EXPECT_TRUE(accessor.copyValueForKey("Title", item).isNull());
        auto syncData = QNBookmarkSyncData::syncDataWithContentsOfData(*accessor.copySyncDataWithItem(item));
        ASSERT_TRUE(syncData);
        EXPECT_EQ(syncData->generationForKey("TitleURLAndIdentityHash").generation(), second.generation());
    });
}

}  // namespace bookmark_sync_coordinator_tests
