// The remote store base over an in-process record server: its queues, operation groups, the
// fetch of its own zone, and the ordering of writes after the writes and zone-change fetches
// queued before them.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "LumoraBookmarksSync/Support/CloudRemoteStore.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Client/QSContainer.h"
#include "Outside/Nimbra/Client/QSFetchRecordsOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordZonesOperation.h"
#include "Outside/Nimbra/Client/QSModifyRecordsOperation.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside::nimbra;
using Err = std::optional<outside::Error>;

namespace {

// The smallest concrete store: it answers the base's questions about database, zone, queue and log
// name, and leaves the scheduling, ordering and fetching under test to the base.
class NotesStore final : public CloudRemoteStore {
public:
    explicit NotesStore(std::shared_ptr<QSContainer> container)
        : CloudRemoteStore("NotesStore"),
          container_(container),
          database_(container->privateCloudDatabase()),
          queue_(std::make_shared<QSOperationQueue>("com.zantic.Tests.NotesStore.operationQueue", outside::dispatch::QoS::Utility)) {}
    std::shared_ptr<QSDatabase> _database() const override { return database_; }
    // The fixture creates its zone and builds its record identifiers from this same answer, so the
    // tests and the store cannot disagree about the zone.
    std::optional<QSRecordZoneID> _zoneID() const override { return QSRecordZoneID("Notes"); }
    std::shared_ptr<QSOperationQueue> _operationQueue() const override { return queue_; }
    std::string _zoneLogName() const override { return "Notes"; }

private:
    std::shared_ptr<QSContainer> container_;
    std::shared_ptr<QSDatabase> database_;
    std::shared_ptr<QSOperationQueue> queue_;
};

// Waits at its start until the test opens its gate; operations that depend on it stay queued.
class GateOperation final : public QSDatabaseOperation {
public:
    std::promise<void> open;

protected:
    void main(QSDatabase&) override { opened_.wait(); }
    // The test queues the gate without giving it a database, so this path has to wait just as
    // main() does.
    void failWithoutDatabase() override { opened_.wait(); }

private:
    // Taken from `open` while the object is constructed, so `open` must stay declared above it:
    // members are initialised in the order of their declaration.
    std::shared_future<void> opened_ = open.get_future().share();
};

struct Fetched {
    std::vector<std::string> changed;
    std::vector<std::string> deleted;
    std::optional<QSServerChangeToken> token;
    Err error;
    // Starts true and is cleared by the first record callback seen on another queue, so it stays
    // true when no callback comes. The completion's flag starts false and has to be earned.
    bool callbacksOnInternalQueue = true;
    bool completionOnCompletionQueue = false;
};

class CloudRemoteStoreTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<NimbraServer> server;
    std::shared_ptr<NotesStore> store;

    void SetUp() override {
        auto storage = openSQLiteStorage((home / "records.db").string());
        ASSERT_TRUE(storage);
        server = NimbraServer::make(*storage);
        QSContainerOptions options;
        options.assetCacheDirectory = home / "assets";
        store = std::make_shared<NotesStore>(
            QSContainer::make("com.zantic.Lumora.Bookmarks", makeInProcessTransport(server, *server->provisionDevice("alice", "A")), options));
        // The tests write into this zone, so set-up blocks until its creation has been answered.
        // The operation goes straight to the queue and not through the store's scheduling, which
        // is why its database is set by hand.
        std::promise<Err> created;
        auto zone = std::make_shared<QSModifyRecordZonesOperation>(std::vector<QSRecordZone>{QSRecordZone(*store->_zoneID())});
        zone->modifyRecordZonesCompletionBlock = [&](auto, auto, Err error) { created.set_value(error); };
        zone->setDatabase(store->_database());
        store->_operationQueue()->addOperation(zone);
        auto error = created.get_future().get();
        ASSERT_FALSE(error) << error->debugDescription();
    }

    // Saves and deletes through the store's own scheduling; answers the operation's error.
    Err write(std::vector<std::string> save, std::vector<std::string> remove) {
        std::vector<QSRecord> records;
        for (const auto& name : save) records.emplace_back("Note", QSRecordID(name, *store->_zoneID()));
        std::vector<QSRecordID> ids;
        for (const auto& name : remove) ids.emplace_back(name, *store->_zoneID());
        auto op = std::make_shared<QSModifyRecordsOperation>(std::move(records), std::move(ids));
        // The completion block refers to this local promise. That holds because the function does
        // not return before the promise is set; for the same reason it must not be called on the
        // queue that runs the completion, which would then wait for itself.
        std::promise<Err> done;
        op->modifyRecordsCompletionBlock = [&](auto, auto, Err error) { done.set_value(error); };
        store->_addModifyRecordsOperations({op}, std::nullopt, store->_operationQueue());
        return done.get_future().get();
    }

    // Fetches the zone's changes since `token`, or everything without one, and blocks until the
    // completion has run. It notes on which queues the callbacks arrived, for the tests to check.
    Fetched fetch(std::optional<QSServerChangeToken> token) {
        // Shared, because the record callbacks hold it by value and the store may keep them longer
        // than this call lasts. The caller gets a copy.
        auto fetched = std::make_shared<Fetched>();
        std::promise<void> done;
        auto onInternal = [this, fetched] {
            if (outside::dispatch::Queue::current() != store->internalQueue()) fetched->callbacksOnInternalQueue = false;
        };
        // The fetch has to be started on the internal queue. `token` and `done` may be captured by
        // reference since this function waits below; `onInternal` is copied, for the record
        // callbacks to copy in turn.
        store->internalQueue()->async([&, onInternal] {
            store->_fetchRecordsOnInternalQueueWithServerChangeToken(
                token,
                [fetched, onInternal](QSRecord&& record) {
                    onInternal();
                    fetched->changed.push_back(record.recordID().recordName);
                },
                [fetched, onInternal](const QSRecordID& id) {
                    onInternal();
                    fetched->deleted.push_back(id.recordName);
                },
                CloudRemoteStore::createOperationGroupOfKind(102),
                [&, fetched](std::optional<QSServerChangeToken> next, std::optional<outside::Data>, Err error) {
                    // Everything is stored before the promise is set: that is what lets the
                    // waiting thread read the results without a lock.
                    fetched->token = std::move(next);
                    fetched->error = std::move(error);
                    fetched->completionOnCompletionQueue = outside::dispatch::Queue::current() == store->completionHandlerQueue();
                    done.set_value();  // a second call would throw
                });
        });
        done.get_future().wait();
        return *fetched;
    }
};

TEST_F(CloudRemoteStoreTest, NamesItsQueuesAndGroupsAfterTheStore) {
    // The label holds the store's address, which tells apart two live stores of the same name. 32
    // bytes are enough for a 64-bit pointer: "0x", up to 16 digits and the terminator.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(store.get()));
    const std::string prefix = std::string("com.zantic.Lumora.CloudBookmarks.CloudBookmarkStore.NotesStore.") + address + ".";
    EXPECT_EQ(store->internalQueue()->label(), prefix + "internalQueue");
    EXPECT_EQ(store->completionHandlerQueue()->label(), prefix + "completionHandlerQueue");
    EXPECT_EQ(CloudRemoteStore::createOperationGroupOfKind(605).name, "CloudBookmarks.605");
    // NotesStore gives no configuration of its own, so the base's answer is none.
    EXPECT_FALSE(store->operationConfiguration());
}

TEST_F(CloudRemoteStoreTest, FetchesTheChangesOfItsZoneSinceAToken) {
    ASSERT_FALSE(write({"a", "b"}, {}));
    auto everything = fetch(std::nullopt);
    ASSERT_FALSE(everything.error) << everything.error->debugDescription();
    // Compared as sets, since the order in which the two records arrive is not part of what is
    // promised.
    EXPECT_EQ(std::set<std::string>(everything.changed.begin(), everything.changed.end()), (std::set<std::string>{"a", "b"}));
    ASSERT_TRUE(everything.token);
    EXPECT_TRUE(everything.callbacksOnInternalQueue);
    EXPECT_TRUE(everything.completionOnCompletionQueue);

    // Both changes come after the token, so the next fetch must report c as changed and a as
    // deleted, and leave out b, which was saved before it.
    ASSERT_FALSE(write({"c"}, {"a"}));
    auto since = fetch(everything.token);
    ASSERT_FALSE(since.error) << since.error->debugDescription();
    EXPECT_EQ(since.changed, (std::vector<std::string>{"c"}));
    EXPECT_EQ(since.deleted, (std::vector<std::string>{"a"}));
    EXPECT_TRUE(since.callbacksOnInternalQueue);
}

TEST_F(CloudRemoteStoreTest, AWriteWaitsForTheWritesAndZoneFetchesQueuedBeforeIt) {
    auto queue = store->_operationQueue();
    // Every earlier operation waits behind the gate, so all of them are in the queue when the
    // new write looks.
    auto gate = std::make_shared<GateOperation>();
    // These carry no records: what counts is their kind and their place in the queue.
    auto earlierWrite = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{}, std::vector<QSRecordID>{});
    auto earlierFetch = std::make_shared<QSFetchRecordZoneChangesOperation>(std::vector<QSRecordZoneID>{*store->_zoneID()},
                                                                            std::map<QSRecordZoneID, QSFetchRecordZoneChangesConfiguration>{});
    auto unrelated = std::make_shared<QSFetchRecordsOperation>(std::vector<QSRecordID>{});
    for (const auto& op : std::vector<std::shared_ptr<QSDatabaseOperation>>{earlierWrite, earlierFetch, unrelated}) {
        // The dependency is added before the operation is queued. The other way round, the
        // operation could start before it had anything to wait for.
        op->addDependency(gate);
        queue->addOperation(op);
    }
    queue->addOperation(gate);

    // One write scheduled and a second one ordered in the same work item of the internal
    // queue: the first has not reached the queue yet, and the second must wait for it all the same.
    auto first = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{}, std::vector<QSRecordID>{});
    auto second = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{}, std::vector<QSRecordID>{});
    store->internalQueue()->sync([&] {
        // Dependencies are collected before the operation is scheduled, as once scheduled it may
        // start at any moment.
        store->_addDependenciesForModifyRecordsOperation(first, queue);
        store->_scheduleOperation(first, std::nullopt, queue);
        store->_addDependenciesForModifyRecordsOperation(second, queue);
    });
    // Sets of pointers, so the order in which the dependencies were added does not matter.
    std::set<QSDatabaseOperation*> firstDeps, secondDeps;
    for (const auto& d : first->dependencies()) firstDeps.insert(d.get());
    for (const auto& d : second->dependencies()) secondDeps.insert(d.get());
    EXPECT_EQ(firstDeps, (std::set<QSDatabaseOperation*>{earlierWrite.get(), earlierFetch.get()})) << "a fetch of records is not waited for";
    // The second write waits for the earlier operations directly too, not only by way of the
    // first.
    EXPECT_EQ(secondDeps, (std::set<QSDatabaseOperation*>{earlierWrite.get(), earlierFetch.get(), first.get()}));

    std::promise<void> secondDone;
    // Set before the operation is scheduled, so its end cannot be missed.
    second->modifyRecordsCompletionBlock = [&](auto, auto, Err) { secondDone.set_value(); };
    store->_scheduleOperation(second, std::nullopt, queue);
    // Opening the gate releases the earlier operations, then the first write, then the second. The
    // checks above are EXPECTs, so a mismatch still gets here; returning early would leave the
    // gate shut with operations queued behind it.
    gate->open.set_value();
    secondDone.get_future().wait();
    EXPECT_TRUE(first->isFinished()) << "the second write ran after the first";
}

TEST_F(CloudRemoteStoreTest, SchedulingGivesTheStoresDatabaseAndTheGroupWhenOneIsGiven) {
    const struct {
        const char* name;
        std::optional<QSOperationGroup> group;
    } cases[] = {
        {"no group", std::nullopt},
        {"a group", CloudRemoteStore::createOperationGroupOfKind(300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto op = std::make_shared<QSModifyRecordsOperation>(std::vector<QSRecord>{}, std::vector<QSRecordID>{});
        std::promise<Err> done;
        op->modifyRecordsCompletionBlock = [&](auto, auto, Err error) { done.set_value(error); };
        // The test never sets a database on the operation, so the one found below can only come
        // from this call.
        store->_scheduleOperation(op, c.group, store->_operationQueue());
        EXPECT_FALSE(done.get_future().get()) << "it ran against the store's database";
        EXPECT_EQ(op->database(), store->_database());
        // Checked in both directions: a group given must arrive, and without one the operation
        // must not be handed a made-up group.
        EXPECT_EQ(op->group().has_value(), c.group.has_value());
        if (c.group) EXPECT_EQ(op->group()->name, c.group->name);
    }
}

}  // namespace
