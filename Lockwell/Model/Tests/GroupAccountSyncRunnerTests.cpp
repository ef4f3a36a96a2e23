// The passes the password manager runs for a connected profile: started by its triggers (no
// manual call), and a server that cannot be reached reported by kind and tried again.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "Lockwell/Model/GroupAccountSync.h"
#include "Lockwell/Model/GroupAccountSyncRunner.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Lockwell/Model/Tests/GroupPeopleSupport.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/QSError.h"

using outside::lockwell::GroupAccountSyncRunner;
using outside::lockwell::RecordServerSharingGroups;
using outside::sealedrecords::SharedGroups;

namespace {

// The in-process transport, cut off while `failing` is set (the network is down).
class SwitchableTransport : public outside::nimbra::NimbraTransport {
public:
    explicit SwitchableTransport(std::shared_ptr<outside::nimbra::NimbraTransport> inner) : inner_(std::move(inner)) {}
    outside::Result<std::string> send(std::string_view operation, std::string body, std::int64_t generation) override {
        // Looked at once per call, before anything is passed on, so a request cut off here never
        // reaches the server. A call already inside the inner transport finishes normally.
        if (failing) return QSMakeError(QSErrorCode::NetworkUnavailable, "the network is down");
        return inner_->send(operation, std::move(body), generation);
    }
    std::unique_ptr<outside::nimbra::PushRegistration> startPushes(std::function<void(const outside::nimbra::PushHint&)> handler) override {
        return inner_->startPushes(std::move(handler));
    }
    // Atomic because the test flips it while the runner may be sending from another thread.
    std::atomic<bool> failing{false};

private:
    std::shared_ptr<outside::nimbra::NimbraTransport> inner_;
};

using outside::lockwell::testing::awaitStore;

// Polls `condition` until it holds, at most a minute.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return condition();
}

// Alice owns a group bob has joined; alice's connection goes through a transport the test can
// cut off, and alice has a saved-account store.
class GroupAccountSyncRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fx.ok());
        alicesTransport = std::make_shared<SwitchableTransport>(outside::nimbra::makeInProcessTransport(fx.server, fx.tokens.at("alice/phone")));
        QSContainerOptions containerOptions;
        containerOptions.assetCacheDirectory = fx.home.path() / "cache" / "alice";
        // Alice's container alone goes through the switchable transport. Bob's reaches the server
        // directly, so he can still look at the group as a witness while alice is cut off.
        for (auto [account, container] : {std::pair{"alice", QSContainer::make("com.zantic.settings", alicesTransport, containerOptions)},
                                          {"bob", fx.container("bob/tablet")}}) {
            auto person = outside::lockwell::testing::personOnServer(fx, account, container);
            ASSERT_TRUE(person);
            connections[account] = std::make_shared<RecordServerSharingGroups>(person, std::string(account) + "@example.org");
        }
        auto group = connections["alice"]->service().createGroup("Family", {{"bob@example.org", SharedGroups::Permission::readWrite, {}, {}}});
        ASSERT_TRUE(group.ok()) << group.error().debugDescription();
        groupID = group->id;
        // Bob joins before any runner exists, so the first pass already finds him in the group.
        ASSERT_TRUE(connections["bob"]->service().acceptInvitation(groupID).ok());

        KRTSavedAccountStore::Options storeOptions;
        storeOptions.directory = fx.home.path() / "alice" / "store";
        storeOptions.externalChangePollInterval = outside::dispatch::Duration(0);
        auto store = KRTSavedAccountStore::makeWithOptions(storeOptions);
        ASSERT_TRUE(store.ok());
        alicesStore = *store;
    }

    // Passes only when a trigger asks: what reaches the server got there by a trigger.
    std::unique_ptr<GroupAccountSyncRunner> start() {
        // The state file is derived from the directory SetUp() gave the store, so the two paths
        // must be changed together.
        return GroupAccountSyncRunner::startForProfile(alicesStore, connections["alice"],
                                                       outside::lockwell::GroupAccountSync::stateFileFor(fx.home.path() / "alice" / "store"),
                                                       std::chrono::milliseconds(0));
    }

    // The account records bob can open in the group.
    std::size_t recordsBobSees() {
        auto records = connections["bob"]->service().fetchRecords(groupID);
        // A failed fetch counts as no records, so a test waiting for one record simply asks again.
        if (!records) return 0;
        // Calling rfind with position 0 tests for a prefix: "account.x" counts, and a name with
        // "account." further in does not.
        return std::count_if(records->begin(), records->end(), [](const auto& r) { return r.name.rfind("account.", 0) == 0; });
    }

    // Uses EXPECT, since ASSERT cannot be used in a function that returns a value; a null result
    // tells the caller to stop. In each awaited result the outer check asks whether there is an
    // answer at all, the inner one whether it is a success.
    KRTSavedAccountPtr saveAndMoveIntoGroup(const std::string& user) {
        auto saved = awaitStore<KRTSavedAccountPtr>([&](auto done) {
            alicesStore->saveUser(user, "Pw-Shared-1", "shop.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt, done);
        });
        EXPECT_TRUE(saved && *saved);
        if (!saved || !*saved) return nullptr;
        auto moved = awaitStore<bool>([&](auto done) { alicesStore->moveSavedAccount(*saved, groupID, done); });
        EXPECT_TRUE(moved && *moved);
        // This is the account as it was saved, before the move into the group. A caller that needs
        // its present state has to look it up again by its identifier.
        return *saved;
    }

    // Declared first and so destroyed last: the server and the home directory outlive the
    // transport, connections and store that use them.
    outside::nimbra::testing::InProcessFixture fx;
    std::shared_ptr<SwitchableTransport> alicesTransport;
    std::map<std::string, std::shared_ptr<RecordServerSharingGroups>> connections;
    std::shared_ptr<KRTSavedAccountStore> alicesStore;
    std::string groupID;
};

}  // namespace

TEST_F(GroupAccountSyncRunnerTest, AMoveADeletionAndAGroupChangeEachStartAPass) {
    auto runner = start();
    ASSERT_TRUE(runner);
    // Waiting for the starting pass first means that the record looked for next cannot be credited
    // to it; the move itself must have started another.
    ASSERT_TRUE(eventually([&] { return runner->counts().passes >= 1; })) << "a pass runs at start";

    auto account = saveAndMoveIntoGroup("ana.login");
    ASSERT_TRUE(account);
    EXPECT_TRUE(eventually([&] { return recordsBobSees() == 1; })) << "the move reached the server without a manual pass";

    auto deleted = awaitStore<KRTSavedAccountPtr>([&](auto done) {
        // Looked up afresh, because `account` was returned as it stood before the move.
        alicesStore->moveCredentialTypesToRecentlyDeleted(0xF, alicesStore->savedAccountForUniqueIdentifier(account->uniqueIdentifier()), done);
    });
    ASSERT_TRUE(deleted && *deleted);
    EXPECT_TRUE(eventually([&] { return recordsBobSees() == 0; })) << "the deletion took the record away";

    // The pass's own writes ask for no endless passes: the count settles.
    const auto settled = runner->counts().passes;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // One extra pass is allowed for, as one may still be under way when `settled` is read. With 3
    // passes settled, 4 is accepted and 5 would mean that passes trigger each other.
    EXPECT_LE(runner->counts().passes, settled + 1);

    // Sent directly, in place of a real change made through the group manager's service, which
    // sends the same subject.
    RecordServerSharingGroups::didChange().send();
    const auto before = runner->counts().passes;
    EXPECT_TRUE(eventually([&] { return runner->counts().passes > before; })) << "a change through the group manager starts a pass";
    EXPECT_EQ(runner->counts().failures, 0u);
    runner->stop();
    runner->request();  // after stop: nothing runs, nothing hangs
}

TEST_F(GroupAccountSyncRunnerTest, AnUnreachableServerIsReportedByKindAndTheNextTriggerTriesAgain) {
    // Set before the runner starts, so that its very first pass already meets the outage.
    alicesTransport->failing = true;
    auto runner = start();
    ASSERT_TRUE(runner);
    ASSERT_TRUE(eventually([&] { return runner->counts().failures >= 1; }));
    const auto kind = runner->counts().lastFailureKind;
    // The expected kind comes from an error with an empty message while the transport's carries a
    // text, so the two match only if the message plays no part in the kind.
    EXPECT_EQ(kind, GroupAccountSyncRunner::kindOf(QSMakeError(QSErrorCode::NetworkUnavailable, ""))) << kind;

    // Changed while the server is out of reach: saved here, and the pass it starts fails too.
    const auto failures = runner->counts().failures;
    ASSERT_TRUE(saveAndMoveIntoGroup("ana.login"));
    // Compared with the count read just before the move: the failure of the starting pass is not
    // enough, a further one has to follow.
    ASSERT_TRUE(eventually([&] { return runner->counts().failures > failures; }));
    EXPECT_EQ(alicesStore->savedAccountsForGroupID({groupID}).size(), 1u);

    // Back in reach, the next trigger carries the change.
    alicesTransport->failing = false;
    // Sent after the flag is cleared; the other way round, the pass it starts could still find the
    // network down.
    RecordServerSharingGroups::didChange().send();
    EXPECT_TRUE(eventually([&] { return recordsBobSees() == 1; }));
}

TEST_F(GroupAccountSyncRunnerTest, APassTellsOfWhatOthersChangedInTheGroupsOnceAndTheNewsStartsNoPass) {
    std::atomic<int> told{0};
    // Subscribed before the runner starts, or the news from its first pass could be missed. The
    // counter is atomic since the callback may run on the runner's thread.
    auto listening = connections["alice"]->didReceiveChanges().subscribe([&] { ++told; });
    auto runner = start();
    ASSERT_TRUE(runner);
    const auto passAndWait = [&] {
        // Read before the request, so that the pass asked for is sure to raise the count above it.
        const auto before = runner->counts().passes;
        runner->request();
        return eventually([&] { return runner->counts().passes > before; });
    };
    ASSERT_TRUE(eventually([&] { return runner->counts().passes >= 1; }));
    // The first refresh() has no earlier snapshot to compare with and therefore reports a change.
    EXPECT_EQ(told.load(), 1) << "nothing was read before the first pass";
    ASSERT_TRUE(passAndWait());
    EXPECT_EQ(told.load(), 1) << "the same groups are no news";

    // Bob, elsewhere, invites alice to a group of his.
    ASSERT_TRUE(connections["bob"]->service().createGroup("Club", {{"alice@example.org", SharedGroups::Permission::readOnly, {}, {}}}).ok());
    // Bob used his service directly, which sends no didChange(), so alice's side learns of the
    // club through this requested pass. Her list of invitations now differs from the last
    // snapshot, and that makes the second notice.
    ASSERT_TRUE(passAndWait());
    EXPECT_EQ(told.load(), 2);
    const auto settled = runner->counts().passes;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(runner->counts().passes, settled) << "the news asks for no pass";
    EXPECT_EQ(told.load(), 2);
    EXPECT_EQ(runner->counts().failures, 0u);
}

TEST(GroupAccountSyncRunner, RequestsDuringAPassMakeOneMorePassAndTheIntervalPassesUnasked) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> calls{0};
    GroupAccountSyncRunner::Options options;
    options.debounce = std::chrono::milliseconds(0);
    options.interval = std::chrono::milliseconds(0);
    options.pass = [&]() -> outside::Status {
        // fetch_add returns the old value, so just the first pass sees 0 and blocks until the test
        // releases it. Later passes return at once.
        if (calls.fetch_add(1) == 0) released.wait();
        return {};
    };
    GroupAccountSyncRunner runner(options);
    runner.request();
    // The first pass must be inside its wait before the three requests are made; otherwise some
    // could be merged into that pass and the count would prove nothing.
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    for (int i = 0; i < 3; ++i) runner.request();
    release.set_value();
    ASSERT_TRUE(eventually([&] { return runner.counts().passes == 2; }));
    // Time for a wrongly queued third pass to show up, which the wait for two passes alone would
    // not notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(calls.load(), 2) << "three requests during a pass make one pass after it";

    std::atomic<int> unasked{0};
    GroupAccountSyncRunner::Options every;
    every.interval = std::chrono::milliseconds(50);
    every.pass = [&]() -> outside::Status {
        ++unasked;
        return {};
    };
    GroupAccountSyncRunner periodic(every);
    // Three passes take about 150 milliseconds at this interval, but a slow machine gets the full
    // minute.
    EXPECT_TRUE(eventually([&] { return unasked.load() >= 3; }));
    periodic.stop();
    const int stopped = unasked.load();
    // Four intervals of 50 milliseconds, so a timer still running after stop() would have raised
    // the count by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(unasked.load(), stopped) << "no pass after stop";
}
