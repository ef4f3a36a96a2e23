// The periodic maintenance activity as the agent makes it, over the process's own scheduler,
// saved-account store, defaults and session store (in the test program's private home): what a
// check-in, a run whose Recently Deleted notification step answers YES or NO, and a run the
// scheduler wants deferred each do, and when duplicate accounts are merged, when security
// recommendations are donated, when the websites are asked about passkeys and change-password
// pages, and when the person is told about automatic security upgrades. The session
// acknowledgement the run makes is tried on its own over sessions whose updates can fail.
#include <gtest/gtest.h>

#include <map>

#include "Keystile/AgentServices/AgentPasswordWarnings.h"
#include "Keyminder/AgentStartUp.h"
#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"
#include "Keystile/AgentServices/HZAgentPeriodicMaintenanceActivity.h"
#include "Keystile/AgentServices/HZCredentialSharingGroupsNotificationManager.h"
#include "Keyminder/Tests/KeyminderTestSupport.h"
#include "Keyminder/Tests/RecordingNotificationCenter.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/ActivityScheduler.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyAvailabilityManager.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradePriorNotificationState.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"
#include "Outside/Marrowin/Support/KRTKeyBagLockStatusManager.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Velloway/SedgefenDonation/KRTSedgefenDonationManager.h"

namespace {

using Activity = _HZAgentPeriodicMaintenanceActivity;
using outside::ipc::ActivityCriteria;
constexpr const char* kIdentifier = "com.zantic.Pinhallow.Keyminder.PeriodicMaintenanceActivity";
constexpr const char* kDonationDateKey = "KRTSecurityRecommendationsSedgefenDonationLastDate";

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
// session named `failing` fails, and so does reading them all when `unreadable`.
struct Sessions : KRTSavedAccountSecurityUpgradeStoring {
    std::vector<SessionRef> sessions;
    std::map<outside::UUID, std::string> names;
    std::string failing;
    bool unreadable = false;
    std::vector<std::string> updated;
    // Runs while the sessions are read, before they are handed over.
    std::function<void()> whileReading;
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
    void allSessions(std::function<void(outside::Result<std::vector<SessionRef>>)> completion) override {
        if (whileReading) whileReading();
        if (unreadable) return completion(outside::Error("test", 2));
        completion(sessions);
    }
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
        // The run works on the process's shared store once it exists, as in the agent.
        store = KRTSavedAccountStore::sharedStore();
        clearStore();
        defaults = vx_defaults();
        // The websites of the saved accounts are asked only where a test serves them.
        defaults->setBool(false, "KRTNetworkFetchingForVorerodidEnabled");
        for (const char* key : {kDonationDateKey, "ShouldMergeDuplicateAccountsUsingCaseInsensitiveUsernameMatching",
                                "ShouldAttemptPasskeyAvailabilityManagerFetchingInKeyminder"})
            defaults->removeObject(key);
        forgetWebsiteVerdicts();
        KRTSavedAccountSecurityUpgradeStore::installSharedStore(upgrades);
        outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, center);
    }
    void TearDown() override {
        outside::ipc::ActivityScheduler::shared().unregisterActivity(kIdentifier);
        clock.runUntilIdle();
        clearStore();
        KRTKeyBagLockStatusManager::sharedManager().noteLockStatus(false);
        lumora_browserDefaults()->removeObject(HZCredentialSharingGroupsNotificationManager::kDebugIgnoreDateChecksKey);
        outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, nullptr);
        KRTSavedAccountSecurityUpgradeStore::installSharedStore(std::make_shared<KRTSavedAccountSecurityUpgradeStore>());
        for (const char* key : {"KRTNetworkFetchingForVorerodidEnabled", kDonationDateKey,
                                "ShouldMergeDuplicateAccountsUsingCaseInsensitiveUsernameMatching",
                                "ShouldAttemptPasskeyAvailabilityManagerFetchingInKeyminder"})
            defaults->removeObject(key);
        forgetWebsiteVerdicts();
    }
    // The website checks' verdicts the agent keeps, gone.
    static void forgetWebsiteVerdicts() {
        auto verdicts = outside::keystile::agentWebsiteMetadataStore();
        verdicts->dropChangePasswordURLVerdictsExcept({});
        verdicts->dropPasskeyAvailabilityVerdictsExcept({});
    }
    // Every account of the shared store, live or recently deleted, removed for good.
    void clearStore() { keyminder_test::removeEveryAccount(*store, clock); }

    // The activity as the agent makes it, its schedule put in place first: once, a second
    // from now (the check-in keeps what is registered).
    std::shared_ptr<Activity> start() {
        ActivityCriteria once;
        once.delay = std::chrono::seconds(1);
        outside::ipc::ActivityScheduler::shared().registerActivity(kIdentifier, nullptr, [](const auto&) {}, once);
        clock.runUntilIdle();
        auto activity = Activity::initRegisteringActivityHandler(true, checker, donor);
        clock.runUntilIdle();
        return activity;
    }
    // Lets the scheduler start the run and waits until it has ended (done or deferred).
    void runScheduled() {
        clock.advance(std::chrono::seconds(2));
        ASSERT_TRUE(clock.runUntilRealtime([] { return outside::ipc::Transaction::activeCount() == 0; }, std::chrono::seconds(60)));
        clock.runUntilIdle();
    }
    // Runs the continuation to its end; the websites' answers come from the network.
    void continueRun(const std::shared_ptr<Activity>& activity) {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        activity->continueRunningActivityWithSavedAccountStore(store, [finished] { *finished = true; });
        ASSERT_TRUE(clock.runUntilRealtime([finished] { return finished->load(); }, std::chrono::seconds(60)));
    }
    KRTSavedAccountPtr save(const std::string& user, const std::string& site, std::optional<std::string> group = std::nullopt) {
        std::optional<KRTSavedAccountPtr> saved;
        store->saveUser(user, "abc", site, std::nullopt, std::nullopt, group, std::nullopt, [&](auto a) { saved = a; });
        EXPECT_TRUE(clock.runUntilRealtime([&] { return saved.has_value(); }, std::chrono::seconds(20)));
        EXPECT_TRUE(saved && *saved) << user;
        return saved.value_or(nullptr);
    }
    // A shared account the user contributed, now in Recently Deleted: the notification step
    // has something to tell (and answers NO while the device is locked).
    void deleteASharedAccount() {
        lumora_browserDefaults()->setBool(true, HZCredentialSharingGroupsNotificationManager::kDebugIgnoreDateChecksKey);
        auto shared = save("zoe", "shop.example", std::string("family"));
        std::optional<KRTSavedAccountPtr> moved;
        store->moveCredentialTypesToRecentlyDeleted(KRTSavedAccountCredentialTypePassword, shared, [&](auto a) { moved = a; });
        ASSERT_TRUE(clock.runUntilRealtime([&] { return moved.has_value(); }, std::chrono::seconds(20)));
    }
    bool registered() { return outside::ipc::ActivityScheduler::shared().registeredCriteria(kIdentifier).has_value(); }

    outside::dispatch::TestScheduler clock;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::shared_ptr<outside::Defaults> defaults;
    std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> upgrades = std::make_shared<KRTSavedAccountSecurityUpgradeStore>();
    std::shared_ptr<keyminder_test::RecordingNotificationCenter> center = std::make_shared<keyminder_test::RecordingNotificationCenter>();
    std::shared_ptr<RecordingDonor> donor = std::make_shared<RecordingDonor>();
    std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> checker;
};

TEST_F(PeriodicMaintenanceTest, ACheckInDoesNothingAndARunEndsDoneOrDeferredByTheNotificationStepAlone) {
    // Done ends the one-time activity; a deferred one stays registered for a later run. A
    // locked device keeps the notification from being shown: the step answers NO.
    deleteASharedAccount();
    for (bool locked : {false, true}) {
        KRTKeyBagLockStatusManager::sharedManager().noteLockStatus(locked);
        center->posted.clear();
        auto activity = start();
        EXPECT_TRUE(registered());
        EXPECT_TRUE(center->posted.empty());
        runScheduled();
        EXPECT_EQ(registered(), locked) << locked;
        EXPECT_EQ(center->posted.size(), locked ? 0u : 1u) << locked;
        outside::ipc::ActivityScheduler::shared().unregisterActivity(kIdentifier);
        if (!locked) {
            // Told once: the next run has nothing to tell.
            lumora_browserDefaults()->removeObject(HZCredentialSharingGroupsNotificationManager::kDebugIgnoreDateChecksKey);
            deleteASharedAccount();
        }
    }
}

TEST_F(PeriodicMaintenanceTest, DuplicateAccountsAreMergedOnlyWhenTheDefaultsAskForIt) {
    // Two accounts of one site and password whose user names differ only in case.
    save("Ann", "a.example");
    save("ann", "a.example");
    for (const auto& [ask, accountsLeft] : std::vector<std::pair<std::optional<bool>, std::size_t>>{{std::nullopt, 2}, {false, 2}, {true, 1}}) {
        if (ask) defaults->setBool(*ask, "ShouldMergeDuplicateAccountsUsingCaseInsensitiveUsernameMatching");
        auto activity = start();
        runScheduled();
        EXPECT_FALSE(registered());
        EXPECT_EQ(store->savedAccounts().size(), accountsLeft) << ask.value_or(false);
    }
}

TEST_F(PeriodicMaintenanceTest, TheCheckInDoesNothingAndTheScheduleIsTheAgentsDeclaration) {
    // The check-in itself sets no schedule: without a declaration nothing is registered.
    auto& scheduler = outside::ipc::ActivityScheduler::shared();
    {
        auto activity = Activity::initRegisteringActivityHandler(true, nullptr, nullptr);
        clock.runUntilIdle();
        EXPECT_FALSE(registered());
    }
    // The agent's declaration is what the check-in registers.
    outside::keyminder::declareActivitySchedules(scheduler);
    auto activity = Activity::initRegisteringActivityHandler(true, nullptr, nullptr);
    clock.runUntilIdle();
    auto schedule = scheduler.registeredCriteria(kIdentifier);
    ASSERT_TRUE(schedule);
    EXPECT_TRUE(schedule->repeating);
    EXPECT_EQ(schedule->interval, std::chrono::seconds(std::chrono::hours(24)));
    EXPECT_EQ(schedule->gracePeriod, std::chrono::seconds(std::chrono::hours(1)));
    EXPECT_EQ(schedule->priority, "maintenance");
    // Made without registering, nothing is registered.
    scheduler.unregisterActivity(kIdentifier);
    auto quiet = Activity::initRegisteringActivityHandler(false, nullptr, nullptr);
    clock.runUntilIdle();
    EXPECT_FALSE(registered());
}

// The agent is started on demand and exits when idle: each agent here lives an hour. The daily
// schedule it declares still runs once a day (the schedule and the last run are kept across
// processes), and a run holds a transaction, so the idle exit waits for it. Each run tells the
// person about the deleted shared account again (the debug key lifts the date checks).
TEST_F(PeriodicMaintenanceTest, TheDeclaredScheduleRunsDailyAcrossShortLivedAgentsUnderATransaction) {
    // Each post notes the hour and the transactions open then.
    struct CountingCenter final : outside::notifications::UserNotificationCenter {
        std::function<void()> posted;
        void post(outside::notifications::UserNotification, std::function<void(outside::Status)> completion) override {
            posted();
            completion({});
        }
        void setResponseHandler(ResponseHandler) override {}
    };
    const auto begin = clock.now();
    std::vector<int> runHours;
    std::vector<std::size_t> openTransactions;
    auto counting = std::make_shared<CountingCenter>();
    counting->posted = [&] {
        runHours.push_back(static_cast<int>(std::chrono::duration_cast<std::chrono::hours>(clock.now() - begin).count()));
        openTransactions.push_back(outside::ipc::Transaction::activeCount());
    };
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, counting);
    deleteASharedAccount();
    outside::keyminder::declareActivitySchedules(outside::ipc::ActivityScheduler::shared());
    for (int hour = 0; hour < 50; ++hour) {
        auto agent = Activity::initRegisteringActivityHandler(true, nullptr, nullptr);
        clock.advance(std::chrono::hours(1));
    }
    EXPECT_EQ(runHours, (std::vector<int>{0, 24, 48}));
    for (std::size_t open : openTransactions) EXPECT_GE(open, 1u);
    EXPECT_EQ(outside::ipc::Transaction::activeCount(), 0u);
}

TEST_F(PeriodicMaintenanceTest, ARunTheSchedulerWantsDeferredDefersWithoutAnyWork) {
    // A run would tell the person about the deleted shared account.
    deleteASharedAccount();
    auto& scheduler = outside::ipc::ActivityScheduler::shared();
    ActivityCriteria withNetwork;
    withNetwork.delay = std::chrono::seconds(1);
    withNetwork.requiresNetwork = true;
    scheduler.setNetworkAvailable(false);
    scheduler.registerActivity(kIdentifier, nullptr, [](const auto&) {}, withNetwork);
    clock.runUntilIdle();
    auto activity = Activity::initRegisteringActivityHandler(true, checker, donor);
    clock.advance(std::chrono::seconds(2));
    // The network comes back, the run is handed to the activity, and before the activity sees
    // it the scheduler wants it stopped.
    scheduler.setNetworkAvailable(true);
    scheduler.requestDeferral(kIdentifier);
    clock.runUntilIdle();
    EXPECT_EQ(outside::ipc::Transaction::activeCount(), 0u);
    EXPECT_TRUE(center->posted.empty());
    EXPECT_TRUE(registered());
}

TEST(AgentSessionAcknowledgement, StopsAtTheFirstFailureAndLeavesLaterSessionsForALaterRun) {
    const auto now = outside::dispatch::wallNow(), old = now.addingSeconds(-2 * 86400);
    struct Case {
        const char* failing;
        bool unreadable;
        std::vector<std::string> updated;
    };
    // "b" was acknowledged already and "y" started an hour ago: too young to acknowledge
    // without the person. The update of "c" fails: "d" waits for a later run.
    const Case cases[] = {{"", false, {"a+acknowledged", "c+acknowledged", "d+acknowledged"}},
                          {"c", false, {"a+acknowledged"}},
                          {"", true, {}}};
    for (const auto& c : cases) {
        auto sessions = std::make_shared<Sessions>();
        for (auto [id, acknowledged, start] :
             {std::tuple{"a", false, old}, {"y", false, now.addingSeconds(-3600)}, {"b", true, old}, {"c", false, old}, {"d", false, old}}) {
            sessions->add(id, start)->isAcknowledged = acknowledged;
        }
        sessions->failing = c.failing;
        sessions->unreadable = c.unreadable;
        int done = 0;
        outside::keystile::acknowledgeCompletedAutomaticPasswordChangeSessions(sessions, [now] { return now; }, [&] { ++done; });
        EXPECT_EQ(done, 1) << &c - cases;
        EXPECT_EQ(sessions->updated, c.updated) << &c - cases;
    }
}

TEST(AgentSessionAcknowledgement, JudgesTheSessionsOnTheDateTheyWereReadBy) {
    // Reading the sessions takes two hours: a session 23 hours old when the step starts is a
    // day old once they are in, and one 21 hours old is not.
    auto today = outside::dispatch::wallNow();
    const auto start = today;
    auto sessions = std::make_shared<Sessions>();
    sessions->add("older", start.addingSeconds(-23 * 3600));
    sessions->add("younger", start.addingSeconds(-21 * 3600));
    sessions->whileReading = [&today] { today = today.addingSeconds(2 * 3600); };
    int done = 0;
    outside::keystile::acknowledgeCompletedAutomaticPasswordChangeSessions(sessions, [&today] { return today; }, [&] { ++done; });
    EXPECT_EQ(done, 1);
    EXPECT_EQ(sessions->updated, (std::vector<std::string>{"older+acknowledged"}));
}

TEST_F(PeriodicMaintenanceTest, TheRunAcknowledgesFinishedSessionsOfTheSharedStoreAndGoesOnWhenItCannotReadThem) {
    save("ann", "a.example");
    const auto now = outside::dispatch::wallNow();
    for (bool readable : {true, false}) {
        std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> sessions = std::make_shared<KRTSavedAccountSecurityUpgradeStore>();
        auto finished = KRTSavedAccountSecurityUpgradeSession::make(outside::UUID::random(), {}, now.addingSeconds(-2 * 86400), {});
        auto young = KRTSavedAccountSecurityUpgradeSession::make(outside::UUID::random(), {}, now.addingSeconds(-3600), {});
        for (const auto& session : {finished, young}) sessions->addSession(session, [](auto) {});
        clock.runUntilIdle();
        KRTSavedAccountSecurityUpgradeStore::installSharedStore(readable ? sessions
                                                                         : KRTSavedAccountSecurityUpgradeStore::unavailable(outside::Error("test", 3)));
        defaults->removeObject(kDonationDateKey);
        donor->domains.clear();
        auto activity = start();
        continueRun(activity);
        std::vector<bool> acknowledged;
        sessions->allSessions([&](auto all) {
            for (const auto& session : *all) acknowledged.push_back(session->isAcknowledged);
        });
        clock.runUntilIdle();
        std::sort(acknowledged.begin(), acknowledged.end());
        EXPECT_EQ(acknowledged, (readable ? std::vector<bool>{false, true} : std::vector<bool>{false, false}));
        // The steps after it still ran.
        EXPECT_EQ(donor->domains, std::vector<std::string>{"a.example"}) << readable;
        outside::ipc::ActivityScheduler::shared().unregisterActivity(kIdentifier);
    }
}

TEST_F(PeriodicMaintenanceTest, RecommendationsAreDonatedAtMostOnceEveryThirtyDaysAfterARunThatHadWarnings) {
    struct Case {
        std::optional<double> daysSinceLastDonation;
        bool haveWarnings;
        bool haveDonor;
        std::vector<std::string> donated;
        bool dateWritten;
    };
    // Without a donor nothing is donated, so no donation date is recorded either.
    const Case cases[] = {{std::nullopt, true, true, {"a.example"}, true},
                          {29, true, true, {}, false},
                          {31, false, true, {}, false},
                          {std::nullopt, true, false, {}, false}};
    const auto recording = donor;
    for (const auto& c : cases) {
        clearStore();
        if (c.haveWarnings) save("ann", "a.example");
        recording->domains.clear();
        donor = c.haveDonor ? recording : nullptr;
        const auto now = outside::dispatch::wallNow();
        if (c.daysSinceLastDonation) defaults->setObject(outside::Value(now.addingSeconds(-*c.daysSinceLastDonation * 86400)), kDonationDateKey);
        else defaults->removeObject(kDonationDateKey);
        const auto before = defaults->dateForKey(kDonationDateKey);
        auto activity = start();
        continueRun(activity);
        EXPECT_EQ(recording->domains, c.donated) << &c - cases;
        EXPECT_EQ(defaults->dateForKey(kDonationDateKey) != before, c.dateWritten) << &c - cases;
        if (!c.haveWarnings) {
            // The date was left as it was: the next run, which has a warning, donates at once.
            save("ann", "a.example");
            continueRun(activity);
            EXPECT_EQ(recording->domains, std::vector<std::string>{"a.example"}) << &c - cases;
        }
        outside::ipc::ActivityScheduler::shared().unregisterActivity(kIdentifier);
    }
}

TEST_F(PeriodicMaintenanceTest, TheBrowsersDonationManagerReceivesEachWarningAsASecurityRecommendation) {
    auto manager = std::make_shared<KRTSedgefenDonationManager>();
    save("ann", "www.a.example");
    save("bob", "b.example");
    auto activity = start();
    activity->setSecurityRecommendationsSedgefenDonor(manager);
    continueRun(activity);
    std::vector<std::string> donated;
    for (const auto& event : manager->securityRecommendationStream().source()->receivedSecurityRecommendationEvents())
        donated.push_back(event.domain);
    std::sort(donated.begin(), donated.end());
    EXPECT_EQ(donated, (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_TRUE(defaults->dateForKey(kDonationDateKey));
}

TEST_F(PeriodicMaintenanceTest, TheRunsWarningManagerIsWarmedFirstAndReportsItsWarningsEvenWhenNoDonationIsDue) {
    save("ann", "a.example");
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
        if (c.daysSinceLastDonation) defaults->setObject(outside::Value(now.addingSeconds(-*c.daysSinceLastDonation * 86400)), kDonationDateKey);
        else defaults->removeObject(kDonationDateKey);
        auto activity = start();
        continueRun(activity);
        KRTAnalyticsLogger::setSharedLogger(nullptr);
        EXPECT_EQ(donor->domains, c.donated);
        // One report of the one weak password, whether or not the donation step asked for warnings.
        EXPECT_EQ(analytics->warningCounts, std::vector<std::int64_t>{1});
        outside::ipc::ActivityScheduler::shared().unregisterActivity(kIdentifier);
    }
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
        auto activity = start();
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
            auto later = KRTWebsitePasswordChangeURLReliabilityManager::make(store, nullptr, outside::keystile::agentWebsiteMetadataStore(), nullptr,
                                                                             false, 50, 2592000);
            EXPECT_EQ(later->reliabilityForSavedAccount(ann), KRTWellKnownURLResponseCodeReliability::reliable);
        }
        if (c.passkeysAsked) {
            auto later = KRTWebsitePasskeyAvailabilityManager::make(store, outside::keystile::agentWebsiteMetadataStore(), nullptr, 50, 2592000);
            const auto endpoints = later->passkeyEndpointsForSavedAccount(ann);
            EXPECT_TRUE(endpoints && endpoints->enroll && endpoints->enroll->absoluteString() == "https://a.example/new") << &c - cases;
        }
        if (c.passkeysAsked || c.changePageAsked) {
            continueRun(activity);
            EXPECT_EQ(passkeys(), c.passkeysAsked ? 1 : 0) << &c - cases;
            EXPECT_EQ(changePages(), c.changePageAsked ? 1 : 0) << &c - cases;
        }
        outside::ipc::ActivityScheduler::shared().unregisterActivity(kIdentifier);
    }
    for (const char* key : {"KRTPromotePasskeyUpgradesEnabled", "KRTAutomaticPasswordChangeAllowlistEnabled",
                            "KRTAutomaticPasswordChangeCustomDebugWebsitesListEnabled"})
        flags->removeObject(key);
}

TEST_F(PeriodicMaintenanceTest, ThePersonIsToldAboutAutomaticSecurityUpgradesOnlyWhileTheyMayRunAndBreachDetectionIsOff) {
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
        auto activity = start();
        continueRun(activity);
        // A second run the same day tells nothing new.
        continueRun(activity);
        EXPECT_EQ(center->posted.size(), c.notices) << c.automaticChanges << c.breachDetection;
        outside::ipc::ActivityScheduler::shared().unregisterActivity(kIdentifier);
    }
    outside::notifications::UserNotificationCenter::setForApplication(KRTTallykeepAppBundleIdentifier, nullptr);
    vx_defaults()->removeObject("KRTAutomaticPasswordChangesEnabled");
    KRTPasswordBreachSettings::setPasswordBreachDetectionEnabled(true);
}

}  // namespace
