// Shared tab groups between two accounts of one in-process record server: alice shares a tab
// group, bob accepts it by its link and gets its tabs, edits travel both ways, and presence
// moves reach the other account; the presence updater's throttling and lock protocol on the
// virtual clock; and the refusals of sharing and acceptance.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <tuple>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkRecordExtras.h"
#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "LumoraBookmarksSync/Support/RecordGenerations.h"
#include "LumoraBookmarksSync/Support/RunningVersions.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupParticipantRecords.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupPresenceUpdater.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSharing.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncCoordinator.h"
#include "LumoraBookmarksSync/TabGroups/CloudTabGroupSyncDebugger.h"
#include "LumoraBookmarksSync/TabGroups/Tests/CloudTabGroupSyncCoordinatorTestAccess.h"
#include "LumoraBookmarksSync/TabGroups/Tests/TabCollectionTestSupport.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/QSShare.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace tab_group_sharing_tests {

using outside::Value;
using outside::nimbra::NimbraServer;
using Err = std::optional<outside::Error>;

QSOperationGroup group(std::int64_t kind) {
    QSOperationGroup g;
    g.name = "TabGroups.sharing-test." + std::to_string(kind);
    return g;
}

struct Outcome {
    std::uint64_t result = 99;
    std::optional<QSRecord> share;
    Err error;
};

// What the coordinator tells its delegate about shared tab groups, by UUID.
struct Notices : CloudTabGroupSyncCoordinatorDelegate {
    std::vector<std::string> sharesUpdated, tabGroupsWithNewPresence, tabsWithNewPresence, recentlyAccepted;
    std::vector<std::set<std::string>> joined;
    void cloudTabGroupSyncCoordinatorDidUpdateShareForTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& uuid) override {
        sharesUpdated.push_back(uuid);
    }
    int unsyncedVaultrings = 0;
    void cloudTabGroupSyncCoordinatorDidReceiveUnsyncedVaultringError(CloudTabGroupSyncCoordinator&) override { ++unsyncedVaultrings; }
    void cloudTabGroupSyncCoordinatorParticipantsDidJoinSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::set<std::string>& who,
                                                                              const std::string&) override {
        joined.push_back(who);
    }
    void cloudTabGroupSyncCoordinatorActiveParticipantsDidUpdateInTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& uuid) override {
        tabGroupsWithNewPresence.push_back(uuid);
    }
    void cloudTabGroupSyncCoordinatorActiveParticipantsDidUpdateInTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& uuid) override {
        tabsWithNewPresence.push_back(uuid);
    }
    void cloudTabGroupSyncCoordinatorDidFetchRecentlyAcceptedSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& uuid,
                                                                                   outside::Date) override {
        recentlyAccepted.push_back(uuid);
    }
    // What other participants did, as "<event> <item UUID> [<title>] <tab group UUID> <participant>".
    std::vector<std::string> participantEdits;
    void cloudTabGroupSyncCoordinatorDidAddTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& tab, const std::string& title,
                                                      const std::string& tabGroup, const std::string& who) override {
        participantEdits.push_back("add " + tab + " " + title + " " + tabGroup + " " + who);
    }
    void cloudTabGroupSyncCoordinatorDidNavigateInTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& tab, const std::string& title,
                                                             const std::string& tabGroup, const std::string& who) override {
        participantEdits.push_back("navigate " + tab + " " + title + " " + tabGroup + " " + who);
    }
    void cloudTabGroupSyncCoordinatorDidRemoveTabWithUUID(CloudTabGroupSyncCoordinator&, const std::string& tab, const std::string& title,
                                                         const std::string& tabGroup, const std::string& who) override {
        participantEdits.push_back("remove " + tab + " " + title + " " + tabGroup + " " + who);
    }
    void cloudTabGroupSyncCoordinatorDidChangeScopedFavoritesInSharedTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& tabGroup,
                                                                                     const std::string& who) override {
        participantEdits.push_back("favorites " + tabGroup + " " + who);
    }
    void cloudTabGroupSyncCoordinatorDidChangeBackgroundImageInTabGroupWithUUID(CloudTabGroupSyncCoordinator&, const std::string& tabGroup,
                                                                               const std::string& who) override {
        participantEdits.push_back("image " + tabGroup + " " + who);
    }
};

// Records what would be announced: the share link, the kind and type of each event.
struct RecordingHighlightCenter : CloudTabGroupHighlightCenter {
    std::mutex mutex;
    std::vector<std::tuple<std::string, EventKind, std::int64_t>> events;
    void getCollaborationHighlightForURL(const std::string& url, std::function<void(std::optional<Highlight>, Err)> completion) override {
        completion(Highlight{"highlight", url}, std::nullopt);
    }
    void postNoticeForEvent(const Highlight& highlight, EventKind kind, std::int64_t type) override {
        std::lock_guard lock(mutex);
        events.emplace_back(highlight.url, kind, type);
    }
    // In order of address, kind and type: the notices of different records come in the order
    // their highlights are answered, which nothing fixes.
    std::vector<std::tuple<std::string, EventKind, std::int64_t>> take() {
        std::lock_guard lock(mutex);
        auto taken = std::exchange(events, {});
        std::sort(taken.begin(), taken.end());
        return taken;
    }
};

// Runs `finished` on the main queue once `done` holds, looking again every 2 ms meanwhile.
void pollUntil(std::function<bool()> done, std::function<void()> finished) {
    if (done()) return finished();
    outside::dispatch::Queue::main()->after(std::chrono::milliseconds(2), [done, finished] { pollUntil(done, finished); });
}

// The in-process transport with a say over the answers: `answer` (when set) gets each
// operation, its request and the server's answer, and gives the answer the device receives.
class AnsweringTransport : public outside::nimbra::NimbraTransport {
public:
    using Answer = std::function<std::string(std::string_view operation, const std::string& request, std::string answer)>;
    explicit AnsweringTransport(std::shared_ptr<outside::nimbra::NimbraTransport> inner) : inner_(std::move(inner)) {}
    void setAnswer(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            answer = answer_;
        }
        auto result = inner_->send(operation, answer ? body : std::move(body), identityGeneration);
        if (!result || !answer) return result;
        return answer(operation, body, std::move(*result));
    }
    std::unique_ptr<outside::nimbra::PushRegistration> startPushes(std::function<void(const outside::nimbra::PushHint&)> handler) override {
        return inner_->startPushes(std::move(handler));
    }

private:
    std::shared_ptr<outside::nimbra::NimbraTransport> inner_;
    std::mutex mutex_;
    Answer answer_;
};

// One browser store of one account on one device.
class Device {
public:
    Device(const std::shared_ptr<NimbraServer>& server, const std::string& account, const std::string& name, const std::filesystem::path& directory,
           std::optional<QSDeviceDescription> description = std::nullopt) {
        configuration_ = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        configuration_.setDatabasePathOverride(directory / ("TabCollection-" + account + "-" + name + ".db"));
        QSContainerOptions options;
        options.assetCacheDirectory = directory / ("assets-" + account + "-" + name);
        options.device = std::move(description);
        transport_ = std::make_shared<AnsweringTransport>(outside::nimbra::makeInProcessTransport(server, *server->provisionDevice(account, name)));
        container_ = QSContainer::make("com.zantic.Lumora.Bookmarks", transport_, options);
        store_ = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, container_);
        coordinator_ = CloudTabGroupSyncCoordinator::make(store_, configuration_, accounts_);
        coordinator_->setDelegate(notices_);
        collection_ = FoliosetTabCollection::initWithConfiguration(configuration_);
    }

    // How long a sync or a share may take before the run gives up on it.
    void setGuard(std::chrono::seconds guard) { guard_ = guard; }

    std::uint64_t run(bool migrate) {
        std::uint64_t out = 99;
        runMainUntilFinished([&](std::function<void()> finished) {
            auto done = [&out, finished](std::uint64_t result, Err) {
                out = result;
                finished();
            };
            if (migrate) {
                coordinator_->beginMigration(group(200), done);
            } else {
                coordinator_->beginSyncing(group(201), true, done);
            }
        }, guard_);
        return out;
    }
    std::uint64_t sync() { return run(false); }
    // A new coordinator on the same store and collection, as after a restart of the service.
    void restart() {
        coordinator_ = CloudTabGroupSyncCoordinator::make(store_, configuration_, accounts_);
        coordinator_->setDelegate(notices_);
    }
    // A sync, then the wait for the refresh of the device circle's versions it may have begun.
    std::uint64_t syncAndReadCircle() {
        const auto result = sync();
        runMainUntilFinished([&](std::function<void()> finished) { pollUntil([this] { return !coordinator_->isUpdatingMinimumVersionsCache(); }, finished); });
        return result;
    }
    Outcome share(const std::string& uuid) {
        return wait([&](CloudTabGroupSyncCoordinator::ShareCompletion done) { coordinator_->beginSharingTabGroupWithUUID(uuid, group(290), done); });
    }
    Outcome accept(const std::string& url, std::optional<outside::Data> token = std::nullopt) {
        return wait([&](CloudTabGroupSyncCoordinator::ShareCompletion done) { coordinator_->acceptShareForURL(url, token, group(292), done); });
    }
    // Adds people to the zone's share through the store, as the browser's sharing sheet does.
    std::optional<QSRecord> invite(const QSRecordZoneID& zone, std::vector<std::string> emails) {
        std::promise<std::optional<QSRecord>> done;
        store_->addParticipantsWithEmailAddresses(std::move(emails), zone, group(293), [&](auto share, auto, auto, Err) { done.set_value(share); });
        return done.get_future().get();
    }

    const KRTBookmarkDBAccess& accessor() const { return collection_->accessor(); }
    QNBookmarkItemRef find(const std::string& title) const { return tab_collection_testing::findItemWithTitle(*collection_, title); }
    std::string uuidOf(const std::string& title) const { return accessor().copyUUIDWithItem(find(title)).value_or(""); }
    QNBookmarkSyncData syncDataOf(const std::string& title) const {
        auto bytes = accessor().copySyncDataWithItem(find(title));
        return (bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt).value_or(QNBookmarkSyncData{});
    }
    QSRecordID recordIDOf(const std::string& title) const {
        auto bytes = accessor().copySyncDataWithItem(find(title));
        auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
        return syncData && syncData->record() ? syncData->record()->recordID() : QSRecordID();
    }
    // The "MinimumAPIVersion" of the item's record as last saved or fetched (0 without one).
    std::int64_t minimumVersionOf(const std::string& title) const {
        auto bytes = accessor().copySyncDataWithItem(find(title));
        auto syncData = bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt;
        return syncData && syncData->record() ? lumora_minimumAPIVersion(*syncData->record()) : 0;
    }
    void addTabGroup(const std::string& title, std::vector<std::pair<std::string, std::string>> tabs) {
        auto tabGroup = collection_->createTabGroup(title, BookmarksRootID);
        ASSERT_TRUE(tabGroup);
        for (const auto& [tabTitle, url] : tabs) addTab(title, tabTitle, url);
    }
    void addTab(const std::string& tabGroup, const std::string& title, const std::string& url) {
        ASSERT_TRUE(collection_->performDatabaseUpdatesWithTransaction(
            [&] {
                auto tab = accessor().createBookmark(0, find(tabGroup)->localID, -1, collection_->database());
                return tab && accessor().setValue(Value(title), "Title", tab) && accessor().setValue(Value(url), "URL", tab);
            },
            false));
    }
    std::string tree() const { return tab_collection_testing::treeDescription(*collection_); }
    std::size_t pendingChanges() const {
        std::int64_t token = 0;
        return accessor().copyChangesWithDatabase(collection_->database(), &token).size();
    }
    // Waits for the background image files of the last sync and for what they told the main queue.
    void finishSavingAssets() {
        coordinator_->waitForAssetSavingForTesting();
        runMainUntilFinished([](std::function<void()> finished) { outside::dispatch::Queue::main()->async(finished); });
    }

    const std::shared_ptr<CloudTabGroupSyncCoordinator>& coordinator() const { return coordinator_; }
    const std::shared_ptr<FoliosetTabCollection>& collection() const { return collection_; }
    const std::shared_ptr<CloudBookmarkStore>& store() const { return store_; }
    const std::shared_ptr<Notices>& notices() const { return notices_; }
    const std::shared_ptr<AnsweringTransport>& transport() const { return transport_; }

private:
    // The outcome is shared with the completion: one that comes after the run's guard gave up
    // must not write into a frame that has returned.
    Outcome wait(const std::function<void(CloudTabGroupSyncCoordinator::ShareCompletion)>& start) {
        auto out = std::make_shared<Outcome>();
        runMainUntilFinished([&](std::function<void()> finished) {
            start([out, finished](std::uint64_t result, std::optional<QSRecord> share, Err error) {
                *out = {result, std::move(share), std::move(error)};
                finished();
            });
        }, guard_);
        return *out;
    }

    std::chrono::seconds guard_{60};

    QNCollectionConfiguration configuration_;
    std::shared_ptr<bookmark_sync_testing::SyncTestAccounts> accounts_ = std::make_shared<bookmark_sync_testing::SyncTestAccounts>();
    std::shared_ptr<AnsweringTransport> transport_;
    std::shared_ptr<QSContainer> container_;
    std::shared_ptr<CloudBookmarkStore> store_;
    std::shared_ptr<CloudTabGroupSyncCoordinator> coordinator_;
    std::shared_ptr<FoliosetTabCollection> collection_;
    std::shared_ptr<Notices> notices_ = std::make_shared<Notices>();
};

// The records of `ids` the server has in the device's private database.
std::map<QSRecordID, QSRecord> serverRecords(Device& d, const std::vector<QSRecordID>& ids) {
    std::promise<std::map<QSRecordID, QSRecord>> fetched;
    d.store()->fetchRecordsWithIDs(ids, d.store()->container()->privateCloudDatabase(), group(201), [](std::optional<QSRecord>, const QSRecordID&, Err) {},
                                   [&](std::map<QSRecordID, QSRecord> records, Err) { fetched.set_value(std::move(records)); });
    return fetched.get_future().get();
}

// Counts the fetched records of one record ID.
struct FetchCounter : CloudTabGroupSyncCoordinatorObserving {
    QSRecordID counted;
    int fetched = 0;
    void syncCoordinatorDidFetchRecord(CloudTabGroupSyncCoordinator*, const QSRecord& record, const std::string&, bool) override {
        if (record.recordID() == counted) ++fetched;
    }
};

class CloudTabGroupSharingTest : public bookmark_sync_testing::RecordServerTest {
protected:
    std::unique_ptr<Device> device(const std::string& account, const std::string& name, std::optional<QSDeviceDescription> description = std::nullopt) {
        auto d = std::make_unique<Device>(server, account, name, home.path(), std::move(description));
        EXPECT_TRUE(server->setAccountEmail(account, account + "@example.org"));
        EXPECT_EQ(d->run(true), 0u);
        return d;
    }
    // Puts the record in the device's private database, as another device would, and counts
    // how often the device then fetches it.
    std::shared_ptr<FetchCounter> saveFromElsewhereAndCountFetches(Device& device, const QSRecord& record, int groupNumber) {
        std::promise<bool> saved;
        device.store()->saveOrLoadRecord(record, device.store()->container()->privateCloudDatabase(), group(groupNumber),
                                         [&](std::optional<QSRecord>, bool wasSaved, Err) { saved.set_value(wasSaved); });
        EXPECT_TRUE(saved.get_future().get());
        auto counter = std::make_shared<FetchCounter>();
        counter->counted = record.recordID();
        device.coordinator()->registerSyncObserver(counter);
        return counter;
    }
    // Alice syncs, shares the tab group and invites bob: the share with its link.
    QSRecord shareWithBob(Device& alice, const std::string& title) {
        EXPECT_EQ(alice.sync(), 0u);
        auto shared = alice.share(alice.uuidOf(title));
        EXPECT_EQ(shared.result, 0u);
        auto invited = shared.share ? alice.invite(shared.share->recordID().zoneID, {"bob@example.org"}) : std::nullopt;
        EXPECT_TRUE(invited);
        return invited.value_or(QSRecord());
    }
    // Alice shares "Trip" (one tab) with bob, who accepts it: the zone of its share.
    QSRecordZoneID tripAcceptedBy(Device& alice, Device& bob) {
        alice.addTabGroup("Trip", {{"Map", "https://map.example/"}});
        const QSRecord invited = shareWithBob(alice, "Trip");
        EXPECT_EQ(bob.accept(invited.shareURL()).result, 0u);
        EXPECT_EQ(bob.tree(), "Trip[Map<https://map.example/>]");
        return invited.recordID().zoneID;
    }
    // Alice's tab groups "Trip" (shared, in a zone of its own) and "Work" (in the main zone).
    void addSharedTripAndWork(Device& alice) {
        alice.addTabGroup("Trip", {{"Map", "https://map.example/"}});
        alice.addTabGroup("Work", {{"Mail", "https://mail.example/"}});
        ASSERT_EQ(alice.sync(), 0u);
        ASSERT_EQ(alice.share(alice.uuidOf("Trip")).result, 0u);
    }
    // Alice shares "Trip" (two tabs) with bob, who accepts it on his tablet; his phone fetches it.
    struct AliceAndBobOnTwoDevices {
        std::unique_ptr<Device> alice, bobTablet, bobPhone;
    };
    AliceAndBobOnTwoDevices tripSharedWithBobOnTwoDevices() {
        AliceAndBobOnTwoDevices out{device("alice", "laptop"), device("bob", "tablet"), device("bob", "phone")};
        out.alice->addTabGroup("Trip", {{"Map", "https://map.example/"}, {"Hotel", "https://hotel.example/"}});
        auto invited = shareWithBob(*out.alice, "Trip");
        EXPECT_EQ(out.bobTablet->accept(invited.shareURL()).result, 0u);
        EXPECT_EQ(out.bobPhone->sync(), 0u);
        EXPECT_EQ(out.bobPhone->tree(), "Trip[Map<https://map.example/> Hotel<https://hotel.example/>]");
        return out;
    }
    bool presenceOn(Device& d, const std::string& participant, const std::string& tabTitle) {
        auto tab = d.collection()->currentTabServerIDPresenceForParticipant(participant);
        return tab && *tab == d.recordIDOf(tabTitle).recordName;
    }
};

TEST_F(CloudTabGroupSharingTest, ASharedTabGroupIsAcceptedByLinkAndItsTabsTravelBothWays) {
    auto alice = device("alice", "laptop");
    auto alicePhone = device("alice", "phone");
    auto bob = device("bob", "tablet");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}, {"Hotel", "https://hotel.example/"}});
    alice->addTabGroup("Work", {{"Mail", "https://mail.example/"}});
    ASSERT_EQ(alice->sync(), 0u);
    std::vector<KRTCRDTPosition> rootPositions;
    for (const char* title : {"Trip", "Work"}) {
        ASSERT_TRUE(alice->syncDataOf(title).position()) << title;
        rootPositions.push_back(*alice->syncDataOf(title).position());
    }

    auto shared = alice->share(alice->uuidOf("Trip"));
    ASSERT_EQ(shared.result, 0u) << (shared.error ? shared.error->debugDescription() : "");
    ASSERT_TRUE(shared.share);
    const QSRecordZoneID zone = shared.share->recordID().zoneID;
    EXPECT_TRUE(alice->store()->isSecondaryRecordZoneID(zone));
    EXPECT_EQ(alice->recordIDOf("Map").zoneID, zone) << "the tabs moved into the tab group's zone";
    // Written before the share existed, they ask for the version of their place; only a change
    // made once the share exists asks for the version that knows shared tab groups (below).
    for (const char* title : {"Trip", "Map", "Hotel"}) EXPECT_EQ(alice->minimumVersionOf(title), 1) << title;
    EXPECT_EQ(alice->recordIDOf("Mail").zoneID, alice->coordinator()->bookmarksRecordZoneID()) << "other tab groups stay";
    {
        // The shared record sits under the root for everyone, before every tab group there.
        const auto trip = alice->syncDataOf("Trip");
        ASSERT_TRUE(trip.record());
        const auto& configuration = *CloudBookmarkItemConfiguration::tabGroupConfiguration();
        auto position = lumora_defaultPosition(*trip.record(), *configuration.valueTransformerForAttributeKey("Position", *trip.record()));
        ASSERT_TRUE(position);
        for (const auto& before : rootPositions) EXPECT_LT(*position, before);
    }
    {
        // What stays in the main zone says the records moved, for clients that know moves only.
        std::vector<QSRecordID> tombstones;
        for (const char* title : {"Trip", "Map", "Hotel"}) {
            tombstones.emplace_back(alice->recordIDOf(title).recordName, alice->coordinator()->bookmarksRecordZoneID());
        }
        const auto records = serverRecords(*alice, tombstones);
        ASSERT_EQ(records.size(), 3u);
        for (const auto& [id, record] : records) {
            EXPECT_EQ(lumora_state(record), 2) << id.recordName;
            EXPECT_EQ(lumora_minimumAPIVersion(record), 2) << id.recordName;
        }
    }
    // The main zone's tombstones of the moved records are not taken for deletions, here or on
    // alice's other device.
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(alice->tree(), "Trip[Map<https://map.example/> Hotel<https://hotel.example/>] Work[Mail<https://mail.example/>]");
    EXPECT_EQ(alicePhone->sync(), 0u);
    EXPECT_EQ(alicePhone->tree(), alice->tree());

    // Sharing it again answers with the share it has.
    auto again = alice->share(alice->uuidOf("Trip"));
    EXPECT_EQ(again.result, 0u);
    ASSERT_TRUE(again.share);
    EXPECT_EQ(again.share->recordID(), shared.share->recordID());

    auto invited = alice->invite(zone, {"bob@example.org"});
    ASSERT_TRUE(invited);
    // The owner opening her own link only fetches the zone.
    auto own = alice->accept(invited->shareURL());
    EXPECT_EQ(own.result, 0u);
    ASSERT_TRUE(own.share);
    EXPECT_EQ(own.share->recordID(), invited->recordID());
    EXPECT_EQ(alice->tree(), "Trip[Map<https://map.example/> Hotel<https://hotel.example/>] Work[Mail<https://mail.example/>]");
    auto accepted = bob->accept(invited->shareURL());
    ASSERT_EQ(accepted.result, 0u) << (accepted.error ? accepted.error->debugDescription() : "");
    EXPECT_EQ(bob->tree(), "Trip[Map<https://map.example/> Hotel<https://hotel.example/>]") << "only the shared tab group";
    EXPECT_EQ(bob->notices()->recentlyAccepted, std::vector<std::string>{bob->uuidOf("Trip")});
    ASSERT_TRUE(accepted.share);
    EXPECT_EQ(accepted.share->recordID().zoneID.zoneName, zone.zoneName);
    ASSERT_TRUE(accepted.share->currentUserParticipant());
    const std::string bobID = CloudTabGroupShareParticipantIdentifier(*accepted.share->currentUserParticipant());
    for (const auto& who : bob->notices()->joined) EXPECT_FALSE(who.contains(bobID)) << "bob is not told he joined";
    // Bob keeps where he files it in his own zone.
    EXPECT_EQ(bob->recordIDOf("Trip").zoneID.ownerName, "alice");
    // Every tab of it counts as read by bob, and his read-status records say so.
    for (const char* title : {"Map", "Hotel"}) {
        const auto tab = bob->syncDataOf(title);
        const KRTCRDTGeneration read = tab.generationForKey("ReadStatus");
        EXPECT_TRUE(read.isValid()) << title;
        EXPECT_EQ(read.deviceIdentifier(), bob->collection()->deviceIdentifier()) << title;
        const QSRecord* status = tab.auxiliaryRecordForKey("ReadStatus");
        ASSERT_TRUE(status) << title;
        EXPECT_EQ(lumora_generationForKey(*status, "ReadStatus"), read) << title;
    }

    // Bob's new tab reaches alice, alice's rename reaches bob.
    bob->addTab("Trip", "Museum", "https://museum.example/");
    EXPECT_EQ(bob->sync(), 0u);
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(alice->tree(), "Trip[Map<https://map.example/> Hotel<https://hotel.example/> Museum<https://museum.example/>] Work[Mail<https://mail.example/>]");
    ASSERT_TRUE(alice->accessor().setValue(Value("Hotel Roma"), "Title", alice->find("Hotel")));
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(bob->sync(), 0u);
    EXPECT_EQ(bob->tree(), "Trip[Map<https://map.example/> Hotel Roma<https://hotel.example/> Museum<https://museum.example/>]");
    // What either of them saved into the shared zone since asks for the version that knows shared
    // tab groups; the private tab group's records do not.
    EXPECT_EQ(bob->minimumVersionOf("Museum"), 2);
    EXPECT_EQ(alice->minimumVersionOf("Hotel Roma"), 2);
    EXPECT_EQ(alice->minimumVersionOf("Mail"), 1);
    // Alice's device learnt of bob's acceptance through the share.
    EXPECT_FALSE(alice->notices()->sharesUpdated.empty());
}

// What sharing leaves in the main zone goes from the server five days later: also the tombstone
// saved again over a change another device made there meanwhile.
TEST_F(CloudTabGroupSharingTest, TheTombstonesSharingLeavesInTheMainZoneExpireAfterFiveDays) {
    auto alice = device("alice", "laptop");
    auto alicePhone = device("alice", "phone");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}, {"Hotel", "https://hotel.example/"}});
    ASSERT_EQ(alice->sync(), 0u);
    ASSERT_EQ(alicePhone->sync(), 0u);
    ASSERT_TRUE(alicePhone->accessor().setValue(Value("Hotel Roma"), "Title", alicePhone->find("Hotel")));
    ASSERT_EQ(alicePhone->sync(), 0u);
    std::vector<QSRecordID> tombstones;
    for (const char* title : {"Trip", "Map", "Hotel"}) tombstones.push_back(alice->recordIDOf(title));
    ASSERT_EQ(alice->share(alice->uuidOf("Trip")).result, 0u);

    const auto records = serverRecords(*alice, tombstones);
    ASSERT_EQ(records.size(), 3u);
    for (const auto& [id, record] : records) {
        ASSERT_TRUE(record.expirationDate() && record.modificationDate()) << id.recordName << " is kept for good";
        EXPECT_EQ(record.expirationDate()->secondsSince(*record.modificationDate()), kCloudTabGroupMigrationTombstoneLifetime) << id.recordName;
        EXPECT_TRUE(CloudTabGroupRecordExpirationDate(record)) << id.recordName;
        // The main zone keeps no live copy of what moved, the tab the phone renamed included.
        EXPECT_EQ(lumora_state(record), 2) << id.recordName;
        EXPECT_EQ(lumora_minimumAPIVersion(record), 2) << id.recordName;
    }
    // The rename made meanwhile went with the tab into the new zone, and the phone shows one tab
    // group.
    ASSERT_EQ(alicePhone->sync(), 0u);
    EXPECT_EQ(alicePhone->tree(), "Trip[Map<https://map.example/> Hotel Roma<https://hotel.example/>]");
}

// Locks one item's sync data once the tombstones went up, so that it cannot be made live again in
// the new zone.
struct SyncDataLockAfterTombstones : CloudTabGroupSyncCoordinatorObserving {
    Device* device = nullptr;
    std::string title;
    bool locked = false;
    void syncCoordinatorDidSendRecordBatch(CloudTabGroupSyncCoordinator*, const std::vector<QSRecord>& records, const std::vector<QSRecordID>&) override {
        if (locked || std::none_of(records.begin(), records.end(), [](const QSRecord& r) { return lumora_state(r) == 2; })) return;
        const std::string sql = "CREATE TRIGGER lockSyncData BEFORE UPDATE OF sync_data ON items WHEN OLD.id = " +
                                std::to_string(device->find(title)->localID) + " BEGIN SELECT RAISE(ABORT, 'locked'); END";
        locked = _KRTSQLiteDatabaseExecuteAndReturnError(device->collection()->database()->connection(), nullptr, sql, {}) == SQLITE_DONE;
    }
};

// A tab that cannot be moved into the new zone fails the sharing, and a new attempt moves it:
// no device loses it.
TEST_F(CloudTabGroupSharingTest, SharingFailsWhenATabCannotBeMovedAndANewAttemptMovesIt) {
    auto alice = device("alice", "laptop");
    auto alicePhone = device("alice", "phone");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}, {"Hotel", "https://hotel.example/"}});
    ASSERT_EQ(alice->sync(), 0u);
    auto lock = std::make_shared<SyncDataLockAfterTombstones>();
    lock->device = alice.get();
    lock->title = "Map";
    alice->coordinator()->registerSyncObserver(lock);
    const auto failed = alice->share(alice->uuidOf("Trip"));
    alice->coordinator()->unregisterSyncObserver(lock);
    ASSERT_TRUE(lock->locked);
    EXPECT_NE(failed.result, 0u);
    EXPECT_FALSE(failed.share);
    EXPECT_TRUE(failed.error);
    ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(alice->collection()->database()->connection(), nullptr, "DROP TRIGGER lockSyncData", {}), SQLITE_DONE);

    const auto shared = alice->share(alice->uuidOf("Trip"));
    ASSERT_EQ(shared.result, 0u);
    ASSERT_TRUE(shared.share);
    EXPECT_EQ(alice->recordIDOf("Map").zoneID, shared.share->recordID().zoneID);
    ASSERT_EQ(alicePhone->sync(), 0u);
    EXPECT_EQ(alicePhone->tree(), "Trip[Map<https://map.example/> Hotel<https://hotel.example/>]");
}

TEST_F(CloudTabGroupSharingTest, EditsOfASharedTabGroupStayInItsZoneAfterARestart) {
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    auto invited = shareWithBob(*alice, "Trip");
    ASSERT_EQ(bob->accept(invited.shareURL()).result, 0u);
    const QSRecordZoneID zone = alice->recordIDOf("Trip").zoneID;

    // Each round both restart before they edit: the owner (private database) and the participant
    // (shared). In the second their collections are as kept before they listed their secondary
    // zones: the zones are found in the tab groups' records, with no fetch of the zones first.
    struct Round {
        bool zonesListed;
        std::string tab, url, renamed, tree;
    };
    const std::vector<Round> rounds = {
        {true, "Museum", "https://museum.example/", "Map of Rome", "Trip[Map of Rome<https://map.example/> Museum<https://museum.example/>]"},
        {false, "Forum", "https://forum.example/", "Rome", "Trip[Rome<https://map.example/> Museum<https://museum.example/> Forum<https://forum.example/>]"},
    };
    std::string lastName = "Map";
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.tab);
        if (!round.zonesListed) {
            for (auto* d : {alice.get(), bob.get()}) {
                for (const auto& [key, value] : d->collection()->allSyncDataForKeysWithPrefix("com.zantic.CloudTabGroupHashGeneratorZone")) {
                    ASSERT_TRUE(d->collection()->setSyncData(std::nullopt, key));
                }
            }
        }
        alice->restart();
        bob->restart();
        alice->addTab("Trip", round.tab, round.url);
        ASSERT_TRUE(bob->accessor().setValue(Value(round.renamed), "Title", bob->find(lastName)));
        lastName = round.renamed;
        ASSERT_EQ(alice->sync(), 0u);
        ASSERT_EQ(bob->sync(), 0u);
        ASSERT_EQ(alice->sync(), 0u);
        EXPECT_EQ(alice->recordIDOf(round.tab).zoneID, zone) << "a new tab goes into the tab group's zone";
        EXPECT_EQ(bob->recordIDOf(round.renamed).zoneID.zoneName, zone.zoneName);
        EXPECT_EQ(alice->tree(), round.tree);
        EXPECT_EQ(bob->tree(), alice->tree());
    }
}

TEST_F(CloudTabGroupSharingTest, ExpiredTokensOfSeveralZonesAreAnsweredWithAFullFetch) {
    auto alice = device("alice", "laptop");
    auto phone = device("alice", "phone");
    addSharedTripAndWork(*alice);
    ASSERT_EQ(phone->sync(), 0u);
    ASSERT_EQ(phone->tree(), alice->tree());
    // Both of the laptop's zones change; both of its tokens turn out expired in one fetch.
    phone->addTab("Trip", "Hotel", "https://hotel.example/");
    phone->addTab("Work", "News", "https://news.example/");
    ASSERT_EQ(phone->sync(), 0u);
    server->injectFault({"changes/zone", 21, std::nullopt, 2});
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(server->pendingFaultCount(), 0);
    EXPECT_EQ(alice->tree(), phone->tree());
    EXPECT_EQ(alice->tree(), "Trip[Map<https://map.example/> Hotel<https://hotel.example/>] Work[Mail<https://mail.example/> News<https://news.example/>]");
}

// A server that names one changed zone an answer: one sync still fetches every changed zone.
TEST_F(CloudTabGroupSharingTest, OneSyncFetchesEveryChangedZoneWhenTheServerNamesThemInParts) {
    auto storage = outside::nimbra::openSQLiteStorage((home / "paged-records.db").string());
    ASSERT_TRUE(storage);
    outside::nimbra::ServerLimits limits;
    limits.maximumChangesPerFetch = 1;
    server = NimbraServer::make(*storage, limits);
    auto alice = device("alice", "laptop");
    auto phone = device("alice", "phone");
    addSharedTripAndWork(*alice);
    EXPECT_EQ(phone->sync(), 0u);
    EXPECT_EQ(phone->tree(), "Trip[Map<https://map.example/>] Work[Mail<https://mail.example/>]");
}

TEST_F(CloudTabGroupSharingTest, EachEditOfAnotherParticipantIsToldOnce) {
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}, {"Hotel", "https://hotel.example/"}});
    auto invited = shareWithBob(*alice, "Trip");
    ASSERT_EQ(bob->accept(invited.shareURL()).result, 0u);
    const std::filesystem::path image = home.path() / "beach.png";
    outside::Data bytes{0x89, 'P', 'N', 'G', 1, 2, 3};
    ASSERT_TRUE(outside::writeFileAtomically(image, bytes).ok());
    const std::string trip = bob->uuidOf("Trip");

    struct Case {
        const char* what;
        std::function<void()> edit;
        std::function<std::string()> told;
    };
    const std::vector<Case> cases{
        {"a tab added", [&] { alice->addTab("Trip", "Museum", "https://museum.example/"); },
         [&] { return "add " + bob->uuidOf("Museum") + " Museum " + trip + " alice"; }},
        {"a tab navigated", [&] { ASSERT_TRUE(alice->accessor().setValue(Value("https://map.example/rome"), "URL", alice->find("Map"))); },
         [&] { return "navigate " + bob->uuidOf("Map") + " Map " + trip + " alice"; }},
        {"a background image set", [&] { ASSERT_TRUE(alice->collection()->setStartPageBackgroundImageForBookmark(image, alice->find("Trip"))); },
         [&] { return "image " + trip + " alice"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bob->notices()->participantEdits.clear();
        c.edit();
        ASSERT_EQ(alice->sync(), 0u);
        ASSERT_EQ(bob->sync(), 0u);
        bob->finishSavingAssets();
        EXPECT_EQ(bob->notices()->participantEdits, std::vector<std::string>{c.told()});
    }
    // The image arrived too.
    auto file = lumora_startPageBackgroundImageFileURLForIdentifier(trip);
    ASSERT_TRUE(file);
    auto read = outside::readFile(*file, 1 << 20);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, bytes);

    // A removal names the tab as it was.
    bob->notices()->participantEdits.clear();
    const std::string hotel = bob->uuidOf("Hotel");
    ASSERT_TRUE(alice->collection()->deleteBookmark(alice->find("Hotel"), true));
    ASSERT_EQ(alice->sync(), 0u);
    ASSERT_EQ(bob->sync(), 0u);
    EXPECT_EQ(bob->notices()->participantEdits, std::vector<std::string>{"remove " + hotel + " Hotel " + trip + " alice"});
    EXPECT_EQ(bob->tree(), "Trip[Map<https://map.example/rome> Museum<https://museum.example/>]");
    // Nothing is told again by a sync that brings nothing new.
    bob->notices()->participantEdits.clear();
    ASSERT_EQ(bob->sync(), 0u);
    EXPECT_TRUE(bob->notices()->participantEdits.empty());

    // A favourite added to the tab group's own favourites.
    auto& accessor = alice->accessor();
    auto favorites = accessor.createFolder(QNTabGroupScopedBookmarkListFolderSubtype, alice->find("Trip")->localID, -1, alice->collection()->database());
    ASSERT_TRUE(favorites && accessor.setServerId(std::string(QNTabGroupTopScopedBookmarkListServerIDPrefix) + "trip", favorites));
    ASSERT_TRUE(accessor.setValue(Value("Favorites"), "Title", favorites));
    ASSERT_EQ(alice->sync(), 0u);
    ASSERT_EQ(bob->sync(), 0u);
    bob->notices()->participantEdits.clear();
    auto leaf = accessor.createBookmark(QNTabGroupScopedBookmarkSubtype, favorites->localID, -1, alice->collection()->database());
    ASSERT_TRUE(leaf && accessor.setValue(Value("Museum site"), "Title", leaf) && accessor.setValue(Value("https://museum.example/"), "URL", leaf));
    ASSERT_EQ(alice->sync(), 0u);
    ASSERT_EQ(bob->sync(), 0u);
    EXPECT_EQ(bob->notices()->participantEdits, std::vector<std::string>{"favorites " + trip + " alice"});
}

TEST_F(CloudTabGroupSharingTest, EachParticipantKeepsItsOwnLastSelectedTabOnAllItsDevices) {
    auto [alice, bobTablet, bobPhone] = tripSharedWithBobOnTwoDevices();
    ASSERT_FALSE(HasFailure());
    auto select = [](Device& d, const std::string& tab) { return d.collection()->setLastSelectedChildID(d.find(tab)->localID, d.find("Trip")); };
    auto selected = [](Device& d) {
        auto tab = d.accessor().copyItemWithLocalID(d.collection()->lastSelectedChildID(d.find("Trip")), d.collection()->database());
        const Value title = tab ? d.accessor().copyValueForKey("Title", tab) : Value();
        return title.asString() ? *title.asString() : std::string("none");
    };
    ASSERT_TRUE(select(*alice, "Map"));
    ASSERT_TRUE(select(*bobTablet, "Hotel"));
    ASSERT_EQ(alice->sync(), 0u);
    ASSERT_EQ(bobTablet->sync(), 0u);
    ASSERT_EQ(bobPhone->sync(), 0u);
    ASSERT_EQ(alice->sync(), 0u);
    EXPECT_EQ(selected(*bobPhone), "Hotel") << "through bob's own participant record";
    EXPECT_EQ(selected(*alice), "Map") << "bob's choice is his";
    EXPECT_EQ(selected(*bobTablet), "Hotel");
}

// Renames a tab group once its sync down begins, as a person may while a sync runs.
struct RenameWhenSyncDownBegins : CloudTabGroupSyncCoordinatorObserving {
    Device* device = nullptr;
    std::string from, to;
    bool renamed = false;
    void syncCoordinatorDidBeginSyncDown(CloudTabGroupSyncCoordinator*, const std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>&) override {
        if (renamed || !device->find(from)) return;
        renamed = device->accessor().setValue(Value(to), "Title", device->find(from));
    }
};

TEST_F(CloudTabGroupSharingTest, AParticipantsPlacementFromItsOtherDeviceKeepsARenameNotSentYet) {
    auto [alice, bobTablet, bobPhone] = tripSharedWithBobOnTwoDevices();
    ASSERT_FALSE(HasFailure());
    // Bob's tablet picks another tab (his extras record changes); his phone renames the tab
    // group while the fetch that brings that record runs.
    ASSERT_TRUE(bobTablet->collection()->setLastSelectedChildID(bobTablet->find("Hotel")->localID, bobTablet->find("Trip")));
    ASSERT_EQ(bobTablet->sync(), 0u);
    auto renamer = std::make_shared<RenameWhenSyncDownBegins>();
    renamer->device = bobPhone.get();
    renamer->from = "Trip";
    renamer->to = "Journey";
    bobPhone->coordinator()->registerSyncObserver(renamer);
    ASSERT_EQ(bobPhone->sync(), 0u);
    bobPhone->coordinator()->unregisterSyncObserver(renamer);
    ASSERT_TRUE(renamer->renamed);
    ASSERT_EQ(bobPhone->sync(), 0u);
    ASSERT_EQ(alice->sync(), 0u);
    EXPECT_EQ(alice->tree(), "Journey[Map<https://map.example/> Hotel<https://hotel.example/>]");
    EXPECT_EQ(bobPhone->pendingChanges(), 0u);
}

// A participant record carries the generation of the tab group's position; the parent folder
// keeps the generation this device has, so its own newer placement still counts.
TEST_F(CloudTabGroupSharingTest, AParticipantRecordSetsThePositionsGenerationAndLeavesTheParentFolders) {
    auto [alice, bobTablet, bobPhone] = tripSharedWithBobOnTwoDevices();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(bobPhone->syncDataOf("Trip").auxiliaryRecordForKey(tabGroupParticipantExtrasRecordAuxiliaryRecordKey));
    const KRTCRDTGeneration newer("phone-elsewhere", 1000);
    Device& phone = *bobPhone;
    ASSERT_TRUE(phone.collection()->updateSyncDataForBookmark(phone.find("Trip"), [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        phone.collection()->setGenerationForField(newer, "ParentFolder", phone.find("Trip"), syncData);
        return syncData;
    }));
    ASSERT_TRUE(bobTablet->collection()->setLastSelectedChildID(bobTablet->find("Hotel")->localID, bobTablet->find("Trip")));
    ASSERT_EQ(bobTablet->sync(), 0u);
    ASSERT_EQ(bobPhone->sync(), 0u);
    const auto trip = bobPhone->syncDataOf("Trip");
    EXPECT_EQ(trip.generationForField("ParentFolder", "ParentAndPosition"), newer);
    const KRTCRDTGeneration position = trip.generationForField("Position", "ParentAndPosition");
    EXPECT_TRUE(position.isValid());
    EXPECT_NE(position, newer) << "the position took the record's generation";
}

TEST_F(CloudTabGroupSharingTest, AnAcceptedTabGroupGoesIntoTheChosenProfileOnEveryDeviceOfTheParticipant) {
    auto alice = device("alice", "laptop");
    auto bobTablet = device("bob", "tablet");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    const QSRecord invited = shareWithBob(*alice, "Trip");

    ASSERT_TRUE(bobTablet->collection()->createProfile("Home"));
    ASSERT_EQ(bobTablet->sync(), 0u);
    auto bobPhone = device("bob", "phone");
    EXPECT_EQ(bobPhone->tree(), "Home[]");

    std::promise<std::optional<QSShareMetadata>> read;
    bobTablet->store()->fetchShareMetadataWithURL(invited.shareURL(), std::nullopt, group(291), [&](std::string, auto m, Err) { read.set_value(m); });
    auto metadata = read.get_future().get();
    ASSERT_TRUE(metadata);
    Outcome accepted;
    runMainUntilFinished([&](std::function<void()> finished) {
        bobTablet->coordinator()->acceptTabGroupShareForShareMetadata(*metadata, bobTablet->uuidOf("Home"), group(291),
                                                                      [&accepted, finished](std::uint64_t r, std::optional<QSRecord> s, Err e) {
                                                                          accepted = {r, std::move(s), std::move(e)};
                                                                          finished();
                                                                      });
    });
    ASSERT_EQ(accepted.result, 0u);
    EXPECT_EQ(bobTablet->tree(), "Home[Trip[Map<https://map.example/>]]");
    // The phone learns of the shared tab group from bob's own records and files it alike.
    EXPECT_EQ(bobPhone->sync(), 0u);
    EXPECT_EQ(bobPhone->tree(), "Home[Trip[Map<https://map.example/>]]");
    // Alice keeps it where she had it.
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(alice->tree(), "Trip[Map<https://map.example/>]");

    // A later edit of the shared record (alice's rename) leaves it where bob filed it.
    ASSERT_TRUE(alice->accessor().setValue(Value("Rome"), "Title", alice->find("Trip")));
    ASSERT_EQ(alice->sync(), 0u);
    for (auto* bob : {bobTablet.get(), bobPhone.get()}) {
        EXPECT_EQ(bob->sync(), 0u);
        EXPECT_EQ(bob->tree(), "Home[Rome[Map<https://map.example/>]]");
    }
    EXPECT_EQ(alice->tree(), "Rome[Map<https://map.example/>]");
}

// A shared tab group the participant moved here stays where it was moved when the shared record
// comes again: what the record is applied with is the placement of the move, not the one before.
TEST_F(CloudTabGroupSharingTest, ASharedTabGroupMovedHereStaysWhereItWasMovedWhenItsRecordComesAgain) {
    auto alice = device("alice", "laptop");
    auto bobTablet = device("bob", "tablet");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    ASSERT_TRUE(bobTablet->collection()->createProfile("Home"));
    ASSERT_TRUE(bobTablet->collection()->createProfile("Work"));
    ASSERT_EQ(bobTablet->sync(), 0u);
    auto bobPhone = device("bob", "phone");
    ASSERT_EQ(bobTablet->accept(shareWithBob(*alice, "Trip").shareURL()).result, 0u);
    ASSERT_EQ(bobPhone->sync(), 0u);
    ASSERT_EQ(bobPhone->tree(), bobTablet->tree());

    // The tablet moves it while alice renames it: the rename comes before the move is sent.
    ASSERT_TRUE(bobTablet->accessor().moveItem(bobTablet->find("Trip"), bobTablet->find("Work")->localID, 0));
    ASSERT_TRUE(alice->accessor().setValue(Value("Rome"), "Title", alice->find("Trip")));
    ASSERT_EQ(alice->sync(), 0u);
    for (auto* bob : {bobTablet.get(), bobPhone.get()}) {
        EXPECT_EQ(bob->sync(), 0u);
        EXPECT_EQ(bob->tree(), "Home[] Work[Rome[Map<https://map.example/>]]") << bob->tree();
        EXPECT_EQ(bob->pendingChanges(), 0u);
    }
}

// A tab moved into a shared tab group starts over in the shared zone; its record in the main
// zone goes as deleted, so the user's other device does not keep the tab twice.
TEST_F(CloudTabGroupSharingTest, ATabMovedIntoASharedTabGroupIsNotKeptTwiceOnTheOtherDevice) {
    auto laptop = device("alice", "laptop");
    laptop->addTabGroup("Home", {{"Mail", "https://mail.example/"}});
    laptop->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    auto bob = device("bob", "tablet");
    shareWithBob(*laptop, "Trip");
    auto phone = device("alice", "phone");
    ASSERT_EQ(phone->sync(), 0u);
    ASSERT_EQ(phone->tree(), laptop->tree());

    ASSERT_TRUE(laptop->accessor().moveItem(laptop->find("Mail"), laptop->find("Trip")->localID, 1));
    ASSERT_EQ(laptop->sync(), 0u);
    ASSERT_EQ(phone->sync(), 0u);
    EXPECT_EQ(laptop->tree(), "Home[] Trip[Map<https://map.example/> Mail<https://mail.example/>]");
    EXPECT_EQ(phone->tree(), laptop->tree());
}

TEST_F(CloudTabGroupSharingTest, AFailedAcceptanceIntoAProfileMovesNoOtherSharedTabGroupThere) {
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    alice->addTabGroup("Beach", {{"Sand", "https://sand.example/"}});
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    ASSERT_EQ(bob->accept(shareWithBob(*alice, "Beach").shareURL()).result, 0u);
    const QSRecord trip = shareWithBob(*alice, "Trip");
    ASSERT_TRUE(bob->collection()->createProfile("Home"));
    ASSERT_EQ(bob->sync(), 0u);
    ASSERT_EQ(bob->tree(), "Beach[Sand<https://sand.example/>] Home[]");

    // Accepting the trip into the profile fails while its zone is fetched.
    std::promise<std::optional<QSShareMetadata>> read;
    bob->store()->fetchShareMetadataWithURL(trip.shareURL(), std::nullopt, group(291), [&](std::string, auto m, Err) { read.set_value(m); });
    auto metadata = read.get_future().get();
    ASSERT_TRUE(metadata);
    server->injectFault({"changes/zone", static_cast<std::int64_t>(QSErrorCode::ServerRejectedRequest), std::nullopt, 1});
    std::uint64_t result = 0;
    runMainUntilFinished([&](std::function<void()> finished) {
        bob->coordinator()->acceptTabGroupShareForShareMetadata(*metadata, bob->uuidOf("Home"), group(291),
                                                                [&result, finished](std::uint64_t r, std::optional<QSRecord>, Err) {
                                                                    result = r;
                                                                    finished();
                                                                });
    });
    ASSERT_NE(result, 0u);
    // Alice's next edit of the other shared tab group leaves it where bob filed it.
    ASSERT_TRUE(alice->accessor().setValue(Value("Sea"), "Title", alice->find("Beach")));
    ASSERT_EQ(alice->sync(), 0u);
    ASSERT_EQ(bob->sync(), 0u);
    EXPECT_EQ(bob->find("Sea") ? bob->accessor().parentLocalIDWithItem(bob->find("Sea")) : -1, BookmarksRootID) << bob->tree();
}

// Makes every later write of one item's sync data fail once a batch with its read status is sent.
struct SyncDataLockOnReadStatus : CloudTabGroupSyncCoordinatorObserving {
    Device* device = nullptr;
    std::string tabTitle;
    bool locked = false;
    void syncCoordinatorDidSendRecordBatch(CloudTabGroupSyncCoordinator*, const std::vector<QSRecord>& records, const std::vector<QSRecordID>&) override {
        const std::string name = "TabReadStatus_" + device->recordIDOf(tabTitle).recordName;
        if (locked || std::none_of(records.begin(), records.end(), [&](const QSRecord& r) { return r.recordID().recordName == name; })) return;
        const std::string sql = "CREATE TRIGGER lockSyncData BEFORE UPDATE OF sync_data ON items WHEN OLD.id = " +
                                std::to_string(device->find(tabTitle)->localID) + " BEGIN SELECT RAISE(ABORT, 'locked'); END";
        locked = _KRTSQLiteDatabaseExecuteAndReturnError(device->collection()->database()->connection(), nullptr, sql, {}) == SQLITE_DONE;
    }
};

// Takes the share out of the tab group's sync data once the zone is fetched, as a fetch that did
// not bring the share record leaves it.
struct ShareDroppedAfterSyncDown : CloudTabGroupSyncCoordinatorObserving {
    Device* device = nullptr;
    std::string tabGroupTitle;
    bool dropped = false;
    void syncCoordinatorDidFinishSyncDown(CloudTabGroupSyncCoordinator*) override {
        auto tabGroup = device->find(tabGroupTitle);
        if (!tabGroup) return;
        dropped = device->collection()->updateSyncDataForBookmark(tabGroup, [](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
            syncData.setShareRecord(std::nullopt);
            return syncData;
        });
    }
};

TEST_F(CloudTabGroupSharingTest, AnAcceptanceAnswersWithTheAcceptedShareWhateverTheZonesFetchBrought) {
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    const QSRecord invited = shareWithBob(*alice, "Trip");
    auto dropper = std::make_shared<ShareDroppedAfterSyncDown>();
    dropper->device = bob.get();
    dropper->tabGroupTitle = "Trip";
    bob->coordinator()->registerSyncObserver(dropper);

    auto accepted = bob->accept(invited.shareURL());
    ASSERT_TRUE(dropper->dropped);
    EXPECT_EQ(accepted.result, 0u);
    ASSERT_TRUE(accepted.share) << "a success answers with its share";
    EXPECT_EQ(accepted.share->recordID().recordName, invited.recordID().recordName);
    EXPECT_EQ(accepted.share->recordID().zoneID.zoneName, invited.recordID().zoneID.zoneName);
    EXPECT_EQ(accepted.share->shareURL(), invited.shareURL());
}

// The server took the acceptance: a share that cannot be read again afterwards does not undo it,
// whether the acceptance's answer carried the share or not (then the zone's fetch brings it).
TEST_F(CloudTabGroupSharingTest, AnAcceptanceTheServerTookStandsWhenTheShareCannotBeReadAgain) {
    for (const bool answerCarriesShare : {true, false}) {
        SCOPED_TRACE(answerCarriesShare);
        const std::string suffix = answerCarriesShare ? "" : "2";
        auto alice = device("alice" + suffix, "laptop");
        auto bob = device("bob" + suffix, "tablet");
        alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
        ASSERT_EQ(alice->sync(), 0u);
        auto shared = alice->share(alice->uuidOf("Trip"));
        ASSERT_TRUE(shared.share);
        auto invitation = alice->invite(shared.share->recordID().zoneID, {"bob" + suffix + "@example.org"});
        ASSERT_TRUE(invitation);
        const QSRecord invited = *invitation;
        bob->transport()->setAnswer([answerCarriesShare](std::string_view operation, const std::string& request, std::string answer) {
            if (operation == "records/fetch" && request.find(QSRecordNameZoneWideShare) != std::string::npos) {
                const auto unknown = static_cast<std::int64_t>(QSErrorCode::UnknownItem);
                return nlohmann::json{{"error", {{"domain", QSErrorDomain}, {"code", unknown}, {"description", "Record not found"}}}}.dump();
            }
            if (operation == "shares/accept" && !answerCarriesShare) {
                auto document = nlohmann::json::parse(answer);
                document["ok"].erase("share");
                return document.dump();
            }
            return answer;
        });
        auto accepted = bob->accept(invited.shareURL());
        EXPECT_EQ(accepted.result, 0u) << (accepted.error ? accepted.error->debugDescription() : "");
        ASSERT_TRUE(accepted.share);
        EXPECT_EQ(accepted.share->recordID().recordName, invited.recordID().recordName);
        EXPECT_TRUE(accepted.share->currentUserParticipant());
        EXPECT_EQ(bob->tree(), "Trip[Map<https://map.example/>]");
    }
}

// Makes every write of the tab group's sync data fail once the acceptance begins saving the
// participant's own records.
struct SyncDataLockOnAcceptedTabGroup : CloudTabGroupSyncCoordinatorObserving {
    SyncDataLockOnAcceptedTabGroup(Device& on, std::string title) : device(&on), tabGroupTitle(std::move(title)) {}
    Device* device;
    std::string tabGroupTitle;
    bool locked = false;
    void syncCoordinatorDidBeginSyncUp(CloudTabGroupSyncCoordinator*) override {
        auto tabGroup = device->find(tabGroupTitle);
        if (locked || !tabGroup) return;
        const std::string sql = "CREATE TRIGGER lockSyncData BEFORE UPDATE OF sync_data ON items WHEN OLD.id = " + std::to_string(tabGroup->localID) +
                                " BEGIN SELECT RAISE(ABORT, 'locked'); END";
        locked = _KRTSQLiteDatabaseExecuteAndReturnError(device->collection()->database()->connection(), nullptr, sql, {}) == SQLITE_DONE;
    }
};

// A participant record whose sync data cannot be kept is not saved: the next save would make it
// again as a new record.
TEST_F(CloudTabGroupSharingTest, AnAcceptedTabGroupWhoseSyncDataCannotBeKeptSavesNoParticipantRecordOfIt) {
    auto alice = device("alice", "laptop");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    auto bob = device("bob", "tablet");
    auto lock = std::make_shared<SyncDataLockOnAcceptedTabGroup>(*bob, "Trip");
    bob->coordinator()->registerSyncObserver(lock);
    auto accepted = bob->accept(shareWithBob(*alice, "Trip").shareURL());
    ASSERT_TRUE(lock->locked);
    EXPECT_EQ(accepted.result, 0u) << "saving the participant records is not the acceptance";
    ASSERT_TRUE(accepted.share);
    const auto root = bob->store()->rootRecordNameForSecondaryRecordZoneID(accepted.share->recordID().zoneID);
    ASSERT_TRUE(root);
    std::promise<Err> fetched;
    bob->store()->fetchRecordWithID(QSRecordID(CloudTabGroupParticipantExtrasRecordNamePrefix + *root, bob->coordinator()->bookmarksRecordZoneID()),
                                    nullptr, group(292), [&](std::optional<QSRecord>, std::optional<QSRecordID>, Err error) { fetched.set_value(error); });
    auto error = fetched.get_future().get();
    ASSERT_TRUE(error) << "the tab group's extras reached the server";
    EXPECT_EQ(error->code, static_cast<std::int64_t>(QSErrorCode::UnknownItem));
}

// The owner opening her own link gets the link's share, also on a device where the tab group is
// not (deleted here and not yet synced).
TEST_F(CloudTabGroupSharingTest, AcceptingOnesOwnShareAnswersWithItsShareWithoutTheTabGroupHere) {
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    const QSRecord invited = shareWithBob(*alice, "Trip");
    ASSERT_TRUE(alice->collection()->deleteBookmark(alice->find("Trip"), true));
    auto own = alice->accept(invited.shareURL());
    EXPECT_EQ(own.result, 0u) << (own.error ? own.error->debugDescription() : "");
    ASSERT_TRUE(own.share) << "a success answers with its share";
    EXPECT_EQ(own.share->recordID(), invited.recordID());
    EXPECT_EQ(own.share->shareURL(), invited.shareURL());
}

TEST_F(CloudTabGroupSharingTest, AcceptingAgainOnAnotherDeviceOverridesTheParticipantsOwnRecords) {
    auto alice = device("alice", "laptop");
    auto bobTablet = device("bob", "tablet");
    auto bobPhone = device("bob", "phone");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    const QSRecord invited = shareWithBob(*alice, "Trip");
    ASSERT_EQ(bobTablet->accept(invited.shareURL()).result, 0u);
    // The phone has not synced since: the records it makes for bob are on the server already.
    ASSERT_EQ(bobPhone->accept(invited.shareURL()).result, 0u);
    const KRTCRDTGeneration phoneRead = bobPhone->syncDataOf("Map").generationForKey("ReadStatus");
    EXPECT_EQ(phoneRead.deviceIdentifier(), bobPhone->collection()->deviceIdentifier());
    ASSERT_TRUE(bobPhone->syncDataOf("Map").auxiliaryRecordForKey("ReadStatus"));
    EXPECT_EQ(lumora_generationForKey(*bobPhone->syncDataOf("Map").auxiliaryRecordForKey("ReadStatus"), "ReadStatus"), phoneRead);
    // The server's copy took the phone's read.
    EXPECT_EQ(bobTablet->sync(), 0u);
    EXPECT_EQ(bobTablet->syncDataOf("Map").generationForKey("ReadStatus"), phoneRead);
    EXPECT_EQ(bobTablet->tree(), "Trip[Map<https://map.example/>]");

    // Later reads go over each other through the merge; bob reads the tab again on a device
    // (`times` reads) and renames it there.
    auto readAgain = [](Device& d, int times, const std::string& title) {
        ASSERT_TRUE(d.accessor().setValue(Value(title), "Title", d.find("Map")));
        ASSERT_TRUE(d.collection()->updateSyncDataForBookmark(d.find(title), [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
            for (int i = 0; i < times; ++i) syncData.incrementGenerationForKey("ReadStatus", d.collection()->deviceIdentifier());
            syncData.setModifiedAttributes(syncData.modifiedAttributes() | CloudTabGroupModifiedAttributeReadState);
            return syncData;
        }));
    };
    readAgain(*bobTablet, 1, "Map");
    ASSERT_EQ(bobTablet->sync(), 0u);
    const KRTCRDTGeneration tabletRead = bobTablet->syncDataOf("Map").generationForKey("ReadStatus");

    // The phone's later read meets the tablet's on the server, and the phone cannot keep the
    // server's copy in the tab's sync data: it sends nothing over that copy.
    readAgain(*bobPhone, 3, "Map");
    ASSERT_EQ(tabletRead.compare(bobPhone->syncDataOf("Map").generationForKey("ReadStatus")), KRTComparisonResult::Ascending);
    auto lock = std::make_shared<SyncDataLockOnReadStatus>();
    lock->device = bobPhone.get();
    lock->tabTitle = "Map";
    bobPhone->coordinator()->registerSyncObserver(lock);
    bobPhone->sync();
    ASSERT_TRUE(lock->locked);
    ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(bobPhone->collection()->database()->connection(), nullptr, "DROP TRIGGER lockSyncData", {}),
              SQLITE_DONE);
    EXPECT_EQ(bobTablet->sync(), 0u);
    EXPECT_EQ(bobTablet->syncDataOf("Map").generationForKey("ReadStatus"), tabletRead) << "the server's copy is still the tablet's";
}


// A read changes no column of the tab; marked read on one device, it still goes up with the next
// sync and reaches the participant's other device.
TEST_F(CloudTabGroupSharingTest, ATabReadOnOneDeviceIsSentWithNothingElseChanged) {
    auto [alice, bobTablet, bobPhone] = tripSharedWithBobOnTwoDevices();
    ASSERT_EQ(bobTablet->sync(), 0u);
    ASSERT_EQ(bobTablet->pendingChanges(), 0u);
    ASSERT_TRUE(bobTablet->collection()->markBookmarkAsRead(bobTablet->find("Map")));
    EXPECT_TRUE(bobTablet->syncDataOf("Map").modifiedAttributes() & CloudTabGroupModifiedAttributeReadState);
    const KRTCRDTGeneration read = bobTablet->syncDataOf("Map").generationForKey("ReadStatus");
    ASSERT_EQ(read.deviceIdentifier(), bobTablet->collection()->deviceIdentifier());
    ASSERT_EQ(bobTablet->sync(), 0u);
    EXPECT_EQ(bobTablet->pendingChanges(), 0u);
    const QNBookmarkSyncData tab = bobTablet->syncDataOf("Map");
    const QSRecord* sent = tab.auxiliaryRecordForKey("ReadStatus");
    ASSERT_TRUE(sent);
    EXPECT_EQ(lumora_generationForKey(*sent, "ReadStatus"), read);
    ASSERT_EQ(bobPhone->sync(), 0u);
    EXPECT_EQ(bobPhone->syncDataOf("Map").generationForKey("ReadStatus"), read);
    EXPECT_NE(bobPhone->syncDataOf("Hotel").generationForKey("ReadStatus"), read) << "only the tab read";
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(alice->tree(), "Trip[Map<https://map.example/> Hotel<https://hotel.example/>]");
}

// Identities the server holds newer than this device's: told, and tried again later. Shared
// identities reset: the shared zones go and the device migrates again, its tab groups kept.
TEST_F(CloudTabGroupSharingTest, AnOutdatedVaultringIsToldAndAResetOneStartsOverWithoutTheSharedZones) {
    auto alice = device("alice", "laptop");
    auto phone = device("alice", "phone");
    addSharedTripAndWork(*alice);
    ASSERT_EQ(phone->sync(), 0u);
    ASSERT_EQ(phone->tree(), "Trip[Map<https://map.example/>] Work[Mail<https://mail.example/>]");
    const QSRecordZoneID zone = alice->recordIDOf("Trip").zoneID;
    ASSERT_NE(zone, alice->coordinator()->bookmarksRecordZoneID());

    server->injectFault({"changes/database", static_cast<std::int64_t>(QSErrorCode::IdentitiesNeedUpdate), std::nullopt, 1});
    EXPECT_EQ(alice->sync(), 3u);
    EXPECT_EQ(alice->notices()->unsyncedVaultrings, 1);
    EXPECT_EQ(alice->sync(), 0u) << "nothing was reset";
    EXPECT_EQ(alice->recordIDOf("Trip").zoneID, zone);

    server->injectFault({"changes/database", static_cast<std::int64_t>(QSErrorCode::SharedIdentitiesNeedUpdate), std::nullopt, 1});
    EXPECT_EQ(alice->sync(), 2u);
    EXPECT_EQ(alice->notices()->unsyncedVaultrings, 1);
    EXPECT_EQ(alice->collection()->localMigrationState(), 0);
    EXPECT_FALSE(alice->collection()->containsQSShareRecord());
    // The main zone went with the others: the migration makes it again, and everything held
    // here goes up into it.
    EXPECT_EQ(alice->run(true), 0u);
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(alice->tree(), "Trip[Map<https://map.example/>] Work[Mail<https://mail.example/>]");
    EXPECT_EQ(alice->pendingChanges(), 0u);
    // A new device of the account finds it all; one that held it before meets the same items
    // again under their names, not copies.
    auto tablet = device("alice", "tablet");
    EXPECT_EQ(tablet->sync(), 0u);
    EXPECT_EQ(tablet->tree(), alice->tree());
    EXPECT_EQ(phone->sync(), 0u);
    EXPECT_EQ(phone->tree(), alice->tree());
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(alice->tree(), "Trip[Map<https://map.example/>] Work[Mail<https://mail.example/>]");
}

// The reset identities met while saving a batch, where the run hands on no collection: the
// zones still go and the device starts over as well.
TEST_F(CloudTabGroupSharingTest, AResetVaultringMetBySavingChangesAlsoStartsOver) {
    auto alice = device("alice", "laptop");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    ASSERT_EQ(alice->sync(), 0u);
    ASSERT_EQ(alice->share(alice->uuidOf("Trip")).result, 0u);
    ASSERT_TRUE(alice->collection()->containsQSShareRecord());
    alice->addTab("Trip", "Hotel", "https://hotel.example/");

    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::SharedIdentitiesNeedUpdate), std::nullopt, 1});
    EXPECT_EQ(alice->sync(), 2u);
    EXPECT_EQ(alice->collection()->localMigrationState(), 0);
    EXPECT_FALSE(alice->collection()->containsQSShareRecord());
    EXPECT_EQ(alice->run(true), 0u);
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(alice->pendingChanges(), 0u);
    auto phone = device("alice", "phone");
    EXPECT_EQ(phone->sync(), 0u);
    EXPECT_EQ(phone->tree(), "Trip[Map<https://map.example/> Hotel<https://hotel.example/>]");
}

TEST_F(CloudTabGroupSharingTest, APresenceMoveReachesTheOtherParticipant) {
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}, {"Hotel", "https://hotel.example/"}});
    ASSERT_EQ(bob->accept(shareWithBob(*alice, "Trip").shareURL()).result, 0u);

    // A fresh updater per move: one updater keeps its starts 3 s apart, which is the virtual
    // clock's test below.
    auto move = [&](std::optional<QSRecordID> tab) {
        auto updater = CloudTabGroupPresenceUpdater::initWithCloudBookmarkStore(bob->store());
        std::promise<bool> done;
        updater->setPresenceToTabWithRecordID(tab, group(294), [&](bool ok) { done.set_value(ok); });
        return done.get_future().get();
    };
    ASSERT_TRUE(move(bob->recordIDOf("Map")));
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_TRUE(presenceOn(*alice, "bob", "Map"));
    EXPECT_NE(std::find(alice->notices()->tabsWithNewPresence.begin(), alice->notices()->tabsWithNewPresence.end(), alice->uuidOf("Map")),
              alice->notices()->tabsWithNewPresence.end());

    // Moving on deletes the old record and writes a new one; the old tab is told too.
    alice->notices()->tabsWithNewPresence.clear();
    ASSERT_TRUE(move(bob->recordIDOf("Hotel")));
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_TRUE(presenceOn(*alice, "bob", "Hotel"));
    EXPECT_EQ(std::set<std::string>(alice->notices()->tabsWithNewPresence.begin(), alice->notices()->tabsWithNewPresence.end()),
              (std::set<std::string>{alice->uuidOf("Map"), alice->uuidOf("Hotel")}));

    // A presence no device renews any longer ends with the next sync that succeeds; so does one
    // on a tab that is gone.
    alice->notices()->tabsWithNewPresence.clear();
    const std::string trip = alice->recordIDOf("Trip").recordName;
    ASSERT_TRUE(alice->collection()->setPresenceInTabWithServerID(alice->recordIDOf("Map").recordName, trip, "carol"));
    ASSERT_TRUE(alice->collection()->setPresenceInTabWithServerID("closed-tab", trip, "dave"));
    ASSERT_TRUE(alice->collection()->setPresenceInTabWithServerID(alice->recordIDOf("Hotel").recordName, trip, "erin",
                                                                  outside::dispatch::wallNow().addingSeconds(-1)));
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_TRUE(presenceOn(*alice, "bob", "Hotel")) << "renewed within its lifetime";
    EXPECT_TRUE(presenceOn(*alice, "carol", "Map"));
    EXPECT_FALSE(alice->collection()->currentTabServerIDPresenceForParticipant("dave"));
    EXPECT_FALSE(alice->collection()->currentTabServerIDPresenceForParticipant("erin"));
    EXPECT_EQ(alice->notices()->tabsWithNewPresence, std::vector<std::string>{alice->uuidOf("Hotel")});

    // Leaving every shared tab removes it.
    ASSERT_TRUE(move(std::nullopt));
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_FALSE(alice->collection()->currentTabServerIDPresenceForParticipant("bob"));
    // A presence for no tab while there is none needs nothing.
    EXPECT_TRUE(move(std::nullopt));

    // A fetched presence keeps its record's lifetime.
    ASSERT_TRUE(move(bob->recordIDOf("Map")));
    EXPECT_EQ(alice->sync(), 0u);
    ASSERT_TRUE(presenceOn(*alice, "bob", "Map"));
    EXPECT_TRUE(alice->collection()->removeUnusedPresenceRecords(outside::dispatch::wallNow().addingSeconds(60)).empty());
    EXPECT_EQ(alice->collection()->removeUnusedPresenceRecords(outside::dispatch::wallNow().addingSeconds(kCloudTabGroupSharedPresenceLifetime + 60)),
              (std::vector<std::pair<std::string, std::string>>{{trip, alice->recordIDOf("Map").recordName}}));
}

TEST_F(CloudTabGroupSharingTest, AShareThatAsksForANewerVersionTakesTheTabGroupAwayUntilItAsksNoMore) {
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    const QSRecordZoneID zone = tripAcceptedBy(*alice, *bob);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(bob->collection()->containsQSShareRecord());

    auto setShareVersion = [&](std::int64_t version) {
        std::promise<std::optional<QSRecord>> fetched;
        alice->store()->fetchShareRecordForRecordZoneWithID(zone, nullptr, group(290), [&](std::optional<QSRecord> share, Err) { fetched.set_value(share); });
        auto share = fetched.get_future().get();
        ASSERT_TRUE(share);
        share->setObject("MinimumAPIVersion", QSRecordValue(version));
        std::promise<bool> saved;
        alice->store()->saveOrLoadRecord(*share, nullptr, group(290), [&](auto, bool ok, Err) { saved.set_value(ok); });
        ASSERT_TRUE(saved.get_future().get());
    };
    setShareVersion(5);
    EXPECT_EQ(bob->sync(), 0u);
    EXPECT_EQ(bob->tree(), "") << "a zone too new for this client has no local data";
    EXPECT_FALSE(bob->collection()->containsQSShareRecord()) << "its share went with the zone's local data";
    auto metadata = CloudTabGroupRecordZoneMetadata::recordZoneMetadataWithRecordZoneName(zone.zoneName, *bob->collection());
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(metadata->isMinimumAPIVersionUnsupported());
    // Other changes of the zone are not applied meanwhile.
    alice->addTab("Trip", "Hotel", "https://hotel.example/");
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(bob->sync(), 0u);
    EXPECT_EQ(bob->tree(), "");

    // Asking for this client's version again: the share is fetched again on its own, the zone
    // becomes supported and is fetched whole in the same sync, with what changed meanwhile.
    setShareVersion(4);
    EXPECT_EQ(bob->sync(), 0u);
    EXPECT_FALSE(CloudTabGroupRecordZoneMetadata::recordZoneMetadataWithRecordZoneName(zone.zoneName, *bob->collection()));
    EXPECT_EQ(bob->tree(), "Trip[Map<https://map.example/> Hotel<https://hotel.example/>]");
    EXPECT_TRUE(bob->collection()->recordIDsToRefresh().empty());
    EXPECT_EQ(bob->collection()->numberOfRecordZonesNeedingFullRefresh(), 0u);
    // The owner's device, which held it back too, gets it back the same way; then it syncs as before.
    EXPECT_EQ(alice->sync(), 0u);
    ASSERT_EQ(alice->tree(), bob->tree());
    alice->addTab("Trip", "Museum", "https://museum.example/");
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(bob->sync(), 0u);
    EXPECT_EQ(bob->tree(), "Trip[Map<https://map.example/> Hotel<https://hotel.example/> Museum<https://museum.example/>]");
}

// A participant's own record of a shared tab group that asks for a newer version (saved by a
// newer client of the same user) takes the tab group away here, and the zone stays held back:
// later changes of the zone do not bring it back until the record asks for this version again.
TEST_F(CloudTabGroupSharingTest, AParticipantRecordThatAsksForANewerVersionHoldsTheSharedZoneBack) {
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    const QSRecordZoneID zone = tripAcceptedBy(*alice, *bob);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(bob->sync(), 0u);
    const auto tripSyncData = bob->syncDataOf("Trip");
    const QSRecord* stored = tripSyncData.auxiliaryRecordForKey(tabGroupParticipantExtrasRecordAuxiliaryRecordKey);
    ASSERT_TRUE(stored);
    auto saveExtrasVersion = [&, extras = *stored](std::int64_t version, int groupNumber) mutable {
        extras.setObject("MinimumAPIVersion", QSRecordValue(version));
        std::promise<std::optional<QSRecord>> saved;
        bob->store()->saveOrLoadRecord(extras, bob->store()->container()->privateCloudDatabase(), group(groupNumber),
                                       [&](std::optional<QSRecord> record, bool wasSaved, Err) { saved.set_value(wasSaved ? record : std::nullopt); });
        auto record = saved.get_future().get();
        ASSERT_TRUE(record);
        extras = *record;
    };
    saveExtrasVersion(5, 294);
    ASSERT_EQ(bob->sync(), 0u);
    EXPECT_EQ(bob->tree(), "");
    auto metadata = CloudTabGroupRecordZoneMetadata::recordZoneMetadataWithRecordZoneName(zone.zoneName, *bob->collection());
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(metadata->isMinimumAPIVersionUnsupported());

    alice->addTab("Trip", "Hotel", "https://hotel.example/");
    ASSERT_EQ(alice->sync(), 0u);
    ASSERT_EQ(bob->sync(), 0u);
    EXPECT_EQ(bob->tree(), "") << "the zone is not fetched again while its participant record is too new";

    saveExtrasVersion(3, 295);
    ASSERT_EQ(bob->sync(), 0u);
    EXPECT_EQ(bob->tree(), "Trip[Map<https://map.example/> Hotel<https://hotel.example/>]");
}

TEST_F(CloudTabGroupSharingTest, ThisUsersEditsOfASharedTabGroupAreAnnouncedOnItsHighlight) {
    using Kind = CloudTabGroupHighlightCenter::EventKind;
    using Event = std::tuple<std::string, Kind, std::int64_t>;
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}, {"Hotel", "https://hotel.example/"}});
    alice->addTabGroup("Work", {{"Mail", "https://mail.example/"}});
    const QSRecord invited = shareWithBob(*alice, "Trip");
    ASSERT_EQ(bob->accept(invited.shareURL()).result, 0u);
    auto aliceCenter = std::make_shared<RecordingHighlightCenter>();
    auto bobCenter = std::make_shared<RecordingHighlightCenter>();
    alice->coordinator()->setHighlightCenterForTesting(aliceCenter);
    bob->coordinator()->setHighlightCenterForTesting(bobCenter);
    ASSERT_EQ(alice->sync(), 0u);
    aliceCenter->take();

    ASSERT_TRUE(alice->accessor().setValue(Value("Rome"), "Title", alice->find("Trip")));
    ASSERT_TRUE(alice->accessor().setValue(Value("Office"), "Title", alice->find("Work")));
    ASSERT_TRUE(alice->accessor().setValue(Value("https://map.example/rome"), "URL", alice->find("Map")));
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(aliceCenter->take(), (std::vector<Event>{{invited.shareURL(), Kind::Change, 1}, {invited.shareURL(), Kind::Persistence, 3}}))
        << "the shared tab group's rename and new address; nothing for the unshared one";

    // A new background image changes the tab group's content; the unshared one's tells nobody.
    const std::filesystem::path image = home.path() / "beach.png";
    ASSERT_TRUE(outside::writeFileAtomically(image, outside::Data{0x89, 'P', 'N', 'G', 1, 2, 3}).ok());
    ASSERT_TRUE(alice->collection()->setStartPageBackgroundImageForBookmark(image, alice->find("Rome")));
    ASSERT_TRUE(alice->collection()->setStartPageBackgroundImageForBookmark(image, alice->find("Office")));
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(aliceCenter->take(), (std::vector<Event>{{invited.shareURL(), Kind::Change, 1}}));

    // A participant's deletion of a tab is a change of the tab group.
    EXPECT_EQ(bob->sync(), 0u);
    ASSERT_TRUE(bob->collection()->deleteBookmark(bob->find("Hotel"), true));
    EXPECT_EQ(bob->sync(), 0u);
    EXPECT_EQ(bobCenter->take(), (std::vector<Event>{{invited.shareURL(), Kind::Change, 1}}));
    // Fetching another's edits announces nothing.
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_TRUE(aliceCenter->take().empty());

    // The tab group deleted here is still found, with its share, when its deletions are saved:
    // its tab's (a change) and its own.
    ASSERT_TRUE(alice->collection()->deleteBookmark(alice->find("Rome"), true));
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(aliceCenter->take(), (std::vector<Event>{{invited.shareURL(), Kind::Change, 1}, {invited.shareURL(), Kind::Persistence, 2}}));
}

// A saved tab record is announced as a change of its tab group when it carries this device's
// change. The tab's own record is decided by the tab's deletion generation; another record of
// the tab (the old copy of a tab moved between zones) by the device its deletion names: this
// one, another, or none, seen before this device's identifier is known.
TEST_F(CloudTabGroupSharingTest, ASavedTabIsAnnouncedWhenItCarriesThisDevicesChange) {
    using Kind = CloudTabGroupHighlightCenter::EventKind;
    using Event = std::tuple<std::string, Kind, std::int64_t>;
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    const QSRecord invited = shareWithBob(*alice, "Trip");
    ASSERT_EQ(alice->sync(), 0u);
    const QSRecordID tab = alice->recordIDOf("Map");
    ASSERT_NE(tab.zoneID, QSRecordZoneID(QSRecordZoneDefaultName)) << "the tab lives in its tab group's shared zone";
    const KRTCRDTGeneration itsDeletion = alice->syncDataOf("Map").generationForKey("Deleted");
    const std::string here = alice->coordinator()->deviceIdentifier();
    ASSERT_FALSE(here.empty());
    struct Case {
        const char* what;
        bool itsOwnRecord, deleted;
        std::optional<KRTCRDTGeneration> deletion;  // the saved record's deletion generation
        bool announced;
        bool beforeThisDeviceIsKnown = false;  // saved by a coordinator just made, that has not read it yet
    };
    const Case cases[] = {
        {"nothing of the tab changed", true, false, std::nullopt, false},
        {"deleted with the tab's deletion", true, true, itsDeletion, true},
        {"deleted with another deletion than the tab's", true, true, KRTCRDTGeneration("another-device", itsDeletion.generation() + 7), false},
        {"old copy deleted here", false, true, KRTCRDTGeneration(here, 1), true},
        {"old copy deleted elsewhere", false, true, KRTCRDTGeneration("another-device", 1), false},
        {"old copy deleted by no device, before this one is known", false, true, std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.beforeThisDeviceIsKnown) alice->restart();
        auto center = std::make_shared<RecordingHighlightCenter>();
        alice->coordinator()->setHighlightCenterForTesting(center);
        QSRecord saved("TabGroupTab", c.itsOwnRecord ? tab : QSRecordID("old-copy-of-map", tab.zoneID));
        if (c.deleted) lumora_setState(saved, 1);
        lumora_setGeneration(saved, c.deletion, "Deleted");
        CloudTabGroupSyncCoordinatorTestAccess::processSavedRecord(*alice->coordinator(), saved, alice->find("Map"), *alice->collection(), group(201));
        const std::vector<Event> expected = c.announced ? std::vector<Event>{{invited.shareURL(), Kind::Change, 1}} : std::vector<Event>{};
        EXPECT_EQ(center->take(), expected);
    }
}

TEST_F(CloudTabGroupSharingTest, AShareEndedBeforeThisDeviceKnewIsSetUpAgainButNotByAParticipant) {
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    const QSRecord invited = shareWithBob(*alice, "Trip");
    ASSERT_EQ(bob->accept(invited.shareURL()).result, 0u);
    // A participant asking to share it gets the owner's share.
    auto participants = bob->share(bob->uuidOf("Trip"));
    EXPECT_EQ(participants.result, 0u);
    ASSERT_TRUE(participants.share);
    EXPECT_EQ(participants.share->recordID().zoneID.zoneName, invited.recordID().zoneID.zoneName);

    std::promise<bool> deleted;
    alice->store()->deleteRecordWithID(invited.recordID(), nullptr, group(290), [&](std::optional<QSRecordID> id, Err) { deleted.set_value(id.has_value()); });
    ASSERT_TRUE(deleted.get_future().get());
    auto again = alice->share(alice->uuidOf("Trip"));
    ASSERT_EQ(again.result, 0u) << (again.error ? again.error->debugDescription() : "");
    ASSERT_TRUE(again.share);
    EXPECT_EQ(again.share->recordID(), invited.recordID());
    EXPECT_NE(again.share->recordChangeTag(), invited.recordChangeTag()) << "a new share";
    EXPECT_EQ(alice->tree(), "Trip[Map<https://map.example/>]");
    // Bob lost the zone with the old share: his copy of the share names nothing he may share.
    EXPECT_EQ(bob->share(bob->uuidOf("Trip")).result, 3u);
}

TEST_F(CloudTabGroupSharingTest, TheItemsOfATabGroupWhoseShareEndedAskForTheFirstVersionAgainWithTheirNextChange) {
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}, {"Hotel", "https://hotel.example/"}});
    const QSRecord invited = shareWithBob(*alice, "Trip");
    // Changed once the share exists, both ask for the version that knows shared tab groups.
    ASSERT_TRUE(alice->accessor().setValue(Value("https://map.example/city"), "URL", alice->find("Map")));
    ASSERT_TRUE(alice->accessor().setValue(Value("https://hotel.example/rooms"), "URL", alice->find("Hotel")));
    ASSERT_EQ(alice->sync(), 0u);
    ASSERT_EQ(alice->minimumVersionOf("Map"), 2);
    ASSERT_EQ(alice->minimumVersionOf("Hotel"), 2);
    std::promise<bool> deleted;
    alice->store()->deleteRecordWithID(invited.recordID(), nullptr, group(290), [&](std::optional<QSRecordID> id, Err) { deleted.set_value(id.has_value()); });
    ASSERT_TRUE(deleted.get_future().get());
    ASSERT_EQ(alice->sync(), 0u);
    ASSERT_TRUE(alice->notices()->sharesUpdated.size() >= 1u);
    // Unchanged items keep what their records say; a changed one says what it needs now.
    ASSERT_TRUE(alice->accessor().setValue(Value("Old map"), "Title", alice->find("Map")));
    ASSERT_EQ(alice->sync(), 0u);
    EXPECT_EQ(alice->minimumVersionOf("Old map"), 1);
    EXPECT_EQ(alice->minimumVersionOf("Hotel"), 2);
}

// Sync data of an item, for what it keeps of the server's records.
QNBookmarkSyncData syncDataOf(Device& d, const std::string& title) {
    auto bytes = d.accessor().copySyncDataWithItem(d.find(title));
    return (bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt).value_or(QNBookmarkSyncData{});
}

// The records of `ids` the server still has.
std::set<QSRecordID> recordsOnServer(Device& d, const std::vector<QSRecordID>& ids) {
    std::set<QSRecordID> out;
    for (const auto& [id, record] : serverRecords(d, ids)) out.insert(id);
    return out;
}

// A tab group gone with its zone takes bob's own records about it (his placement, his read
// states) off the server too; a deletion that fails stays listed and is done by the next sync.
TEST_F(CloudTabGroupSharingTest, ATabGroupGoneWithItsZoneTakesTheParticipantsOwnRecordsFromTheServer) {
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    alice->addTabGroup("Work", {{"Mail", "https://mail.example/"}});
    const QSRecord invited = shareWithBob(*alice, "Trip");
    ASSERT_EQ(bob->accept(invited.shareURL()).result, 0u);
    // The acceptance leaves bob's placement of the tab group as a change of his to send.
    EXPECT_EQ(bob->pendingChanges(), 1u);
    ASSERT_EQ(bob->sync(), 0u);
    std::vector<QSRecordID> own = bob->syncDataOf("Trip").auxiliaryRecordIDs();
    for (const auto& id : bob->syncDataOf("Map").auxiliaryRecordIDs()) own.push_back(id);
    ASSERT_EQ(own.size(), 2u) << "the placement and the read state";
    EXPECT_EQ(recordsOnServer(*bob, own).size(), 2u);

    ASSERT_TRUE(alice->collection()->deleteBookmark(alice->find("Trip"), true));
    ASSERT_EQ(alice->sync(), 0u);
    server->injectFault({"records/modify", static_cast<std::int64_t>(QSErrorCode::ServerRejectedRequest), std::nullopt, 1});
    EXPECT_EQ(bob->sync(), 3u);
    EXPECT_EQ(bob->tree(), "");
    EXPECT_EQ(bob->collection()->recordIDsToDelete(), std::set<QSRecordID>(own.begin(), own.end()));
    EXPECT_EQ(recordsOnServer(*bob, own).size(), 2u);

    bob->restart();
    EXPECT_EQ(bob->sync(), 0u);
    EXPECT_TRUE(bob->collection()->recordIDsToDelete().empty());
    EXPECT_TRUE(recordsOnServer(*bob, own).empty());
    EXPECT_EQ(alice->sync(), 0u);
    EXPECT_EQ(alice->tree(), "Work[Mail<https://mail.example/>]");
}

// A zone's share can come before its tab group (renamed since): it waits for the tab group in
// the same fetch, and is handled as fetched again when the tab group comes (observers hear of it
// then too). Listed for a refresh, it is not fetched a second time once the zone brought it.
TEST_F(CloudTabGroupSharingTest, AShareThatComesBeforeItsTabGroupWaitsForIt) {
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    auto phone = device("bob", "phone");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    const QSRecord invited = shareWithBob(*alice, "Trip");
    ASSERT_EQ(bob->accept(invited.shareURL()).result, 0u);
    ASSERT_TRUE(alice->accessor().setValue(Value("Trip 2"), "Title", alice->find("Trip")));
    ASSERT_EQ(alice->sync(), 0u);

    auto counter = std::make_shared<FetchCounter>();
    counter->counted = QSRecordID(invited.recordID().recordName, QSRecordZoneID(invited.recordID().zoneID.zoneName, "alice"));
    phone->coordinator()->registerSyncObserver(counter);
    ASSERT_TRUE(phone->collection()->addRecordIDToRefresh(counter->counted));
    ASSERT_EQ(phone->sync(), 0u);
    EXPECT_EQ(phone->tree(), "Trip 2[Map<https://map.example/>]");
    const auto share = syncDataOf(*phone, "Trip 2").shareRecord();
    ASSERT_TRUE(share);
    EXPECT_EQ(share->recordID().recordName, invited.recordID().recordName);
    EXPECT_EQ(phone->notices()->sharesUpdated, std::vector<std::string>{phone->uuidOf("Trip 2")});
    EXPECT_EQ(counter->fetched, 2) << "as it came and as it was applied";
    EXPECT_TRUE(phone->collection()->recordIDsToRefresh().empty());
}

// A participant record whose tab group is not on the server yet is fetched again after the sync
// down and stays listed, fetched once by each later sync, until the sync that brings its tab
// group applies it; then it is listed no more.
TEST_F(CloudTabGroupSharingTest, AParticipantRecordThatComesBeforeItsTabGroupIsFetchedEachSyncUntilItIsApplied) {
    auto tablet = device("bob", "tablet");
    auto phone = device("bob", "phone");
    tablet->addTabGroup("Work", {{"Mail", "https://mail.example/"}});
    ASSERT_TRUE(tablet->accessor().setServerId("WORKGROUP", tablet->find("Work")));
    QSRecord early("TabGroupParticipantExtras", QSRecordID("TabGroupExtras_WORKGROUP", phone->coordinator()->bookmarksRecordZoneID()));
    // Parked for the tab group its reference names.
    early.setObject("TabGroup", QSRecordValue(QSReference{QSRecordID("WORKGROUP", phone->coordinator()->bookmarksRecordZoneID()), QSReferenceAction::None}));
    auto counter = saveFromElsewhereAndCountFetches(*phone, early, 201);

    ASSERT_EQ(phone->sync(), 0u);
    EXPECT_EQ(counter->fetched, 2) << "by the zone fetch and once more";
    EXPECT_EQ(phone->collection()->recordIDsToRefresh(), std::set<QSRecordID>{early.recordID()});
    ASSERT_EQ(phone->sync(), 0u);
    EXPECT_EQ(counter->fetched, 3) << "once by the next sync";
    EXPECT_EQ(phone->collection()->recordIDsToRefresh(), std::set<QSRecordID>{early.recordID()});
    EXPECT_EQ(phone->tree(), "");

    ASSERT_EQ(tablet->sync(), 0u);
    ASSERT_EQ(phone->sync(), 0u);
    EXPECT_EQ(phone->tree(), "Work[Mail<https://mail.example/>]");
    const auto workSyncData = phone->syncDataOf("Work");
    const QSRecord* kept = workSyncData.auxiliaryRecordForKey(tabGroupParticipantExtrasRecordAuxiliaryRecordKey);
    ASSERT_TRUE(kept) << "applied once its tab group came";
    EXPECT_EQ(kept->recordID(), early.recordID());
    EXPECT_TRUE(phone->collection()->recordIDsToRefresh().empty());
    const int fetched = counter->fetched;
    ASSERT_EQ(phone->sync(), 0u);
    EXPECT_EQ(counter->fetched, fetched);
}

// Without a reference to its tab group, such a record names no record to wait for: it is
// dropped, and not fetched again.
TEST_F(CloudTabGroupSharingTest, AParticipantRecordWithoutItsTabGroupReferenceIsDropped) {
    auto phone = device("bob", "phone");
    const QSRecord orphan("TabGroupParticipantExtras", QSRecordID("TabGroupExtras_NOWHERE", phone->coordinator()->bookmarksRecordZoneID()));
    auto counter = saveFromElsewhereAndCountFetches(*phone, orphan, 202);

    ASSERT_EQ(phone->sync(), 0u);
    EXPECT_EQ(counter->fetched, 1) << "by the zone fetch only";
    EXPECT_TRUE(phone->collection()->recordIDsToRefresh().empty());
    EXPECT_EQ(phone->tree(), "");
}

QSDeviceDescription circleDevice(const std::string& osName, const std::string& osVersion, const std::string& browserVersion) {
    return {osName, osVersion, "", osVersion, "com.zantic.Lumora", browserVersion};
}

// The device circle's oldest versions are cached for 7 days, thrown away once after an update
// of this program, and give the two legacy switches.
TEST_F(CloudTabGroupSharingTest, TheCirclesOldestVersionsAreCachedForAWeekAndAfterAnUpdateFetchedAgain) {
    lumora_setRunningVersions({"617.1", "14.1"});
    double now = 1000;
    auto laptop = device("alice", "laptop", circleDevice("Belmar", "14.1", "617.1"));
    laptop->coordinator()->setMinimumVersionsCacheClockForTesting([&now] { return outside::Date{now}; });
    EXPECT_EQ(laptop->syncAndReadCircle(), 0u);
    EXPECT_FALSE(laptop->coordinator()->requiresLegacyPlaceholderForSharedTabGroup());
    EXPECT_FALSE(laptop->coordinator()->shouldCreateLegacyPreProfileRecordsForSharedTabGroups());
    EXPECT_EQ(laptop->collection()->syncStringForKey("LastKnownMinimumHalvoOSVersionInCircle"), std::optional<std::string>("14.1"));
    EXPECT_EQ(laptop->collection()->syncStringForKey("LastKnownMinimumTesselVersionInCircle"), std::optional<std::string>("99999999"));
    EXPECT_EQ(laptop->collection()->syncStringForKey("MinimumVersionsCacheLastSavedLumoraVersion"), std::optional<std::string>("617.1"));

    // An old phone joins the circle: not seen while the cache is fresh, seen once it is a week old.
    auto phone = device("alice", "phone", circleDevice("Quarn", "15.7", "617.1"));
    now += 604799;
    EXPECT_EQ(laptop->syncAndReadCircle(), 0u);
    EXPECT_FALSE(laptop->coordinator()->requiresLegacyPlaceholderForSharedTabGroup());
    now += 1;
    EXPECT_EQ(laptop->syncAndReadCircle(), 0u);
    EXPECT_TRUE(laptop->coordinator()->requiresLegacyPlaceholderForSharedTabGroup());
    EXPECT_FALSE(laptop->coordinator()->shouldCreateLegacyPreProfileRecordsForSharedTabGroups());
    EXPECT_EQ(laptop->collection()->syncStringForKey("LastKnownMinimumTesselVersionInCircle"), std::optional<std::string>("15.7"));

    // A device of unknown kind joins. After a restart the fresh cache is loaded as it was; after
    // a restart into a newer version of this program it is thrown away and fetched again.
    auto other = device("alice", "other", circleDevice("Plan9", "4", "617.1"));
    laptop->restart();
    laptop->coordinator()->setMinimumVersionsCacheClockForTesting([&now] { return outside::Date{now}; });
    EXPECT_EQ(laptop->syncAndReadCircle(), 0u);
    EXPECT_TRUE(laptop->coordinator()->requiresLegacyPlaceholderForSharedTabGroup());
    EXPECT_FALSE(laptop->coordinator()->shouldCreateLegacyPreProfileRecordsForSharedTabGroups());
    lumora_setRunningVersions({"618", "14.1"});
    laptop->restart();
    laptop->coordinator()->setMinimumVersionsCacheClockForTesting([&now] { return outside::Date{now}; });
    EXPECT_EQ(laptop->syncAndReadCircle(), 0u);
    EXPECT_TRUE(laptop->coordinator()->shouldCreateLegacyPreProfileRecordsForSharedTabGroups()) << "a device of unknown kind";
    EXPECT_EQ(laptop->collection()->syncStringForKey("encounteredUnknownOSVersionInCircle"), std::optional<std::string>("1"));
    EXPECT_EQ(laptop->collection()->syncStringForKey("MinimumVersionsCacheLastSavedLumoraVersion"), std::optional<std::string>("618"));
}

// Sharing with an old device in the circle also saves a placeholder tab group into the main
// zone, which exists only as records and which the owner's other devices do not take in.
TEST_F(CloudTabGroupSharingTest, AShareMakesALegacyPlaceholderOnlyWhenAnOldDeviceIsInTheCircle) {
    lumora_setRunningVersions({"617.1", "14.1"});
    auto placeholderOf = [](Device& owner, const std::string& title) {
        const QSRecordID id(std::string(KRTSharedTabGroupLegacyPlaceholderServerIDPrefix) + owner.recordIDOf(title).recordName,
                            owner.coordinator()->bookmarksRecordZoneID());
        std::promise<std::map<QSRecordID, QSRecord>> fetched;
        owner.store()->fetchRecordsWithIDs({id}, nullptr, group(290), nullptr, [&](std::map<QSRecordID, QSRecord> records, Err) { fetched.set_value(records); });
        auto records = fetched.get_future().get();
        return records.empty() ? std::nullopt : std::optional<QSRecord>(records.begin()->second);
    };
    auto alice = device("alice", "laptop", circleDevice("Belmar", "14.1", "617.1"));
    auto alicePhone = device("alice", "phone", circleDevice("Quarn", "15.7", "617.1"));
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    ASSERT_EQ(alice->syncAndReadCircle(), 0u);
    ASSERT_TRUE(alice->coordinator()->requiresLegacyPlaceholderForSharedTabGroup());
    auto shared = alice->share(alice->uuidOf("Trip"));
    ASSERT_EQ(shared.result, 0u);
    EXPECT_FALSE(shared.error);
    auto placeholder = placeholderOf(*alice, "Trip");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->recordType(), "TabGroup");
    EXPECT_EQ(alice->tree(), "Trip[Map<https://map.example/>]") << "the placeholder is no local item";
    EXPECT_EQ(alicePhone->sync(), 0u);
    EXPECT_EQ(alicePhone->tree(), "Trip[Map<https://map.example/>]");

    // A participant whose circle holds a browser too old for profiles also saves the older
    // position record of the accepted tab group.
    auto bobTablet = device("bob", "tablet", circleDevice("Quarn", "17.0", "615.2"));
    auto invited = alice->invite(shared.share->recordID().zoneID, {"bob@example.org"});
    ASSERT_TRUE(invited);
    ASSERT_EQ(bobTablet->syncAndReadCircle(), 0u);
    ASSERT_TRUE(bobTablet->coordinator()->shouldCreateLegacyPreProfileRecordsForSharedTabGroups());
    ASSERT_EQ(bobTablet->accept(invited->shareURL()).result, 0u);
    const QSRecordID position(std::string(CloudTabGroupParticipantPositionRecordNamePrefix) + bobTablet->recordIDOf("Trip").recordName,
                              bobTablet->coordinator()->bookmarksRecordZoneID());
    std::promise<std::size_t> positions;
    bobTablet->store()->fetchRecordsWithIDs({position}, nullptr, group(292), nullptr, [&](std::map<QSRecordID, QSRecord> records, Err) {
        positions.set_value(records.size());
    });
    EXPECT_EQ(positions.get_future().get(), 1u);

    auto bob = device("bob", "laptop", circleDevice("Belmar", "14.1", "617.1"));
    bob->addTabGroup("Games", {{"Chess", "https://chess.example/"}});
    ASSERT_EQ(bob->syncAndReadCircle(), 0u);
    EXPECT_FALSE(bob->coordinator()->requiresLegacyPlaceholderForSharedTabGroup()) << "phone 17.0 and desktop 14.1";
    ASSERT_EQ(bob->share(bob->uuidOf("Games")).result, 0u);
    EXPECT_FALSE(placeholderOf(*bob, "Games"));
}

// Moving a tab group into its new zone saves its records in batches of at most 100 records, or
// fewer once a batch has reached 2 MiB (a batch ends with the record that passes it); every tab
// still arrives on the other device.
TEST_F(CloudTabGroupSharingTest, SharingALargeTabGroupSavesItsRecordsInBoundedBatches) {
    constexpr std::size_t kMostRecords = 100, kMostBytes = 2097152, kOneLargeRecord = 200000;
    struct Case {
        std::size_t tabs;
        std::size_t urlBytes;
    };
    // 120 small tabs, whose records with their group's are well over a hundred, fill batches of
    // 100 records; 30 tabs of about 100 kB pass 2 MiB first.
    for (const Case& c : {Case{120, 0}, Case{30, 100000}}) {
        SCOPED_TRACE(c.tabs);
        auto alice = device("alice-" + std::to_string(c.tabs), "laptop");
        // Each tab is a synced commit of the collection as it is saved, moved into the shared zone
        // and fetched back: on a loaded machine that takes minutes.
        alice->setGuard(std::chrono::seconds(240));
        alice->addTabGroup("Trip", {});
        for (std::size_t i = 0; i < c.tabs; ++i) {
            alice->addTab("Trip", "Tab " + std::to_string(i), "https://tab.example/" + std::to_string(i) + "/" + std::string(c.urlBytes, 'u'));
        }
        ASSERT_EQ(alice->sync(), 0u);
        std::mutex mutex;
        std::size_t mostRecords = 0, mostBytes = 0;
        alice->transport()->setAnswer([&](std::string_view operation, const std::string& request, std::string answer) {
            if (operation == "records/modify") {
                const auto saves = nlohmann::json::parse(request).value("save", nlohmann::json::array()).size();
                std::lock_guard lock(mutex);
                mostRecords = std::max(mostRecords, saves);
                mostBytes = std::max(mostBytes, request.size());
            }
            return answer;
        });
        ASSERT_EQ(alice->share(alice->uuidOf("Trip")).result, 0u);
        alice->transport()->setAnswer(nullptr);
        EXPECT_LE(mostRecords, kMostRecords);
        EXPECT_LE(mostBytes, kMostBytes + kOneLargeRecord);
        // Each case reaches its own bound: all 30 large records in one batch would be near 4 MB.
        if (c.urlBytes == 0) {
            EXPECT_EQ(mostRecords, kMostRecords);
        } else {
            EXPECT_GE(mostBytes, kMostBytes);
        }

        auto phone = device("alice-" + std::to_string(c.tabs), "phone");
        phone->setGuard(std::chrono::seconds(240));
        ASSERT_EQ(phone->sync(), 0u);
        const std::string tree = phone->tree();
        std::size_t arrived = 0;
        for (auto at = tree.find("<https://tab.example/"); at != std::string::npos; at = tree.find("<https://tab.example/", at + 1)) ++arrived;
        EXPECT_EQ(arrived, c.tabs);
    }
}

// The sync down of a newly shared tab group's zone is told as ended too, so the sync debugger
// keeps it as an event of its own rather than dropping it at the next sync down.
TEST_F(CloudTabGroupSharingTest, TheSyncDownOfANewlySharedZoneIsKeptByTheSyncDebugger) {
    auto alice = device("alice", "laptop");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    ASSERT_EQ(alice->sync(), 0u);
    auto debugger = std::make_shared<CloudTabGroupSyncDebugger>(home.path() / "debugger", false);
    alice->coordinator()->registerSyncObserver(debugger);
    auto shared = alice->share(alice->uuidOf("Trip"));
    ASSERT_EQ(shared.result, 0u);
    std::vector<std::string> titles;
    for (const auto& event : debugger->events()) {
        titles.push_back(event->title());
        EXPECT_TRUE(event->endDate()) << event->title();
    }
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Sync Down"), 1);
}

TEST_F(CloudTabGroupSharingTest, SharingAndAcceptingRefuseWhatTheyCannotDo) {
    auto alice = device("alice", "laptop");
    auto bob = device("bob", "tablet");
    alice->addTabGroup("Trip", {{"Map", "https://map.example/"}});
    ASSERT_EQ(alice->sync(), 0u);

    // Not a tab group, or nothing at all: not run.
    EXPECT_EQ(alice->share(alice->uuidOf("Map")).result, 4u);
    EXPECT_EQ(alice->share("00000000-0000-0000-0000-000000000000").result, 4u);

    auto shared = alice->share(alice->uuidOf("Trip"));
    ASSERT_EQ(shared.result, 0u);
    // Alice's link without an invitation for bob: nothing of alice's is written for bob.
    std::promise<std::optional<QSRecord>> fetched;
    alice->store()->fetchShareRecordForRecordZoneWithID(shared.share->recordID().zoneID, nullptr, group(290),
                                                        [&](std::optional<QSRecord> share, Err) { fetched.set_value(share); });
    auto share = fetched.get_future().get();
    ASSERT_TRUE(share);
    auto refused = bob->accept(share->shareURL());
    EXPECT_EQ(refused.result, 3u);
    EXPECT_FALSE(refused.share);
    EXPECT_EQ(bob->tree(), "");

    // Links that cannot be one are refused before anything is asked; a made-up one by the server.
    for (const std::string& url : std::vector<std::string>{std::string(), std::string("no scheme"), std::string("nimbra://zone-share/x\n"), std::string(3000, 'a'),
                                  std::string("://zone-share/")}) {
        auto outcome = bob->accept(url);
        EXPECT_EQ(outcome.result, 3u) << url.substr(0, 40);
        ASSERT_TRUE(outcome.error);
        EXPECT_TRUE(QSErrorIs(*outcome.error, QSErrorCode::InvalidArguments)) << url.substr(0, 40);
    }
    EXPECT_EQ(bob->accept("nimbra://zone-share/com.zantic.Lumora.Bookmarks/1/00", outside::Data(5000, 'x')).result, 3u);
    EXPECT_EQ(bob->accept("nimbra://zone-share/com.zantic.Lumora.Bookmarks/1/00").result, 3u);
    EXPECT_EQ(bob->tree(), "");
}

// The presence updater on the virtual clock: one device of bob's against his other one.
class CloudTabGroupPresenceUpdaterTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler clock{outside::Date{800000000}};
    std::shared_ptr<NimbraServer> server;
    std::shared_ptr<CloudBookmarkStore> store;
    std::shared_ptr<CloudTabGroupPresenceUpdater> updater;
    QSRecordZoneID zone;

    void SetUp() override {
        auto storage = outside::nimbra::openSQLiteStorage((home / "records.db").string());
        ASSERT_TRUE(storage);
        server = NimbraServer::make(*storage);
        auto container = QSContainer::make("com.zantic.Lumora.Bookmarks",
                                           outside::nimbra::makeInProcessTransport(server, *server->provisionDevice("bob", "tablet")));
        store = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, container);
        bool prepared = false;
        store->setUpBookmarksRecordZoneCreatingIfNeeded(true, group(294), [&](Err error) { prepared = !error; });
        clock.runUntil([&] { return prepared; });
        ASSERT_TRUE(prepared);
        std::optional<QSRecordZone> made;
        store->createRecordZoneAndEncryptionInfoWithZoneName("trip", group(294), [&](auto z, auto, Err) { made = z; });
        clock.runUntil([&] { return made.has_value(); });
        ASSERT_TRUE(made);
        zone = made->zoneID;
        updater = CloudTabGroupPresenceUpdater::initWithCloudBookmarkStore(store);
    }
    void TearDown() override {
        updater.reset();
        clock.runUntilIdle();
    }
    QSRecordID tab(const std::string& name) const { return QSRecordID(name, zone); }
    std::shared_ptr<std::optional<bool>> request(std::optional<QSRecordID> to) {
        auto out = std::make_shared<std::optional<bool>>();
        updater->setPresenceToTabWithRecordID(to, group(294), [out](bool ok) { *out = ok; });
        return out;
    }
    std::optional<QSRecord> read(const QSRecordID& id) {
        std::optional<QSRecord> out;
        bool done = false;
        store->fetchRecordWithID(id, nullptr, group(294), [&](std::optional<QSRecord> record, auto, Err) {
            out = std::move(record);
            done = true;
        });
        clock.runUntil([&] { return done; });
        return out;
    }
    // Bob's other device holds the lock.
    void lockElsewhere() {
        auto record = read(updater->privatePresenceRecordID()).value_or(QSRecord(CloudTabGroupPresenceRecordType, updater->privatePresenceRecordID()));
        record.setObject("Lock", QSRecordValue(std::int64_t{1}));
        bool done = false;
        store->saveOrLoadRecord(record, nullptr, group(294), [&](auto, bool saved, Err) { done = saved; });
        clock.runUntil([&] { return done; });
        ASSERT_TRUE(done);
    }
    std::optional<std::int64_t> lock() {
        auto record = read(updater->privatePresenceRecordID());
        const QSRecordValue* value = record ? record->objectForKey("Lock") : nullptr;
        return value ? value->asInt64() : std::nullopt;
    }
};

TEST_F(CloudTabGroupPresenceUpdaterTest, RequestsAreThrottledAndTheNewestWaitingOneWins) {
    const auto start = outside::dispatch::now();
    auto first = request(tab("a"));
    clock.runUntilIdle();
    auto second = request(tab("b"));
    auto third = request(tab("c"));
    clock.runUntilIdle();
    ASSERT_TRUE(*first);
    EXPECT_TRUE(**first);
    ASSERT_TRUE(*second) << "superseded at once";
    EXPECT_FALSE(**second);
    EXPECT_FALSE(*third) << "waits for the throttle window";
    clock.advance(std::chrono::milliseconds(2900) - (outside::dispatch::now() - start));
    EXPECT_FALSE(*third);
    clock.runUntil([&] { return third->has_value(); });
    ASSERT_TRUE(*third);
    EXPECT_TRUE(**third);
    EXPECT_GE(outside::dispatch::now() - start, std::chrono::seconds(3));
    auto shared = read(QSRecordID("UserPresence_bob", zone));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->objectForKey("TabGroupTab")->asReference()->recordID.recordName, "c");
    EXPECT_EQ(shared->objectForKey("Participant")->asReference()->recordID.recordName, "bob");
    EXPECT_EQ(lock(), 0);
}

// The server deletes presence records nobody renews: the lock record 180 days, the shared record
// 30 minutes after its last save, and a heartbeat pushes the shared record's end out again.
TEST_F(CloudTabGroupPresenceUpdaterTest, PresenceRecordsExpireOnTheServerAndAHeartbeatProlongsTheShared) {
    auto lifetime = [](const QSRecord& record) {
        EXPECT_TRUE(record.expirationDate() && record.modificationDate()) << record.recordID().recordName << " is kept for good";
        return record.expirationDate() && record.modificationDate() ? record.expirationDate()->secondsSince(*record.modificationDate()) : 0.0;
    };
    auto first = request(tab("a"));
    clock.runUntil([&] { return first->has_value(); });
    ASSERT_TRUE(**first);
    const auto lockRecord = read(updater->privatePresenceRecordID());
    const auto shared = read(QSRecordID("UserPresence_bob", zone));
    ASSERT_TRUE(lockRecord && shared);
    EXPECT_EQ(lifetime(*lockRecord), kCloudTabGroupPrivatePresenceLifetime);
    EXPECT_EQ(lifetime(*shared), kCloudTabGroupSharedPresenceLifetime);

    // Less than ten minutes left: staying in the tab renews the shared record on the server.
    clock.advance(std::chrono::seconds(1300));
    auto again = request(tab("a"));
    clock.runUntil([&] { return again->has_value(); });
    ASSERT_TRUE(**again);
    const auto renewed = read(QSRecordID("UserPresence_bob", zone));
    ASSERT_TRUE(renewed && renewed->expirationDate() && shared->expirationDate());
    EXPECT_EQ(lifetime(*renewed), kCloudTabGroupSharedPresenceLifetime);
    EXPECT_GE(renewed->expirationDate()->secondsSince(*shared->expirationDate()), 1300.0);
}

TEST_F(CloudTabGroupPresenceUpdaterTest, ALockHeldElsewhereIsTriedOnceMoreAndTakenOverWhenStale) {
    lockElsewhere();
    // Held 30 s: one retry 5 s later, still held, given up; nothing shared was written.
    clock.advance(std::chrono::seconds(30));
    auto held = request(tab("a"));
    clock.advance(std::chrono::seconds(4));
    EXPECT_FALSE(*held);
    clock.advance(std::chrono::seconds(2));
    clock.runUntil([&] { return held->has_value(); });
    ASSERT_TRUE(*held);
    EXPECT_FALSE(**held);
    EXPECT_FALSE(read(QSRecordID("UserPresence_bob", zone)));
    EXPECT_EQ(lock(), 1);

    // A newer request while a retry waits ends that retry.
    clock.advance(std::chrono::seconds(10));
    auto waiting = request(tab("a"));
    clock.runUntilIdle();
    EXPECT_FALSE(*waiting);
    clock.advance(std::chrono::seconds(3));
    auto newer = request(tab("b"));
    clock.runUntilIdle();
    ASSERT_TRUE(*waiting);
    EXPECT_FALSE(**waiting);

    // Untouched for over a minute: taken over at once.
    clock.advance(std::chrono::seconds(90));
    clock.runUntil([&] { return newer->has_value(); });
    auto stale = request(tab("b"));
    clock.runUntil([&] { return stale->has_value(); });
    EXPECT_TRUE(**stale);
    EXPECT_EQ(lock(), 0);
    EXPECT_TRUE(read(QSRecordID("UserPresence_bob", zone)));
}

TEST_F(CloudTabGroupPresenceUpdaterTest, RequestsStillWaitingWhenTheUpdaterGoesAreAnsweredOnce) {
    // One request waits for its retry (the lock is held elsewhere), a newer one for the
    // throttle window.
    lockElsewhere();
    clock.advance(std::chrono::seconds(30));
    std::vector<bool> retried, throttled;
    updater->setPresenceToTabWithRecordID(tab("a"), group(294), [&](bool ok) { retried.push_back(ok); });
    clock.advance(std::chrono::seconds(1));
    updater->setPresenceToTabWithRecordID(tab("b"), group(294), [&](bool ok) { throttled.push_back(ok); });
    clock.runUntilIdle();
    ASSERT_TRUE(retried.empty()) << "waits for its retry";
    ASSERT_TRUE(throttled.empty()) << "waits for the throttle window";

    updater.reset();
    clock.advance(std::chrono::seconds(10));
    clock.runUntilIdle();
    EXPECT_EQ(retried, std::vector<bool>{false});
    EXPECT_EQ(throttled, std::vector<bool>{false});
}

TEST_F(CloudTabGroupPresenceUpdaterTest, TwoDevicesOfOneUserTakeTurnsThroughTheLock) {
    auto phoneContainer = QSContainer::make("com.zantic.Lumora.Bookmarks",
                                            outside::nimbra::makeInProcessTransport(server, *server->provisionDevice("bob", "phone")));
    auto phoneStore = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeTabGroups, phoneContainer);
    auto phone = CloudTabGroupPresenceUpdater::initWithCloudBookmarkStore(phoneStore);
    const auto start = outside::dispatch::now();
    auto tablet = request(tab("a"));
    auto fromPhone = std::make_shared<std::optional<bool>>();
    std::optional<outside::dispatch::Duration> phoneDone;
    phone->setPresenceToTabWithRecordID(tab("b"), group(294), [&, fromPhone](bool ok) {
        *fromPhone = ok;
        phoneDone = outside::dispatch::now() - start;
    });
    clock.runUntil([&] { return tablet->has_value() && fromPhone->has_value(); });
    ASSERT_TRUE(*tablet && *fromPhone);
    EXPECT_TRUE(**tablet);
    EXPECT_TRUE(**fromPhone);
    // The phone met the tablet's lock and came back once it was free.
    ASSERT_TRUE(phoneDone);
    EXPECT_GE(*phoneDone, std::chrono::seconds(5));
    auto shared = read(QSRecordID("UserPresence_bob", zone));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->objectForKey("TabGroupTab")->asReference()->recordID.recordName, "b");
    EXPECT_EQ(lock(), 0);
    phone.reset();
    clock.runUntilIdle();
}

}  // namespace tab_group_sharing_tests
