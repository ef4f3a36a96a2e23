// Two devices of one account converge in the cases that lose bookmarks when merged carelessly,
// on every storage the record server has and with two server processes sharing one database:
// a folder moved into its own descendant on the other device, a delete on one device against
// edits on the other, adds into a folder the other device deleted, each made in every run and
// then mixed with random edits and syncs, one device after the other or both at once, ending
// in one order with no two siblings at one position. Two devices' requests held so that their
// syncs interleave exactly as they lose an item otherwise; items an older client placed at one
// position, held in different orders, end in one order. And the record server dies at each
// request of a device's first sync (its open transaction lost, or its answer lost after the
// commit), starts again on the same storage, and both devices sync again at once and end as one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <shared_mutex>
#include <thread>

#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/SyncSupport/KRTCRDTPosition.h"

namespace bookmark_convergence_tests {

namespace fs = std::filesystem;
using bookmark_sync_testing::SyncDevice;
using bookmark_sync_testing::syncUntilConverged;
using namespace outside::nimbra;
namespace nimbra_testing = outside::nimbra::testing;
using outside::Result;
using outside::Status;
constexpr std::uint64_t kSuccess = static_cast<std::uint64_t>(KRTCloudBookmarksSyncResult::Success);

bool postgresMissing() { return !nimbra_testing::PostgresCluster::shared().available(); }

// ---------------------------------------------------------------------------------------------
// The hard cases, then random steps.

// Where the two devices' requests go: one server on SQLite, one on PostgreSQL, or a server of
// its own for each device over one PostgreSQL database.
enum class Servers { SQLite, PostgreSQL, TwoOverOnePostgreSQL };

// What the devices made, renamed and removed. A title is its identity, then "~n" for each
// rename; what no device removed must be on every device at the end, exactly once.
class Ledger {
public:
    std::string fresh(char kind) { return std::string(1, kind) + std::to_string(next_++); }
    std::string made(bool done, std::string title) {
        if (done) made_.insert(title);
        return title;
    }
    std::string renamedTitle(const std::string& title) { return identity(title) + "~" + std::to_string(next_++); }
    void removed(const std::vector<std::string>& titles) {
        for (const auto& title : titles) removed_.insert(identity(title));
    }
    static std::string identity(const std::string& title) { return title.substr(0, title.find('~')); }

    // What is wrong with a device's titles: a kept item missing, or an item there twice.
    std::vector<std::string> faults(const std::vector<std::string>& titles) const {
        std::map<std::string, int> present;
        for (const auto& title : titles) ++present[identity(title)];
        std::vector<std::string> out;
        for (const auto& title : made_) {
            if (!removed_.contains(title) && !present.contains(title)) out.push_back("lost " + title);
        }
        for (const auto& [title, count] : present) {
            if (count > 1) out.push_back(title + " " + std::to_string(count) + " times");
        }
        return out;
    }

private:
    int next_ = 0;
    std::set<std::string> made_, removed_;
};

class CloudBookmarkHardInterleavingsTest : public ::testing::TestWithParam<std::tuple<Servers, int>> {
protected:
    static constexpr int kRunsPerBlock = 10;
    static constexpr int kRandomSteps = 12;
    outside::testing::TemporaryDirectory home;
    std::vector<std::shared_ptr<NimbraServer>> servers;

    void SetUp() override {
        const auto kind = std::get<0>(GetParam());
        if (kind != Servers::SQLite && postgresMissing()) {
            GTEST_SKIP() << "PostgreSQL cannot run here: " << nimbra_testing::PostgresCluster::shared().unavailableReason();
        }
        auto description = nimbra_testing::freshStorage(kind == Servers::SQLite ? "sqlite" : "postgresql", home.path());
        ASSERT_TRUE(description);
        for (int i = 0; i < (kind == Servers::TwoOverOnePostgreSQL ? 2 : 1); ++i) {
            auto storage = openStorage(*description);
            ASSERT_TRUE(storage);
            servers.push_back(NimbraServer::make(*storage));
        }
    }

    // With `atOnce`, both devices also sync at once, now and then and when the hard cases are made.
    void interleave(int run, bool atOnce = false);
};

// One random edit or sync on `d`.
void randomStep(std::mt19937& random, SyncDevice& d, Ledger& ledger) {
    auto pick = [&](const std::vector<std::string>& v) { return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(random)]; };
    auto folders = d.folderTitles();
    folders.insert(folders.end(), {"", "Bar"});
    const auto titles = d.titles();
    const int kind = std::uniform_int_distribution<int>(0, 6)(random);
    if (kind >= 3 && kind <= 5 && titles.empty()) return;
    switch (kind) {
        case 0:
        case 1: {
            auto title = ledger.fresh('b');
            ledger.made(d.addBookmark(pick(folders), title), title);
            break;
        }
        case 2: {
            auto title = ledger.fresh('f');
            ledger.made(d.addFolder(pick(folders), title), title);
            break;
        }
        case 3: d.move(pick(titles), pick(folders), std::uniform_int_distribution<int>(-1, 3)(random)); break;
        case 4: {
            const auto title = pick(titles);
            d.rename(title, ledger.renamedTitle(title));
            break;
        }
        case 5: ledger.removed(d.remove(pick(titles))); break;
        default: ASSERT_EQ(d.sync(), kSuccess); break;
    }
}

void CloudBookmarkHardInterleavingsTest::interleave(int run, bool atOnce) {
    std::seed_seq seed{atOnce ? 20270101 : 20261229, run};
    std::mt19937 random(seed);
    auto coin = [&] { return std::bernoulli_distribution(0.5)(random); };
    const std::string account = "run" + std::to_string(run);
    SyncDevice a(servers.front(), account, "A", home.path());
    SyncDevice b(servers.back(), account, "B", home.path());
    ASSERT_TRUE(a.migrate());
    ASSERT_TRUE(b.migrate());
    Ledger ledger;

    // What both devices hold before the hard cases: each case's items under the root, the
    // favorites bar or a plain folder, made on either device.
    SyncDevice& maker = coin() ? a : b;
    auto folder = [&](const std::string& parent) {
        auto title = ledger.fresh('f');
        EXPECT_TRUE(maker.addFolder(parent, title));
        return ledger.made(true, title);
    };
    auto bookmark = [&](const std::string& parent) {
        auto title = ledger.fresh('b');
        EXPECT_TRUE(maker.addBookmark(parent, title));
        return ledger.made(true, title);
    };
    const std::string plain = folder("");
    auto place = [&] { return std::vector<std::string>{"", "Bar", plain}[std::uniform_int_distribution<int>(0, 2)(random)]; };
    // Two chains, each to be moved into the other's deepest folder: p[p1[p2]] and q[q1].
    const auto p = folder(place()), p1 = folder(p), p2 = folder(p1), q = folder(place()), q1 = folder(q);
    bookmark(p2);
    bookmark(q1);
    // Deleted on one device while the other edits inside: d[d1 dsub[d2]], a bookmark e, and a
    // bookmark m the editor moves into dsub.
    const auto d = folder(place()), d1 = bookmark(d), dsub = folder(d), e = bookmark(place()), m = bookmark(place());
    bookmark(dsub);
    // Deleted on one device while the other adds into it: g[g1].
    const auto g = folder(place());
    bookmark(g);
    ASSERT_EQ(maker.sync(), kSuccess);
    ASSERT_EQ((&maker == &a ? b : a).sync(), kSuccess);
    ASSERT_EQ(a.tree(), b.tree());

    // The hard cases, each side on a device drawn for it, with no sync between the sides.
    using Edit = std::function<void()>;
    std::vector<std::pair<SyncDevice*, Edit>> edits;
    auto sides = [&](Edit first, Edit second) {
        const bool swap = coin();
        edits.emplace_back(swap ? &b : &a, std::move(first));
        edits.emplace_back(swap ? &a : &b, std::move(second));
    };
    SyncDevice* device = nullptr;  // the device the edit being run is on
    sides([&] { EXPECT_TRUE(device->move(p, q1)); }, [&] { EXPECT_TRUE(device->move(q, p2)); });
    sides([&] { ledger.removed(device->remove(d)); ledger.removed(device->remove(e)); },
          [&] {
              EXPECT_TRUE(device->rename(d1, ledger.renamedTitle(d1)));
              EXPECT_TRUE(device->move(m, dsub));
              EXPECT_TRUE(device->rename(e, ledger.renamedTitle(e)));
              EXPECT_TRUE(device->rename(d, ledger.renamedTitle(d)));
          });
    sides([&] { ledger.removed(device->remove(g)); },
          [&] {
              auto added = ledger.fresh('b');
              ledger.made(device->addBookmark(g, added), added);
              auto inner = ledger.fresh('f');
              ledger.made(device->addFolder(g, inner), inner);
              auto deeper = ledger.fresh('b');
              ledger.made(device->addBookmark(inner, deeper), deeper);
          });
    std::shuffle(edits.begin(), edits.end(), random);
    for (auto& [on, edit] : edits) {
        device = on;
        edit();
    }
    ASSERT_FALSE(HasFailure()) << a.tree() << "\n" << b.tree();
    auto bothAtOnce = [&] { ASSERT_EQ(bookmark_sync_testing::syncAtOnce({&a, &b}), (std::vector<std::uint64_t>{kSuccess, kSuccess})); };
    // Either side reaches the server first, or both at once.
    if (atOnce) {
        bothAtOnce();
    } else {
        ASSERT_EQ((coin() ? a : b).sync(), kSuccess);
    }

    for (int step = 0; step < kRandomSteps; ++step) {
        if (atOnce && std::bernoulli_distribution(0.3)(random)) {
            bothAtOnce();
        } else {
            randomStep(random, coin() ? a : b, ledger);
        }
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(syncUntilConverged({&a, &b})) << a.tree() << "\n" << b.tree();
    for (const auto* on : {&a, &b}) {
        EXPECT_EQ(ledger.faults(on->titles()), std::vector<std::string>{}) << on->tree();
        EXPECT_EQ(on->tiedPositions(), std::vector<std::string>{}) << on->tree();
    }
}

TEST_P(CloudBookmarkHardInterleavingsTest, EveryDeviceConvergesAndKeepsWhatNoDeviceDeleted) {
    for (int run = std::get<1>(GetParam()) * kRunsPerBlock; run < (std::get<1>(GetParam()) + 1) * kRunsPerBlock; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        interleave(run);
        if (HasFailure()) return;
    }
}

// Both devices syncing at once, now and then: the hard cases and random steps end in one tree,
// in one order, on both. A few runs here; LUMORA_BOOKMARK_AT_ONCE_RUNS asks for another number
// of runs on each server arrangement (the first ones are the same).
class CloudBookmarkAtOnceInterleavingsTest : public CloudBookmarkHardInterleavingsTest {};

TEST_P(CloudBookmarkAtOnceInterleavingsTest, DevicesSyncingAtOnceConvergeInOneOrder) {
    const char* asked = std::getenv("LUMORA_BOOKMARK_AT_ONCE_RUNS");
    const int runs = asked ? std::max(1, std::atoi(asked)) : 4;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + " at once");
        interleave(run, true);
        if (HasFailure()) return;
    }
}

std::string serversName(const ::testing::TestParamInfo<std::tuple<Servers, int>>& info) {
    static const char* const names[] = {"SQLite", "PostgreSQL", "TwoServersOverOnePostgreSQL"};
    return std::string(names[static_cast<int>(std::get<0>(info.param))]) + "_" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Servers, CloudBookmarkHardInterleavingsTest,
                         ::testing::Combine(::testing::Values(Servers::SQLite, Servers::PostgreSQL, Servers::TwoOverOnePostgreSQL),
                                            ::testing::Range(0, 2)),
                         serversName);
INSTANTIATE_TEST_SUITE_P(Servers, CloudBookmarkAtOnceInterleavingsTest,
                         ::testing::Combine(::testing::Values(Servers::SQLite, Servers::TwoOverOnePostgreSQL), ::testing::Values(0)), serversName);

// ---------------------------------------------------------------------------------------------
// Requests held on their way to the server, so that two devices' syncs interleave exactly so.

// A device's connection that runs `before` ahead of its requests: with the operation and how
// many of that operation the device sent so far, this one included.
class HookedTransport final : public NimbraTransport {
public:
    using Hook = std::function<void(std::string_view operation, int count)>;
    HookedTransport(std::shared_ptr<NimbraTransport> inner, Hook before) : inner_(std::move(inner)), before_(std::move(before)) {}

    Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        int count = 0;
        {
            std::lock_guard lock(mutex_);
            count = ++counts_[std::string(operation)];
        }
        before_(operation, count);
        return inner_->send(operation, std::move(body), identityGeneration);
    }
    std::unique_ptr<PushRegistration> startPushes(std::function<void(const PushHint&)> handler) override {
        return inner_->startPushes(std::move(handler));
    }

private:
    std::shared_ptr<NimbraTransport> inner_;
    Hook before_;
    std::mutex mutex_;
    std::map<std::string, int> counts_;
};

// A point one thread waits at until another lets it pass; a wait gives up after 30 s.
class Gate {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool pass() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

class CloudBookmarkHeldRequestsTest : public bookmark_sync_testing::RecordServerTest {};

// Device A deletes folder X while device B adds K1 and a folder G into it and K2 into G. B saves
// them and checks its moved items while X still stands; A's deletion reaches the server, A
// fetches B's items and roots them, and that save is held until B has fetched the deletion. B
// must root what it made (X goes without them), so K2, which no device changes again, stays,
// and the rooted items end in one order, each at a position of its own.
TEST_F(CloudBookmarkHeldRequestsTest, ItemsAddedIntoAFolderDeletedMeanwhileGoToTheTopLevelOnTheDeviceThatAddedThem) {
    using outside::dispatch::Queue;
    Gate aReachedItsRootingSave, bFetchedTheDeletion;
    std::atomic<bool> holding{false};
    std::atomic<int> aSaves{0}, bSaves{0}, bFetchesAfterSave{0};
    std::atomic<std::uint64_t> aResult{99};
    SyncDevice a(server, "alice", "A", home.path(), [&](std::shared_ptr<NimbraTransport> inner) {
        return std::make_shared<HookedTransport>(std::move(inner), [&](std::string_view operation, int) {
            // A's second save (the items it roots) waits until B has fetched the deletion.
            if (!holding || operation != "records/modify" || ++aSaves != 2) return;
            aReachedItsRootingSave.open();
            EXPECT_TRUE(bFetchedTheDeletion.pass()) << "B never fetched the deletion";
        });
    });
    SyncDevice b(server, "alice", "B", home.path(), [&](std::shared_ptr<NimbraTransport> inner) {
        return std::make_shared<HookedTransport>(std::move(inner), [&](std::string_view operation, int) {
            if (!holding) return;
            if (operation == "records/modify") ++bSaves;
            // B's second fetch after its save: A's sync runs first, up to its rooting save.
            if (operation != "changes/zone" || bSaves == 0 || ++bFetchesAfterSave != 2) return;
            Queue::main()->async([&] {
                QSOperationGroup group;
                group.name = "CloudBookmarks.test";
                a.coordinator()->beginSyncing(group, group, [&](std::uint64_t r, std::optional<outside::Error>) { aResult = r; });
            });
            EXPECT_TRUE(aReachedItsRootingSave.pass()) << "A never saved the items it rooted";
        });
    });
    ASSERT_TRUE(a.migrate());
    ASSERT_TRUE(b.migrate());
    ASSERT_TRUE(a.addFolder("", "X"));
    ASSERT_TRUE(a.addBookmark("X", "old"));
    ASSERT_TRUE(syncUntilConverged({&a, &b}));

    ASSERT_EQ(a.remove("X"), (std::vector<std::string>{"X", "old"}));
    ASSERT_TRUE(b.addBookmark("X", "K1"));
    ASSERT_TRUE(b.addFolder("X", "G"));
    ASSERT_TRUE(b.addBookmark("G", "K2"));
    holding = true;
    std::uint64_t bResult = 99;
    std::function<void()> waitForA;
    runMainUntilFinished([&](std::function<void()> finished) {
        QSOperationGroup group;
        group.name = "CloudBookmarks.test";
        b.coordinator()->beginSyncing(group, group, [&, finished](std::uint64_t r, std::optional<outside::Error>) {
            bResult = r;
            bFetchedTheDeletion.open();
            // A's sync goes on and ends on this queue.
            waitForA = [&, finished] {
                if (aResult != 99) return finished();
                Queue::main()->after(std::chrono::milliseconds(10), [&waitForA] { waitForA(); });
            };
            waitForA();
        });
    });
    holding = false;
    ASSERT_GE(bFetchesAfterSave, 2) << "B's sync did not fetch twice after its save";
    ASSERT_EQ(bResult, kSuccess);
    ASSERT_EQ(aResult, kSuccess);

    ASSERT_TRUE(syncUntilConverged({&a, &b})) << a.tree() << "\n" << b.tree();
    for (const auto* on : {&a, &b}) {
        auto titles = on->titles();
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(titles, (std::vector<std::string>{"G", "K1", "K2"})) << on->tree();
        // Both devices rooted K1 and G: no two of them share a position at the top level.
        EXPECT_EQ(on->tiedPositions(), std::vector<std::string>{}) << on->tree();
    }
}

// A folder moved into its own descendant meets the loop on the device that syncs second, which
// parks it in a temporary folder at the end of the top level and roots one of its folders: the
// rooted folder's position follows every other at the top level, never one it already holds.
TEST_F(CloudBookmarkHeldRequestsTest, AFolderRootedToBreakALoopTakesAPositionNoOtherTopLevelItemHas) {
    SyncDevice a(server, "alice", "A", home.path());
    SyncDevice b(server, "alice", "B", home.path());
    ASSERT_TRUE(a.migrate());
    ASSERT_TRUE(b.migrate());
    for (const auto& [parent, title] : std::vector<std::pair<std::string, std::string>>{{"", "p"}, {"", "middle"}, {"", "q"}, {"p", "p1"}, {"q", "q1"}}) {
        ASSERT_TRUE(a.addFolder(parent, title));
    }
    ASSERT_TRUE(syncUntilConverged({&a, &b}));
    ASSERT_TRUE(a.move("p", "q1"));
    ASSERT_TRUE(b.move("q", "p1"));
    ASSERT_EQ(b.sync(), kSuccess);
    ASSERT_EQ(a.sync(), kSuccess);
    ASSERT_TRUE(syncUntilConverged({&a, &b})) << a.tree() << "\n" << b.tree();
    for (const auto* on : {&a, &b}) EXPECT_EQ(on->tiedPositions(), std::vector<std::string>{}) << on->tree();
}

// Items an older client placed all at one position: the device that made them holds them in the
// order they were placed, the other in the order the server lists them (the order they were
// made), and both end in one order.
TEST_F(CloudBookmarkHeldRequestsTest, ItemsSharingAPositionEndInOneOrderOnEveryDevice) {
    SyncDevice a(server, "alice", "A", home.path());
    SyncDevice b(server, "alice", "B", home.path());
    ASSERT_TRUE(a.migrate());
    ASSERT_TRUE(b.migrate());
    a.coordinator()->setPositionForTesting([](const std::string&) { return KRTCRDTPosition({32768}, "older client"); });
    for (const char* title : {"x", "y", "z"}) ASSERT_TRUE(a.addBookmark("", title));
    ASSERT_TRUE(a.move("z", "", 3));
    ASSERT_EQ(a.tree(), "Bar[] Menu[] ReadingList[] z x y");
    ASSERT_TRUE(syncUntilConverged({&a, &b})) << a.tree() << "\n" << b.tree();
    for (const auto* on : {&a, &b}) EXPECT_EQ(on->tiedPositions().size(), 3u) << on->tree();
}

// ---------------------------------------------------------------------------------------------
// The record server killed during a device's first sync.

// The server's storage, with a switch for the death of the server process in the middle of a
// request: the commit of the dying request's transaction never happens, and the transaction
// rolls back as the server goes away, as a killed process leaves its open transaction.
class DyingStorage final : public NimbraStorage {
public:
    explicit DyingStorage(std::shared_ptr<NimbraStorage> inner) : inner_(std::move(inner)) {}
    Result<std::unique_ptr<StorageTransaction>> begin() override;
    void setNotificationHandler(std::function<void(const std::string&)> handler) override { inner_->setNotificationHandler(std::move(handler)); }
    std::string engineName() const override { return inner_->engineName(); }

    // The request running on this thread dies before its commit (or, with false, does not).
    void dieBeforeCommitOnThisThread(bool dies) {
        std::lock_guard lock(mutex_);
        dying_ = dies ? std::this_thread::get_id() : std::thread::id();
    }
    // Whether the commit on this thread is the dying request's; counts the commits lost so.
    bool dying() {
        std::lock_guard lock(mutex_);
        if (dying_ != std::this_thread::get_id()) return false;
        ++lostCommits_;
        return true;
    }
    int lostCommits() {
        std::lock_guard lock(mutex_);
        return lostCommits_;
    }

private:
    std::shared_ptr<NimbraStorage> inner_;
    std::mutex mutex_;
    std::thread::id dying_;
    int lostCommits_ = 0;
};

class DyingTransaction final : public StorageTransaction {
public:
    DyingTransaction(std::unique_ptr<StorageTransaction> inner, DyingStorage& storage) : inner_(std::move(inner)), storage_(storage) {}

    Status commit() override {
        if (storage_.dying()) return QSMakeError(QSErrorCode::InternalError, "The server process died");
        return inner_->commit();
    }

    Result<std::optional<AccountRow>> accountByName(const std::string& n) override { return inner_->accountByName(n); }
    Result<std::optional<AccountRow>> accountByID(std::int64_t id) override { return inner_->accountByID(id); }
    Result<std::int64_t> createAccount(const std::string& n) override { return inner_->createAccount(n); }
    Status setIdentityGeneration(std::int64_t a, std::int64_t g) override { return inner_->setIdentityGeneration(a, g); }
    Status setAccountEmail(std::int64_t a, const std::string& e) override { return inner_->setAccountEmail(a, e); }
    Result<std::optional<AccountRow>> accountByEmail(const std::string& e) override { return inner_->accountByEmail(e); }
    Status addDevice(std::int64_t a, const std::string& d, const std::string& t) override { return inner_->addDevice(a, d, t); }
    Result<std::optional<std::pair<AccountRow, std::string>>> deviceByTokenHash(const std::string& t) override {
        return inner_->deviceByTokenHash(t);
    }
    Status lockOwner(std::int64_t o) override { return inner_->lockOwner(o); }
    Result<std::int64_t> nextSequence(std::int64_t o) override { return inner_->nextSequence(o); }
    Result<std::int64_t> currentSequence(std::int64_t o) override { return inner_->currentSequence(o); }
    Result<std::optional<ZoneRow>> zone(const std::string& c, std::int64_t o, const std::string& z) override { return inner_->zone(c, o, z); }
    Status putZone(const ZoneRow& z) override { return inner_->putZone(z); }
    Result<std::vector<ZoneRow>> zonesChangedSince(const std::string& c, std::int64_t o, std::int64_t s) override {
        return inner_->zonesChangedSince(c, o, s);
    }
    Result<std::optional<RecordRow>> record(const std::string& c, std::int64_t o, const std::string& z, const std::string& r) override {
        return inner_->record(c, o, z, r);
    }
    Status putRecord(const RecordRow& r) override { return inner_->putRecord(r); }
    Result<std::vector<RecordRow>> recordsChangedSince(const std::string& c, std::int64_t o, const std::string& z, std::int64_t s,
                                                       std::size_t l) override {
        return inner_->recordsChangedSince(c, o, z, s, l);
    }
    Result<std::vector<RecordRow>> recordsExpiredBy(const std::string& c, std::int64_t o, double now) override {
        return inner_->recordsExpiredBy(c, o, now);
    }
    Status removeZoneRecords(const std::string& c, std::int64_t o, const std::string& z) override { return inner_->removeZoneRecords(c, o, z); }
    Status purgeTombstones(const std::string& c, std::int64_t o, const std::string& z, std::int64_t s) override {
        return inner_->purgeTombstones(c, o, z, s);
    }
    Status noteZoneDevice(const std::string& c, std::int64_t o, const std::string& z, const std::string& d) override {
        return inner_->noteZoneDevice(c, o, z, d);
    }
    Result<std::int64_t> zoneDeviceCount(const std::string& c, std::int64_t o, const std::string& z) override {
        return inner_->zoneDeviceCount(c, o, z);
    }
    Status putAsset(const std::string& s, const outside::Data& b) override { return inner_->putAsset(s, b); }
    Result<std::optional<outside::Data>> asset(const std::string& s) override { return inner_->asset(s); }
    Status putSubscription(const SubscriptionRow& s) override { return inner_->putSubscription(s); }
    Status deleteSubscription(const std::string& c, std::int64_t a, const std::string& d, const std::string& s) override {
        return inner_->deleteSubscription(c, a, d, s);
    }
    Result<std::vector<SubscriptionRow>> subscriptions(const std::string& c, std::int64_t a) override { return inner_->subscriptions(c, a); }
    Status putShare(const ShareRow& s) override { return inner_->putShare(s); }
    Result<std::optional<ShareRow>> shareByTokenHash(const std::string& t) override { return inner_->shareByTokenHash(t); }
    Result<std::vector<ShareRow>> invitations(const std::string& c, std::int64_t o, const std::string& z, std::int64_t i) override {
        return inner_->invitations(c, o, z, i);
    }
    Status deleteInvitations(const std::string& c, std::int64_t o, const std::string& z, std::int64_t i) override {
        return inner_->deleteInvitations(c, o, z, i);
    }
    Status addParticipant(const std::string& c, std::int64_t o, const std::string& z, std::int64_t p) override {
        return inner_->addParticipant(c, o, z, p);
    }
    Status removeParticipant(const std::string& c, std::int64_t o, const std::string& z, std::int64_t p) override {
        return inner_->removeParticipant(c, o, z, p);
    }
    Result<std::vector<ZoneRow>> sharedZones(const std::string& c, std::int64_t p) override { return inner_->sharedZones(c, p); }
    Result<bool> isParticipant(const std::string& c, std::int64_t o, const std::string& z, std::int64_t p) override {
        return inner_->isParticipant(c, o, z, p);
    }
    Result<std::vector<std::int64_t>> zoneAudience(const std::string& c, std::int64_t o, const std::string& z) override {
        return inner_->zoneAudience(c, o, z);
    }
    Status notify(const std::string& payload) override { return inner_->notify(payload); }

private:
    std::unique_ptr<StorageTransaction> inner_;
    DyingStorage& storage_;
};

Result<std::unique_ptr<StorageTransaction>> DyingStorage::begin() {
    auto txn = inner_->begin();
    if (!txn) return txn.error();
    return std::unique_ptr<StorageTransaction>(new DyingTransaction(std::move(*txn), *this));
}

// One record server process on a storage: it can die and be started again, a new server
// object on the storage opened anew; nothing of the old one's memory is left.
class RestartableServer {
public:
    explicit RestartableServer(std::string description) : description_(std::move(description)) { start(); }
    bool ok() const { return server_ != nullptr; }

    NimbraServer::Answer handle(std::string_view operation, std::string_view body, const RequestContext& context) {
        std::shared_lock lock(mutex_);
        return server_->handle(operation, body, context);
    }
    // Runs one request as the server process dies in it, before or after its commit.
    void dieIn(std::string_view operation, std::string_view body, const RequestContext& context, bool beforeCommit) {
        {
            std::shared_lock lock(mutex_);
            storage_->dieBeforeCommitOnThisThread(beforeCommit);
            (void)server_->handle(operation, body, context);
            storage_->dieBeforeCommitOnThisThread(false);
            lostCommits_ += storage_->lostCommits();
        }
        std::unique_lock lock(mutex_);
        server_.reset();
        storage_.reset();
        start();
        ++restarts_;
    }
    std::shared_ptr<NimbraServer> server() {
        std::shared_lock lock(mutex_);
        return server_;
    }
    int restarts() {
        std::shared_lock lock(mutex_);
        return restarts_;
    }
    // Transactions that died with the server before their commit.
    int lostCommits() {
        std::shared_lock lock(mutex_);
        return lostCommits_;
    }

private:
    void start() {
        auto storage = openStorage(description_);
        if (!storage) return;
        storage_ = std::make_shared<DyingStorage>(*storage);
        server_ = NimbraServer::make(storage_);
    }
    const std::string description_;
    std::shared_mutex mutex_;
    std::shared_ptr<DyingStorage> storage_;
    std::shared_ptr<NimbraServer> server_;
    int restarts_ = 0;
    int lostCommits_ = 0;
};

// A device's connection to the restartable server. Its `dieAt`-th request (1-based, 0: none)
// is the one the server dies in; the device gets what a dropped connection gives.
class RestartableServerTransport final : public NimbraTransport {
public:
    struct Death {
        int dieAt = 0;
        bool beforeCommit = true;
    };
    RestartableServerTransport(std::shared_ptr<RestartableServer> server, std::string token, Death death)
        : server_(std::move(server)), token_(std::move(token)), death_(death) {}

    Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        bool dies = false;
        {
            std::lock_guard lock(mutex_);
            operations_.emplace_back(operation);
            dies = static_cast<int>(operations_.size()) == death_.dieAt;
        }
        const RequestContext context{token_, identityGeneration};
        if (!dies) return server_->handle(operation, body, context).body;
        server_->dieIn(operation, body, context, death_.beforeCommit);
        // The server is back before the device tries again, so the device waits for nothing.
        auto e = QSMakeError(QSErrorCode::NetworkFailure, "The record server could not be reached: connection reset");
        e.set(QSErrorRetryAfterKey, 0.0);
        return e;
    }
    std::unique_ptr<PushRegistration> startPushes(std::function<void(const PushHint&)> handler) override {
        // Hints come from the server object of the moment; a restarted server sends none to
        // this registration, as a dropped push connection would not.
        struct Registration final : PushRegistration {
            std::weak_ptr<NimbraServer> server;
            std::uint64_t id = 0;
            ~Registration() override { cancel(); }
            void cancel() override {
                if (auto s = server.lock(); s && id) s->removePushListener(id);
                id = 0;
            }
        };
        auto registration = std::make_unique<Registration>();
        auto server = server_->server();
        registration->server = server;
        registration->id = server->addPushListener(token_, std::move(handler));
        return registration;
    }
    std::vector<std::string> operations() const {
        std::lock_guard lock(mutex_);
        return operations_;
    }

private:
    std::shared_ptr<RestartableServer> server_;
    const std::string token_;
    const Death death_;
    mutable std::mutex mutex_;
    std::vector<std::string> operations_;
};

constexpr int kBookmarksOfA = 24;
constexpr int kBookmarksOfB = 5;
// Device A's bookmarks go in three batches.
constexpr std::size_t kRecordsPerBatch = 10;

// The engine, and which share of the requests a test kills the server in (the test shards
// split them).
constexpr int kKillBlocks = 2;
class CloudBookmarkServerKilledTest : public ::testing::TestWithParam<std::tuple<std::string, int>> {
protected:
    const std::string& engine() const { return std::get<0>(GetParam()); }
    outside::testing::TemporaryDirectory home;
    int scenarios = 0;

    void SetUp() override {
        if (engine() == "postgresql" && postgresMissing()) {
            GTEST_SKIP() << "PostgreSQL cannot run here: " << nimbra_testing::PostgresCluster::shared().unavailableReason();
        }
    }

    // A device on the restartable server: its token is its own, so no connection of the first
    // server object's is kept.
    std::unique_ptr<SyncDevice> device(const std::shared_ptr<RestartableServer>& server, const std::string& name, const fs::path& directory,
                                       RestartableServerTransport::Death death, std::shared_ptr<RestartableServerTransport>* transport) {
        return std::make_unique<SyncDevice>(server->server(), "alice", name, directory, [&](std::shared_ptr<NimbraTransport>) {
            auto made = std::make_shared<RestartableServerTransport>(server, *server->server()->provisionDevice("alice", name), death);
            if (transport) *transport = made;
            return made;
        });
    }

    struct Outcome {
        std::vector<std::string> operations;  // device A's first sync's requests
        int restarts = 0;
        int lostCommits = 0;
    };
    // Device A (bookmarks in a folder and under the root) and device B (a few of its own) of
    // one account on a fresh server; A's first sync meets `death`, then both sync at once.
    Outcome run(RestartableServerTransport::Death death, const std::string& label) {
        Outcome outcome;
        const fs::path root = home / std::to_string(++scenarios);
        for (auto sub : {"server", "A", "B"}) fs::create_directories(root / sub);
        auto description = nimbra_testing::freshStorage(engine(), root / "server");
        if (!description) {
            ADD_FAILURE() << "no storage";
            return outcome;
        }
        auto server = std::make_shared<RestartableServer>(*description);
        if (!server->ok()) {
            ADD_FAILURE() << "no server";
            return outcome;
        }
        std::shared_ptr<RestartableServerTransport> first;
        auto a = device(server, "A", root / "A", death, &first);
        auto b = device(server, "B", root / "B", {}, nullptr);
        std::vector<std::string> expected;
        struct Seed {
            SyncDevice* on;
            std::string prefix;
            int count;
        };
        for (const Seed& seed : {Seed{a.get(), "A", kBookmarksOfA}, Seed{b.get(), "B", kBookmarksOfB}}) {
            for (int i = 0; i < seed.count; ++i) expected.push_back(seed.prefix + " " + std::to_string(i));
            expected.push_back("Folder of " + seed.prefix);
            CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*seed.on->coordinator()->migrationCoordinator(), std::chrono::milliseconds(0));
            seed.on->coordinator()->setMaximumRecordsPerBatchForTesting(kRecordsPerBatch);
            seed.on->edit([&](const KRTBookmarkDBAccess& access, const QNBookmarkDatabaseRef& db) {
                auto folder = access.createFolder(0, BookmarksRootID, -1, db);
                ASSERT_TRUE(folder && access.setValue(outside::Value("Folder of " + seed.prefix), "Title", folder));
                for (int i = 0; i < seed.count; ++i) {
                    auto item = access.createBookmark(0, i % 3 == 0 ? folder->localID : BookmarksRootID, -1, db);
                    ASSERT_TRUE(item && access.setValue(outside::Value(seed.prefix + " " + std::to_string(i)), "Title", item));
                }
            });
        }
        std::sort(expected.begin(), expected.end());
        const bool migrated = a->migrate();
        outcome.operations = first->operations();
        outcome.restarts = server->restarts();
        outcome.lostCommits = server->lostCommits();
        EXPECT_TRUE(migrated || death.dieAt > 0) << label;
        // At once, on both devices, against the server started again.
        EXPECT_TRUE(migrated || a->migrate()) << label << ": the device could not migrate after the server came back";
        EXPECT_TRUE(b->migrate()) << label << ": the other device did not migrate";
        EXPECT_TRUE(syncUntilConverged({a.get(), b.get()})) << label << "\n" << a->tree() << "\n" << b->tree();
        for (const auto* on : {a.get(), b.get()}) {
            auto titles = on->titles();
            std::sort(titles.begin(), titles.end());
            EXPECT_EQ(titles, expected) << label;
        }
        return outcome;
    }
};

// The server dies in each request of the device's first sync in turn: a write's transaction is
// lost before its commit, or its commit is kept and the answer lost.
TEST_P(CloudBookmarkServerKilledTest, AServerKilledAtAnyRequestOfAFirstSyncStartsAgainAndBothDevicesConverge) {
    const auto whole = run({}, "uninterrupted");
    ASSERT_FALSE(HasFailure());
    const auto& operations = whole.operations;
    ASSERT_GE(std::count(operations.begin(), operations.end(), "records/modify"), 3) << "the sync should save in several batches";
    for (std::size_t i = static_cast<std::size_t>(std::get<1>(GetParam())); i < operations.size(); i += kKillBlocks) {
        const bool writes = operations[i].ends_with("/modify");
        for (bool beforeCommit : {true, false}) {
            if (!writes && !beforeCommit) continue;
            const std::string label = "server died in request " + std::to_string(i + 1) + " (" + operations[i] +
                                      (writes ? (beforeCommit ? ", before its commit" : ", after its commit") : "") + ")";
            const auto outcome = run({static_cast<int>(i) + 1, beforeCommit}, label);
            EXPECT_EQ(outcome.restarts, 1) << label;
            // A read commits too when it notes the device; a write always does.
            EXPECT_EQ(outcome.lostCommits, writes ? static_cast<int>(beforeCommit) : std::min(outcome.lostCommits, 1)) << label;
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CloudBookmarkServerKilledTest,
                         ::testing::Combine(::testing::Values("sqlite", "postgresql"), ::testing::Range(0, kKillBlocks)));

}  // namespace bookmark_convergence_tests
