// How the rest of the app holds the automatic password change manager: the dependency store
// hands out its one VXAutomaticPasswordChangeManager as this interface only, so that hosts and
// tests can put another in its place.
//
// Every requirement is left to the adopter: the interface answers nothing of its own. It takes
// in its companion interfaces, the typed-in one-time-code prompts, the agents' reports and the
// request-limit check. VXIdleAutomaticPasswordChangeManager is the adopter that runs no sessions.
//
// Main queue only: every member is called there and every completion runs there. The members
// are observed properties: an adopter tells its observation registrar of each read and change
// (Outside/Dispatch/ObservationRegistrar.h), so a view that read one is drawn again when it
// changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Outside/Base/Result.h"
#include "Outside/LanguageModel/Availability.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"

class VXAutomaticPasswordChangeManaging : public VXAutomaticPasswordChangeOneTimeCodePrompting,
                                          public VXTapToSnagboardProviding,
                                          public KRTAutomaticPasswordChangeQVKLimitChecking {
public:
    using TriggerEvent = KRTSavedAccountSecurityUpgradeTask::TriggerEvent;
    using Session = KRTSavedAccountSecurityUpgradeSession;
    // Sessions are shared objects (none: a null pointer).
    using SessionRef = std::shared_ptr<Session>;
    using Task = KRTSavedAccountSecurityUpgradeTask;
    struct AccountWithTask {
        VXAccount account;
        Task task;
        friend bool operator==(const AccountWithTask&, const AccountWithTask&) = default;
    };
    // Whether the language model the feature needs can be used, and if not why: the model's own.
    using Availability = outside::lm::Availability;
    using Done = std::function<void()>;
    using Thrown = std::function<void(outside::Result<void>)>;

    ~VXAutomaticPasswordChangeManaging() override = default;

    virtual Availability availability() const = 0;
    // A session has accounts left to process.
    virtual bool isRunning() const = 0;
    virtual bool isStopping() const = 0;
    virtual std::optional<VXAccount> accountInProcessing() const = 0;
    // The account the active session is processing now (its queue's current one), under the
    // name the status texts ask by; the same observed read as accountInProcessing().
    std::optional<VXAccount> currentProcessingAccount() const { return accountInProcessing(); }
    virtual std::optional<KRTAutomaticPasswordChangePhase> currentPhase() const = 0;
    // Finished accounts, then the running one, then those waiting.
    virtual std::vector<AccountWithTask> allAccountsWithTasks() const = 0;
    virtual std::set<TriggerEvent> triggerEvents() const = 0;
    virtual KRTSavedAccountSecurityUpgradeStoring* securityUpgradeStore() const = 0;
    virtual SessionRef currentSession() const = 0;
    virtual std::optional<KRTAutomaticPasswordChangeRequestContext> automaticPasswordChangeRequestContext() const = 0;
    virtual std::vector<VXSecurityRecommendation> automaticPasswordChangeRecommendations() const = 0;
    virtual SessionRef lastUnacknowledgedSession() const = 0;
    virtual bool hasLoadedSessionStateAndRecommendations() const = 0;
    virtual bool hasSessionsInHistory() const = 0;
    virtual std::vector<SessionRef> acknowledgedSessions() const = 0;
    virtual bool canPerformAutomaticPasswordChangesWithCachedLimits() const = 0;

    virtual void initializeState(Done done) = 0;
    virtual void stop(bool force, Done done) = 0;
    // `anchor`: the window that asked, if any.
    virtual void enqueueRequestingPermissionIfNecessary(std::vector<VXAccount> accounts, TriggerEvent triggerEvent, VXWindowRef anchor,
                                                        bool reactivatingCompletedSession, Thrown done) = 0;
    virtual void requestOneTimeCodeAccessPermissionIfNecessary(std::vector<VXAccount> accounts, Thrown done) = 0;
    virtual void enqueue(std::vector<VXAccount> accounts, TriggerEvent triggerEvent, VXWindowRef anchor, bool reactivatingCompletedSession,
                         Thrown done) = 0;
    // How many requests to the server-side model service may be made now.
    virtual void fetchRequestLimits(std::function<void(std::uint64_t)> done) = 0;
    virtual std::optional<Task::Status> status(const VXAccount& account) const = 0;
    // The account has a task in the active or the last completed session.
    virtual bool hasRecentSession(const VXAccount& account) const = 0;
    virtual void resetSession() = 0;
    virtual void refreshRecommendations(Done done) = 0;
    virtual void hideRecommendations(const std::set<std::string>& accountIDs) = 0;
    virtual void loadPastSessionState(Done done) = 0;
    virtual void acknowledgeSession(const SessionRef& session) = 0;
    virtual bool shouldAutoAcknowledgeSession(const Session& session, outside::Date on) const = 0;
    virtual void canPerformAutomaticPasswordChangesRefreshingLimitsIfNecessary(std::function<void(bool)> done) = 0;
    virtual std::optional<AccountWithTask> taskAndAccount(const std::string& accountID) const = 0;
    virtual void saveSkippedAccounts(std::set<std::string> savedAccountUUIDs, Done done) = 0;
    virtual void removeSkippedAccounts(std::set<std::string> savedAccountUUIDs, Done done) = 0;

    // Built on the members above.
    // An overload of the requirement: a type that overrides `isRunning()` brings this one back into
    // view with `using VXAutomaticPasswordChangeManaging::isRunning;`.
    bool isRunning(TriggerEvent dueTo) const { return isRunning() && triggerEvents().count(dueTo) != 0; }
    // Not running, some accounts, every one staged or complete, and (when given) due to the event.
    bool hasFinishedSession(std::optional<TriggerEvent> dueTo) const;
    void acknowledgeCompletedSession();
    bool isProcessing(const VXAccount& account) const;
    void stop(Done done) { stop(false, std::move(done)); }
    void enqueueRequestingPermissionIfNecessary(std::vector<VXAccount> accounts, TriggerEvent triggerEvent, VXWindowRef anchor, Thrown done) {
        enqueueRequestingPermissionIfNecessary(std::move(accounts), triggerEvent, std::move(anchor), false, std::move(done));
    }
    // The same for a list of the one account; errors pass through.
    void enqueueRequestingPermissionIfNecessary(VXAccount account, TriggerEvent triggerEvent, VXWindowRef anchor, Thrown done) {
        enqueueRequestingPermissionIfNecessary(std::vector<VXAccount>{std::move(account)}, triggerEvent, std::move(anchor), std::move(done));
    }
};
