// How the rest of the app holds the automatic password change manager: the dependency store
// hands out its one VXAutomaticPasswordChangeManager as this interface only, so that hosts and
// tests can put another in its place.
//
// The members' defaults are those of a manager that runs no sessions: nothing is available,
// nothing runs (isRunning stays false), enqueueing fails with noTasksToProcess, the asynchronous calls answer at once.
// It takes in its companion interfaces: the typed-in one-time-code prompts, the agents' reports
// and the request-limit check, with the same defaults (no account waits for a code, no report
// is made, no change may run).
//
// Main queue only: every member is called there and every completion runs there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManagerError.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeOneTimeCodePrompting.h"
#include "Lockwell/AutomaticPasswordChange/VXTapToSnagboardProviding.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXSecurityRecommendation.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"

class VXAutomaticPasswordChangeManaging : public VXAutomaticPasswordChangeOneTimeCodePrompting,
                                          public VXTapToSnagboardProviding,
                                          public KRTAutomaticPasswordChangeQVKLimitChecking {
public:
    using TriggerEvent = KRTSavedAccountSecurityUpgradeTask::TriggerEvent;
    using Session = KRTSavedAccountSecurityUpgradeSession;
    using Task = KRTSavedAccountSecurityUpgradeTask;
    struct AccountWithTask {
        VXAccount account;
        Task task;
        friend bool operator==(const AccountWithTask&, const AccountWithTask&) = default;
    };
    // Whether the on-device language model the feature needs can be used, and if not why.
    struct Availability {
        bool available = false;
        std::string unavailableReason;
        friend bool operator==(const Availability&, const Availability&) = default;
    };
    using Done = std::function<void()>;
    using Thrown = std::function<void(outside::Result<void>)>;

    ~VXAutomaticPasswordChangeManaging() override = default;

    std::optional<VXAccount> accountWaitingForManualOneTimeCode() const override { return std::nullopt; }
    void provideOneTimeCode(const std::string& code, const VXAccount& account) override { (void)code, (void)account; }
    void skipAccountWaitingForManualOneTimeCode(const VXAccount& account) override { (void)account; }
    void noteUserRespondedToOneTimeCodeRequest() override {}
    void fileSnagboard(bool includeLogs) override { (void)includeLogs; }
    void copyLogsToClipboard() override {}
    void canPerformAutomaticPasswordChangesWithCompletionHandler(std::function<void(bool)> completion) override { completion(false); }

    virtual Availability availability() const { return {false, "unsupported"}; }
    // A session has accounts left to process. Read anew at each call; views that show it follow
    // `stateChanges`, which rises whenever the session changes.
    virtual bool isRunning() const { return false; }
    // Raised by one after every change the screens show: the session's accounts and their
    // tasks, the phase of the running change, the past sessions loaded.
    outside::Observable<std::uint64_t> stateChanges{0};
    void noteStateChanged() { stateChanges.set(stateChanges.get() + 1); }
    virtual bool isStopping() const { return false; }
    virtual std::optional<VXAccount> accountInProcessing() const { return std::nullopt; }
    virtual std::optional<KRTAutomaticPasswordChangePhase> currentPhase() const { return std::nullopt; }
    // Finished accounts, then the running one, then those waiting.
    virtual std::vector<AccountWithTask> allAccountsWithTasks() const { return {}; }
    virtual std::set<TriggerEvent> triggerEvents() const { return {}; }
    virtual KRTSavedAccountSecurityUpgradeStoring* securityUpgradeStore() const { return nullptr; }
    virtual std::optional<Session> currentSession() const { return std::nullopt; }
    virtual std::optional<KRTAutomaticPasswordChangeRequestContext> automaticPasswordChangeRequestContext() const { return std::nullopt; }
    virtual std::vector<VXSecurityRecommendation> automaticPasswordChangeRecommendations() const { return {}; }
    virtual std::optional<Session> lastUnacknowledgedSession() const { return std::nullopt; }
    virtual bool hasLoadedSessionStateAndRecommendations() const { return false; }
    virtual bool hasSessionsInHistory() const { return false; }
    virtual std::vector<Session> acknowledgedSessions() const { return {}; }
    virtual bool canPerformAutomaticPasswordChangesWithCachedLimits() const { return false; }

    virtual void initializeState(Done done) { done(); }
    virtual void stop(bool force, Done done) {
        (void)force;
        done();
    }
    // `anchorWindowIdentifier`: the window that asked, if any.
    virtual void enqueueRequestingPermissionIfNecessary(std::vector<VXAccount> accounts, TriggerEvent triggerEvent,
                                                        std::optional<std::string> anchorWindowIdentifier,
                                                        bool reactivatingCompletedSession, Thrown done) {
        enqueue(std::move(accounts), triggerEvent, std::move(anchorWindowIdentifier), reactivatingCompletedSession, std::move(done));
    }
    virtual void requestOneTimeCodeAccessPermissionIfNecessary(std::vector<VXAccount> accounts, Thrown done) {
        (void)accounts;
        done({});
    }
    virtual void enqueue(std::vector<VXAccount> accounts, TriggerEvent triggerEvent, std::optional<std::string> anchorWindowIdentifier,
                         bool reactivatingCompletedSession, Thrown done) {
        (void)accounts, (void)triggerEvent, (void)anchorWindowIdentifier, (void)reactivatingCompletedSession;
        done(makeError(VXAutomaticPasswordChangeManagerError::noTasksToProcess));
    }
    // How many requests to the server-side model service may be made now.
    virtual void fetchRequestLimits(std::function<void(std::uint64_t)> done) { done(0); }
    virtual std::optional<Task::Status> status(const VXAccount& account) const {
        (void)account;
        return std::nullopt;
    }
    // The account has a task in the active or the last completed session.
    virtual bool hasRecentSession(const VXAccount& account) const {
        (void)account;
        return false;
    }
    virtual void resetSession() {}
    virtual void refreshRecommendations(Done done) { done(); }
    virtual void hideRecommendations(const std::set<std::string>& accountIDs) { (void)accountIDs; }
    virtual void loadPastSessionState(Done done) { done(); }
    virtual void acknowledgeSession(const std::optional<Session>& session) { (void)session; }
    virtual bool shouldAutoAcknowledgeSession(const Session& session, outside::Date on) const {
        (void)session, (void)on;
        return false;
    }
    virtual void canPerformAutomaticPasswordChangesRefreshingLimitsIfNecessary(std::function<void(bool)> done) { done(false); }
    virtual std::optional<AccountWithTask> taskAndAccount(const std::string& accountID) const {
        (void)accountID;
        return std::nullopt;
    }
    virtual void saveSkippedAccounts(std::set<std::string> savedAccountUUIDs, Done done) {
        (void)savedAccountUUIDs;
        done();
    }
    virtual void removeSkippedAccounts(std::set<std::string> savedAccountUUIDs, Done done) {
        (void)savedAccountUUIDs;
        done();
    }

    // Built on the members above.
    bool isRunningDueTo(TriggerEvent dueTo) const { return isRunning() && triggerEvents().count(dueTo) != 0; }
    // Not running, some accounts, every one staged or complete, and (when given) due to the event.
    bool hasFinishedSession(std::optional<TriggerEvent> dueTo) const;
    void acknowledgeCompletedSession();
    bool isProcessing(const VXAccount& account) const;
    void stop(Done done) { stop(false, std::move(done)); }
    void enqueueRequestingPermissionIfNecessary(std::vector<VXAccount> accounts, TriggerEvent triggerEvent,
                                                std::optional<std::string> anchorWindowIdentifier, Thrown done) {
        enqueueRequestingPermissionIfNecessary(std::move(accounts), triggerEvent, std::move(anchorWindowIdentifier), false, std::move(done));
    }
    // The same for a list of the one account; errors pass through.
    void enqueueRequestingPermissionIfNecessary(VXAccount account, TriggerEvent triggerEvent, std::optional<std::string> anchorWindowIdentifier,
                                                Thrown done) {
        enqueueRequestingPermissionIfNecessary(std::vector<VXAccount>{std::move(account)}, triggerEvent, std::move(anchorWindowIdentifier),
                                               std::move(done));
    }
};
