// The manager a screen talks to when the process has none: it runs no sessions. Every member
// answers as such (nothing available, nothing running, no change allowed, an enqueue that
// queues nothing). Test doubles build on it and override what their test needs.
#pragma once

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"

// Keeps no state of its own. Each method that takes a completion calls it before returning, so a
// waiting caller is never left hanging but must bear its completion running inside the call. The
// answers are fixed separately: a subclass that overrides `isRunning` to true still has a null
// `currentSession` until it overrides that too.
class VXIdleAutomaticPasswordChangeManager : public VXAutomaticPasswordChangeManaging {
public:
    std::optional<VXAccount> accountWaitingForManualOneTimeCode() const override { return std::nullopt; }
    // The code is dropped: no account is ever reported as waiting for one.
    void provideOneTimeCode(const std::string& code, const VXAccount& account) override { (void)code, (void)account; }
    void skipAccountWaitingForManualOneTimeCode(const VXAccount& account) override { (void)account; }
    void noteUserRespondedToOneTimeCodeRequest() override {}
    void fileSnagboard(bool includeLogs) override { (void)includeLogs; }
    void copyLogsToClipboard() override {}
    // Answers false at once, in step with the cached and the refreshing forms of the same question
    // below.
    void canPerformAutomaticPasswordChangesWithCompletionHandler(std::function<void(bool)> completion) override { completion(false); }
    Availability availability() const override { return Availability::unavailable(Availability::UnavailableReason::DeviceNotEligible, "unsupported"); }
    // Declaring this override hides the base's other `isRunning` overloads, if it has them; the
    // using-declaration below keeps them callable on this type.
    bool isRunning() const override { return false; }
    using VXAutomaticPasswordChangeManaging::isRunning;
    bool isStopping() const override { return false; }
    std::optional<VXAccount> accountInProcessing() const override { return std::nullopt; }
    std::optional<KRTAutomaticPasswordChangePhase> currentPhase() const override { return std::nullopt; }
    std::vector<AccountWithTask> allAccountsWithTasks() const override { return {}; }
    std::set<TriggerEvent> triggerEvents() const override { return {}; }
    // Null here, so a caller must check the pointer before using the store.
    KRTSavedAccountSecurityUpgradeStoring* securityUpgradeStore() const override { return nullptr; }
    SessionRef currentSession() const override { return nullptr; }
    std::optional<KRTAutomaticPasswordChangeRequestContext> automaticPasswordChangeRequestContext() const override { return std::nullopt; }
    std::vector<VXSecurityRecommendation> automaticPasswordChangeRecommendations() const override { return {}; }
    SessionRef lastUnacknowledgedSession() const override { return nullptr; }
    // Stays false even after `initializeState` or `loadPastSessionState` has completed, so their
    // completion must not be taken to mean that state was loaded.
    bool hasLoadedSessionStateAndRecommendations() const override { return false; }
    bool hasSessionsInHistory() const override { return false; }
    std::vector<SessionRef> acknowledgedSessions() const override { return {}; }
    bool canPerformAutomaticPasswordChangesWithCachedLimits() const override { return false; }
    void initializeState(Done done) override { done(); }
    // Nothing runs, so a forced and an unforced stop both complete at once.
    void stop(bool force, Done done) override {
        (void)force;
        done();
    }
    void enqueueRequestingPermissionIfNecessary(std::vector<VXAccount> accounts, TriggerEvent triggerEvent, VXWindowRef anchor,
                                                bool reactivatingCompletedSession, Thrown done) override {
        // Asks no permission and goes through the virtual `enqueue`, so a subclass that overrides
        // only `enqueue` receives these requests as well.
        enqueue(std::move(accounts), triggerEvent, std::move(anchor), reactivatingCompletedSession, std::move(done));
    }
    void requestOneTimeCodeAccessPermissionIfNecessary(std::vector<VXAccount> accounts, Thrown done) override {
        (void)accounts;
        // Reports no error although nothing was asked or granted; a caller that goes on to enqueue
        // meets the refusal there.
        done({});
    }
    void enqueue(std::vector<VXAccount> accounts, TriggerEvent triggerEvent, VXWindowRef anchor, bool reactivatingCompletedSession,
                 Thrown done) override {
        (void)accounts, (void)triggerEvent, (void)anchor, (void)reactivatingCompletedSession;
        // The error does not depend on the list: three accounts get the same answer as none. A
        // completion without this error would tell the caller that changes were queued.
        done(makeError(VXAutomaticPasswordChangeManagerError::noTasksToProcess));
    }
    void fetchRequestLimits(std::function<void(std::uint64_t)> done) override { done(0); }
    // Has no value even for an account just passed to `enqueue`, since nothing is recorded.
    std::optional<Task::Status> status(const VXAccount& account) const override {
        (void)account;
        return std::nullopt;
    }
    bool hasRecentSession(const VXAccount& account) const override {
        (void)account;
        return false;
    }
    void resetSession() override {}
    void refreshRecommendations(Done done) override { done(); }
    void hideRecommendations(const std::set<std::string>& accountIDs) override { (void)accountIDs; }
    void loadPastSessionState(Done done) override { done(); }
    void acknowledgeSession(const SessionRef& session) override { (void)session; }
    bool shouldAutoAcknowledgeSession(const Session& session, outside::Date on) const override {
        (void)session, (void)on;
        return false;
    }
    void canPerformAutomaticPasswordChangesRefreshingLimitsIfNecessary(std::function<void(bool)> done) override { done(false); }
    std::optional<AccountWithTask> taskAndAccount(const std::string& accountID) const override {
        (void)accountID;
        return std::nullopt;
    }
    // The identifiers are dropped, so completion here does not mean that anything was stored;
    // removing them below works the same way.
    void saveSkippedAccounts(std::set<std::string> savedAccountUUIDs, Done done) override {
        (void)savedAccountUUIDs;
        done();
    }
    void removeSkippedAccounts(std::set<std::string> savedAccountUUIDs, Done done) override {
        (void)savedAccountUUIDs;
        done();
    }
};
