// Two devices of one account syncing their tab collections through one in-process record
// server: tab groups and tabs added on one reach the other, renames, moves and deletions
// follow, a conflicting edit ends the same on both by the generations, and the sync entry
// refuses what its rules refuse.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <tuple>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "LumoraBookmarksSync/Support/CloudErrorClassification.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSharing.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncEvent.h"
#include "LumoraBookmarksSync/TabGroups/Tests/CloudTabGroupSyncCoordinatorTestAccess.h"
#include "LumoraBookmarksSync/TabGroups/Tests/TabCollectionTestSupport.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Client/QSDatabase.h"
#include "Outside/Nimbra/Client/QSFetchRecordsOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/Velloway/StartPageBackgrounds/KRTStartPageBackgroundFiles.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace tab_group_sync_tests {

using outside::Value;
using outside::nimbra::NimbraServer;

QSOperationGroup testGroup(std::int64_t kind = 201) {
    QSOperationGroup group;
    group.name = "TabGroups.test." + std::to_string(kind);
    return group;
}

// A transport that holds back the requests of one operation while armed (after letting the
// first `passing` through), each until the next one of them arrives or the hold ends: a reply
// comes only once a later request is waiting.
class HoldingTransport : public outside::nimbra::NimbraTransport {
public:
    explicit HoldingTransport(std::shared_ptr<outside::nimbra::NimbraTransport> inner) : inner_(std::move(inner)) {}
    ~HoldingTransport() override { release(); }

    void hold(std::string operation, int passing) {
        std::lock_guard lock(mutex_);
        operation_ = std::move(operation);
        passing_ = passing;
    }
    void release() {
        std::lock_guard lock(mutex_);
        operation_.clear();
        ++arrivals_;
        changed_.notify_all();
    }
    // The next `answers` zone fetch answers say more records are coming, as a server that takes
    // that many answers to get to the end of a zone would.
    void sayMoreIsComing(int answers) { moreIsComing_ = answers; }
    int zoneFetches() const { return zoneFetches_; }
    // Called with each request before it goes out, on the thread that sends it.
    void beforeSending(std::function<void(std::string_view operation, const std::string& body)> hook) { before_ = std::move(hook); }
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        if (before_) before_(operation, body);
        {
            std::unique_lock lock(mutex_);
            if (!operation_.empty() && operation == operation_ && passing_-- <= 0) {
                const std::uint64_t mine = ++arrivals_;
                changed_.notify_all();
                changed_.wait_for(lock, std::chrono::seconds(15), [&] { return arrivals_ > mine; });
            }
        }
        auto answer = inner_->send(operation, std::move(body), identityGeneration);
        if (operation != "changes/zone" || !answer) return answer;
        ++zoneFetches_;
        if (moreIsComing_-- <= 0) return answer;
        auto document = nlohmann::json::parse(*answer, nullptr, false);
        if (!document.is_object() || !document.contains("ok") || !document["ok"].is_object()) return answer;
        document["ok"]["moreComing"] = true;
        return document.dump();
    }
    std::unique_ptr<outside::nimbra::PushRegistration> startPushes(std::function<void(const outside::nimbra::PushHint&)> handler) override {
        return inner_->startPushes(std::move(handler));
    }

private:
    std::shared_ptr<outside::nimbra::NimbraTransport> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string operation_;
    int passing_ = 0;
    std::uint64_t arrivals_ = 0;
    std::atomic<int> moreIsComing_{0};
    std::atomic<int> zoneFetches_{0};
    std::function<void(std::string_view, const std::string&)> before_;
};

class TabDevice {
public:
    TabDevice(const std::shared_ptr<NimbraServer>& server, const std::string& name, const std::filesystem::path& directory,
              std::shared_ptr<HoldingTransport>* holding = nullptr) {
        configuration_ = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        configuration_.setDatabasePathOverride(directory / ("TabCollection-" + name + ".db"));
        // Each device has a data folder of its own, as each computer has, and so its own
        // identifiers (the device's, and one per collection type).
        configuration_.setDevice(std::make_shared<KRTDevice>(directory / ("device-" + name) / "device-identifier"));
        QSContainerOptions options;
        options.assetCacheDirectory = directory / ("assets-" + name);
        std::shared_ptr<outside::nimbra::NimbraTransport> transport = outside::nimbra::makeInProcessTransport(server, *server->provisionDevice("alice", name));
        if (holding) transport = *holding = std::make_shared<HoldingTransport>(transport);
        auto container = QSContainer::make("com.zantic.Lumora.Bookmarks", transport, options);
        store_ = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, container);
        coordinator_ = CloudTabGroupSyncCoordinator::make(store_, configuration_, accounts_);
        collection_ = FoliosetTabCollection::initWithConfiguration(configuration_);
    }

    std::pair<std::uint64_t, std::optional<outside::Error>> run(bool migrate) {
        std::pair<std::uint64_t, std::optional<outside::Error>> out{99, std::nullopt};
        runMainUntilFinished([&](std::function<void()> finished) {
            auto done = [&out, finished](std::uint64_t result, std::optional<outside::Error> error) {
                out = {result, std::move(error)};
                finished();
            };
            if (migrate) {
                coordinator_->beginMigration(testGroup(200), done);
            } else {
                coordinator_->beginSyncing(testGroup(), true, done);
            }
        });
        return out;
    }
    std::uint64_t migrate() { return run(true).first; }
    std::uint64_t sync() { return run(false).first; }

    const KRTBookmarkDBAccess& accessor() const { return collection_->accessor(); }
    const QNBookmarkDatabaseRef& db() const { return collection_->database(); }

    QNBookmarkItemRef find(const std::string& title) const { return tab_collection_testing::findItemWithTitle(*collection_, title); }
    QNBookmarkItemRef addTabGroup(const std::string& title, const std::string& profile = "") {
        return collection_->createTabGroup(title, profile.empty() ? BookmarksRootID : find(profile)->localID);
    }
    QNBookmarkItemRef addProfile(const std::string& title) { return collection_->createProfile(title); }
    QNBookmarkItemRef addTab(const std::string& group, const std::string& title, const std::string& url, std::int64_t index = -1) {
        QNBookmarkItemRef tab;
        collection_->performDatabaseUpdatesWithTransaction(
            [&] {
                tab = accessor().createBookmark(0, find(group)->localID, index, db());
                return tab && accessor().setValue(Value(title), "Title", tab) && accessor().setValue(Value(url), "URL", tab);
            },
            false);
        return tab;
    }
    bool rename(const std::string& title, const std::string& newTitle) { return accessor().setValue(Value(newTitle), "Title", find(title)); }
    bool setURL(const std::string& title, const std::string& url) { return accessor().setValue(Value(url), "URL", find(title)); }
    bool move(const std::string& title, const std::string& folder, std::int64_t index = -1) {
        return accessor().moveItem(find(title), folder.empty() ? BookmarksRootID : find(folder)->localID, index);
    }
    bool remove(const std::string& title) { return collection_->deleteBookmark(find(title), true); }

    std::string tree() const { return tab_collection_testing::treeDescription(*collection_); }
    QNBookmarkSyncData syncDataOf(const std::string& title) const {
        auto bytes = accessor().copySyncDataWithItem(find(title));
        return (bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt).value_or(QNBookmarkSyncData{});
    }
    std::string uuidOf(const std::string& title) const { return accessor().copyUUIDWithItem(find(title)).value_or(""); }
    std::string text(const std::string& title, const char* key) const {
        const Value value = accessor().copyValueForKey(key, find(title));
        return value.asString() ? *value.asString() : "";
    }
    // A folder of this device's tabs, as the browser makes it; `creator` stands in for the
    // identifier of the device that made it (null: none).
    QNBookmarkItemRef addDeviceFolder(const std::string& title, std::optional<Value> creator = std::nullopt) {
        QNBookmarkItemRef folder;
        collection_->performDatabaseUpdatesWithTransaction(
            [&] {
                folder = accessor().createFolder(QNDeviceFolderSubtype, BookmarksRootID, -1, db());
                return folder && accessor().setValue(Value(title), "Title", folder) &&
                       accessor().setValue(creator.value_or(Value(deviceIdentifier())), "CreationDeviceIdentifier", folder);
            },
            false);
        return folder;
    }
    std::string deviceIdentifier() const { return configuration_.device().userUniqueDeviceIdentifier(); }
    // Waits for the background image files of the last sync and for what they told the main queue.
    void finishSavingAssets() {
        coordinator_->waitForAssetSavingForTesting();
        runMainUntilFinished([](std::function<void()> finished) { outside::dispatch::Queue::main()->async(finished); });
    }
    std::size_t pendingChanges() const {
        std::int64_t token = 0;
        return accessor().copyChangesWithDatabase(db(), &token).size();
    }

    const std::shared_ptr<CloudTabGroupSyncCoordinator>& coordinator() const { return coordinator_; }
    void dropCoordinator() { coordinator_.reset(); }
    const std::shared_ptr<QSContainer>& container() const { return store_->container(); }
    // The record name the item was last saved under.
    std::string serverID(const std::string& title) const { return accessor().copyServerIdWithItem(find(title)).value_or(""); }
    const std::shared_ptr<FoliosetTabCollection>& collection() const { return collection_; }
    const std::shared_ptr<bookmark_sync_testing::SyncTestAccounts>& accounts() const { return accounts_; }

private:
    QNCollectionConfiguration configuration_;
    std::shared_ptr<bookmark_sync_testing::SyncTestAccounts> accounts_ = std::make_shared<bookmark_sync_testing::SyncTestAccounts>();
    std::shared_ptr<CloudBookmarkStore> store_;
    std::shared_ptr<CloudTabGroupSyncCoordinator> coordinator_;
    std::shared_ptr<FoliosetTabCollection> collection_;
};

class CloudTabGroupSyncCoordinatorTest : public bookmark_sync_testing::RecordServerTest {
protected:
    std::unique_ptr<TabDevice> device(const std::string& name) {
        auto d = std::make_unique<TabDevice>(server, name, home.path());
        EXPECT_EQ(d->migrate(), 0u);
        return d;
    }
    // Saves and deletes records on the server through the device's container, past its engine.
    void modifyOnServer(TabDevice& through, std::vector<QSRecord> save, std::vector<QSRecordID> remove) {
        auto operation = std::make_shared<QSModifyRecordsOperation>(std::move(save), std::move(remove));
        runMainUntilFinished([&](std::function<void()> finished) {
            operation->modifyRecordsCompletionBlock = [finished](auto, auto, std::optional<outside::Error> error) {
                EXPECT_FALSE(error);
                finished();
            };
            through.container()->privateCloudDatabase()->addOperation(operation);
        });
    }
    // A with the tab group "Work" holding `tabs` (title, address), synced to B.
    std::pair<std::unique_ptr<TabDevice>, std::unique_ptr<TabDevice>> syncedPair(const std::vector<std::pair<std::string, std::string>>& tabs) {
        auto a = device("A");
        auto b = device("B");
        EXPECT_TRUE(a->addTabGroup("Work"));
        for (const auto& [title, url] : tabs) EXPECT_TRUE(a->addTab("Work", title, url));
        EXPECT_EQ(a->sync(), 0u);
        EXPECT_EQ(b->sync(), 0u);
        return {std::move(a), std::move(b)};
    }
    // A with its device folder "Laptop" holding the tabs "Mail" and "News", synced to B.
    std::pair<std::unique_ptr<TabDevice>, std::unique_ptr<TabDevice>> deviceFolderPair() {
        auto a = device("A");
        auto b = device("B");
        EXPECT_TRUE(a->addDeviceFolder("Laptop"));
        EXPECT_TRUE(a->addTab("Laptop", "Mail", "https://mail.example/"));
        EXPECT_TRUE(a->addTab("Laptop", "News", "https://news.example/"));
        EXPECT_EQ(a->sync(), 0u);
        EXPECT_EQ(b->sync(), 0u);
        return {std::move(a), std::move(b)};
    }
    // The main zone deleted on the server through `by`'s container; both stores forget it.
    void deleteMainZone(TabDevice& by, TabDevice& other) {
        auto remove = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{},
                                                                     std::vector<QSRecordZoneID>{by.coordinator()->bookmarksRecordZoneID()});
        runMainUntilFinished([&](std::function<void()> finished) {
            remove->modifyRecordZonesCompletionBlock = [finished](auto, auto, std::optional<outside::Error> error) {
                EXPECT_FALSE(error);
                finished();
            };
            by.container()->privateCloudDatabase()->addOperation(remove);
        });
        by.coordinator()->bookmarkStore()->clearCachedRecordZone();
        other.coordinator()->bookmarkStore()->clearCachedRecordZone();
    }
};

TEST_F(CloudTabGroupSyncCoordinatorTest, ATabGroupAndItsTabsReachTheOtherDevice) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_TRUE(a->addTabGroup("Work"));
    ASSERT_TRUE(a->addTab("Work", "Mail", "https://mail.example/"));
    ASSERT_TRUE(a->addTab("Work", "News", "https://news.example/"));
    ASSERT_TRUE(a->addProfile("Home"));
    ASSERT_TRUE(a->addTabGroup("Trips", "Home"));
    ASSERT_TRUE(a->addTab("Trips", "Map", "https://map.example/"));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->pendingChanges(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), "Work[Mail<https://mail.example/> News<https://news.example/>] Home[Trips[Map<https://map.example/>]]");
    // What B fetched is not sent back as its own change.
    EXPECT_EQ(b->pendingChanges(), 0u);

    // Renames, a new address, a move into another group, an insertion in the middle and a
    // deletion made on B come back to A.
    ASSERT_TRUE(b->rename("Work", "Office"));
    ASSERT_TRUE(b->setURL("News", "https://news.example/today"));
    ASSERT_TRUE(b->move("Map", "Office", 0));
    ASSERT_TRUE(b->addTab("Office", "Chat", "https://chat.example/", 2));
    ASSERT_TRUE(b->remove("Mail"));
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->tree(), "Office[Map<https://map.example/> Chat<https://chat.example/> News<https://news.example/today>] Home[Trips[]]");
    EXPECT_EQ(a->tree(), b->tree());

    // A deleted tab group takes its tabs along on the other device.
    ASSERT_TRUE(a->remove("Office"));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), "Home[Trips[]]");
}

TEST_F(CloudTabGroupSyncCoordinatorTest, ConflictingEditsEndTheSameOnBothDevices) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}, {"News", "https://news.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;

    // Both rename the same tab group; A's rename of one tab and B's new address of the other
    // do not touch each other's fields.
    ASSERT_TRUE(a->rename("Work", "Work A"));
    ASSERT_TRUE(b->rename("Work", "Work B"));
    ASSERT_TRUE(a->rename("Mail", "Inbox"));
    ASSERT_TRUE(b->setURL("News", "https://news.example/b"));
    EXPECT_EQ(a->sync(), 0u);
    // B's save meets A's records as changed on the server and merges them.
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->tree(), b->tree());
    // Equal generation counters: the device identifiers decide, the same on both devices.
    const std::string title = a->tree().substr(0, 6);
    EXPECT_TRUE(title == "Work A" || title == "Work B") << a->tree();
    EXPECT_NE(a->tree().find("Inbox<https://mail.example/>"), std::string::npos) << a->tree();
    EXPECT_NE(a->tree().find("News<https://news.example/b>"), std::string::npos) << a->tree();

    // A second edit on the losing side wins: its generation is now the higher one.
    auto& loser = title == "Work A" ? b : a;
    auto& winner = title == "Work A" ? a : b;
    ASSERT_TRUE(loser->rename(title, "Work C"));
    EXPECT_EQ(loser->sync(), 0u);
    EXPECT_EQ(winner->sync(), 0u);
    EXPECT_EQ(winner->tree().substr(0, 6), "Work C");

    // An edit of a tab deleted elsewhere: the deletion's generation is the newer state.
    ASSERT_TRUE(a->remove("Inbox"));
    ASSERT_TRUE(b->rename("Inbox", "Letters"));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->tree(), b->tree());
    EXPECT_EQ(a->tree().find("Inbox"), std::string::npos);
    EXPECT_EQ(a->tree().find("Letters"), std::string::npos);
}

// A tab moved into a tab group another device deleted meanwhile waits in the recovered bookmarks
// folder, which is no tab group, while the sync down runs; once the whole sync down is in and the
// tab group is still gone, the tab is kept at the top level and that place goes up, so neither
// device loses it. A fetched record without a position keeps the place it gets here and sends it up.
TEST_F(CloudTabGroupSyncCoordinatorTest, ATabWhoseTabGroupWasDeletedElsewhereIsRecoveredAndAPlaceWithoutAPositionGoesUp) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}, {"News", "https://news.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    ASSERT_TRUE(a->addTabGroup("Home"));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    ASSERT_TRUE(a->remove("Home"));
    EXPECT_EQ(a->sync(), 0u);
    ASSERT_TRUE(b->move("Mail", "Home"));
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->tree(), "Mail<https://mail.example/> Work[News<https://news.example/>]");
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->pendingChanges(), 0u);
    const auto tabGroups = a->collection()->tabGroupsInProfile(BookmarksRootID);
    ASSERT_EQ(tabGroups.size(), 1u);
    EXPECT_EQ(tabGroups[0].displayTitle, "Work");
    // The tab's place at the top level went up: the other device has it there too.
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), a->tree());
    EXPECT_EQ(b->pendingChanges(), 0u);

    // The server's copy of News loses its position, as a client that keeps none would save it.
    auto stored = a->syncDataOf("News").record();
    ASSERT_TRUE(stored);
    QSRecord withoutPosition = *stored;
    withoutPosition.values().erase("Position");
    withoutPosition.encryptedValues().erase("Position");
    modifyOnServer(*a, {withoutPosition}, {});
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_TRUE(b->syncDataOf("News").position());
    EXPECT_EQ(b->pendingChanges(), 1u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->pendingChanges(), 0u);
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->tree(), "Mail<https://mail.example/> Work[News<https://news.example/>]");
    ASSERT_TRUE(a->syncDataOf("News").record());
    EXPECT_TRUE(a->syncDataOf("News").record()->objectForKey("Position"));
}

TEST_F(CloudTabGroupSyncCoordinatorTest, ASpecialItemKeepsItsPlaceInTheRootWhateverItsRecordSays) {
    auto a = device("A");
    ASSERT_TRUE(a->addTabGroup("Work"));
    ASSERT_EQ(a->sync(), 0u);
    // B's recovered bookmarks folder answers to the name of A's tab group, after a tab group of
    // B's own that the record's position would place it behind.
    auto b = std::make_unique<TabDevice>(server, "B", home.path());
    ASSERT_TRUE(b->addTabGroup("Home"));
    const std::int64_t recovered = b->collection()->bookmarkIDWithSpecialID(QNRecoveredBookmarksSpecialID);
    ASSERT_TRUE(b->accessor().setServerId(a->serverID("Work"), b->accessor().copyItemWithLocalID(recovered, b->db())));
    // Something waits in it, so it stays.
    ASSERT_TRUE(b->accessor().createBookmark(0, recovered, 0, b->db()));
    EXPECT_EQ(b->migrate(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    const auto rootChildren = b->accessor().copyLocalIDsInFolderWithLocalID(BookmarksRootID, b->db()).value_or(std::vector<std::int64_t>{});
    ASSERT_GT(rootChildren.size(), 4u);
    EXPECT_EQ(rootChildren[3], recovered);
    EXPECT_EQ(rootChildren[4], b->find("Home")->localID);
}

// A tab that comes before its tab group in a fetch (the tab group changed after it) is in the
// tab group as soon as the tab group's record is applied.
TEST_F(CloudTabGroupSyncCoordinatorTest, AnItemThatComesBeforeItsFolderIsPlacedWhenTheFolderArrives) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_TRUE(a->addTabGroup("Work"));
    ASSERT_TRUE(a->addTab("Work", "Mail", "https://mail.example/"));
    EXPECT_EQ(a->sync(), 0u);
    ASSERT_TRUE(a->rename("Work", "Office"));
    EXPECT_EQ(a->sync(), 0u);
    struct TreeWhenFolderFetched : CloudTabGroupSyncCoordinatorObserving {
        std::string folderServerID, itemServerID;
        const TabDevice* device = nullptr;
        bool itemCameFirst = false;
        std::string tree;
        void syncCoordinatorDidFetchRecord(CloudTabGroupSyncCoordinator*, const QSRecord& record, const std::string&, bool) override {
            if (record.recordID().recordName == itemServerID && tree.empty()) itemCameFirst = true;
            if (record.recordID().recordName == folderServerID) tree = device->tree();
        }
    };
    auto observer = std::make_shared<TreeWhenFolderFetched>();
    observer->folderServerID = a->serverID("Office");
    observer->itemServerID = a->serverID("Mail");
    observer->device = b.get();
    b->coordinator()->registerSyncObserver(observer);
    EXPECT_EQ(b->sync(), 0u);
    ASSERT_TRUE(observer->itemCameFirst) << "the fetch did not bring the tab first";
    EXPECT_EQ(observer->tree, "Office[Mail<https://mail.example/>]");
    EXPECT_EQ(b->tree(), "Office[Mail<https://mail.example/>]");
}

// A new device fetching a tab whose tab group is no longer on the server keeps the tab at the top
// level once its sync down is in, and that place goes up: a tab group made later under the same
// name is a new one, and the tab stays where every device now has it.
TEST_F(CloudTabGroupSyncCoordinatorTest, ATabWhoseTabGroupIsGoneWhenANewDeviceFetchesItIsKeptAtTheTopLevel) {
    auto a = device("A");
    ASSERT_TRUE(a->addTabGroup("Home"));
    ASSERT_TRUE(a->addTab("Home", "Mail", "https://mail.example/"));
    EXPECT_EQ(a->sync(), 0u);
    auto home = a->syncDataOf("Home").record();
    ASSERT_TRUE(home);
    modifyOnServer(*a, {}, {home->recordID()});
    auto b = device("B");
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), "Mail<https://mail.example/>");
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->pendingChanges(), 0u);
    EXPECT_TRUE(b->collection()->tabGroupsInProfile(BookmarksRootID).empty());

    QSRecord again(home->recordType(), home->recordID());
    again.values() = home->values();
    again.encryptedValues() = home->encryptedValues();
    modifyOnServer(*a, {again}, {});
    EXPECT_EQ(b->sync(), 0u);
    // Both at the top level; their order follows positions made from each device's own identifier.
    const auto tree = b->tree();
    EXPECT_TRUE(tree == "Mail<https://mail.example/> Home[]" || tree == "Home[] Mail<https://mail.example/>") << tree;
    EXPECT_EQ(b->pendingChanges(), 0u);
}

// Sync data stored before the generations were kept per field holds them by record key: the
// record built from it carries each key's generation for its fields, and a change made here goes
// above it. Read as none, the keys would be left out of the record (or start again from one and
// lose to the older generation the other device keeps).
TEST_F(CloudTabGroupSyncCoordinatorTest, SyncDataStoredByKeyKeepsItsGenerationsForEachFieldOfTheKey) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    auto& collection = *a->collection();
    const auto& configuration = *CloudBookmarkItemConfiguration::tabGroupTabConfiguration();
    const auto tab = a->find("Mail");
    QNBookmarkSyncData stored;
    ASSERT_TRUE(collection.getReadOnlyCachedBookmarkSyncDataUsingBlock(tab, [&](const QNBookmarkSyncData& current) { stored = current; }));
    const KRTCRDTGeneration title("earlier-device", 7);
    const KRTCRDTGeneration place("earlier-device", 4);
    QNBookmarkSyncData old;
    old.setRecord(stored.record());
    old.setPosition(stored.position());
    old.setState(stored.state());
    old.setMinimumAPIVersion(stored.minimumAPIVersion());
    old.setGeneration(title, "TitleURLAndIdentityHash");
    old.setGeneration(place, "ParentAndPosition");
    ASSERT_TRUE(collection.accessor().setSyncData(old.encodedData(), tab));

    QNBookmarkSyncData building = old;
    auto record = a->coordinator()->_recordForBookmark(tab, building, configuration, 0, collection);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->encryptedValues().contains("URL"));
    EXPECT_EQ(lumora_generationForKey(*record, "TitleURLAndIdentityHash"), title);
    EXPECT_EQ(lumora_generationForKey(*record, "ParentAndPosition"), place);

    ASSERT_TRUE(a->rename("Mail", "Post"));
    ASSERT_EQ(a->sync(), 0u);
    ASSERT_TRUE(collection.getReadOnlyCachedBookmarkSyncDataUsingBlock(tab, [&](const QNBookmarkSyncData& current) { stored = current; }));
    EXPECT_EQ(collection.generationForKey(tab, stored, "TitleURLAndIdentityHash"), KRTCRDTGeneration(collection.deviceIdentifier(), 8));
    ASSERT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), "Work[Post<https://mail.example/>]");
}

TEST_F(CloudTabGroupSyncCoordinatorTest, EveryEditOfAnItemBeforeASyncArrives) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    // Two changes of one tab in one batch: the batch keeps one record of it, which must carry
    // both; so must the record built again after a failed batch.
    ASSERT_TRUE(a->rename("Mail", "Inbox"));
    ASSERT_TRUE(a->setURL("Inbox", "https://inbox.example/"));
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::NotAuthenticated), std::nullopt, 1});
    EXPECT_EQ(a->sync(), 3u);
    ASSERT_TRUE(a->rename("Work", "Office"));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->pendingChanges(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), "Office[Inbox<https://inbox.example/>]");
}

TEST_F(CloudTabGroupSyncCoordinatorTest, MainRecordsWriteChangedFieldsWithTheirGenerationsVersionAndIdentity) {
    auto a = device("A");
    ASSERT_TRUE(a->addTabGroup("Work"));
    ASSERT_TRUE(a->addTab("Work", "News", "https://news.test/"));
    auto& coordinator = *a->coordinator();
    auto& collection = *a->collection();
    const auto& configuration = *CloudBookmarkItemConfiguration::tabGroupTabConfiguration();
    const auto generator = coordinator.bookmarkStore()->bookmarkHashGenerator();
    ASSERT_TRUE(generator);
    const QSRecordZoneID mainZone = coordinator.bookmarksRecordZoneID();

    // A key without a generation is left out.
    QNBookmarkSyncData syncData;
    if (auto without = coordinator._recordForBookmark(a->find("News"), syncData, configuration, 1, collection)) {
        EXPECT_FALSE(without->encryptedValues().contains("URL"));
        EXPECT_FALSE(lumora_generationForKey(*without, "TitleURLAndIdentityHash").isValid());
    }
    syncData = QNBookmarkSyncData{};
    // The collection gives a new item's fields their first generations when it records the
    // addition; a modification of a record never saved then writes every attribute with its
    // generation, the version and the identity hash, in a new record kept in the sync data.
    const auto fields = collection.fields(a->find("News"));
    ASSERT_TRUE(collection.saveBookmark(a->find("News"), QNBookmarkSyncData{}, {fields.begin(), fields.end()}));
    ASSERT_TRUE(collection.getReadOnlyCachedBookmarkSyncDataUsingBlock(a->find("News"), [&](const QNBookmarkSyncData& stored) { syncData = stored; }));
    auto first = coordinator._recordForBookmark(a->find("News"), syncData, configuration, 1, collection);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->recordID(), QSRecordID(a->serverID("News"), mainZone));
    EXPECT_TRUE(first->encryptedValues().contains("URL"));
    EXPECT_TRUE(first->objectForKey("ParentFolder"));
    EXPECT_TRUE(lumora_generationForKey(*first, "TitleURLAndIdentityHash").isValid());
    EXPECT_EQ(lumora_minimumAPIVersion(*first), 1);
    EXPECT_TRUE(lumora_generationForKey(*first, "MinimumAPIVersion").isValid());
    EXPECT_TRUE(lumora_verifyIdentityHashInBookmarkRecord(*generator, *first, configuration));
    ASSERT_TRUE(syncData.record());

    // Once saved, a modification writes only what changed and leaves an unchanged version alone;
    // the identity hash still covers the URL the change did not touch.
    QSRecord saved("TabGroupTab", first->recordID());
    saved.setRecordChangeTag("t1");
    syncData.setRecord(saved);
    ASSERT_TRUE(a->rename("News", "Old news"));
    syncData.setModifiedAttributes(QNBookmarkSyncModifiedAttributesForKey("Title"));
    auto second = coordinator._recordForBookmark(a->find("Old news"), syncData, configuration, 1, collection);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->encryptedValues().contains("URL"));
    EXPECT_FALSE(second->objectForKey("MinimumAPIVersion"));
    EXPECT_FALSE(lumora_generationForKey(*second, "MinimumAPIVersion").isValid());
    QSRecord withURL = *second;
    configuration.setLocalValue(Value("https://news.test/"), "URL", withURL);
    EXPECT_TRUE(lumora_verifyIdentityHashInBookmarkRecord(*generator, withURL, configuration));

    // A saved record of an item that changed nothing gives nothing to save.
    syncData.setRecord(saved);
    syncData.setModifiedAttributes(0);
    EXPECT_FALSE(coordinator._recordForBookmark(a->find("Old news"), syncData, configuration, 1, collection));

    // An addition always writes the version.
    auto added = coordinator._recordForBookmark(a->find("Old news"), syncData, configuration, 0, collection);
    ASSERT_TRUE(added);
    EXPECT_EQ(lumora_minimumAPIVersion(*added), 1);
    EXPECT_TRUE(lumora_generationForKey(*added, "MinimumAPIVersion").isValid());
}

TEST_F(CloudTabGroupSyncCoordinatorTest, ABatchWhoseChangesCannotBeClearedFailsTheSyncAndGoesAgainLater) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    ASSERT_TRUE(a->rename("Mail", "Inbox"));
    const auto& connection = a->collection()->database()->connection();
    ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr,
                                                      "CREATE TRIGGER keepChanges BEFORE INSERT ON state WHEN NEW.key = 'LastSyncedRecordGeneration' "
                                                      "BEGIN SELECT RAISE(ABORT, 'kept'); END",
                                                      {}),
              SQLITE_DONE);
    // Saved, but the log still holds the change: the sync fails rather than send it over and over.
    const auto failed = a->run(false);
    EXPECT_EQ(failed.first, 3u);
    ASSERT_TRUE(failed.second);
    EXPECT_EQ(failed.second->code, CloudTabGroupSyncCoordinator::kErrorLocalChangesNotCleared);
    EXPECT_EQ(a->pendingChanges(), 1u);
    ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, "DROP TRIGGER keepChanges", {}), SQLITE_DONE);
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->pendingChanges(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), "Work[Inbox<https://mail.example/>]");
}

// A fetched record the item could not take is not kept as taken: the item keeps the copy it
// had, so its next save meets the server's copy as newer and merges it, and both devices end the
// same.
TEST_F(CloudTabGroupSyncCoordinatorTest, AFetchedRecordWhoseFieldsCouldNotBeWrittenIsNotKeptAsApplied) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    auto storedTag = [&] {
        auto syncData = b->syncDataOf("Mail");
        return syncData.record() ? syncData.record()->recordChangeTag().value_or("") : "";
    };
    const std::string taken = storedTag();
    ASSERT_FALSE(taken.empty());
    ASSERT_TRUE(a->rename("Mail", "Inbox"));
    ASSERT_EQ(a->sync(), 0u);
    const auto& connection = b->collection()->database()->connection();
    const std::string lock = "CREATE TRIGGER lockFields BEFORE UPDATE OF attributes ON items WHEN OLD.id = " + std::to_string(b->find("Mail")->localID) +
                             " BEGIN SELECT RAISE(ABORT, 'locked'); END";
    ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, lock, {}), SQLITE_DONE);
    b->sync();
    ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, "DROP TRIGGER lockFields", {}), SQLITE_DONE);
    ASSERT_EQ(b->tree(), "Work[Mail<https://mail.example/>]");
    EXPECT_EQ(storedTag(), taken);

    ASSERT_TRUE(b->setURL("Mail", "https://mail.example/b"));
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(a->sync(), 0u);
    // Title and address are one field group: the newer of the two edits holds both.
    EXPECT_EQ(a->tree(), b->tree());
    EXPECT_TRUE(a->tree() == "Work[Inbox<https://mail.example/>]" || a->tree() == "Work[Mail<https://mail.example/b>]") << a->tree();
}

// A tab made live again here with a state newer than another device's deletion of it: the
// refused save meets the deletion on the server, the tab stays here, and what goes back is the
// live tab, so the other device gets it back too.
TEST_F(CloudTabGroupSyncCoordinatorTest, ATabRevivedHereAfterItsDeletionElsewhereComesBackThereToo) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}, {"News", "https://news.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    ASSERT_TRUE(a->remove("News"));
    ASSERT_EQ(a->sync(), 0u);
    const std::string device = b->collection()->deviceIdentifier();
    ASSERT_TRUE(b->collection()->updateSyncDataForBookmark(b->find("News"), [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        for (int step = 0; step < 2; ++step) syncData.setSyncState(0, true, "Deleted", device);
        return syncData;
    }));
    ASSERT_TRUE(b->rename("News", "Headlines"));
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), "Work[Mail<https://mail.example/> Headlines<https://news.example/>]");
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->tree(), b->tree());
}

TEST_F(CloudTabGroupSyncCoordinatorTest, ATabDeletedHereMeetsTheServersCopyByItsDeletedGeneration) {
    // A deletes "News" and, before it syncs, B changes it. On A the fetched copy meets the deleted
    // tab: the newer "Deleted" generation wins.
    const struct {
        const char* name;
        int raisesOnB;     // the "Deleted" generation raised on B before its change
        bool deletedOnB;   // B deletes the tab (else renames it)
        const char* tree;  // both devices' tree in the end
    } cases[] = {
        {"renamed elsewhere: the deletion here is newer", 0, false, "Work[Mail<https://mail.example/>]"},
        {"revived elsewhere: the live copy is newer", 2, false, "Work[Mail<https://mail.example/> Headlines<https://news.example/>]"},
        {"deleted elsewhere later", 2, true, "Work[Mail<https://mail.example/>]"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a server and devices of its own.
        const std::string suffix = std::to_string(++run);
        auto storage = outside::nimbra::openSQLiteStorage((home / ("records-" + suffix + ".db")).string());
        ASSERT_TRUE(storage);
        server = outside::nimbra::NimbraServer::make(*storage);
        auto a = device("A" + suffix);
        auto b = device("B" + suffix);
        ASSERT_TRUE(a->addTabGroup("Work"));
        ASSERT_TRUE(a->addTab("Work", "Mail", "https://mail.example/"));
        ASSERT_TRUE(a->addTab("Work", "News", "https://news.example/"));
        ASSERT_EQ(a->sync(), 0u);
        ASSERT_EQ(b->sync(), 0u);
        ASSERT_TRUE(a->remove("News"));
        const std::string device = b->collection()->deviceIdentifier();
        ASSERT_TRUE(b->collection()->updateSyncDataForBookmark(b->find("News"), [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
            for (int step = 0; step < c.raisesOnB; ++step) syncData.setSyncState(0, true, "Deleted", device);
            return syncData;
        }));
        ASSERT_TRUE(c.deletedOnB ? b->remove("News") : b->rename("News", "Headlines"));
        ASSERT_EQ(b->sync(), 0u);
        EXPECT_EQ(a->sync(), 0u);
        EXPECT_EQ(b->sync(), 0u);
        EXPECT_EQ(a->tree(), c.tree);
        EXPECT_EQ(b->tree(), c.tree);
        EXPECT_EQ(a->pendingChanges(), 0u);
    }
}

TEST_F(CloudTabGroupSyncCoordinatorTest, AnItemOutOfTheTreeTakesItsRecordsFieldsButNoPlace) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}, {"News", "https://news.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    const std::int64_t news = b->find("News")->localID;
    ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(b->db()->connection(), nullptr, "UPDATE items SET parent = NULL WHERE id = ?", {Value(news)}),
              SQLITE_DONE);
    ASSERT_TRUE(a->rename("News", "Headlines"));
    ASSERT_EQ(a->sync(), 0u);
    ASSERT_EQ(b->sync(), 0u);
    auto item = b->accessor().copyItemWithLocalID(news, b->db());
    EXPECT_EQ(b->accessor().copyValueForKey("Title", item), Value("Headlines"));
    EXPECT_FALSE(b->collection()->isInserted(item));
    EXPECT_EQ(b->tree(), "Work[Mail<https://mail.example/>]");
}

TEST_F(CloudTabGroupSyncCoordinatorTest, ADeletionLoggedWithoutTheCollectionsMarkStillGoesUpAsADeletion) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}, {"News", "https://news.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    // Deleted past the collection (as an earlier version logged deletions): its sync data still live.
    ASSERT_TRUE(a->accessor().deleteItem(a->find("News")));
    ASSERT_EQ(a->sync(), 0u);
    ASSERT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), "Work[Mail<https://mail.example/>]");
}

TEST_F(CloudTabGroupSyncCoordinatorTest, TheSyncEntryRefusesWhatItsRulesRefuse) {
    auto a = std::make_unique<TabDevice>(server, "A", home.path());
    // Not migrated: migration needed.
    EXPECT_EQ(a->sync(), 1u);
    EXPECT_EQ(a->migrate(), 0u);
    // Migrated once: the second migration answers at once.
    EXPECT_EQ(a->migrate(), 0u);

    // Two requests while idle: the second, before the first began, is refused.
    std::vector<std::pair<std::uint64_t, std::optional<outside::Error>>> results;
    runMainUntilFinished([&](std::function<void()> finished) {
        auto record = [&results, finished](std::uint64_t result, std::optional<outside::Error> error) {
            results.emplace_back(result, std::move(error));
            if (results.size() == 2) finished();
        };
        a->coordinator()->beginSyncing(testGroup(), true, record);
        a->coordinator()->beginSyncing(testGroup(), false, record);
    });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].first, 4u);
    ASSERT_TRUE(results[0].second);
    EXPECT_EQ(results[0].second->code, CloudTabGroupSyncCoordinator::kErrorSyncRequestRefused);
    EXPECT_EQ(results[1].first, 0u);

    // Signed out: not run.
    a->accounts()->account.reset();
    EXPECT_EQ(a->sync(), 4u);
}

// Whatever was asked of a coordinator that goes away before it began answers once, with 4.
TEST_F(CloudTabGroupSyncCoordinatorTest, EveryEntryAnswersOnceWhenTheCoordinatorGoesBeforeItBegins) {
    using Entry = std::function<void(CloudTabGroupSyncCoordinator&, std::function<void(std::uint64_t)>)>;
    auto share = [](std::function<void(std::uint64_t)> done) {
        return [done](std::uint64_t result, std::optional<QSRecord>, std::optional<outside::Error>) { done(result); };
    };
    auto sync = [](std::function<void(std::uint64_t)> done) { return [done](std::uint64_t result, std::optional<outside::Error>) { done(result); }; };
    const std::vector<std::pair<std::string, Entry>> entries = {
        {"sync", [&](auto& c, auto done) { c.beginSyncing(testGroup(), true, sync(done)); }},
        {"migration", [&](auto& c, auto done) { c.beginMigration(testGroup(200), sync(done)); }},
        {"sharing", [&](auto& c, auto done) { c.beginSharingTabGroupWithUUID("F00D", testGroup(290), share(done)); }},
        {"accepting a link", [&](auto& c, auto done) { c.acceptShareForURL("https://share.example/x", std::nullopt, testGroup(292), share(done)); }},
        {"accepting metadata", [&](auto& c, auto done) { c.acceptTabGroupShareForShareMetadata(QSShareMetadata{}, std::nullopt, testGroup(291), share(done)); }},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& name = entries[i].first;
        const Entry& entry = entries[i].second;
        SCOPED_TRACE(name);
        auto a = std::make_unique<TabDevice>(server, "A" + std::to_string(i), home.path());
        // Shared, so that an answer coming after this round cannot write into the next one's.
        auto results = std::make_shared<std::vector<std::uint64_t>>();
        runMainUntilFinished([&](std::function<void()> finished) {
            entry(*a->coordinator(), [results, finished](std::uint64_t result) {
                results->push_back(result);
                finished();
            });
            // Admitted on this turn; gone before it begins.
            outside::dispatch::Queue::main()->async([&] { a->dropCoordinator(); });
        });
        // A second answer would follow the first closely.
        runMainUntilFinished([](std::function<void()> finished) {
            outside::dispatch::Queue::main()->after(std::chrono::milliseconds(100), finished);
        });
        EXPECT_EQ(*results, std::vector<std::uint64_t>{4});
    }
}

// A preparation that does not finish in time ends its sync with code 6; its result, arriving
// after the next sync began, is dropped and leaves that sync's own guard in place.
TEST_F(CloudTabGroupSyncCoordinatorTest, APreparationThatHangsEndsItsSyncAndNotTheGuardOfTheNext) {
    std::shared_ptr<HoldingTransport> holding;
    auto a = std::make_unique<TabDevice>(server, "A", home.path(), &holding);
    ASSERT_EQ(a->migrate(), 0u);
    // A known shared zone: every preparation fetches its key record.
    const QSRecordZoneID shared("TabGroup-Held", "bob");
    ASSERT_TRUE(a->collection()->setSyncData(outside::Data(shared.ownerName.begin(), shared.ownerName.end()),
                                             "com.zantic.CloudTabGroupHashGeneratorZone:" + shared.zoneName + " | " + shared.ownerName));
    a->coordinator()->setPreSyncUpTimeoutForTesting(std::chrono::milliseconds(200));
    // The first preparation's fetch of the shared zone's key record (after the two of its zone
    // set-up) is answered only once the second preparation's zone set-up is waiting for its own.
    holding->hold("records/fetch", 2);
    std::vector<std::pair<std::uint64_t, std::optional<outside::Error>>> results;
    runMainUntilFinished([&](std::function<void()> finished) {
        a->coordinator()->beginSyncing(testGroup(), true, [&, finished](std::uint64_t result, std::optional<outside::Error> error) {
            results.emplace_back(result, std::move(error));
            a->coordinator()->beginSyncing(testGroup(), true, [&results, finished](std::uint64_t result, std::optional<outside::Error> error) {
                results.emplace_back(result, std::move(error));
                finished();
            });
        });
    });
    holding->release();
    ASSERT_EQ(results.size(), 2u);
    for (const auto& [result, error] : results) {
        EXPECT_EQ(result, 4u);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, CloudTabGroupSyncCoordinator::kErrorPreSyncTimeout);
    }
    // Nothing is left stuck: the next sync runs.
    a->coordinator()->setPreSyncUpTimeoutForTesting(std::chrono::seconds(15));
    EXPECT_EQ(a->sync(), 0u);
}

// The operation-group logs give elapsed times in whole units with abbreviated names, the units
// that are zero left out.
TEST(CloudTabGroupSyncCoordinatorElapsedTime, IsWrittenInWholeAbbreviatedUnits) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const std::pair<std::chrono::steady_clock::duration, const char*> cases[] = {
        {milliseconds(0), "0s"},      {milliseconds(400), "0s"},      {milliseconds(5900), "5s"},
        {seconds(65), "1m 5s"},       {seconds(3605), "1h 5s"},       {seconds(90061), "1d 1h 1m 1s"},
    };
    for (const auto& [elapsed, text] : cases) {
        EXPECT_EQ(CloudTabGroupSyncCoordinator::_stringForElapsedTimeSinceDate(std::chrono::steady_clock::now() - elapsed), text);
    }
}

TEST_F(CloudTabGroupSyncCoordinatorTest, TheMigrationClaimIsTriedAgainAfterATransientFailure) {
    auto a = std::make_unique<TabDevice>(server, "A", home.path());
    // The zone is ready, so the claim is the migration's first record write; the server is
    // briefly unavailable for it.
    runMainUntilFinished([&](std::function<void()> finished) {
        a->coordinator()->bookmarkStore()->setUpBookmarksRecordZoneCreatingIfNeeded(true, testGroup(200), [finished](std::optional<outside::Error> error) {
            EXPECT_FALSE(error);
            finished();
        });
    });
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::ServiceUnavailable), 0.01, 1});
    EXPECT_EQ(a->migrate(), 0u);
    EXPECT_EQ(server->pendingFaultCount(), 0);
    EXPECT_EQ(a->collection()->localMigrationState(), 3);
}

namespace {

// The store's calls around the migration record, waited for on the main queue.
void setUpMainZone(TabDevice& device) {
    runMainUntilFinished([&](std::function<void()> finished) {
        device.coordinator()->bookmarkStore()->setUpBookmarksRecordZoneCreatingIfNeeded(true, testGroup(200), [finished](std::optional<outside::Error> error) {
            EXPECT_FALSE(error);
            finished();
        });
    });
}

// Writes `state` naming `migrator` over the server's migration record, as that device would.
void storeMigrationClaim(TabDevice& through, std::int64_t state, const std::string& migrator) {
    const auto& store = through.coordinator()->bookmarkStore();
    runMainUntilFinished([&](std::function<void()> finished) {
        store->fetchRemoteMigrationInfoInOperationGroup(testGroup(200), [&, finished](auto, std::optional<outside::Error> error) {
            EXPECT_FALSE(error);
            store->setRemoteMigrationState(state, migrator, testGroup(200), [finished](std::optional<outside::Error> error) {
                EXPECT_FALSE(error);
                finished();
            });
        });
    });
}

}  // namespace

TEST_F(CloudTabGroupSyncCoordinatorTest, APendingMigrationIsResumedByItsMigratorAndTakenOverOnceAWeekUntouched) {
    auto a = std::make_unique<TabDevice>(server, "A", home.path());
    setUpMainZone(*a);
    a->coordinator()->setMigrationRetryDelayForTesting(std::chrono::milliseconds(10));
    storeMigrationClaim(*a, 1, "another-device");
    struct Case {
        double age;
        std::uint64_t result;
        std::int64_t localState;
    };
    // Another device's claim: left to it for a week (a first sync that runs long keeps it; this
    // device reads it again three times before it gives up), taken over after.
    constexpr double day = 86400.0;
    for (const Case& c : {Case{660.0, 4, 0}, Case{6 * day, 4, 0}, Case{8 * day, 0, 3}}) {
        SCOPED_TRACE(c.age);
        a->coordinator()->setMigrationClockForTesting([age = c.age] { return outside::Date::now().addingSeconds(age); });
        EXPECT_EQ(a->migrate(), c.result);
        EXPECT_EQ(a->collection()->localMigrationState(), c.localState);
    }

    // This device's own pending claim is resumed at once.
    auto b = std::make_unique<TabDevice>(server, "B", home.path());
    storeMigrationClaim(*b, 1, b->coordinator()->deviceIdentifier());
    EXPECT_EQ(b->migrate(), 0u);
    EXPECT_EQ(b->collection()->localMigrationState(), 3);
}

// The device that takes the migration on starts from an empty main zone: what a half-done
// migration left there goes before the claim, and a zone it cannot delete ends the migration
// with that error, unclaimed.
TEST_F(CloudTabGroupSyncCoordinatorTest, TakingOnTheMigrationDeletesTheMainZoneBeforeTheClaim) {
    auto a = std::make_unique<TabDevice>(server, "A", home.path());
    setUpMainZone(*a);
    const QSRecordID left("LeftByAHalfDoneMigration", a->coordinator()->bookmarksRecordZoneID());
    auto database = a->container()->privateCloudDatabase();
    auto save = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{QSRecord("Bookmark", left)}, std::vector<QSRecordID>{});
    runMainUntilFinished([&](std::function<void()> finished) {
        save->modifyRecordsCompletionBlock = [finished](auto, auto, std::optional<outside::Error> error) {
            EXPECT_FALSE(error);
            finished();
        };
        database->addOperation(save);
    });
    auto onServer = [&] {
        bool found = false;
        auto fetch = std::make_shared<QSFetchRecordsOperation>(std::vector<QSRecordID>{left});
        runMainUntilFinished([&](std::function<void()> finished) {
            fetch->fetchRecordsCompletionBlock = [&found, finished](std::map<QSRecordID, QSRecord> records, auto) {
                found = !records.empty();
                finished();
            };
            database->addOperation(fetch);
        });
        return found;
    };
    ASSERT_TRUE(onServer());

    server->injectFault({"zones/modify", static_cast<std::int64_t>(QSErrorCode::PermissionFailure), std::nullopt, 1});
    const auto [failed, error] = a->run(true);
    EXPECT_EQ(failed, 3u);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, static_cast<std::int64_t>(QSErrorCode::PermissionFailure));
    EXPECT_EQ(a->collection()->localMigrationState(), 0);
    EXPECT_TRUE(onServer());

    EXPECT_EQ(a->migrate(), 0u);
    EXPECT_EQ(a->collection()->localMigrationState(), 3);
    EXPECT_FALSE(onServer());
}

// Two devices taking the migration on at once: the zone one deletes is found gone by the other,
// at its own deletion (no failure: it claims) or at its claim (it tries again after the delay);
// either way it migrates.
TEST_F(CloudTabGroupSyncCoordinatorTest, AMainZoneDeletedByAnotherDeviceIsNoFailureOfTheMigration) {
    auto a = std::make_unique<TabDevice>(server, "A", home.path());
    setUpMainZone(*a);
    a->coordinator()->setMigrationRetryDelayForTesting(std::chrono::milliseconds(10));
    for (const char* operation : {"zones/modify", "records/modify"}) {
        SCOPED_TRACE(operation);
        ASSERT_TRUE(a->collection()->setLocalMigrationState(0));
        storeMigrationClaim(*a, 0, "");
        server->injectFault({operation, static_cast<std::int64_t>(QSErrorCode::ZoneNotFound), std::nullopt, 1});
        EXPECT_EQ(a->migrate(), 0u);
        EXPECT_EQ(server->pendingFaultCount(), 0);
        EXPECT_EQ(a->collection()->localMigrationState(), 3);
    }
}

// The zone can also go between this device's claim and its first sync, when another device
// deletes it to take the migration on at the same moment: the sync finds it missing, and the
// device tries again after the delay and migrates, since its runs start a migration only once.
TEST_F(CloudTabGroupSyncCoordinatorTest, AZoneGoneRightAfterTheClaimIsNoEndOfTheMigration) {
    auto a = std::make_unique<TabDevice>(server, "A", home.path());
    setUpMainZone(*a);
    a->coordinator()->setMigrationRetryDelayForTesting(std::chrono::milliseconds(10));
    ASSERT_TRUE(a->collection()->setLocalMigrationState(0));
    storeMigrationClaim(*a, 0, "");
    server->injectFault({"changes/database", static_cast<std::int64_t>(QSErrorCode::ZoneNotFound), std::nullopt, 1});
    EXPECT_EQ(a->migrate(), 0u);
    EXPECT_EQ(server->pendingFaultCount(), 0);
    EXPECT_EQ(a->collection()->localMigrationState(), 3);
}

// Two fresh devices take the migration on at once: both read the migration record before either
// wrote it, and B's next request after its read is held until A has migrated and sent its tab
// group. Only one of them may take the migration on: B may not delete the zone, and with it A's
// records, after A's claim, so B finds A's tab group with its first sync, and what each device
// made ends on both.
TEST_F(CloudTabGroupSyncCoordinatorTest, TwoDevicesTakingTheMigrationOnAtOnceKeepWhatEachMade) {
    std::shared_ptr<HoldingTransport> bTransport;
    auto a = std::make_unique<TabDevice>(server, "A", home.path());
    auto b = std::make_unique<TabDevice>(server, "B", home.path(), &bTransport);
    for (auto* d : {a.get(), b.get()}) d->coordinator()->setMigrationRetryDelayForTesting(std::chrono::milliseconds(10));
    ASSERT_TRUE(a->addTabGroup("Made on A"));
    ASSERT_TRUE(a->addTab("Made on A", "Docs", "https://docs.example/"));
    ASSERT_TRUE(b->addTabGroup("Made on B"));

    std::mutex mutex;
    std::condition_variable changed;
    bool aMigrated = false;
    std::atomic<bool> bRead{false}, held{false};
    std::uint64_t aResult = 99;
    bTransport->beforeSending([&](std::string_view operation, const std::string& body) {
        if (held) return;
        if (operation == "records/fetch" && body.find("MigrationState") != std::string::npos) {
            bRead = true;
            return;
        }
        if (!bRead) return;
        held = true;
        outside::dispatch::Queue::main()->async([&] {
            a->coordinator()->beginMigration(testGroup(200), [&](std::uint64_t result, std::optional<outside::Error>) {
                std::lock_guard lock(mutex);
                aResult = result;
                aMigrated = true;
                changed.notify_all();
            });
        });
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return aMigrated; })) << "A never migrated";
    });
    EXPECT_EQ(b->migrate(), 0u);
    ASSERT_TRUE(held) << "B never read the migration record";
    EXPECT_EQ(aResult, 0u);
    bTransport->beforeSending(nullptr);
    EXPECT_TRUE(b->find("Made on A")) << b->tree();

    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(a->sync(), 0u);
        EXPECT_EQ(b->sync(), 0u);
    }
    for (auto* d : {a.get(), b.get()}) {
        EXPECT_TRUE(d->find("Made on A")) << d->tree();
        EXPECT_TRUE(d->find("Docs")) << d->tree();
        EXPECT_TRUE(d->find("Made on B")) << d->tree();
    }
}

TEST_F(CloudTabGroupSyncCoordinatorTest, AClaimTheServerKeepsRefusingEndsTheMigration) {
    auto a = std::make_unique<TabDevice>(server, "A", home.path());
    setUpMainZone(*a);
    // Unavailable beyond what the retry manager tries: an error.
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::ServiceUnavailable), 0.01, 100});
    const auto [result, error] = a->run(true);
    EXPECT_EQ(result, 3u);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, static_cast<std::int64_t>(QSErrorCode::ServiceUnavailable));
    EXPECT_NE(a->collection()->localMigrationState(), 3);
    server->clearFaults();

    // Lost to another device's write every time, from a half-done migration: the local state
    // starts over, and after three more attempts the migration is given up. Each attempt loses
    // at its first write, the pending mark, so it never deletes the zone.
    ASSERT_TRUE(a->collection()->setLocalMigrationState(1));
    a->coordinator()->setMigrationRetryDelayForTesting(std::chrono::milliseconds(10));
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::ServerRecordChanged), std::nullopt, 4});
    EXPECT_EQ(a->migrate(), 4u);
    EXPECT_EQ(server->pendingFaultCount(), 0);
    EXPECT_EQ(a->collection()->localMigrationState(), 0);
    // The next migration claims it.
    EXPECT_EQ(a->migrate(), 0u);
}

// A fresh device that loses the claim to another device's write does not give up: the runs start
// a migration only once per account, so it tries again and migrates.
TEST_F(CloudTabGroupSyncCoordinatorTest, AClaimLostFromAFreshDeviceIsTriedAgain) {
    auto a = std::make_unique<TabDevice>(server, "A", home.path());
    setUpMainZone(*a);
    ASSERT_EQ(a->collection()->localMigrationState(), 0);
    a->coordinator()->setMigrationRetryDelayForTesting(std::chrono::milliseconds(10));
    // The pending mark meets another device's write on two attempts.
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::ServerRecordChanged), std::nullopt, 2});
    EXPECT_EQ(a->migrate(), 0u);
    EXPECT_EQ(server->pendingFaultCount(), 0);
    EXPECT_EQ(a->collection()->localMigrationState(), 3);
}

TEST_F(CloudTabGroupSyncCoordinatorTest, TheFinishedFeatureTextMigrationIsKeptInTheCollection) {
    auto a = std::make_unique<TabDevice>(server, "A", home.path());
    EXPECT_EQ(a->coordinator()->featureTextMigrationState(), 0);
    a->coordinator()->didFinishFeatureTextMigration();
    EXPECT_EQ(a->coordinator()->featureTextMigrationState(), 2);
    EXPECT_EQ(a->collection()->featureTextMigrationState(), 2);
}

TEST_F(CloudTabGroupSyncCoordinatorTest, ProfileChangesPassedOverBeforeAreSentWithTheNextSync) {
    auto a = device("A");
    auto b = device("B");
    using Getter = std::int64_t (FoliosetCollection::*)() const;
    using Setter = bool (FoliosetCollection::*)(std::int64_t);
    const std::pair<Getter, Setter> marks[] = {
        {&FoliosetCollection::firstSkippedProfileGeneration, &FoliosetCollection::setFirstSkippedProfileGeneration},
        {&FoliosetCollection::firstSkippedProfileDeviceGeneration, &FoliosetCollection::setFirstSkippedProfileDeviceGeneration},
    };
    int round = 0;
    for (const auto& [get, set] : marks) {
        const std::string title = "Passed over " + std::to_string(++round);
        SCOPED_TRACE(title);
        ASSERT_TRUE(a->addProfile(title));
        auto& collection = *a->collection();
        const std::int64_t change = collection.nextChangeAfterLocalRecordGeneration(collection.lastSyncedRecordGeneration())->localRecordGeneration;
        // The log read past the change without sending it.
        ASSERT_TRUE(collection.setLastSyncedRecordGeneration(change + 5));
        EXPECT_EQ(a->sync(), 0u);
        EXPECT_EQ(b->sync(), 0u);
        EXPECT_FALSE(b->find(title));
        // Marked as passed over: the next sync goes back for it, once.
        ASSERT_TRUE((collection.*set)(change));
        EXPECT_EQ(a->sync(), 0u);
        EXPECT_EQ((collection.*get)(), 0);
        EXPECT_GE(collection.lastSyncedRecordGeneration(), change);
        EXPECT_EQ(b->sync(), 0u);
        EXPECT_TRUE(b->find(title));
    }
}

TEST_F(CloudTabGroupSyncCoordinatorTest, AnotherAccountResetsTheSyncDataFirst) {
    auto a = device("A");
    ASSERT_TRUE(a->addTabGroup("Work"));
    EXPECT_EQ(a->sync(), 0u);
    a->accounts()->account = LumoraZanticAccount{outside::Data{9, 9, 9}, outside::Data{8}, true};
    EXPECT_EQ(a->sync(), 5u);
    auto work = a->find("Work");
    ASSERT_TRUE(work);
    EXPECT_FALSE(a->accessor().copyServerIdWithItem(work));
    EXPECT_EQ(a->tree(), "Work[]");
}

TEST_F(CloudTabGroupSyncCoordinatorTest, AnExpiredTokenRefetchesEverythingAndDropsWhatTheServerLost) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}, {"Lost", "https://lost.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    ASSERT_EQ(b->tree(), "Work[Mail<https://mail.example/> Lost<https://lost.example/>]");
    // The server loses one record outright (no tombstone left for B to fetch), A adds a tab,
    // and B's next zone fetch meets an expired token.
    auto lost = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{},
                                                           std::vector<QSRecordID>{QSRecordID(a->serverID("Lost"), a->coordinator()->bookmarksRecordZoneID())});
    runMainUntilFinished([&](std::function<void()> finished) {
        lost->modifyRecordsCompletionBlock = [finished](auto, auto deleted, std::optional<outside::Error> error) {
            EXPECT_FALSE(error);
            EXPECT_EQ(deleted.size(), 1u);
            finished();
        };
        a->container()->privateCloudDatabase()->addOperation(lost);
    });
    ASSERT_TRUE(server->purgeTombstones("com.zantic.Lumora.Bookmarks", "alice", "TabGroups").ok());
    ASSERT_TRUE(a->addTab("Work", "News", "https://news.example/"));
    EXPECT_EQ(a->sync(), 0u);
    server->injectFault({"changes/zone", 21, std::nullopt, 1});
    // A throttled zone fetch is tried again after the server's retry-after.
    server->injectFault({"changes/zone", static_cast<std::int64_t>(QSErrorCode::ServiceUnavailable), 0.01, 1});
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(server->pendingFaultCount(), 0);
    EXPECT_EQ(b->tree(), "Work[Mail<https://mail.example/> News<https://news.example/>]");
    EXPECT_FALSE(b->collection()->isHandlingExpiredServerChangeTokenError());
}

// Local sync state newer than this client reads (a later version left it) is fetched again from
// the start, as after an expired token, and is this client's version from then on.
TEST_F(CloudTabGroupSyncCoordinatorTest, SyncStateOfANewerAPIVersionIsFetchedAgainFromTheStart) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}});
    auto& b = devices.second;
    {
        // An item B holds as saved that the server never had: only a fetch from the start tells.
        QNBookmarkDatabaseLocalChangesNotRecorded quiet(b->db());
        auto ghost = b->addTab("Work", "Ghost", "https://ghost.example/");
        ASSERT_TRUE(ghost);
        ASSERT_TRUE(b->accessor().setServerId("ghost", ghost));
        QSRecord saved("TabGroupTab", QSRecordID("ghost", b->coordinator()->bookmarksRecordZoneID()));
        saved.setRecordChangeTag("t1");
        QNBookmarkSyncData syncData;
        syncData.setRecord(saved);
        ASSERT_TRUE(b->accessor().setSyncData(syncData.encodedData(), ghost));
    }
    ASSERT_EQ(b->sync(), 0u);
    ASSERT_EQ(b->tree(), "Work[Mail<https://mail.example/> Ghost<https://ghost.example/>]");

    ASSERT_TRUE(b->collection()->setLastKnownMinimumSyncAPIVersion(5));
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), "Work[Mail<https://mail.example/>]");
    EXPECT_EQ(b->collection()->lastKnownMinimumSyncAPIVersion(), 4);
    EXPECT_FALSE(b->collection()->isHandlingExpiredServerChangeTokenError());
}

// A tab group record naming a last selected tab this device does not have leaves the local
// choice, and the generation that goes with it, so the local choice wins the next comparison.
// A last selected tab the tab group does not hold here, because no such tab is here or because
// the tab is in another tab group now, leaves the local choice and its generation.
TEST_F(CloudTabGroupSyncCoordinatorTest, ALastSelectedTabThatIsNotHereKeepsTheLocalChoice) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}, {"News", "https://news.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    a->addTabGroup("Home");
    a->addTab("Home", "Recipes", "https://recipes.example/");
    ASSERT_EQ(a->sync(), 0u);
    ASSERT_TRUE(b->collection()->setLastSelectedChildID(b->find("News")->localID, b->find("Work")));
    ASSERT_EQ(b->sync(), 0u);
    ASSERT_EQ(a->sync(), 0u);
    ASSERT_TRUE(b->find("Recipes"));
    const auto& configuration = *CloudBookmarkItemConfiguration::tabGroupConfiguration();
    const std::string key = configuration.generationKeyForKey("LastSelectedTab");
    const KRTCRDTGeneration local = b->syncDataOf("Work").generationForKey(key);
    ASSERT_TRUE(local.isValid());

    std::int64_t later = local.generation();
    for (const std::string& named : {std::string("NoSuchTab"), a->serverID("Recipes")}) {
        QSRecord record = *a->syncDataOf("Work").record();
        configuration.setLocalValue(Value(named), "LastSelectedTab", record);
        lumora_setGeneration(record, KRTCRDTGeneration("elsewhere", later += 5), key);
        modifyOnServer(*a, {record}, {});
        EXPECT_EQ(b->sync(), 0u) << named;
        EXPECT_EQ(b->collection()->lastSelectedChildID(b->find("Work")), b->find("News")->localID) << named;
        EXPECT_EQ(b->syncDataOf("Work").generationForKey(key), local) << named;
        ASSERT_EQ(a->sync(), 0u);
    }
}

// What a sync down tells: the zones whose changes the store cannot read (to the delegate) and
// the end of a sync down (to observers).
struct SyncDownWatcher : CloudTabGroupSyncCoordinatorDelegate, CloudTabGroupSyncCoordinatorObserving {
    std::vector<std::set<QSRecordZoneID>> ignored;
    int finishedSyncDowns = 0;
    void cloudTabGroupSyncCoordinatorDidReceiveChangesForUnhandledRecordZoneIDs(CloudTabGroupSyncCoordinator&,
                                                                               const std::set<QSRecordZoneID>& zoneIDs) override {
        ignored.push_back(zoneIDs);
    }
    void syncCoordinatorDidFinishSyncDown(CloudTabGroupSyncCoordinator*) override { ++finishedSyncDowns; }
};

// Changes in a zone the store cannot read are told to the delegate after the private pass, also
// after one that failed; observers hear of the end of a sync down only when the pass succeeded.
TEST_F(CloudTabGroupSyncCoordinatorTest, IgnoredZonesAreToldToTheDelegateAndAFailedPassToNoObserver) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    auto watcher = std::make_shared<SyncDownWatcher>();
    b->coordinator()->setDelegate(watcher);
    b->coordinator()->registerSyncObserver(watcher);
    const QSRecordZoneID elsewhere("Elsewhere");
    auto make = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(elsewhere)}, std::vector<QSRecordZoneID>{});
    runMainUntilFinished([&](std::function<void()> finished) {
        make->modifyRecordZonesCompletionBlock = [finished](auto, auto, std::optional<outside::Error> error) {
            EXPECT_FALSE(error);
            finished();
        };
        a->container()->privateCloudDatabase()->addOperation(make);
    });
    ASSERT_TRUE(a->addTab("Work", "News", "https://news.example/"));
    ASSERT_EQ(a->sync(), 0u);

    server->injectFault({"changes/zone", static_cast<std::int64_t>(QSErrorCode::BadDatabase), std::nullopt, 1});
    EXPECT_NE(b->sync(), 0u);
    b->finishSavingAssets();
    EXPECT_EQ(watcher->ignored, (std::vector<std::set<QSRecordZoneID>>{{elsewhere}}));
    EXPECT_EQ(watcher->finishedSyncDowns, 0);

    EXPECT_EQ(b->sync(), 0u);
    b->finishSavingAssets();
    EXPECT_EQ(watcher->ignored, (std::vector<std::set<QSRecordZoneID>>{{elsewhere}, {elsewhere}}));
    EXPECT_EQ(watcher->finishedSyncDowns, 1);
    EXPECT_EQ(b->tree(), "Work[Mail<https://mail.example/> News<https://news.example/>]");
}

// Zones the server has more records for are fetched again in the same run for as long as it
// says so, however many answers that takes, and the run then ends as a success.
TEST_F(CloudTabGroupSyncCoordinatorTest, ASyncDownFetchesAZoneAgainUntilTheServerHasNoMoreRecords) {
    auto a = std::make_unique<TabDevice>(server, "A", home.path());
    ASSERT_EQ(a->migrate(), 0u);
    ASSERT_TRUE(a->addTabGroup("Work"));
    EXPECT_EQ(a->sync(), 0u);
    std::shared_ptr<HoldingTransport> holding;
    auto b = std::make_unique<TabDevice>(server, "B", home.path(), &holding);
    ASSERT_EQ(b->migrate(), 0u);
    ASSERT_TRUE(a->addTab("Work", "News", "https://news.example/"));
    EXPECT_EQ(a->sync(), 0u);
    constexpr int kAnswersWithMoreComing = 60;
    holding->sayMoreIsComing(kAnswersWithMoreComing);
    const int before = holding->zoneFetches();
    const auto [result, failure] = b->run(false);
    EXPECT_FALSE(failure) << failure->debugDescription();
    EXPECT_EQ(result, 0u);
    EXPECT_GT(holding->zoneFetches() - before, kAnswersWithMoreComing);
    EXPECT_EQ(b->tree(), "Work[News<https://news.example/>]");
}

TEST_F(CloudTabGroupSyncCoordinatorTest, TheFullFetchAfterAnExpiredTokenEndsWithTheSyncDownEvenWhenTheHousekeepingThenFails) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}, {"Lost", "https://lost.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    auto lost = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{},
                                                           std::vector<QSRecordID>{QSRecordID(a->serverID("Lost"), a->coordinator()->bookmarksRecordZoneID())});
    runMainUntilFinished([&](std::function<void()> finished) {
        lost->modifyRecordsCompletionBlock = [finished](auto, auto, std::optional<outside::Error> error) {
            EXPECT_FALSE(error);
            finished();
        };
        a->container()->privateCloudDatabase()->addOperation(lost);
    });
    ASSERT_TRUE(server->purgeTombstones("com.zantic.Lumora.Bookmarks", "alice", "TabGroups").ok());
    // B's zone fetch meets an expired token, and the record refresh of its housekeeping fails.
    ASSERT_TRUE(b->collection()->addRecordIDToRefresh(QSRecordID("NotFetchedYet", b->coordinator()->bookmarksRecordZoneID())));
    server->injectFault({"changes/zone", 21, std::nullopt, 1});
    struct FailTheHousekeeping : CloudTabGroupSyncCoordinatorObserving {
        std::function<void()> fail;
        void syncCoordinatorDidFinishSyncDown(CloudTabGroupSyncCoordinator*) override {
            if (auto once = std::exchange(fail, nullptr)) once();
        }
    };
    auto failer = std::make_shared<FailTheHousekeeping>();
    failer->fail = [&] { server->injectFault({"records/fetch", static_cast<std::int64_t>(QSErrorCode::ServerRejectedRequest), std::nullopt, 1}); };
    b->coordinator()->registerSyncObserver(failer);
    EXPECT_NE(b->sync(), 0u);
    b->coordinator()->unregisterSyncObserver(failer);
    EXPECT_EQ(server->pendingFaultCount(), 0);
    // The full fetch was over before: what it did not name is gone, and the next sync down
    // starts from the tokens it stored instead of fetching everything again.
    EXPECT_EQ(b->tree(), "Work[Mail<https://mail.example/>]");
    EXPECT_FALSE(b->collection()->isHandlingExpiredServerChangeTokenError());
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), "Work[Mail<https://mail.example/>]");
}

TEST_F(CloudTabGroupSyncCoordinatorTest, AMissingMainZoneMigratesTheDeviceAgain) {
    auto devices = syncedPair({});
    auto& a = devices.first;
    auto& b = devices.second;
    const std::string deviceBefore = b->coordinator()->deviceIdentifier();
    deleteMainZone(*a, *b);
    // B finds the zone gone: it starts over as a new device and migrates again.
    auto [result, error] = b->run(false);
    EXPECT_EQ(result, 2u);
    ASSERT_TRUE(error);
    EXPECT_TRUE(lumora_errors::isOrContainsSkyledgerMissingZoneError(*error)) << error->debugDescription();
    EXPECT_EQ(b->collection()->localMigrationState(), 0);
    EXPECT_NE(b->coordinator()->deviceIdentifier(), deviceBefore);
    EXPECT_EQ(b->sync(), 1u);
    EXPECT_EQ(b->migrate(), 0u);
    // B's tab group, still local, went up into the new zone with the migration. A finds the
    // zone made again (its tokens expired): its full fetch finds the tab group under its name.
    EXPECT_EQ(b->tree(), "Work[]");
    EXPECT_EQ(a->sync(), 0u);
    ASSERT_TRUE(a->addTab("Work", "Mail", "https://mail.example/"));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(a->tree(), "Work[Mail<https://mail.example/>]");
    EXPECT_EQ(b->tree(), a->tree());
}

TEST_F(CloudTabGroupSyncCoordinatorTest, AMainZoneMadeAgainElsewhereGetsBackWhatThatDeviceNeverFetched) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    // A saves a tab group and a tab that B never fetches: the zone goes, B migrates again and
    // makes it anew with what B holds.
    ASSERT_TRUE(a->addTabGroup("Home"));
    ASSERT_TRUE(a->addTab("Home", "Bank", "https://bank.example/"));
    ASSERT_TRUE(a->addTab("Work", "News", "https://news.example/"));
    EXPECT_EQ(a->sync(), 0u);
    deleteMainZone(*b, *a);
    EXPECT_EQ(b->sync(), 2u);
    EXPECT_EQ(b->migrate(), 0u);
    ASSERT_EQ(b->tree(), "Work[Mail<https://mail.example/>]");
    // A's tokens expired with the old zone; its full fetch does not name what B lacked, which
    // goes up again instead of being removed, and reaches B.
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->tree(), "Work[Mail<https://mail.example/> News<https://news.example/>] Home[Bank<https://bank.example/>]");
    EXPECT_EQ(a->pendingChanges(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), a->tree());
    // Edits go on as before, and a later expired token of the same zone still drops what the
    // server lost.
    ASSERT_TRUE(b->rename("Bank", "Savings"));
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->tree(), "Work[Mail<https://mail.example/> News<https://news.example/>] Home[Savings<https://bank.example/>]");
}

// Seeded random edits and syncs on two devices: tab groups and tabs added, renamed, moved
// between groups and deleted, the same items edited on both sides between syncs. After the
// devices sync in turn their collections must agree.
TEST_F(CloudTabGroupSyncCoordinatorTest, BackgroundImagesOfTabGroupsAndProfilesReachTheOtherDevice) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    ASSERT_TRUE(a->addProfile("Home"));
    auto image = [&](const std::string& name, outside::Data bytes) {
        EXPECT_TRUE(outside::writeFileAtomically(home.path() / name, bytes).ok());
        return home.path() / name;
    };
    const outside::Data beach{1, 2, 3, 4}, hills{9, 8, 7}, snow{5, 5};
    std::mutex mutex;
    std::vector<Value::Dictionary> notices;
    // Told to every process of the browser, with its details.
    auto subscription = Velloway::lumora_distributedNotificationCenter().addObserver(QNBackgroundImageFileDidChangeNotification, nullptr, nullptr,
                                                                           [&](const outside::Notification& n) {
                                                                               std::lock_guard lock(mutex);
                                                                               notices.push_back(n.details);
                                                                           });
    auto imageOn = [](TabDevice& d, const std::string& title) -> std::optional<outside::Data> {
        auto file = lumora_startPageBackgroundImageFileURLForIdentifier(d.uuidOf(title));
        auto read = file ? outside::readFile(*file, 1 << 20) : outside::Result<outside::Data>(outside::Error("test", 1));
        if (!read.ok()) return std::nullopt;
        return *read;
    };
    auto syncBoth = [&] {
        EXPECT_EQ(a->sync(), 0u);
        EXPECT_EQ(b->sync(), 0u);
        b->finishSavingAssets();
    };

    ASSERT_TRUE(a->collection()->setStartPageBackgroundImageForBookmark(image("beach.png", beach), a->find("Work")));
    ASSERT_TRUE(a->collection()->setStartPageBackgroundImageForBookmark(image("hills.png", hills), a->find("Home")));
    syncBoth();
    EXPECT_EQ(imageOn(*b, "Work"), beach);
    EXPECT_EQ(imageOn(*b, "Home"), hills);
    EXPECT_EQ(b->text("Work", "BackgroundImage"), lumora_startPageBackgroundImageFileURLForIdentifier(b->uuidOf("Work"))->string());
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(notices.size(), 2u) << "one notice per image";
        std::map<std::string, bool> byItem;
        for (const auto& details : notices) {
            byItem[*details.at(QNBackgroundImageIdentifierUserInfoKey).asString()] = details.contains(QNIsProfileBackgroundImageUserInfoKey);
        }
        EXPECT_EQ(byItem, (std::map<std::string, bool>{{b->uuidOf("Work"), false}, {b->uuidOf("Home"), true}}));
        notices.clear();
    }
    auto listed = [](const char* key) {
        std::set<std::string> out;
        for (const auto& v : lumora_browserDefaults()->arrayForKey(key).value_or(Value::Array{})) out.insert(*v.asString());
        return out;
    };
    EXPECT_TRUE(listed(KRTTabGroupsWithSpecifiedStartPageBackgroundImage).contains(b->uuidOf("Work")));
    EXPECT_TRUE(listed(KRTProfilesWithSpecifiedStartPageBackgroundImage).contains(b->uuidOf("Home")));

    // Another edit of the tab group leaves the image alone; a new image replaces it; none removes it.
    ASSERT_TRUE(a->rename("Work", "Office"));
    syncBoth();
    EXPECT_EQ(imageOn(*b, "Office"), beach);
    EXPECT_TRUE(notices.empty());
    ASSERT_TRUE(a->collection()->setStartPageBackgroundImageForBookmark(image("snow.png", snow), a->find("Office")));
    syncBoth();
    EXPECT_EQ(imageOn(*b, "Office"), snow);
    ASSERT_TRUE(a->collection()->setStartPageBackgroundImageForBookmark(std::nullopt, a->find("Office")));
    syncBoth();
    EXPECT_EQ(imageOn(*b, "Office"), std::nullopt);
    EXPECT_EQ(b->text("Office", "BackgroundImage"), "");
    EXPECT_EQ(imageOn(*b, "Home"), hills);
}

TEST_F(CloudTabGroupSyncCoordinatorTest, PinnedTabsAndLocalOverridesFollowTheirRules) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}, {"News", "https://news.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    auto pinned = [](TabDevice& d, const std::string& title) { return d.collection()->isPinned(d.find(title)); };
    auto syncAToB = [&] {
        EXPECT_EQ(a->sync(), 0u);
        EXPECT_EQ(b->sync(), 0u);
    };

    // Pinning travels; a pinned tab B has keeps what it shows when A renames it.
    ASSERT_TRUE(a->collection()->setPinned(true, "Mail", "https://mail.example/", a->find("Mail")));
    syncAToB();
    EXPECT_TRUE(pinned(*b, "Mail"));
    ASSERT_TRUE(a->collection()->setPinned(true, "Inbox", "https://mail.example/inbox", a->find("Mail")));
    syncAToB();
    EXPECT_EQ(b->tree(), "Work[Mail<https://mail.example/> News<https://news.example/>]");
    EXPECT_TRUE(pinned(*b, "Mail"));
    // Also when B no longer holds a record of the tab (forgotten, as after the account's
    // identities were reset): the tab is here all the same.
    ASSERT_TRUE(b->collection()->updateSyncDataForBookmark(b->find("Mail"), [](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        syncData.clearAllQSRecords();
        return syncData;
    }));
    ASSERT_TRUE(a->collection()->setPinned(true, "Letters", "https://mail.example/letters", a->find("Inbox")));
    syncAToB();
    EXPECT_EQ(b->tree(), "Work[Mail<https://mail.example/> News<https://news.example/>]");
    EXPECT_TRUE(pinned(*b, "Mail"));
    ASSERT_TRUE(a->collection()->setPinned(true, "Inbox", "https://mail.example/inbox", a->find("Letters")));
    syncAToB();
    // Unpinned, it follows again.
    ASSERT_TRUE(a->collection()->setPinned(false, "Inbox", "https://mail.example/inbox", a->find("Inbox")));
    syncAToB();
    EXPECT_FALSE(pinned(*b, "Inbox"));
    EXPECT_EQ(b->tree(), "Work[Inbox<https://mail.example/inbox> News<https://news.example/>]");

    // A changed title drops B's own title for the tab; an unchanged address keeps B's own address.
    ASSERT_TRUE(b->collection()->setExtraAttributesValue(Value("My news"), QNLocalTitleKey, b->find("News")));
    ASSERT_TRUE(b->collection()->setExtraAttributesValue(Value("https://my.news/"), QNLocalURLKey, b->find("News")));
    ASSERT_TRUE(b->sync() == 0u);
    ASSERT_TRUE(a->rename("News", "Headlines"));
    syncAToB();
    EXPECT_EQ(b->text("Headlines", QNLocalTitleKey), "");
    EXPECT_EQ(b->text("Headlines", QNLocalURLKey), "https://my.news/");
    ASSERT_TRUE(a->setURL("Headlines", "https://news.example/today"));
    syncAToB();
    EXPECT_EQ(b->text("Headlines", QNLocalURLKey), "");
    // The local overrides never travel.
    EXPECT_EQ(a->tree(), b->tree());
    EXPECT_EQ(a->text("Headlines", QNLocalURLKey), "");
}

// A tab group's own favourites take what every leaf of the tab collection takes: a last
// viewing date (the record's date when it has none), never a pin, and a changed title or
// address drops the other device's own one. Edited where they were fetched, they go back.
TEST_F(CloudTabGroupSyncCoordinatorTest, ScopedBookmarksTakeTheFieldsOfEveryLeaf) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    auto& accessor = a->accessor();
    auto favorites = accessor.createFolder(QNTabGroupScopedBookmarkListFolderSubtype, a->find("Work")->localID, -1, a->db());
    ASSERT_TRUE(favorites && accessor.setServerId(std::string(QNTabGroupTopScopedBookmarkListServerIDPrefix) + "work", favorites));
    ASSERT_TRUE(accessor.setValue(Value("Favorites"), "Title", favorites));
    auto leaf = accessor.createBookmark(QNTabGroupScopedBookmarkSubtype, favorites->localID, -1, a->db());
    ASSERT_TRUE(leaf && accessor.setValue(Value("Museum"), "Title", leaf) && accessor.setValue(Value("https://museum.example/"), "URL", leaf));
    ASSERT_EQ(a->sync(), 0u);
    ASSERT_EQ(b->sync(), 0u);
    ASSERT_TRUE(b->find("Museum"));
    EXPECT_FALSE(b->accessor().copyValueForKey("DateLastViewed", b->find("Museum")).isNull()) << "no last viewing date";
    EXPECT_FALSE(b->collection()->isPinned(b->find("Museum")));

    struct Case {
        const char* change;
        std::function<bool(TabDevice&)> make;
        const char* title;
        std::string localTitle, localURL;
    };
    const std::vector<Case> cases = {
        {"the address", [](TabDevice& d) { return d.setURL("Museum", "https://museum.example/today"); }, "Museum", "My museum", ""},
        {"the title", [](TabDevice& d) { return d.rename("Museum", "Gallery"); }, "Gallery", "", "https://my.museum/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        auto museum = b->find("Museum");
        ASSERT_TRUE(museum);
        ASSERT_TRUE(b->collection()->setExtraAttributesValue(Value("My museum"), QNLocalTitleKey, museum));
        ASSERT_TRUE(b->collection()->setExtraAttributesValue(Value("https://my.museum/"), QNLocalURLKey, museum));
        ASSERT_TRUE(c.make(*a));
        ASSERT_EQ(a->sync(), 0u);
        ASSERT_EQ(b->sync(), 0u);
        ASSERT_TRUE(b->find(c.title));
        EXPECT_EQ(b->text(c.title, QNLocalTitleKey), c.localTitle);
        EXPECT_EQ(b->text(c.title, QNLocalURLKey), c.localURL);
    }
    // An edit made where it was fetched goes back.
    ASSERT_TRUE(b->rename("Gallery", "Hall"));
    ASSERT_EQ(b->sync(), 0u);
    ASSERT_EQ(a->sync(), 0u);
    EXPECT_TRUE(a->find("Hall")) << "the edit of a fetched scoped bookmark was not sent";
}

TEST_F(CloudTabGroupSyncCoordinatorTest, TheLastSelectedTabTravelsBothWays) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}, {"News", "https://news.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    auto selected = [](TabDevice& d) {
        const std::int64_t id = d.collection()->lastSelectedChildID(d.find("Work"));
        auto tab = d.accessor().copyItemWithLocalID(id, d.db());
        return tab ? d.accessor().copyValueForKey("Title", tab).asString() ? *d.accessor().copyValueForKey("Title", tab).asString() : "?" : "none";
    };
    ASSERT_TRUE(a->collection()->setLastSelectedChildID(a->find("News")->localID, a->find("Work")));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(selected(*b), "News");
    ASSERT_TRUE(b->collection()->setLastSelectedChildID(b->find("Mail")->localID, b->find("Work")));
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(selected(*a), "Mail");
    // A tab added and selected in one go arrives selected.
    ASSERT_TRUE(a->addTab("Work", "Chat", "https://chat.example/"));
    ASSERT_TRUE(a->collection()->setLastSelectedChildID(a->find("Chat")->localID, a->find("Work")));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(selected(*b), "Chat");
    EXPECT_EQ(b->pendingChanges(), 0u) << "what B took is not sent back";
}

// A fetched record's minimum version: taken when it is a number, left when the record has none,
// the first version when unreadable. Its topic title is taken only while topics travel.
TEST_F(CloudTabGroupSyncCoordinatorTest, AFetchedTabTakesItsMinimumVersionAndItsTopicOnlyWhileTopicsTravel) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}});
    auto& b = devices.second;
    const auto& tabs = *CloudBookmarkItemConfiguration::tabGroupTabConfiguration();
    struct Case {
        const char* name;
        std::function<void(QSRecord&)> edit;
        bool topicsTravel;
        std::int64_t version;
        std::string topic;
    };
    const std::vector<Case> cases{
        {"a number", [](QSRecord& r) { r.setObject("MinimumAPIVersion", QSRecordValue(3)); }, false, 3, ""},
        {"no version", [](QSRecord& r) { r.setObject("MinimumAPIVersion", std::nullopt); }, false, 3, ""},
        {"an unreadable version", [](QSRecord& r) { r.setObject("MinimumAPIVersion", QSRecordValue(QSReference{r.recordID()})); }, false, 1, ""},
        {"a topic while topics stay", [&](QSRecord& r) { tabs.setLocalValue(Value("Cooking"), "TopicTitle", r); }, false, 1, ""},
        {"a topic while topics travel", [&](QSRecord& r) { tabs.setLocalValue(Value("Cooking"), "TopicTitle", r); }, true, 1, "Cooking"},
    };
    for (const auto& c : cases) {
        auto record = b->syncDataOf("Mail").record();
        ASSERT_TRUE(record) << c.name;
        c.edit(*record);
        modifyOnServer(*b, {*record}, {});
        vx_defaults()->setBool(c.topicsTravel, "KRTTabClusteringSyncEnabled");
        EXPECT_EQ(b->sync(), 0u) << c.name;
        vx_defaults()->removeObject("KRTTabClusteringSyncEnabled");
        EXPECT_EQ(b->syncDataOf("Mail").minimumAPIVersion(), c.version) << c.name;
        EXPECT_EQ(b->text("Mail", "TopicTitle"), c.topic) << c.name;
    }
}

// This user's first placement record of a tab group that names a tab this device does not have:
// the tab this device selected stays, and the kept copy of the record no longer claims the choice.
TEST_F(CloudTabGroupSyncCoordinatorTest, AParticipantRecordNamingAnUnknownTabLeavesTheSelectedTab) {
    auto devices = syncedPair({{"Mail", "https://mail.example/"}, {"News", "https://news.example/"}});
    auto& a = devices.first;
    auto& b = devices.second;
    ASSERT_TRUE(a->collection()->setLastSelectedChildID(a->find("News")->localID, a->find("Work")));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    ASSERT_EQ(b->collection()->lastSelectedChildID(b->find("Work")), b->find("News")->localID);

    const QSRecordZoneID zone = b->coordinator()->bookmarksRecordZoneID();
    QSRecord extras(CloudTabGroupParticipantExtrasRecordType, QSRecordID("TabGroupExtras_" + b->serverID("Work"), zone));
    extras.setObject("TabGroup", QSRecordValue(QSReference{QSRecordID(b->serverID("Work"), zone)}));
    extras.setObject("LastSelectedTab", QSRecordValue(QSReference{QSRecordID("GONE", zone)}));
    const auto elsewhere = KRTCRDTGeneration().nextGenerationForDeviceIdentifier("elsewhere").nextGenerationForDeviceIdentifier("elsewhere");
    lumora_setGeneration(extras, elsewhere, "LastSelectedTab");
    lumora_setMinimumAPIVersion(extras, 3);
    modifyOnServer(*b, {extras}, {});
    EXPECT_EQ(b->sync(), 0u);

    EXPECT_EQ(b->collection()->lastSelectedChildID(b->find("Work")), b->find("News")->localID);
    const QNBookmarkSyncData syncData = b->syncDataOf("Work");
    const QSRecord* kept = syncData.auxiliaryRecordForKey(tabGroupParticipantExtrasRecordAuxiliaryRecordKey);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->recordID(), extras.recordID());
    EXPECT_FALSE(lumora_generationForKey(*kept, "LastSelectedTab").isValid());
    EXPECT_NE(syncData.generationForKey("LastSelectedTab"), elsewhere);
}

TEST_F(CloudTabGroupSyncCoordinatorTest, ThisDevicesDeviceFolderOutlivesItsExpiredRecords) {
    auto [a, b] = deviceFolderPair();
    EXPECT_EQ(b->tree(), "Laptop[Mail<https://mail.example/> News<https://news.example/>]");
    for (TabDevice* d : {a.get(), b.get()}) EXPECT_EQ(d->accessor().folderTypeWithFolder(d->find("Laptop")), QNDeviceFolderSubtype);
    EXPECT_EQ(b->text("Laptop", "CreationDeviceIdentifier"), a->deviceIdentifier()) << "made by another device";
    auto lifetime = [&](TabDevice& d) {
        auto expiration = CloudTabGroupRecordExpirationDate(*d.syncDataOf("Laptop").record());
        return expiration ? expiration->secondsSince(outside::dispatch::wallNow()) : 0.0;
    };
    EXPECT_NEAR(lifetime(*a), CloudTabGroupSyncCoordinator::kDeviceFolderRecordLifetime, 600);
    // The server itself deletes the folder's record when that time comes, unless it is renewed.
    auto serverDeletesAt = [&](TabDevice& d, const std::string& title) -> std::optional<double> {
        auto storage = outside::nimbra::openSQLiteStorage((home / "records.db").string());
        EXPECT_TRUE(storage);
        auto txn = (*storage)->begin();
        auto alice = (*txn)->accountByName("alice");
        auto row = (*txn)->record(d.container()->containerIdentifier(), (*alice)->id, d.coordinator()->bookmarksRecordZoneID().zoneName,
                                  d.serverID(title));
        EXPECT_TRUE(row && *row);
        return row && *row ? (*row)->expiresAt : std::nullopt;
    };
    auto deletesAt = serverDeletesAt(*a, "Laptop");
    ASSERT_TRUE(deletesAt);
    EXPECT_NEAR(*deletesAt - outside::dispatch::wallNow().secondsSinceReferenceDate, CloudTabGroupSyncCoordinator::kDeviceFolderRecordLifetime, 600);
    EXPECT_FALSE(serverDeletesAt(*a, "Mail")) << "only the folder's own record has a lifetime";

    // The server lets the record of a tab go: A keeps the tab and saves the whole folder again
    // with its next change there.
    modifyOnServer(*b, {}, {QSRecordID(a->serverID("Mail"), a->coordinator()->bookmarksRecordZoneID())});
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->tree(), "Laptop[Mail<https://mail.example/> News<https://news.example/>]");
    EXPECT_TRUE(a->syncDataOf("Mail").hasRecordExpired());
    EXPECT_FALSE(a->syncDataOf("Mail").record());
    ASSERT_TRUE(a->addTab("Laptop", "Chat", "https://chat.example/"));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_FALSE(a->syncDataOf("Mail").hasRecordExpired());
    auto c = device("C");
    EXPECT_EQ(c->sync(), 0u);
    EXPECT_EQ(c->tree(), "Laptop[Mail<https://mail.example/> News<https://news.example/> Chat<https://chat.example/>]");

    // Another device's folder whose record outlived its lifetime counts as gone there.
    QSRecord expired = *a->syncDataOf("Laptop").record();
    CloudTabGroupSetRecordExpiration(expired, -1);
    modifyOnServer(*a, {expired}, {});
    EXPECT_EQ(c->sync(), 0u);
    EXPECT_EQ(c->tree(), "");
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->tree(), "Laptop[Mail<https://mail.example/> News<https://news.example/> Chat<https://chat.example/>]");
    EXPECT_TRUE(a->syncDataOf("Laptop").hasRecordExpired());
}

// A device folder that an earlier version of the file kept as this device's by its subtype,
// with no "CreationDeviceIdentifier": once the engine opens the file it is this device's, and
// its record lapsing on the server does not take it, with its tabs, away.
TEST_F(CloudTabGroupSyncCoordinatorTest, AnEarlierFilesDeviceFolderOfThisDeviceStaysThisDevices) {
    auto [a, b] = deviceFolderPair();
    ASSERT_TRUE(a->accessor().setValues({{"CreationDeviceIdentifier", Value()}}, a->find("Laptop")));
    const auto& connection = a->db()->connection();
    ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, "UPDATE items SET subtype = 12 WHERE id = ?", {Value(a->find("Laptop")->localID)}),
              SQLITE_DONE);
    ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(connection, nullptr, "PRAGMA user_version = 3", {}), SQLITE_DONE);

    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->accessor().folderTypeWithFolder(a->find("Laptop")), QNDeviceFolderSubtype);
    EXPECT_EQ(a->text("Laptop", "CreationDeviceIdentifier"), a->deviceIdentifier());
    EXPECT_FALSE(a->accessor().copyStateValueForKey(QNEarlierThisDeviceFoldersStateKey, a->db())) << "stamped once";

    QSRecord expired = *a->syncDataOf("Laptop").record();
    CloudTabGroupSetRecordExpiration(expired, -1);
    modifyOnServer(*b, {expired}, {});
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->tree(), "Laptop[Mail<https://mail.example/> News<https://news.example/>]");
}

// Observers told of a fetched record of an item deleted here, whose deletion has not gone up yet,
// get that item's UUID.
TEST_F(CloudTabGroupSyncCoordinatorTest, ObserversOfARecordOfAnItemDeletedHereGetItsUUID) {
    auto [a, b] = syncedPair({{"Mail", "https://mail.example/"}});
    struct UUIDsByRecordName : CloudTabGroupSyncCoordinatorObserving {
        std::map<std::string, std::vector<std::string>> uuids;
        void syncCoordinatorDidFetchRecord(CloudTabGroupSyncCoordinator*, const QSRecord& record, const std::string& uuid, bool) override {
            uuids[record.recordID().recordName].push_back(uuid);
        }
    };
    const std::string mail = a->serverID("Mail");
    const std::string uuid = a->uuidOf("Mail");
    ASSERT_FALSE(uuid.empty());
    ASSERT_TRUE(a->remove("Mail"));
    ASSERT_TRUE(b->rename("Mail", "Inbox"));
    ASSERT_EQ(b->sync(), 0u);
    auto observer = std::make_shared<UUIDsByRecordName>();
    a->coordinator()->registerSyncObserver(observer);
    EXPECT_EQ(a->sync(), 0u);
    // First the server's copy, met by the refused save of the deletion; once the deletion is
    // sent no item stands for the record any more.
    ASSERT_TRUE(observer->uuids.contains(mail));
    EXPECT_EQ(observer->uuids[mail].front(), uuid);
    EXPECT_EQ(a->tree(), "Work[]");
}

// Observers hear that an item was made only for a record that left one behind: one whose
// handling was rolled back after its item was made (a scoped bookmark list named without the
// top-list prefix) made nothing.
TEST_F(CloudTabGroupSyncCoordinatorTest, ObserversAreToldOfAMadeItemOnlyWhenItStays) {
    auto [a, b] = syncedPair({{"Mail", "https://mail.example/"}});
    struct Told : CloudTabGroupSyncCoordinatorObserving {
        std::map<std::string, std::pair<std::string, bool>> byRecordName;
        void syncCoordinatorDidFetchRecord(CloudTabGroupSyncCoordinator*, const QSRecord& record, const std::string& uuid, bool created) override {
            byRecordName[record.recordID().recordName] = {uuid, created};
        }
    };
    const QSRecordZoneID zone = b->coordinator()->bookmarksRecordZoneID();
    struct Case {
        QSRecord record;
        bool created;
    };
    const std::vector<Case> cases = {
        {QSRecord("TabGroupScopedBookmarkList", QSRecordID("ScopedList-Unprefixed", zone)), false},
        {QSRecord("TabGroupTab", QSRecordID("Tab-New", zone)), true},
    };
    auto observer = std::make_shared<Told>();
    b->coordinator()->registerSyncObserver(observer);
    for (const auto& [record, created] : cases) {
        const std::string& name = record.recordID().recordName;
        SCOPED_TRACE(name);
        CloudTabGroupSyncCoordinatorTestAccess::fetchRecord(*b->coordinator(), record, *b->collection(), testGroup());
        ASSERT_TRUE(observer->byRecordName.contains(name));
        const auto& [uuid, told] = observer->byRecordName[name];
        EXPECT_EQ(told, created);
        EXPECT_EQ(uuid.empty(), !created);
        EXPECT_EQ(b->collection()->bookmarkWithServerID(name, false) != nullptr, created);
    }
}

// Once a full fetch after an expired token is in, every item it did not name is gone from the
// server and goes here too, also one deleted here whose deletion waits to be sent: that deletion
// is of a record the server no longer has.
TEST_F(CloudTabGroupSyncCoordinatorTest, TheEndOfAFullFetchTakesAwayWhatItDidNotNameAlsoWhenDeletedHere) {
    auto [a, b] = syncedPair({{"Mail", "https://mail.example/"}, {"News", "https://news.example/"}, {"Chat", "https://chat.example/"}});
    struct Case {
        std::string title;
        bool confirmed;
        bool deletedHere;
    };
    const std::vector<Case> cases = {
        {"Mail", false, true},
        {"News", false, false},
        {"Chat", true, false},
    };
    std::map<std::string, std::string> serverIDs;
    for (const auto& c : cases) serverIDs[c.title] = a->serverID(c.title);
    auto& collection = *a->collection();
    ASSERT_TRUE(collection.beginHandlingExpiredServerChangeTokenError());
    // What the full fetch names is confirmed; the work tab group too, so it stays.
    ASSERT_TRUE(collection.markBookmarkAsValidAfterHandlingExpiredServerChangeTokenErrorWithServerID(a->serverID("Work")));
    for (const auto& c : cases) {
        if (c.confirmed) ASSERT_TRUE(collection.markBookmarkAsValidAfterHandlingExpiredServerChangeTokenErrorWithServerID(serverIDs[c.title]));
        if (c.deletedHere) ASSERT_TRUE(a->remove(c.title));
    }
    CloudTabGroupSyncCoordinatorTestAccess::finishExpiredTokenRecovery(*a->coordinator(), a->collection(), testGroup());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(collection.bookmarkWithServerID(serverIDs[c.title], false) != nullptr, c.confirmed);
    }
    EXPECT_FALSE(collection.isHandlingExpiredServerChangeTokenError());
    EXPECT_EQ(a->pendingChanges(), 0u) << "a deletion of a record the server no longer has is still to be sent";
    EXPECT_EQ(a->tree(), "Work[Chat<https://chat.example/>]");
}

// A coordinator that goes away while its sync waits for the server still ends that sync, once,
// with result 4, whichever step was waiting.
TEST_F(CloudTabGroupSyncCoordinatorTest, ASyncWhoseCoordinatorGoesAwayMidwayStillEndsOnce) {
    struct DropsAt : CloudTabGroupSyncCoordinatorObserving {
        std::string moment;
        std::function<void()> drop;
        void fire(const char* now) {
            // At once: the callback that tells this holds the coordinator until it returns.
            if (moment == now && drop) std::exchange(drop, nullptr)();
        }
        void syncCoordinatorDidBeginSyncUp(CloudTabGroupSyncCoordinator*) override { fire("sync up"); }
        void syncCoordinatorDidBeginSyncDown(CloudTabGroupSyncCoordinator*, const std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>&) override {
            fire("zone fetch");
        }
        void syncCoordinatorDidFetchRecord(CloudTabGroupSyncCoordinator*, const QSRecord&, const std::string&, bool) override { fire("record"); }
    };
    for (const std::string moment : {"sync up", "zone fetch", "record"}) {
        SCOPED_TRACE(moment);
        auto devices = syncedPair({{"Mail", "https://mail.example/"}});
        auto& a = devices.first;
        auto& b = devices.second;
        ASSERT_TRUE(b->rename("Mail", "Inbox"));
        ASSERT_EQ(b->sync(), 0u);
        ASSERT_TRUE(a->rename("Work", "Office"));
        auto observer = std::make_shared<DropsAt>();
        observer->moment = moment;
        observer->drop = [device = a.get()] { device->dropCoordinator(); };
        a->coordinator()->registerSyncObserver(observer);
        auto results = std::make_shared<std::vector<std::uint64_t>>();
        runMainUntilFinished([&](std::function<void()> finished) {
            a->coordinator()->beginSyncing(testGroup(), true, [results, finished](std::uint64_t result, std::optional<outside::Error>) {
                results->push_back(result);
                finished();
            });
        });
        // A second answer would follow the first closely.
        runMainUntilFinished([](std::function<void()> finished) {
            outside::dispatch::Queue::main()->after(std::chrono::milliseconds(100), finished);
        });
        EXPECT_FALSE(a->coordinator()) << "the coordinator was not let go";
        EXPECT_EQ(*results, std::vector<std::uint64_t>{4});
    }
}

// A record the server no longer has takes its item away here, also one deleted here whose
// deletion has not gone up yet: that deletion is not sent any more.
TEST_F(CloudTabGroupSyncCoordinatorTest, ARecordGoneFromTheServerTakesAnItemDeletedHereWithIt) {
    auto [a, b] = syncedPair({{"Mail", "https://mail.example/"}, {"News", "https://news.example/"}});
    const QSRecordID mail(a->serverID("Mail"), a->coordinator()->bookmarksRecordZoneID());
    const QSRecordID news(a->serverID("News"), mail.zoneID);
    ASSERT_TRUE(a->remove("Mail"));
    ASSERT_EQ(a->pendingChanges(), 1u);
    for (const auto& gone : {mail, news}) {
        CloudTabGroupSyncCoordinatorTestAccess::handleDeletedRecord(*a->coordinator(), gone, "TabGroupTab", *a->collection(), testGroup());
        EXPECT_FALSE(a->collection()->bookmarkWithServerID(gone.recordName, false)) << gone.recordName;
    }
    EXPECT_EQ(a->pendingChanges(), 0u) << "the deletion of a record the server no longer has is still to be sent";
    EXPECT_EQ(a->tree(), "Work[]");
}

// A tab of this device's device folder that another device deleted goes here too, and stays
// gone when the folder is saved again with its next change.
TEST_F(CloudTabGroupSyncCoordinatorTest, ATabDeletedElsewhereLeavesThisDevicesDeviceFolder) {
    auto [a, b] = deviceFolderPair();
    const std::string mail = a->serverID("Mail");
    ASSERT_TRUE(b->remove("Mail"));
    ASSERT_EQ(b->sync(), 0u);
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(a->tree(), "Laptop[News<https://news.example/>]");
    EXPECT_FALSE(a->collection()->bookmarkWithServerID(mail, false)) << "kept as an expired record";
    ASSERT_TRUE(a->addTab("Laptop", "Chat", "https://chat.example/"));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), "Laptop[News<https://news.example/> Chat<https://chat.example/>]");
}

// What the merge of sync up answers for a refused save, by the refusal's kind and the record:
// the record saved again as it is, the item's sync data reset and its record fetched again, the
// server's copy applied, or nothing (with the merge failed or not).
TEST_F(CloudTabGroupSyncCoordinatorTest, RefusedSavesAreRetriedResetMergedOrDropped) {
    auto [a, b] = syncedPair({{"Mail", "https://mail.example/"}});
    ASSERT_TRUE(b->rename("Mail", "Inbox"));
    ASSERT_EQ(b->sync(), 0u);
    const QSRecord mail = *a->syncDataOf("Mail").record();
    const QSRecord serverMail = *b->syncDataOf("Inbox").record();
    const QSRecordZoneID zone = a->coordinator()->bookmarksRecordZoneID();
    // An item standing under the default profile's record name, whose sync data is reset.
    ASSERT_TRUE(a->addTabGroup("Spare"));
    ASSERT_TRUE(a->accessor().setServerId(KRTDefaultProfileIdentifier, a->find("Spare")));
    ASSERT_TRUE(a->collection()->updateSyncDataForBookmark(a->find("Spare"), [&zone](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        syncData.setRecord(QSRecord("TabGroup", QSRecordID(KRTDefaultProfileIdentifier, zone)));
        return syncData;
    }));

    using Kind = CloudBookmarkStoreMergeKind;
    const QSRecordID moved("Moved", zone);
    enum class Answer { Nothing, Local, Server };
    struct Case {
        QSRecord local;
        std::optional<QSRecord> remote;
        Kind kind;
        Answer answer;
        bool successful;
    };
    const Case cases[] = {
        {QSRecord("TabGroupScopedBookmarkList", QSRecordID("TopScopedBookmarkList_G1", zone)), std::nullopt, Kind::CloudBookmarkStoreMergeKindRecordRejected,
         Answer::Local, true},
        {QSRecord("Profile", QSRecordID(KRTDefaultProfileIdentifier, zone)), std::nullopt, Kind::CloudBookmarkStoreMergeKindRecordRejected, Answer::Local, true},
        {QSRecord("TabGroup", QSRecordID(KRTDefaultProfileIdentifier, zone)), std::nullopt, Kind::CloudBookmarkStoreMergeKindRecordRejected, Answer::Nothing,
         true},
        {mail, serverMail, Kind::CloudBookmarkStoreMergeKindRecordRejected, Answer::Nothing, false},
        {mail, std::nullopt, Kind::CloudBookmarkStoreMergeKindServerRecordMissing, Answer::Nothing, true},
        {mail, std::nullopt, Kind::CloudBookmarkStoreMergeKindServerRecordChanged, Answer::Nothing, true},
        {QSRecord("TabGroupTab", moved), serverMail, Kind::CloudBookmarkStoreMergeKindServerRecordChanged, Answer::Nothing, true},
        {mail, std::nullopt, static_cast<Kind>(7), Answer::Nothing, false},
        // Last: applying the server's copy takes its title.
        {mail, serverMail, Kind::CloudBookmarkStoreMergeKindServerRecordChanged, Answer::Server, true},
    };
    auto& coordinator = *a->coordinator();
    for (const auto& c : cases) {
        const std::string label = c.local.recordID().recordName + " kind " + std::to_string(static_cast<std::int64_t>(c.kind));
        auto& movedRecordIDs = CloudTabGroupSyncCoordinatorTestAccess::recordIDsMovedBetweenZones(coordinator);
        movedRecordIDs = {moved};
        bool successful = !c.successful;
        auto merged = CloudTabGroupSyncCoordinatorTestAccess::mergedRecord(coordinator, c.local, c.remote, c.kind, successful, *a->collection(), testGroup());
        EXPECT_EQ(successful, c.successful) << label;
        EXPECT_EQ(movedRecordIDs.contains(moved), c.local.recordID() != moved) << label << ": only the moved copy leaves the set";
        switch (c.answer) {
            case Answer::Nothing:
                EXPECT_FALSE(merged) << label;
                EXPECT_TRUE(a->find("Mail")) << label << ": only the server's copy, applied, renames the tab";
                break;
            case Answer::Local:
                ASSERT_TRUE(merged) << label;
                EXPECT_EQ(merged->recordID(), c.local.recordID()) << label;
                EXPECT_EQ(merged->recordType(), c.local.recordType()) << label;
                break;
            case Answer::Server:
                EXPECT_TRUE(a->find("Inbox")) << label;
                break;
        }
    }
    EXPECT_FALSE(a->syncDataOf("Spare").record()) << "the default profile's sync data was not reset";
    EXPECT_TRUE(a->collection()->recordIDsToRefresh().contains(QSRecordID(KRTDefaultProfileIdentifier, zone)));
}

// Each kind of record makes the local item of its kind, of the library's item type and subtype;
// every device's folder is a device entry, which names the device that made it.
TEST_F(CloudTabGroupSyncCoordinatorTest, FetchedRecordsMakeItemsOfTheirKind) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_NE(a->deviceIdentifier(), b->deviceIdentifier());
    ASSERT_TRUE(a->addProfile("Home"));
    ASSERT_TRUE(a->addTabGroup("Work"));
    ASSERT_TRUE(a->addTab("Work", "Mail", "https://mail.example/"));
    ASSERT_TRUE(a->addDeviceFolder("Laptop"));
    ASSERT_TRUE(a->addDeviceFolder("Desk", Value(b->deviceIdentifier())));
    ASSERT_TRUE(a->addDeviceFolder("Shelf", Value()));
    ASSERT_EQ(a->sync(), 0u);
    ASSERT_EQ(b->sync(), 0u);
    struct Case {
        const char* title;
        std::int64_t itemType;
        std::int64_t subtype;
    };
    const Case cases[] = {
        {"Home", 1, 6}, {"Work", 1, 0}, {"Mail", 0, 0}, {"Laptop", 1, 5}, {"Desk", 1, 5}, {"Shelf", 1, 5},
    };
    for (const auto& c : cases) {
        auto item = b->find(c.title);
        ASSERT_TRUE(item) << c.title;
        EXPECT_EQ(b->accessor().itemTypeWithItem(item), c.itemType) << c.title;
        const std::int64_t subtype = c.itemType == 1 ? b->accessor().folderTypeWithFolder(item) : b->accessor().bookmarkTypeWithBookmark(item);
        EXPECT_EQ(subtype, c.subtype) << c.title;
    }
}

// The fields of profiles and device folders reach the other device with their classes.
TEST_F(CloudTabGroupSyncCoordinatorTest, ProfileAndDeviceFolderFieldsReachTheOtherDevice) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_TRUE(a->addProfile("Home"));
    ASSERT_TRUE(a->addDeviceFolder("Laptop"));
    const std::vector<std::tuple<std::string, std::string, Value>> fields{
        {"Home", "SymbolImageName", Value("house")},
        {"Home", "CustomFavoritesFolderServerID", Value("FAVORITES")},
        {"Home", "CustomStartPageSectionsData", Value(outside::Data{1, 2, 3})},
        {"Laptop", "DeviceTypeIdentifier", Value("laptop")},
    };
    for (const auto& [title, key, value] : fields) ASSERT_TRUE(a->accessor().setValue(value, key, a->find(title))) << key;
    ASSERT_EQ(a->sync(), 0u);
    ASSERT_EQ(b->sync(), 0u);
    for (const auto& [title, key, value] : fields) EXPECT_EQ(b->accessor().copyValueForKey(key, b->find(title)), value) << key;

    // While the browser default turns the start page sections' sync off, new sections from the
    // other device are not taken; the profile's other fields still are.
    auto defaults = lumora_browserDefaults();
    defaults->setBool(false, KRTEnableLumoraProfileStartPageSyncingKey);
    ASSERT_TRUE(a->accessor().setValue(Value(outside::Data{4, 5}), "CustomStartPageSectionsData", a->find("Home")));
    ASSERT_TRUE(a->accessor().setValue(Value("tree"), "SymbolImageName", a->find("Home")));
    ASSERT_EQ(a->sync(), 0u);
    ASSERT_EQ(b->sync(), 0u);
    defaults->removeObject(KRTEnableLumoraProfileStartPageSyncingKey);
    EXPECT_EQ(b->accessor().copyValueForKey("CustomStartPageSectionsData", b->find("Home")), Value(outside::Data{1, 2, 3}));
    EXPECT_EQ(b->accessor().copyValueForKey("SymbolImageName", b->find("Home")), Value("tree"));
}

TEST_F(CloudTabGroupSyncCoordinatorTest, AProfileFromAnotherDeviceGetsItsDataDirectoryUntilItIsRemovedThere) {
    auto a = device("A");
    auto b = device("B");
    struct Preferences : KRTProfilePreferenceManager {
        std::vector<std::string> removed;
        void didRemoveProfileWithIdentifier(const std::string& identifier, bool hasMultipleProfiles) override {
            removed.push_back(identifier + (hasMultipleProfiles ? " others left" : " none left"));
        }
    };
    auto preferences = std::make_shared<Preferences>();
    auto data = std::make_shared<KRTProfileDataManager>(home.path() / "Profiles");
    auto observer = std::make_shared<CloudTabGroupSyncObserver>(b->collection(), preferences, data);
    b->coordinator()->registerSyncObserver(observer);
    ASSERT_TRUE(a->addProfile("Home"));
    ASSERT_TRUE(a->addProfile("Games"));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    const auto directory = data->directoryForProfileWithIdentifier(b->uuidOf("Home"));
    ASSERT_FALSE(directory.empty());
    EXPECT_TRUE(std::filesystem::is_directory(directory));
    EXPECT_TRUE(preferences->removed.empty());
    const std::string serverID = a->serverID("Home");
    ASSERT_TRUE(a->remove("Home"));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), "Games[]");
    EXPECT_FALSE(std::filesystem::exists(directory));
    EXPECT_EQ(preferences->removed, std::vector<std::string>{serverID + " others left"});
    EXPECT_TRUE(std::filesystem::is_directory(data->directoryForProfileWithIdentifier(b->uuidOf("Games"))));
    // Identifiers that are no UUID name no directory.
    EXPECT_TRUE(data->directoryForProfileWithIdentifier("../Home").empty());
}

TEST_F(CloudTabGroupSyncCoordinatorTest, ProfileSettingsTravelAsTheirOwnRecords) {
    auto a = device("A");
    auto b = device("B");
    auto setting = [](TabDevice& d, const std::string& name) -> std::string {
        auto value = d.collection()->settingValue(name, d.find("Home"));
        if (!value) return "absent";
        return value->asString() ? *value->asString() : value->asInt64() ? std::to_string(*value->asInt64()) : "?";
    };
    ASSERT_TRUE(a->addProfile("Home"));
    ASSERT_TRUE(a->collection()->setSettingValue(Value("https://start.example/"), "HomePage", a->find("Home")));
    ASSERT_TRUE(a->collection()->setSettingValue(Value(std::int64_t{3}), "Columns", a->find("Home")));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(setting(*b, "HomePage"), "https://start.example/");
    EXPECT_EQ(setting(*b, "Columns"), "3");
    EXPECT_EQ(b->pendingChanges(), 0u);

    // A change on B comes back; a removal on A goes everywhere; the profile's other fields stay.
    ASSERT_TRUE(b->collection()->setSettingValue(Value("https://b.example/"), "HomePage", b->find("Home")));
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(setting(*a, "HomePage"), "https://b.example/");
    // Changed on both, last on A (two changes there): A's goes over B's within A's sync.
    ASSERT_TRUE(b->collection()->setSettingValue(Value("https://b2.example/"), "HomePage", b->find("Home")));
    EXPECT_EQ(b->sync(), 0u);
    ASSERT_TRUE(a->collection()->setSettingValue(Value("https://a1.example/"), "HomePage", a->find("Home")));
    ASSERT_TRUE(a->collection()->setSettingValue(Value("https://a2.example/"), "HomePage", a->find("Home")));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_TRUE(a->collection()->allSettingsChangesForParentWithID(a->find("Home")->localID).empty()) << "sent over B's";
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(setting(*b, "HomePage"), "https://a2.example/");
    EXPECT_EQ(setting(*a, "HomePage"), "https://a2.example/");
    ASSERT_TRUE(a->collection()->setSettingValue(Value(), "Columns", a->find("Home")));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(setting(*b, "Columns"), "absent");
    EXPECT_EQ(setting(*a, "Columns"), "absent");
    EXPECT_TRUE(a->collection()->allSettingsChangesForParentWithID(a->find("Home")->localID).empty()) << "nothing left to send";
    EXPECT_EQ(b->tree(), "Home[]");
    // A device that comes later gets what is left.
    auto c = device("C");
    EXPECT_EQ(c->sync(), 0u);
    EXPECT_EQ(setting(*c, "HomePage"), "https://a2.example/");
    EXPECT_EQ(setting(*c, "Columns"), "absent");
}

// A setting changed on two devices, last here, goes over the server's copy, also when another
// setting of the item changed here after it: that later change is not taken for this one's.
TEST_F(CloudTabGroupSyncCoordinatorTest, ANewerSettingChangeGoesBackWhenAnotherSettingOfTheItemChangedAfterIt) {
    auto a = device("A");
    auto b = device("B");
    auto setting = [](TabDevice& d, const std::string& name) -> std::string {
        auto value = d.collection()->settingValue(name, d.find("Home"));
        return value && value->asString() ? *value->asString() : "absent";
    };
    ASSERT_TRUE(a->addProfile("Home"));
    ASSERT_TRUE(a->collection()->setSettingValue(Value("https://start.example/"), "HomePage", a->find("Home")));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    ASSERT_TRUE(b->collection()->setSettingValue(Value("https://b.example/"), "HomePage", b->find("Home")));
    EXPECT_EQ(b->sync(), 0u);
    ASSERT_TRUE(a->collection()->setSettingValue(Value("https://a1.example/"), "HomePage", a->find("Home")));
    ASSERT_TRUE(a->collection()->setSettingValue(Value("https://a2.example/"), "HomePage", a->find("Home")));
    ASSERT_TRUE(a->collection()->setSettingValue(Value("dark"), "Appearance", a->find("Home")));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    for (auto* d : {a.get(), b.get()}) {
        EXPECT_EQ(setting(*d, "HomePage"), "https://a2.example/");
        EXPECT_EQ(setting(*d, "Appearance"), "dark");
    }
}

// A deleted profile's settings records are deleted on the server with it; a failed sync keeps
// them for the next.
TEST_F(CloudTabGroupSyncCoordinatorTest, ADeletedProfileTakesItsSettingsRecordsFromTheServer) {
    auto a = device("A");
    auto b = device("B");
    ASSERT_TRUE(a->addProfile("Home"));
    ASSERT_TRUE(a->collection()->setSettingValue(Value("https://start.example/"), "HomePage", a->find("Home")));
    ASSERT_TRUE(a->collection()->setSettingValue(Value(std::int64_t{3}), "Columns", a->find("Home")));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    ASSERT_TRUE(b->collection()->settingValue("HomePage", b->find("Home")));

    ASSERT_TRUE(a->remove("Home"));
    std::vector<QSRecordID> settingIDs;
    for (const auto& change : a->collection()->settingsChangesForAllDeletedSettings()) {
        ASSERT_TRUE(change.record);
        EXPECT_EQ(change.changeType, 2);
        settingIDs.push_back(change.record->recordID());
    }
    ASSERT_EQ(settingIDs.size(), 2u);
    auto onServer = [&] {
        std::size_t found = 0;
        auto fetch = std::make_shared<QSFetchRecordsOperation>(settingIDs);
        runMainUntilFinished([&](std::function<void()> finished) {
            fetch->fetchRecordsCompletionBlock = [&found, finished](std::map<QSRecordID, QSRecord> records, auto) {
                found = records.size();
                finished();
            };
            a->container()->privateCloudDatabase()->addOperation(fetch);
        });
        return found;
    };
    EXPECT_EQ(onServer(), 2u);

    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::NotAuthenticated), std::nullopt, 1});
    EXPECT_NE(a->sync(), 0u);
    EXPECT_EQ(a->collection()->settingsChangesForAllDeletedSettings().size(), 2u);
    EXPECT_EQ(onServer(), 2u);

    EXPECT_EQ(a->sync(), 0u);
    EXPECT_TRUE(a->collection()->settingsChangesForAllDeletedSettings().empty());
    EXPECT_EQ(onServer(), 0u);
    EXPECT_EQ(b->sync(), 0u);
    EXPECT_EQ(b->tree(), "");
    EXPECT_TRUE(b->collection()->settingsChangesForAllDeletedSettings().empty()) << "a deletion fetched leaves nothing to send";
    EXPECT_EQ(b->pendingChanges(), 0u);
}

TEST_F(CloudTabGroupSyncCoordinatorTest, RandomEditsOnTwoDevicesConverge) {
    for (int run = 0; run < 8; ++run) {
        auto storage = outside::nimbra::openSQLiteStorage((home / ("records-" + std::to_string(run) + ".db")).string());
        ASSERT_TRUE(storage);
        server = NimbraServer::make(*storage);
        auto a = std::make_unique<TabDevice>(server, "A" + std::to_string(run), home.path());
        auto b = std::make_unique<TabDevice>(server, "B" + std::to_string(run), home.path());
        ASSERT_EQ(a->migrate(), 0u);
        ASSERT_EQ(b->migrate(), 0u);
        std::mt19937 random(20261219u + static_cast<unsigned>(run));
        int made = 0;
        auto groupsOf = [](TabDevice& d) {
            std::vector<QNBookmarkItemRef> groups;
            for (auto id : d.accessor().copyLocalIDsInFolderWithLocalID(BookmarksRootID, d.db()).value_or(std::vector<std::int64_t>{})) {
                if (id > BookmarksReadingListID) groups.push_back(d.accessor().copyItemWithLocalID(id, d.db()));
            }
            return groups;
        };
        auto pick = [&random](const auto& items) { return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(random)]; };
        for (int step = 0; step < 20; ++step) {
            TabDevice& d = random() % 2 ? *a : *b;
            auto groups = groupsOf(d);
            const int action = static_cast<int>(random() % 7);
            const auto& access = d.accessor();
            if (action == 0 || groups.empty()) {
                d.collection()->createTabGroup("G" + std::to_string(made++), BookmarksRootID);
                continue;
            }
            auto group = pick(groups);
            auto tabs = access.copyLocalIDsInFolderWithLocalID(group->localID, d.db()).value_or(std::vector<std::int64_t>{});
            if (action <= 2 || tabs.empty()) {
                auto tab = access.createBookmark(0, group->localID, static_cast<std::int64_t>(random() % (tabs.size() + 1)), d.db());
                access.setValue(Value("T" + std::to_string(made++)), "Title", tab);
                access.setValue(Value("https://t.example/" + std::to_string(made)), "URL", tab);
            } else if (action == 3) {
                access.setValue(Value("R" + std::to_string(made++)), "Title", access.copyItemWithLocalID(pick(tabs), d.db()));
            } else if (action == 4) {
                access.moveItem(access.copyItemWithLocalID(pick(tabs), d.db()), pick(groups)->localID, static_cast<std::int64_t>(random() % 3));
            } else if (action == 5) {
                d.collection()->deleteBookmark(access.copyItemWithLocalID(pick(tabs), d.db()), true);
            } else if (random() % 3 == 0) {
                d.collection()->deleteBookmark(group, true);
            } else {
                access.setValue(Value("N" + std::to_string(made++)), "Title", group);
            }
            if (random() % 4 == 0) {
                EXPECT_EQ(d.sync(), 0u) << "run " << run << " step " << step;
            }
        }
        for (int round = 0; round < 4 && (round < 2 || a->tree() != b->tree()); ++round) {
            EXPECT_EQ(a->sync(), 0u) << "run " << run;
            EXPECT_EQ(b->sync(), 0u) << "run " << run;
        }
        EXPECT_EQ(a->tree(), b->tree()) << "run " << run;
    }
}

// Records the sync reports the coordinator makes to the process's analytics logger.
struct RecordingSyncAnalytics : KRTAnalyticsLogger {
    std::mutex mutex;
    std::vector<std::string> began;
    std::vector<std::uint64_t> finished;
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void reportSyncOperationDidBeginWithGroup(const std::optional<QSOperationGroup>& group) override {
        std::lock_guard lock(mutex);
        began.emplace_back(group ? group->name : "");
    }
    void reportSyncOperationDidFinishWithResult(std::uint64_t result, const std::optional<outside::Error>&,
                                                const std::optional<QSOperationGroup>&) override {
        std::lock_guard lock(mutex);
        finished.push_back(result);
    }
};

TEST_F(CloudTabGroupSyncCoordinatorTest, EveryRunEndingIsReportedAndOnlySuccessesAreCounted) {
    auto analytics = std::make_shared<RecordingSyncAnalytics>();
    KRTAnalyticsLogger::setSharedLogger(analytics);
    auto defaults = lumora_browserDefaults();
    const auto key = CloudTabGroupSyncCoordinator::kPeriodicSyncSuccessesCountKey;
    const std::int64_t before = defaults->integerForKey(key);

    auto fresh = std::make_unique<TabDevice>(server, "Fresh", home.path());
    EXPECT_EQ(fresh->sync(), 1u);  // not migrated: ends before a run begins
    EXPECT_EQ(defaults->integerForKey(key), before);

    auto a = device("A");
    const std::int64_t afterSetUp = defaults->integerForKey(key);
    const std::size_t beganBefore = analytics->began.size();
    ASSERT_TRUE(a->addTabGroup("Work"));
    EXPECT_EQ(a->sync(), 0u);
    EXPECT_EQ(defaults->integerForKey(key), afterSetUp + 1);
    KRTAnalyticsLogger::setSharedLogger(nullptr);

    std::lock_guard lock(analytics->mutex);
    ASSERT_FALSE(analytics->finished.empty());
    EXPECT_EQ(analytics->finished.front(), 1u);
    EXPECT_EQ(analytics->finished.back(), 0u);
    EXPECT_EQ(analytics->began.size(), beganBefore + 1);
    EXPECT_EQ(analytics->began.back(), testGroup().name);
}

}  // namespace tab_group_sync_tests
