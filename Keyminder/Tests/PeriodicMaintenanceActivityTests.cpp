// The periodic maintenance activity under a test scheduler: what a check-in, a run whose
// notification step answers YES or NO, and a run the scheduler wants deferred each do, and
// when duplicate accounts are merged, when security recommendations are donated, when the
// websites are asked about passkeys and change-password pages, and when the person is told
// about automatic security upgrades.
#include <gtest/gtest.h>

#include <map>

#include "Keyminder/AgentServices/_HZAgentPeriodicMaintenanceActivity.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/ActivityScheduler.h"
#include "Keyminder/Tests/RecordingNotificationCenter.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyAvailabilityManager.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradePriorNotificationState.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/SedgefenDonation/KRTSedgefenDonationManager.h"

namespace {

using Activity = _HZAgentPeriodicMaintenanceActivity;
using outside::ipc::ActivityCriteria;

struct RecordingAnalytics : KRTAnalyticsLogger {
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void sendEvent(std::string_view name, const std::function<outside::Value::Dictionary()>& makePayload) override {
        if (name == KRTPasswordWarningManager::kAnalyticsEventName) warningCounts.push_back(*makePayload().at("numberOfWarnings").asInt64());
    }
    std::vector<std::int64_t> warningCounts;
};

struct RecordingDonor : KRTSecurityRecommendationsSedgefenDonating {
    void donateSecurityRecommendationForDomain(const std::string& domain, std::int64_t, std::uint64_t) override { domains.push_back(domain); }
    std::vector<std::string> domains;
};

// Sessions of automatic password changes, each made by add() under a name; the update of the
// session named `failing` fails.
struct Sessions : KRTSavedAccountSecurityUpgradeStoring {
    std::vector<SessionRef> sessions;
    std::map<outside::UUID, std::string> names;
    std::string failing;
    std::vector<std::string> updated;
    SessionRef add(const std::string& name, outside::Date start = {}) {
        auto s = KRTSavedAccountSecurityUpgradeSession::make(outside::UUID::random(), {}, start, {});
        names[s->id()] = name;
        sessions.push_back(s);
        return s;
    }
    void addSession(SessionRef, Done completion) override { completion({}); }
    void updateSession(SessionRef session, Done completion) override {
        if (names[session->id()] == failing) return completion(outside::Error("test", 1));
        updated.push_back(names[session->id()] + (session->isAcknowledged ? "+acknowledged" : ""));
        completion({});
    }
    void allSessions(std::function<void(outside::Result<std::vector<SessionRef>>)> completion) override { completion(sessions); }
    void addTask(Task, Done completion) override { completion({}); }
    void updateTask(Task, Done completion) override { completion({}); }
    void task(SessionRef, std::string, std::function<void(outside::Result<std::optional<Task>>)> completion) override {
        completion(std::optional<Task>());
    }
};

// Says automatic password changes may run whenever the feature switch is on.
struct LimitChecker : KRTAutomaticPasswordChangeQVKLimitChecking {
    void canPerformAutomaticPasswordChangesWithCompletionHandler(std::function<void(bool)> completion) override { completion(true); }
};

class PeriodicMaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        KRTSavedAccountStore::Options options;
        options.directory = dir.path() / "vaultring";
        options.externalChangePollInterval = std::chrono::nanoseconds(0);
        auto made = KRTSavedAccountStore::makeWithOptions(options);
        ASSERT_TRUE(made) << made.error().debugDescription();
        store = *made;
        defaults = *outside::Defaults::makeUnshared("com.zantic.Tallykeep", dir.path() / "defaults");
        // The websites of the saved accounts are asked only where a test serves them.
        vx_defaults()->setBool(false, "KRTNetworkFetchingForVorerodidEnabled");
        vx_defaults()->removeObject(KRTWebsitePasswordChangeURLReliabilityManager::kVerdictsKey);
        vx_defaults()->removeObject(KRTWebsitePasskeyAvailabilityManager::kVerdictsKey);
    }
    void TearDown() override {
        vx_defaults()->removeObject("KRTNetworkFetchingForVorerodidEnabled");
        vx_defaults()->removeObject(KRTWebsitePasswordChangeURLReliabilityManager::kVerdictsKey);
        vx_defaults()->removeObject(KRTWebsitePasskeyAvailabilityManager::kVerdictsKey);
    }

    // The activity over this test's scheduler; the schedule as the agent declares it: once, a second from now.
    std::shared_ptr<Activity> start(bool notificationOutcome) {
        outcome = notificationOutcome;
        ActivityCriteria once;
        once.delay = std::chrono::seconds(1);
        scheduler.registerActivity(std::string(Activity::kIdentifier), nullptr, [](const auto&) {}, once);
        clock.runUntilIdle();
        Activity::Environment environment;
        environment.scheduler = &scheduler;
        environment.store = [this] { return store; };
        environment.notifyRecentlyDeleted = [this](const auto&, std::function<void(bool)> completion) {
            ++notifications;
            completion(outcome);
        };
        environment.defaults = defaults;
        environment.securityUpgradeSessions = sessions;
        if (!quirks) environment.warningManager = [](const auto&) { return std::shared_ptr<KRTPasswordWarningManager>(); };
        if (fakeWarnings) environment.warnings = [this](const auto&, auto completion) {
            ++warningFetches;
            completion(warnings, std::nullopt);
        };
        auto activity = Activity::initRegisteringActivityHandler(true, checker, donor, environment);
        clock.runUntilIdle();
        return activity;
    }
    // Runs the continuation to its end; the websites' answers come from the network.
    void continueRun(const std::shared_ptr<Activity>& activity) {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        activity->continueRunningActivityWithSavedAccountStore(store, [finished] { *finished = true; });
        ASSERT_TRUE(clock.runUntilRealtime([finished] { return finished->load(); }, std::chrono::seconds(60)));
    }
    void save(const std::string& user, const std::string& site) {
        bool saved = false;
        store->saveUser(user, "abc", site, std::nullopt, std::nullopt, std::nullopt, std::nullopt, [&](auto) { saved = true; });
        clock.runUntilIdle();
        ASSERT_TRUE(saved);
    }
    bool registered() { return scheduler.registeredCriteria(std::string(Activity::kIdentifier)).has_value(); }

    outside::dispatch::TestScheduler clock;
    outside::testing::TemporaryDirectory dir;
    outside::ipc::ActivityScheduler scheduler{dir.path() / "activities.json"};
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<outside::Defaults> defaults;
    std::shared_ptr<RecordingDonor> donor = std::make_shared<RecordingDonor>();
    std::shared_ptr<Sessions> sessions = std::make_shared<Sessions>();
    std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> checker;
    std::vector<std::shared_ptr<const KRTPasswordWarning>> warnings;
    // False: the run's own warning manager answers from the store.
    bool fakeWarnings = true;
    // False: no AutoFill quirks, so the run can make no warning manager.
    bool quirks = true;
    bool outcome = true;
    int notifications = 0;
    int warningFetches = 0;
};

TEST_F(PeriodicMaintenanceTest, ACheckInDoesNothingAndARunEndsDoneOrDeferredByTheNotificationStepAlone) {
    for (bool answer : {true, false}) {
        auto activity = start(answer);
        EXPECT_EQ(notifications, 0);
        clock.advance(std::chrono::seconds(2));
        clock.runUntilIdle();
        EXPECT_EQ(notifications, 1);
        // Done ends the one-time activity; a deferred one stays registered for a later run.
        EXPECT_EQ(registered(), !answer) << answer;
        scheduler.unregisterActivity(std::string(Activity::kIdentifier));
        notifications = 0;
    }
}

TEST_F(PeriodicMaintenanceTest, DuplicateAccountsAreMergedOnlyWhenTheDefaultsAskForIt) {
    // Two accounts of one site and password whose user names differ only in case.
    save("Ann", "a.example");
    save("ann", "a.example");
    for (const auto& [ask, accountsLeft] : std::vector<std::pair<std::optional<bool>, std::size_t>>{{std::nullopt, 2}, {false, 2}, {true, 1}}) {
        if (ask) defaults->setBool(*ask, "ShouldMergeDuplicateAccountsUsingCaseInsensitiveUsernameMatching");
        auto activity = start(true);
        clock.advance(std::chrono::seconds(2));
        clock.runUntilIdle();
        EXPECT_EQ(notifications, 1);
        EXPECT_EQ(store->savedAccounts().size(), accountsLeft) << ask.value_or(false);
        scheduler.unregisterActivity(std::string(Activity::kIdentifier));
        notifications = 0;
    }
}

TEST_F(PeriodicMaintenanceTest, ACheckInWithoutASchedulePutsTheAgentsOwnInPlace) {
    Activity::Environment environment;
    environment.scheduler = &scheduler;
    auto activity = Activity::initRegisteringActivityHandler(true, nullptr, nullptr, environment);
    clock.runUntilIdle();
    EXPECT_EQ(scheduler.registeredCriteria(std::string(Activity::kIdentifier)), Activity::declaredSchedule());
}

// The agent is started on demand and exits when idle: each agent here lives an hour. The daily
// schedule it declares still runs once a day, and a run holds a transaction, so the idle exit
// waits for it.
TEST_F(PeriodicMaintenanceTest, TheDeclaredScheduleRunsDailyAcrossShortLivedAgentsUnderATransaction) {
    const auto begin = clock.now();
    std::vector<int> runHours;
    std::vector<std::size_t> openTransactions;
    for (int hour = 0; hour < 50; ++hour) {
        outside::ipc::ActivityScheduler agentScheduler(dir.path() / "agent-activities.json");
        Activity::Environment environment;
        environment.scheduler = &agentScheduler;
        environment.store = [this] { return store; };
        environment.notifyRecentlyDeleted = [&](const auto&, std::function<void(bool)> completion) {
            runHours.push_back(static_cast<int>(std::chrono::duration_cast<std::chrono::hours>(clock.now() - begin).count()));
            openTransactions.push_back(outside::ipc::Transaction::activeCount());
            completion(true);
        };
        environment.defaults = defaults;
        environment.securityUpgradeSessions = sessions;
        environment.warnings = [](const auto&, auto completion) { completion(std::vector<KRTPasswordWarningPtr>{}, std::nullopt); };
        auto activity = Activity::initRegisteringActivityHandler(true, nullptr, nullptr, environment);
        clock.advance(std::chrono::hours(1));
    }
    EXPECT_EQ(runHours, (std::vector<int>{0, 24, 48}));
    for (std::size_t open : openTransactions) EXPECT_GE(open, 1u);
    EXPECT_EQ(outside::ipc::Transaction::activeCount(), 0u);
}

TEST_F(PeriodicMaintenanceTest, ARunTheSchedulerWantsDeferredDefersWithoutAnyWork) {
    auto activity = start(true);
    scheduler.registerActivity(std::string(Activity::kIdentifier), nullptr, [&](const std::shared_ptr<outside::ipc::Activity>& a) {
        if (a->state() == outside::ipc::ActivityState::CheckIn) return;
        scheduler.requestDeferral(std::string(Activity::kIdentifier));
        activity->activityHandler(a);
    });
    clock.runUntilIdle();
    clock.advance(std::chrono::seconds(2));
    clock.runUntilIdle();
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(registered());
}

TEST_F(PeriodicMaintenanceTest, SessionAcknowledgementStopsAtTheFirstFailingUpdateAndTheRunGoesOn) {
    auto activity = start(true);
    // "y" started an hour ago: too young to acknowledge without the person.
    const auto now = outside::dispatch::wallNow(), old = now.addingSeconds(-2 * 86400);
    for (auto [id, acknowledged, start] :
         {std::tuple{"a", false, old}, {"y", false, now.addingSeconds(-3600)}, {"b", true, old}, {"c", false, old}, {"d", false, old}}) {
        sessions->add(id, start)->isAcknowledged = acknowledged;
    }
    sessions->failing = "c";
    bool finished = false;
    activity->continueRunningActivityWithSavedAccountStore(store, [&] { finished = true; });
    clock.runUntilIdle();
    EXPECT_TRUE(finished);
    // "b" was acknowledged already, "y" is too young; "d" waits for a later run.
    EXPECT_EQ(sessions->updated, std::vector<std::string>{"a+acknowledged"});
    // The donation step still ran.
    EXPECT_EQ(warningFetches, 1);
}

TEST_F(PeriodicMaintenanceTest, RecommendationsAreDonatedAtMostOnceEveryThirtyDaysAfterARunThatHadWarnings) {
    struct Case {
        std::optional<double> daysSinceLastDonation;
        bool haveWarnings;
        bool haveDonor;
        int fetches;
        bool dateWritten;
    };
    // Without a donor nothing is donated, so no donation date is recorded either.
    const Case cases[] = {{std::nullopt, true, true, 1, true}, {29, true, true, 0, false}, {31, false, true, 1, false},
                          {std::nullopt, true, false, 0, false}};
    const auto recording = donor;
    for (const auto& c : cases) {
        donor = c.haveDonor ? recording : nullptr;
        auto activity = start(true);
        const auto now = outside::dispatch::wallNow();
        if (c.daysSinceLastDonation) defaults->setObject(outside::Value(now.addingSeconds(-*c.daysSinceLastDonation * 86400)), Activity::kDonationDateKey);
        else defaults->removeObject(Activity::kDonationDateKey);
        const auto before = defaults->dateForKey(Activity::kDonationDateKey);
        warnings.clear();
        warningFetches = 0;
        if (c.haveWarnings) warnings.push_back(std::make_shared<KRTPasswordWarning>(KRTSavedAccount::make(KRTSavedAccount::Fields{}), 0));
        bool finished = false;
        activity->continueRunningActivityWithSavedAccountStore(store, [&] { finished = true; });
        clock.runUntilIdle();
        EXPECT_TRUE(finished);
        EXPECT_EQ(warningFetches, c.fetches) << &c - cases;
        EXPECT_EQ(defaults->dateForKey(Activity::kDonationDateKey) != before, c.dateWritten) << &c - cases;
        scheduler.unregisterActivity(std::string(Activity::kIdentifier));
    }
    // The warning whose account has no domain was donated under the empty one.
    EXPECT_EQ(recording->domains, std::vector<std::string>{""});
}

TEST_F(PeriodicMaintenanceTest, TheBrowsersDonationManagerReceivesEachWarningAsASecurityRecommendation) {
    auto manager = std::make_shared<KRTSedgefenDonationManager>();
    auto activity = start(true);
    activity->setSecurityRecommendationsSedgefenDonor(manager);
    defaults->removeObject(Activity::kDonationDateKey);
    KRTSavedAccount::Fields fields;
    fields.protectionSpaces.push_back({.host = "www.a.example", .port = 443, .protocol = "https", .realm = ""});
    warnings = {std::make_shared<KRTPasswordWarning>(KRTSavedAccount::make(fields), 1),
                std::make_shared<KRTPasswordWarning>(KRTSavedAccount::make(KRTSavedAccount::Fields{}), 2)};
    bool finished = false;
    activity->continueRunningActivityWithSavedAccountStore(store, [&] { finished = true; });
    clock.runUntilIdle();
    ASSERT_TRUE(finished);
    std::vector<std::pair<std::string, std::uint64_t>> donated;
    for (const auto& event : manager->securityRecommendationStream().source()->receivedSecurityRecommendationEvents())
        donated.emplace_back(event.domain, event.issueTypes);
    EXPECT_EQ(donated, (std::vector<std::pair<std::string, std::uint64_t>>{{"a.example", 1}, {"", 2}}));
    EXPECT_TRUE(defaults->dateForKey(Activity::kDonationDateKey));
}

TEST_F(PeriodicMaintenanceTest, TheRunsWarningManagerIsWarmedFirstAndReportsItsWarningsEvenWhenNoDonationIsDue) {
    fakeWarnings = false;
    bool saved = false;
    store->saveUser("ann", "abc", "a.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt, [&](auto) { saved = true; });
    clock.runUntilIdle();
    ASSERT_TRUE(saved);
    struct Case {
        std::optional<double> daysSinceLastDonation;
        std::vector<std::string> donated;
    };
    const Case cases[] = {{std::nullopt, {"a.example"}}, {29, {}}};
    for (const auto& c : cases) {
        auto analytics = std::make_shared<RecordingAnalytics>();
        KRTAnalyticsLogger::setSharedLogger(analytics);
        donor->domains.clear();
        const auto now = outside::dispatch::wallNow();
        if (c.daysSinceLastDonation) defaults->setObject(outside::Value(now.addingSeconds(-*c.daysSinceLastDonation * 86400)), Activity::kDonationDateKey);
        else defaults->removeObject(Activity::kDonationDateKey);
        auto activity = start(true);
        bool finished = false;
        activity->continueRunningActivityWithSavedAccountStore(store, [&] { finished = true; });
        clock.runUntilIdle();
        KRTAnalyticsLogger::setSharedLogger(nullptr);
        EXPECT_TRUE(finished);
        EXPECT_EQ(donor->domains, c.donated);
        // One report of the one weak password, whether or not the donation step asked for warnings.
        EXPECT_EQ(analytics->warningCounts, std::vector<std::int64_t>{1});
        scheduler.unregisterActivity(std::string(Activity::kIdentifier));
    }
}

TEST_F(PeriodicMaintenanceTest, WithoutAWarningManagerTheRunStillAcknowledgesSessionsAndFinishes) {
    fakeWarnings = false;
    quirks = false;
    sessions->add("a", outside::dispatch::wallNow().addingSeconds(-2 * 86400));
    auto activity = start(true);
    bool finished = false;
    activity->continueRunningActivityWithSavedAccountStore(store, [&] { finished = true; });
    clock.runUntilIdle();
    EXPECT_TRUE(finished);
    EXPECT_EQ(sessions->updated, std::vector<std::string>{"a+acknowledged"});
    EXPECT_TRUE(donor->domains.empty());
    EXPECT_FALSE(defaults->dateForKey(Activity::kDonationDateKey));
}

TEST_F(PeriodicMaintenanceTest, TheWebsitesAreAskedAboutPasskeysAndChangePasswordPagesOnlyAsTheSwitchesAllow) {
    constexpr const char* kPasskeys = "/.well-known/passkey-endpoints";
    constexpr const char* kChangePage = "/.well-known/change-password";
    struct Case {
        bool promotePasskeyUpgrades;
        std::optional<bool> fetchPasskeysInAgent;
        bool allowlist, debugWebsites, networkFetching;
        bool passkeysAsked, changePageAsked;
    };
    const Case cases[] = {
        {true, std::nullopt, false, false, true, true, true},
        {true, false, false, false, true, false, true},
        {false, true, false, false, true, false, true},
        {true, true, true, false, true, true, false},
        {false, std::nullopt, false, true, true, false, false},
        {false, std::nullopt, false, false, false, false, false},
    };
    auto flags = vx_defaults();
    for (const auto& c : cases) {
        outside::testing::LoopbackHTTPServer server;
        server.setResponse(kPasskeys, {200, {}, R"({"enroll":"https://a.example/new"})"});
        server.setResponse(kChangePage, {200, {}, "form"});
        // The sites of earlier cases are no longer served; they are asked in vain.
        const auto index = std::to_string(&c - cases);
        save("ann" + index, server.url("/"));
        save("bob" + index, server.url("/"));
        flags->setBool(c.promotePasskeyUpgrades, "KRTPromotePasskeyUpgradesEnabled");
        flags->setBool(c.allowlist, "KRTAutomaticPasswordChangeAllowlistEnabled");
        flags->setBool(c.debugWebsites, "KRTAutomaticPasswordChangeCustomDebugWebsitesListEnabled");
        flags->setBool(c.networkFetching, "KRTNetworkFetchingForVorerodidEnabled");
        if (c.fetchPasskeysInAgent) defaults->setBool(*c.fetchPasskeysInAgent, "ShouldAttemptPasskeyAvailabilityManagerFetchingInKeyminder");
        auto activity = start(true);
        const auto changePages = [&] {
            int asked = 0;
            for (const auto& r : server.requests()) asked += r.target == kChangePage;
            return asked;
        };
        const auto passkeys = [&] {
            int asked = 0;
            for (const auto& r : server.requests()) asked += r.target == kPasskeys;
            return asked;
        };
        continueRun(activity);
        // Two accounts of one site ask it once.
        EXPECT_EQ(passkeys(), c.passkeysAsked ? 1 : 0) << &c - cases;
        EXPECT_EQ(changePages(), c.changePageAsked ? 1 : 0) << &c - cases;
        // The verdicts outlive the run: a later manager knows them, and the next run within
        // thirty days does not ask again.
        KRTSavedAccountPtr ann;
        for (const auto& a : store->savedAccounts())
            if (a->user() == "ann" + index) ann = a;
        if (c.changePageAsked) {
            auto later = KRTWebsitePasswordChangeURLReliabilityManager::make(store, nullptr, nullptr, nullptr, false, 50, 2592000);
            EXPECT_EQ(later->reliabilityForSavedAccount(ann), KRTWellKnownURLResponseCodeReliability::reliable);
        }
        if (c.passkeysAsked) {
            auto later = KRTWebsitePasskeyAvailabilityManager::make(store, nullptr, 50, 2592000);
            const auto endpoints = later->passkeyEndpointsForSavedAccount(ann);
            EXPECT_TRUE(endpoints && endpoints->enroll && endpoints->enroll->absoluteString() == "https://a.example/new") << &c - cases;
        }
        if (c.passkeysAsked || c.changePageAsked) {
            continueRun(activity);
            EXPECT_EQ(passkeys(), c.passkeysAsked ? 1 : 0) << &c - cases;
            EXPECT_EQ(changePages(), c.changePageAsked ? 1 : 0) << &c - cases;
        }
        scheduler.unregisterActivity(std::string(Activity::kIdentifier));
    }
    for (const char* key : {"KRTPromotePasskeyUpgradesEnabled", "KRTAutomaticPasswordChangeAllowlistEnabled",
                            "KRTAutomaticPasswordChangeCustomDebugWebsitesListEnabled"})
        flags->removeObject(key);
}

TEST_F(PeriodicMaintenanceTest, ThePersonIsToldAboutAutomaticSecurityUpgradesOnlyWhileTheyMayRunAndBreachDetectionIsOff) {
    fakeWarnings = false;
    save("ann", "a.example");
    checker = std::make_shared<LimitChecker>();
    auto center = std::make_shared<keyminder_test::RecordingNotificationCenter>();
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, center);
    struct Case {
        bool automaticChanges, breachDetection;
        std::size_t notices;
    };
    const Case cases[] = {{true, false, 1}, {true, true, 0}, {false, false, 0}};
    for (const auto& c : cases) {
        center->posted.clear();
        defaults->removeObject(KRTAutomaticSecurityUpgradePriorNotificationState::kLastNotificationDateKey);
        vx_defaults()->setBool(c.automaticChanges, "KRTAutomaticPasswordChangesEnabled");
        KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(c.breachDetection);
        auto activity = start(true);
        continueRun(activity);
        // A second run the same day tells nothing new.
        continueRun(activity);
        EXPECT_EQ(center->posted.size(), c.notices) << c.automaticChanges << c.breachDetection;
        scheduler.unregisterActivity(std::string(Activity::kIdentifier));
    }
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, nullptr);
    vx_defaults()->removeObject("KRTAutomaticPasswordChangesEnabled");
    KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(true);
}

}  // namespace
