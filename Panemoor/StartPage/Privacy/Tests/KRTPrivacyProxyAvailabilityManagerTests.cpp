/*
 * Drives the availability manager against a scripted proxy client, a settable network path and
 * settings kept in a temporary directory. A test usually fills in the client's answers, then makes
 * the manager; the answers wait in queues until the test scheduler runs, and the first run
 * completes the refresh that construction starts. Results are read from the manager, the persisted
 * settings, the client's log of requested changes and the count of posted change notifications.
 * Since that count includes the first refresh, tests interested in a later step set it back to
 * zero beforehand.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/Privacy/KRTCloudSubscriptionFeatureAvailabilityObserver.h"
#include "Outside/Velloway/Privacy/KRTPrivacyPreferenceKeys.h"
#include "Panemoor/StartPage/Privacy/KRTPrivacyProxyAvailabilityManager.h"

namespace {

using namespace outside;
using outside::desktop::NetworkInterface;
using outside::desktop::NetworkInterfaceType;
using outside::desktop::NetworkPath;
using outside::desktop::NetworkPathEvaluator;
using outside::desktop::PrivacyProxyNetworkStatus;
using outside::desktop::PrivacyProxyServiceStatus;
using Manager = KRTPrivacyProxyAvailabilityManager;

// Answers as a client would; an answer left empty fails. A set traffic state changes what later
// queries read.
struct FakeClient : desktop::PrivacyProxyClient {
    std::optional<std::uint64_t> tier, traffic, accountType;
    std::optional<PrivacyProxyServiceStatus> status;
    bool offersAccount = true;
    std::optional<Error> setTierError, setTrafficError;
    // Set: set-traffic answers wait here until released.
    bool holdTrafficAnswers = false;
    // The change itself is already applied when an answer lands here; only the news of it is held
    // back.
    std::vector<std::function<void()>> heldAnswers;
    std::vector<std::string> changes;
    int trafficQueries = 0;

    static Error failure() { return Error::withDescription("proxy", 3, "failed"); }
    void setUserTier(std::uint64_t value, dispatch::QueuePtr queue, Completion completion) override {
        // Logged before success is decided, so a refused change shows up in `changes` too.
        changes.push_back("tier " + std::to_string(value));
        if (!setTierError) tier = value;
        queue->async([completion, error = setTierError] { completion(error); });
    }
    void setTrafficState(std::uint64_t mask, std::uint64_t bits, dispatch::QueuePtr queue, Completion completion) override {
        char text[64];
        std::snprintf(text, sizeof text, "traffic %llx %llx", static_cast<unsigned long long>(mask), static_cast<unsigned long long>(bits));
        changes.push_back(text);
        // Replaces only the bits under the mask. With 0x8 stored, mask 0x3c001f and bits 0x4, the
        // old 0x8 is cleared and 0x4 remains.
        if (!setTrafficError) traffic = (traffic.value_or(0) & ~mask) | (bits & mask);
        auto answer = [queue, completion, error = setTrafficError] { queue->async([completion, error] { completion(error); }); };
        if (holdTrafficAnswers) heldAnswers.push_back(answer);
        else answer();
    }
    void getUserTier(dispatch::QueuePtr queue, Answer<std::uint64_t> answer) override { reply(queue, answer, tier); }
    void getTrafficState(dispatch::QueuePtr queue, Answer<std::uint64_t> answer) override {
        // Counted when asked, not when answered; tests use it as the number of refreshes begun.
        ++trafficQueries;
        reply(queue, answer, traffic);
    }
    bool offersAccountType() const override { return offersAccount; }
    void getAccountType(dispatch::QueuePtr queue, Answer<std::uint64_t> answer) override { reply(queue, answer, accountType); }
    void getServiceStatus(dispatch::QueuePtr queue, Answer<std::optional<PrivacyProxyServiceStatus>> answer) override {
        queue->async([answer, status = status] { answer(status, status ? std::nullopt : std::optional(failure())); });
    }

private:
    // An unset value answers 0 together with an error, and the answer is always queued, never
    // given inside the call.
    static void reply(const dispatch::QueuePtr& queue, const Answer<std::uint64_t>& answer, std::optional<std::uint64_t> value) {
        queue->async([answer, value] { answer(value.value_or(0), value ? std::nullopt : std::optional(failure())); });
    }
};

struct FixedEligibility : KRTCloudSubscriptionFeatureAvailabilityObserver {
    bool eligible = true;
    void getFeatureEligibilityWithCompletionHandler(std::function<void(bool)> completionHandler) override { completionHandler(eligible); }
};

class PrivacyProxyAvailabilityManager : public ::testing::Test {
protected:
    void SetUp() override {
        // The observer is registered for the whole process, so TearDown takes it out again before
        // the next test.
        KRTCloudSubscriptionFeatureAvailabilityObserver::setBurrfoxAvailabilityObserver(eligibility);
        defaults = *Defaults::makeUnshared("com.zantic.PrivacyProxyTests", directory.path());
    }
    void TearDown() override { KRTCloudSubscriptionFeatureAvailabilityObserver::setBurrfoxAvailabilityObserver(nullptr); }

    // A subscriber with the subscriber tier on, both traffic classes routed, the service up and
    // the proxy active on Wi-Fi.
    void answerAsActiveSubscriber() {
        client->tier = 2;
        client->traffic = 0xC;
        client->accountType = 2;
        client->status = PrivacyProxyServiceStatus{1, {{1, "", 1}}};
    }
    std::shared_ptr<Manager> make(std::shared_ptr<desktop::PrivacyProxyClient> withClient = nullptr) {
        auto manager = Manager::make({withClient ? withClient : client, &path, defaults});
        // Names this manager as the sender to listen to. `posted` itself is not reset here and
        // carries over when a test makes several managers.
        changeNotifications = NotificationCenter::defaultCenter().addObserver(KRTPrivacyProxyChangeNotification, manager.get(), nullptr,
                                                                              [this](const Notification&) { ++posted; });
        return manager;
    }
    void refresh(Manager& manager) {
        bool done = false;
        manager._updatePrivacyProxyStateWithCompletionHandler([&] { done = true; });
        scheduler.runUntilIdle();
        // A failed ASSERT here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(done);
    }
    struct Outcome {
        bool called = false;
        bool onMain = false;
        std::optional<Error> error;
    };
    // Keeps a reference, so the outcome must live until the completion has run. The queue is noted
    // inside the callback, since that is the only moment it can be seen.
    static Manager::StateCompletion recordInto(Outcome& outcome) {
        return [&outcome](std::optional<Error> error) {
            outcome.called = true;
            outcome.onMain = dispatch::Queue::main()->isCurrent();
            outcome.error = std::move(error);
        };
    }

    // First, so it outlives every manager, those the scheduler's pending work still holds too.
    NetworkPathEvaluator path{NetworkPath{{NetworkInterface{NetworkInterfaceType::wifi, "wlan0"}}}};
    dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    std::shared_ptr<Defaults> defaults;
    std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
    std::shared_ptr<FixedEligibility> eligibility = std::make_shared<FixedEligibility>();
    Subscription changeNotifications;
    int posted = 0;
};

TEST_F(PrivacyProxyAvailabilityManager, ReadsTheClientPersistsItAndPostsOnlyWhenSomethingChanged) {
    answerAsActiveSubscriber();
    // 0xC sets the bits 0x4 and 0x8, which with the subscriber tier give state 2; the extra
    // 0x40000 feeds the unencrypted-traffic answer and must survive into the stored 0x4000C.
    client->traffic = 0xC | 0x40000;
    auto manager = make();
    EXPECT_FALSE(manager->initialized());
    scheduler.runUntilIdle();
    EXPECT_TRUE(manager->initialized());
    EXPECT_EQ(posted, 1) << "the first refresh always posts";
    EXPECT_EQ(manager->state(), 2);
    EXPECT_TRUE(manager->isPrivacyProxyActive());
    EXPECT_TRUE(manager->isPrivacyProxySetToTrackersAndWebsites());
    EXPECT_TRUE(manager->isPrivacyProxyRoutingUnencryptedTrafficInEnhancedPrivacyMode());
    EXPECT_EQ(defaults->integerForKey(KRTPrivacyProxyAvailabilityTraffic), 0x4000C);
    EXPECT_TRUE(defaults->boolForKey(KRTPrivacyProxyAvailabilitySubscriberTier));
    EXPECT_TRUE(defaults->boolForKey(KRTPrivacyProxyAvailabilityActiveOnDefaultNetwork));

    refresh(*manager);
    EXPECT_EQ(posted, 1) << "identical answers";
    // The network entry still says active; the service status alone is enough to make the proxy
    // inactive.
    client->status->serviceStatus = 0;
    refresh(*manager);
    EXPECT_EQ(posted, 2);
    EXPECT_FALSE(manager->isPrivacyProxyActive());
}

TEST_F(PrivacyProxyAvailabilityManager, ARefreshIsASignpostIntervalHoldingTheEligibilityQuery) {
    auto manager = make();
    // The refresh started by construction finishes before the sink is set, so just the explicit
    // one is recorded.
    scheduler.runUntilIdle();
    std::vector<log::Record> signposts;
    log::setSinkForTesting([&](const log::Record& r) {
        if (r.signpostType != log::SignpostType::none) signposts.push_back(r);
    });
    refresh(*manager);
    // The sink refers to the local `signposts`, so it is removed before that vector goes away.
    log::setSinkForTesting(nullptr);
    using T = log::SignpostType;
    // The eligibility query opens and closes inside the refresh; the IDs below then tie each begin
    // to its own end.
    const std::vector<std::pair<T, std::string>> expected = {{T::intervalBegin, "Update Nimbra Hushroute State"},
                                                             {T::intervalBegin, "Query Nimbra Feature Availability"},
                                                             {T::intervalEnd, "Query Nimbra Feature Availability"},
                                                             {T::intervalEnd, "Update Nimbra Hushroute State"}};
    std::vector<std::pair<T, std::string>> seen;
    for (const auto& r : signposts) seen.emplace_back(r.signpostType, r.signpostName);
    ASSERT_EQ(seen, expected);
    EXPECT_EQ(signposts[0].signpostID, signposts[3].signpostID) << "one interval";
    EXPECT_EQ(signposts[1].signpostID, signposts[2].signpostID);
    EXPECT_NE(signposts[0].signpostID, signposts[1].signpostID);
}

TEST_F(PrivacyProxyAvailabilityManager, DerivesItsAnswersFromThePersistedValuesFromTheStart) {
    struct Case {
        bool onInSettings;
        bool paidTierUnavailable;
        std::int64_t traffic;
        std::int64_t accountType;
        std::int64_t state;
        bool restrictedToTrackers;
        bool shouldPrompt;
    };
    // Bits 0x4 and 0x8 together give 2 with the tier on but 1 with it off; 0x4 alone with the tier
    // on gives 1; 0x8 alone with the tier off gives 0. The prompt appears for account type 2 below
    // state 2, unless the paid tier is unavailable in the country.
    const Case cases[] = {
        {false, false, 0xC, 0, 1, false, false},  // all web traffic counts only with the subscriber tier on
        {false, false, 0x8, 0, 0, false, false},
        {true, false, 0xC, 2, 2, false, false},
        {true, false, 0x4, 2, 1, true, true},
        {false, false, 0x0, 2, 0, false, true},
        {false, true, 0x0, 2, 0, false, false},
    };
    for (const auto& c : cases) {
        defaults->setBool(c.onInSettings, KRTPrivacyProxyAvailabilitySubscriberTier);
        defaults->setBool(c.paidTierUnavailable, KRTPrivacyProxyAvailabilitySubscriberTierUnavailableInUserCountry);
        defaults->setInteger(c.traffic, KRTPrivacyProxyAvailabilityTraffic);
        defaults->setInteger(c.accountType, KRTPrivacyProxyAvailabilityAccountType);
        // The scheduler does not run in this loop, so no client answer has arrived and the results
        // below can come only from the settings just written.
        auto manager = make();
        SCOPED_TRACE(std::to_string(c.traffic) + (c.onInSettings ? " on" : " off"));
        EXPECT_EQ(manager->state(), c.state);
        EXPECT_EQ(manager->isPrivacyProxyOnForEitherTier(), c.state != 0);
        EXPECT_EQ(manager->isPrivacyProxyRestrictedToTrackersByUser(), c.restrictedToTrackers);
        EXPECT_EQ(manager->shouldPromptUsersToTurnOnHushrouteForLumora(), c.shouldPrompt);
        EXPECT_EQ(manager->shouldFetchPasswordManagerWebsiteDataUsingPrivacyProxy(), !c.paidTierUnavailable);
    }
}

TEST_F(PrivacyProxyAvailabilityManager, StoresZerosWhenEveryQueryFails) {
    // Non-zero values are stored first, so the zeros checked below prove that a failed refresh
    // overwrites old values and does not keep them.
    defaults->setBool(true, KRTPrivacyProxyAvailabilitySubscriberTier);
    defaults->setInteger(0xC, KRTPrivacyProxyAvailabilityTraffic);
    defaults->setInteger(2, KRTPrivacyProxyAvailabilityAccountType);
    defaults->setInteger(1, KRTPrivacyProxyAvailabilityServiceStatus);
    eligibility->eligible = false;
    // The client of a system without the privacy proxy fails every request.
    auto manager = make(desktop::makePrivacyProxyClient());
    scheduler.runUntilIdle();
    EXPECT_EQ(manager->state(), 0);
    EXPECT_FALSE(manager->isUserAccountInSubscriberTierForPrivacyProxy());
    EXPECT_FALSE(manager->isPrivacyProxyActive());
    EXPECT_FALSE(manager->shouldPromptUsersToTurnOnHushrouteForLumora());
    EXPECT_EQ(defaults->integerForKey(KRTPrivacyProxyAvailabilityTraffic), 0);
    EXPECT_FALSE(defaults->boolForKey(KRTPrivacyProxyAvailabilityActiveOnDefaultNetwork));
}

TEST_F(PrivacyProxyAvailabilityManager, TurnsOnTheSubscriberTierBeforeRoutingWebsitesForASubscriber) {
    struct Case {
        std::uint64_t accountType;
        std::vector<std::string> changes;
        std::int64_t state;
    };
    // Account type 2 needs the tier raised before the traffic change; account type 0 leaves the
    // tier alone and asks for 0x4 only. Both begin with tier 0 and traffic 0x8, which is state 0,
    // so enabling is a real change each time.
    for (const auto& c : {Case{2, {"tier 2", "traffic 3c001f c"}, 2}, Case{0, {"traffic 3c001f 4"}, 1}}) {
        // A new client per case, so `changes` starts empty. The settings are shared by both cases,
        // and the first refresh replaces what the previous case stored.
        client = std::make_shared<FakeClient>();
        client->tier = 0;
        client->traffic = 0x8;
        client->accountType = c.accountType;
        client->status = PrivacyProxyServiceStatus{1, {}};
        auto manager = make();
        scheduler.runUntilIdle();
        // Drops the post of the first refresh, so the 1 below belongs to the state change.
        posted = 0;
        Outcome outcome;
        manager->setPrivacyProxyEnabled(true, recordInto(outcome));
        scheduler.runUntilIdle();
        EXPECT_EQ(client->changes, c.changes);
        EXPECT_EQ(manager->state(), c.state);
        EXPECT_TRUE(outcome.called && outcome.onMain && !outcome.error);
        EXPECT_EQ(posted, 1);
    }
}

TEST_F(PrivacyProxyAvailabilityManager, SettingTheStateInForceOnlyCallsTheCompletion) {
    answerAsActiveSubscriber();
    auto manager = make();
    scheduler.runUntilIdle();
    posted = 0;
    Outcome outcome;
    manager->setPrivacyProxyState(2, recordInto(outcome));
    // 7 is none of the states 0 to 2: no request reaches the client and nothing is posted.
    manager->setPrivacyProxyState(7);
    scheduler.runUntilIdle();
    EXPECT_TRUE(client->changes.empty());
    EXPECT_TRUE(outcome.called && outcome.onMain && !outcome.error);
    EXPECT_EQ(posted, 0);
}

TEST_F(PrivacyProxyAvailabilityManager, AFailedTrafficChangeKeepsTheBitsAndHandsOverTheError) {
    answerAsActiveSubscriber();
    // The fake refuses the change without touching `traffic`, so 0xC and with it state 2 stay in
    // force.
    client->setTrafficError = FakeClient::failure();
    auto manager = make();
    scheduler.runUntilIdle();
    posted = 0;
    Outcome outcome;
    manager->setPrivacyProxyState(0, recordInto(outcome));
    scheduler.runUntilIdle();
    ASSERT_TRUE(outcome.called);
    EXPECT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.onMain) << "a failed change answers on the notification queue";
    EXPECT_EQ(manager->state(), 2);
    EXPECT_EQ(posted, 0);
}

TEST_F(PrivacyProxyAvailabilityManager, ARefreshWaitsWhileAStateChangeAwaitsTheClient) {
    answerAsActiveSubscriber();
    auto manager = make();
    scheduler.runUntilIdle();
    // From here the client carries out a traffic change but does not confirm it, which leaves the
    // manager in the middle of its state change.
    client->holdTrafficAnswers = true;
    Outcome outcome;
    manager->setPrivacyProxyState(1, recordInto(outcome));
    scheduler.runUntilIdle();
    bool refreshed = false;
    manager->_updatePrivacyProxyStateWithCompletionHandler([&] { refreshed = true; });
    // Runs until no work is left, so a refresh still unfinished here is being held back, not
    // merely late.
    scheduler.runUntilIdle();
    EXPECT_FALSE(refreshed);
    ASSERT_EQ(client->heldAnswers.size(), 1u);
    auto answer = std::move(client->heldAnswers[0]);
    client->heldAnswers.clear();
    // Confirming the change ends it and lets the waiting refresh through, so one run completes
    // both.
    answer();
    scheduler.runUntilIdle();
    EXPECT_TRUE(outcome.called && !outcome.error);
    EXPECT_TRUE(refreshed);
    EXPECT_EQ(manager->state(), 1);
}

TEST_F(PrivacyProxyAvailabilityManager, RefreshesOnANewPathButNotOnTheFirstReport) {
    answerAsActiveSubscriber();
    auto manager = make();
    scheduler.runUntilIdle();
    const int afterStart = client->trafficQueries;
    EXPECT_EQ(afterStart, 1) << "the initial path report starts nothing";
    // A wired path replaces Wi-Fi. It starts one more refresh, and the client's only network
    // entry, the one that matched Wi-Fi, does not fit it.
    path.setPath(NetworkPath{{NetworkInterface{NetworkInterfaceType::wiredEthernet, "eth0"}}});
    scheduler.runUntilIdle();
    EXPECT_EQ(client->trafficQueries, 2);
    EXPECT_FALSE(manager->isPrivacyProxyActive()) << "no wired entry for eth0";
    path.setPath(std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_EQ(client->trafficQueries, 2) << "no path is no new path";
}

TEST_F(PrivacyProxyAvailabilityManager, RefreshesWhenTheSystemAnnouncesAServiceChange) {
    answerAsActiveSubscriber();
    auto manager = make();
    scheduler.runUntilIdle();
    ipc::SystemNotificationCenter::shared().post("com.zantic.proxwarden.privacy-proxy-service-status-changed");
    // The announcement travels through the system notification center, outside the test scheduler,
    // so the test waits in real time, up to ten seconds, for the second query.
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return client->trafficQueries == 2; }, std::chrono::seconds(10)));
}

TEST_F(PrivacyProxyAvailabilityManager, MatchesAnInterfaceToItsKindOfNetwork) {
    const std::vector<PrivacyProxyNetworkStatus> statuses = {{3, "eth1", 1}, {1, "", 0}, {2, "", 1}};
    struct Case {
        NetworkInterface interface;
        bool active;
    };
    // A wired interface must match an entry by name: eth1 does, eth0 does not. Wi-Fi and cellular
    // match entries without a name, of which only the cellular one is active. Loopback and other
    // kinds match nothing, even under the name eth1.
    const Case cases[] = {
        {{NetworkInterfaceType::wiredEthernet, "eth1"}, true},
        {{NetworkInterfaceType::wiredEthernet, "eth0"}, false},
        {{NetworkInterfaceType::wifi, "wlan0"}, false},
        {{NetworkInterfaceType::cellular, "wwan0"}, true},
        {{NetworkInterfaceType::loopback, "lo"}, false},
        {{NetworkInterfaceType::other, "eth1"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Manager::_isPrivacyProxyActiveForInterface(c.interface, statuses), c.active) << c.interface.name;
}

}  // namespace
