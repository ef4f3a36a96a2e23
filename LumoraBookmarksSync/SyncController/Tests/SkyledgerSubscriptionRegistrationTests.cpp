// The subscription registration against an in-process record server on the virtual clock:
// retry intervals, failures retried until the seventh and then a registration five hours
// later, the errors that defer or end it, and older subscription identifiers cleaned up.
#include <gtest/gtest.h>

#include "Outside/Base/NotificationCenter.h"

#include <future>

#include "LumoraBookmarksSync/SyncController/SkyledgerSubscriptionRegistration.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Nimbra/Client/NimbraTransport.h"
#include "Outside/Nimbra/Client/QSFetchSubscriptionsOperation.h"
#include "Outside/Nimbra/Client/QSModifySubscriptionsOperation.h"
#include "Outside/Nimbra/QSError.h"
#include "Outside/Nimbra/Server/NimbraServer.h"
#include "Outside/Nimbra/Server/NimbraStorageEngines.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside::nimbra;
using namespace std::chrono_literals;
using outside::Error;
using QoS = QSOperationConfiguration::QualityOfService;

namespace subscription_registration_tests {

// The registration as a controller holds it, with the controller's answers given by the test.
class Registration : public SkyledgerSubscriptionRegistration, public std::enable_shared_from_this<Registration> {
public:
    // The databases and the scheduler are handed on once, in make; the functions are consulted
    // again at each call, so a test can change its answers while it runs. The scheduler is a plain
    // pointer: whoever fills this in keeps it alive for as long as the registration uses it.
    struct Environment {
        Databases databases;
        outside::ipc::ActivityScheduler* scheduler = nullptr;
        std::function<bool()> isSyncAvailable;
        std::function<void()> updatePushTopicSubscriptions;
        std::function<void(unsigned, const std::optional<Error>&)> didFinishAttempt;
    };
    // Setup runs on an object that a shared_ptr already owns, because weak_from_this gives an
    // empty pointer for one that none does.
    static std::shared_ptr<Registration> make(Environment environment) {
        auto made = std::make_shared<Registration>();
        // This has to come before the move below, which would leave the databases here empty.
        // Until that move the overrides see an empty environment, so sync would read as
        // unavailable if setup asked.
        made->setUpSubscriptionRegistration(environment.databases, environment.scheduler,
                                            outside::dispatch::Queue::makeSerial("SubscriptionRegistrationTests", outside::dispatch::QoS::Utility), nullptr);
        made->environment_ = std::move(environment);
        return made;
    }
    void updatePushTopicSubscriptions() override {
        if (environment_.updatePushTopicSubscriptions) environment_.updatePushTopicSubscriptions();
    }

protected:
    // A test that gives no function gets "unavailable". The check also keeps an empty
    // std::function from being called, which would throw.
    bool isSyncAvailableForSubscriptionRegistration() override { return environment_.isSyncAvailable && environment_.isSyncAvailable(); }
    std::string accountDescriptionForSubscriptionRegistration() override { return "test account"; }
    void didFinishSubscriptionRegistrationAttempt(unsigned successful, const std::optional<Error>& error) override {
        if (environment_.didFinishAttempt) environment_.didFinishAttempt(successful, error);
    }
    std::weak_ptr<SkyledgerSubscriptionRegistration> weakSubscriptionRegistration() override { return weak_from_this(); }

private:
    Environment environment_;
};

// A failure the requests do not repeat themselves, so that each one fails the attempt.
constexpr QSErrorCode kLastingFailure = QSErrorCode::ServerRejectedRequest;

// Without a retry-after the wait is 10 s times one more than the failures: 4 failures give 50 s. A
// retry-after of 100 s gives 200 s at one failure and 210 s at two. A small one does not shorten
// the plain wait: 3 s at 6 failures still gives 70 s.
TEST(SkyledgerSubscriptionRegistrationIntervalTest, GrowsWithFailuresAndRetryAfterUpToTheCap) {
    auto withRetryAfter = [](double seconds) {
        auto e = QSMakeError(QSErrorCode::ServiceUnavailable, "busy");
        e.set(QSErrorRetryAfterKey, outside::Value(seconds));
        return e;
    };
    // The outer error carries no retry-after of its own; the value sits in the error of item "A".
    // The last row, 60 s giving 120 s, therefore passes only if the per-item errors are searched
    // too.
    auto partialWithRetryAfter = [&](double seconds) {
        auto e = QSMakeError(QSErrorCode::PartialFailure, "some");
        e.set(QSPartialErrorsByItemIDKey, outside::Value(outside::Value::Dictionary{{"A", outside::Value(withRetryAfter(seconds))}}));
        return e;
    };
    const struct {
        unsigned failures;
        std::optional<Error> error;
        double seconds;
    } cases[] = {
        {0, std::nullopt, 10},
        {1, QSMakeError(QSErrorCode::ServiceUnavailable, "x"), 20},
        {2, std::nullopt, 30},
        {3, std::nullopt, 40},
        {4, std::nullopt, 50},
        {5, std::nullopt, 60},
        {6, std::nullopt, 70},
        {1, withRetryAfter(100), 200},
        {2, withRetryAfter(100), 210},
        {6, withRetryAfter(3), 70},
        {1, partialWithRetryAfter(60), 120},
    };
    for (const auto& c : cases) {
        // The function is static, so no registration or clock is needed. The expected seconds are
        // whole numbers, which a double holds exactly, so plain equality will do.
        EXPECT_EQ(Registration::retryIntervalSeconds(c.failures, c.error), c.seconds) << c.failures;
    }
}

// Runs a registration against a server in the same process, with time under the test's control.
// Members are destroyed in reverse order, so the directory outlives the server storing records in
// it, and the clock outlives everything that schedules work. Keep those two first.
class SkyledgerSubscriptionRegistrationTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    outside::dispatch::TestScheduler clock;
    std::shared_ptr<NimbraServer> server;
    std::shared_ptr<QSContainer> container;
    std::unique_ptr<outside::ipc::ActivityScheduler> scheduler;
    std::shared_ptr<Registration> registration;
    // When each attempt finished, counted from start. Tests compare these with exact waits, which
    // works because virtual time moves just when a test advances it.
    std::vector<outside::dispatch::Duration> attempts;
    std::optional<Error> lastError;
    int pushTopicUpdates = 0;
    bool syncAvailable = true;
    outside::dispatch::TimePoint start;

    // A failed ASSERT here makes the test framework skip the test body but still run TearDown,
    // which copes with a registration that was never made.
    void SetUp() override {
        auto storage = openSQLiteStorage((home / "records.db").string());
        ASSERT_TRUE(storage);
        server = NimbraServer::make(*storage, ServerLimits{});
        QSContainerOptions options;
        options.assetCacheDirectory = home / "assets";
        container = QSContainer::make("com.zantic.Lumora.Settings", makeInProcessTransport(server, *server->provisionDevice("alice", "A")), options);
        scheduler = std::make_unique<outside::ipc::ActivityScheduler>(home / "activities.json");
        Registration::Environment environment;
        environment.databases = {{Registration::SettingsPrivateDatabase, container->privateCloudDatabase()},
                                 {Registration::CloudTabsSharedDatabase, container->sharedCloudDatabase()}};
        environment.scheduler = scheduler.get();
        // Reads the member at each call, so a test can switch availability between two attempts of
        // the same registration.
        environment.isSyncAvailable = [this] { return syncAvailable; };
        environment.updatePushTopicSubscriptions = [this] { ++pushTopicUpdates; };
        // Runs for failed attempts as well as good ones. lastError is overwritten each time, so it
        // describes the latest attempt and is empty after a success.
        environment.didFinishAttempt = [this](unsigned, const std::optional<Error>& error) {
            attempts.push_back(outside::dispatch::now() - start);
            lastError = error;
        };
        registration = Registration::make(std::move(environment));
        start = outside::dispatch::now();
    }
    void TearDown() override {
        // The callbacks write to members declared after registration, which are destroyed before
        // it. Letting go of it here and then draining the queues lets work already due finish
        // while those members still exist.
        registration.reset();
        clock.runUntilIdle();
    }

    // Makes the call from the main queue and runs what is due. Time does not move on: a retry 20 s
    // away stays pending until the test advances the clock, so at most the work of this moment is
    // done on return.
    void registerAtLaunch(bool registerIfNeeded = true) {
        outside::dispatch::Queue::main()->async([this, registerIfNeeded] {
            registration->registerSubscriptions(registerIfNeeded, false, 15, QoS::Background, 0);
        });
        clock.runUntilIdle();
    }
    void modifySubscriptions(QSDatabase& database, std::vector<QSSubscription> save, std::vector<std::string> remove) {
        auto op = std::make_shared<QSModifySubscriptionsOperation>(std::move(save), std::move(remove));
        std::optional<Error> error;
        // The block writes to a local by reference, so the operation has to finish inside this
        // function; draining the clock before the check is what brings that about.
        op->modifySubscriptionsCompletionBlock = [&](auto, auto, std::optional<Error> e) { error = e; };
        database.addOperation(op);
        clock.runUntilIdle();
        // A fatal failure in a helper returns from the helper alone, and the calling test goes on.
        // The message is evaluated just when the check fails, so error is not dereferenced while
        // empty.
        ASSERT_FALSE(error) << error->debugDescription();
    }
    // Identifiers the server does not have are simply absent from the result. The operation's
    // error is ignored, so clear any fault on fetches first, or a refused fetch would look like
    // missing subscriptions.
    std::map<std::string, QSSubscription> fetchSubscriptions(QSDatabase& database, std::vector<std::string> ids) {
        auto op = std::make_shared<QSFetchSubscriptionsOperation>(std::move(ids));
        std::map<std::string, QSSubscription> found;
        op->fetchSubscriptionCompletionBlock = [&](std::map<std::string, QSSubscription> f, auto) { found = std::move(f); };
        database.addOperation(op);
        clock.runUntilIdle();
        return found;
    }
    std::set<std::string> subscriptionsOnServer(QSDatabase& database, std::vector<std::string> ids) {
        std::set<std::string> found;
        for (const auto& [id, s] : fetchSubscriptions(database, std::move(ids))) found.insert(id);
        return found;
    }
    // True while the scheduler still holds criteria for the activity, that is, while a run is
    // waiting, deferred or due later. A registration that is finished leaves none.
    bool activityRegistered() const { return scheduler->registeredCriteria(Registration::kActivityIdentifier).has_value(); }
};

TEST_F(SkyledgerSubscriptionRegistrationTest, SavesMissingSubscriptionsAndDeletesOlderOnesOnceAndIsDone) {
    auto& privateDatabase = *container->privateCloudDatabase();
    // Two older identifiers are planted while the current one is missing, so a single attempt has
    // both to save and to delete.
    modifySubscriptions(privateDatabase, {{"SettingsDatabaseSubscription", QSSubscription::Kind::Database, {}},
                                          {"CloudSettingsZoneSubscription", QSSubscription::Kind::Database, {}}}, {});
    registerAtLaunch();
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_FALSE(lastError);
    EXPECT_EQ(pushTopicUpdates, 1);
    // The subscriptions are counted as bits: 12 is 4 + 8, one bit for each of the two databases
    // given in SetUp.
    EXPECT_EQ(registration->lastSuccessfulSubscriptions(), 12u);
    EXPECT_EQ(registration->remainingSubscriptionsToRegister(), 0u);
    EXPECT_FALSE(activityRegistered());
    EXPECT_EQ(subscriptionsOnServer(privateDatabase, {"SettingsPrivateDatabaseSubscription", "SettingsDatabaseSubscription",
                                                      "CloudSettingsZoneSubscription"}),
              std::set<std::string>{"SettingsPrivateDatabaseSubscription"});
    EXPECT_EQ(subscriptionsOnServer(*container->sharedCloudDatabase(), {"CloudTabsSharedDatabaseSubscription"}),
              std::set<std::string>{"CloudTabsSharedDatabaseSubscription"});
    // Each is a database-wide subscription whose pushes are silent ones.
    const auto sharedDatabase = container->sharedCloudDatabase();
    for (auto* database : {&privateDatabase, sharedDatabase.get()}) {
        // Each database is asked for both identifiers and returns the one it holds, so the same
        // loop serves the private and the shared database.
        for (const auto& [id, subscription] : fetchSubscriptions(*database, {"SettingsPrivateDatabaseSubscription", "CloudTabsSharedDatabaseSubscription"})) {
            SCOPED_TRACE(id);
            EXPECT_EQ(subscription.kind, QSSubscription::Kind::Database);
            EXPECT_EQ(subscription.notificationInfo, QSNotificationInfo{true});
        }
    }

    // Present already: one fetch each, and an older identifier that reappeared goes again.
    modifySubscriptions(privateDatabase, {{"VimbleExtensionsZoneSubscription", QSSubscription::Kind::Database, {}}}, {});
    registerAtLaunch();
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_FALSE(lastError);
    EXPECT_EQ(pushTopicUpdates, 2);
    // Nothing had to be saved this time, so this shows that the cleanup does not depend on a save
    // having happened.
    EXPECT_TRUE(subscriptionsOnServer(privateDatabase, {"VimbleExtensionsZoneSubscription"}).empty());
}

TEST_F(SkyledgerSubscriptionRegistrationTest, FailuresRetryWithGrowingIntervalsAndTheSeventhWaitsFiveHours) {
    // Each attempt makes two fetches, so seven attempts use up 14 faults. A count of 1000 keeps
    // the server failing until clearFaults.
    server->injectFault({"subscriptions/fetch", static_cast<std::int64_t>(kLastingFailure), std::nullopt, 1000});
    registerAtLaunch();
    // The waits add up to 20 + 30 + 40 + 50 + 60 + 70 = 270 s; one second more takes in the
    // seventh attempt.
    clock.advance(271s);
    // Waits of 20, 30, 40, 50, 60 and 70 seconds; the seventh failure gives up.
    const std::vector<outside::dispatch::Duration> expected{0s, 20s, 50s, 90s, 140s, 200s, 270s};
    EXPECT_EQ(attempts, expected);
    // Giving up resets the count, so the registration five hours later starts with its full number
    // of tries.
    EXPECT_EQ(registration->numberOfFailedAttempts(), 0u);
    auto criteria = scheduler->registeredCriteria(Registration::kActivityIdentifier);
    ASSERT_TRUE(criteria) << "a new activity is registered";
    EXPECT_EQ(criteria->delay, 18000s);

    server->clearFaults();
    // The clock stands at 271 s, so this brings it to 18269 s, one second short of the attempt due
    // at 270 + 18000 = 18270 s. The next step of one second reaches it.
    clock.advance(17998s);
    EXPECT_EQ(attempts.size(), 7u);
    clock.advance(1s);
    ASSERT_EQ(attempts.size(), 8u);
    EXPECT_EQ(attempts.back(), 270s + 18000s);
    EXPECT_FALSE(lastError);
    EXPECT_EQ(pushTopicUpdates, 1);
    EXPECT_FALSE(activityRegistered());
}

TEST_F(SkyledgerSubscriptionRegistrationTest, AForcedRegistrationTriesAtOnceWithAFreshCount) {
    // Two attempts of two fetches each fail.
    server->injectFault({"subscriptions/fetch", static_cast<std::int64_t>(kLastingFailure), std::nullopt, 4});
    registerAtLaunch();
    // The first attempt fails at 0 s and the second at 20 s, which uses up all four faults.
    // Whatever is tried next meets a working server.
    clock.advance(20s);
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(registration->numberOfFailedAttempts(), 2u);
    // The retry waits 30 s; forcing a registration (as the browser's request for pushes does)
    // tries at once, with every subscription and the failures forgotten.
    clock.advance(5s);
    // The second argument is what forces the registration; registerAtLaunch passes false there.
    outside::dispatch::Queue::main()->async([this] { registration->registerSubscriptions(true, true, 0, QoS::Utility, 0); });
    clock.runUntilIdle();
    // A lower bound here and an upper one of four below leave room for the run that was already
    // waiting to make one more attempt of its own. The time of the third is exact: 20 s + 5 s.
    ASSERT_GE(attempts.size(), 3u);
    EXPECT_EQ(attempts[2], 25s);
    EXPECT_FALSE(lastError);
    EXPECT_EQ(registration->remainingSubscriptionsToRegister(), 0u);
    EXPECT_EQ(registration->numberOfFailedAttempts(), 0u);
    EXPECT_GE(pushTopicUpdates, 1);
    clock.advance(1h);
    EXPECT_LE(attempts.size(), 4u) << "nothing goes on retrying once every subscription is in place";
}

TEST_F(SkyledgerSubscriptionRegistrationTest, SignedOutOrSyncUnavailableStopsAndLostNetworkDefers) {
    const struct {
        const char* name;
        std::optional<QSErrorCode> fault;
        bool syncAvailable;
        bool keepsTrying;
    } cases[] = {
        {"not authenticated", QSErrorCode::NotAuthenticated, true, false},
        {"sync unavailable for the account", std::nullopt, false, false},
        {"network unavailable", QSErrorCode::NetworkUnavailable, true, true},
    };
    // Every attempt, whether sync is available or not, has the bookmark engine read the
    // account's properties afresh.
    int propertiesChanges = 0;
    auto properties = outside::NotificationCenter::defaultCenter().addObserver(
        "cloudBookmarkAccountPropertiesDidChange", nullptr, nullptr, [&propertiesChanges](const outside::Notification&) { ++propertiesChanges; });
    // The cases share one registration and one scheduler, so each pass resets the counters and
    // faults, and unregisters the activity at its end. Without that, the deferred activity of the
    // network case would carry over into any case added after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        propertiesChanges = 0;
        attempts.clear();
        syncAvailable = c.syncAvailable;
        server->clearFaults();
        if (c.fault) server->injectFault({"subscriptions/fetch", static_cast<std::int64_t>(*c.fault), std::nullopt, 1000});
        registerAtLaunch();
        // A lost network is asked again by the requests themselves before the attempt hears of it.
        for (int second = 0; second < 60 && attempts.empty(); ++second) clock.advance(1s);
        ASSERT_EQ(attempts.size(), 1u);
        EXPECT_EQ(propertiesChanges, 1);
        // None of the three counts as a failure: two end the registration and one defers it, so
        // the tries before giving up are not used up.
        EXPECT_EQ(registration->numberOfFailedAttempts(), 0u);
        clock.advance(1h);
        if (c.keepsTrying) {
            EXPECT_GT(attempts.size(), 1u) << "a deferred activity runs again";
            EXPECT_TRUE(activityRegistered());
        } else {
            EXPECT_EQ(attempts.size(), 1u);
            EXPECT_FALSE(activityRegistered());
        }
        EXPECT_EQ(pushTopicUpdates, 0);
        scheduler->unregisterActivity(Registration::kActivityIdentifier);
        clock.runUntilIdle();
    }
}

TEST_F(SkyledgerSubscriptionRegistrationTest, APassingFailureOfARequestIsAskedAgainWithinTheAttempt) {
    const struct {
        const char* request;
        QSErrorCode fault;
        std::optional<double> retryAfter;
    } cases[] = {
        {"subscriptions/fetch", QSErrorCode::ServiceUnavailable, std::nullopt},
        {"subscriptions/fetch", QSErrorCode::RequestRateLimited, 3.0},
        {"subscriptions/modify", QSErrorCode::NetworkFailure, std::nullopt},
        {"subscriptions/modify", QSErrorCode::ZoneBusy, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.request) + " " + std::to_string(static_cast<int>(c.fault)));
        // Removes what the previous case saved, since a subscription already present would need no
        // save and the faults on "subscriptions/modify" would never be met. In the first pass
        // there is nothing to remove, and that is not an error.
        modifySubscriptions(*container->privateCloudDatabase(), {}, {"SettingsPrivateDatabaseSubscription"});
        modifySubscriptions(*container->sharedCloudDatabase(), {}, {"CloudTabsSharedDatabaseSubscription"});
        attempts.clear();
        pushTopicUpdates = 0;
        // One fault, so the request's own second try succeeds. The longest retry-after is 3 s,
        // within the 5 s advanced below, while a retry of the whole attempt would come no sooner
        // than 20 s.
        server->injectFault({c.request, static_cast<std::int64_t>(c.fault), c.retryAfter, 1});
        registerAtLaunch();
        clock.advance(5s);
        server->clearFaults();
        ASSERT_EQ(attempts.size(), 1u) << "one attempt, not a failed one and a retry";
        EXPECT_FALSE(lastError) << lastError->debugDescription();
        EXPECT_EQ(registration->numberOfFailedAttempts(), 0u);
        EXPECT_EQ(registration->remainingSubscriptionsToRegister(), 0u);
        EXPECT_EQ(pushTopicUpdates, 1);
        EXPECT_FALSE(activityRegistered());
        EXPECT_EQ(subscriptionsOnServer(*container->privateCloudDatabase(), {"SettingsPrivateDatabaseSubscription"}),
                  std::set<std::string>{"SettingsPrivateDatabaseSubscription"});
    }
}

// With registerIfNeeded false, a call can at most carry on an activity that exists. There is none
// here, so an hour passes without an attempt.
TEST_F(SkyledgerSubscriptionRegistrationTest, WithoutAnEarlierActivityACheckInAloneRegistersNothing) {
    registerAtLaunch(/*registerIfNeeded=*/false);
    clock.advance(1h);
    EXPECT_TRUE(attempts.empty());
    EXPECT_FALSE(activityRegistered());
}

TEST_F(SkyledgerSubscriptionRegistrationTest, TwoRegistrationsBeforeTheFirstRunBothCount) {
    // Both arrive in one turn of the main queue, before either check-in ran: a check-in alone
    // followed by one that registers (as a trigger's check-in and the browser's request for
    // pushes at launch can), and the other way round.
    for (const bool firstRegisters : {false, true}) {
        SCOPED_TRACE(firstRegisters ? "registering first" : "checking in first");
        attempts.clear();
        // Both calls sit in one block, so nothing else on the main queue can run between them.
        outside::dispatch::Queue::main()->async([this, firstRegisters] {
            registration->registerSubscriptions(firstRegisters, false, 15, QoS::Background, 0);
            registration->registerSubscriptions(!firstRegisters, false, 15, QoS::Background, 0);
        });
        clock.runUntilIdle();
        // One attempt in either order: the call that registers is not lost behind the check-in,
        // and the two together do not cause a second attempt.
        ASSERT_EQ(attempts.size(), 1u) << "the registration ran";
        EXPECT_FALSE(lastError);
        EXPECT_EQ(registration->remainingSubscriptionsToRegister(), 0u);
        EXPECT_FALSE(activityRegistered());
    }
    // One update for each pass of the loop. The second pass finds the subscriptions in place and
    // still updates the topics.
    EXPECT_EQ(pushTopicUpdates, 2);
}

TEST_F(SkyledgerSubscriptionRegistrationTest, ARegistrationWhileARunWaitsToRetryLeavesTheActivityAbleToRunAgain) {
    // One attempt of two fetches fails; its run waits 20 s to retry.
    server->injectFault({"subscriptions/fetch", static_cast<std::int64_t>(kLastingFailure), std::nullopt, 2});
    registerAtLaunch();
    clock.advance(5s);
    // This call comes at 5 s, while the first run waits for its retry at 20 s. The minute after it
    // covers that retry, and the total of two attempts shows that the call added none of its own.
    registerAtLaunch();
    clock.advance(1min);
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_FALSE(lastError);
    EXPECT_FALSE(activityRegistered()) << "the run ended and took its activity with it";
    // A later registration still runs.
    registerAtLaunch();
    EXPECT_EQ(attempts.size(), 3u);
}

TEST_F(SkyledgerSubscriptionRegistrationTest, OnlyTheSubscriptionsThatFailedAreTriedAgain) {
    // The shared database refuses to save; the private one works.
    server->injectFault({"subscriptions/modify", static_cast<std::int64_t>(kLastingFailure), std::nullopt, 1});
    // Which of the two saves meets the fault depends on their order; either way one is left.
    registerAtLaunch();
    ASSERT_EQ(attempts.size(), 1u);
    ASSERT_TRUE(lastError);
    EXPECT_TRUE(QSErrorIs(*lastError, QSErrorCode::PartialFailure));
    const unsigned left = registration->remainingSubscriptionsToRegister();
    // One bit of the 12 is left, 4 or 8, according to which save met the single fault. The other
    // was saved and is not counted as remaining.
    EXPECT_TRUE(left == 4u || left == 8u) << left;
    EXPECT_EQ(registration->numberOfFailedAttempts(), 1u);
    clock.advance(20s);
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_FALSE(lastError);
    EXPECT_EQ(registration->remainingSubscriptionsToRegister(), 0u);
    // One update over both attempts: the half-finished one does not add a second.
    EXPECT_EQ(pushTopicUpdates, 1);
}

}  // namespace subscription_registration_tests
