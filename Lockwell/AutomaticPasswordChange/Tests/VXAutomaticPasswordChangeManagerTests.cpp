#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include "Lockwell/AutomaticPasswordChange/_VXAutomaticPasswordChangeSessionQueueLibrary.h"
#include "Lockwell/AutomaticPasswordChange/VXGeneratedVorerodiDtoring.h"
#include "Lockwell/AutomaticPasswordChange/VXKeyBagLockChecking.h"
#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Lockwell/AutomaticPasswordChange/AutomaticPasswordChangeCLITrigger.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Lockwell/AutomaticPasswordChange/VXHalvoAutomaticPasswordChangeProxy.h"
#include "Lockwell/Model/VXAutomaticPasswordChangeCompletionReporter.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Lockwell/Tests/Support/ReplacedDependencyStore.h"
#include "Lockwell/Tests/Support/VXAutomaticPasswordChangeManagerTestAccess.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Base/UUID.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/Process/KRTProcessInfo.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTimeBudget.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/URL.h"
#include "Outside/Dispatch/ObservationRegistrar.h"
#include "Outside/Desktop/ExtensionProcess.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/UI/UI.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Notifications/KRTTallykeepNotificationManager.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeResults.h"
#include "Outside/UserNotifications/UserNotificationCenter.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/NotificationServiceStandIn.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeBrowserLauncher.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeConnection.h"
#include "Outside/LanguageModel/Tests/UnreachableDefaultModel.h"
#include "Outside/LanguageModel/ScriptedBackend.h"
#include "Outside/Log/Log.h"
#include "Outside/Vaultring/Vaultring.h"
#include "Outside/Testing/LoginManagerStandIn.h"
#include "Outside/Velloway/SedgefenDonation/KRTSedgefenDonationManager.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"
#include "Panemoor/AutomaticPasswordChange/KRTAutomaticPasswordChangePasswordStaging.h"
#include "Outside/Marrowin/SecurityUpgrades/Tests/Helpers/StoredSession.h"

namespace {

using Task = KRTSavedAccountSecurityUpgradeTask;
using QueueLibrary = VXAutomaticPasswordChangeSessionQueueLibrary;
using Event = Task::TriggerEvent;
using security_upgrade_testing::addSession;
using security_upgrade_testing::allSessions;
using security_upgrade_testing::sessionID;
using security_upgrade_testing::sessionName;

// Follows what `read` reads of the manager's observed properties, as the view graph follows a
// view's body: after each change told of what it read it reads again (and follows that).
template <class T>
class Follow {
public:
    // The first reading, made here, only teaches the tracking what to follow; its value is not put
    // into `heard`. A follower of a flag that goes from false to true therefore ends with {true},
    // not {false, true}.
    explicit Follow(std::function<T()> read) : read_(std::move(read)) { track(); }
    // The tracking callbacks capture `this`, so an object copied elsewhere would still be called
    // through the old address. Deleting the copies also leaves the class without implicit moves,
    // so a follower stays where it was made.
    Follow(const Follow&) = delete;
    Follow& operator=(const Follow&) = delete;
    // The value read after each change told.
    std::vector<T> heard;

private:
    void track() {
        // The change callback reads the new value for `heard` and then calls track(), which reads
        // once more and replaces the tracking whose change is being told. One change thus
        // evaluates `read_` twice, so a reader passed in here should have no side effects that a
        // test counts.
        tracking_ = outside::ObservationTracking::track([this] { (void)read_(); }, [this] {
            heard.push_back(read_());
            track();
        });
    }
    std::function<T()> read_;
    // Declared last, so it is destroyed first: the tracking ends while `read_` and `heard`, which
    // its callbacks use, are still alive.
    outside::ObservationTracking tracking_;
};
using security_upgrade_testing::storedSession;
using Error = VXAutomaticPasswordChangeManagerError;

// Configures a default language model in the test's home, so that the feature may ask the
// model service for its limits (nothing is asked of the model itself).
void useLanguageModel() {
    // A fatal assertion in a helper leaves the helper only. The calling test goes on without a
    // model, with the failure already recorded, so the first failure printed is the one to look
    // at.
    ASSERT_TRUE(outside::lm::testing::configureUnreachableDefaultModel());
}

// The fixture depends on its order. The test's upgrade store becomes the shared one before the
// manager is made, the base set-up provides the account store, and the dependency scope then lends
// that store to the code under test. TearDown lets the manager go first, and undoes the shared
// state afterwards.
class AutomaticPasswordChangeManagerTest : public AppInfrastructureFixture {
protected:
    void SetUp() override {
        // The manager works over the process's upgrade store: this test's.
        previousUpgrades = KRTSavedAccountSecurityUpgradeStore::shared();
        // Stays installed until TearDown, so a manager made later by renewManager() works over the
        // same stored sessions as the first. A test that loops over cases must therefore give its
        // sessions different ids or install a new store.
        KRTSavedAccountSecurityUpgradeStore::installSharedStore(upgrades);
        manager = VXAutomaticPasswordChangeManager::make();
        AppInfrastructureFixture::SetUp();
        // No notifications unless a test installs the process's notification manager.
        KRTTallykeepNotificationManager::setSharedNotificationManager(nullptr);
        // The empty deleter leaves ownership with the fixture's `store`; the scope merely borrows
        // it. The scope has to end before the base tear-down takes the store away, which is why
        // TearDown resets it by hand.
        scope = std::make_unique<lockwell::testing::ScopedDependencyStore>(VXDependencyStoreProxy{},
                                                                              std::shared_ptr<VXDependencyStore>(store.get(), [](VXDependencyStore*) {}));
        // The two accounts differ in user name and in site, so a request, an address in a report
        // or a notification title tells which of them it is about. Ann is enqueued before Bob
        // wherever both are used, and accounts are processed in that order.
        ann = save("ann", "shop.example");
        bob = save("bob", "mail.example");
    }
    void TearDown() override {
        // The manager and its background task manager hold each other, so dropping the fixture's
        // pointer alone would keep both alive into the next test. The test access breaks that ring
        // before letting go.
        VXAutomaticPasswordChangeManagerTestAccess::release(manager);
        scope.reset();
        KRTPasswordWarningTopFraudTargetsManager::setSource(nullptr);
        KRTTallykeepNotificationManager::resetSharedNotificationManager();
        // The store that was shared before this test returns before the base tear-down, so
        // sessions written here do not show up in another test.
        KRTSavedAccountSecurityUpgradeStore::installSharedStore(previousUpgrades);
        AppInfrastructureFixture::TearDown();
    }
    // A new manager in place of the test's, which is let go.
    void renewManager() {
        // Used between the cases of a loop so that the active session, the history, the limit and
        // the hidden accounts of one case do not reach the next. The new manager starts bare: the
        // proxy, the request limit client and similar parts have to be set on it again. The
        // upgrade store is not replaced.
        VXAutomaticPasswordChangeManagerTestAccess::release(manager);
        manager = VXAutomaticPasswordChangeManager::make();
    }
    // The error's case, or nothing for a success.
    std::optional<std::int64_t> enqueue(std::vector<VXAccount> accounts, Event event = Event::detailView) {
        // The outer optional tells a callback that has not come from one that came with a success.
        // Both end in nullopt for the caller, but a missing callback has by then failed the
        // expectation below, so it cannot pass for a success.
        std::optional<outside::Result<void>> answer;
        manager->enqueue(std::move(accounts), event, window, false, [&](outside::Result<void> r) { answer = std::move(r); });
        run();
        EXPECT_TRUE(answer) << "the enqueue never ended";
        if (!answer || answer->ok()) return std::nullopt;
        // Checking the domain here lets the tests compare the bare code with the manager's error
        // enumerators; the same number from another domain would otherwise look right.
        EXPECT_EQ(answer->error().domain, VXAutomaticPasswordChangeManagerErrorDomain);
        return answer->error().code;
    }

    // SetUp installs whichever store this holds at that moment. BrowserHostChangeTest makes use of
    // it: it assigns a store opened from a directory before calling this fixture's SetUp.
    std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> upgrades = std::make_shared<KRTSavedAccountSecurityUpgradeStore>();
    std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> previousUpgrades;
    std::shared_ptr<VXAutomaticPasswordChangeManager> manager;
    std::unique_ptr<lockwell::testing::ScopedDependencyStore> scope;
    // The mock data stands only until SetUp puts the saved accounts here. An account of mock data
    // has no saved account behind it, so enqueuing one gives no task.
    VXAccount ann{VXAccount::MockData{}}, bob{VXAccount::MockData{}};
    // The window the test's sessions are started from, as its host owns it.
    VXWindowRef window = std::make_shared<const VXWindow>("window-1");
};

// The state finishes loading and calls back although the feature cannot run. The reason comes from
// the default language model, which has no configuration in the test's home until
// useLanguageModel() writes one.
TEST_F(AutomaticPasswordChangeManagerTest, WithoutAConfiguredModelTheFeatureIsUnavailableForThatReason) {
    bool done = false;
    manager->initializeState([&] { done = true; });
    run();
    ASSERT_TRUE(done);
    EXPECT_FALSE(manager->availability().isAvailable);
    EXPECT_EQ(manager->availability().reason, outside::lm::Availability::UnavailableReason::FeaturesNotEnabled);
}

// The interface everything reaches the manager through takes in its companions, and answers
// nothing of its own: every adopter implements each requirement.
static_assert(std::is_base_of_v<VXAutomaticPasswordChangeOneTimeCodePrompting, VXAutomaticPasswordChangeManaging>);
static_assert(std::is_base_of_v<VXTapToSnagboardProviding, VXAutomaticPasswordChangeManaging>);
static_assert(std::is_base_of_v<KRTAutomaticPasswordChangeQVKLimitChecking, VXAutomaticPasswordChangeManaging>);
static_assert(std::is_abstract_v<VXAutomaticPasswordChangeManaging>);

// The getters are asked with neither an active nor a finished session, so they have to cope with a
// missing queue. Progress is then 0 of 0 rather than absent, and asking for a finished session of
// whatever trigger answers false.
TEST_F(AutomaticPasswordChangeManagerTest, WithoutASessionNothingRunsAndNothingHasAStatus) {
    EXPECT_FALSE(manager->isRunning());
    EXPECT_FALSE(manager->isStopping());
    EXPECT_FALSE(manager->accountInProcessing());
    EXPECT_FALSE(manager->currentSession());
    EXPECT_TRUE(manager->allAccountsWithTasks().empty());
    EXPECT_TRUE(manager->triggerEvents().empty());
    EXPECT_FALSE(manager->status(ann));
    EXPECT_FALSE(manager->hasFinishedSession(std::nullopt));
    EXPECT_EQ(manager->progressCounts(), (VXAutomaticPasswordChangeSessionQueue::ProgressCounts{0, 0}));
    EXPECT_FALSE(manager->isUsingExtendedProcessing());
}

// An enqueue both stores the session and begins it: Ann, first in the list, is in progress while
// Bob is queued, and the store holds one session with two tasks under the same id. A third account
// enqueued meanwhile joins that id, which gives three accounts with tasks.
TEST_F(AutomaticPasswordChangeManagerTest, EnqueueingStartsASessionOfThisDeviceThatIsStoredAndRunning) {
    EXPECT_EQ(enqueue({ann, bob}, Event::bulkSecurityUpgrade), std::nullopt);
    EXPECT_TRUE(manager->isRunning());
    EXPECT_TRUE(manager->isRunning(Event::bulkSecurityUpgrade));
    EXPECT_FALSE(manager->isRunning(Event::tool));
    // The optional inside inProgress is the password generated for the change. It is empty just
    // after the start, since the browser has not made one yet.
    EXPECT_EQ(manager->status(ann), Task::Status::inProgress(std::nullopt));
    EXPECT_EQ(manager->status(bob), Task::Status::queued());
    EXPECT_TRUE(manager->hasRecentSession(bob));
    const auto session = manager->currentSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->encryptionKey().size(), 32u);
    EXPECT_TRUE(session->isForCurrentDevice());
    const auto stored = allSessions(*upgrades);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->id(), session->id());
    EXPECT_EQ(stored[0]->upgradeTasks().size(), 2u);

    // Another enqueue joins the running session.
    const auto again = save("cat", "news.example");
    EXPECT_EQ(enqueue({again}), std::nullopt);
    EXPECT_EQ(manager->currentSession()->id(), session->id());
    EXPECT_EQ(manager->allAccountsWithTasks().size(), 3u);
    // A running session is not retired.
    manager->resetSession();
    EXPECT_TRUE(manager->currentActiveSession());
}

// Retiring moves the queue object itself: the same pointer that was the active session becomes the
// last completed one. Ann then has no status any more but still counts as having a recent session.
// Enqueuing Bob stores a second session, and the empty enqueue at the end a third.
TEST_F(AutomaticPasswordChangeManagerTest, ARetiredSessionStillAnswersForItsAccountsAndANewEnqueueStartsAfresh) {
    // Readers of the two sessions are told of each change: whether there is one, after it.
    Follow<bool> active([&] { return bool(manager->currentActiveSession()); });
    Follow<bool> completed([&] { return bool(manager->lastCompletedSession()); });
    ASSERT_EQ(enqueue({ann}), std::nullopt);
    ASSERT_FALSE(active.heard.empty());
    // The first change told is the arrival of the active session. Writes inside the queue may add
    // further entries, so the test looks at the front here and at the back after the session is
    // retired, and not at the whole list.
    EXPECT_TRUE(active.heard.front());
    const auto first = manager->currentSession()->id();
    const auto firstQueue = manager->currentActiveSession();
    // The session has processed everything.
    QueueLibrary::setAccountsToProcessQueue(*manager->currentActiveSession(), {});
    // Emptying the accounts to process is enough for a session to count as not running, even
    // though Ann's task has no outcome yet. The tests use this as a short way to a finished
    // session.
    EXPECT_FALSE(manager->isRunning());
    manager->resetSession();
    EXPECT_FALSE(manager->currentActiveSession());
    // Compared as pointers: the queue is handed over, not copied, so whoever holds the retired
    // queue still sees the object the manager answers from.
    EXPECT_EQ(manager->lastCompletedSession(), firstQueue);
    EXPECT_FALSE(active.heard.back());
    EXPECT_EQ(completed.heard, std::vector<bool>{true});
    EXPECT_FALSE(manager->status(ann));
    EXPECT_TRUE(manager->hasRecentSession(ann));
    EXPECT_FALSE(manager->hasRecentSession(bob));

    ASSERT_EQ(enqueue({bob}), std::nullopt);
    EXPECT_NE(manager->currentSession()->id(), first);
    EXPECT_EQ(allSessions(*upgrades).size(), 2u);

    // An empty list replaces the finished session by a new one, written, with nothing to process.
    const auto second = manager->currentSession()->id();
    QueueLibrary::setAccountsToProcessQueue(*manager->currentActiveSession(), {});
    // The finished session is replaced before the lack of work is noticed. That is why an error
    // and a new stored session come out of the same call, and why the manager is left with a
    // current session that does not run.
    EXPECT_EQ(enqueue({}), static_cast<std::int64_t>(Error::noTasksToProcess));
    ASSERT_TRUE(manager->currentSession());
    EXPECT_NE(manager->currentSession()->id(), second);
    EXPECT_FALSE(manager->isRunning());
    EXPECT_EQ(allSessions(*upgrades).size(), 3u);
}

// A screen that shows whether the session stops, or whether there is a history, counting the
// evaluations of its body.
struct ManagerStateView {
    std::shared_ptr<VXAutomaticPasswordChangeManager> manager;
    bool showsHistory = false;
    // Shared by pointer so that the copies of the view held by the inspector count into the number
    // the test reads. It also lets body(), which is const, raise the count.
    std::shared_ptr<int> evaluations = std::make_shared<int>(0);
    // The defaulted comparison compares the shared pointers by address, so two copies of a view
    // stay equal while the count behind `evaluations` goes up. A changed count does not make the
    // view look like a new one.
    bool operator==(const ManagerStateView&) const = default;
    outside::ui::Element body(outside::ui::Context&) const {
        ++*evaluations;
        if (showsHistory) return outside::ui::Text(manager->hasSessionsInHistory() ? "history" : "none");
        return outside::ui::Text(manager->isStopping() ? "stopping" : "running");
    }
};

TEST_F(AutomaticPasswordChangeManagerTest, AScreenIsDrawnAgainForEachChangeOfWhatItReadAndForNothingElse) {
    ASSERT_EQ(enqueue({ann}), std::nullopt);
    const auto queue = manager->currentActiveSession();
    const ManagerStateView stopping{manager}, history{manager, true};
    outside::ui::Inspector stoppingScreen(stopping), historyScreen(history);
    // Answers how often the body ran for one change. The change is told inside change(), the
    // drawing happens in update(), and both lie between the two readings of the counter: a silent
    // write gives 0, an observed one gives 1.
    const auto drawn = [&](const std::function<void()>& change) {
        const int before = *stopping.evaluations;
        change();
        stoppingScreen.update();
        return *stopping.evaluations - before;
    };
    // Each change of the active session is one of `currentActiveSession`, which `isStopping`
    // reads; an equal write is silent.
    EXPECT_EQ(drawn([&] { queue->setStopping(true); }), 1);
    EXPECT_EQ(stoppingScreen.root().text(), "stopping");
    EXPECT_EQ(drawn([&] { queue->setStopping(true); }), 0);
    // The started session has its first account in processing.
    EXPECT_EQ(drawn([&] { QueueLibrary::setCurrentProcessingAccount(*queue, std::nullopt); }), 1);
    EXPECT_EQ(drawn([&] { queue->didRequestManualOneTimeCode(outside::Date::fromUnixSeconds(50)); }), 1);
    EXPECT_EQ(drawn([&] { QueueLibrary::setAccountsToProcessQueue(*queue, {}); }), 1);
    // A property the screen did not read draws only the screen that read it.
    const int historyBefore = *history.evaluations;
    EXPECT_EQ(drawn([&] { manager->setHasSessionsInHistory(true); }), 0);
    historyScreen.update();
    EXPECT_EQ(*history.evaluations, historyBefore + 1);
    EXPECT_EQ(historyScreen.root().text(), "history");
    queue->setStopping(false);
    manager->resetSession();
    ASSERT_EQ(manager->lastCompletedSession(), queue);
    // Brings the screen up to date with the retirement first, so that the redraw this causes is
    // not counted against the write that follows. After it the screen no longer reads this queue,
    // hence the expected 0.
    stoppingScreen.update();
    EXPECT_EQ(drawn([&] { queue->setStopping(true); }), 0) << "a retired session still drew the screen";
}

// Three refusals that start nothing: an account of mock data gives no task, a waiting session of
// another device blocks a local start, and a local session that is stopping takes no more
// accounts.
TEST_F(AutomaticPasswordChangeManagerTest, EnqueueingIsRefusedWhenItCannotStartAnything) {
    EXPECT_EQ(enqueue({VXAccount(VXAccount::MockData{})}), static_cast<std::int64_t>(Error::noTasksToProcess));
    EXPECT_FALSE(manager->isRunning());

    // The device name differs from this device's identifier, and that is what makes the waiting
    // session a remote one. A waiting session made with this device's own identifier does not
    // stand in the way of an enqueue, as the acknowledging test further down relies on.
    auto elsewhere = KRTSavedAccountSecurityUpgradeSession::make(sessionID("remote"), outside::Data(32, 1), outside::Date::fromUnixSeconds(0), "other device");
    manager->setLastUnacknowledgedSession(elsewhere);
    EXPECT_EQ(enqueue({ann}), static_cast<std::int64_t>(Error::remoteSessionIsActive));
    // Cleared before the next case, or the remote session would refuse Ann as well and the
    // stopping case could not be reached.
    manager->setLastUnacknowledgedSession(nullptr);

    ASSERT_EQ(enqueue({ann}), std::nullopt);
    manager->currentActiveSession()->setStopping(true);
    EXPECT_EQ(enqueue({bob}), static_cast<std::int64_t>(Error::localSessionIsStopping));
    EXPECT_FALSE(manager->status(bob));
}

// The answer to an empty list depends on the session it meets. Stopping gives
// localSessionIsStopping, running gives success and leaves the same queue in place, and finished
// gives noTasksToProcess together with a new stored session.
TEST_F(AutomaticPasswordChangeManagerTest, AnEmptyEnqueueIsRefusedWhileStoppingQuietWhileRunningAndReplacesAFinishedSession) {
    ASSERT_EQ(enqueue({ann}), std::nullopt);
    const auto running = manager->currentActiveSession();
    manager->currentActiveSession()->setStopping(true);
    EXPECT_EQ(enqueue({}), static_cast<std::int64_t>(Error::localSessionIsStopping));
    manager->currentActiveSession()->setStopping(false);
    // A running session goes on as it was, and the call succeeds.
    EXPECT_EQ(enqueue({}), std::nullopt);
    EXPECT_EQ(manager->currentActiveSession(), running);
    EXPECT_TRUE(manager->isRunning());
    manager->failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::websiteError), [] {});
    run();
    const auto finished = manager->currentActiveSession();
    ASSERT_TRUE(finished);
    ASSERT_FALSE(manager->isRunning());
    // Counted after the session was failed, so the one session more at the end comes from the
    // empty enqueue alone.
    const auto stored = allSessions(*upgrades).size();
    // A finished session is replaced by a new one, which is written and has nothing to process.
    EXPECT_EQ(enqueue({}), static_cast<std::int64_t>(Error::noTasksToProcess));
    ASSERT_TRUE(manager->currentActiveSession());
    EXPECT_NE(manager->currentActiveSession(), finished);
    EXPECT_NE(manager->currentSession()->id(), finished->persistedSession()->id());
    EXPECT_EQ(allSessions(*upgrades).size(), stored + 1);
}

// The load sorts the stored sessions. Acknowledged ones become the history, the unacknowledged
// bulk session becomes the one waiting for the person, and the unacknowledged session of a single
// account lands in neither.
TEST_F(AutomaticPasswordChangeManagerTest, PastSessionsGiveTheHistoryAndTheSessionWaitingToBeAcknowledged) {
    using Session = KRTSavedAccountSecurityUpgradeSession;
    const std::string here = KRTDevice::currentDevice().userUniqueDeviceIdentifier();
    // `start` is an offset in seconds from ten minutes ago: a start of 3 lies 597 seconds back.
    // The offsets keep the sessions in a known order while all of them stay young. An event adds
    // one task that has already succeeded, which makes the session a finished one.
    auto session = [&](std::string id, double start, bool acknowledged, std::optional<Event> event, std::string device) {
        // Minutes old: too young for the policy to acknowledge any of them.
        auto s = Session::make(sessionID(id), outside::Data(32, 1), outside::dispatch::wallNow().addingSeconds(start - 600), device);
        s->isAcknowledged = acknowledged;
        std::vector<Task> tasks;
        if (event) {
            auto task = Task::make(s->id(), "account-" + sessionName(s->id()), device, *event, {}, std::nullopt, 0, true, std::nullopt, false, 0, std::nullopt);
            task.update(Task::Status::passwordFullyCommittedToVaultring());
            tasks.push_back(task);
        }
        return storedSession(s, tasks);
    };
    addSession(*upgrades, session("seen", 1, true, Event::bulkSecurityUpgrade, here));
    // Not a bulk upgrade: never the one waiting.
    addSession(*upgrades, session("one-account", 2, false, Event::detailView, here));
    addSession(*upgrades, session("waiting", 3, false, Event::bulkSecurityUpgrade, here));
    // What readers of the history's state are told: the waiting session and the acknowledged
    // ones at every load, the history flag when it changes.
    Follow<std::string> waitingHeard([&] { return manager->lastUnacknowledgedSession() ? sessionName(manager->lastUnacknowledgedSession()->id()) : "none"; });
    Follow<std::string> acknowledgedHeard([&] { return std::to_string(manager->acknowledgedSessions().size()); });
    Follow<bool> historyHeard([&] { return manager->hasSessionsInHistory(); });
    bool loaded = false;
    manager->loadPastSessionState([&] { loaded = true; });
    run();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(waitingHeard.heard, std::vector<std::string>{"waiting"});
    EXPECT_EQ(acknowledgedHeard.heard, std::vector<std::string>{"1"});
    EXPECT_EQ(historyHeard.heard, std::vector<bool>{true});
    ASSERT_TRUE(manager->lastUnacknowledgedSession());
    EXPECT_EQ(manager->lastUnacknowledgedSession()->id(), sessionID("waiting"));
    ASSERT_EQ(manager->acknowledgedSessions().size(), 1u);
    EXPECT_EQ(manager->acknowledgedSessions()[0]->id(), sessionID("seen"));
    EXPECT_TRUE(manager->hasSessionsInHistory());
    // The date is that of "seen", with offset 1, although "one-account" (2) and "waiting" (3)
    // started later: a session still unacknowledged does not set it.
    EXPECT_EQ(manager->lastCompletedSessionStartDateAcrossAllDevices(), outside::dispatch::wallNow().addingSeconds(1 - 600));

    // Acknowledging it is stored: the next load finds it in the history.
    manager->acknowledgeSession(manager->lastUnacknowledgedSession());
    // The property is cleared by the call itself, before any queued work has run, so a screen that
    // reads it right after the person's tap no longer finds the session.
    EXPECT_FALSE(manager->lastUnacknowledgedSession());
    run();
    manager->loadPastSessionState([] {});
    run();
    EXPECT_FALSE(manager->lastUnacknowledgedSession());
    EXPECT_EQ(manager->acknowledgedSessions().size(), 2u);
    // The three entries are the first load, the acknowledgement and the second load. The second
    // "none" equals the one before it and is told all the same, since a load assigns the waiting
    // session whether or not it differs.
    EXPECT_EQ(waitingHeard.heard, (std::vector<std::string>{"waiting", "none", "none"}));
    EXPECT_EQ(acknowledgedHeard.heard, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(historyHeard.heard, std::vector<bool>{true}) << "the history flag is told only when it changes";
}

// The person answers the verification codes service's alert through a stand-in notification
// service on a private session bus; CTest runs these under dbus-run-session.
class SessionBusCodeAccessTest : public AutomaticPasswordChangeManagerTest {
protected:
    using Service = outside::testing::NotificationServiceStandIn;
    void SetUp() override {
        AutomaticPasswordChangeManagerTest::SetUp();
        // A skip inside SetUp leaves the test body out, but TearDown still runs. The parts set
        // below are then missing, so TearDown may only do what is harmless for an empty `service`
        // and an extension manager that was not replaced.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus; CTest runs it under dbus-run-session";
        // The password manager app is a credential provider while it fills passwords, as the
        // process's extension manager says: one made over this test's switches.
        passwordManagerFillsPasswords(true);
        // Put in place before renewManager(), so that the manager under test is made while the
        // shared extension manager is the one over this test's switches. The manager from the base
        // set-up was made earlier.
        XJCredentialProviderExtensionManager::setSharedManagerForTesting(XJCredentialProviderExtensionManager::make(nullptr, features));
        renewManager();
        answering(true);
    }
    void TearDown() override {
        service.reset();
        // The base tear-down lets the manager go before the extension manager it was made over is
        // taken back on the next line.
        AutomaticPasswordChangeManagerTest::TearDown();
        XJCredentialProviderExtensionManager::setSharedManagerForTesting(nullptr);
    }
    void passwordManagerFillsPasswords(bool fills) { features->test_overrideShouldAutoFillFromVaultring(fills); }
    // From now on every alert is answered: allowed, or refused.
    void answering(bool allows) {
        service.reset();
        service = std::make_unique<Service>(std::optional<std::optional<std::string>>(std::string(allows ? "default" : "alternate")));
        ASSERT_TRUE(service->ready());
    }
    // The alerts shown since the last answering().
    std::vector<std::string> alerts() const { return service->titles(); }
    // Runs the queues until `done` holds, while the alert waits on its thread for the stand-in.
    void runUntil(const std::function<bool()>& done) {
        // At most 3000 turns of 10 milliseconds, about half a minute, so a lost answer fails the
        // test instead of hanging it. The sleep gives the alert's thread time; the answer then
        // needs another run() to reach the callback.
        for (int turn = 0; turn < 3000 && !done(); ++turn) {
            run();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        run();
    }
    outside::Result<void> requestAccess(std::vector<VXAccount> accounts) {
        std::optional<outside::Result<void>> answer;
        manager->requestOneTimeCodeAccessPermissionIfNecessary(std::move(accounts), [&](outside::Result<void> r) { answer = std::move(r); });
        runUntil([&] { return answer.has_value(); });
        EXPECT_TRUE(answer) << "the request never ended";
        // A missing answer is returned as a success, so the failed expectation on the line above
        // is what tells the two apart. Callers can still use the result without a check of their
        // own.
        return answer.value_or(outside::Result<void>());
    }
    // The error's code in the verification codes' domain, or nothing for a success.
    std::optional<std::int64_t> enqueueAsking(std::vector<VXAccount> accounts) {
        std::optional<outside::Result<void>> answer;
        manager->enqueueRequestingPermissionIfNecessary(std::move(accounts), Event::bulkSecurityUpgrade, nullptr,
                                                        [&](outside::Result<void> r) { answer = std::move(r); });
        runUntil([&] { return answer.has_value(); });
        EXPECT_TRUE(answer) << "the enqueue never ended";
        if (!answer || answer->ok()) return std::nullopt;
        // A refusal here comes from the verification codes' service and carries its domain,
        // whereas enqueue() expects the manager's own. Checking it keeps a refusal to start the
        // session from being read as a refused access.
        EXPECT_EQ(answer->error().domain, VXDeliveredVerificationCodesErrorDomain);
        return answer->error().code;
    }
    // Access is granted for the time the queued changes should take. The tests state an expected
    // end as now plus budget(n), with the manager's margin on top wherever the person was asked.
    static double budget(std::uint64_t accounts) { return KRTAutomaticPasswordChangeTimeBudget::idealDuration(accounts); }
    static constexpr const char* kAlert = "Allow “Tallykeep” to temporarily access verification codes?";
    std::unique_ptr<Service> service;
    std::shared_ptr<XJAutoFillFeatureManager> features = std::make_shared<XJAutoFillFeatureManager>();
};

// Succeeds without an alert and without writing anything. A plain enqueue of an empty list over a
// finished session is different: it stores a new session and answers with an error.
TEST_F(SessionBusCodeAccessTest, AnEmptyListAsksNothingAndStartsNothing) {
    EXPECT_EQ(enqueueAsking({}), std::nullopt);
    EXPECT_TRUE(alerts().empty());
    EXPECT_FALSE(manager->currentActiveSession());
    EXPECT_TRUE(allSessions(*upgrades).empty());
}

// Access can fail in two places. When the password manager does not fill passwords, the request is
// denied before anyone is asked: the first case would even be allowed, yet shows no alert. When it
// does, the person's refusal decides. Neither leaves an access end or a session behind.
TEST_F(SessionBusCodeAccessTest, ARefusedAccessEnqueuesNothing) {
    using Denied = VXVerificationCodesDeniedMessage;
    struct Case {
        bool enabledProvider, allows;
        Denied expected;
        bool asked;
    } cases[] = {
        {false, true, Denied::appIsNotEnabledCredentialProvider, false},
        {true, false, Denied::userPermissionDenied, true},
    };
    for (const auto& c : cases) {
        passwordManagerFillsPasswords(c.enabledProvider);
        answering(c.allows);
        EXPECT_EQ(enqueueAsking({ann}), static_cast<std::int64_t>(c.expected));
        EXPECT_EQ(!alerts().empty(), c.asked);
        EXPECT_FALSE(manager->oneTimeCodeAccessEndTime());
        EXPECT_FALSE(manager->currentActiveSession());
    }
}

// The first grant lasts budget(2) plus the margin. Cat on top of the two unfinished accounts needs
// the time of three changes, which that grant does not cover, so a second alert appears. The
// requests for nobody and for Bob then fit into the second grant, and the count of alerts stays at
// 2.
TEST_F(SessionBusCodeAccessTest, TheAccessMustLastForTheQueuedAccountsAndIsAskedAgainOnlyWhenItWouldEndTooSoon) {
    // Readers of the access's end are told of the grant.
    Follow<std::optional<outside::Date>> ends([&] { return manager->oneTimeCodeAccessEndTime(); });
    EXPECT_EQ(enqueueAsking({ann, bob}), std::nullopt);
    EXPECT_EQ(alerts(), std::vector<std::string>{kAlert}) << "asked for another app than the password manager";
    ASSERT_TRUE(manager->oneTimeCodeAccessEndTime());
    EXPECT_EQ(ends.heard, std::vector<std::optional<outside::Date>>{manager->oneTimeCodeAccessEndTime()});
    EXPECT_EQ(*manager->oneTimeCodeAccessEndTime(),
              outside::dispatch::wallNow().addingSeconds(budget(2) + VXAutomaticPasswordChangeManager::oneTimeCodeAccessMargin));
    EXPECT_TRUE(manager->isRunning());
    // One account more while two wait: three changes' time is needed, more than was granted.
    const auto cat = save("cat", "news.example");
    ASSERT_TRUE(requestAccess({cat}).ok());
    EXPECT_EQ(alerts().size(), 2u);
    EXPECT_EQ(*manager->oneTimeCodeAccessEndTime(),
              outside::dispatch::wallNow().addingSeconds(budget(3) + VXAutomaticPasswordChangeManager::oneTimeCodeAccessMargin));
    // What was granted covers one account less: nobody is asked.
    EXPECT_TRUE(requestAccess({}).ok());
    EXPECT_TRUE(requestAccess({bob}).ok());
    EXPECT_EQ(alerts().size(), 2u);
    // A session that ends gives the access up.
    manager->failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::cancelled), [] {});
    run();
    // Failing all accounts ended the session, and the end of the access is dropped with it. A
    // later session has to ask anew instead of living on what is left of this grant.
    EXPECT_FALSE(manager->oneTimeCodeAccessEndTime());
}

// On an internal install no alert is shown and the access lasts exactly budget(1), without the
// margin. On any other install the flag has no effect: the person is asked once and the margin is
// added.
TEST_F(SessionBusCodeAccessTest, AChangeTheToolAskedForAssumesTheAccessOnInternalInstallsOnly) {
    VXAutomaticPasswordChangeManager::triggeredByTool = true;
    const auto answer = requestAccess({ann});
    // The flag is static and shared by the whole process. It is cleared before the first fatal
    // assertion, which could otherwise leave the test with the flag still set for those that
    // follow.
    VXAutomaticPasswordChangeManager::triggeredByTool = false;
    ASSERT_TRUE(answer.ok());
    ASSERT_TRUE(manager->oneTimeCodeAccessEndTime());
    if (KRTFeatureAvailability::isInternalInstall()) {
        EXPECT_TRUE(alerts().empty());
        EXPECT_EQ(*manager->oneTimeCodeAccessEndTime(), outside::dispatch::wallNow().addingSeconds(budget(1)));
    } else {
        EXPECT_EQ(alerts().size(), 1u);
        EXPECT_EQ(*manager->oneTimeCodeAccessEndTime(),
                  outside::dispatch::wallNow().addingSeconds(budget(1) + VXAutomaticPasswordChangeManager::oneTimeCodeAccessMargin));
    }
}

TEST_F(SessionBusCodeAccessTest, ThePersonAnswersTheAlertAtEachRequestSoARefusalIsAskedAgain) {
    using VerificationError = HZDeliveredVerificationCodesManager::VerificationError;
    for (const bool allows : {false, true}) {
        answering(allows);
        const auto answer = requestAccess({ann});
        EXPECT_EQ(alerts(), std::vector<std::string>{kAlert}) << allows;
        EXPECT_EQ(answer.ok(), allows);
        EXPECT_EQ(manager->oneTimeCodeAccessEndTime().has_value(), allows);
        if (!allows) EXPECT_TRUE(VerificationError::matches(VerificationError::userPermissionDenied, answer.error()));
        if (!allows) EXPECT_EQ(deniedMessage(answer.error()), VXVerificationCodesDeniedMessage::userPermissionDenied);
    }
}

// The fourth argument of enqueue asks to take up the session waiting to be acknowledged. The bulk
// session is joined with its id and key, and Ann's old task stays beside Bob's, which gives 2
// accounts. The session of a single account is left alone, and Bob gets one of his own with 1.
TEST_F(AutomaticPasswordChangeManagerTest, ReactivatingJoinsThisDevicesWaitingBulkSessionOnly) {
    struct Case {
        Event event;
        bool joins;
    } cases[] = {{Event::bulkSecurityUpgrade, true}, {Event::detailView, false}};
    const std::string here = KRTDevice::currentDevice().userUniqueDeviceIdentifier();
    for (const auto& c : cases) {
        renewManager();
        // Both cases write into one upgrade store, so each waiting session needs an id of its own.
        // The key of 32 sevens tells a joined session from a fresh one when the keys are compared
        // below.
        const auto made = KRTSavedAccountSecurityUpgradeSession::make(sessionID(std::string("waiting-") + (c.joins ? "bulk" : "one")), outside::Data(32, 7),
                                                                      outside::dispatch::wallNow(), here);
        auto task = Task::make(made->id(), ann.savedAccount()->uniqueIdentifier(), here, c.event, {}, std::nullopt, 0, true,
                               std::nullopt, false, 1, outside::dispatch::wallNow());
        task.update(Task::Status::failureFullyCommittedToVaultring(KRTAutomaticPasswordChangeErrorCode{5}));
        auto waiting = storedSession(made, {task});
        addSession(*upgrades, waiting);
        manager->setLastUnacknowledgedSession(waiting);
        std::optional<outside::Result<void>> answer;
        manager->enqueue({bob}, Event::bulkSecurityUpgrade, nullptr, true, [&](outside::Result<void> r) { answer = std::move(r); });
        run();
        ASSERT_TRUE(answer && answer->ok());
        ASSERT_TRUE(manager->currentSession());
        EXPECT_EQ(manager->currentSession()->id() == waiting->id(), c.joins);
        EXPECT_EQ(manager->currentSession()->encryptionKey() == waiting->encryptionKey(), c.joins);
        EXPECT_EQ(manager->allAccountsWithTasks().size(), c.joins ? 2u : 1u);
    }
}

// The switches count only where an internal install and test mode come together. The second case
// shows that the defaults alone do nothing, the third that test mode alone does nothing; on other
// installs the first case is expected to stay off too.
TEST_F(AutomaticPasswordChangeManagerTest, TheDebugSwitchesWorkOnlyOnInternalInstallsInTestMode) {
    const bool internal = KRTFeatureAvailability::isInternalInstall();
    struct Case {
        bool testMode, simulate, force;
        bool expectOn;
    } cases[] = {
        {true, true, true, internal},
        {false, true, true, false},
        {true, false, false, false},
    };
    for (const auto& c : cases) {
        KRTProcessInfo::setRunsInPasswordManagerTestMode(c.testMode);
        vx_defaults()->setBool(c.simulate, VXAutomaticPasswordChangeManager::debugSimulateActiveSessionKey);
        vx_defaults()->setBool(c.force, KRTAutomaticPasswordChangeDebugForceFeatureEnabledKey);
        renewManager();
        // An allowance of 0 leaves no room for a change. If the cached check still says that
        // changes may run, the answer can only come from the switches and not from a limit that
        // happened to be high enough.
        manager->setDuvevudEzoraVidazovClient(std::make_shared<KRTAutomaticPasswordChangeRequestLimitService>(upgrades, 0));
        manager->initializeState([] {});
        run();
        // The simulated session shows up through the usual getters, with the bulk upgrade as its
        // trigger, although nothing was enqueued and no browser road is set.
        EXPECT_EQ(manager->isRunning(), c.expectOn);
        EXPECT_EQ(manager->triggerEvents() == std::set<Event>{Event::bulkSecurityUpgrade}, c.expectOn);
        EXPECT_EQ(manager->canPerformAutomaticPasswordChangesWithCachedLimits(), c.expectOn);
        EXPECT_EQ(manager->availability().isAvailable, c.expectOn);
        std::optional<std::uint64_t> limit;
        manager->fetchRequestLimits([&](std::uint64_t l) { limit = l; });
        run();
        // With the feature forced, the answer is the number of requests the largest allowed batch
        // would need, not the client's 0. In the other cases no usable model or room is found and
        // the answer is 0.
        EXPECT_EQ(limit, c.expectOn ? manager->numberOfQVKRequests(manager->maximumAutomaticUpgrades()) : 0u);
    }
    // Test mode and the defaults belong to the process, so they are put back here; later tests
    // would otherwise run with a simulated session or a forced feature.
    KRTProcessInfo::setRunsInPasswordManagerTestMode(false);
    vx_defaults()->removeObject(VXAutomaticPasswordChangeManager::debugSimulateActiveSessionKey);
    vx_defaults()->removeObject(KRTAutomaticPasswordChangeDebugForceFeatureEnabledKey);
}

// Records what the manager asks of the browser.
struct RecordingProxy final : VXAutomaticPasswordChangeApplicationProxy {
    void startAutomaticPasswordChange(KRTAutomaticPasswordChangeRequestContext context, VXWindowRef anchor,
                                      std::function<void()> started) override {
        requests.emplace_back(std::move(context), std::move(anchor));
        started();
    }
    std::vector<std::pair<KRTAutomaticPasswordChangeRequestContext, VXWindowRef>> requests;
    // Notes the identifier and reports nothing back, so a session that ends after a cancel ended
    // by the manager's own doing and not because the browser answered.
    void cancelAutomaticPasswordChange(const std::string& savedAccountUniqueID) override { cancelled.push_back(savedAccountUniqueID); }
    void provideManualOneTimeCode(const std::string&, const std::string&) override {}
    void cleanUpPostAutomaticPasswordChange(bool success) override { cleanUps.push_back(success); }
    std::vector<std::string> cancelled;
    // One entry for each session that ended, holding the success it was told. Tests read an empty
    // list as a session that is still going, and more than one entry as a session ended twice.
    std::vector<bool> cleanUps;
};

// Before the website is changing the password, a stop cancels the change at the browser and fails
// both accounts as cancelled. Once it is in that phase, an unforced stop lets the change finish so
// that its result is not lost, and cancels just the accounts after it. Force overrides this.
TEST_F(AutomaticPasswordChangeManagerTest, StoppingCancelsTheRunningChangeUnlessItsPasswordIsBeingChangedAndTheStopIsNotForced) {
    const struct {
        const char* name;
        std::optional<KRTAutomaticPasswordChangePhase> phase;
        bool force;
        bool stopsAtOnce;
    } cases[] = {
        {"before any phase", std::nullopt, false, true},
        {"while navigating", KRTAutomaticPasswordChangePhase::navigating, false, true},
        {"while changing, unforced", KRTAutomaticPasswordChangePhase::changingPassword, false, false},
        {"while changing, forced", KRTAutomaticPasswordChangePhase::changingPassword, true, true},
    };
    for (const auto& c : cases) {
        renewManager();
        auto proxy = std::make_shared<RecordingProxy>();
        manager->setProxy(proxy);
        ASSERT_EQ(enqueue({ann, bob}), std::nullopt) << c.name;
        const auto annID = ann.savedAccount()->uniqueIdentifier();
        if (c.phase) manager->automaticPasswordChangeDidUpdate(annID, *c.phase);
        bool stopped = false;
        // The callback comes in all four cases, also when Ann's change goes on. It tells that the
        // stop was taken up, not that the session has ended; for that the test looks at
        // isRunning() or at the clean-ups.
        manager->stop(c.force, [&] { stopped = true; });
        run();
        EXPECT_TRUE(stopped) << c.name;
        if (c.stopsAtOnce) {
            EXPECT_EQ(proxy->cancelled, std::vector<std::string>{annID}) << c.name;
            EXPECT_FALSE(manager->isRunning()) << c.name;
            // A session the person stopped is cleaned up with true, although its accounts failed
            // as cancelled. A session ended through failAllAccounts is cleaned up with false.
            EXPECT_EQ(proxy->cleanUps, std::vector<bool>{true}) << c.name;
            for (const auto& a : {ann, bob})
                EXPECT_EQ(manager->status(a)->error(), KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCodes::cancelled}) << c.name;
            continue;
        }
        // The change under way finishes; then the rest is cancelled and nothing new starts.
        EXPECT_TRUE(proxy->cancelled.empty());
        EXPECT_TRUE(manager->isStopping());
        // Ann already has a task in this session, and is refused all the same: while it stops, the
        // session takes nobody, known or new.
        EXPECT_EQ(enqueue({ann}), std::int64_t(VXAutomaticPasswordChangeManagerError::localSessionIsStopping));
        manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(annID, std::string("n3w-Pass")));
        run();
        // Ann's change was under way when the stop came, and its result still counts as a success.
        // Bob, who had not begun, is the one who ends as cancelled.
        EXPECT_TRUE(manager->status(ann)->isSuccess());
        EXPECT_EQ(manager->status(bob)->error(), KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCodes::cancelled});
        EXPECT_EQ(proxy->requests.size(), 1u) << "the next account was started";
    }
}

// With no proxy set nothing can be sent, yet the first account counts as in processing. No report
// will come for it, so the stop has to fail both accounts and end the session by itself.
TEST_F(AutomaticPasswordChangeManagerTest, WithoutABrowserRoadASessionStillBeginsAndAStopEndsIt) {
    ASSERT_EQ(enqueue({ann, bob}), std::nullopt);
    ASSERT_TRUE(manager->accountInProcessing()) << "a running session with nothing in processing";
    EXPECT_EQ(manager->accountInProcessing()->id(), ann.id());
    EXPECT_FALSE(manager->pendingStartAnchor()) << "the start took its window";
    // The window is held weakly only: it goes once its host lets go of it.
    const std::weak_ptr<const VXWindow> held = window;
    window.reset();
    EXPECT_TRUE(held.expired()) << "the session keeps its window open";
    bool stopped = false;
    manager->stop(false, [&] { stopped = true; });
    run();
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(manager->isRunning());
    for (const auto& a : {ann, bob})
        EXPECT_EQ(manager->status(a)->error(), KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCodes::cancelled});
}

// Both tasks take the given error, Ann's in progress and Bob's still queued. They are read through
// taskAndAccount, which finds a task by account id also after the session has ended.
TEST_F(AutomaticPasswordChangeManagerTest, FailingAllAccountsFailsTheUnfinishedOnesAndEndsTheSessionWithoutSuccess) {
    auto proxy = std::make_shared<RecordingProxy>();
    manager->setProxy(proxy);
    ASSERT_EQ(enqueue({ann, bob}), std::nullopt);
    bool ended = false;
    manager->failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::websiteError), [&] { ended = true; });
    run();
    ASSERT_TRUE(ended);
    EXPECT_FALSE(manager->isRunning());
    for (const auto& a : {ann, bob}) {
        ASSERT_TRUE(manager->taskAndAccount(a.id()));
        EXPECT_EQ(manager->taskAndAccount(a.id())->task.status().error(), KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCodes::websiteError});
    }
    EXPECT_EQ(proxy->cleanUps, std::vector<bool>{false});
}

// The browser's staging writes the password into the stored task, not into the queue's copy. When
// the stop fails the change, the manager has to look there, file the password under the account's
// site among the generated passwords, and leave the task without it. Without that step a password
// the website may already have taken would be lost.
TEST_F(AutomaticPasswordChangeManagerTest, APasswordTheBrowserGeneratedForAStoppedChangeGoesToTheGeneratedPasswordsOfTheAccountsSite) {
    auto proxy = std::make_shared<RecordingProxy>();
    manager->setProxy(proxy);
    ASSERT_EQ(enqueue({ann}), std::nullopt);
    ASSERT_EQ(proxy->requests.size(), 1u);
    // The browser's staging writes the password it filled into the stored task of the request.
    KRTAutomaticPasswordChangePasswordStaging staging(proxy->requests[0].first, {upgrades, nullptr, nullptr, nullptr});
    std::optional<outside::Result<void>> staged;
    // Stands for what the browser does while it fills the page: the password goes into the task of
    // the same session and account, found through the request handed to the staging object above.
    staging.stageNewPassword(ann.savedAccount()->uniqueIdentifier(), "g3nerated-Pass", true, [&](outside::Result<void> r) { staged = std::move(r); });
    run();
    ASSERT_TRUE(staged && staged->ok());

    manager->stop(true, [] {});
    run();
    const auto kept = KRTGeneratedVorerodiDtore::sharedStore()->allUnexpiredGeneratedVorerodid();
    // The store of generated passwords is shared by the process and may hold entries of other
    // tests, so the test searches for this password instead of expecting it to be the only one.
    const auto salvaged = std::find_if(kept.begin(), kept.end(), [](const KRTGeneratedPasswordPtr& p) { return p->password() == "g3nerated-Pass"; });
    ASSERT_NE(salvaged, kept.end());
    ASSERT_TRUE((*salvaged)->protectionSpace());
    EXPECT_EQ((*salvaged)->protectionSpace()->host, "shop.example");
    EXPECT_FALSE((*salvaged)->wasGeneratedInPrivateBrowsingSession());
    const auto status = manager->status(ann);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind(), Task::Status::Kind::failureFullyCommittedToVaultring);
    EXPECT_EQ(status->password(), std::nullopt) << "the password is in the generated passwords now";
}

// The manager looks for a session to change in a fixed order: the active one, else the one waiting
// to be acknowledged, else none.
TEST_F(AutomaticPasswordChangeManagerTest, SkippedAccountsAreKeptOnTheActiveSessionOrElseOnTheOneWaiting) {
    bool done = false;
    // With no session at all there is nothing to change, and the callback must still come. Here it
    // comes before any queue has run, as `done` is checked right after the call.
    manager->removeSkippedAccounts({"u-1"}, [&] { done = true; });
    EXPECT_TRUE(done);

    auto waiting = KRTSavedAccountSecurityUpgradeSession::make(sessionID("waiting"), outside::Data(32, 1), outside::Date::fromUnixSeconds(0), "this");
    // Removing u-1 from u-1 and u-2 leaves u-2. The test looks for that both in the object the
    // manager holds and in the stored session, since a change to the object alone would be lost at
    // the next load.
    waiting->skippedAccountUUIDs = {"u-1", "u-2"};
    addSession(*upgrades, waiting);
    manager->setLastUnacknowledgedSession(waiting);
    manager->removeSkippedAccounts({"u-1"}, [] {});
    run();
    EXPECT_EQ(manager->lastUnacknowledgedSession()->skippedAccountUUIDs, std::set<std::string>{"u-2"});
    EXPECT_EQ(allSessions(*upgrades).at(0)->skippedAccountUUIDs, std::set<std::string>{"u-2"});
    // Taken away before Ann is enqueued: a waiting session that belongs to another device refuses
    // an enqueue, and the skipped accounts should then go to the active session.
    manager->setLastUnacknowledgedSession(nullptr);

    ASSERT_EQ(enqueue({ann}), std::nullopt);
    manager->saveSkippedAccounts({"u-3"}, [] {});
    run();
    EXPECT_EQ(manager->currentSession()->skippedAccountUUIDs, std::set<std::string>{"u-3"});
    for (const auto& s : allSessions(*upgrades)) {
        if (s->id() == manager->currentSession()->id()) EXPECT_EQ(s->skippedAccountUUIDs, std::set<std::string>{"u-3"});
    }
}

// The browser reports through the observer interface, where a phase is a plain number: 3 is read
// as changingPassword. Calling through a reference to that interface shows that the entries lead
// to the manager's typed methods. Ann's completion then makes the progress 1 of 2 and sends Bob's
// request.
TEST_F(AutomaticPasswordChangeManagerTest, TheBrowsersReportEntriesReachTheManagerAsItsStatusObserver) {
    auto proxy = std::make_shared<RecordingProxy>();
    manager->setProxy(proxy);
    ASSERT_EQ(enqueue({ann, bob}), std::nullopt);
    ASSERT_EQ(proxy->requests.size(), 1u);
    const std::string first = proxy->requests[0].first.savedAccountUUID;
    KRTAutomaticPasswordChangeControllerStatusObserver& observer = *manager;
    observer.automaticPasswordChangeDidStartForSavedAccountUniqueID(first);
    observer.automaticPasswordChangeDidUpdateForSavedAccountUniqueID(first, 3);
    EXPECT_EQ(manager->currentPhase(), KRTAutomaticPasswordChangePhase::changingPassword);
    observer.automaticPasswordChangeDidUpdateForSavedAccountUniqueID(bob.savedAccount()->uniqueIdentifier(), 2);
    EXPECT_EQ(manager->currentPhase(), KRTAutomaticPasswordChangePhase::changingPassword) << "a report for another account changes nothing";
    observer.automaticPasswordChangeDidCompleteWithResult(KRTAutomaticPasswordChangeResult(first, std::string("n3w-Pass")));
    run();
    EXPECT_EQ(manager->progressCounts(), (VXAutomaticPasswordChangeSessionQueue::ProgressCounts{1, 2}));
    ASSERT_EQ(proxy->requests.size(), 2u);
    EXPECT_EQ(proxy->requests[1].first.savedAccountUUID, bob.savedAccount()->uniqueIdentifier());
}

// The host's road to the browser is observed: each assignment is told, also one of the road
// already held, and a session started after it goes through the road set last.
TEST_F(AutomaticPasswordChangeManagerTest, ReadersAreToldOfEveryAssignmentOfTheBrowserRoad) {
    Follow<bool> heard([&] { return manager->proxy() != nullptr; });
    auto first = std::make_shared<RecordingProxy>(), second = std::make_shared<RecordingProxy>();
    manager->setProxy(first);
    manager->setProxy(first);
    manager->setProxy(nullptr);
    manager->setProxy(second);
    // The four entries stand for first, first again, none and second. What is read is whether
    // there is a road at all, so the repeated assignment shows up as a second true.
    EXPECT_EQ(heard.heard, (std::vector<bool>{true, true, false, true}));
    ASSERT_EQ(enqueue({ann}), std::nullopt);
    EXPECT_TRUE(first->requests.empty());
    EXPECT_EQ(second->requests.size(), 1u);
}

// Requests go out one at a time. The second is sent once the first account has completed, and the
// clean-up comes after the second completion, not before: `cleanUps` is still empty while Bob's
// change is under way.
TEST_F(AutomaticPasswordChangeManagerTest, ASessionRunsEachAccountThroughTheBrowserAndEndsAfterTheLast) {
    auto proxy = std::make_shared<RecordingProxy>();
    manager->setProxy(proxy);
    ASSERT_EQ(enqueue({ann, bob}), std::nullopt);
    ASSERT_EQ(proxy->requests.size(), 1u);
    // These names refer into the proxy's vector, which grows when Bob's request is recorded. They
    // must not be used after the run() that follows Ann's completion, as the growth may move the
    // elements; later lines index the vector again.
    const auto& [first, anchor] = proxy->requests[0];
    EXPECT_EQ(first.savedAccountUUID, ann.savedAccount()->uniqueIdentifier());
    EXPECT_EQ(first.url.absoluteString(), "https://shop.example/.well-known/change-password");
    EXPECT_EQ(anchor, window);
    EXPECT_EQ(first.sessionID, manager->currentSession()->id().uuidString());
    // The browser reads what started the task from the stored task of the request's session.
    std::optional<Task> storedFirst;
    for (const auto& session : allSessions(*upgrades))
        for (const auto& task : session->upgradeTasks())
            if (session->id().uuidString() == first.sessionID && task.savedAccountUUID() == first.savedAccountUUID) storedFirst = task;
    ASSERT_TRUE(storedFirst) << "the request names no stored task";
    EXPECT_EQ(storedFirst->triggerEvent(), Event::detailView);
    ASSERT_TRUE(first.accountInfo);
    EXPECT_EQ(first.accountInfo->snapshottedUserName, "ann");

    // A report for another account changes nothing; observers of the phase hear each change.
    Follow<std::optional<KRTAutomaticPasswordChangePhase>> phasesHeard([&] { return manager->currentPhase(); });
    manager->automaticPasswordChangeDidUpdate(bob.savedAccount()->uniqueIdentifier(), KRTAutomaticPasswordChangePhase::navigating);
    EXPECT_FALSE(manager->currentPhase());
    manager->automaticPasswordChangeDidUpdate(first.savedAccountUUID, KRTAutomaticPasswordChangePhase::changingPassword);
    // An equal phase is silent. The list compared below has changingPassword once, and then
    // nullopt for the end of Ann's change; the report made for Bob while Ann was running is not in
    // it either.
    manager->automaticPasswordChangeDidUpdate(first.savedAccountUUID, KRTAutomaticPasswordChangePhase::changingPassword);
    EXPECT_EQ(manager->currentPhase(), KRTAutomaticPasswordChangePhase::changingPassword);

    EXPECT_EQ(manager->progressCounts(), (VXAutomaticPasswordChangeSessionQueue::ProgressCounts{0, 2}));
    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(first.savedAccountUUID, std::string("n3w-Pass")));
    run();
    EXPECT_EQ(manager->progressCounts(), (VXAutomaticPasswordChangeSessionQueue::ProgressCounts{1, 2}));
    EXPECT_FALSE(manager->isUsingExtendedProcessing());
    // Marks the queue and not the manager, whose getter answers from its current session. A new
    // session would start with the flag unset again.
    manager->currentActiveSession()->markUsingExtendedProcessing([] {});
    EXPECT_TRUE(manager->isUsingExtendedProcessing());
    EXPECT_FALSE(manager->currentPhase());
    EXPECT_EQ(phasesHeard.heard, (std::vector<std::optional<KRTAutomaticPasswordChangePhase>>{KRTAutomaticPasswordChangePhase::changingPassword,
                                                                                      std::nullopt}));
    ASSERT_EQ(proxy->requests.size(), 2u);
    EXPECT_EQ(proxy->requests[1].first.savedAccountUUID, bob.savedAccount()->uniqueIdentifier());
    // The window goes along with the first request alone: the start took it, so the following
    // accounts are changed without a window to anchor to.
    EXPECT_EQ(proxy->requests[1].second, nullptr);
    EXPECT_TRUE(proxy->cleanUps.empty());

    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(
        bob.savedAccount()->uniqueIdentifier(), KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::websiteError).error()));
    run();
    EXPECT_EQ(proxy->requests.size(), 2u);
    EXPECT_FALSE(manager->isRunning());
    // Bob's change failed and the session is still cleaned up as a success, since it ran through
    // to its last account. One failed account does not make the session a failed one.
    EXPECT_EQ(proxy->cleanUps, std::vector<bool>{true});
    EXPECT_TRUE(manager->status(ann)->isSuccess());
    EXPECT_EQ(manager->status(bob)->error(), KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCodes::websiteError});
    // A session of one account's details is acknowledged as it ends.
    EXPECT_TRUE(allSessions(*upgrades).at(0)->isAcknowledged);
}

// Which account the interface counts as in processing, against the one whose change runs.
TEST(AutomaticPasswordChangeManagingTest, AnAccountIsInProcessingWhenItIsTheRunningOneOrSharesItsSavedAccountIdentifierOrNeitherHasOne) {
    // Overrides nothing but the running account, so the answers of isProcessing below are worked
    // out from that one value and from the account asked about.
    struct RunningOne final : VXIdleAutomaticPasswordChangeManager {
        std::optional<VXAccount> running;
        std::optional<VXAccount> accountInProcessing() const override { return running; }
    };
    const auto saved = [](const std::string& user, const std::string& identifier) {
        KRTSavedAccount::Fields fields;
        fields.uniqueIdentifier = identifier;
        fields.user = user;
        return VXAccount(KRTSavedAccount::make(std::move(fields)));
    };
    const auto mock = [](const std::string& user) {
        VXAccount::MockData data;
        data.user = user;
        return VXAccount(std::move(data));
    };
    // The last letter or word of a name is the saved account's identifier: annA and bobA share
    // "a", bobB has "b", and the two ending in None have an empty one. Carl and Dora are mock data
    // without a saved account.
    const VXAccount annA = saved("ann", "a"), bobA = saved("bob", "a"), bobB = saved("bob", "b"), annNone = saved("ann", ""),
                    bobNone = saved("bob", ""), carl = mock("carl"), dora = mock("dora");
    // Identifiers are compared, not users, and a missing one equals another missing one. So annA
    // running makes bobA count as in processing, Carl running makes Dora count, and annNone makes
    // Carl count, while annNone against bobA does not. With nothing running the answer is false
    // before any comparison.
    const struct {
        const char* name;
        std::optional<VXAccount> running;
        VXAccount asked;
        bool processing;
    } cases[] = {
        {"nothing runs", std::nullopt, annA, false},
        {"the running account itself", annA, annA, true},
        {"another account of the same saved account", annA, bobA, true},
        {"another saved account", annA, bobB, false},
        {"mock data against a saved account", carl, annA, false},
        {"two accounts of mock data", carl, dora, true},
        {"a saved account without an identifier against mock data", annNone, carl, true},
        {"mock data against a saved account without an identifier", carl, bobNone, true},
        {"two saved accounts without an identifier", annNone, bobNone, true},
        {"a saved account without an identifier against one with", annNone, bobA, false},
    };
    for (const auto& c : cases) {
        RunningOne manager;
        manager.running = c.running;
        EXPECT_EQ(manager.isProcessing(c.asked), c.processing) << c.name;
    }
}

// An account read from the store again is a new object, and is still known as the running one. A
// bulk session is not acknowledged when it ends but waits for the person.
// acknowledgeCompletedSession then does two things at once: it marks the stored session and
// retires the active one.
TEST_F(AutomaticPasswordChangeManagerTest, TheRunningAccountIsKnownAgainWhenRebuiltAndAFinishedSessionIsAcknowledgedAndRetiredInOneStep) {
    auto proxy = std::make_shared<RecordingProxy>();
    manager->setProxy(proxy);
    ASSERT_EQ(enqueue({ann}, Event::bulkSecurityUpgrade), std::nullopt);
    const auto rebuilt = store->accountStore()->account(ann.id(), false);
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(manager->isProcessing(*rebuilt));
    EXPECT_FALSE(manager->isProcessing(bob));
    EXPECT_FALSE(manager->isProcessing(VXAccount(VXAccount::MockData{})));
    EXPECT_FALSE(manager->hasFinishedSession(std::nullopt)) << "finished while running";

    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(ann.savedAccount()->uniqueIdentifier(), std::string("n3w-Pass")));
    run();
    EXPECT_FALSE(manager->isRunning());
    EXPECT_FALSE(manager->isProcessing(ann));
    // nullopt asks for a finished session of any trigger. A given event has to match the one the
    // tasks were enqueued with, so bulkSecurityUpgrade answers true here and tool false.
    EXPECT_TRUE(manager->hasFinishedSession(std::nullopt));
    EXPECT_TRUE(manager->hasFinishedSession(Event::bulkSecurityUpgrade));
    EXPECT_FALSE(manager->hasFinishedSession(Event::tool));
    const auto id = manager->currentSession()->id();
    ASSERT_FALSE(allSessions(*upgrades).at(0)->isAcknowledged);

    manager->acknowledgeCompletedSession();
    run();
    EXPECT_FALSE(manager->currentActiveSession());
    EXPECT_TRUE(manager->hasRecentSession(ann));
    EXPECT_EQ(allSessions(*upgrades).at(0)->id(), id);
    EXPECT_TRUE(allSessions(*upgrades).at(0)->isAcknowledged);
}

// Two objects stand for one stored session: the one the retired queue holds and the one the load
// reads. The load must bring the outcome that the queue wrote, and a later write from the queue's
// older object must not undo the acknowledgement made through the other.
TEST_F(AutomaticPasswordChangeManagerTest, ASessionReadBackWhileAQueueHoldsItComesWithWhatIsStored) {
    auto proxy = std::make_shared<RecordingProxy>();
    manager->setProxy(proxy);
    ASSERT_EQ(enqueue({ann}, Event::bulkSecurityUpgrade), std::nullopt);
    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(ann.savedAccount()->uniqueIdentifier(), std::string("n3w-Pass")));
    run();
    const auto held = manager->currentSession();
    ASSERT_TRUE(held);
    manager->resetSession();
    manager->loadPastSessionState([] {});
    run();
    // The finished bulk session waits for the person, read as the store holds it: its tasks
    // as the queue wrote them.
    const auto waiting = manager->lastUnacknowledgedSession();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->id(), held->id());
    ASSERT_EQ(waiting->upgradeTasks().size(), 1u);
    // The queue wrote the outcome to the store as the change ended. A load that handed out the
    // session as first enqueued would show Ann's task as unfinished here.
    EXPECT_TRUE(waiting->upgradeTasks()[0].isStagedOrComplete());
    manager->acknowledgeCompletedSession();
    run();
    EXPECT_TRUE(allSessions(*upgrades).at(0)->isAcknowledged);
    // The retired queue's own object writes only what its holder changes: the acknowledgement
    // stays.
    manager->lastCompletedSession()->persistedSession()->usesExtendedProcessing = true;
    security_upgrade_testing::updateSession(*upgrades, manager->lastCompletedSession()->persistedSession());
    EXPECT_TRUE(allSessions(*upgrades).at(0)->isAcknowledged);
    manager->loadPastSessionState([] {});
    run();
    ASSERT_EQ(manager->acknowledgedSessions().size(), 1u);
    EXPECT_EQ(manager->acknowledgedSessions()[0]->id(), held->id());
}

TEST_F(AutomaticPasswordChangeManagerTest, AcknowledgingWhileASessionRunsAcknowledgesTheOneWaitingInstead) {
    const std::string here = KRTDevice::currentDevice().userUniqueDeviceIdentifier();
    auto waiting = KRTSavedAccountSecurityUpgradeSession::make(sessionID("waiting"), outside::Data(32, 7), outside::dispatch::wallNow(), here);
    addSession(*upgrades, waiting);
    manager->setLastUnacknowledgedSession(waiting);
    // The waiting session was made on this device, so it does not refuse the enqueue. Ann gets a
    // session of her own beside it, which leaves the acknowledgement below two sessions to choose
    // from.
    ASSERT_EQ(enqueue({ann}), std::nullopt);
    const auto running = manager->currentSession()->id();
    manager->acknowledgeCompletedSession();
    run();
    EXPECT_FALSE(manager->lastUnacknowledgedSession());
    ASSERT_TRUE(manager->currentSession());
    EXPECT_EQ(manager->currentSession()->id(), running);
    EXPECT_FALSE(manager->currentSession()->isAcknowledged);
    // One comparison covers both stored sessions: the waiting one has to be acknowledged, the
    // running one must not be.
    for (const auto& s : allSessions(*upgrades)) EXPECT_EQ(s->isAcknowledged, s->id() == sessionID("waiting")) << sessionName(s->id());
}

// The session is written straight into the store, so the manager can learn of it only by reading
// again. Two postings in a row lead to no reading at once; it comes after the scheduler's clock
// has moved 500 milliseconds, which advance() does without real waiting.
TEST_F(AutomaticPasswordChangeManagerTest, AChangeOfStoredCredentialsReadsThePastSessionsAgain) {
    auto seen = KRTSavedAccountSecurityUpgradeSession::make(sessionID("seen-elsewhere"), outside::Data(32, 7), outside::dispatch::wallNow(), "another");
    seen->isAcknowledged = true;
    addSession(*upgrades, seen);
    EXPECT_FALSE(manager->hasSessionsInHistory());
    outside::NotificationCenter::defaultCenter().post(std::string(KRTSavedAccountStoreDidChangeNotification));
    outside::NotificationCenter::defaultCenter().post(std::string(KRTSavedAccountStoreDidChangeNotification));
    run();
    EXPECT_FALSE(manager->hasSessionsInHistory()) << "read before the changes were coalesced";
    scheduler.advance(std::chrono::milliseconds(500));
    run();
    EXPECT_TRUE(manager->hasSessionsInHistory());
}

// The setting is read when a request is built. Ann's went out with the classifier on; switching it
// off before her completion changes Bob's request and leaves hers as it was.
TEST_F(AutomaticPasswordChangeManagerTest, TheRequestUsesTheElementActionClassifierUnlessTheDebugSettingTurnsItOff) {
    auto proxy = std::make_shared<RecordingProxy>();
    manager->setProxy(proxy);
    ASSERT_EQ(enqueue({ann, bob}), std::nullopt);
    ASSERT_EQ(proxy->requests.size(), 1u);
    EXPECT_TRUE(proxy->requests[0].first.usesElementActionClassifier);
    store->debugSettingsManager()->setAutomaticPasswordChangeUsesElementActionClassifier(false);
    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(ann.savedAccount()->uniqueIdentifier(), std::string("n3w-Pass")));
    run();
    // Switched back before the fatal assertion on the next line, which could leave the test early
    // with the setting still off.
    store->debugSettingsManager()->setAutomaticPasswordChangeUsesElementActionClassifier(true);
    ASSERT_EQ(proxy->requests.size(), 2u);
    EXPECT_FALSE(proxy->requests[1].first.usesElementActionClassifier);
}

// Takes the place of the desktop's notifications: it keeps what is posted and removed, and the
// handler the notification manager registers, so that a test can play the person opening a
// notification.
struct RecordingNotificationCenter final : outside::notifications::UserNotificationCenter {
    void post(outside::notifications::UserNotification notification, std::function<void(outside::Status)> completion) override {
        posted.push_back(std::move(notification));
        // Answers at once with success, so a session does not wait here for its notification to be
        // scheduled. The completion may be empty, and calling an empty std::function would throw.
        if (completion) completion(outside::Status());
    }
    void setResponseHandler(ResponseHandler newHandler) override { handler = std::move(newHandler); }
    void remove(const std::string& identifier) override { removed.push_back(identifier); }
    ResponseHandler handler;
    std::vector<outside::notifications::UserNotification> posted;
    std::vector<std::string> removed;
};

// A session that runs to its end is told once, with the text made from its results, here the one
// website error. A session ended by a stop posts nothing, since the person ended it.
TEST_F(AutomaticPasswordChangeManagerTest, AnEndedSessionIsToldInANotificationUnlessItWasStopped) {
    const KRTAutomaticPasswordChangeErrorCode websiteError{KRTAutomaticPasswordChangeErrorCodes::websiteError};
    for (const bool stopped : {false, true}) {
        renewManager();
        auto center = std::make_shared<RecordingNotificationCenter>();
        KRTTallykeepNotificationManager::setSharedNotificationManager(KRTTallykeepNotificationManager::make(center));
        manager->setProxy(std::make_shared<RecordingProxy>());
        ASSERT_EQ(enqueue({ann}, Event::bulkSecurityUpgrade), std::nullopt);
        // The stop is forced, so the session ends at once in whatever phase Ann's change is, and
        // the test need not play the browser's part.
        if (stopped) {
            manager->stop(true, [] {});
        } else {
            manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(
                ann.savedAccount()->uniqueIdentifier(), KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::websiteError).error()));
        }
        run();
        ASSERT_FALSE(manager->isRunning());
        if (stopped) {
            EXPECT_TRUE(center->posted.empty());
            continue;
        }
        ASSERT_EQ(center->posted.size(), 1u);
        EXPECT_EQ(center->posted[0].body, KRTAutomaticSecurityUpgradeResults({0, {websiteError}, 0}).message(KRTAutomaticSecurityUpgradeResults::Context::inApp));
    }

    // A session that cannot begin, having no account to change, ends with nothing to tell.
    renewManager();
    auto center = std::make_shared<RecordingNotificationCenter>();
    KRTTallykeepNotificationManager::setSharedNotificationManager(KRTTallykeepNotificationManager::make(center));
    // The queue is put in directly because enqueue would refuse a session without tasks. That way
    // beginProcessing meets a session with no account to start, logs that it cannot begin, and
    // still calls back.
    manager->setCurrentActiveSession(std::make_shared<VXAutomaticPasswordChangeSessionQueue>(
        upgrades, KRTGeneratedVorerodiDtore::sharedStore(),
        std::make_shared<VXSystemKeyBagLockChecker>(KRTKeyBagLockStatusManager::sharedManager()),
        KRTSavedAccountSecurityUpgradeSession::make(sessionID("empty"), outside::Data(32, 1), outside::dispatch::wallNow(), "this")));
    bool ended = false;
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
    manager->beginProcessing([&] { ended = true; });
    run();
    // The sink refers to `logged`, a local of this test. Left installed, it would be called by
    // later log lines after the vector is gone.
    outside::log::setSinkForTesting(nullptr);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(center->posted.empty());
    EXPECT_EQ(logged, (std::vector<std::string>{"Began processing without an active session",
                                               "Could not begin background processing, cleaning up: VXAutomaticPasswordChangeManagerError 3"}));
}

// The work after a completion keeps the manager until the session has ended, and the end waits
// until the completion notification has been scheduled before it clears the command-line flag.
TEST_F(AutomaticPasswordChangeManagerTest, ASessionEndsAfterItsNotificationIsScheduledAlsoWhenTheManagerIsLetGo) {
    // Keeps the completions instead of calling them, so the test decides when a notification
    // counts as scheduled and can look at the state in between.
    class HoldingNotificationCenter final : public outside::notifications::UserNotificationCenter {
    public:
        void post(outside::notifications::UserNotification notification, std::function<void(outside::Status)> completion) override {
            posted.push_back(std::move(notification));
            held.push_back(std::move(completion));
        }
        void setResponseHandler(ResponseHandler) override {}
        std::vector<outside::notifications::UserNotification> posted;
        std::vector<std::function<void(outside::Status)>> held;
    };
    auto center = std::make_shared<HoldingNotificationCenter>();
    KRTTallykeepNotificationManager::setSharedNotificationManager(KRTTallykeepNotificationManager::make(center));
    manager->setProxy(std::make_shared<RecordingProxy>());
    ASSERT_EQ(enqueue({ann}, Event::bulkSecurityUpgrade), std::nullopt);
    // Set after the session has started, as its end is what clears it. The flag therefore serves
    // as the mark that tells whether the end has been reached.
    VXAutomaticPasswordChangeManager::triggeredByTool = true;
    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(
        ann.savedAccount()->uniqueIdentifier(), KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::websiteError).error()));
    VXAutomaticPasswordChangeManagerTestAccess::release(manager);
    run();
    ASSERT_EQ(center->posted.size(), 1u) << "the session did not end once the manager was let go";
    EXPECT_TRUE(VXAutomaticPasswordChangeManager::triggeredByTool) << "the end did not wait for the notification";
    ASSERT_EQ(center->held.size(), 1u);
    // Playing the scheduled notification lets the end go on. The flag is cleared in the run() that
    // follows, although the test has let go of its manager by now.
    center->held.front()(outside::Status());
    run();
    EXPECT_FALSE(VXAutomaticPasswordChangeManager::triggeredByTool);

    // Results with nothing to tell post nothing, and the one who waits is still answered.
    std::optional<outside::Status> answered;
    KRTTallykeepNotificationManager::make(center)->scheduleAutomaticPasswordChangeCompletionNotification(
        KRTAutomaticSecurityUpgradeResults{0, {}, 1}, [&](outside::Status status) { answered = status; });
    ASSERT_TRUE(answered.has_value()) << "the scheduling never answered";
    EXPECT_TRUE(answered->ok());
    EXPECT_EQ(center->posted.size(), 1u);
}

// Three things must hold when a request is built: the testing switch, a notification manager, and
// an authorization that is not a refusal; not yet decided is good enough. The loop's second half
// adds a fourth: the session must not have had a request left unanswered.
TEST_F(AutomaticPasswordChangeManagerTest, TypedInCodesAreOfferedOnlyWithTheirTestingSwitchWhileThePersonCanBeToldAndAnswers) {
    const struct {
        const char* name;
        bool switchOn, notifies;
        std::optional<std::int64_t> status;
        bool expected;
    } cases[] = {
        {"switch on, not yet decided", true, true, std::nullopt, true},
        {"switch on, allowed", true, true, KRTTallykeepNotificationAuthorizationStatusAuthorized, true},
        {"switch off", false, true, std::nullopt, false},
        {"notifications refused", true, true, KRTTallykeepNotificationAuthorizationStatusDenied, false},
        {"no notifications at all", true, false, std::nullopt, false},
    };
    const char* statusKey = "TallykeepNotificationAuthorizationStatus";
    for (const auto& c : cases) {
        // A removed key stands for a person who has not been asked yet. It has to be removed and
        // not left, because the case before may have stored a status.
        if (c.status) vx_defaults()->setInteger(*c.status, statusKey);
        else vx_defaults()->removeObject(statusKey);
        store->debugSettingsManager()->setAutomaticPasswordChangeManualOneTimeCodesEnabled(c.switchOn);
        renewManager();
        KRTTallykeepNotificationManager::setSharedNotificationManager(
            c.notifies ? KRTTallykeepNotificationManager::make(std::make_shared<RecordingNotificationCenter>()) : nullptr);
        auto proxy = std::make_shared<RecordingProxy>();
        manager->setProxy(proxy);
        ASSERT_EQ(enqueue({ann, bob}), std::nullopt) << c.name;
        ASSERT_EQ(proxy->requests.size(), 1u) << c.name;
        EXPECT_EQ(proxy->requests[0].first.supportsManualOneTimeCodes, c.expected) << c.name;
        if (!c.expected) continue;
        // A request left unanswered past the grace period: the next account gets no typed-in codes.
        const auto annID = ann.savedAccount()->uniqueIdentifier();
        manager->automaticPasswordChangeDidUpdate(annID, KRTAutomaticPasswordChangePhase::waitingForManualOneTimeCodeEntry);
        // Advancing by exactly the grace period is enough: a request of that age already counts as
        // ignored when Ann's change ends and Bob's request is built.
        scheduler.advance(std::chrono::seconds(static_cast<long>(VXAutomaticPasswordChangeSessionQueue::manualOneTimeCodeRequestGracePeriod)));
        manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(annID, std::string("n3w-Pass")));
        run();
        ASSERT_EQ(proxy->requests.size(), 2u) << c.name;
        EXPECT_FALSE(proxy->requests[1].first.supportsManualOneTimeCodes) << c.name;
    }
    // The status and the switch outlive the loop's managers, so both are put back for the tests
    // that follow.
    vx_defaults()->removeObject(statusKey);
    store->debugSettingsManager()->setAutomaticPasswordChangeManualOneTimeCodesEnabled(false);
}

// The counts tell the story. Reports at 0 and 5 seconds post two notifications, and moving on
// takes both back. A third is left for 20 seconds and taken back too; the next report posts
// nothing, so the count stays at 3. After the person responds, the next report posts the fourth.
TEST_F(AutomaticPasswordChangeManagerTest, ACodeTheWebsiteWaitsForIsAskedInANotificationTakenBackWhenTheRequestEnds) {
    using Phase = KRTAutomaticPasswordChangePhase;
    auto center = std::make_shared<RecordingNotificationCenter>();
    KRTTallykeepNotificationManager::setSharedNotificationManager(KRTTallykeepNotificationManager::make(center));
    manager->setProxy(std::make_shared<RecordingProxy>());
    ASSERT_EQ(enqueue({ann, bob}), std::nullopt);
    const auto annID = ann.savedAccount()->uniqueIdentifier();
    const auto report = [&](Phase phase) {
        manager->automaticPasswordChangeDidUpdate(annID, phase);
        run();
    };

    // Each report of the phase asks again while the request is young.
    report(Phase::waitingForManualOneTimeCodeEntry);
    scheduler.advance(std::chrono::seconds(5));
    report(Phase::waitingForManualOneTimeCodeEntry);
    ASSERT_EQ(center->posted.size(), 2u);
    EXPECT_EQ(center->posted[0].title, ann.effectiveTitle());
    report(Phase::navigating);
    // Compared as sets, because the order in which the two are taken back does not matter here.
    // The size check after it makes sure that neither was taken back twice.
    EXPECT_EQ(std::set<std::string>(center->removed.begin(), center->removed.end()),
              (std::set<std::string>{center->posted[0].identifier, center->posted[1].identifier}));
    EXPECT_EQ(center->removed.size(), 2u);

    // Left unanswered past the grace period: taken back, and not asked again this session.
    report(Phase::waitingForManualOneTimeCodeEntry);
    scheduler.advance(std::chrono::seconds(20));
    report(Phase::navigating);
    ASSERT_EQ(center->posted.size(), 3u);
    ASSERT_FALSE(center->removed.empty());
    EXPECT_EQ(center->removed.back(), center->posted[2].identifier);
    report(Phase::waitingForManualOneTimeCodeEntry);
    EXPECT_EQ(center->posted.size(), 3u);

    // Once the person responds, asking starts again; the account's end takes it back.
    manager->noteUserRespondedToOneTimeCodeRequest();
    report(Phase::waitingForManualOneTimeCodeEntry);
    ASSERT_EQ(center->posted.size(), 4u);
    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(annID, std::string("n3w-Pass")));
    run();
    ASSERT_FALSE(center->removed.empty());
    EXPECT_EQ(center->removed.back(), center->posted[3].identifier);
}

TEST_F(AutomaticPasswordChangeManagerTest, OpeningTheCodeNotificationAsksForTheCodeUntilTheRequestHasEnded) {
    // Keeps the type of each response that gets through, which is how the test sees whether
    // opening a notification led to anything. The other callback of the delegate has no part here.
    struct Responses final : KRTTallykeepNotificationManagerDelegate {
        void notificationManagerCouldNotFindSavedAccountMatchingNotificationPayload(KRTTallykeepNotificationManager&) override {}
        void notificationManagerDidReceiveResponse(KRTTallykeepNotificationManager&, std::int64_t, std::int64_t type,
                                                   const outside::Value::Dictionary&) override {
            types.push_back(type);
        }
        std::vector<std::int64_t> types;
    };
    auto center = std::make_shared<RecordingNotificationCenter>();
    auto responses = std::make_shared<Responses>();
    KRTTallykeepNotificationManager::setSharedNotificationManager(KRTTallykeepNotificationManager::make(center));
    KRTTallykeepNotificationManager::sharedNotificationManager()->setDelegate(responses);
    manager->setProxy(std::make_shared<RecordingProxy>());
    ASSERT_EQ(enqueue({ann}), std::nullopt);
    const auto annID = ann.savedAccount()->uniqueIdentifier();
    // Plays the person opening the notification posted at that position: it calls the handler the
    // notification manager registered, with the identifier of that notification and the default
    // action.
    const auto open = [&](std::size_t posted) {
        ASSERT_TRUE(center->handler);
        center->handler(center->posted.at(posted).identifier, outside::notifications::UserNotificationResponse::DefaultAction);
        run();
    };

    manager->automaticPasswordChangeDidUpdate(annID, KRTAutomaticPasswordChangePhase::waitingForManualOneTimeCodeEntry);
    run();
    open(0);
    EXPECT_EQ(responses->types, std::vector<std::int64_t>{KRTTallykeepNotificationTypeVerificationCodeRequest});

    manager->automaticPasswordChangeDidUpdate(annID, KRTAutomaticPasswordChangePhase::waitingForManualOneTimeCodeEntry);
    // Moving on to changingPassword ends the second request before its notification is opened.
    // Opening it afterwards still reaches the handler, but the delegate hears of nothing, so the
    // count of types stays at 1.
    manager->automaticPasswordChangeDidUpdate(annID, KRTAutomaticPasswordChangePhase::changingPassword);
    run();
    open(1);
    EXPECT_EQ(responses->types.size(), 1u) << "a request that has ended asks for nothing";
}

// The manager waits for the notification twice: before it sends Bob's request, and again before it
// ends the session. Each wait is checked first without a posting, to show that nothing goes on by
// itself.
TEST_F(AutomaticPasswordChangeManagerTest, AdvancingByHandWaitsForTheNotificationAfterEachAccountOnInternalInstalls) {
    if (!KRTFeatureAvailability::isInternalInstall()) GTEST_SKIP() << "the switch is read on internal installs only";
    store->debugSettingsManager()->setAutomaticPasswordChangeShouldAdvanceManually(true);
    auto proxy = std::make_shared<RecordingProxy>();
    manager->setProxy(proxy);
    ASSERT_EQ(enqueue({ann, bob}), std::nullopt);
    // Over the session bus the notification comes back from another thread.
    const auto postAndAwait = [&](const std::function<bool()>& resumed) {
        outside::ipc::SystemNotificationCenter::shared().post(std::string(VXAutomaticPasswordChangeManager::advanceAutomaticPasswordChangeNotificationName));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!resumed() && std::chrono::steady_clock::now() < deadline) {
            run();
            std::this_thread::yield();
        }
        // Asked once more after the loop, so a posting that was not taken up within 20 seconds
        // gives false and fails the caller's check rather than hanging the test.
        return resumed();
    };
    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(ann.savedAccount()->uniqueIdentifier(), std::string("n3w-Pass")));
    run();
    EXPECT_EQ(proxy->requests.size(), 1u) << "nothing is sent before the notification";
    ASSERT_TRUE(postAndAwait([&] { return proxy->requests.size() == 2; }));

    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(bob.savedAccount()->uniqueIdentifier(), std::string("n3w-Pass")));
    run();
    EXPECT_TRUE(proxy->cleanUps.empty()) << "the session ends only after the notification";
    EXPECT_TRUE(postAndAwait([&] { return proxy->cleanUps == std::vector<bool>{true}; }));
    store->debugSettingsManager()->setAutomaticPasswordChangeShouldAdvanceManually(false);
}

TEST_F(AutomaticPasswordChangeManagerTest, StartingASessionRecordsWhenChangesLastRan) {
    vx_defaults()->removeObject(KRTLastRunAutomaticSecurityUpgradeDateKey);
    // Moves the clock away from the time the fixture was set up. A date taken when the manager was
    // made would then be 90 seconds off and fail the comparison.
    scheduler.advance(std::chrono::seconds(90));
    const auto started = outside::dispatch::wallNow();
    manager->setProxy(std::make_shared<RecordingProxy>());
    ASSERT_EQ(enqueue({ann}), std::nullopt);
    EXPECT_EQ(vx_defaults()->dateForKey(KRTLastRunAutomaticSecurityUpgradeDateKey), started);
    vx_defaults()->removeObject(KRTLastRunAutomaticSecurityUpgradeDateKey);
}

// The name is what stands between a single plus sign and the at sign. An unknown name, a second
// plus sign, a missing at sign, no plus sign or no user name at all falls back to the first test
// site, so the method has an answer for each of these.
TEST(AutomaticPasswordChangeDebugSiteChoice, TheUserNameNamesTheTestSiteAfterAPlusSign) {
    const auto& sites = VXAutomaticPasswordChangeDebugSite::allCases();
    const std::string named(sites[1].rawValue());
    const struct {
        std::optional<std::string> userName;
        VXAutomaticPasswordChangeDebugSite expected;
    } cases[] = {
        {"tester+" + named + "@mail.example", sites[1]},
        {"tester+" + named + "+more@mail.example", sites[0]},
        {"tester+no-such-site@mail.example", sites[0]},
        {"tester@mail.example", sites[0]},
        {"tester+" + named, sites[0]},
        {std::nullopt, sites[0]},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VXAutomaticPasswordChangeManager::debugSite(c.userName).value(), c.expected.value()) << c.userName.value_or("<none>");
}

// The start-up task keeps a manager let go while it waits for the fraud targets until it has
// set the e-mail provider domains.
TEST_F(AutomaticPasswordChangeManagerTest, TheStartUpTaskHoldsTheManagerUntilItHasTheMailProviderDomains) {
    // Held by shared pointer because the source installed below captures it and stays installed
    // until TearDown, after this test's locals are gone.
    struct HeldProviders {
        KRTPasswordWarningTopFraudTargetsManager::Completion answer;
    };
    auto providers = std::make_shared<HeldProviders>();
    // The source keeps the completion instead of answering, which leaves the start-up task waiting
    // for as long as the test wants. It is set before make(), since the task asks as the manager
    // is made.
    KRTPasswordWarningTopFraudTargetsManager::setSource([providers](auto completion) { providers->answer = std::move(completion); });
    auto made = VXAutomaticPasswordChangeManager::make();
    std::weak_ptr<VXAutomaticPasswordChangeManager> weak = made;
    run();
    ASSERT_TRUE(providers->answer) << "the fraud targets were never asked for";
    VXAutomaticPasswordChangeManagerTestAccess::release(made);
    ASSERT_FALSE(weak.expired()) << "the manager went before it had the domains";
    KRTPasswordWarningTopFraudTargets targets;
    targets.emailProviderFraudTargets = {"mail.example"};
    EXPECT_TRUE(weak.lock()->emailProviderDomains().empty());
    providers->answer(std::move(targets));
    // The kept completion may itself hold the waiting task and through it the manager, so it is
    // dropped before the weak pointer is expected to have expired.
    providers->answer = nullptr;
    run();
    EXPECT_TRUE(weak.expired()) << "the task kept the manager after setting the domains";
}

// The account lies on the test sites' host and its user name names the second site. On an internal
// install the request goes to that site's own address; on any other the plus sign means nothing,
// and the usual change-password address of the host is used.
TEST_F(AutomaticPasswordChangeManagerTest, ATestSitesAccountStartsOnItsTestSiteOnInternalInstallsOnly) {
    const auto site = VXAutomaticPasswordChangeDebugSite::allCases()[1];
    const auto host = *outside::URL::parse(std::string(VXAutomaticPasswordChangeDebugSite::kTestSiteBase))->host();
    const auto tester = save("tester+" + std::string(site.rawValue()) + "@mail.example", host);
    auto proxy = std::make_shared<RecordingProxy>();
    manager->setProxy(proxy);
    ASSERT_EQ(enqueue({tester}), std::nullopt);
    run();
    ASSERT_EQ(proxy->requests.size(), 1u);
    // Read from the account store again, because `tester` is a copy from before the session and
    // would not show a password written since.
    const auto stored = store->accountStore()->account(tester.id(), false);
    ASSERT_TRUE(stored && stored->savedAccount());
    if (KRTFeatureAvailability::isInternalInstall()) {
        EXPECT_EQ(proxy->requests[0].first.url.absoluteString(), site.url(false, false, false).absoluteString());
    } else {
        EXPECT_EQ(proxy->requests[0].first.url.absoluteString(), "https://" + host + "/.well-known/change-password");
    }
    // The test site's password is set through the process's shared saved-account store (the
    // one the app's account store is over), never through this test's own store.
    EXPECT_EQ(stored->savedAccount()->password(), "Horse-Battery-Staple-7");
}

// Records the ends of automatic changes it hears of.
struct RecordingAnalytics final : KRTAnalyticsLogger {
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void didFinishAutomaticallyChangingPasswordForURL(const std::string& url, bool success, std::int64_t code) override {
        // Keeps the three values as they arrive: the address, whether the change succeeded, and
        // the code, which is 0 for a success.
        finished.emplace_back(url, success, code);
    }
    std::vector<std::tuple<std::string, bool, std::int64_t>> finished;
};

// One report is made for each change as it ends, not one for the session. Ann's success is
// reported with code 0, Bob's failure with the code of its error, both with the address their
// request went to.
TEST_F(AutomaticPasswordChangeManagerTest, EachChangeThatEndsIsReportedWithItsSitesChangePasswordAddress) {
    auto analytics = std::make_shared<RecordingAnalytics>();
    KRTAnalyticsLogger::setSharedLogger(analytics);
    auto proxy = std::make_shared<RecordingProxy>();
    manager->setProxy(proxy);
    ASSERT_EQ(enqueue({ann, bob}), std::nullopt);
    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(ann.savedAccount()->uniqueIdentifier(), std::string("n3w-Pass")));
    run();
    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(
        bob.savedAccount()->uniqueIdentifier(), KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::websiteError).error()));
    run();
    KRTAnalyticsLogger::setSharedLogger(nullptr);
    using Report = std::tuple<std::string, bool, std::int64_t>;
    EXPECT_EQ(analytics->finished, (std::vector<Report>{{"https://shop.example/.well-known/change-password", true, 0},
                                                        {"https://mail.example/.well-known/change-password", false,
                                                         KRTAutomaticPasswordChangeErrorCodes::websiteError}}));
}

// A session of one account's details is acknowledged as it ends. The queue is still the current
// one afterwards, so saving skipped accounts writes the same session again, and that write must
// carry the acknowledgement instead of the older unacknowledged state.
TEST_F(AutomaticPasswordChangeManagerTest, ASessionAcknowledgedAsItEndsStaysAcknowledgedThroughLaterWrites) {
    auto proxy = std::make_shared<RecordingProxy>();
    manager->setProxy(proxy);
    ASSERT_EQ(enqueue({ann}), std::nullopt);
    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(ann.savedAccount()->uniqueIdentifier(), std::string("n3w-Pass")));
    run();
    ASSERT_TRUE(allSessions(*upgrades).at(0)->isAcknowledged);
    manager->saveSkippedAccounts({"u-9"}, [] {});
    run();
    EXPECT_EQ(allSessions(*upgrades).at(0)->skippedAccountUUIDs, std::set<std::string>{"u-9"});
    EXPECT_TRUE(allSessions(*upgrades).at(0)->isAcknowledged) << "a later write undid the acknowledgement";
}

// Nine accounts: Ann, Bob and seven more, the seven marked as timed out by hand. Ann's own
// time-out is the eighth, and then the session gives up: Bob fails with keepsTimingOut without a
// request of his own, and the clean-up is told false.
TEST_F(AutomaticPasswordChangeManagerTest, ASessionThatKeepsTimingOutFailsTheAccountsStillWaiting) {
    auto proxy = std::make_shared<RecordingProxy>();
    manager->setProxy(proxy);
    std::vector<VXAccount> accounts{ann, bob};
    for (int i = 0; i < 7; ++i) accounts.push_back(save("user" + std::to_string(i), "slow.example"));
    ASSERT_EQ(enqueue(accounts, Event::bulkSecurityUpgrade), std::nullopt);
    const auto timedOut = KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::timedOut);
    // Seven changes already ran out of time.
    auto session = manager->currentActiveSession();
    // Starts at 2 to leave out Ann, whose change is the one running, and Bob, who has to be still
    // waiting when the session gives up.
    for (std::size_t i = 2; i < accounts.size(); ++i) {
        // The entry is copied out of the queue, so updating its task changes nothing in the
        // session until updateEntry puts it back.
        auto entry = *session->taskAndAccount(accounts[i].id());
        entry.task.update(Task::Status::failureStagedInVaultring(timedOut.code));
        QueueLibrary::updateEntry(*session, entry.task, entry.account);
    }
    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(ann.savedAccount()->uniqueIdentifier(), timedOut.error()));
    run();
    EXPECT_EQ(proxy->requests.size(), 1u);
    EXPECT_FALSE(manager->isRunning());
    EXPECT_EQ(manager->status(bob)->error(), KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCodes::keepsTimingOut});
    EXPECT_EQ(proxy->cleanUps, std::vector<bool>{false});
}

// The state counts as loaded once both the stored sessions and the request limit have been read,
// and its readers are told a single time. The limit of 6 can only have come from the client set
// here, as the manager starts from 0.
TEST_F(AutomaticPasswordChangeManagerTest, TheFirstLoadReadsThePastSessionsAndTheLimitBeforeItCountsAsLoaded) {
    manager->setDuvevudEzoraVidazovClient(std::make_shared<KRTAutomaticPasswordChangeRequestLimitService>(upgrades, 6));
    useLanguageModel();
    auto past = KRTSavedAccountSecurityUpgradeSession::make(sessionID("past"), outside::Data(32, 1), outside::dispatch::wallNow(), "this");
    past->isAcknowledged = true;
    addSession(*upgrades, past);
    EXPECT_FALSE(manager->hasLoadedSessionStateAndRecommendations());
    Follow<bool> loadedHeard([&] { return manager->hasLoadedSessionStateAndRecommendations(); });
    bool done = false;
    manager->initializeState([&] { done = true; });
    run();
    ASSERT_TRUE(done);
    EXPECT_TRUE(manager->hasLoadedSessionStateAndRecommendations());
    EXPECT_EQ(loadedHeard.heard, std::vector<bool>{true});
    EXPECT_EQ(manager->acknowledgedSessions().size(), 1u);
    EXPECT_EQ(manager->qvkRequestLimit(), 6u);
}

// The model service is asked only while the default language model, as it is at that moment,
// can be used; its client is made on the first such fetch, and one that cannot be made is given
// up for the life of the manager.
TEST_F(AutomaticPasswordChangeManagerTest, RequestLimitsNeedAUsableLanguageModelAndAClientThatCouldBeMade) {
    // The messages are collected because both failures look alike from outside, a limit of 0. The
    // log is what shows which of the two happened, and how often.
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.push_back(r.message); });
    const auto fetch = [&] {
        std::optional<std::uint64_t> limit;
        manager->fetchRequestLimits([&](std::uint64_t l) { limit = l; });
        run();
        return limit;
    };
    const auto logs = [&](std::string_view prefix) {
        return std::count_if(logged.begin(), logged.end(), [&](const std::string& m) { return m.starts_with(prefix); });
    };
    // No model is configured yet, so the manager answers 0 without making a client. That is not
    // the lasting kind of failure: the model is looked at again at the next fetch.
    EXPECT_EQ(fetch(), std::optional<std::uint64_t>(0));
    EXPECT_EQ(logs("Language models are unavailable: unavailable (featuresNotEnabled)"), 1);
    EXPECT_FALSE(manager->duvevudEzoraVidazovClient());

    useLanguageModel();
    KRTSavedAccountSecurityUpgradeStore::installSharedStore(nullptr);
    // Without a shared upgrade store the client cannot be made. The failure is remembered, so the
    // fetch after the store is back still gives 0 and the message is logged once for both fetches.
    EXPECT_EQ(fetch(), std::optional<std::uint64_t>(0));
    KRTSavedAccountSecurityUpgradeStore::installSharedStore(upgrades);
    EXPECT_EQ(fetch(), std::optional<std::uint64_t>(0));
    EXPECT_EQ(logs("Could not create QVK client: "), 1);
    EXPECT_FALSE(manager->duvevudEzoraVidazovClient());

    // A new manager makes its client over the process's store, where nothing was used yet.
    renewManager();
    // Nothing has been used in this store, so the limit is the full number of requests needed for
    // the largest batch of changes. The new manager has no failed attempt to remember.
    EXPECT_EQ(fetch(), std::optional<std::uint64_t>(manager->numberOfQVKRequests(manager->maximumAutomaticUpgrades())));
    EXPECT_TRUE(manager->duvevudEzoraVidazovClient());
    outside::log::setSinkForTesting(nullptr);
}

// Availability is that of the default model the manager holds, whatever its settings say now.
TEST_F(AutomaticPasswordChangeManagerTest, AvailabilityIsThatOfTheHeldDefaultModel) {
    using outside::lm::LanguageModel;
    useLanguageModel();
    // The model was configured after the manager had been made, and the manager still answers for
    // the one it took then. Settings written later have no say until another model is set.
    EXPECT_FALSE(manager->availability().isAvailable);
    EXPECT_EQ(manager->availability().reason, outside::lm::Availability::UnavailableReason::FeaturesNotEnabled);
    Follow<std::shared_ptr<LanguageModel>> models([&] { return manager->systemDefaultModel(); });
    const auto ready = LanguageModel::make(outside::lm::ScriptedBackend::make({}));
    manager->setSystemDefaultModel(ready);
    manager->setSystemDefaultModel(ready);
    // Setting the same model twice is told once. The browser road behaves differently: there an
    // assignment of the road already held is told again.
    EXPECT_EQ(models.heard.size(), 1u);
    EXPECT_EQ(manager->availability(), outside::lm::Availability::available());
    manager->setSystemDefaultModel(LanguageModel::unavailable(
        outside::lm::Availability::unavailable(outside::lm::Availability::UnavailableReason::ModelNotReady, "warming up")));
    EXPECT_EQ(manager->availability(), outside::lm::Availability::unavailable(outside::lm::Availability::UnavailableReason::ModelNotReady, "warming up"));
}

TEST_F(AutomaticPasswordChangeManagerTest, ANewRequestLimitRecomputesTheOfferedChangesAndAnEqualOneDoesNot) {
    // Counts the recomputations and then does the real one, so the manager behaves as usual while
    // the test watches how often it is triggered.
    struct CountingManager : VXAutomaticPasswordChangeManager {
        int recomputed = 0;
        void recomputeAutomaticPasswordChangeRecommendations() override {
            ++recomputed;
            VXAutomaticPasswordChangeManager::recomputeAutomaticPasswordChangeRecommendations();
        }
    };
    auto counting = VXAutomaticPasswordChangeManager::make<CountingManager>();
    // From the starting limit to 9 makes one recomputation, 9 again makes none, and 3 makes the
    // second.
    counting->setQVKRequestLimit(9);
    EXPECT_EQ(counting->recomputed, 1);
    counting->setQVKRequestLimit(9);
    EXPECT_EQ(counting->recomputed, 1);
    counting->setQVKRequestLimit(3);
    EXPECT_EQ(counting->recomputed, 2);
    // This manager is not the fixture's, so TearDown does not break the ring between it and its
    // background task manager; without this line both would stay alive.
    VXAutomaticPasswordChangeManagerTestAccess::releaseBackgroundTaskManager(*counting);
}

TEST_F(AutomaticPasswordChangeManagerTest, ChangesMayRunWhileTheRequestsUsedTodayLeaveRoomForOne) {
    // 3 requests a change; an allowance of 6 leaves room for one change after one attempt.
    manager->setDuvevudEzoraVidazovClient(std::make_shared<KRTAutomaticPasswordChangeRequestLimitService>(upgrades, 6));
    useLanguageModel();
    auto task = Task::make(sessionID("s"), "u-1", "this", Event::tool, {}, std::nullopt, 0, true, std::nullopt, false, 1, outside::dispatch::wallNow());
    addSession(*upgrades, storedSession(KRTSavedAccountSecurityUpgradeSession::make(sessionID("s"), outside::Data(32, 1), outside::dispatch::wallNow(), "this"), {task}));
    // The flag chooses between reading the limit again and using the one last read. Without an
    // answer the helper returns false, but the failed expectation has been recorded by then.
    const auto canRun = [&](bool refresh) {
        std::optional<bool> answer;
        manager->canPerformAutomaticPasswordChanges(refresh, [&](bool ok) { answer = ok; });
        run();
        EXPECT_TRUE(answer) << "no answer";
        return answer.value_or(false);
    };
    // The feature is off: nothing runs, and the limit is not read.
    EXPECT_FALSE(canRun(true));
    // The client would have allowed 3. The 0 shows that a feature switched off is noticed before
    // the limit is asked for.
    EXPECT_EQ(manager->qvkRequestLimit(), 0u);

    vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
    EXPECT_TRUE(canRun(true));
    EXPECT_EQ(manager->qvkRequestLimit(), 3u);
    EXPECT_TRUE(manager->canPerformAutomaticPasswordChangesWithCachedLimits());

    // A second attempt uses the rest; the cached answer holds until the limit is read again.
    task.attemptCount = 2;
    upgrades->updateTask(task, [](outside::Result<void>) {});
    // With the cached 3 there is still room for one change, so the answer stays yes. The next call
    // reads again: an allowance of 6 less two attempts of 3 requests leaves 0, and the answer
    // becomes no.
    EXPECT_TRUE(canRun(false));
    EXPECT_FALSE(canRun(true));
    EXPECT_FALSE(manager->canPerformAutomaticPasswordChangesWithCachedLimits());
    vx_defaults()->setBool(false, "KRTAutomaticPasswordChangesEnabled");
}

// The first check reads 6. The attempt added to the store then makes the true figure 3, but the
// manager keeps to its 6 until a check finds the last reading too old, which is what makes the
// moment of reading visible.
TEST_F(AutomaticPasswordChangeManagerTest, TheLimitIsReadAgainOnlyWhenTheLastReadIsMoreThanTenMinutesOld) {
    vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
    manager->setDuvevudEzoraVidazovClient(std::make_shared<KRTAutomaticPasswordChangeRequestLimitService>(upgrades, 6));
    useLanguageModel();
    std::optional<bool> answer;
    manager->canPerformAutomaticPasswordChanges([&](bool ok) { answer = ok; });
    run();
    ASSERT_EQ(answer, true);
    ASSERT_EQ(manager->qvkRequestLimit(), 6u) << "the parameterless check reads the limit";

    // One attempt spends three requests; only a read sees it.
    addSession(*upgrades, storedSession(KRTSavedAccountSecurityUpgradeSession::make(sessionID("s"), outside::Data(32, 1), outside::dispatch::wallNow(), "this"),
                                         {Task::make(sessionID("s"), "u-1", "this", Event::tool, {}, std::nullopt, 0, true, std::nullopt, false, 1, outside::dispatch::wallNow())}));
    // The seconds add up: after 600 the reading is exactly ten minutes old and is still used,
    // giving 6. One second more makes it 601, the limit is read again, and the attempt stored
    // above brings it to 3.
    const struct {
        int seconds;
        std::uint64_t limit;
    } steps[] = {{600, 6}, {1, 3}};
    for (const auto& step : steps) {
        scheduler.advance(std::chrono::seconds(step.seconds));
        manager->canPerformAutomaticPasswordChangesRefreshingLimitsIfNecessary([](bool) {});
        run();
        EXPECT_EQ(manager->qvkRequestLimit(), step.limit) << step.seconds;
    }
    vx_defaults()->setBool(false, "KRTAutomaticPasswordChangesEnabled");
}

// The two checks differ under a simulated session. The one that calls back still asks whether the
// feature is on, so it follows `on`. The one for the cached limit answers yes in both turns,
// although the allowance is 0.
TEST_F(AutomaticPasswordChangeManagerTest, TheSimulatedSessionLetsChangesRunOnlyWhileTheFeatureIsOn) {
    if (!KRTFeatureAvailability::isInternalInstall()) GTEST_SKIP() << "the switch is read on internal installs only";
    KRTProcessInfo::setRunsInPasswordManagerTestMode(true);
    vx_defaults()->setBool(true, VXAutomaticPasswordChangeManager::debugSimulateActiveSessionKey);
    manager->setDuvevudEzoraVidazovClient(std::make_shared<KRTAutomaticPasswordChangeRequestLimitService>(upgrades, 0));
    for (const bool on : {false, true}) {
        vx_defaults()->setBool(on, "KRTAutomaticPasswordChangesEnabled");
        std::optional<bool> answer;
        manager->canPerformAutomaticPasswordChanges(true, [&](bool ok) { answer = ok; });
        run();
        EXPECT_EQ(answer, on);
        EXPECT_TRUE(manager->canPerformAutomaticPasswordChangesWithCachedLimits()) << "whatever the limit";
    }
    // The feature, the simulated session and test mode are all process-wide, so each is put back
    // before the next test.
    vx_defaults()->setBool(false, "KRTAutomaticPasswordChangesEnabled");
    vx_defaults()->removeObject(VXAutomaticPasswordChangeManager::debugSimulateActiveSessionKey);
    KRTProcessInfo::setRunsInPasswordManagerTestMode(false);
}

// The browser's launch agent and the browser's change endpoints as the proxy reaches them, in
// this process on the agent's named service. Each prewarm serves a new endpoint that notes what
// it is sent; the agent may answer with an error or with nothing, or keep its answers until told.
struct StandInBrowserSide final : outside::ipc::ListenerDelegate {
    // The three ways the launch agent can reply to a prewarm. `nothing` is a reply that came but
    // holds neither an endpoint nor an error, which the proxy has to treat as a failure of its
    // own.
    enum class Answer { endpoint, error, nothing };

    // The table is set before resume(), so that no call can arrive on a connection that has
    // nothing to serve it. The connection is also kept in `agents`, which lets a test count how
    // many look-ups are still open.
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& agent) override {
        {
            std::lock_guard lock(mutex);
            agents.push_back(agent);
        }
        auto table = std::make_shared<outside::ipc::MethodTable>();
        // The method refers to this object without owning it, so the object has to outlive its
        // connections. The fixture sees to that: it ends the listener and the browsers in TearDown
        // while it still holds `side`.
        table->on(std::string(KRTAutomaticPasswordChangeConnection::kPrewarmSelector), [this](outside::ipc::Invocation& call) { prewarm(call.reply); });
        agent->setExportedInterface(KRTAutomaticPasswordChangeConnection::requestServingInterface());
        agent->setExportedObject(table);
        agent->resume();
        return true;
    }
    void prewarm(outside::ipc::ReplyBlock reply) {
        std::unique_lock lock(mutex);
        ++prewarms;
        if (holdReplies) return heldReplies.push_back(std::move(reply));
        // The mode is copied and the lock given back before replying. serveBrowser takes the same
        // mutex, which is not recursive, so replying with an endpoint under the lock would never
        // return.
        const auto how = answer;
        lock.unlock();
        // A reply is a pair, the endpoint first and the error second. An empty value in both
        // places is the `nothing` case; the line for an endpoint leaves the second one empty.
        if (how == Answer::error) return reply({outside::Value(), outside::Value(agentError())});
        if (how == Answer::nothing) return reply({outside::Value(), outside::Value()});
        reply({serveBrowser(), outside::Value()});
    }
    // A new browser endpoint: one end is served here, the other is the answer.
    outside::Value serveBrowser() {
        namespace connection = KRTAutomaticPasswordChangeConnection;
        int ends[2];
        // Packets on this kind of socket keep their boundaries, so one message arrives as one
        // read. The close-on-exec flag keeps both ends out of programs started meanwhile, whose
        // copy would hold the connection open after its owner closed it.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return {};
        // Owned from here on, so the early return below closes this end as well. The other end has
        // been handed to the connection being adopted.
        outside::OwnedFd theirs(ends[0]);
        auto browser = outside::ipc::Connection::adopt(outside::OwnedFd(ends[1]));
        if (!browser) return {};
        auto table = std::make_shared<outside::ipc::MethodTable>();
        // An argument that is missing its text is noted as a question mark, so a request of the
        // wrong shape shows up in the list the tests compare instead of being passed over.
        const auto text = [](const outside::Value& v) { return v.asString() ? *v.asString() : std::string("?"); };
        table->on(std::string(connection::kStartSelector), [this](outside::ipc::Invocation& call) {
            const auto context = connection::decodeRequestContext(call.arguments.at(0));
            note("start " + (context ? context->savedAccountUUID : std::string("?")));
        });
        table->on(std::string(connection::kCancelSelector), [this, text](outside::ipc::Invocation& call) { note("cancel " + text(call.arguments.at(0))); });
        table->on(std::string(connection::kProvideManualOneTimeCodeSelector), [this, text](outside::ipc::Invocation& call) {
            note("code " + text(call.arguments.at(0)) + " " + text(call.arguments.at(1)));
        });
        (*browser)->setExportedInterface(connection::requestHandlingInterface());
        (*browser)->setRemoteObjectInterface(connection::controllerStatusObserverInterface());
        (*browser)->setExportedObject(table);
        (*browser)->resume();
        std::lock_guard lock(mutex);
        // Kept so that a test can later close this end or ask whether the other side has. The
        // positions follow the order of serving, so index 0 is the first browser.
        browsers.push_back(*browser);
        return outside::Value(outside::Value::Descriptor(std::make_shared<const outside::OwnedFd>(std::move(theirs))));
    }
    // The launch agent's refusal, with a detail of its own.
    static outside::Error agentError() {
        // The detail is put in so that it can be looked for: the test of failed requests checks
        // that no log line contains it, while the domain and code are logged.
        return KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::notAuthorized,
                                               {{std::string(outside::ErrorKey::debugDescription), outside::Value("agent-side detail")}})
            .error();
    }
    void note(std::string request) {
        std::lock_guard lock(mutex);
        requests.push_back(std::move(request));
    }
    // The answers kept, given now.
    void answerHeld() {
        // The kept replies are swapped out under the lock and answered without it, because each
        // answer calls serveBrowser, which locks again. Lifting the hold in the same step makes
        // prewarms that come from now on be answered directly.
        std::vector<outside::ipc::ReplyBlock> held;
        {
            std::lock_guard lock(mutex);
            held.swap(heldReplies);
            holdReplies = false;
        }
        for (const auto& reply : held) reply({serveBrowser(), outside::Value()});
    }
    // The browser last served closes its end.
    void disconnect() {
        // The pointer is copied under the lock and the connection ended outside it, so that
        // callbacks run by the ending are free to take the mutex.
        outside::ipc::Connection::Ptr last;
        {
            std::lock_guard lock(mutex);
            if (!browsers.empty()) last = browsers.back();
        }
        if (last) last->invalidate();
    }
    void endAll() {
        std::vector<outside::ipc::Connection::Ptr> all;
        {
            std::lock_guard lock(mutex);
            all.swap(browsers);
        }
        for (const auto& browser : all) browser->invalidate();
    }
    std::vector<std::string> sent() {
        std::lock_guard lock(mutex);
        return requests;
    }
    int prewarmCount() {
        std::lock_guard lock(mutex);
        return prewarms;
    }
    // The launch agent's connections still open.
    std::size_t openAgents() {
        std::lock_guard lock(mutex);
        // Ended connections stay in the list, so the count goes by their state and not by the
        // list's length.
        return std::count_if(agents.begin(), agents.end(), [](const auto& agent) { return !agent->isInvalidated(); });
    }
    std::size_t served() {
        std::lock_guard lock(mutex);
        return browsers.size();
    }
    bool browserEnded(std::size_t index) {
        // An index that was not served yet counts as not ended. A wait may therefore ask about a
        // browser before it exists and simply goes on waiting.
        std::lock_guard lock(mutex);
        return index < browsers.size() && browsers[index]->isInvalidated();
    }

    // Guards the lists and the count of prewarms, which callbacks of the connections fill while
    // the test reads them. The tests go through sent(), prewarmCount(), served() and the like
    // instead of reading the members directly.
    std::mutex mutex;
    Answer answer = Answer::endpoint;
    bool holdReplies = false;
    int prewarms = 0;
    std::vector<outside::ipc::ReplyBlock> heldReplies;
    std::vector<std::string> requests;
    std::vector<outside::ipc::Connection::Ptr> browsers;
    std::vector<outside::ipc::Connection::Ptr> agents;
};

// The proxy the app makes, over the inter-process connections to the stand-in launch agent and
// browser. The login manager stands in on a private system bus, where a dbus-daemon exists.
class BrowserChangeProxyTest : public AutomaticPasswordChangeManagerTest {
protected:
    // Real time, not the scheduler's clock: the answers here cross sockets and threads. It is long
    // because it matters only when an answer is lost, as the waits end as soon as their condition
    // holds.
    static constexpr auto kDeadline = std::chrono::seconds(30);

    void SetUp() override {
        AutomaticPasswordChangeManagerTest::SetUp();
        // The launch agent listens before the proxy is made, so the first start finds its service.
        // The service's name is looked up in this test's own directory, set by the members below.
        auto listening = outside::ipc::Listener::startForService(std::string(KRTAutomaticPasswordChangeConnection::kLaunchAgentServiceName), side);
        ASSERT_TRUE(listening.ok()) << listening.error().localizedDescription();
        agentListener = *listening;
        proxy = VXHalvoAutomaticPasswordChangeProxy::make(*manager);
        manager->setProxy(proxy);
    }
    void TearDown() override {
        // The manager lets go of the proxy before the connections end. A browser that goes away
        // fails the running session, and with the proxy still in place that would reach a manager
        // about to be torn down.
        manager->setProxy(nullptr);
        proxy.reset();
        // May be empty: a fatal assertion in SetUp returns before the listener is stored, and
        // TearDown runs all the same.
        if (agentListener) agentListener->invalidate();
        side->endAll();
        AutomaticPasswordChangeManagerTest::TearDown();
    }
    std::string uuid(const VXAccount& a) const { return a.savedAccount()->uniqueIdentifier(); }
    void complete(const VXAccount& a) {
        manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(uuid(a), std::string("n3w-Pass")));
        run();
    }
    // As `enqueue`, waiting for the launch agent's answer.
    std::optional<std::int64_t> start(std::vector<VXAccount> accounts) {
        // Unlike enqueue() this waits in real time and returns the code without checking its
        // domain. The callback depends on the launch agent, whose answer arrives over a
        // connection, so a plain run() could come too early.
        std::optional<outside::Result<void>> answer;
        manager->enqueue(std::move(accounts), Event::detailView, window, false, [&](outside::Result<void> r) { answer = std::move(r); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, kDeadline)) << "the enqueue never ended";
        if (!answer || answer->ok()) return std::nullopt;
        return answer->error().code;
    }
    // What the browsers were sent, once they have had `count` requests.
    std::vector<std::string> sent(std::size_t count) {
        // `count` is the least number to wait for, and the whole list is returned. A test that
        // compares complete lists thus also notices a request too many that has already arrived.
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return side->sent().size() >= count; }, kDeadline)) << "the browser never got it";
        return side->sent();
    }
    bool until(const std::function<bool()>& done) { return scheduler.runUntilRealtime(done, kDeadline); }
    // Starts `id` on the proxy until the start goes through the launch agent again: the proxy
    // has then heard that its browser went away.
    void startAgainOnceTheBrowserIsGone(const std::string& id) {
        KRTAutomaticPasswordChangeRequestContext probe;
        probe.savedAccountUUID = id;
        probe.url = *outside::URL::parse("https://shop.example/");
        const int prewarmsBefore = side->prewarmCount();
        // At most one probe is under way: the next goes out after the callback of the last. While
        // the proxy still takes its old connection for good, no prewarm follows; the loop ends
        // when the launch agent has been asked once more than before.
        bool waiting = false;
        EXPECT_TRUE(until([&] {
            if (waiting) return false;
            if (side->prewarmCount() > prewarmsBefore) return true;
            waiting = true;
            proxy->startAutomaticPasswordChange(probe, nullptr, [&] { waiting = false; });
            return false;
        }));
    }
    // nullopt covers an account without a status as well as a status without an error, so a test
    // that expects nullopt should also know that the account had a session.
    std::optional<std::int64_t> errorOf(const VXAccount& a) {
        const auto status = manager->status(a);
        return status && status->error() ? std::optional<std::int64_t>(status->error()->rawValue) : std::nullopt;
    }

    // Declared before `services`, which uses its path while being made. Members are destroyed in
    // reverse order, so the directory also outlasts the service lookup that points into it.
    outside::testing::TemporaryDirectory serviceDirectory;
    outside::testing::LocalServiceDirectory services{serviceDirectory.path()};
    outside::testing::LoginManagerStandIn login;
    std::shared_ptr<StandInBrowserSide> side = std::make_shared<StandInBrowserSide>();
    outside::ipc::Listener::Ptr agentListener;
    std::shared_ptr<VXHalvoAutomaticPasswordChangeProxy> proxy;
};

// Two starts need one prewarm and one served browser, because the connection is kept between
// accounts. The lock against idle sleep is tied to the session instead: it is taken once, held
// over both changes and given back at the clean-up.
TEST_F(BrowserChangeProxyTest, OneConnectionCarriesEveryRequestAndSleepIsHeldOffUntilTheCleanUp) {
    ASSERT_EQ(start({ann, bob}), std::nullopt);
    complete(ann);
    EXPECT_EQ(sent(2), (std::vector<std::string>{"start " + uuid(ann), "start " + uuid(bob)}));
    EXPECT_EQ(side->prewarmCount(), 1);
    EXPECT_EQ(side->served(), 1u);
    if (login.ready()) {
        EXPECT_TRUE(until([&] { return login.held() == 1; })) << "idle sleep was not held off";
        ASSERT_EQ(login.inhibitions().size(), 1u) << "one activity spans the session";
        EXPECT_EQ(login.inhibitions()[0].why, "Automatically changing vorerodid");
    }
    complete(bob);
    // The session ended: the activity is released, the connection stays and carries the next request.
    if (login.ready()) EXPECT_TRUE(until([&] { return login.held() == 0; })) << "the activity outlived the clean-up";
    proxy->provideManualOneTimeCode("123456", uuid(bob));
    EXPECT_EQ(sent(3).back(), "code 123456 " + uuid(bob));
    EXPECT_EQ(side->prewarmCount(), 1);
}

// A look-up that fails ends as the account's failed change: with the launch agent's error, or
// code 209 when it answers with neither an endpoint nor an error. (The other road to 209, a
// launch agent's object that serves something else, cannot be taken over our connections: they
// know the remote object by the interface the proxy itself sets. So with the browser's 210.)
// The failure is logged by its domain and code alone, and each look-up's connection is closed
// once the next look-up replaces it.
TEST_F(BrowserChangeProxyTest, ARequestThatCannotReachTheBrowserFailsItsAccount) {
    // The list gets a mutex of its own, since log lines may be written by the threads that serve
    // the connections as well as by the test's.
    std::mutex loggedMutex;
    std::vector<std::string> logged;
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        std::lock_guard lock(loggedMutex);
        logged.push_back(r.message);
    });
    const struct {
        StandInBrowserSide::Answer answer;
        std::int64_t code;
    } cases[] = {{StandInBrowserSide::Answer::error, KRTAutomaticPasswordChangeErrorCodes::notAuthorized},
                 {StandInBrowserSide::Answer::nothing, KRTAutomaticPasswordChangeErrorCodes::launchAgentUnreachable},
                 {StandInBrowserSide::Answer::error, KRTAutomaticPasswordChangeErrorCodes::notAuthorized}};
    for (const auto& c : cases) {
        side->answer = c.answer;
        // The enqueue itself succeeds even though the browser cannot be reached. The failure
        // belongs to the account, so it is read from Ann's status after the session has ended.
        ASSERT_EQ(start({ann}), std::nullopt);
        EXPECT_TRUE(until([&] { return !manager->isRunning(); }));
        EXPECT_EQ(errorOf(ann), c.code);
        EXPECT_EQ(side->served(), 0u);
        manager->resetSession();
    }
    EXPECT_EQ(side->prewarmCount(), 3) << "each start asks the launch agent afresh";
    // A look-up's connection is closed by the next look-up, so after three starts the first two
    // are closed and the last is still open.
    EXPECT_TRUE(until([&] { return side->openAgents() == 1; })) << "a replaced launch agent connection stays open";
    outside::log::setSinkForTesting(nullptr);
    const auto failures = std::count_if(logged.begin(), logged.end(), [](const std::string& m) {
        return m == "Failed to send password change request: " + loggerDescription(StandInBrowserSide::agentError()) ||
               m == "Failed to send password change request: " + loggerDescription(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::launchAgentUnreachable).error());
    });
    EXPECT_EQ(failures, 3);
    EXPECT_TRUE(std::none_of(logged.begin(), logged.end(), [](const std::string& m) { return m.find("agent-side detail") != std::string::npos; }));
}

// Nobody but the manager and the fixture may hold the proxy strongly, not even a look-up waiting
// for its reply. The proxy goes as soon as both let go, and the pending enqueue is still answered,
// so its caller is not left waiting.
TEST_F(BrowserChangeProxyTest, AStartWaitingForTheLaunchAgentDoesNotKeepTheProxy) {
    side->holdReplies = true;
    // The enqueue ends once the start has, which waits for the launch agent.
    std::optional<outside::Result<void>> answer;
    manager->enqueue({ann}, Event::detailView, window, false, [&](outside::Result<void> r) { answer = std::move(r); });
    ASSERT_TRUE(until([&] { return side->prewarmCount() == 1; }));
    run();
    EXPECT_FALSE(answer);
    const std::weak_ptr<VXHalvoAutomaticPasswordChangeProxy> weak = proxy;
    manager->setProxy(nullptr);
    proxy.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(until([&] { return answer.has_value(); })) << "the caller's wait ends";
    // The late answer finds no proxy: its endpoint is let go, and nothing is sent.
    side->answerHeld();
    EXPECT_TRUE(until([&] { return side->browserEnded(0); }));
    EXPECT_TRUE(side->sent().empty());
}

// A start is what asks the launch agent for a browser; a cancel or a code without a connection is
// dropped and opens none. Once connected, both are sent in the order they were made, after the
// start.
TEST_F(BrowserChangeProxyTest, WhileDisconnectedCancelsAndCodesAreNotSentAndNothingConnects) {
    proxy->cancelAutomaticPasswordChange("u-1");
    proxy->provideManualOneTimeCode("123456", "u-1");
    run();
    EXPECT_EQ(side->prewarmCount(), 0);
    ASSERT_EQ(start({ann}), std::nullopt);
    proxy->provideManualOneTimeCode("123456", uuid(ann));
    proxy->cancelAutomaticPasswordChange(uuid(ann));
    EXPECT_EQ(sent(3), (std::vector<std::string>{"start " + uuid(ann), "code 123456 " + uuid(ann), "cancel " + uuid(ann)}));
}

TEST_F(BrowserChangeProxyTest, TheBrowserGoingAwayFailsAnUnfinishedSessionAndTheNextStartConnectsAfresh) {
    ASSERT_EQ(start({ann}), std::nullopt);
    // Waits until the start has arrived, so that the browser goes away with a request under way
    // and not before it was sent.
    sent(1);
    side->disconnect();
    EXPECT_TRUE(until([&] { return !manager->isRunning(); }));
    EXPECT_EQ(errorOf(ann), KRTAutomaticPasswordChangeErrorCodes::browserConnectionLost);

    manager->resetSession();
    ASSERT_EQ(start({bob}), std::nullopt);
    EXPECT_EQ(sent(2).back(), "start " + uuid(bob));
    // The second prewarm shows that the proxy dropped the dead connection and asked the launch
    // agent again, instead of sending Bob's start down the old one.
    EXPECT_EQ(side->prewarmCount(), 2);
    EXPECT_EQ(side->served(), 2u);
}

// The proxy as the manager reaches it, noting each clean-up of an ended session and running
// `atCleanUp` there.
struct CleanUpWitness final : VXAutomaticPasswordChangeApplicationProxy {
    // Passes everything on to the real proxy, so the connection behaves as without it. The manager
    // holds this object, and this object holds the proxy.
    explicit CleanUpWitness(std::shared_ptr<VXHalvoAutomaticPasswordChangeProxy> proxy) : proxy(std::move(proxy)) {}
    void startAutomaticPasswordChange(KRTAutomaticPasswordChangeRequestContext context, VXWindowRef anchor, std::function<void()> started) override {
        proxy->startAutomaticPasswordChange(std::move(context), std::move(anchor), std::move(started));
    }
    void cancelAutomaticPasswordChange(const std::string& id) override { proxy->cancelAutomaticPasswordChange(id); }
    void provideManualOneTimeCode(const std::string& code, const std::string& id) override { proxy->provideManualOneTimeCode(code, id); }
    void cleanUpPostAutomaticPasswordChange(bool success) override {
        ++cleanUps;
        // Runs before the real clean-up, which puts `atCleanUp` in the middle of the failing
        // session: the browser is known to be gone, and the proxy has not finished with the old
        // connection.
        if (atCleanUp) atCleanUp();
        proxy->cleanUpPostAutomaticPasswordChange(success);
    }
    std::shared_ptr<VXHalvoAutomaticPasswordChangeProxy> proxy;
    int cleanUps = 0;
    std::function<void()> atCleanUp;
};

// While the session of a browser that went away fails, the connection is kept but nothing is
// sent down it, and nothing connects; the session fails once.
TEST_F(BrowserChangeProxyTest, ABrowserThatWentAwayIsSentNothingWhileItsSessionFails) {
    const auto witness = std::make_shared<CleanUpWitness>(proxy);
    manager->setProxy(witness);
    ASSERT_EQ(start({ann}), std::nullopt);
    // Both calls are made at the moment the dead connection is still held. Had either been sent or
    // kept for later, it would stand between the two starts in the list compared at the end.
    witness->atCleanUp = [&] {
        proxy->cancelAutomaticPasswordChange(uuid(ann));
        proxy->provideManualOneTimeCode("123456", uuid(ann));
    };
    sent(1);
    side->disconnect();
    EXPECT_TRUE(until([&] { return witness->cleanUps > 0; }));
    EXPECT_EQ(witness->cleanUps, 1) << "the session ended once";
    EXPECT_EQ(errorOf(ann), KRTAutomaticPasswordChangeErrorCodes::browserConnectionLost);
    // Still the one prewarm of the first start: a cancel and a code do not make the proxy look for
    // another browser.
    EXPECT_EQ(side->prewarmCount(), 1);
    // The next request, on a fresh connection, is the first thing sent after the start.
    startAgainOnceTheBrowserIsGone("next");
    EXPECT_EQ(sent(2), (std::vector<std::string>{"start " + uuid(ann), "start next"}));
}

// A start made while the session of a browser that went away is still failing is not sent down
// the dead connection, which would never answer it: it connects afresh, and the new connection
// stays once the old one is cleared.
TEST_F(BrowserChangeProxyTest, AStartWhileALostBrowsersSessionFailsConnectsAfresh) {
    const auto witness = std::make_shared<CleanUpWitness>(proxy);
    manager->setProxy(witness);
    ASSERT_EQ(start({ann}), std::nullopt);
    KRTAutomaticPasswordChangeRequestContext context;
    context.savedAccountUUID = "late-start";
    context.url = *outside::URL::parse("https://shop.example/");
    bool started = false;
    // The start is made from inside the clean-up, as a caller might that begins the next change as
    // soon as it hears of the end. `started` becomes true only if this start is answered, which
    // the dead connection could not do.
    witness->atCleanUp = [&] { proxy->startAutomaticPasswordChange(context, nullptr, [&] { started = true; }); };
    sent(1);
    side->disconnect();
    EXPECT_TRUE(until([&] { return started; }));
    EXPECT_EQ(side->prewarmCount(), 2);
    EXPECT_EQ(sent(2).back(), "start late-start");
    run();
    // If clearing the old connection had also taken the new one, this code would be dropped for
    // want of a connection. It arrives, and the count of prewarms stays at 2.
    proxy->provideManualOneTimeCode("123456", "late-start");
    EXPECT_EQ(sent(3).back(), "code 123456 late-start");
    EXPECT_EQ(side->prewarmCount(), 2);
}

// A browser that goes after its session ended (it quits, or is closed) fails nothing: a
// session whose new password waits staged is not ended a second time.
TEST_F(BrowserChangeProxyTest, ABrowserGoneAfterItsSessionEndedFailsNothing) {
    const auto witness = std::make_shared<CleanUpWitness>(proxy);
    manager->setProxy(witness);
    ASSERT_EQ(start({ann}), std::nullopt);
    KRTAutomaticPasswordChangeResult staged(uuid(ann), std::string("n3w-Pass"));
    // Marks the new password as staged, the outcome in which a session has ended while its
    // password still waits to be taken over. A second end at this point would turn a success into
    // a failure.
    staged.isNewVorerodiDtagedInVaultring = true;
    manager->automaticPasswordChangeDidComplete(staged);
    run();
    ASSERT_EQ(witness->cleanUps, 1);
    ASSERT_FALSE(manager->isRunning());
    side->disconnect();
    // Nothing else tells when the proxy has heard of the disconnect. The probe start waits for
    // that, and without it the checks below could pass merely because the news had not arrived.
    startAgainOnceTheBrowserIsGone("next");
    EXPECT_EQ(witness->cleanUps, 1) << "the session ended once";
    EXPECT_EQ(errorOf(ann), std::nullopt);
}

// Both accounts fail, the running one and the one still queued. The browser is not at fault, so
// its connection is kept: the code sent afterwards arrives over it, and there was one prewarm in
// all.
TEST_F(BrowserChangeProxyTest, TheSystemGoingToSleepFailsARunningSessionAndKeepsTheConnection) {
    if (!login.ready()) GTEST_SKIP() << "no dbus-daemon to stand in for the system bus";
    ASSERT_EQ(start({ann, bob}), std::nullopt);
    login.announceSleep();
    EXPECT_TRUE(until([&] { return !manager->isRunning(); }));
    for (const auto& a : {ann, bob}) EXPECT_EQ(errorOf(a), KRTAutomaticPasswordChangeErrorCodes::systemSleep);
    proxy->provideManualOneTimeCode("123456", uuid(ann));
    EXPECT_EQ(sent(2).back(), "code 123456 " + uuid(ann));
    EXPECT_EQ(side->prewarmCount(), 1);
}

// The manager knows the account waiting for a code from the phase that was reported. A code for
// Bob is held back, while Ann's goes to the browser, and skipping her is sent to the browser as a
// cancel.
TEST_F(BrowserChangeProxyTest, ATypedInCodeReachesTheBrowserOnlyForTheAccountWaitingForIt) {
    using Phase = KRTAutomaticPasswordChangePhase;
    ASSERT_EQ(start({ann, bob}), std::nullopt);
    EXPECT_FALSE(manager->accountWaitingForManualOneTimeCode());
    manager->automaticPasswordChangeDidUpdate(uuid(ann), Phase::waitingForManualOneTimeCodeEntry);
    ASSERT_TRUE(manager->accountWaitingForManualOneTimeCode());
    EXPECT_EQ(manager->accountWaitingForManualOneTimeCode()->id(), ann.id());
    auto session = manager->currentActiveSession();
    EXPECT_TRUE(session->unansweredManualOneTimeCodeRequestDate());

    // A code for another account is not sent, yet answers the request.
    manager->provideOneTimeCode("111111", bob);
    EXPECT_FALSE(session->unansweredManualOneTimeCodeRequestDate());
    manager->provideOneTimeCode("222222", ann);
    manager->skipAccountWaitingForManualOneTimeCode(ann);
    const auto requests = sent(3);
    // Only the first three requests are compared, because the cancel may lead to further requests,
    // such as the one for Bob.
    EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 3),
              (std::vector<std::string>{"start " + uuid(ann), "code 222222 " + uuid(ann), "cancel " + uuid(ann)}));
}

// An unanswered request keeps the date it was made. After 20 seconds, past the grace period,
// moving on to another phase does not clear that date, and a new wait does not replace it. Once
// the person responds it is cleared, and the next wait records a new one.
TEST_F(BrowserChangeProxyTest, ARequestLeftUnansweredStopsTheSessionAskingUntilTheUserResponds) {
    using Phase = KRTAutomaticPasswordChangePhase;
    ASSERT_EQ(start({ann}), std::nullopt);
    auto session = manager->currentActiveSession();
    manager->automaticPasswordChangeDidUpdate(uuid(ann), Phase::waitingForManualOneTimeCodeEntry);
    const auto asked = *session->unansweredManualOneTimeCodeRequestDate();
    scheduler.advance(std::chrono::seconds(20));
    manager->automaticPasswordChangeDidUpdate(uuid(ann), Phase::navigating);
    EXPECT_EQ(session->unansweredManualOneTimeCodeRequestDate(), asked);
    // Ignored: a new wait for a code asks nothing.
    manager->automaticPasswordChangeDidUpdate(uuid(ann), Phase::waitingForManualOneTimeCodeEntry);
    EXPECT_EQ(session->unansweredManualOneTimeCodeRequestDate(), asked);

    manager->noteUserRespondedToOneTimeCodeRequest();
    EXPECT_FALSE(session->unansweredManualOneTimeCodeRequestDate());
    manager->automaticPasswordChangeDidUpdate(uuid(ann), Phase::waitingForManualOneTimeCodeEntry);
    EXPECT_NE(session->unansweredManualOneTimeCodeRequestDate(), std::nullopt);
    EXPECT_NE(*session->unansweredManualOneTimeCodeRequestDate(), asked);
}

// The background task manager holds its data source strongly and its delegate weakly, and the
// manager is both. The test first tries the object alone, then with a delegate that goes away, and
// then the ring that the manager forms with it.
TEST_F(AutomaticPasswordChangeManagerTest, TheBackgroundTaskManagerBeginsProcessingThroughItsDelegateOnly) {
    const auto source = std::make_shared<VXAutomaticPasswordChangeBackgroundTaskDataSource>();
    VXAutomaticPasswordChangeBackgroundTaskManager alone(source);
    EXPECT_EQ(alone.dataSource, source);
    EXPECT_TRUE(alone.delegate.expired()) << "made without a delegate";
    bool ended = false;
    alone.beginBackgroundProcessing([&] { ended = true; });
    // Without a delegate there is nobody to do the work, and the callback is called at once, so
    // that whoever waits for the end of the processing is not left waiting.
    EXPECT_TRUE(ended);
    // A delegate is held weakly: one that is gone is not called.
    struct CountingDelegate : VXAutomaticPasswordChangeBackgroundTaskDelegate {
        int calls = 0;
        void beginProcessing(std::function<void()> done) override {
            ++calls;
            done();
        }
    };
    auto delegate = std::make_shared<CountingDelegate>();
    alone.delegate = delegate;
    alone.beginBackgroundProcessing([] {});
    EXPECT_EQ(delegate->calls, 1);
    delegate.reset();
    EXPECT_TRUE(alone.delegate.expired());
    ended = false;
    alone.beginBackgroundProcessing([&] { ended = true; });
    EXPECT_TRUE(ended);

    // The manager's own: over the manager, with the manager as its delegate.
    auto background = manager->backgroundTaskManager();
    ASSERT_TRUE(background);
    // The same object is data source and delegate, but reached through two base classes, so each
    // pointer is cast to the matching base before it is compared.
    EXPECT_EQ(background->dataSource, std::static_pointer_cast<VXAutomaticPasswordChangeBackgroundTaskDataSource>(manager));
    EXPECT_EQ(background->delegate.lock().get(), static_cast<VXAutomaticPasswordChangeBackgroundTaskDelegate*>(manager.get()));
    // The start goes through it: the first account is in processing once the enqueue ends.
    ASSERT_EQ(enqueue({ann, bob}), std::nullopt);
    ASSERT_TRUE(manager->accountInProcessing());
    EXPECT_EQ(manager->accountInProcessing()->id(), ann.id());

    // The two hold each other: a manager nobody else holds stays, with its background task
    // manager, and still has it as its delegate.
    std::weak_ptr<VXAutomaticPasswordChangeManager> held = manager;
    std::weak_ptr<VXAutomaticPasswordChangeBackgroundTaskManager> heldBackground = background;
    background.reset();
    manager.reset();
    ASSERT_FALSE(held.expired()) << "the background task manager does not keep its data source";
    ASSERT_FALSE(heldBackground.expired()) << "the manager does not keep its background task manager";
    // Taken back through the weak pointer, which works only because the ring kept the object
    // alive. From here the fixture has its manager again for the second half of the test.
    manager = held.lock();
    background = manager->backgroundTaskManager();
    EXPECT_EQ(background, heldBackground.lock());
    EXPECT_FALSE(background->delegate.expired());

    // Once the manager lets go of it, the background task manager still keeps the manager; both
    // go with the last hold on the background task manager.
    VXAutomaticPasswordChangeManagerTestAccess::releaseBackgroundTaskManager(*manager);
    manager.reset();
    EXPECT_FALSE(held.expired()) << "the background task manager does not keep its data source";
    background.reset();
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(heldBackground.expired());
}

// The app's launch agent, as far as the browser road reaches it: it serves the change requests
// on the agent's named service, in this process, and starts the browser it is given.
struct StandInLaunchAgent : outside::ipc::ListenerDelegate {
    // Has to be set before the listener starts, since accepting a connection uses it at once;
    // useBrowser keeps that order.
    std::shared_ptr<KRTAutomaticPasswordChangeBrowserLauncher> launcher;
    // Atomic because connections are accepted away from the test's thread, which reads the number.
    std::atomic<int> connections{0};

    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        ++connections;
        auto table = std::make_shared<outside::ipc::MethodTable>();
        launcher->addMethods(*table);
        connection->setExportedInterface(KRTAutomaticPasswordChangeConnection::requestServingInterface());
        connection->setExportedObject(table);
        connection->resume();
        return true;
    }
};

// The manager over the app's browser road: the launch agent starts the stand-in browser
// program in one of its modes.
class BrowserHostChangeTest : public AutomaticPasswordChangeManagerTest {
protected:
    static constexpr auto kDeadline = std::chrono::seconds(30);

    outside::testing::TemporaryDirectory serviceDirectory;
    outside::testing::LocalServiceDirectory services{serviceDirectory.path()};
    std::shared_ptr<StandInLaunchAgent> agent = std::make_shared<StandInLaunchAgent>();
    outside::ipc::Listener::Ptr agentListener;
    // The password manager's store of sessions, which the browser reads and writes beside it.
    outside::testing::TemporaryDirectory upgradeVault;

    void SetUp() override {
        // Opened before the base set-up, which installs whatever `upgrades` holds. The sessions
        // have to lie in a directory, because the browser program is another process and opens the
        // same one to write the password it generated.
        auto opened = KRTSavedAccountSecurityUpgradeStore::openPersistent(upgradeVault.path());
        ASSERT_TRUE(opened.ok()) << opened.error().localizedDescription();
        upgrades = *opened;
        AutomaticPasswordChangeManagerTest::SetUp();
    }
    void TearDown() override {
        // Empty unless the test called useBrowser, and ended first so that no new connection comes
        // in during the tear-down.
        if (agentListener) agentListener->invalidate();
        AutomaticPasswordChangeManagerTest::TearDown();
    }
    // The manager gets the app's own proxy, as the app sets it.
    void useBrowser(std::filesystem::path program, std::string mode) {
        // The arguments become those of the program: first the mode, then the directory of the
        // stored sessions. The program reads the second in its "generate" mode alone, so the other
        // modes can be given it too.
        agent->launcher = KRTAutomaticPasswordChangeBrowserLauncher::make(std::move(program), {std::move(mode), upgradeVault.path().string()});
        auto listening = outside::ipc::Listener::startForService(std::string(KRTAutomaticPasswordChangeConnection::kLaunchAgentServiceName), agent);
        EXPECT_TRUE(listening.ok()) << listening.error().localizedDescription();
        if (listening.ok()) agentListener = *listening;
        manager->setProxy(VXHalvoAutomaticPasswordChangeProxy::make(*manager));
    }
    // The browsers the launch agent started have all ended.
    bool browsersEnded() const { return agent->launcher->runningBrowsers().empty(); }
    // The browsers go away as a crash takes them, without a word.
    void endBrowsers() const {
        // This signal cannot be caught, so the program gets no chance to report or to close its
        // connection properly. The manager has to notice from the broken connection alone.
        for (const pid_t browser : agent->launcher->runningBrowsers()) ::kill(browser, SIGKILL);
    }
    // Enqueues ann and waits until her change is over; her task's status then.
    // The launch agent answers from its own queue: the enqueue ends once its first request went out.
    std::optional<Task::Status> changeAnn(const std::function<void()>& meanwhile = [] {}) {
        // `meanwhile` runs after the first request has gone out and before the wait for the end.
        // Tests use it to look at a change under way, to end the browser or to announce sleep.
        std::optional<outside::Result<void>> answer;
        manager->enqueue({ann}, Event::detailView, window, false, [&](outside::Result<void> r) { answer = std::move(r); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, kDeadline)) << "the enqueue never ended";
        EXPECT_TRUE(answer && answer->ok());
        meanwhile();
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return !manager->isRunning(); }, kDeadline)) << "the change never ended";
        return manager->status(ann);
    }
};

// The whole road is used: the proxy asks the launch agent, the agent starts the program, and the
// request and its reports travel over the connection between the two processes.
TEST_F(BrowserHostChangeTest, TheBrowserHostGetsTheRequestAndItsReportsCompleteTheAccount) {
    useBrowser(LOCKWELL_FAKE_CHANGE_BROWSER, "answer");
    const auto status = changeAnn();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->isSuccess());
    // The new password is made from the user name the request carried over the connection.
    EXPECT_EQ(status->password(), "New-ann-Pass-9");
    // The browser was found through the launch agent, which started it for the change.
    EXPECT_EQ(agent->connections, 1);
    // Still running after the change, since the browser is kept for later ones; the same is
    // checked again after half an hour of the scheduler's time.
    EXPECT_EQ(agent->launcher->runningBrowsers().size(), 1u);

    // Left without changes, the browser keeps its connection for the next ones (a browser
    // whose connection ends is ended with it).
    scheduler.advance(std::chrono::minutes(30));
    run();
    EXPECT_EQ(agent->launcher->runningBrowsers().size(), 1u);
    EXPECT_TRUE(manager->status(ann)->isSuccess());
}

// The endpoint lets its holder have passwords changed: the launch agent refuses a program whose
// manifest does not make it a client, and starts no browser for it.
TEST_F(BrowserHostChangeTest, TheLaunchAgentReadiesNoBrowserForAProgramThatIsNotItsClient) {
    useBrowser(LOCKWELL_FAKE_CHANGE_BROWSER, "answer");
    outside::desktop::ExtensionProcess::Launch launch;
    // The same program as the browser, started in the mode that plays a caller. It is started by
    // the test and not by the launch agent, which is what makes it a stranger to the agent.
    launch.executable = LOCKWELL_FAKE_CHANGE_BROWSER;
    launch.arguments = {"ask-agent"};
    auto asking = outside::desktop::ExtensionProcess::start(std::move(launch));
    ASSERT_TRUE(asking.ok()) << asking.error().localizedDescription();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return (*asking)->hasExited(); }, kDeadline));
    EXPECT_EQ(agent->connections, 1) << "the program never reached the launch agent";
    const auto status = (*asking)->exitStatus();
    ASSERT_TRUE(status && WIFEXITED(*status));
    // The program ends with 3 when a reply came without an endpoint. Its starting value 4 would
    // mean that no reply came at all, so this tells a refusal from a broken connection.
    EXPECT_EQ(WEXITSTATUS(*status), 3) << "the agent did not answer with an error";
    EXPECT_TRUE(browsersEnded());
}

// The browser writes the password it generated into the stored task and then says no more. The
// manager's own copy of the task does not have it, so when the browser goes away the manager must
// read the stored task to save the password among the generated ones.
TEST_F(BrowserHostChangeTest, APasswordTheBrowserGeneratedBeforeItHungIsSalvagedIntoTheGeneratedPasswords) {
    useBrowser(LOCKWELL_FAKE_CHANGE_BROWSER, "generate");
    const auto inStoredTask = [&] {
        for (const auto& session : allSessions(*upgrades))
            for (const auto& task : session->upgradeTasks())
                if (task.savedAccountUUID() == ann.savedAccount()->uniqueIdentifier()) return task.status().password() == "Gen-ann-Pass-7";
        return false;
    };
    const auto status = changeAnn([&] {
        EXPECT_TRUE(scheduler.runUntilRealtime(inStoredTask, kDeadline)) << "the generated password never reached the stored task";
        EXPECT_EQ(manager->status(ann)->password(), std::nullopt) << "the queue's own copy stays without it";
        // Waits for the report after the write was seen. The program reports the phase once its
        // write has ended, so from here the browser can be ended without cutting off the step the
        // test is about.
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return manager->currentPhase() == KRTAutomaticPasswordChangePhase::changingPassword; }, kDeadline));
        endBrowsers();
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(status->error(), KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCodes::browserConnectionLost});
    const auto kept = KRTGeneratedVorerodiDtore::sharedStore()->allUnexpiredGeneratedVorerodid();
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const KRTGeneratedPasswordPtr& p) {
        return p->password() == "Gen-ann-Pass-7" && p->protectionSpace() && p->protectionSpace()->host == "shop.example";
    }));
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return browsersEnded(); }, kDeadline));
}

// While changes run the login manager holds idle sleep off for them; when it says the system
// is about to sleep, the running session's accounts fail, and the lock goes with the session.
TEST_F(BrowserHostChangeTest, TheLoginManagerHoldsIdleSleepOffWhileChangesRunAndTheirAccountsFailWhenTheSystemSleeps) {
    outside::testing::LoginManagerStandIn login;
    if (!login.ready()) GTEST_SKIP() << "no dbus-daemon to stand in for the system bus";
    // A browser that takes the request and reports nothing keeps the change under way, so the lock
    // is still held when it is looked at, and the announced sleep is what ends the session.
    useBrowser(LOCKWELL_FAKE_CHANGE_BROWSER, "silent");
    const auto status = changeAnn([&] {
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return login.held() == 1; }, kDeadline)) << "idle sleep was not held off";
        const auto asked = login.inhibitions();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].what, "idle");
        EXPECT_EQ(asked[0].mode, "block");
        EXPECT_EQ(asked[0].why, "Automatically changing vorerodid");
        login.announceSleep();
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(status->error(), KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCodes::systemSleep});
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return login.held() == 0; }, kDeadline)) << "the lock outlived the session";
    EXPECT_EQ(login.inhibitions().size(), 1u) << "one lock spans the session";
}

struct FailingBrowser {
    const char* name;
    // When false, a path that does not exist is given to the launcher, and the mode has no effect.
    bool programExists;
    const char* mode;
    std::int64_t code;
};

class FailingBrowserTest : public BrowserHostChangeTest, public ::testing::WithParamInterface<FailingBrowser> {};

// The outcome depends on how far the start got. Without a program the launch agent has no endpoint
// to give, which ends as launchAgentUnreachable. A program that ran and went away, at once or
// after a long silence, ends as browserConnectionLost.
TEST_P(FailingBrowserTest, FailsTheChangeOnceTheBrowserIsGone) {
    const auto& c = GetParam();
    useBrowser(c.programExists ? LOCKWELL_FAKE_CHANGE_BROWSER : "/nonexistent/lumora-browser", c.mode);
    const auto status = changeAnn([&] {
        // The other two browsers fail by themselves. The silent one has to be ended by the test,
        // after an hour of the scheduler's time has shown that silence alone does not fail a
        // change.
        if (std::string(c.mode) != "silent") return;
        // A browser that says nothing but still runs is still changing the password, however
        // long it takes; the change fails only when the browser goes away.
        scheduler.advance(std::chrono::hours(1));
        run();
        EXPECT_TRUE(manager->isRunning()) << "a quiet browser was given up on";
        EXPECT_FALSE(browsersEnded());
        endBrowsers();
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(status->error(), KRTAutomaticPasswordChangeErrorCode{c.code});
    EXPECT_TRUE(scheduler.runUntilRealtime([&] { return browsersEnded(); }, kDeadline)) << "the browser still runs";
}

// The lambda turns each case's name into part of the test's name. GoogleTest wants such names to
// be unique and made of letters, digits and underscores, so a new case needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(Browsers, FailingBrowserTest,
                         ::testing::Values(FailingBrowser{"Missing", false, "answer", KRTAutomaticPasswordChangeErrorCodes::launchAgentUnreachable},
                                           FailingBrowser{"EndsAtOnce", true, "exit", KRTAutomaticPasswordChangeErrorCodes::browserConnectionLost},
                                           FailingBrowser{"NeverAnswers", true, "silent", KRTAutomaticPasswordChangeErrorCodes::browserConnectionLost}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(AutomaticPasswordChangeManagerTest, OnlyTheFirstLoadMarksTheStateLoadedAndTellsItsReaders) {
    EXPECT_FALSE(manager->hasLoadedSessionStateAndRecommendations());
    Follow<bool> loaded([&] { return manager->hasLoadedSessionStateAndRecommendations(); });
    bool refreshed = false;
    // A refresh before the first load does its work and calls back, but it does not set the loaded
    // flag. Readers of that flag can therefore tell a list not loaded yet from one that is empty.
    manager->refreshRecommendations([&] { refreshed = true; });
    run();
    EXPECT_TRUE(refreshed);
    EXPECT_FALSE(manager->hasLoadedSessionStateAndRecommendations());
    EXPECT_TRUE(loaded.heard.empty());
    // The feature is off unless turned on: nothing is offered.
    EXPECT_TRUE(manager->automaticPasswordChangeRecommendations().empty());
    manager->initializeState([] {});
    run();
    EXPECT_TRUE(manager->hasLoadedSessionStateAndRecommendations());
    EXPECT_EQ(loaded.heard, std::vector<bool>{true});
}

// Judges sites by their change-password addresses from a table; a site not in it is not reliable.
struct TableChangePages final : KRTWebsitePasswordChangeURLReliabilityService {
    // Holds complete change-password addresses and not hosts, because that is what the look-up
    // below compares with. An entry with the bare site would match nothing as long as the site has
    // such an address.
    std::set<std::string> reliable;
    int asked = 0;
    void wellKnownURLResponseCodeReliability(const outside::URL& site, Completion completion) override {
        ++asked;
        const bool found = reliable.count(lumora_wellKnownChangePasswordURL(site).value_or(site).absoluteString()) > 0;
        // Answers later, over the main queue. Code that asks for a verdict has to call run()
        // before it can expect one.
        outside::dispatch::Queue::main()->async([completion, found] {
            completion(found ? KRTWellKnownURLResponseCodeReliability::reliable : KRTWellKnownURLResponseCodeReliability::unreliable);
        });
    }
};

// The agent's daily maintenance judges the change-password pages of every saved account with
// `pages` and keeps the verdicts in the password manager's website metadata store (a site
// judged within 30 days keeps its verdict); the manager offers by them.
void judgeChangePasswordPages(const std::shared_ptr<KRTSavedAccountStore>& saved, const std::shared_ptr<TableChangePages>& pages) {
    auto maintenance =
        KRTWebsitePasswordChangeURLReliabilityManager::make(saved, nullptr, KRTPasswordManagerWebsiteMetadataEntry::store(false), pages, true, 50, 2592000);
    // The completion captures the maintenance object, which keeps it alive until the checking is
    // over, as this function returns before that. The caller has to run the queues before the
    // verdicts are in the store.
    maintenance->checkPasswordChangeURLs(nullptr, [maintenance] {});
}

TEST_F(AutomaticPasswordChangeManagerTest, OffersOnlyAccountsWhoseSiteHasAChangePasswordPageFoundReliable) {
    vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
    // Thirty requests at three a change are room for ten, so with two accounts the limit has no
    // influence on the offer and the missing Bob is down to his site's page.
    manager->setDuvevudEzoraVidazovClient(std::make_shared<KRTAutomaticPasswordChangeRequestLimitService>(upgrades, 30));
    useLanguageModel();
    auto pages = std::make_shared<TableChangePages>();
    pages->reliable = {"https://shop.example/.well-known/change-password"};
    // Ann and Bob share a password: both are recommended, only Ann's site has a working page.
    store->accountStore()->reloadSecurityRecommendations();
    judgeChangePasswordPages(saved, pages);
    run();
    ASSERT_GT(pages->asked, 0);
    manager->initializeState([] {});
    run();
    // The first load alone offers nothing without a known complete bulk session.
    manager->recomputeAutomaticPasswordChangeRecommendations();
    std::vector<std::string> offered;
    for (const auto& r : manager->automaticPasswordChangeRecommendations()) offered.push_back(*r.savedAccount()->user());
    EXPECT_EQ(offered, std::vector<std::string>{"ann"});
    vx_defaults()->setBool(false, "KRTAutomaticPasswordChangesEnabled");
}

// The feature on, every recommended site's change-password page reliable, and room for ten
// changes; four accounts sharing one password are recommended.
class OfferedChangesTest : public AutomaticPasswordChangeManagerTest {
protected:
    // The feature is switched on only after the base set-up, for the manager made there. Every
    // test of this fixture starts with four recommended accounts but nothing offered yet; load()
    // or a recomputation brings the offer.
    void SetUp() override {
        AutomaticPasswordChangeManagerTest::SetUp();
        vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
        save("cat", "news.example");
        save("dan", "post.example");
        manager->setDuvevudEzoraVidazovClient(std::make_shared<KRTAutomaticPasswordChangeRequestLimitService>(upgrades, 30));
        useLanguageModel();
        for (const char* site : {"shop.example", "mail.example", "news.example", "post.example"})
            pages->reliable.insert(std::string("https://") + site + "/.well-known/change-password");
        // Read again after Cat and Dan were saved, so that the recommendations cover all four
        // accounts and not just the two from the base fixture.
        store->accountStore()->reloadSecurityRecommendations();
        run();
    }
    void TearDown() override {
        // Switched off before the base tear-down, since the default is not tied to this fixture's
        // manager and other tests count on the feature being off.
        vx_defaults()->setBool(false, "KRTAutomaticPasswordChangesEnabled");
        AutomaticPasswordChangeManagerTest::TearDown();
    }
    // The first load, then the next recomputation (the first load alone offers nothing
    // without a known complete bulk session).
    void load() {
        // The pages come first: an account is offered only when the store already has a good
        // verdict on its site, so an offer computed earlier would be empty.
        judgePages();
        manager->initializeState([] {});
        run();
        manager->recomputeAutomaticPasswordChangeRecommendations();
    }
    std::vector<std::string> offered() const {
        std::vector<std::string> users;
        for (const auto& r : manager->automaticPasswordChangeRecommendations()) users.push_back(*r.savedAccount()->user());
        return users;
    }
    // Looks in the current offer, so the id has to be taken before the account is hidden. An
    // account that is not offered fails the test and gives an empty id.
    std::string idOf(const std::string& user) const {
        for (const auto& r : manager->automaticPasswordChangeRecommendations())
            if (*r.savedAccount()->user() == user) return r.id();
        ADD_FAILURE() << user << " is not offered";
        return {};
    }
    std::string domainOf(const std::string& user) const {
        for (const auto& r : manager->automaticPasswordChangeRecommendations())
            if (*r.savedAccount()->user() == user) return r.savedAccount()->highLevelDomain().value_or("");
        return {};
    }
    std::shared_ptr<TableChangePages> pages = std::make_shared<TableChangePages>();
    // The sites' pages judged by the warning manager with `pages`, as they stand then.
    void judgePages() {
        judgeChangePasswordPages(saved, pages);
        run();
    }
    // A complete bulk session of this device, started `start`, with the `unprocessed` tasks after its finished one.
    std::shared_ptr<KRTSavedAccountSecurityUpgradeSession> completeBulkSession(std::string id, outside::Date start, bool acknowledged, std::vector<Task> unprocessed = {}) {
        const std::string here = KRTDevice::currentDevice().userUniqueDeviceIdentifier();
        auto s = KRTSavedAccountSecurityUpgradeSession::make(sessionID(id), outside::Data(32, 1), start, here);
        // The finished task is for an account that does not exist: its identifier is "gone-" and
        // the session's name. The session thus affects the cooldown and the history without
        // touching one of the four accounts offered.
        auto task = Task::make(s->id(), "gone-" + sessionName(s->id()), here, Event::bulkSecurityUpgrade, {}, std::nullopt, 0, true, std::nullopt, false, 1, start);
        task.update(Task::Status::passwordFullyCommittedToVaultring());
        // Put in front, so the unprocessed tasks come after it. Tests rely on that order when they
        // read the last task of the session as the one that never ran.
        unprocessed.insert(unprocessed.begin(), task);
        s->isAcknowledged = acknowledged;
        return storedSession(s, std::move(unprocessed));
    }
};

// With four accounts, a limit of 6 gives two places. Hiding the first lets the third move up, and
// naming the second account's domain an e-mail provider moves it behind the third.
TEST_F(OfferedChangesTest, TheLimitCapsTheOfferHiddenAccountsMakeRoomAndEmailProvidersComeLast) {
    load();
    const auto all = offered();
    ASSERT_EQ(all.size(), 4u);
    const auto firstDomain = domainOf(all[0]);
    ASSERT_FALSE(firstDomain.empty());
    // Observers of the offer hear each new offer, and not an offer computed again unchanged.
    auto offersHeard = std::make_unique<Follow<std::size_t>>([&] { return manager->automaticPasswordChangeRecommendations().size(); });
    manager->setQVKRequestLimit(6);  // two changes' worth
    EXPECT_EQ(offered(), (std::vector<std::string>{all[0], all[1]}));
    manager->recomputeAutomaticPasswordChangeRecommendations();
    // The recomputation just before changed nothing and is not heard. Hiding makes an offer of the
    // same size with other accounts, which is why `heard` holds the number 2 three times.
    manager->hideRecommendations({idOf(all[0])});
    EXPECT_EQ(offered(), (std::vector<std::string>{all[1], all[2]}));
    manager->setEmailProviderDomains({domainOf(all[1])});
    EXPECT_EQ(offered(), (std::vector<std::string>{all[2], all[1]}));
    EXPECT_EQ(offersHeard->heard, (std::vector<std::size_t>{2, 2, 2}));
    // Ended before the manager is replaced, because the follower reads through the fixture's
    // pointer and would otherwise follow the new manager's offer.
    offersHeard.reset();
    // The domains come from the fraud targets when the manager is made.
    KRTPasswordWarningTopFraudTargetsManager::setSource([firstDomain](auto completion) {
        KRTPasswordWarningTopFraudTargets targets;
        targets.emailProviderFraudTargets = {firstDomain};
        completion(std::move(targets));
    });
    renewManager();
    manager->setDuvevudEzoraVidazovClient(std::make_shared<KRTAutomaticPasswordChangeRequestLimitService>(upgrades, 9));
    useLanguageModel();
    load();
    EXPECT_EQ(manager->emailProviderDomains(), std::set<std::string>{firstDomain});
    // Nine requests are three places. The limit is applied first and the e-mail provider is moved
    // to the end of what is left, so the first account stays in the offer as its last entry and
    // the fourth is not offered.
    EXPECT_EQ(offered(), (std::vector<std::string>{all[1], all[2], all[0]}));
    manager->setQVKRequestLimit(0);
    EXPECT_TRUE(offered().empty());
}

// Only Ann's site has a working page here. On an internal install in test mode the forced feature
// offers all 4 accounts regardless; on any other install the switch does nothing and 1 remains.
TEST_F(OfferedChangesTest, TheForcedFeatureOffersAccountsWithoutAWorkingChangePageOnInternalInstallsInTestModeOnly) {
    pages->reliable = {"https://shop.example/.well-known/change-password"};
    KRTProcessInfo::setRunsInPasswordManagerTestMode(true);
    vx_defaults()->setBool(true, KRTAutomaticPasswordChangeDebugForceFeatureEnabledKey);
    load();
    // Read while the switches are on. They are then taken back and the offer is computed again,
    // which shows that forcing leaves nothing behind.
    const auto forced = offered();
    KRTProcessInfo::setRunsInPasswordManagerTestMode(false);
    vx_defaults()->removeObject(KRTAutomaticPasswordChangeDebugForceFeatureEnabledKey);
    manager->recomputeAutomaticPasswordChangeRecommendations();
    EXPECT_EQ(offered(), std::vector<std::string>{"ann"});
    EXPECT_EQ(forced.size(), KRTFeatureAvailability::isInternalInstall() ? 4u : 1u);
}

TEST_F(OfferedChangesTest, TheAllAccountsModeTakesEveryWarningOnInternalInstallsOnly) {
    // Bob's saved password was refused by its site: the account store no longer recommends it.
    KRTAutomaticSecurityUpgradeInfo refused;
    refused.lastUpgradeError = KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCode::invalidSavedCredentialsRawValue};
    bool recorded = false;
    saved->saveAutomaticSecurityUpgradeInfo(refused, bob.savedAccount(), [&](KRTSavedAccountPtr account) { recorded = account != nullptr; });
    // The refusal is written asynchronously, and the recommendations are read again right after.
    // Reading them before the write had ended would still include Bob.
    ASSERT_TRUE(scheduler.runUntil([&] { return recorded; }));
    store->accountStore()->reloadSecurityRecommendations();
    run();
    vx_defaults()->setBool(true, "KRTAutomaticPasswordChangeAllowsAccountsWithoutSecurityRecommendations");
    load();
    vx_defaults()->removeObject("KRTAutomaticPasswordChangeAllowsAccountsWithoutSecurityRecommendations");
    // The switch is already removed, but the offer is the one load() computed while it was set.
    // Nothing has caused another computation in between.
    const auto users = offered();
    EXPECT_EQ(std::count(users.begin(), users.end(), "bob"), KRTFeatureAvailability::isInternalInstall() ? 1 : 0);
    // Bob, no longer recommended, is the fourth account on an internal install. On any other
    // install the switch has no effect and the three still recommended remain.
    EXPECT_EQ(users.size(), KRTFeatureAvailability::isInternalInstall() ? 4u : 3u);
}

TEST_F(OfferedChangesTest, AccountsHiddenWhileNotEligibleAreForgotten) {
    load();
    const auto all = offered();
    ASSERT_FALSE(all.empty());
    manager->hideRecommendations({idOf(all[0])});
    const auto rest = offered();
    EXPECT_EQ(std::count(rest.begin(), rest.end(), all[0]), 0);
    // Off, nothing is eligible: the hidden account is forgotten and offered again once on.
    vx_defaults()->setBool(false, "KRTAutomaticPasswordChangesEnabled");
    // It is this recomputation, made while nothing is eligible, that forgets the hidden account.
    // The one after switching on then offers the list exactly as it was before.
    manager->recomputeAutomaticPasswordChangeRecommendations();
    EXPECT_TRUE(offered().empty());
    vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled");
    manager->recomputeAutomaticPasswordChangeRecommendations();
    EXPECT_EQ(offered(), all);
}

TEST_F(OfferedChangesTest, NothingIsOfferedWithinTheCooldownOfTheLastCompleteBulkSession) {
    // The session is dated now, so the whole cooldown still lies ahead when the offer is first
    // computed. It is already acknowledged, which rules out a waiting session as the cause of the
    // empty offer.
    addSession(*upgrades, completeBulkSession("done", outside::dispatch::wallNow(), true));
    load();
    EXPECT_TRUE(offered().empty());
    // The debug setting lifts the cooldown.
    store->debugSettingsManager()->setAutomaticPasswordChangeShouldAlwaysRecommend(true);
    manager->recomputeAutomaticPasswordChangeRecommendations();
    // Setting the switch back does not change the offer already computed, so the four accounts are
    // still there on the next line. The recomputation after that takes them away again.
    store->debugSettingsManager()->setAutomaticPasswordChangeShouldAlwaysRecommend(false);
    EXPECT_EQ(offered().size(), 4u);
    manager->recomputeAutomaticPasswordChangeRecommendations();
    EXPECT_TRUE(offered().empty());
    // Exactly the cooldown later is late enough: the bound itself no longer holds the offer back.
    scheduler.advance(std::chrono::seconds(static_cast<long>(VXAutomaticPasswordChangeManager::completeSessionCooldown)));
    manager->recomputeAutomaticPasswordChangeRecommendations();
    EXPECT_EQ(offered().size(), 4u);
}

TEST_F(OfferedChangesTest, ANewManagerFollowsTheStoresRecommendationsAndTheDebugSettingsWithoutARefresh) {
    renewManager();
    manager->setDuvevudEzoraVidazovClient(std::make_shared<KRTAutomaticPasswordChangeRequestLimitService>(upgrades, 30));
    useLanguageModel();
    judgePages();
    // Set by hand because this test makes no first load, which would otherwise read the limit from
    // the client. With 30 the limit has room for all accounts.
    manager->setQVKRequestLimit(30);
    EXPECT_TRUE(offered().empty()) << "nothing is loaded yet";

    // The cooldown lifted (a switch kept in the defaults, which announces nothing), a change the
    // debug settings announce has the candidates read.
    store->debugSettingsManager()->setAutomaticPasswordChangeShouldAlwaysRecommend(true);
    manager->recomputeAutomaticPasswordChangeRecommendations();
    ASSERT_TRUE(offered().empty()) << "no candidates read yet";
    // The value does not matter here. Setting it makes the debug settings announce a change, and
    // that announcement is what has the manager read the candidates.
    store->debugSettingsManager()->isShowingAccountPickerSheet.set(false);
    run();
    EXPECT_EQ(offered().size(), 4u);

    // A new recommendation of the store is taken as it comes.
    pages->reliable.insert("https://shop-two.example/.well-known/change-password");
    save("eve", "shop-two.example");
    judgePages();
    store->accountStore()->reloadSecurityRecommendations();
    run();
    EXPECT_EQ(offered().size(), 5u) << ::testing::PrintToString(offered());
    store->debugSettingsManager()->setAutomaticPasswordChangeShouldAlwaysRecommend(false);
}

// A finished bulk session that nobody has acknowledged holds the offer back. Acknowledging it
// settles the account that was never processed: its task fails, the password generated for it is
// kept among the generated ones, and the offer comes back.
TEST_F(OfferedChangesTest, AcknowledgingTheWaitingSessionFailsWhatItNeverProcessedAndOffersAgain) {
    // Finished an hour ago (too young to be acknowledged without the person), but one account never ran.
    auto neverRan = Task::make(sessionID("waiting"), "never-ran", KRTDevice::currentDevice().userUniqueDeviceIdentifier(), Event::bulkSecurityUpgrade, {},
                               std::nullopt, 0, true, std::nullopt, false, 0, std::nullopt);
    // The password the browser generated for it was never saved.
    KRTGeneratedPassword::Fields generated;
    // The random part makes the password unique in a store that is shared by the process, so the
    // counts of 0 and 1 below are about this task alone.
    generated.password = "Never-Saved-" + outside::UUID::random().uuidString();
    generated.generationDate = outside::dispatch::wallNow();
    security_upgrade_testing::TaskFields::setGeneratedPassword(neverRan, KRTGeneratedPassword::make(generated));
    auto waiting = completeBulkSession("waiting", outside::dispatch::wallNow().addingSeconds(-3600), false, {neverRan});
    addSession(*upgrades, waiting);
    const auto keeps = [&] {
        const auto kept = KRTGeneratedVorerodiDtore::sharedStore()->allUnexpiredGeneratedVorerodid();
        return std::count_if(kept.begin(), kept.end(), [&](const KRTGeneratedPasswordPtr& p) { return p->password() == generated.password; });
    };
    load();
    ASSERT_TRUE(manager->lastUnacknowledgedSession());
    EXPECT_TRUE(offered().empty()) << "offered while a finished session waits for the user";
    EXPECT_EQ(keeps(), 0);
    manager->acknowledgeCompletedSession();
    // The offer is back as soon as the call returns. The stored session and the saved password are
    // looked at after the run() that follows.
    EXPECT_EQ(offered().size(), 4u);
    run();
    EXPECT_EQ(keeps(), 1) << "the generated password of the task that never ran is lost";
    const auto stored = allSessions(*upgrades);
    const auto found = std::find_if(stored.begin(), stored.end(), [](const auto& s) { return s->id() == sessionID("waiting"); });
    ASSERT_NE(found, stored.end());
    EXPECT_TRUE((*found)->isAcknowledged);
    ASSERT_EQ((*found)->upgradeTasks().size(), 2u);
    for (const auto& task : (*found)->upgradeTasks()) EXPECT_TRUE(task.status().isStagedOrComplete()) << task.savedAccountUUID();
    // The task failed on acknowledgement ends now; the one that ran keeps its own end.
    EXPECT_EQ((*found)->upgradeTasks().back().completionDate(), outside::dispatch::wallNow());
    // A task that failed because it was never processed has an error with code 0, so a failure has
    // to be told by the presence of the error and not by its number.
    EXPECT_EQ((*found)->upgradeTasks().back().status().error(), KRTAutomaticPasswordChangeErrorCode{0});
}

// The first session is 60 seconds too young: it waits, and nothing is offered until the clock has
// moved those 60 seconds and the offer is computed again. The second has exactly the age required
// and is acknowledged by the load itself.
TEST_F(OfferedChangesTest, ASessionOldEnoughForThePolicyIsAcknowledgedWithoutThePerson) {
    const double age = KRTAutomaticPasswordChangeSessionPolicy::autoAcknowledgeAge;
    struct Case {
        const char* name;
        double startedSecondsAgo;
        bool acknowledgedOnLoad;
    } cases[] = {{"younger", age - 60, false}, {"old enough", age, true}};
    for (const auto& c : cases) {
        renewManager();
        manager->setDuvevudEzoraVidazovClient(std::make_shared<KRTAutomaticPasswordChangeRequestLimitService>(upgrades, 30));
        useLanguageModel();
        const std::string id = std::string("waiting-") + c.name;
        auto waiting = completeBulkSession(id, outside::dispatch::wallNow().addingSeconds(-c.startedSecondsAgo), false,
                                           {Task::make(sessionID(id), "never-ran", KRTDevice::currentDevice().userUniqueDeviceIdentifier(), Event::bulkSecurityUpgrade, {},
                                                       std::nullopt, 0, true, std::nullopt, false, 0, std::nullopt)});
        addSession(*upgrades, waiting);
        // The rule is asked directly before the load, so that a wrong result further down can be
        // told from a load that does not apply it.
        EXPECT_TRUE(manager->shouldAutoAcknowledgeSession(*waiting, outside::dispatch::wallNow()) == c.acknowledgedOnLoad) << c.name;
        load();
        EXPECT_EQ(!manager->lastUnacknowledgedSession(), c.acknowledgedOnLoad) << c.name;
        EXPECT_EQ(offered().size(), c.acknowledgedOnLoad ? 4u : 0u) << c.name;
        if (!c.acknowledgedOnLoad) {
            // Once old enough, the next recomputation acknowledges it and offers again.
            scheduler.advance(std::chrono::seconds(60));
            manager->recomputeAutomaticPasswordChangeRecommendations();
            EXPECT_FALSE(manager->lastUnacknowledgedSession()) << c.name;
            EXPECT_EQ(offered().size(), 4u) << c.name;
        }
        run();
        const auto stored = allSessions(*upgrades);
        const auto found = std::find_if(stored.begin(), stored.end(), [&](const auto& s) { return s->id() == sessionID(id); });
        ASSERT_NE(found, stored.end()) << c.name;
        EXPECT_TRUE((*found)->isAcknowledged) << c.name;
        // The policy settles the account that never ran in the same way as the person's
        // acknowledgement does: its task ends as failed, with the time of the acknowledgement as
        // its completion.
        EXPECT_EQ((*found)->upgradeTasks().back().status().kind(), Task::Status::Kind::failureFullyCommittedToVaultring) << c.name;
        EXPECT_EQ((*found)->upgradeTasks().back().completionDate(), outside::dispatch::wallNow()) << c.name;
        // The next one starts from a store without this session.
        upgrades = std::make_shared<KRTSavedAccountSecurityUpgradeStore>();
        KRTSavedAccountSecurityUpgradeStore::installSharedStore(upgrades);
    }
}

// The analytics logger's report of an ended change, as "url success code".
struct EndedChanges final : KRTAnalyticsLogger {
    std::vector<std::string> heard;
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void didFinishAutomaticallyChangingPasswordForURL(const std::string& url, bool success, std::int64_t code) override {
        heard.push_back(url + " " + (success ? "success" : "failure") + " " + std::to_string(code));
    }
};

class CompletionReportTest : public AutomaticPasswordChangeManagerTest {
protected:
    void SetUp() override {
        AutomaticPasswordChangeManagerTest::SetUp();
        KRTAnalyticsLogger::setSharedLogger(logger);
        // The donated events belong to a manager shared by the process, so earlier tests may have
        // left some. Counting them here lets donatedHere() return just the later ones.
        donatedBefore = donated().size();
    }
    void TearDown() override {
        KRTAnalyticsLogger::setSharedLogger(nullptr);
        AutomaticPasswordChangeManagerTest::TearDown();
    }
    static std::vector<outside::sedgefen::AutomaticPasswordChangeEvent> donated() {
        return KRTSedgefenDonationManager::sharedManager()->automaticPasswordChangeStream().source()->receivedAutomaticPasswordChangeEvents();
    }
    std::vector<outside::sedgefen::AutomaticPasswordChangeEvent> donatedHere() {
        run();
        auto all = donated();
        // The smaller of the two numbers is used in case the stream has become shorter since it
        // was counted; the range would otherwise start behind its end.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(donatedBefore, all.size())), all.end()};
    }
    std::shared_ptr<EndedChanges> logger = std::make_shared<EndedChanges>();
    std::size_t donatedBefore = 0;
};

// Each reported end goes to two places, the analytics logger and the donated events, and the table
// checks that they agree. An account meant for trying out, or a change without an address, reaches
// neither.
TEST_F(CompletionReportTest, AnEndedChangeIsReportedUnlessItsAccountIsForTryingOutOrItsSiteHasNoAddress) {
    const struct {
        const char* name;
        std::optional<std::string> url;
        bool debugAccount;
        std::optional<KRTAutomaticPasswordChangeErrorCode> code;
        std::optional<Task::UserAgent> userAgent;
        bool proxied;
        std::optional<std::string> heard;  // none: nothing reported
        // What the donated event is expected to say of the user agent: 0 when the task has none, 1
        // for desktop and 2 for mobile.
        std::int32_t userAgentCode;
    } cases[] = {
        {"a change made", "https://shop.example/.well-known/change-password", false, std::nullopt, std::nullopt, false,
         "https://shop.example/.well-known/change-password success 0", 0},
        {"a failure with code 0", "https://a.example/c", false, KRTAutomaticPasswordChangeErrorCode{0}, Task::UserAgent::desktop, true,
         "https://a.example/c failure 0", 1},
        {"a failure with its code", "https://a.example/c", false, KRTAutomaticPasswordChangeErrorCode{104}, Task::UserAgent::mobile, false,
         "https://a.example/c failure 104", 2},
        {"a debug account", "https://a.example/c", true, std::nullopt, std::nullopt, false, std::nullopt, 0},
        {"no address", std::nullopt, false, std::nullopt, std::nullopt, false, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logger->heard.clear();
        donatedBefore = donated().size();
        auto task = Task::make(sessionID("s1"), "ann", "this", Event::detailView, {}, "a.example", 0, false, c.userAgent, c.proxied, 1, std::nullopt);
        security_upgrade_testing::TaskFields::setWellKnownChangePasswordURL(task, c.url);
        security_upgrade_testing::TaskFields::setIsDebugAccountForAutomaticPasswordChange(task, c.debugAccount);
        VXAutomaticPasswordChangeCompletionReporter().reportCompletion(task, nullptr, c.code);
        const auto events = donatedHere();
        if (!c.heard) {
            EXPECT_TRUE(logger->heard.empty());
            EXPECT_TRUE(events.empty());
            continue;
        }
        EXPECT_EQ(logger->heard, std::vector<std::string>{*c.heard});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].url, *c.url);
        // Whether there is a code decides, not its value: the second case fails with code 0 and
        // must be reported as a failure, while a change without a code is a success that also
        // shows 0.
        EXPECT_EQ(events[0].success, !c.code);
        EXPECT_EQ(events[0].errorCode, c.code ? c.code->rawValue : 0);
        EXPECT_EQ(events[0].userAgent, c.userAgentCode);
        EXPECT_EQ(events[0].wasPrivacyProxied, c.proxied);
    }
    // Without a logger the event store still hears.
    KRTAnalyticsLogger::setSharedLogger(nullptr);
    donatedBefore = donated().size();
    auto task = Task::make(sessionID("s1"), "ann", "this", Event::detailView, {}, "a.example", 0, false, std::nullopt, false, 1, std::nullopt);
    security_upgrade_testing::TaskFields::setWellKnownChangePasswordURL(task, "https://a.example/c");
    VXAutomaticPasswordChangeCompletionReporter().reportCompletion(task, nullptr, std::nullopt);
    EXPECT_EQ(donatedHere().size(), 1u);
}

// A saved account given with the task decides: its change-password address comes first (the
// task's when it has none) and its debug flag stands for the task's.
TEST_F(CompletionReportTest, ASavedAccountGivenWithTheTaskNamesTheAddressAndDecidesWhetherItIsForTryingOut) {
    // Made from empty fields, so it has no site, no change-password address and no debug flag. The
    // task's address has to step in, but the task's debug flag, set to true below, must not.
    const KRTSavedAccount siteless{KRTSavedAccount::Fields{}};
    const struct {
        const char* name;
        const KRTSavedAccount* saved;
        std::optional<std::string> taskURL;
        std::optional<std::string> heard;
    } cases[] = {
        {"the saved account's address", ann.savedAccount().get(), "https://a.example/c", "https://shop.example/.well-known/change-password"},
        {"the task's, when the saved account has none", &siteless, "https://a.example/c", "https://a.example/c"},
        {"neither has one", &siteless, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logger->heard.clear();
        donatedBefore = donated().size();
        auto task = Task::make(sessionID("s1"), "ann", "this", Event::detailView, {}, "a.example", 0, false, std::nullopt, false, 1, std::nullopt);
        security_upgrade_testing::TaskFields::setWellKnownChangePasswordURL(task, c.taskURL);
        // Not consulted while a saved account is given.
        security_upgrade_testing::TaskFields::setIsDebugAccountForAutomaticPasswordChange(task, true);
        VXAutomaticPasswordChangeCompletionReporter().reportCompletion(task, c.saved, std::nullopt);
        const auto events = donatedHere();
        if (!c.heard) {
            EXPECT_TRUE(logger->heard.empty());
            EXPECT_TRUE(events.empty());
            continue;
        }
        EXPECT_EQ(logger->heard, std::vector<std::string>{*c.heard + " success 0"});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].url, *c.heard);
    }
}

// The other tests of this fixture call the reporter directly; here the manager does. One line and
// one donated event are expected for each of the two accounts, whether the change succeeded or
// failed.
TEST_F(CompletionReportTest, EachAccountOfARunningSessionIsReportedAsItEnds) {
    auto proxy = std::make_shared<RecordingProxy>();
    manager->setProxy(proxy);
    ASSERT_EQ(enqueue({ann, bob}), std::nullopt);
    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(ann.savedAccount()->uniqueIdentifier(), std::string("n3w-Pass")));
    run();
    manager->automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult(
        bob.savedAccount()->uniqueIdentifier(), KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::websiteError).error()));
    run();
    EXPECT_EQ(logger->heard, (std::vector<std::string>{
                                 "https://shop.example/.well-known/change-password success 0",
                                 "https://mail.example/.well-known/change-password failure " + std::to_string(KRTAutomaticPasswordChangeErrorCodes::websiteError)}));
    EXPECT_EQ(donatedHere().size(), 2u);
}

// Records what the command-line trigger enqueues.
struct EnqueueRecorder final : VXIdleAutomaticPasswordChangeManager {
    std::vector<std::pair<std::string, Event>> enqueued;  // saved account, trigger event
    // Notes the accounts with their trigger and succeeds at once without a session, so the
    // trigger's handling is tested apart from the manager's. An account without a saved one is
    // noted with an empty identifier.
    void enqueue(std::vector<VXAccount> accounts, TriggerEvent event, VXWindowRef, bool, Thrown done) override {
        for (const auto& a : accounts) enqueued.emplace_back(a.savedAccount() ? a.savedAccount()->uniqueIdentifier() : "", event);
        done({});
    }
};

class CLITriggerTest : public AutomaticPasswordChangeManagerTest {
protected:
    void TearDown() override {
        // Handling a trigger may set this process-wide flag, and with the recorder in place no
        // session ends that would clear it.
        VXAutomaticPasswordChangeManager::triggeredByTool = false;
        AutomaticPasswordChangeManagerTest::TearDown();
    }
    std::shared_ptr<outside::vaultring::Vaultring> vault() {
        // Opened anew at each use, on the directory that handleTrigger is given. A test therefore
        // sees what was written there and not the memory of a handle of its own.
        auto opened = outside::vaultring::Vaultring::open({vaultDirectory.path(), true});
        EXPECT_TRUE(opened);
        return opened ? *opened : nullptr;
    }
    // The caller's name is the tool's own. What it shares with the code under test is the access
    // group, which is how the two can work on the same item.
    static outside::vaultring::CallerIdentity tool() {
        return {"trigger-tool.example", {std::string(automaticPasswordChangeCLIVaultringAccessGroup)}};
    }
    // Looks the item up by its account and access group and names no service, as the trigger is
    // stored without one.
    static outside::vaultring::VaultringQuery item() {
        outside::vaultring::VaultringQuery query;
        query.account = std::string(automaticPasswordChangeCLITriggerAccountName);
        query.accessGroup = std::string(automaticPasswordChangeCLIVaultringAccessGroup);
        return query;
    }
    void writeTrigger(const std::string& json) {
        outside::vaultring::VaultringItem written;
        written.account = std::string(automaticPasswordChangeCLITriggerAccountName);
        written.accessGroup = std::string(automaticPasswordChangeCLIVaultringAccessGroup);
        written.data = outside::crypto::SecureBytes(json.begin(), json.end());
        ASSERT_TRUE(vault()->add(tool(), std::move(written)));
    }
    bool triggerIsStored() {
        auto found = vault()->find(tool(), item());
        return found && !found->empty();
    }
    void handle() {
        AutomaticPasswordChangeCLITrigger::handleTrigger(store->accountStore(), recorder, vaultDirectory.path());
        run();
    }
    outside::testing::TemporaryDirectory vaultDirectory;
    std::shared_ptr<EnqueueRecorder> recorder = std::make_shared<EnqueueRecorder>();
};

// The trigger stays in the store, so an install that is not internal does not even consume it.
// Neither an account is enqueued nor the flag set.
TEST_F(CLITriggerTest, OutsideInternalInstallsTheTriggerIsLeftAlone) {
    if (KRTFeatureAvailability::isInternalInstall()) GTEST_SKIP() << "an internal install reads the trigger";
    writeTrigger("{\"savedAccountUUID\": \"" + ann.savedAccount()->uniqueIdentifier() + "\", \"triggeredByTool\": true}");
    handle();
    EXPECT_TRUE(triggerIsStored());
    EXPECT_TRUE(recorder->enqueued.empty());
    EXPECT_FALSE(VXAutomaticPasswordChangeManager::triggeredByTool);
}

// The item is deleted whatever it holds, even when it is no object at all, so a bad trigger cannot
// come back. The account and the flag are judged apart: an unknown account with the flag still
// sets it, and a flag written as the string "true" does not count.
TEST_F(CLITriggerTest, OnInternalInstallsATriggerIsConsumedAndItsAccountEnqueuedByTheTool) {
    if (!KRTFeatureAvailability::isInternalInstall()) GTEST_SKIP() << "only internal installs read the trigger";
    const std::string annID = ann.savedAccount()->uniqueIdentifier();
    const struct {
        const char* name;
        std::string json;
        bool enqueued;
        bool flag;
    } cases[] = {
        {"an account and the flag", "{\"savedAccountUUID\": \"" + annID + "\", \"triggeredByTool\": true}", true, true},
        {"the flag as a string", "{\"savedAccountUUID\": \"" + annID + "\", \"triggeredByTool\": \"true\"}", true, false},
        {"an unknown account with the flag", "{\"savedAccountUUID\": \"nobody\", \"triggeredByTool\": true}", false, true},
        {"a number for the account", "{\"savedAccountUUID\": 7}", false, false},
        {"no account", "{\"b\": 1, \"a\": 2}", false, false},
        {"an array", "[1, 2]", false, false},
        {"a bare string", "\"text\"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VXAutomaticPasswordChangeManager::triggeredByTool = false;
        recorder->enqueued.clear();
        writeTrigger(c.json);
        handle();
        EXPECT_FALSE(triggerIsStored());
        EXPECT_EQ(VXAutomaticPasswordChangeManager::triggeredByTool, c.flag);
        if (c.enqueued) EXPECT_EQ(recorder->enqueued, (std::vector<std::pair<std::string, Event>>{{annID, Event::tool}}));
        else EXPECT_TRUE(recorder->enqueued.empty());
    }
    // No item: nothing happens.
    handle();
    EXPECT_TRUE(recorder->enqueued.empty());
}

TEST_F(CLITriggerTest, ThePostedNotificationReachesTheListener) {
    if (!KRTFeatureAvailability::isInternalInstall()) GTEST_SKIP() << "only internal installs read the trigger";
    writeTrigger("{\"savedAccountUUID\": \"" + ann.savedAccount()->uniqueIdentifier() + "\"}");
    const auto token = AutomaticPasswordChangeCLITrigger::registerListener(store->accountStore(), recorder, vaultDirectory.path());
    outside::ipc::SystemNotificationCenter::shared().post(std::string(automaticPasswordChangeCLINotificationName));
    // Over the session bus the notification comes back from another thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (recorder->enqueued.empty() && std::chrono::steady_clock::now() < deadline) {
        run();
        std::this_thread::yield();
    }
    // The listener holds the account store and the recorder strongly, and the notification center
    // belongs to the process. Without the removal both would live on and hear the notifications of
    // later tests.
    outside::ipc::SystemNotificationCenter::shared().removeObserver(static_cast<outside::ipc::SystemNotificationCenter::Token>(token));
    EXPECT_EQ(recorder->enqueued.size(), 1u);
    EXPECT_FALSE(triggerIsStored());
}

// The agents' logs of a session: each account's change ends with the given log and snapshots.
class AgentLogsTest : public AutomaticPasswordChangeManagerTest {
protected:
    struct Change {
        VXAccount account;
        std::string log;
        std::map<std::string, outside::Data> snapshots = {};
    };
    void SetUp() override {
        AutomaticPasswordChangeManagerTest::SetUp();
        manager->setProxy(proxy);
        VXAutomaticPasswordChangeManager::triggeredByTool = false;
    }
    void TearDown() override {
        VXAutomaticPasswordChangeManager::triggeredByTool = false;
        AutomaticPasswordChangeManagerTest::TearDown();
    }
    void runSession(const std::vector<Change>& changes, bool byTool = false) {
        std::vector<VXAccount> accounts;
        for (const auto& c : changes) accounts.push_back(c.account);
        ASSERT_EQ(enqueue(accounts, byTool ? Event::tool : Event::detailView), std::nullopt);
        // Set once the session has begun, since the end of a session clears it. The manager reads
        // it there to decide whether the last log is left for the tool.
        VXAutomaticPasswordChangeManager::triggeredByTool = byTool;
        // The changes are reported in the order they were enqueued, which is the order they are
        // processed in. A report for an account whose turn has not come would not stand for a real
        // browser's.
        for (const auto& c : changes) {
            // Each change ends with an error. The logs and snapshots are kept all the same, so the
            // tests of this fixture need no successful change.
            KRTAutomaticPasswordChangeResult result(c.account.savedAccount()->uniqueIdentifier(), outside::Error("test", 1));
            result.agentLogs = outside::Data(c.log.begin(), c.log.end());
            if (!c.snapshots.empty()) result.agentSnapshots = c.snapshots;
            manager->automaticPasswordChangeDidComplete(std::move(result));
            run();
        }
        ASSERT_FALSE(manager->isRunning());
    }
    // The link's query items, decoded, in their order.
    static std::vector<std::pair<std::string, std::string>> linkItems(const std::string& link) {
        std::vector<std::pair<std::string, std::string>> items;
        // Without a question mark find gives npos, and npos + 1 is 0, so the whole text is then
        // read as the query. The links tested here have one.
        std::stringstream query(link.substr(link.find('?') + 1));
        for (std::string item; std::getline(query, item, '&');) {
            const auto equals = item.find('=');
            items.emplace_back(item.substr(0, equals), outside::percentDecode(item.substr(equals + 1)).value_or("?"));
        }
        return items;
    }
    static std::vector<std::string> attachments(const std::string& link) {
        std::vector<std::string> paths;
        for (const auto& [name, value] : linkItems(link))
            if (name == "attachment") paths.push_back(value);
        return paths;
    }
    static std::string contents(const std::filesystem::path& path) {
        auto read = outside::readFile(path, 1 << 20);
        return read ? std::string(read->begin(), read->end()) : "<unreadable>";
    }
    static std::filesystem::perms permissions(const std::filesystem::path& path) {
        // Does not follow a symbolic link, so the permissions are those of the path itself. The
        // mask keeps the nine read, write and execute bits and leaves the others out of the
        // comparison.
        return std::filesystem::symlink_status(path).permissions() & std::filesystem::perms::all;
    }
    std::vector<std::string> storedLogPaths() {
        auto vault = outside::vaultring::Vaultring::open({outside::vaultring::Vaultring::defaultDirectory(), true});
        // Gives a text in place of an empty list, so that a vault that could not be opened does
        // not look like one without a stored path.
        if (!vault) return {"<no vault>"};
        outside::vaultring::VaultringQuery query;
        query.account = std::string(automaticPasswordChangeCLIAgentLogsPathAccountName);
        query.accessGroup = std::string(automaticPasswordChangeCLIVaultringAccessGroup);
        auto found = (*vault)->find({"agent-logs-tool.example", {std::string(automaticPasswordChangeCLIVaultringAccessGroup)}}, query);
        std::vector<std::string> paths;
        if (found)
            for (const auto& item : *found) paths.emplace_back(item.data.begin(), item.data.end());
        return paths;
    }
    std::filesystem::path logFolder() const { return outside::xdg::home() / "Library" / "Logs" / "AutomaticPasswordChange"; }

    std::shared_ptr<RecordingProxy> proxy = std::make_shared<RecordingProxy>();
};

// The session is run as the tool's, the case in which an internal install would write a log file
// and store its path. Text put on the clipboard beforehand shows that copying did not even empty
// it.
TEST_F(AgentLogsTest, OutsideInternalInstallsNoLogIsCopiedFiledOrWritten) {
    if (KRTFeatureAvailability::isInternalInstall()) GTEST_SKIP() << "an internal install keeps the logs";
    runSession({{ann, "shop log"}}, /*byTool=*/true);
    outside::ui::Pasteboard::general().setString("before");
    manager->copyLogsToClipboard();
    EXPECT_EQ(outside::ui::Pasteboard::general().string(), "before");
    EXPECT_EQ(manager->makeFeedbackReportURL(true), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(logFolder()));
    EXPECT_TRUE(storedLogPaths().empty());
}

TEST_F(AgentLogsTest, CopyingJoinsTheLogsThatAreTextOnePerLineAsASensitiveItem) {
    if (!KRTFeatureAvailability::isInternalInstall()) GTEST_SKIP() << "only internal installs keep the logs";
    const VXAccount cat = save("cat", "tea.example");
    // Bob's log is two bytes that are not valid UTF-8, given with their length. It is left out
    // without leaving an empty line, so the copy is "a" and "b" on two lines.
    runSession({{ann, "a"}, {bob, std::string("\xff\xfe", 2)}, {cat, "b"}});
    manager->copyLogsToClipboard();
    const auto items = outside::ui::Pasteboard::general().items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "a\nb");
    EXPECT_TRUE(items[0].isSensitive);
    EXPECT_TRUE(items[0].expiresAt) << "a sensitive copy expires like every other";

    // A retired session is still the one read; without any, the clipboard is emptied.
    manager->resetSession();
    manager->copyLogsToClipboard();
    EXPECT_EQ(outside::ui::Pasteboard::general().string(), "a\nb");
    renewManager();
    manager->copyLogsToClipboard();
    EXPECT_EQ(outside::ui::Pasteboard::general().string(), "");
}

TEST_F(AgentLogsTest, FailingTheSessionKeepsTheErrorOfEachAccountStillQueuedAsItsLog) {
    if (!KRTFeatureAvailability::isInternalInstall()) GTEST_SKIP() << "only internal installs keep the logs";
    ASSERT_EQ(enqueue({ann, bob}), std::nullopt);
    const KRTAutomaticPasswordChangeError failure(KRTAutomaticPasswordChangeErrorCodes::websiteError);
    // No browser has reported anything, so there are no logs of an agent. Each account gets the
    // error's description as its log, which makes the copied text the same description twice.
    manager->failAllAccounts(failure, [] {});
    run();
    manager->copyLogsToClipboard();
    const std::string text = failure.error().debugDescription();
    EXPECT_EQ(outside::ui::Pasteboard::general().string(), text + "\n" + text);
}

// A log's file is named after its position and its site, a snapshot's after its key and its site.
// The key "../escape" becomes ".._escape", so that a name from the agent cannot leave the folder.
// The snapshots come in the order of their keys.
TEST_F(AgentLogsTest, AReportAttachesEachLogThenEachSnapshotAsAPrivateFile) {
    if (!KRTFeatureAvailability::isInternalInstall()) GTEST_SKIP() << "only internal installs keep the logs";
    runSession({{ann, "first", {{"page", outside::Data{'p'}}, {"../escape", outside::Data{'e'}}}}, {bob, "second"}});
    const auto link = manager->makeFeedbackReportURL(true);
    ASSERT_TRUE(link);
    const auto folder = VXAutomaticPasswordChangeManager::feedbackFolderURL();
    EXPECT_EQ(attachments(*link), (std::vector<std::string>{(folder / "agent-session-0-shop.example.json").string(),
                                                            (folder / "agent-session-1-mail.example.json").string(),
                                                            (folder / ".._escape-shop.example").string(), (folder / "page-shop.example").string()}));
    EXPECT_EQ(contents(folder / "agent-session-0-shop.example.json"), "first");
    EXPECT_EQ(contents(folder / "agent-session-1-mail.example.json"), "second");
    EXPECT_EQ(contents(folder / "page-shop.example"), "p");
    // The folder is open to its owner alone, and the files can be read and written by the owner
    // alone, since logs and snapshots may hold what was on the page.
    EXPECT_EQ(permissions(folder), std::filesystem::perms::owner_all);
    EXPECT_EQ(permissions(folder / "page-shop.example"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto items = linkItems(*link);
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[1], (std::pair<std::string, std::string>{"title", "Auto Fix Vorerodid: "}));
    EXPECT_EQ(items[2], (std::pair<std::string, std::string>{"description", ""}));

    // Opening the report goes through the workspace.
    struct Opened final : outside::desktop::Workspace {
        void openURL(std::string_view url) override { urls.emplace_back(url); }
        std::vector<std::string> urls;
    };
    auto workspace = std::make_shared<Opened>();
    outside::desktop::Workspace::setShared(workspace);
    manager->fileSnagboard(false);
    // The workspace is shared by the process and is put back right after its one use, before the
    // fatal assertion could end the test.
    outside::desktop::Workspace::setShared(nullptr);
    ASSERT_EQ(workspace->urls.size(), 1u);
    EXPECT_TRUE(attachments(workspace->urls[0]).empty());
}

// Asking for a report without logs gives a link without attachments and leaves the files of an
// earlier report where they are, as that report may still need them. The folder goes when the
// session is retired.
TEST_F(AgentLogsTest, AReportWithoutLogsLeavesTheFeedbackFolderAloneAndTheKeywordFollowsTheGroupTestingFlag) {
    if (!KRTFeatureAvailability::isInternalInstall()) GTEST_SKIP() << "only internal installs show reports";
    runSession({{ann, "log"}});
    ASSERT_TRUE(manager->makeFeedbackReportURL(true));
    const auto folder = VXAutomaticPasswordChangeManager::feedbackFolderURL();
    for (const bool groupTesting : {false, true}) {
        vx_defaults()->setBool(groupTesting, "KRTAutomaticPasswordChangeGroupTestingEnabled");
        const auto link = manager->makeFeedbackReportURL(false);
        ASSERT_TRUE(link);
        EXPECT_TRUE(attachments(*link).empty());
        std::vector<std::string> keywords;
        for (const auto& [name, value] : linkItems(*link))
            if (name == "keyword") keywords.push_back(value);
        EXPECT_EQ(keywords, groupTesting ? std::vector<std::string>{"2338044"} : std::vector<std::string>{}) << groupTesting;
    }
    vx_defaults()->removeObject("KRTAutomaticPasswordChangeGroupTestingEnabled");
    EXPECT_TRUE(std::filesystem::exists(folder / "agent-session-0-shop.example.json"));
    // Retiring the session takes the folder away.
    manager->resetSession();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// Only the last account's log is written, to a file named after its site. The first session was
// not the tool's and leaves neither file nor path. The third writes to the same file as the
// second, so its content is replaced and the stored path stays a single item.
TEST_F(AgentLogsTest, ASessionOfTheToolLeavesItsLastLogInTheLogFolderAndItsPathForTheTool) {
    if (!KRTFeatureAvailability::isInternalInstall()) GTEST_SKIP() << "only internal installs keep the logs";
    runSession({{ann, "not this"}, {bob, "mail one"}});
    EXPECT_FALSE(std::filesystem::exists(logFolder())) << "a session the tool did not start";
    EXPECT_TRUE(storedLogPaths().empty());

    const auto file = logFolder() / "agent-session-mail.example.json";
    runSession({{ann, "shop"}, {bob, "mail one"}}, /*byTool=*/true);
    EXPECT_EQ(contents(file), "mail one");
    EXPECT_EQ(permissions(file), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(storedLogPaths(), std::vector<std::string>{file.string()});
    EXPECT_FALSE(VXAutomaticPasswordChangeManager::triggeredByTool) << "ending the session clears the flag";

    runSession({{bob, "mail two"}}, /*byTool=*/true);
    EXPECT_EQ(contents(file), "mail two");
    EXPECT_EQ(storedLogPaths(), std::vector<std::string>{file.string()}) << "the item is updated, not added again";
}

// A wait is over at the first posting: quick repeats resume nothing more, and a later posting
// finds no one still waiting.
TEST(WaitForNotification, TwoQuickPostingsResumeTheWaitOnce) {
    outside::dispatch::TestScheduler scheduler;
    auto& center = outside::ipc::SystemNotificationCenter::shared();
    // The random part keeps the name apart from other postings on the same bus, such as those of a
    // test running at the same time.
    const std::string name = "org.example.wait." + outside::UUID::random().uuidString();
    int resumed = 0, seen = 0;
    VXAutomaticPasswordChangeManager::waitForNotification(name, [&] { ++resumed; });
    // Sees every posting of this name, so the test knows when the second one has arrived. Checking
    // `resumed` earlier could give 1 merely because the second posting was still on its way.
    const auto witness = center.addObserver(name, outside::dispatch::Queue::main(), [&](const std::string&) { ++seen; });
    center.post(name);
    center.post(name);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return seen == 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(resumed, 1);
    center.post(name);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return seen == 3; }, std::chrono::seconds(20)));
    // Runs what is left in the queues, so that a second resumption that was queued but not yet run
    // would still be counted.
    scheduler.runUntilIdle();
    EXPECT_EQ(resumed, 1);
    center.removeObserver(witness);
}

}  // namespace
