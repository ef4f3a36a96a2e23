// The one automatic password change manager of the process, made by the dependency store with
// its parameterless constructor, which cannot fail.
//
// It holds the active session (a VXAutomaticPasswordChangeSessionQueue) and the one it retired
// last, and answers the session questions from the active one. Enqueueing refuses while the
// active session stops or while another device's session is not acknowledged, replaces a
// finished session by a new one (a new identifier, a new 256-bit key, this device), and puts
// the accounts into the active session. isRunning follows the active session's processing
// order.
//
// Main queue only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeApplicationProxy.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeBackgroundTaskManager.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeOneTimeCodePrompting.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeSessionQueue.h"
#include "Lockwell/AutomaticPasswordChange/VXDeliveredVerificationCodesError.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticPasswordChangeDebugSite.h"
#include "Lockwell/AutomaticPasswordChange/VXTapToSnagboardProviding.h"
#include "Outside/Dispatch/ObservationRegistrar.h"
#include "Outside/Dispatch/Subject.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/LanguageModel/LanguageModel.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningTopFraudTargetsManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTVaultringCredentialNotificationMonitor.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeControllerStatusObserver.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeRequestLimitService.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeSessionPolicy.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"
#include "Outside/Pinhallow/RequestModel/HZCredentialProvidersProvider.h"

class VXDebugSettingsManager;

class VXAutomaticPasswordChangeManager : public VXAutomaticPasswordChangeManaging,
                                               public KRTAutomaticPasswordChangeControllerStatusObserver,
                                               public outside::ipc::ExportedObject,
                                               public VXAutomaticPasswordChangeBackgroundTaskDelegate,
                                               public VXAutomaticPasswordChangeBackgroundTaskDataSource,
                                               public std::enable_shared_from_this<VXAutomaticPasswordChangeManager> {
public:
    // Over the process's upgrade store (KRTSavedAccountSecurityUpgradeStore::shared()), with its
    // background task manager over it as data source and then with it as delegate. The two hold
    // each other (backgroundTaskManager, dataSource), so neither is released while the other
    // lives: a program's manager lives for the process. The hold is set here, once the manager
    // is made, since a manager has no shared pointer to itself while it is being constructed.
    // `Manager` is this class or one derived from it.
    template <class Manager = VXAutomaticPasswordChangeManager>
    static std::shared_ptr<Manager> make() {
        std::shared_ptr<Manager> manager(new Manager());
        holdEachOtherWithBackgroundTaskManager(manager);
        return manager;
    }
    ~VXAutomaticPasswordChangeManager() override;
    // The past sessions are read again when stored credentials change, at most once in this
    // many seconds.
    static constexpr double credentialChangeCoalescingInterval = 0.5;
    // Switches for testing, on internal installs in the password manager test mode only, each
    // under its key in the password manager's defaults. A simulated active session makes the
    // manager run (isRunning, read at each call) for a
    // bulk upgrade and lets changes run whatever the limit; a forced feature makes the feature
    // available with the largest request limit and offers every recommendation it can.
    static constexpr const char* debugSimulateActiveSessionKey = "VXAutomaticPasswordChangeDebugSimulateActiveSession";
    // Request limits. The service is asked at most once per refreshInterval through the
    // "if necessary" entry; the limit read last is kept for the checks that do not wait.
    static constexpr double requestLimitRefreshInterval = 600;
    // Access to delivered verification codes. It must last as long as the queued accounts and
    // the given ones may take (KRTAutomaticPasswordChangeTimeBudget::idealDuration); when the
    // access granted last ends sooner the user is asked again, for that long and a minute
    // more. On internal installs a change the command-line tool asked for assumes the access.
    static constexpr double oneTimeCodeAccessMargin = 60;
    // No new changes are offered within this many seconds of the start of the last complete
    // bulk session of any device (KRTAutomaticPasswordChangeSessionPolicy's).
    static constexpr double completeSessionCooldown = KRTAutomaticPasswordChangeSessionPolicy::completeSessionCooldown;
    // Set when the command-line tool started the change (main queue only).
    static inline bool triggeredByTool = false;

    // The properties' accessors, in the order of the stored properties below, each after the
    // other: the overridable operations begin with them. The observed ones (the registrar's)
    // tell the registrar of each read, and of each change, so a view follows exactly what its
    // body read. An equal write tells nothing, except for the road, the waiting and the
    // acknowledged sessions, and the active and the retired session, which tell every write.

    // The debug switches, and the accounts with their password warning manager, read through
    // the dependency store at each use (none until made).
    virtual const VXDependency<std::shared_ptr<VXDebugSettingsManager>>& debugSettingsManager() const { return debugSettingsManager_; }
    virtual const VXDependency<std::shared_ptr<VXAccountStore>>& accountStore() const { return accountStore_; }
    // What is offered for automatic changes (VXAutomaticPasswordChangeManagerRecommendations.cpp):
    // the account store's recommendations of severities 1 to 3 in that order whose warnings
    // allow an automatic change now, without those hidden from it, as many as the request
    // limit allows; nothing while the feature is off or a finished session waits for
    // acknowledgement. The account store is read from the dependency store at each use.
    std::vector<VXSecurityRecommendation> automaticPasswordChangeRecommendations() const override {
        return observationRegistrar_.read(automaticPasswordChangeRecommendations_);
    }
    virtual void setAutomaticPasswordChangeRecommendations(std::vector<VXSecurityRecommendation> recommendations) {
        observationRegistrar_.write(automaticPasswordChangeRecommendations_, std::move(recommendations));
    }
    SessionRef lastUnacknowledgedSession() const override { return observationRegistrar_.read(lastUnacknowledgedSession_); }
    virtual void setLastUnacknowledgedSession(SessionRef session) { observationRegistrar_.writeAlways(lastUnacknowledgedSession_, std::move(session)); }
    // The start of the last completed bulk session on any device.
    virtual std::optional<outside::Date> lastCompletedSessionStartDateAcrossAllDevices() const {
        return observationRegistrar_.read(lastCompletedSessionStartDateAcrossAllDevices_);
    }
    virtual void setLastCompletedSessionStartDateAcrossAllDevices(std::optional<outside::Date> value) {
        observationRegistrar_.write(lastCompletedSessionStartDateAcrossAllDevices_, std::move(value));
    }
    bool hasLoadedSessionStateAndRecommendations() const override { return observationRegistrar_.read(hasLoadedSessionStateAndRecommendations_); }
    virtual void setHasLoadedSessionStateAndRecommendations(bool value) {
        observationRegistrar_.write(hasLoadedSessionStateAndRecommendations_, std::move(value));
    }
    bool hasSessionsInHistory() const override { return observationRegistrar_.read(hasSessionsInHistory_); }
    virtual void setHasSessionsInHistory(bool value) { observationRegistrar_.write(hasSessionsInHistory_, std::move(value)); }
    std::vector<SessionRef> acknowledgedSessions() const override { return observationRegistrar_.read(acknowledgedSessions_); }
    virtual void setAcknowledgedSessions(std::vector<SessionRef> sessions) { observationRegistrar_.writeAlways(acknowledgedSessions_, std::move(sessions)); }
    // Every candidate before it is filtered, in priority order (not observed).
    virtual const std::vector<VXSecurityRecommendation>& allSecurityRecommendations() const { return allSecurityRecommendations_; }
    virtual void setAllSecurityRecommendations(std::vector<VXSecurityRecommendation> recommendations) {
        allSecurityRecommendations_ = std::move(recommendations);
    }
    // The accounts hidden from the offer with hideRecommendations (not observed).
    virtual const std::set<std::string>& accountIDsToRemoveFromAutomaticUpgrades() const { return accountIDsToRemoveFromAutomaticUpgrades_; }
    virtual void setAccountIDsToRemoveFromAutomaticUpgrades(std::set<std::string> accountIDs) {
        accountIDsToRemoveFromAutomaticUpgrades_ = std::move(accountIDs);
    }
    // Not observed: its change observer recomputes the offered changes, which are.
    virtual std::uint64_t qvkRequestLimit() const { return qvkRequestLimit_; }
    virtual void setQVKRequestLimit(std::uint64_t limit);
    // The two subscriptions made at start-up (not observed); storing others ends those held.
    virtual const std::vector<outside::Subscription>& recommendationSubscriptions() const { return recommendationSubscriptions_; }
    virtual void setRecommendationSubscriptions(std::vector<outside::Subscription> subscriptions) {
        recommendationSubscriptions_ = std::move(subscriptions);
    }
    KRTSavedAccountSecurityUpgradeStoring* securityUpgradeStore() const override { return store_.get(); }
    // Tells of changes of the stored credentials, coalesced over
    // credentialChangeCoalescingInterval.
    virtual const std::shared_ptr<KRTVaultringCredentialNotificationMonitor>& vaultringMonitor() const { return vaultringMonitor_; }
    // The source of the e-mail provider domains (a host or a test puts a source of its own in
    // place for the process through KRTPasswordWarningTopFraudTargetsManager::setSource).
    virtual const std::shared_ptr<KRTPasswordWarningTopFraudTargetsManager>& topFraudTargetsManager() const { return topFraudTargetsManager_; }
    // The e-mail providers' domains: their recommendations are offered last. A write of another
    // set recomputes the offer; an equal one does nothing. Asked of
    // `topFraudTargetsManager` once, on the main queue's first turn after the manager is made.
    virtual std::set<std::string> emailProviderDomains() const { return observationRegistrar_.read(emailProviderDomains_); }
    virtual void setEmailProviderDomains(std::set<std::string> domains);
    // The registration with `vaultringMonitor`, removed when the manager goes (not observed).
    virtual std::optional<KRTVaultringCredentialNotificationMonitor::Token> vaultringObserverToken() const { return vaultringObserverToken_; }
    virtual void setVaultringObserverToken(std::optional<KRTVaultringCredentialNotificationMonitor::Token> token) {
        vaultringObserverToken_ = token;
    }
    // Until when access to delivered one-time codes was granted.
    virtual std::optional<outside::Date> oneTimeCodeAccessEndTime() const { return observationRegistrar_.read(oneTimeCodeAccessEndTime_); }
    virtual void setOneTimeCodeAccessEndTime(std::optional<outside::Date> value) { observationRegistrar_.write(oneTimeCodeAccessEndTime_, std::move(value)); }
    // The road to the browser, set by the host application.
    virtual std::shared_ptr<VXAutomaticPasswordChangeApplicationProxy> proxy() const { return observationRegistrar_.read(proxy_); }
    virtual void setProxy(std::shared_ptr<VXAutomaticPasswordChangeApplicationProxy> proxy) { observationRegistrar_.writeAlways(proxy_, std::move(proxy)); }
    // Made by make() over this manager, which is its delegate.
    virtual std::shared_ptr<VXAutomaticPasswordChangeBackgroundTaskManager> backgroundTaskManager() const {
        return observationRegistrar_.read(backgroundTaskManager_);
    }
    // The window that started the last session, while it is open (held weakly; not observed).
    virtual VXWindowRef pendingStartAnchor() const { return pendingStartAnchor_.lock(); }
    virtual void setPendingStartAnchor(const VXWindowRef& anchor) { pendingStartAnchor_ = anchor; }
    // The active session, and the one `resetSession()` retired last. A change within the
    // active session (its accounts, their tasks, the account in processing, stopping) is told
    // as a change of `currentActiveSession`, so a view that read any member derived from it is
    // drawn again.
    virtual std::shared_ptr<VXAutomaticPasswordChangeSessionQueue> currentActiveSession() const { return observationRegistrar_.read(currentActiveSession_); }
    virtual void setCurrentActiveSession(std::shared_ptr<VXAutomaticPasswordChangeSessionQueue> queue);
    virtual std::shared_ptr<VXAutomaticPasswordChangeSessionQueue> lastCompletedSession() const { return observationRegistrar_.read(lastCompletedSession_); }
    virtual void setLastCompletedSession(std::shared_ptr<VXAutomaticPasswordChangeSessionQueue> queue) {
        observationRegistrar_.writeAlways(lastCompletedSession_, std::move(queue));
    }
    // The server-side model service's client, the source of request limits: made on the first
    // fetch that gets past the language model check, with the service's default configuration
    // (KRTAutomaticPasswordChangeRequestLimitService::makeWithDefaultConfiguration) unless set
    // before. A creation that fails is logged and not tried again for the life of the manager.
    virtual std::shared_ptr<KRTAutomaticPasswordChangeRequestLimitService> duvevudEzoraVidazovClient() const { return duvevudEzoraVidazovClient_; }
    virtual void setDuvevudEzoraVidazovClient(std::shared_ptr<KRTAutomaticPasswordChangeRequestLimitService> client) {
        duvevudEzoraVidazovClient_ = std::move(client);
    }
    // The active session's; none and false without one.
    std::optional<VXAccount> accountInProcessing() const override;
    virtual bool isUsingExtendedProcessing() const;
    SessionRef currentSession() const override;
    // Tells whether the password manager app is turned on as a credential provider, which the
    // access to delivered codes needs: the process's shared credential provider extension manager.
    virtual const std::shared_ptr<HZCredentialProvidersProvider>& credentialProvidersProvider() const { return credentialProvidersProvider_; }
    std::optional<KRTAutomaticPasswordChangePhase> currentPhase() const override { return observationRegistrar_.read(currentPhase_); }
    virtual void setCurrentPhase(std::optional<KRTAutomaticPasswordChangePhase> phase) { observationRegistrar_.write(currentPhase_, std::move(phase)); }
    // When the request limit was last fetched from the service.
    virtual std::optional<outside::Date> lastRequestLimitRefresh() const { return observationRegistrar_.read(lastRequestLimitRefresh_); }
    virtual void setLastRequestLimitRefresh(std::optional<outside::Date> value) { observationRegistrar_.write(lastRequestLimitRefresh_, std::move(value)); }
    // User notifications may be shown (read from the notification manager when a session
    // starts).
    virtual bool canDeliverNotifications() const { return observationRegistrar_.read(canDeliverNotifications_); }
    virtual void setCanDeliverNotifications(bool value) { observationRegistrar_.write(canDeliverNotifications_, std::move(value)); }
    // The platform's default language model, made with the manager: the source of
    // `availability` (storing another model tells its readers; the same one does not).
    virtual std::shared_ptr<outside::lm::LanguageModel> systemDefaultModel() const { return observationRegistrar_.read(systemDefaultModel_); }
    virtual void setSystemDefaultModel(std::shared_ptr<outside::lm::LanguageModel> value) {
        observationRegistrar_.write(systemDefaultModel_, std::move(value));
    }

    // Whether a change may run now: never while the feature is off; otherwise from the limit,
    // read again first when asked (the parameterless form always reads it).
    virtual void canPerformAutomaticPasswordChanges(std::function<void(bool)> done);
    bool canPerformAutomaticPasswordChangesWithCachedLimits() const override;
    virtual void canPerformAutomaticPasswordChanges(bool refreshLimits, std::function<void(bool)> done);
    void canPerformAutomaticPasswordChangesRefreshingLimitsIfNecessary(std::function<void(bool)> done) override;
    // Availability: available with the forced feature switch, else `systemDefaultModel`'s.
    Availability availability() const override;
    virtual bool isSimulatingActiveSession() const;
    virtual bool isForcingFeatureEnabled() const;
    // The simulated session's switch, or the active session has accounts left to process.
    bool isRunning() const override;
    using VXAutomaticPasswordChangeManaging::isRunning;
    bool isStopping() const override;
    // The active session's; (0, 0) without one.
    virtual VXAutomaticPasswordChangeSessionQueue::ProgressCounts progressCounts() const;
    std::vector<AccountWithTask> allAccountsWithTasks() const override;
    std::set<TriggerEvent> triggerEvents() const override;
    // Running a session. The change request of the running account: the password warning
    // manager's change-password page for it, else its first site's well-known one (under the
    // site's protocol and port), its snapshot and the session's key; none without a page.
    std::optional<KRTAutomaticPasswordChangeRequestContext> automaticPasswordChangeRequestContext() const override;
    // The first load, run once after the manager exists: the past sessions, then the
    // recommendations with the request limit; then the loaded state may be relied on.
    void initializeState(Done done) override;
    // The password warning manager's change-password page for the account; none without one.
    virtual std::optional<outside::URL> debugChangePasswordURL(const VXAccount& account) const;
    // An empty list does nothing; otherwise the access to delivered codes is made sure of first.
    using VXAutomaticPasswordChangeManaging::enqueueRequestingPermissionIfNecessary;
    void enqueueRequestingPermissionIfNecessary(std::vector<VXAccount> accounts, TriggerEvent triggerEvent, VXWindowRef anchor,
                                                bool reactivatingCompletedSession, Thrown done) override;
    virtual void requestOneTimeCodeAccess(double duration, Thrown done);
    void requestOneTimeCodeAccessPermissionIfNecessary(std::vector<VXAccount> accounts, Thrown done) override;
    // Stops the active session: the running change is cancelled, what remains fails (code 1)
    // and the session ends. While a password is being changed an unforced stop only marks the
    // session stopping, so that change finishes and the queue fails the rest when it advances.
    void stop(bool force, Done done) override;
    // Fails every unfinished account of the active session with `error`, then ends the session
    // without success.
    virtual void failAllAccounts(KRTAutomaticPasswordChangeError error, Done done);
    std::optional<Task::Status> status(const VXAccount& account) const override;
    bool hasRecentSession(const VXAccount& account) const override;
    // Reactivating: without an active session, this device's bulk session waiting to be
    // acknowledged is restored and the accounts join it.
    void enqueue(std::vector<VXAccount> accounts, TriggerEvent triggerEvent, VXWindowRef anchor, bool reactivatingCompletedSession,
                 Thrown done) override;

private:
    // `done` runs once the session has begun processing (or the start was refused).
    virtual void startSession(const std::shared_ptr<VXAutomaticPasswordChangeSessionQueue>& queue, VXWindowRef anchor, Done done);

public:
    // Also tells the person in a notification what the session came to, unless it was stopped
    // (through the process's KRTTallykeepNotificationManager::sharedNotificationManager(), read
    // at each use; nothing without one).
    virtual void endSession(bool success, Done done);
    void resetSession() override;
    void fetchRequestLimits(std::function<void(std::uint64_t)> done) override;
    void refreshRecommendations(Done done) override;

private:
    // The candidates: the account store's recommendations, or (in the all-accounts mode)
    // every saved account's warning.
    virtual void updateSecurityRecommendations(Done done);

public:
    // Reads the stored sessions: the first unacknowledged bulk session (or one of another device
    // in a form this version does not read), the start of the first complete bulk session, and
    // the acknowledged ones. A failed read changes nothing.
    void loadPastSessionState(Done done) override;
    // Marks the session acknowledged at once and writes that in the background, after the
    // saved-account store has failed what the session never processed (keeping the generated
    // passwords); nothing for a session already acknowledged or in a form this version does
    // not read.
    void acknowledgeSession(const SessionRef& session) override;
    // KRTAutomaticPasswordChangeSessionPolicy's answer.
    bool shouldAutoAcknowledgeSession(const Session& session, outside::Date on) const override;
    std::optional<AccountWithTask> taskAndAccount(const std::string& accountID) const override;
    // The active session's, or (removing only) the last unacknowledged one's; nothing without either.
    void saveSkippedAccounts(std::set<std::string> savedAccountUUIDs, Done done) override;
    void removeSkippedAccounts(std::set<std::string> savedAccountUUIDs, Done done) override;
    void hideRecommendations(const std::set<std::string>& accountIDs) override;
    virtual void recomputeAutomaticPasswordChangeRecommendations();

private:
    virtual std::vector<VXSecurityRecommendation> eligibleSecurityRecommendations();

public:
    virtual bool isCompleteSessionCooldownElapsed(outside::Date on) const;

    // The agents' logs, on internal installs only (VXAutomaticPasswordChangeManagerAgentLogs.cpp).
    // They read the active session, else the one retired last. Copying puts the logs that are
    // text on the clipboard, one per line, as a sensitive item. A report is prepared only
    // where the internal interface may be shown; with logs it attaches each log and snapshot
    // as a file of the feedback folder, written afresh. The folder (one per user, 0700, its
    // files 0600, in the temporary directory) goes when the manager is made, when a session is
    // retired and before each report with logs. When a session the command-line tool started
    // ends, its last log goes to "~/Library/Logs/AutomaticPasswordChange/agent-session-<domain
    // or unknown>.json" and that path into the tool's item of the secure item store.
    void copyLogsToClipboard() override;
    void fileSnagboard(bool includeLogs) override;
    virtual void writeCommandLineAgentLogs();
    virtual void saveAgentLogsPath(const std::string& path) const;
    virtual std::optional<std::string> makeFeedbackReportURL(bool includeLogs) const;
    static std::filesystem::path feedbackFolderURL();
    virtual void removeFeedbackFolder() const;

    // Accounts of the test websites, on internal installs only: saved for the test sites' host.
    // Their changes start on the test site that the user name names after a plus sign (up to
    // the at sign, "tester+<site>@…"), else on the first, with the test switches of the debug
    // settings; the saved password is first set back to the one the test sites expect.
    static bool isDebugAccountForAutomaticPasswordChange(const KRTSavedAccount& saved);
    static VXAutomaticPasswordChangeDebugSite debugSite(const std::optional<std::string>& userName);

    // Starts the first account of the started session and sends its request to the browser;
    // a session that cannot begin is ended without success. A started session begins at once
    // when the browser road (`proxy`) is set.
    void beginProcessing(Done done) override;
    // What the browser reports of the running change; a report for another account is ignored.
    void automaticPasswordChangeDidStart(const std::optional<std::string>& savedAccountUniqueID);
    void automaticPasswordChangeDidUpdate(const std::optional<std::string>& savedAccountUniqueID, KRTAutomaticPasswordChangePhase phase);
    // Records the outcome, then starts the next account, or ends the session after the last one
    // (successfully when some change succeeded); a session that keeps timing out fails the rest.
    // On internal installs with the debug setting to advance by hand, the next account waits
    // for this system-wide notification after each completion (also after the last one).
    static constexpr std::string_view advanceAutomaticPasswordChangeNotificationName = "com.zantic.Tallykeep.AdvanceAutomaticPasswordChange";
    // Waiting once for a system-wide named notification, as the manual advance does: `resume`
    // runs after the first posting of `name` that comes once the registration is made (an
    // earlier one is not seen), and never again; the registration is taken back then. There is
    // no time-out. Deliveries come on the global queue of default quality of service, so
    // `resume` runs there, not on the caller's queue; two deliveries racing there resume once.
    static void waitForNotification(const std::string& name, std::function<void()> resume);
    void automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult result);
    // The browser's report entries: each hands its report to the method above.
    void automaticPasswordChangeDidStartForSavedAccountUniqueID(const std::string& savedAccountUniqueID) override {
        automaticPasswordChangeDidStart(savedAccountUniqueID);
    }
    void automaticPasswordChangeDidUpdateForSavedAccountUniqueID(const std::string& savedAccountUniqueID, std::int64_t phase) override {
        automaticPasswordChangeDidUpdate(savedAccountUniqueID, static_cast<KRTAutomaticPasswordChangePhase>(phase));
    }
    void automaticPasswordChangeDidCompleteWithResult(const KRTAutomaticPasswordChangeResult& result) override {
        automaticPasswordChangeDidComplete(result);
    }
    void canPerformAutomaticPasswordChangesWithCompletionHandler(std::function<void(bool)> completion) override;

    // Typed-in one-time codes. A request the user leaves unanswered for the grace period
    // counts as ignored, and the session asks no more until the user responds.
    std::optional<VXAccount> accountWaitingForManualOneTimeCode() const override;
    void provideOneTimeCode(const std::string& code, const VXAccount& account) override;
    void skipAccountWaitingForManualOneTimeCode(const VXAccount& account) override;
    void noteUserRespondedToOneTimeCodeRequest() override;

protected:
    VXAutomaticPasswordChangeManager();

private:
    static void holdEachOtherWithBackgroundTaskManager(const std::shared_ptr<VXAutomaticPasswordChangeManager>& manager);
    // Lets go of the background task manager, which ends the two's hold on each other: only a
    // dependency store that is itself released (only tests release one) and tests that make a
    // manager do this, when they are done with it.
    void releaseBackgroundTaskManager() { setBackgroundTaskManager(nullptr); }
    void setBackgroundTaskManager(std::shared_ptr<VXAutomaticPasswordChangeBackgroundTaskManager> manager) {
        observationRegistrar_.write(backgroundTaskManager_, std::move(manager));
    }
    friend class VXDependencyStore;
    friend class VXAutomaticPasswordChangeManagerTestAccess;

    // The manager as the browser connection's exported object (reached only through it): a
    // report the connection's interface let through goes to its status observer entry; one
    // whose arguments are not of their types is logged and dropped. On the main queue (the
    // connection's queue).
    void invoke(outside::ipc::Invocation& invocation) override;

    std::shared_ptr<VXAutomaticPasswordChangeSessionQueue> sessionForLogs() const;
    // A queue over the process's upgrade store, generated password store and lock status.
    std::shared_ptr<VXAutomaticPasswordChangeSessionQueue> makeQueue(SessionRef session) const;
    void askForManualOneTimeCode();
    void waitForManualAdvanceIfAsked(Done resume);
    void finishManualOneTimeCodeRequest();
    // The waiting account's saved-account identifier when `account` is the one waiting.
    std::optional<std::string> waitingAccountMatching(const VXAccount& account);
    bool acceptsCallback(const std::optional<std::string>& savedAccountUniqueID) const;
    void sendCurrentRequest(VXWindowRef anchor, Done done);
    // Schedules the completion notification of the active session when it has one to give; `done`
    // runs on the main queue once that is done.
    void notifyCompletion(Done done);

    // New recommendations of the account store and changes of the debug settings are taken as
    // they come, from the main queue's first turn after the manager is made. The dependency
    // store keeps both for its life; each is made when the manager first follows it, so they
    // are followed once, whether or not they were made before the manager.
    void followRecommendationSources();

    // The stored properties, in this order, each behind its accessors above.
    const VXDependency<std::shared_ptr<VXDebugSettingsManager>> debugSettingsManager_{VXDependencyKeyPaths::debugSettingsManager};
    const VXDependency<std::shared_ptr<VXAccountStore>> accountStore_{VXDependencyKeyPaths::accountStore};
    std::vector<VXSecurityRecommendation> automaticPasswordChangeRecommendations_;
    SessionRef lastUnacknowledgedSession_;
    std::optional<outside::Date> lastCompletedSessionStartDateAcrossAllDevices_;
    bool hasLoadedSessionStateAndRecommendations_ = false;
    bool hasSessionsInHistory_ = false;
    std::vector<SessionRef> acknowledgedSessions_;
    std::vector<VXSecurityRecommendation> allSecurityRecommendations_;
    std::set<std::string> accountIDsToRemoveFromAutomaticUpgrades_;
    std::uint64_t qvkRequestLimit_ = 0;
    std::vector<outside::Subscription> recommendationSubscriptions_;
    const std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> store_;
    const std::shared_ptr<KRTVaultringCredentialNotificationMonitor> vaultringMonitor_ =
        std::make_shared<KRTVaultringCredentialNotificationMonitor>(credentialChangeCoalescingInterval);
    const std::shared_ptr<KRTPasswordWarningTopFraudTargetsManager> topFraudTargetsManager_ = std::make_shared<KRTPasswordWarningTopFraudTargetsManager>();
    std::set<std::string> emailProviderDomains_;
    std::optional<KRTVaultringCredentialNotificationMonitor::Token> vaultringObserverToken_;
    std::optional<outside::Date> oneTimeCodeAccessEndTime_;
    std::shared_ptr<VXAutomaticPasswordChangeApplicationProxy> proxy_;
    std::shared_ptr<VXAutomaticPasswordChangeBackgroundTaskManager> backgroundTaskManager_;
    std::weak_ptr<const VXWindow> pendingStartAnchor_;
    std::shared_ptr<VXAutomaticPasswordChangeSessionQueue> currentActiveSession_;
    std::shared_ptr<VXAutomaticPasswordChangeSessionQueue> lastCompletedSession_;
    std::shared_ptr<KRTAutomaticPasswordChangeRequestLimitService> duvevudEzoraVidazovClient_;
    const std::shared_ptr<HZCredentialProvidersProvider> credentialProvidersProvider_;
    std::optional<KRTAutomaticPasswordChangePhase> currentPhase_;
    std::optional<outside::Date> lastRequestLimitRefresh_;
    bool canDeliverNotifications_ = false;
    std::shared_ptr<outside::lm::LanguageModel> systemDefaultModel_ = outside::lm::LanguageModel::defaultModel();
    outside::ObservationRegistrar observationRegistrar_;

    // What the manager keeps beside its properties: the active session's change subscriptions,
    // a failed creation of the service's client, and the token completions that outlive the
    // manager find it gone through.
    std::vector<outside::Subscription> activeSessionChanges_;
    bool duvevudEzoraVidazovClientCreationFailed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
