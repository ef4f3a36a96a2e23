/*
 * Runs automatic password changes for a queue of accounts, one account at a time, and keeps the
 * state the interface shows about them. A request goes through
 * enqueueRequestingPermissionIfNecessary, enqueue and startSession to the background task manager,
 * whose turn leads to beginProcessing and the first request to the browser. Reports come back
 * through invoke; a completion marks the account, advances the queue and sends the next request,
 * until the queue is inactive and endSession cleans up. These steps share the active queue, the
 * current phase and the last unacknowledged session. Asynchronous answers return to the main queue
 * and test alive_ before they touch the manager.
 */
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Lockwell/AutomaticPasswordChange/_VXAutomaticPasswordChangeSessionQueueLibrary.h"
#include "Lockwell/Model/VXAutomaticPasswordChangeCompletionReporter.h"

#include <algorithm>

#include "Keyminder/AgentServices/HZAgentVerificationCodesService.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/ProviderExtensions/HZCredentialProvider.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Base/UUID.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/Notifications/KRTTallykeepNotificationManager.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeConnection.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTimeBudget.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradePriorNotificationState.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeResults.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/Process/KRTProcessInfo.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Velloway/PasswordChangeLogging/KRTAutomaticPasswordChangeLogging.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

using Queue = VXAutomaticPasswordChangeSessionQueue;
using QueueLibrary = VXAutomaticPasswordChangeSessionQueueLibrary;

namespace {
const outside::log::Handle& managerLog() { return KRTLog::automaticPasswordChange(); }

}  // namespace

// Gives no URL when the account store, its warning manager or the saved account is absent.
// automaticPasswordChangeRequestContext then falls back to the site's well-known page, so an empty
// answer here is an ordinary result and not an error.
std::optional<outside::URL> VXAutomaticPasswordChangeManager::debugChangePasswordURL(const VXAccount& account) const {
    const auto accounts = accountStore().get();
    const auto saved = account.savedAccount();
    if (!accounts || !accounts->passwordWarningManager() || !saved) return std::nullopt;
    return accounts->passwordWarningManager()->debugChangePasswordURLForSavedAccount(saved);
}

bool VXAutomaticPasswordChangeManager::isDebugAccountForAutomaticPasswordChange(const KRTSavedAccount& saved) {
    return saved.isDebugAccountForAutomaticPasswordChange();
}

VXAutomaticPasswordChangeDebugSite VXAutomaticPasswordChangeManager::debugSite(const std::optional<std::string>& userName) {
    // The first case answers for a missing name, a name without a tag and a tag that matches no
    // site, so callers need no empty case of their own.
    const auto fallback = VXAutomaticPasswordChangeDebugSite::allCases().front();
    if (!userName) return fallback;
    const auto plus = userName->find('+');
    if (plus == std::string::npos) return fallback;
    // The search starts after the plus sign, so an earlier at sign does not count: "a@b+c" has
    // none left to find and gets the fallback. It also keeps the length passed to substr from
    // going below zero.
    const auto at = userName->find('@', plus + 1);
    if (at == std::string::npos) return fallback;
    return VXAutomaticPasswordChangeDebugSite::fromRawValue(std::string_view(*userName).substr(plus + 1, at - plus - 1)).value_or(fallback);
}

// Subscribes to outside events and defers the rest of the start-up to the main queue. The blocks
// hold a plain this beside a weak alive_, so they must test alive_ before they use a member.
VXAutomaticPasswordChangeManager::VXAutomaticPasswordChangeManager()
    : store_(KRTSavedAccountSecurityUpgradeStore::shared()), credentialProvidersProvider_(XJCredentialProviderExtensionManager::sharedManager()) {
    removeFeedbackFolder();
    // The flag is not held per manager, as the lambda in endSession writes it without capturing
    // one. A new manager therefore clears whatever an earlier one left set.
    triggeredByTool = false;
    // The observer's block hops to the main queue before it reloads, because loadPastSessionState
    // writes state the interface observes. The token is kept so that the destructor can take the
    // observer away again.
    setVaultringObserverToken(vaultringMonitor()->addObserverWithBlock([this, alive = std::weak_ptr<bool>(alive_)] {
        outside::dispatch::Queue::main()->async([this, alive] {
            managerLog().info("Refreshing due to Vaultring event");
            if (!alive.lock()) return;
            loadPastSessionState([] {});
        });
    }));
    // The start-up task holds the manager until it has subscribed and set the e-mail provider
    // domains. A task cannot hold an object still being made, so the hold begins at the task's
    // first turn, once make() has handed the manager to its owner.
    outside::dispatch::Queue::main()->async([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        // Carried through the completion handler as a strong reference, this is what keeps the
        // manager alive until the domains have arrived. alive is still tested at each turn, since
        // self is null if no shared_ptr owns the manager.
        auto self = weak_from_this().lock();
        followRecommendationSources();
        topFraudTargetsManager()->getTopFraudTargetsWithCompletionHandler([this, self, alive](KRTPasswordWarningTopFraudTargets targets) {
            outside::dispatch::Queue::main()->async([this, self, alive, targets = std::move(targets)] {
                if (!alive.lock()) return;
                // Building a set drops repeated domains and makes the comparison in
                // setEmailProviderDomains independent of the order in which they were delivered.
                setEmailProviderDomains({targets.emailProviderFraudTargets.begin(), targets.emailProviderFraudTargets.end()});
            });
        });
    });
}

// Needs a manager that a shared_ptr already owns, so the constructor cannot do it. Without this
// link startSession finds no background task manager, records the run date and calls done, but no
// account begins processing.
void VXAutomaticPasswordChangeManager::holdEachOtherWithBackgroundTaskManager(const std::shared_ptr<VXAutomaticPasswordChangeManager>& manager) {
    auto background = std::make_shared<VXAutomaticPasswordChangeBackgroundTaskManager>(manager);
    manager->setBackgroundTaskManager(background);
    background->delegate = manager;
}

VXAutomaticPasswordChangeManager::~VXAutomaticPasswordChangeManager() {
    // Without the removal the monitor would go on calling the block after the manager is gone; the
    // block would then hop to the main queue and end at its alive_ test.
    if (const auto token = vaultringObserverToken()) vaultringMonitor()->removeObserverForToken(*token);
}

bool VXAutomaticPasswordChangeManager::isStopping() const { return currentActiveSession() && currentActiveSession()->isStopping(); }

VXAutomaticPasswordChangeSessionQueue::ProgressCounts VXAutomaticPasswordChangeManager::progressCounts() const {
    return currentActiveSession() ? currentActiveSession()->progressCounts() : Queue::ProgressCounts{};
}

bool VXAutomaticPasswordChangeManager::isUsingExtendedProcessing() const {
    return currentActiveSession() && currentActiveSession()->persistedSession()->usesExtendedProcessing;
}

std::optional<VXAccount> VXAutomaticPasswordChangeManager::accountInProcessing() const {
    return currentActiveSession() ? currentActiveSession()->currentProcessingAccount() : std::nullopt;
}

std::vector<VXAutomaticPasswordChangeManaging::AccountWithTask> VXAutomaticPasswordChangeManager::allAccountsWithTasks() const {
    return currentActiveSession() ? currentActiveSession()->allAccountsWithTasks() : std::vector<AccountWithTask>{};
}

// A simulated session has no queue to ask, so a bulk trigger is made up for it. The simulation is
// tested first and hides the triggers of a real session that exists at the same time.
std::set<VXAutomaticPasswordChangeManaging::TriggerEvent> VXAutomaticPasswordChangeManager::triggerEvents() const {
    if (isSimulatingActiveSession()) return {TriggerEvent::bulkSecurityUpgrade};
    return currentActiveSession() ? currentActiveSession()->triggerEvents() : std::set<TriggerEvent>{};
}

VXAutomaticPasswordChangeManager::SessionRef VXAutomaticPasswordChangeManager::currentSession() const {
    return currentActiveSession() ? currentActiveSession()->persistedSession() : nullptr;
}

std::optional<KRTSavedAccountSecurityUpgradeTask::Status> VXAutomaticPasswordChangeManager::status(const VXAccount& account) const {
    return currentActiveSession() ? currentActiveSession()->status(account.id()) : std::nullopt;
}

// Looks at the active queue first and then at the one resetSession put aside. Having a status is
// enough, whichever it is: a failed task counts as recent just as a successful one does.
bool VXAutomaticPasswordChangeManager::hasRecentSession(const VXAccount& account) const {
    if (currentActiveSession() && currentActiveSession()->status(account.id())) return true;
    return lastCompletedSession() && lastCompletedSession()->status(account.id());
}

// Serves both a new session and one read back from the store. The queue made here does not have
// the stored tasks put back yet, which is why enqueue calls restorePersistedTasks before it makes
// a restored queue the active one.
std::shared_ptr<Queue> VXAutomaticPasswordChangeManager::makeQueue(SessionRef session) const {
    return std::make_shared<Queue>(store_, KRTGeneratedVorerodiDtore::sharedStore(),
                                   std::make_shared<VXSystemKeyBagLockChecker>(KRTKeyBagLockStatusManager::sharedManager()), std::move(session));
}

void VXAutomaticPasswordChangeManager::setCurrentActiveSession(std::shared_ptr<Queue> queue) {
    // The old queue's subscriptions go first, so that its later changes are no longer told as
    // changes of the current session. With a null queue nothing takes their place.
    activeSessionChanges_.clear();
    if (queue) {
        // Each property of the active session that the members derived from it show is told
        // as a change of `currentActiveSession` when it changes.
        const auto follow = [&](auto property) {
            // The observer holds the queue weakly, so that a subscription kept by the manager does
            // not prolong the queue's life. The pointer comparison drops a change that comes from
            // a queue which has since been replaced.
            activeSessionChanges_.push_back(property.observeChanges([this, queue = std::weak_ptr<Queue>(queue)] {
                if (auto q = queue.lock(); q && q == currentActiveSession_) observationRegistrar_.didSet(&currentActiveSession_);
            }));
        };
        follow(queue->observedCurrentProcessingAccount());
        follow(queue->observedIsStopping());
        follow(queue->observedUnansweredManualOneTimeCodeRequestDate());
        follow(QueueLibrary::observedAccountsToProcessQueue(*queue));
        follow(QueueLibrary::observedAccountsToTasksDictionary(*queue));
        follow(QueueLibrary::observedAccountInfoSnapshotsByUniqueID(*queue));
        follow(queue->observedTriggerEvents());
        follow(QueueLibrary::observedIsSessionPersisted(*queue));
        follow(queue->observedAgentLogs());
        follow(queue->observedAgentSnapshots());
    }
    // This must stay after the follow calls, because the move leaves queue null and they read its
    // properties.
    observationRegistrar_.writeAlways(currentActiveSession_, std::move(queue));
}

// An unchanged set returns early and spares a recomputation. When the set does change, it is
// written before the recommendations are recomputed, so that they are worked out from the new
// domains.
void VXAutomaticPasswordChangeManager::setEmailProviderDomains(std::set<std::string> domains) {
    if (domains == emailProviderDomains_) return;
    observationRegistrar_.write(emailProviderDomains_, std::move(domains));
    recomputeAutomaticPasswordChangeRecommendations();
}

// Holding a queue is not enough to be running: a finished session stays as the active one until
// resetSession, and then its isActive decides. The debug simulation counts as running even with no
// queue at all.
bool VXAutomaticPasswordChangeManager::isRunning() const {
    return isSimulatingActiveSession() || (currentActiveSession() && currentActiveSession()->isActive());
}

namespace {
// All three conditions must hold, and the stored value is read last. A key left set in the
// defaults therefore has no effect outside an internal install running in the password manager's
// test mode.
bool debugSwitch(const char* key) {
    return KRTFeatureAvailability::isInternalInstall() && KRTProcessInfo::runsInPasswordManagerTestMode() && vx_defaults()->boolForKey(key);
}
}  // namespace

bool VXAutomaticPasswordChangeManager::isSimulatingActiveSession() const { return debugSwitch(debugSimulateActiveSessionKey); }

bool VXAutomaticPasswordChangeManager::isForcingFeatureEnabled() const { return debugSwitch(KRTAutomaticPasswordChangeDebugForceFeatureEnabledKey); }

void VXAutomaticPasswordChangeManager::enqueueRequestingPermissionIfNecessary(std::vector<VXAccount> accounts, TriggerEvent triggerEvent,
                                                                              VXWindowRef anchor,
                                                                              bool reactivatingCompletedSession, Thrown done) {
    if (accounts.empty()) return done({});
    // The accounts are needed twice, once for the permission estimate and once for the enqueue
    // that follows it. A separate copy is made up front because both arguments of the next call
    // take their list by move, and the order in which arguments are evaluated is not fixed.
    auto copy = accounts;
    requestOneTimeCodeAccessPermissionIfNecessary(
        std::move(copy), [this, alive = std::weak_ptr<bool>(alive_), accounts = std::move(accounts), triggerEvent,
                          anchor = std::move(anchor), reactivatingCompletedSession, done = std::move(done)](outside::Result<void> access) mutable {
            // If the manager has gone by now, done is dropped without a call. The other callbacks
            // guarded by alive_ behave the same way, so a caller must not rely on done for its own
            // cleanup.
            if (!alive.lock()) return;
            // A refusal ends here, before enqueue has touched any session, so there is nothing to
            // undo.
            if (!access) return done(std::move(access));
            enqueue(std::move(accounts), triggerEvent, std::move(anchor), reactivatingCompletedSession, std::move(done));
        });
}

// Works out how long one-time code access must last for the whole queue and asks the person only
// if the access already granted ends too early.
void VXAutomaticPasswordChangeManager::requestOneTimeCodeAccessPermissionIfNecessary(std::vector<VXAccount> accounts, Thrown done) {
    std::uint64_t count = accounts.size();
    if (count == 0) return done({});
    // Accounts still waiting in the session need access too. With 3 new accounts and 2 left to
    // process, the estimate is made for 5, so access granted earlier for 2 may turn out too short
    // and lead to a new question.
    if (currentActiveSession()) count += currentActiveSession()->numberOfAccountsToProcess();
    const double duration = KRTAutomaticPasswordChangeTimeBudget::idealDuration(count);
    const auto neededEnd = outside::dispatch::wallNow().addingSeconds(duration);
    // An end equal to the needed one is enough, since the test refuses only an end that is
    // strictly earlier.
    if (const auto end = oneTimeCodeAccessEndTime(); end && !(*end < neededEnd)) return done({});
    // A run started by the tool on an internal install skips the alert. The end time is recorded
    // all the same, so a later request can find its time already covered.
    if (KRTFeatureAvailability::isInternalInstall() && triggeredByTool) {
        setOneTimeCodeAccessEndTime(neededEnd);
        return done({});
    }
    // The margin keeps a follow-up request from asking again at once. Supposing an estimate of 600
    // seconds and a margin of 60, access runs for 660, and another request for the same number of
    // accounts within the first 60 seconds is still covered.
    requestOneTimeCodeAccess(duration + oneTimeCodeAccessMargin, std::move(done));
}

void VXAutomaticPasswordChangeManager::requestOneTimeCodeAccess(double duration, Thrown done) {
    // Tested before the alert is raised: if the app is not an enabled credential provider, the
    // person is not asked and the caller gets the error that says so.
    if (!credentialProvidersProvider()->providerIsEnabled(HZCredentialProvider::tallykeepApp()))
        return done(makeDeliveredVerificationCodesError(VXVerificationCodesDeniedMessage::appIsNotEnabledCredentialProvider));
    // Taken before the alert appears, and used both for the grant and for the recorded end. Time
    // the person spends answering is therefore part of the granted period and does not extend it.
    const auto start = outside::dispatch::wallNow();
    // The verification codes service's alert, with the default resolver of source apps, asked at
    // each request so that a refusal stands for that request only. It blocks its thread until
    // the person answers, so it is asked on a global queue.
    outside::dispatch::Queue::global()->async([this, alive = std::weak_ptr<bool>(alive_), appName = hz_displayName(HZCredentialProvider::tallykeepApp()),
                                               start, duration, done = std::move(done)]() mutable {
        outside::Result<void> granted = HZAgentVerificationCodesService::confirmUserPermissions(appName, start, duration);
        outside::dispatch::Queue::main()->async([this, alive, start, duration, done = std::move(done), granted = std::move(granted)]() mutable {
            if (!alive.lock()) return;
            // Only a grant moves the recorded end. A refusal leaves an earlier grant in force and
            // reaches the caller as the result passed to done.
            if (granted) setOneTimeCodeAccessEndTime(start.addingSeconds(duration));
            done(std::move(granted));
        });
    });
}

// Chooses the session the accounts go into, then starts it. An active session takes them in, an
// inactive bulk session may be reactivated, and otherwise a new session replaces whatever is
// there. The refusals come first, so they leave the current session unchanged.
void VXAutomaticPasswordChangeManager::enqueue(std::vector<VXAccount> accounts, TriggerEvent triggerEvent,
                                               VXWindowRef anchor, bool reactivatingCompletedSession,
                                               Thrown done) {
    // A stopping session is waiting for its account in hand to finish. Accounts added now would
    // join a queue that is about to end, so the caller is told to come back later.
    if (currentActiveSession() && currentActiveSession()->isStopping()) {
        managerLog().error("Attemping to enqueue while we're stopping an existing session");
        return done(makeError(VXAutomaticPasswordChangeManagerError::localSessionIsStopping));
    }
    const auto waiting = lastUnacknowledgedSession();
    // The waiting session may have been read from the store and belong to another device. It
    // blocks new work here until it is no longer the unacknowledged one, so that two devices do
    // not change passwords at once.
    if (waiting && !waiting->isForCurrentDevice()) {
        managerLog().error("Cannot enqueue while another device has an active session");
        return done(makeError(VXAutomaticPasswordChangeManagerError::remoteSessionIsActive));
    }
    bool continuesBulkSession = false;
    if (reactivatingCompletedSession) {
        // Only an unacknowledged bulk session of this device is brought back, and only if no queue
        // is held. Its tasks are restored before the queue becomes active, so that observers do
        // not see it empty.
        if (!currentActiveSession() && waiting && waiting->isForCurrentDevice() && waiting->isBulkSecurityUpgrade()) {
            auto restored = makeQueue(waiting);
            QueueLibrary::restorePersistedTasks(*restored);
            setCurrentActiveSession(std::move(restored));
        }
        // Evaluated after the possible restore, so it is true for a queue just brought back as
        // well as for one still held. It is what lets the next test keep a bulk session that is
        // complete and therefore inactive.
        continuesBulkSession = currentActiveSession() && currentActiveSession()->triggerEvents().count(TriggerEvent::bulkSecurityUpgrade) != 0;
    }
    // Three cases follow from this test. With no queue a session is made; an inactive queue is
    // replaced unless the bulk session is being continued; an active queue is kept and the
    // accounts join it.
    if (!currentActiveSession() || (!currentActiveSession()->isActive() && !continuesBulkSession)) {
        auto key = outside::crypto::randomBytes(32);
        if (!key) {
            // The system's random source can fail here, where a new session's key is otherwise
            // taken as always made. A session without its key cannot hand the browser the key its
            // change requests carry, and going on with an empty one would report a session that
            // cannot work as started, a failure reported as success: so this mends a fault, and
            // nothing is queued and the caller hears the random source's own error, since none of
            // the manager's errors says that no key could be made.
            managerLog().error("Failed to make the key of a new session: {}", {outside::log::Pub(key.error().debugDescription())});
            return done(key.error());
        }
        // The 32 random bytes travel with the session and come back as encryptionKeyData in each
        // request context, so all accounts of one session share one key. The device identifier is
        // what isForCurrentDevice can later be judged by.
        setCurrentActiveSession(makeQueue(Session::make(outside::UUID::random(), std::move(*key), outside::dispatch::wallNow(),
                                           KRTDevice::currentDevice().userUniqueDeviceIdentifier())));
    }
    auto queue = currentActiveSession();
    if (!queue) {
        managerLog().error("Attempted to enqueue with no session");
        return done({});
    }
    // Done before the new accounts are added, since a restored or long-held queue may carry tasks
    // for accounts that have been deleted in the meantime.
    QueueLibrary::removeTasksOfMissingAccounts(*queue);
    queue->enqueue(std::move(accounts), triggerEvent,
                   [this, alive = std::weak_ptr<bool>(alive_), queue, anchor = std::move(anchor),
                    done = std::move(done)](outside::Result<void> enqueued) mutable {
                       if (!alive.lock()) return;
                       if (!enqueued) return done(std::move(enqueued));
                       // Enqueuing can succeed and still leave nothing to do. Without this test
                       // such a session would be started and the caller told that changes are
                       // under way.
                       if (!queue->isActive()) return done(makeError(VXAutomaticPasswordChangeManagerError::noTasksToProcess));
                       // startSession has no error to give, so done hears success once it returns.
                       // That includes accounts added to a session already in progress:
                       // startSession ends early there, and the loop already running goes on with
                       // the queue.
                       startSession(queue, std::move(anchor), [done = std::move(done)]() mutable { done({}); });
                   });
}

// Begins processing for the active queue once it is known whether notifications can be delivered.
// An early exit still calls done, so the caller's chain does not hang.
void VXAutomaticPasswordChangeManager::startSession(const std::shared_ptr<Queue>& queue, VXWindowRef anchor, Done done) {
    if (queue != currentActiveSession()) {
        managerLog().error("Attempted to start a session when it's not the active session");
        return done();
    }
    if (queue->currentProcessingAccount()) {
        managerLog().error("Attempted to start a session that has already started");
        return done();
    }
    // beginProcessing is reached through the background task manager and takes no window, so the
    // anchor is left here for it to pick up.
    setPendingStartAnchor(anchor);
    auto begin = [this, alive = std::weak_ptr<bool>(alive_), queue, done = std::move(done)](bool canDeliverNotifications) mutable {
        // Another start may have begun the session meanwhile.
        if (!alive.lock()) return;
        // The same two conditions as above are tested again because the notification question is
        // answered asynchronously. Of two starts waiting at the same time, the later one finds an
        // account in processing and does not begin a second time.
        if (queue != currentActiveSession() || queue->currentProcessingAccount()) return done();
        this->setCanDeliverNotifications(canDeliverNotifications);
        // Runs after background processing has reported back, so the date is recorded before done
        // is called but not before the attempt to begin.
        auto record = [done = std::move(done)]() mutable {
            KRTAutomaticSecurityUpgradePriorNotificationState::recordLastRunAutomaticSecurityUpgradeDate(outside::dispatch::wallNow(), vx_defaults());
            done();
        };
        // Processing begins whether or not the browser road is set yet: the first account is
        // then the one in processing, and a stop ends it. A start that waited for the road
        // left a session that counted as running while nothing began it.
        // The background task manager begins it through its delegate (this manager).
        const auto background = backgroundTaskManager();
        if (!background) return record();
        background->beginBackgroundProcessing(std::move(record));
    };
    const auto notificationManager = KRTTallykeepNotificationManager::sharedNotificationManager();
    if (!notificationManager) return begin(false);
    notificationManager->canDeliverNotifications([begin = std::move(begin)](bool deliverable) mutable { begin(deliverable); });
}

// Puts a finished session aside; a running one is left alone. The queue is stored as the last
// completed session before it is cleared, because hasRecentSession goes on answering from it
// afterwards.
void VXAutomaticPasswordChangeManager::resetSession() {
    if (isRunning()) return;
    setLastCompletedSession(currentActiveSession());
    setCurrentActiveSession(nullptr);
    removeFeedbackFolder();
}

// Loads the stored sessions first and refreshes the recommendations after that, since the sessions
// are part of what the recommendations depend on. The steps are chained through their callbacks
// and done follows the last one.
void VXAutomaticPasswordChangeManager::initializeState(Done done) {
    loadPastSessionState([this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)]() mutable {
        if (!alive.lock()) return;
        refreshRecommendations([this, alive, done = std::move(done)]() mutable {
            if (!alive.lock()) return;
            // Set after the load's own recomputations: without a known complete bulk session
            // the offers come with the next recomputation (new candidates, domains or limit).
            setHasLoadedSessionStateAndRecommendations(true);
            done();
        });
    });
}

// Reads the stored sessions and derives from them the waiting session, the start of the last
// complete bulk session and the acknowledged history. It runs at start-up and again on each
// Vaultring event, so it has to cope with being repeated while a session is active.
void VXAutomaticPasswordChangeManager::loadPastSessionState(Done done) {
    store_->allSessions([this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](outside::Result<std::vector<SessionRef>> read) mutable {
        outside::dispatch::Queue::main()->async([this, alive, done = std::move(done), read = std::move(read)]() mutable {
            if (!alive.lock()) return;
            // A failed read leaves the previously loaded state as it was and still calls done, so
            // initializeState carries on to the recommendations.
            if (!read) {
                managerLog().error("Failed to load past session state: {}", {outside::log::Pub(read.error().debugDescription())});
                return done();
            }
            // New objects with what is stored; the active queue keeps its own session object,
            // and an update of either writes only what its holder changed.
            const auto& sessions = *read;
            SessionRef waiting;
            for (const auto& s : sessions) {
                // A session in a format this code understands has to be a bulk one to qualify. One
                // in an unknown format qualifies only if another device made it: its kind cannot
                // be judged, but it must still hold back enqueue on this device.
                const bool qualifies = s->isFormatUnderstood() ? s->isBulkSecurityUpgrade() : !s->isForCurrentDevice();
                if (!s->isAcknowledged && qualifies) {
                    // The first match wins here and in the search for the last complete session
                    // below, so both results depend on the order in which the store returns the
                    // sessions. Sorting or reordering them would change which one is chosen.
                    waiting = s;
                    break;
                }
            }
            setLastUnacknowledgedSession(waiting);
            std::optional<outside::Date> lastCompletedStart;
            for (const auto& s : sessions) {
                if (s->isFormatUnderstood() && s->isComplete() && s->isBulkSecurityUpgrade()) {
                    lastCompletedStart = s->startDate();
                    break;
                }
            }
            setLastCompletedSessionStartDateAcrossAllDevices(lastCompletedStart);
            // This comes after the waiting session is set, so that acknowledgeSession can clear
            // it, and before the history is collected. The flag is set at once on the shared
            // object, so a session acknowledged here is already in the list built below.
            if (waiting && shouldAutoAcknowledgeSession(*waiting, outside::dispatch::wallNow())) acknowledgeSession(waiting);
            std::vector<SessionRef> acknowledged;
            for (const auto& s : sessions)
                if (s->isAcknowledged) acknowledged.push_back(s);
            // Read before the move, which leaves acknowledged without its contents.
            const bool hasHistory = !acknowledged.empty();
            setAcknowledgedSessions(std::move(acknowledged));
            setHasSessionsInHistory(hasHistory);
            done();
        });
    });
}

// Closes a session for good: marks it, fails what it did not process, writes it and takes it out
// of the way of new work. A null, unreadable or already acknowledged session is ignored, so
// repeated calls do no further work.
void VXAutomaticPasswordChangeManager::acknowledgeSession(const SessionRef& session) {
    if (!session || !session->isFormatUnderstood() || session->isAcknowledged) return;
    // The one object: a queue that holds the session writes it acknowledged from now on.
    session->isAcknowledged = true;
    const SessionRef acknowledged = session;
    managerLog().debug("Acknowledging session with ID: {}", {outside::log::Priv(acknowledged->id().uuidString())});
    // What the session never processed fails now, dated now; a generated password it carries is
    // kept.
    auto persist = [store = store_, acknowledged] {
        // The write goes through its own reference to the store and not through the manager, so it
        // can still be carried out if the manager is gone by then. A failed write is logged; the
        // mark in memory stays.
        store->updateSession(acknowledged, [](outside::Result<void> written) {
            if (!written)
                managerLog().error("Failed to persist session acknowledgement: {}", {outside::log::Pub(written.error().debugDescription())});
        });
    };
    // The saved-account store takes the session's tasks as they are now, here, and works on its
    // own queue.
    KRTSavedAccountStore::sharedStore()->markUnprocessedAutomaticSecurityUpgradeTasksAsFailed(
        acknowledged, true, store_, KRTGeneratedVorerodiDtore::sharedStore(), std::make_shared<VXAutomaticPasswordChangeCompletionReporter>(),
        [persist = std::move(persist)]() mutable { outside::dispatch::Queue::main()->async(std::move(persist)); });
    // Sessions are compared by ID and not by pointer, because each load makes new objects and the
    // active queue may hold a different object for the same session.
    if (const auto waiting = lastUnacknowledgedSession(); waiting && waiting->id() == acknowledged->id())
        setLastUnacknowledgedSession(nullptr);
    recomputeAutomaticPasswordChangeRecommendations();
}

bool VXAutomaticPasswordChangeManager::shouldAutoAcknowledgeSession(const Session& session, outside::Date on) const {
    return KRTAutomaticPasswordChangeSessionPolicy::shouldAutoAcknowledgeSession(session, on);
}

std::optional<VXAutomaticPasswordChangeManager::AccountWithTask> VXAutomaticPasswordChangeManager::taskAndAccount(const std::string& accountID) const {
    return currentActiveSession() ? currentActiveSession()->taskAndAccount(accountID) : std::nullopt;
}

void VXAutomaticPasswordChangeManager::saveSkippedAccounts(std::set<std::string> savedAccountUUIDs, Done done) {
    if (!currentActiveSession()) return done();
    currentActiveSession()->saveSkippedAccounts(std::move(savedAccountUUIDs), std::move(done));
}

// Prefers the active queue, and falls back to the stored waiting session when there is none.
// saveSkippedAccounts has no such fallback and does nothing without a queue.
void VXAutomaticPasswordChangeManager::removeSkippedAccounts(std::set<std::string> savedAccountUUIDs, Done done) {
    if (currentActiveSession()) return currentActiveSession()->removeSkippedAccounts(savedAccountUUIDs, std::move(done));
    auto waiting = lastUnacknowledgedSession();
    if (!waiting) return done();
    std::size_t removed = 0;
    // erase returns 0 or 1 for each ID, so IDs that were not skipped add nothing. If the sum stays
    // 0 the session is unchanged and the write is skipped.
    for (const auto& uuid : savedAccountUUIDs) removed += waiting->skippedAccountUUIDs.erase(uuid);
    if (removed == 0) return done();
    setLastUnacknowledgedSession(waiting);
    store_->updateSession(waiting, [done = std::move(done)](outside::Result<void> written) mutable {
        // A failed write is logged and not passed on; done runs on the main queue either way.
        if (!written) managerLog().error("Failed to persist skipped account IDs on session: {}", {outside::log::Pub(written.error().debugDescription())});
        outside::dispatch::Queue::main()->async(std::move(done));
    });
}

// Ends the whole session with one error for the accounts that are left. With no queue it goes
// straight to endSession, so that the browser cleanup and the resets there still take place.
void VXAutomaticPasswordChangeManager::failAllAccounts(KRTAutomaticPasswordChangeError error, Done done) {
    managerLog().error("Failing all accounts: {}", {outside::log::Pub(error.error().debugDescription())});
    auto end = [this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)]() mutable {
        if (!alive.lock()) return;
        endSession(false, std::move(done));
    };
    if (!currentActiveSession()) return end();
    currentActiveSession()->failAllAccounts(std::move(error), std::move(end));
}

// Ends the session at the person's wish. A forced stop cancels at once; an unforced one lets a
// change finish if the browser is in the middle of it.
void VXAutomaticPasswordChangeManager::stop(bool force, Done done) {
    if (!currentActiveSession()) {
        managerLog().error("Attempting to stop a session that doesn't exist");
        return done();
    }
    managerLog().notice("Stopping all accounts, phase: {}, force: {}",
                        {outside::log::Pub(currentPhase() ? description(*currentPhase()) : std::string("<nil>")), outside::log::Pub(force ? "true" : "false")});
    // During changingPassword the site may already have taken the new password, so cutting off
    // here could leave the saved one out of step. The session is only marked as stopping, which
    // makes enqueue refuse new accounts, and the account in hand runs on to its completion report.
    if (!force && currentPhase() == KRTAutomaticPasswordChangePhase::changingPassword) {
        currentActiveSession()->setStopping(true);
        return done();
    }
    const auto road = proxy();
    // The browser is told before the accounts are failed, while the queue still names the account
    // in processing. Its ID is the only handle for the cancellation, so an account without one is
    // not cancelled there but still fails below.
    if (const auto running = accountInProcessing(); road && running && running->savedAccount() && !running->savedAccount()->uniqueIdentifier().empty())
        road->cancelAutomaticPasswordChange(running->savedAccount()->uniqueIdentifier());
    // The cancelled code has a second use: notifyCompletion looks for it among the failures and
    // then posts no notification, since the person already knows that the session was stopped.
    currentActiveSession()->failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::cancelled),
                                           [this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)]() mutable {
                                               if (!alive.lock()) return;
                                               // Passes true to the browser's cleanup, where
                                               // failAllAccounts passes false: a requested stop is
                                               // not handled as a failed session.
                                               endSession(true, std::move(done));
                                           });
}

// Assembles what the browser needs for the account in processing. It gives nothing when there is
// no such account, no saved ID or no URL to open, and sendCurrentRequest then sends nothing.
std::optional<KRTAutomaticPasswordChangeRequestContext> VXAutomaticPasswordChangeManager::automaticPasswordChangeRequestContext() const {
    if (!currentActiveSession() || !currentActiveSession()->currentProcessingAccount()) return std::nullopt;
    const VXAccount account = *currentActiveSession()->currentProcessingAccount();
    const auto saved = account.savedAccount();
    if (!saved || saved->uniqueIdentifier().empty()) return std::nullopt;
    const auto accounts = accountStore().get();
    const auto debug = debugSettingsManager().get();
    std::optional<outside::URL> url;
    if (isDebugAccountForAutomaticPasswordChange(*saved)) {
        const auto site = debugSite(saved->user());
        url = debug ? debug->debugSiteURL(site) : site.url(false, false, false);
        // For a debug account, building the context also writes the debug site's password back to
        // the saved account. A run thus starts from the known password even if the previous run
        // changed it, and each call repeats the write.
        auto reset = std::make_shared<KRTSavedAccountChangeRequest>();
        reset->setSavedAccount(saved);
        reset->password = debug ? debug->automaticPasswordChangeDebugSitePassword()
                                : std::string(VXDebugSettingsManager::automaticPasswordChangeDebugSitePasswordDefault);
        KRTSavedAccountStore::sharedStore()->changeSavedAccountWithRequest(std::move(reset));
    } else {
        // The debug override is asked first and the well-known page is used only if there is none.
        // If neither gives a URL, the request is given up below.
        url = debugChangePasswordURL(account);
        if (!url) {
            // The well-known change-password page of the saved account's first site, under that
            // site's own protocol and port.
            if (const auto page = saved->wellKnownChangePasswordURL()) url = outside::URL::parse(*page);
        }
    }
    if (!url) return std::nullopt;
    const auto& queue = *currentActiveSession();
    const std::string savedAccountUUID = saved->uniqueIdentifier();
    // The snapshot is taken from the queue when it exists, so that the request does not depend on
    // what can be read at this moment. Building one now is the fallback for a missing snapshot.
    auto accountInfo = queue.accountInfoSnapshot(savedAccountUUID);
    if (!accountInfo) {
        managerLog().error("No snapshotted accountInfo for APC session — building one now. Keybag-lock races may produce incomplete data.");
        accountInfo = Queue::buildAccountInfoSnapshot(account, savedAccountUUID, accounts.get());
    }
    // Typed-in codes: a testing switch, while the person can be told and has not let an
    // earlier request of the session go unanswered for the grace period.
    const bool supportsManualOneTimeCodes = debug && debug->automaticPasswordChangeManualOneTimeCodesEnabled() &&
                                            !queue.hasIgnoredManualOneTimeCodeRequest() && canDeliverNotifications();
    // The two switches have opposite defaults when there are no debug settings: the element action
    // classifier is on and typed-in codes are off.
    auto context = KRTAutomaticPasswordChangeRequestContext::make(*url, savedAccountUUID, queue.encryptionKeyData(), queue.sessionID().uuidString(),
                                                                  std::move(*accountInfo),
                                                                  !debug || debug->automaticPasswordChangeUsesElementActionClassifier(),
                                                                  supportsManualOneTimeCodes);
    return context;
}

// With no context or no connection, done runs at once and nothing is sent. The completion path
// relies on this: after the last account the queue has none in processing, so done follows
// directly and finds the session inactive.
void VXAutomaticPasswordChangeManager::sendCurrentRequest(VXWindowRef anchor, Done done) {
    const auto context = automaticPasswordChangeRequestContext();
    const auto road = proxy();
    if (!context || !road) return done();
    road->startAutomaticPasswordChange(*context, std::move(anchor), std::move(done));
}

// Called when background processing may begin. It moves the queue to its first account and sends
// that request; later accounts are reached from the completion report and not from here.
void VXAutomaticPasswordChangeManager::beginProcessing(Done done) {
    const auto session = currentActiveSession();
    const char* failure = !session || !session->isActive()        ? "Began processing without an active session"
                          : session->currentProcessingAccount() ? "Attempted to begin processing a session that has already started"
                                                                 : nullptr;
    // Both faults end in endSession, so that state set up for the start does not linger. The
    // caller hears only that the work is over, because done carries no error here.
    if (failure) {
        managerLog().error(failure);
        const auto error = makeError(VXAutomaticPasswordChangeManagerError::invalidProcessingState);
        managerLog().error("Could not begin background processing, cleaning up: {}", {outside::log::Pub(loggerDescription(error))});
        return endSession(false, std::move(done));
    }
    // Held weakly so that the wait for the queue does not keep a closed window alive; if it has
    // gone, the request is sent without an anchor. The pending anchor is cleared at once so that
    // it does not outlive this start.
    std::weak_ptr<const VXWindow> anchor = pendingStartAnchor();
    setPendingStartAnchor(nullptr);
    session->advanceToNextAccount([this, alive = std::weak_ptr<bool>(alive_), anchor = std::move(anchor), done = std::move(done)]() mutable {
        if (!alive.lock()) return;
        sendCurrentRequest(anchor.lock(), std::move(done));
    });
}

// Filters the browser's reports by saved account ID. A late report for an account that was
// cancelled or already left behind must not change the phase or complete the account now in
// processing. A missing ID is refused as well.
bool VXAutomaticPasswordChangeManager::acceptsCallback(const std::optional<std::string>& savedAccountUniqueID) const {
    const auto running = accountInProcessing();
    const auto saved = running ? running->savedAccount() : nullptr;
    if (savedAccountUniqueID && saved && saved->uniqueIdentifier() == *savedAccountUniqueID) return true;
    managerLog().error("Ignoring observer callback for mismatched saved account unique ID");
    return false;
}

// Turns an incoming message into a typed call according to its selector. Arguments are decoded
// before anything is called, so a value of the wrong type is logged and dropped without a change
// of state; an unknown selector is passed over silently.
void VXAutomaticPasswordChangeManager::invoke(outside::ipc::Invocation& invocation) {
    namespace connection = KRTAutomaticPasswordChangeConnection;
    const auto malformed = [](const char* what) { managerLog().error("Ignoring a malformed report from Lumora: {}", {outside::log::Pub(what)}); };
    const auto& arguments = invocation.arguments;
    if (invocation.selector == connection::kDidStartSelector) {
        const auto* identifier = arguments.at(0).asString();
        if (!identifier) return malformed("start");
        return automaticPasswordChangeDidStartForSavedAccountUniqueID(*identifier);
    }
    if (invocation.selector == connection::kDidUpdateSelector) {
        const auto* identifier = arguments.at(0).asString();
        const auto phase = arguments.at(1).asInt64();
        if (!identifier || !phase) return malformed("phase");
        return automaticPasswordChangeDidUpdateForSavedAccountUniqueID(*identifier, *phase);
    }
    if (invocation.selector == connection::kDidCompleteSelector) {
        const auto result = connection::decodeResult(arguments.at(0));
        if (!result) return malformed("result");
        return automaticPasswordChangeDidCompleteWithResult(*result);
    }
}

void VXAutomaticPasswordChangeManager::automaticPasswordChangeDidStart(const std::optional<std::string>& savedAccountUniqueID) {
    if (!acceptsCallback(savedAccountUniqueID)) return;
    // The phase of the previous account must not carry over. With none set, an unforced stop that
    // arrives before the first phase report takes the immediate road.
    setCurrentPhase(std::nullopt);
}

void VXAutomaticPasswordChangeManager::automaticPasswordChangeDidUpdate(const std::optional<std::string>& savedAccountUniqueID,
                                                                        KRTAutomaticPasswordChangePhase phase) {
    if (!acceptsCallback(savedAccountUniqueID)) return;
    // The old phase is read before it is overwritten, since leaving the waiting phase is
    // recognised by comparing the two. Going from waiting to changingPassword ends the code
    // request; going from changingPassword to another phase other than waiting touches no request.
    const auto old = currentPhase();
    setCurrentPhase(phase);
    if (phase == KRTAutomaticPasswordChangePhase::waitingForManualOneTimeCodeEntry) askForManualOneTimeCode();
    else if (old == KRTAutomaticPasswordChangePhase::waitingForManualOneTimeCodeEntry) finishManualOneTimeCodeRequest();
}

// Records the result and drives the loop: mark the account, perhaps wait for the manual signal,
// advance, send the next request. Each step starts in the callback of the one before it, so the
// next account is not sent before this one is marked.
void VXAutomaticPasswordChangeManager::automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult result) {
    if (!acceptsCallback(result.savedAccountUniqueID()) || !currentActiveSession()) return;
    setCurrentPhase(std::nullopt);
    // Called whatever the last phase was. The phase has just been cleared, so no later update
    // would see the waiting phase end and take the notification down.
    finishManualOneTimeCodeRequest();
    auto session = currentActiveSession();
    // The task holds the session, the result and the manager until it ends.
    session->markCurrentAccountComplete(std::move(result), [self = shared_from_this(), session] {
        // Repeated timeouts end the whole session early, and the accounts left get this error. The
        // test applies only while the session is active; after the last account the ordinary
        // ending below is used.
        if (session->isActive() && session->keepsTimingOut())
            return self->failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::keepsTimingOut), [self] {});
        self->waitForManualAdvanceIfAsked([self, session] {
            session->advanceToNextAccount([self, session] {
                // Later requests have no window, as the anchor from the start was used for the
                // first one.
                self->sendCurrentRequest(nullptr, [self, session] {
                    // An active session means that a request is on its way, and its completion
                    // report brings control back to this method. Only an inactive one goes on to
                    // endSession.
                    if (session->isActive()) return;
                    const auto all = session->allAccountsWithTasks();
                    // One success is enough: a session with 1 changed password and 4 failures ends
                    // as successful, and only a session without any success passes false to the
                    // browser's cleanup.
                    const bool success = std::any_of(all.begin(), all.end(), [](const AccountWithTask& e) { return e.task.status().isSuccess(); });
                    self->endSession(success, [self] {});
                });
            });
        });
    });
}

// Outside an internal install with the debug switch on, resume runs at once and the loop is not
// held up. With the switch on, each account waits for its own system notification.
void VXAutomaticPasswordChangeManager::waitForManualAdvanceIfAsked(Done resume) {
    const auto debug = debugSettingsManager().get();
    if (!KRTFeatureAvailability::isInternalInstall() || !debug || !debug->automaticPasswordChangeShouldAdvanceManually()) return resume();
    managerLog().info("Waiting for notification before continuing bulk password change...");
    // The wait resumes on a queue of its own: the manager carries on on the main queue.
    waitForNotification(std::string(advanceAutomaticPasswordChangeNotificationName), [resume = std::move(resume)] {
        outside::dispatch::Queue::main()->async([resume] {
            managerLog().info("Resuming bulk password change");
            resume();
        });
    });
}

// The common end of stopped, failed and finished sessions. It keeps the queue as the active
// session, so that the results can still be shown until resetSession puts it aside.
void VXAutomaticPasswordChangeManager::endSession(bool success, Done done) {
    writeCommandLineAgentLogs();
    if (const auto road = proxy()) road->cleanUpPostAutomaticPasswordChange(success);
    // Access to codes is given up with the session, so the next enqueue has to ask for it again
    // even if the granted time had not run out.
    setOneTimeCodeAccessEndTime(std::nullopt);
    setCurrentPhase(std::nullopt);
    if (currentActiveSession()) {
        const auto all = currentActiveSession()->allAccountsWithTasks();
        // The first task's trigger event decides for the whole session. When it does not ask for
        // this, the session stays unacknowledged and can be found again by the next load.
        if (!all.empty() && all.front().task.triggerEvent() && all.front().task.triggerEvent()->shouldAcknowledgeUponCompletion())
            acknowledgeSession(currentActiveSession()->persistedSession());
    }
    // The tool flag is cleared only after the notification step, so it stays set through the whole
    // end of a session the tool started.
    notifyCompletion([done = std::move(done)] {
        triggeredByTool = false;
        done();
    });
}

void VXAutomaticPasswordChangeManager::notifyCompletion(Done done) {
    if (!currentActiveSession()) return done();
    std::vector<Task> tasks;
    for (const auto& entry : currentActiveSession()->allAccountsWithTasks()) tasks.push_back(entry.task);
    // A session that changed no account (one that could not begin) has nothing to tell.
    if (tasks.empty()) return done();
    const KRTAutomaticSecurityUpgradeResults results(tasks);
    const KRTAutomaticPasswordChangeErrorCode stopped{KRTAutomaticPasswordChangeErrorCodes::cancelled};
    // A single cancelled account is enough to drop the notification for the session, including the
    // results of accounts that were finished before the stop.
    if (std::find(results.failures.begin(), results.failures.end(), stopped) != results.failures.end()) return done();
    const auto notificationManager = KRTTallykeepNotificationManager::sharedNotificationManager();
    if (!notificationManager) return done();
    // The notification centre answers on a queue of its own; the session ends on the main queue
    // once the notification is scheduled.
    notificationManager->scheduleAutomaticPasswordChangeCompletionNotification(results, [done = std::move(done)](outside::Status shown) {
        if (!shown)
            managerLog().error("Failed to post the automatic password change notification: {}", {outside::log::Pub(shown.error().debugDescription())});
        // Runs whether or not the notification could be posted, so a failure there does not keep
        // the session from ending.
        outside::dispatch::Queue::main()->async(done);
    });
}

// Finds how many model requests are left, as the smallest of the limits that apply. A result of 0
// means that no change can be made now, which also covers an unavailable model and a client that
// could not be made.
void VXAutomaticPasswordChangeManager::fetchRequestLimits(std::function<void(std::uint64_t)> done) {
    // When the feature is forced, the full allowance is reported without asking the model or the
    // limit service.
    if (isForcingFeatureEnabled()) return done(numberOfQVKRequests(maximumAutomaticUpgrades()));
    // The platform's default model as it is now, not the one the manager was made with.
    const auto model = outside::lm::LanguageModel::defaultModel();
    const auto availability = model ? model->availability() : outside::lm::Availability{};
    if (!availability.isAvailable) {
        managerLog().info("Language models are unavailable: {}", {outside::log::Pub(availability.description())});
        return done(0);
    }
    // The client is made on first use and then kept. After one failed attempt the flag prevents
    // further ones, and each later call that gets this far answers 0.
    if (!duvevudEzoraVidazovClient() && !duvevudEzoraVidazovClientCreationFailed_) {
        auto made = KRTAutomaticPasswordChangeRequestLimitService::makeWithDefaultConfiguration();
        if (made) {
            setDuvevudEzoraVidazovClient(std::move(*made));
        } else {
            duvevudEzoraVidazovClientCreationFailed_ = true;
            managerLog().error("Could not create QVK client: {}", {outside::log::Pub(made.error().debugDescription())});
        }
    }
    const auto client = duvevudEzoraVidazovClient();
    if (!client) return done(0);
    // Stamped when the service is asked and not when it answers, so calls made during the wait
    // count the limit as fresh. The earlier exits leave the stamp alone, so an unavailable model
    // is looked at again at the next check.
    setLastRequestLimitRefresh(outside::dispatch::wallNow());
    client->knownRateLimits(
        targetBundleIdentifier(), featureIdentifier(),
        [this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](std::vector<KRTModelServiceRateLimit> limits) {
            if (!alive.lock()) return;
            std::optional<std::uint64_t> smallest;
            for (const auto& limit : limits) {
                // Limits tied to particular workload parameters are passed over; only the general
                // ones decide here.
                if (!limit.workloadParameters.empty()) continue;
                // The counts are unsigned, so a plain subtraction would wrap round to a huge
                // number once the limit is exceeded: a count of 10 with 12 logged gives 0. For 45
                // used of 50 and 20 used of 100, the rests are 5 and 80, and 5 is the answer.
                const std::uint64_t left = limit.count > limit.loggedCountSoFar ? limit.count - limit.loggedCountSoFar : 0;
                smallest = smallest ? std::min(*smallest, left) : left;
            }
            // With no general limit reported, the full allowance for the maximum number of
            // upgrades is used, so the lack of a limit does not read as zero.
            done(smallest.value_or(numberOfQVKRequests(maximumAutomaticUpgrades())));
        });
}

void VXAutomaticPasswordChangeManager::setQVKRequestLimit(std::uint64_t limit) {
    // The same limit again changes nothing, so a routine refresh does not set off a new round of
    // recommendations.
    if (limit == qvkRequestLimit_) return;
    qvkRequestLimit_ = limit;
    managerLog().debug("Setting request limit to: {}", {outside::log::Pub(std::to_string(limit))});
    // The room left decides how many changes are offered.
    recomputeAutomaticPasswordChangeRecommendations();
}

// Answers at once from the last stored limit. That limit counts model requests, so it is converted
// into password changes before it is compared with zero. A simulated session passes whatever the
// limit is.
bool VXAutomaticPasswordChangeManager::canPerformAutomaticPasswordChangesWithCachedLimits() const {
    if (isSimulatingActiveSession()) return true;
    return numberOfChangePasswordRequests(qvkRequestLimit()) > 0;
}

void VXAutomaticPasswordChangeManager::canPerformAutomaticPasswordChanges(std::function<void(bool)> done) {
    canPerformAutomaticPasswordChanges(true, std::move(done));
}

// The feature switch is asked first, so that a disabled feature costs no request. After a refresh
// the new limit is stored before the cached test runs, because that test reads the stored value.
void VXAutomaticPasswordChangeManager::canPerformAutomaticPasswordChanges(bool refreshLimits, std::function<void(bool)> done) {
    if (!isFeatureEnabled()) return done(false);
    if (!refreshLimits) return done(canPerformAutomaticPasswordChangesWithCachedLimits());
    fetchRequestLimits([this, done = std::move(done)](std::uint64_t limit) {
        setQVKRequestLimit(limit);
        done(canPerformAutomaticPasswordChangesWithCachedLimits());
    });
}

void VXAutomaticPasswordChangeManager::canPerformAutomaticPasswordChangesRefreshingLimitsIfNecessary(std::function<void(bool)> done) {
    const auto refreshed = lastRequestLimitRefresh();
    // A limit that was never fetched counts as stale. One whose age is exactly the interval is
    // still fresh, since only a greater age triggers the refresh.
    const bool stale = !refreshed || outside::dispatch::wallNow().secondsSince(*refreshed) > requestLimitRefreshInterval;
    canPerformAutomaticPasswordChanges(stale, std::move(done));
}

// Hops to the main queue first, so it can be called from another queue; done then also comes later
// than the call itself. It refreshes the limits each time.
void VXAutomaticPasswordChangeManager::canPerformAutomaticPasswordChangesWithCompletionHandler(std::function<void(bool)> completion) {
    outside::dispatch::Queue::main()->async([this, alive = std::weak_ptr<bool>(alive_), completion = std::move(completion)]() mutable {
        if (!alive.lock()) return;
        canPerformAutomaticPasswordChanges(true, std::move(completion));
    });
}

// The phase is tested as well as the account, because an account stays in processing through its
// other phases, when a code would not be expected.
std::optional<VXAccount> VXAutomaticPasswordChangeManager::accountWaitingForManualOneTimeCode() const {
    if (currentPhase() != KRTAutomaticPasswordChangePhase::waitingForManualOneTimeCodeEntry || !currentActiveSession()) return std::nullopt;
    return currentActiveSession()->currentProcessingAccount();
}

void VXAutomaticPasswordChangeManager::askForManualOneTimeCode() {
    if (!currentActiveSession() || !currentActiveSession()->currentProcessingAccount()) return;
    // One ignored request silences the rest of the session, so a person who is away is not
    // notified again for each further account.
    if (currentActiveSession()->hasIgnoredManualOneTimeCodeRequest()) {
        managerLog().info("Not asking for a one-time code, since an earlier request this session was ignored");
        return;
    }
    // Recorded before the notification is attempted, so the time of the request is known even
    // where no notification manager exists.
    currentActiveSession()->didRequestManualOneTimeCode(outside::dispatch::wallNow());
    const auto notificationManager = KRTTallykeepNotificationManager::sharedNotificationManager();
    if (!notificationManager) return;
    const std::string title = currentActiveSession()->currentProcessingAccount()->effectiveTitle();
    notificationManager->scheduleAutomaticPasswordChangeOneTimeCodeEntryNotification(title, [](outside::Status shown) {
        if (!shown)
            managerLog().error("Failed to post the one-time code notification: {}", {outside::log::Pub(shown.error().debugDescription())});
    });
}

void VXAutomaticPasswordChangeManager::finishManualOneTimeCodeRequest() {
    if (const auto notificationManager = KRTTallykeepNotificationManager::sharedNotificationManager())
        notificationManager->removeDeliveredAutomaticPasswordChangeOneTimeCodeEntryNotification();
    if (!currentActiveSession()) return;
    // The request is ended before the ignored state is read, so that the log line reflects the
    // request that has just closed. The same state makes later request contexts leave out support
    // for typed-in codes.
    currentActiveSession()->didEndManualOneTimeCodeRequest();
    if (currentActiveSession()->hasIgnoredManualOneTimeCodeRequest())
        managerLog().info("A one-time code request went ignored; not asking again this session");
}

// Checks that an answer belongs to the account still waiting and returns its ID. If the session
// has moved from account A to account B, a late answer for A finds no match and is dropped, so its
// code is not sent to B's page.
std::optional<std::string> VXAutomaticPasswordChangeManager::waitingAccountMatching(const VXAccount& account) {
    // Noted before any check, since even an answer that comes too late shows that the person is
    // responding and that the request was not ignored.
    if (currentActiveSession()) currentActiveSession()->didRespondToManualOneTimeCodeRequest();
    const auto given = account.savedAccount();
    if (!given || given->uniqueIdentifier().empty()) {
        managerLog().error("An account waiting for a one-time code has no saved account ID");
        return std::nullopt;
    }
    const auto waiting = accountWaitingForManualOneTimeCode();
    const auto saved = waiting ? waiting->savedAccount() : nullptr;
    if (!saved || saved->uniqueIdentifier().empty() || saved->uniqueIdentifier() != given->uniqueIdentifier()) {
        managerLog().info("Ignoring a one-time code answer for an account that is no longer waiting for one");
        return std::nullopt;
    }
    return saved->uniqueIdentifier();
}

void VXAutomaticPasswordChangeManager::provideOneTimeCode(const std::string& code, const VXAccount& account) {
    // Called before the connection is looked at, so the response is recorded on the session even
    // if there is no road to pass the code on.
    const auto id = waitingAccountMatching(account);
    if (const auto road = proxy(); id && road) road->provideManualOneTimeCode(code, *id);
}

void VXAutomaticPasswordChangeManager::skipAccountWaitingForManualOneTimeCode(const VXAccount& account) {
    const auto id = waitingAccountMatching(account);
    if (!id) return;
    managerLog().info("Skipping an account the user chose not to supply a one-time code for");
    // Cancels this one account in the browser and leaves the session running. The queue is not
    // advanced here; that happens when the browser reports the account as complete.
    if (const auto road = proxy()) road->cancelAutomaticPasswordChange(*id);
}

// Records a response that brings neither a code nor a skip, so that the open request is not taken
// for an ignored one. The phase and the account in processing stay as they are.
void VXAutomaticPasswordChangeManager::noteUserRespondedToOneTimeCodeRequest() {
    if (currentActiveSession()) currentActiveSession()->didRespondToManualOneTimeCodeRequest();
}
