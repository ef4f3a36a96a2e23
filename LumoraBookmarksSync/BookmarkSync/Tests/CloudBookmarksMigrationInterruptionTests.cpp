// A device's first sync (its migration into the bookmarks zone) stopped dead at each request it
// makes, on both storage engines: the request reaches the server (at once, or only after the
// restarted device has read the migration record, as a request still in flight when the process
// died), its answer is lost, and the device restarts from what its files held at that moment.
// The restarted device must find and resume its own claim, the other device must migrate once it
// has, and both must end with every bookmark either had. A second device's first sync sends back
// none of the records it fetched.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "LumoraBookmarksSync/Support/Tests/MainQueueRun.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Nimbra/Tests/NimbraTestSupport.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace bookmark_migration_interruption_tests {

namespace fs = std::filesystem;
using bookmark_sync_testing::SyncDevice;
using outside::nimbra::NimbraTransport;

// How the request a device dies at fares: it reaches the server before the process ends, it is
// still in flight and reaches it later (held back until `deliverHeld`), or it never leaves.
enum class Arrival { Now, Late, Never };

// The requests of one device in order. The device dies at request `dieAt` (1-based, 0: never):
// that request fares as `arrival` says, its answer is lost and every later request fails at
// once, as nothing more comes from a process that is gone. `beforeFirstSave` runs once, before
// the device's first record save reaches the server.
class InterruptingTransport : public NimbraTransport {
public:
    struct Plan {
        int dieAt = 0;
        Arrival arrival = Arrival::Now;
        std::function<void()> onDeath;
        std::function<void()> beforeFirstSave;
    };
    InterruptingTransport(std::shared_ptr<NimbraTransport> inner, Plan plan) : inner_(std::move(inner)), plan_(std::move(plan)) {}

    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t identityGeneration) override {
        std::function<void()> beforeSave;
        bool dies = false;
        {
            std::lock_guard lock(mutex_);
            if (dead_) return gone();
            operations_.emplace_back(operation);
            dies = static_cast<int>(operations_.size()) == plan_.dieAt;
            if (operation == "records/modify") beforeSave = std::exchange(plan_.beforeFirstSave, nullptr);
            if (dies) {
                dead_ = true;
                if (plan_.arrival == Arrival::Late) held_ = Held{std::string(operation), std::move(body), identityGeneration};
            }
        }
        if (beforeSave) beforeSave();
        if (dies) {
            if (plan_.arrival == Arrival::Now) (void)forward(operation, std::move(body), identityGeneration);
            if (plan_.onDeath) plan_.onDeath();
            return gone();
        }
        return forward(operation, std::move(body), identityGeneration);
    }
    std::unique_ptr<outside::nimbra::PushRegistration> startPushes(std::function<void(const outside::nimbra::PushHint&)> handler) override {
        return inner_->startPushes(std::move(handler));
    }

    // The request held back at the device's death reaches the server now.
    void deliverHeld() {
        std::optional<Held> held;
        {
            std::lock_guard lock(mutex_);
            held = std::exchange(held_, std::nullopt);
        }
        if (held) (void)forward(held->operation, std::move(held->body), held->identityGeneration);
    }
    std::vector<std::string> operations() const {
        std::lock_guard lock(mutex_);
        return operations_;
    }
    // Bookmark records (not the migration record) this device's saves brought to the server.
    int savedBookmarkRecords() const {
        std::lock_guard lock(mutex_);
        return savedBookmarkRecords_;
    }

private:
    struct Held {
        std::string operation;
        std::string body;
        std::int64_t identityGeneration;
    };
    static outside::Error gone() { return QSMakeError(QSErrorCode::PermissionFailure, "The device's process is gone"); }
    outside::Result<std::string> forward(std::string_view operation, std::string body, std::int64_t identityGeneration) {
        int saved = 0;
        if (operation == "records/modify") {
            auto request = nlohmann::json::parse(body, nullptr, false);
            if (request.is_object() && request["save"].is_array()) {
                for (const auto& record : request["save"]) saved += record.value("type", std::string()) == "MigrationState" ? 0 : 1;
            }
        }
        auto answer = inner_->send(operation, std::move(body), identityGeneration);
        std::lock_guard lock(mutex_);
        savedBookmarkRecords_ += saved;
        return answer;
    }

    std::shared_ptr<NimbraTransport> inner_;
    mutable std::mutex mutex_;
    Plan plan_;
    bool dead_ = false;
    std::optional<Held> held_;
    std::vector<std::string> operations_;
    int savedBookmarkRecords_ = 0;
};

constexpr int kBookmarksOfA = 24;
constexpr int kBookmarksOfB = 7;
// Batches of the tests that stop a first sync at each request: the first device's bookmarks go
// in three of them.
constexpr std::size_t kRecordsPerBatch = 10;

std::shared_ptr<outside::nimbra::NimbraServer> freshServer(const std::string& engine, const fs::path& directory) {
    auto description = outside::nimbra::testing::freshStorage(engine, directory);
    if (!description) return nullptr;
    auto storage = outside::nimbra::openStorage(*description);
    return storage ? outside::nimbra::NimbraServer::make(*storage) : nullptr;
}

std::vector<std::string> expectedTitles(int bookmarksOfB = kBookmarksOfB) {
    std::vector<std::string> titles{"Folder of A"};
    for (int i = 0; i < kBookmarksOfA; ++i) titles.push_back("A " + std::to_string(i));
    for (int i = 0; i < bookmarksOfB; ++i) titles.push_back("B " + std::to_string(i));
    std::sort(titles.begin(), titles.end());
    return titles;
}

std::vector<std::string> sortedTitles(const SyncDevice& device) {
    auto titles = device.titles();
    std::sort(titles.begin(), titles.end());
    return titles;
}

// A device new to sync with `count` bookmarks of its own (some in a folder), written in one
// transaction as the browser leaves them.
void seed(const SyncDevice& device, const std::string& prefix, int count, bool withFolder) {
    device.edit([&](const KRTBookmarkDBAccess& a, const QNBookmarkDatabaseRef& db) {
        std::int64_t folder = BookmarksRootID;
        if (withFolder) {
            auto made = a.createFolder(0, BookmarksRootID, -1, db);
            ASSERT_TRUE(made && a.setValue(outside::Value("Folder of " + prefix), "Title", made));
            folder = made->localID;
        }
        for (int i = 0; i < count; ++i) {
            auto item = a.createBookmark(0, i % 4 == 0 ? folder : BookmarksRootID, -1, db);
            ASSERT_TRUE(item);
            ASSERT_TRUE(a.setValue(outside::Value(prefix + " " + std::to_string(i)), "Title", item));
            ASSERT_TRUE(a.setValue(outside::Value("https://" + prefix + ".example/" + std::to_string(i)), "URL", item));
        }
    });
}

// The engine, and which share of the kill points a test takes (the test shards split them).
constexpr int kKillPointBlocks = 3;
class CloudBookmarksMigrationInterruptionTest : public ::testing::TestWithParam<std::tuple<std::string, int>> {
protected:
    const std::string& engine() const { return std::get<0>(GetParam()); }

    outside::testing::TemporaryDirectory home;
    int scenarios = 0;

    struct Outcome {
        std::vector<std::string> operations;  // the first device's requests up to its death
        int savedRecords = 0;                 // the records its saves brought to the server
        bool converged = false;
    };
    // The records an uninterrupted first sync of A saves.
    int recordsOfA = 0;

    // One account on a fresh server: device A (its first sync stopped by `plan`) and device B.
    // After A's death a device started from A's files at that moment, then B, migrate and sync.
    Outcome run(InterruptingTransport::Plan plan, const std::string& label) {
        Outcome outcome;
        const fs::path root = home / std::to_string(++scenarios);
        for (auto sub : {"server", "A", "A-restarted", "B"}) fs::create_directories(root / sub);
        auto server = freshServer(engine(), root / "server");
        if (!server) {
            ADD_FAILURE() << "no server";
            return outcome;
        }
        std::shared_ptr<InterruptingTransport> first;
        std::function<void()> onDeath = [&] {
            // On the main queue, between two of the device's steps: its files as a process killed
            // now leaves them (the open transaction's journal included).
            outside::dispatch::Queue::main()->async([&] {
                fs::copy(root / "A", root / "A-restarted", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            });
        };
        plan.onDeath = onDeath;
        auto a = std::make_unique<SyncDevice>(server, "alice", "A", root / "A", [&](std::shared_ptr<NimbraTransport> inner) {
            first = std::make_shared<InterruptingTransport>(std::move(inner), plan);
            return first;
        });
        SyncDevice b(server, "alice", "B", root / "B");
        seed(*a, "A", kBookmarksOfA, true);
        seed(b, "B", kBookmarksOfB, false);
        for (SyncDevice* device : {a.get(), &b}) {
            CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*device->coordinator()->migrationCoordinator(), std::chrono::milliseconds(0));
            device->coordinator()->setMaximumRecordsPerBatchForTesting(kRecordsPerBatch);
        }
        const bool finished = a->migrate();
        outcome.operations = first->operations();
        outcome.savedRecords = first->savedBookmarkRecords();
        if (plan.dieAt == 0) {
            EXPECT_TRUE(finished) << label;
            EXPECT_TRUE(b.migrate()) << label;
            outcome.converged = bookmark_sync_testing::syncUntilConverged({a.get(), &b});
            EXPECT_EQ(sortedTitles(b), expectedTitles()) << label;
            return outcome;
        }
        // The dead device is never heard of again.
        a.reset();
        std::shared_ptr<InterruptingTransport> restartedTransport;
        SyncDevice restarted(server, "alice", "A", root / "A-restarted", [&](std::shared_ptr<NimbraTransport> inner) {
            restartedTransport = std::make_shared<InterruptingTransport>(std::move(inner), InterruptingTransport::Plan{0, Arrival::Now, nullptr, [first] { first->deliverHeld(); }});
            return restartedTransport;
        });
        CloudBookmarksMigrationCoordinatorTestAccess::setRetryDelay(*restarted.coordinator()->migrationCoordinator(), std::chrono::milliseconds(0));
        restarted.coordinator()->setMaximumRecordsPerBatchForTesting(kRecordsPerBatch);
        // A claim the dead process sent that lands late refuses the restarted device's own claim;
        // when that device was still idle the start ends there, and the next start finds the
        // record naming this device and resumes it.
        const bool resumed = restarted.migrate() || restarted.migrate();
        EXPECT_TRUE(resumed) << label << ": the restarted device did not resume its migration";
        // What the dead process brought to the server is fetched, not sent again (only a save that
        // landed after the restarted device looked may go twice).
        if (plan.arrival != Arrival::Late) {
            EXPECT_EQ(first->savedBookmarkRecords() + restartedTransport->savedBookmarkRecords(), recordsOfA) << label;
        }
        EXPECT_TRUE(b.migrate()) << label << ": the other device did not migrate";
        outcome.converged = bookmark_sync_testing::syncUntilConverged({&restarted, &b});
        EXPECT_TRUE(outcome.converged) << label;
        EXPECT_EQ(sortedTitles(restarted), expectedTitles()) << label;
        EXPECT_EQ(sortedTitles(b), expectedTitles()) << label;
        return outcome;
    }

    void SetUp() override {
        if (engine() == "postgresql" && !outside::nimbra::testing::PostgresCluster::shared().available()) {
            GTEST_SKIP() << "PostgreSQL cannot run here: " << outside::nimbra::testing::PostgresCluster::shared().unavailableReason();
        }
    }
};

// Every request of the first device's first sync, in turn, is the last it makes: the devices
// still end as one. A write reaches the server, or never does, or was still in flight and
// reaches it after the restarted device read the migration record, so that the restarted
// device's claim meets a record its own dead process moved.
TEST_P(CloudBookmarksMigrationInterruptionTest, AFirstSyncKilledAtAnyRequestResumesAndEveryDeviceConverges) {
    const auto whole = run({}, "uninterrupted");
    ASSERT_TRUE(whole.converged);
    recordsOfA = whole.savedRecords;
    ASSERT_GT(recordsOfA, kBookmarksOfA);
    const auto& operations = whole.operations;
    ASSERT_GE(std::count(operations.begin(), operations.end(), "records/modify"), 3) << "the sync should save in several batches";
    for (std::size_t i = static_cast<std::size_t>(std::get<1>(GetParam())); i < operations.size(); i += kKillPointBlocks) {
        // A read changes nothing on the server whether it arrives or not.
        const bool writes = operations[i].ends_with("/modify");
        for (auto [arrival, how] : {std::pair{Arrival::Now, ""}, std::pair{Arrival::Late, ", arriving late"}, std::pair{Arrival::Never, ", never sent"}}) {
            if (!writes && arrival != Arrival::Now) continue;
            const std::string label = "died at request " + std::to_string(i + 1) + " (" + operations[i] + how + ")";
            run({static_cast<int>(i) + 1, arrival, nullptr, nullptr}, label);
            if (HasFailure()) return;
        }
    }
}

// The second device fetches everything the first uploaded; neither its first sync nor the ones
// after it send the fetched records back: it saves its own bookmarks only, also when it has none.
class CloudBookmarksSecondDeviceTest : public ::testing::TestWithParam<std::string> {
protected:
    outside::testing::TemporaryDirectory home;
    void SetUp() override {
        if (GetParam() == "postgresql" && !outside::nimbra::testing::PostgresCluster::shared().available()) {
            GTEST_SKIP() << "PostgreSQL cannot run here: " << outside::nimbra::testing::PostgresCluster::shared().unavailableReason();
        }
    }
};

TEST_P(CloudBookmarksSecondDeviceTest, ItsFirstSyncSendsBackNothingItFetched) {
    for (int bookmarksOfB : {0, kBookmarksOfB}) {
        const fs::path root = home / std::to_string(bookmarksOfB);
        for (auto sub : {"server", "A", "B"}) fs::create_directories(root / sub);
        auto server = freshServer(GetParam(), root / "server");
        ASSERT_TRUE(server);
        std::shared_ptr<InterruptingTransport> transportOfB;
        SyncDevice a(server, "alice", "A", root / "A");
        SyncDevice b(server, "alice", "B", root / "B", [&](std::shared_ptr<NimbraTransport> inner) {
            transportOfB = std::make_shared<InterruptingTransport>(std::move(inner), InterruptingTransport::Plan{});
            return transportOfB;
        });
        seed(a, "A", kBookmarksOfA, true);
        seed(b, "B", bookmarksOfB, false);
        ASSERT_TRUE(a.migrate());
        ASSERT_TRUE(b.migrate());
        EXPECT_EQ(transportOfB->savedBookmarkRecords(), bookmarksOfB) << bookmarksOfB << " of its own";
        EXPECT_EQ(sortedTitles(b), expectedTitles(bookmarksOfB));
        ASSERT_TRUE(bookmark_sync_testing::syncUntilConverged({&a, &b}));
        EXPECT_EQ(transportOfB->savedBookmarkRecords(), bookmarksOfB) << bookmarksOfB << " of its own";
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, CloudBookmarksSecondDeviceTest, ::testing::Values("sqlite", "postgresql"));

INSTANTIATE_TEST_SUITE_P(Engines, CloudBookmarksMigrationInterruptionTest,
                         ::testing::Combine(::testing::Values("sqlite", "postgresql"), ::testing::Range(0, kKillPointBlocks)));

}  // namespace bookmark_migration_interruption_tests
