// One session of automatic password changes: the accounts still to change in their order, one
// task per account with the account as it was enqueued (its snapshot), the trigger events that
// started the work and an unanswered manual one-time-code request. The session record and every
// task are written to the security-upgrade store before they show here.
//
// Account identifiers (VXAccount::id()) key the processing order and the tasks; saved-account
// unique identifiers (the saved-account store's) key the snapshots and name the accounts to
// the store and the browser.
//
// Every member is dynamically dispatched, so a queue made for a test (or a later kind of
// session) can stand in for any of them.
//
// Main queue only; every completion runs there. Each property of the in-memory state is an
// observable of its own (`observed...()`, read-only to others): a write of an equal value is
// silent, except for the task list and the agent records, which tell every write, and the
// in-place changes of an enqueue (the task entry, the snapshot, the appended identifier, the
// trigger event), which each tell their property. There is no aggregate change signal: a reader follows the
// properties it shows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/AutomaticPasswordChange/VXGeneratedVorerodiDtoring.h"
#include "Lockwell/AutomaticPasswordChange/VXKeyBagLockChecking.h"
#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXAutomaticPasswordChangeCompletionReporter.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Observable.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTypes.h"
#include "Outside/Marrowin/Support/KRTOrderedDictionary.h"
#include "Outside/Marrowin/Support/KRTOrderedSet.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

class VXAccountStore;

class VXAutomaticPasswordChangeSessionQueue : public std::enable_shared_from_this<VXAutomaticPasswordChangeSessionQueue> {
public:
    using Task = KRTSavedAccountSecurityUpgradeTask;
    using TriggerEvent = Task::TriggerEvent;
    using Session = KRTSavedAccountSecurityUpgradeSession;
    using Entry = VXAutomaticPasswordChangeManaging::AccountWithTask;
    struct ProgressCounts {
        std::size_t completed = 0;
        std::size_t total = 0;
        friend bool operator==(const ProgressCounts&, const ProgressCounts&) = default;
    };

    // Seconds after which an unanswered manual one-time-code request counts as ignored.
    static constexpr double manualOneTimeCodeRequestGracePeriod = 15;
    // The account as the change will see it; for mock data, its own values.
    static KRTAutoFillAccountInfo buildAccountInfoSnapshot(const VXAccount& account, const std::string& savedAccountUniqueID,
                                                           const VXAccountStore* accountStore);

    // Sets every field and does nothing else; the clock is the dispatch wall clock.
    VXAutomaticPasswordChangeSessionQueue(std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> store,
                                          std::shared_ptr<VXGeneratedVorerodiDtoring> generatedVorerodiDtore,
                                          std::shared_ptr<VXKeyBagLockChecking> keyBagLockChecker, std::shared_ptr<Session> session);
    VXAutomaticPasswordChangeSessionQueue(const VXAutomaticPasswordChangeSessionQueue&) = delete;
    VXAutomaticPasswordChangeSessionQueue& operator=(const VXAutomaticPasswordChangeSessionQueue&) = delete;
    virtual ~VXAutomaticPasswordChangeSessionQueue() = default;

    // A property of the queue as others see it: read and observed, never written.
    template <typename T>
    class Property {
    public:
        explicit Property(outside::Observable<T>& observable) : observable_(&observable) {}
        T get() const { return observable_->get(); }
        std::shared_ptr<const T> snapshot() const { return observable_->snapshot(); }
        [[nodiscard]] outside::Subscription observe(typename outside::Observable<T>::Observer observer) {
            return observable_->observe(std::move(observer));
        }
        [[nodiscard]] outside::Subscription observeChanges(std::function<void()> observer) {
            return observable_->observeChanges(std::move(observer));
        }

    private:
        outside::Observable<T>* observable_;
    };
    using AccountIDs = KRTOrderedSet<std::string>;
    using TaskEntries = KRTOrderedDictionary<std::string, Entry>;
    using Snapshots = std::map<std::string, KRTAutoFillAccountInfo>;
    // The observed state, written by the queue only (through the operations below).
    Property<std::optional<VXAccount>> observedCurrentProcessingAccount() { return Property(observedCurrentProcessingAccount_); }
    Property<bool> observedIsStopping() { return Property(observedIsStopping_); }
    Property<std::optional<outside::Date>> observedUnansweredManualOneTimeCodeRequestDate() {
        return Property(observedUnansweredManualOneTimeCodeRequestDate_);
    }
    Property<std::set<TriggerEvent>> observedTriggerEvents() { return Property(observedTriggerEvents_); }

    // The one session object, shared with the manager and the screens.
    virtual const std::shared_ptr<Session>& persistedSession() const { return persistedSession_; }
    virtual const outside::UUID& sessionID() const { return persistedSession_->id(); }
    virtual const outside::Data& encryptionKeyData() const { return persistedSession_->encryptionKey(); }

    virtual bool isActive() const { return !observedAccountsToProcessQueue_.snapshot()->empty(); }
    virtual std::size_t numberOfAccountsToProcess() const { return observedAccountsToProcessQueue_.snapshot()->count(); }
    virtual std::optional<VXAccount> currentProcessingAccount() const { return observedCurrentProcessingAccount_.get(); }
    virtual bool isStopping() const { return observedIsStopping_.get(); }
    virtual void setStopping(bool stopping);
    virtual std::set<TriggerEvent> triggerEvents() const { return observedTriggerEvents_.get(); }

    // Manual one-time-code requests.
    // `at` defaults to now (the dispatch wall clock).
    virtual void didRequestManualOneTimeCode(std::optional<outside::Date> at = std::nullopt);
    virtual void didRespondToManualOneTimeCodeRequest();
    virtual void didEndManualOneTimeCodeRequest();
    virtual std::optional<outside::Date> unansweredManualOneTimeCodeRequestDate() const { return observedUnansweredManualOneTimeCodeRequestDate_.get(); }
    virtual bool hasIgnoredManualOneTimeCodeRequest() const;

    // The whole session; a retried account counts once.
    virtual ProgressCounts progressCounts() const;
    // Finished accounts, then the running one, then those waiting, each in enqueue order.
    virtual std::vector<Entry> allAccountsWithTasks() const;
    virtual std::optional<Task::Status> status(const std::string& accountID) const;
    // What the account's task was enqueued with; none without a task.
    virtual std::optional<TriggerEvent> triggerEvent(const std::string& accountID) const;
    // At least 8 of the last ten finished tasks ran out of time.
    virtual bool keepsTimingOut() const;
    virtual std::optional<KRTAutoFillAccountInfo> accountInfoSnapshot(const std::string& savedAccountUniqueID) const;

    // Writes the session record first (once), then each account's task, then shows every
    // account that was written, together, in the given order. Accounts with mock data, without
    // a unique identifier, already waiting or running, or whose task cannot be written are left
    // out (logged). Fails only when the session record cannot be written. The account store
    // of the open vault (accountStore()) is read anew for each account's unique identifier and
    // again for the snapshots; without one every saved account is left out.
    virtual void enqueue(std::vector<VXAccount> accounts, TriggerEvent triggerEvent, std::function<void(outside::Result<void>)> completion);
    // The same for one account.
    virtual void enqueue(VXAccount account, TriggerEvent triggerEvent, std::function<void(outside::Result<void>)> completion);

    virtual std::optional<Entry> taskAndAccount(const std::string& accountID) const;

    // Running the session. Each asynchronous call ends on the main queue; none fails: store
    // errors are logged and the in-memory state keeps what was changed before them.
    static constexpr std::int64_t maximumAttempts = 3;
    // Marks the first waiting account started (in memory, then in the store) and makes it the
    // running account; while stopping, fails every unfinished task instead.
    virtual void advanceToNextAccount(std::function<void()> done);
    // Puts the running account back to be started again, or completes it as failed with
    // `error` once it has been started three times.
    virtual void requeueCurrentAccountForRetry(KRTAutomaticPasswordChangeError error, std::function<void()> done);
    virtual void markUsingExtendedProcessing(std::function<void()> done);
    // Applies the browser's result to the first waiting account, reports and stores it, and
    // takes the account out of the processing order; after the last one, fails what is left
    // unfinished with code 0 and resets.
    virtual void markCurrentAccountComplete(KRTAutomaticPasswordChangeResult result, std::function<void()> done);
    // Fails every task that is neither staged nor complete with `error`'s code, reports each,
    // then resets: no account waits or runs, and the session no longer stops.
    virtual void failAllAccounts(KRTAutomaticPasswordChangeError error, std::function<void()> done);
    // Replaces the session's skipped accounts and stores the session.
    virtual void saveSkippedAccounts(std::set<std::string> savedAccountUUIDs, std::function<void()> done);
    virtual void removeSkippedAccounts(const std::set<std::string>& savedAccountUUIDs, std::function<void()> done);

    // An agent session log of a finished account, with the account's domain.
    struct AgentLog {
        outside::Data data;
        std::optional<std::string> domain;
        friend bool operator==(const AgentLog&, const AgentLog&) = default;
    };
    // A named agent snapshot of a finished account, with the account's domain.
    struct AgentSnapshot {
        outside::Data data;
        std::string name;
        std::optional<std::string> domain;
        friend bool operator==(const AgentSnapshot&, const AgentSnapshot&) = default;
    };
    Property<std::vector<AgentLog>> observedAgentLogs() { return Property(observedAgentLogs_); }
    Property<std::vector<AgentSnapshot>> observedAgentSnapshots() { return Property(observedAgentSnapshots_); }
    virtual std::vector<AgentLog> agentLogs() const { return observedAgentLogs_.get(); }
    virtual std::vector<AgentSnapshot> agentSnapshots() const { return observedAgentSnapshots_.get(); }

    // Told of each account whose change ended: its task, its saved account (none for mock
    // data) and the error code of a failure: a new VXAutomaticPasswordChangeCompletionReporter,
    // kept for the queue's life.
    const std::shared_ptr<const KRTAutomaticPasswordChangeCompletionReporting> completionReporter;
    // While the device is locked or about to lock, nothing is written to a saved account or the
    // generated password store.
    const std::shared_ptr<VXKeyBagLockChecking> keyBagLockChecker;
    const std::shared_ptr<VXGeneratedVorerodiDtoring> generatedVorerodiDtore;
    // Gives the account store of the open vault (accountStore(), none without one), read anew
    // through the dependency store on every use.
    const VXDependency<std::shared_ptr<VXItemStoreManager>> itemStoreManager{VXDependencyKeyPaths::itemStoreManager};
    virtual std::shared_ptr<VXAccountStore> accountStore() const;

private:
    // Members for this library only: the queue's own operations, the manager and the library's
    // tests reach them through VXAutomaticPasswordChangeSessionQueueLibrary, whose header is
    // private to the library.
    friend struct VXAutomaticPasswordChangeSessionQueueLibrary;
    Property<AccountIDs> observedAccountsToProcessQueue() { return Property(observedAccountsToProcessQueue_); }
    Property<TaskEntries> observedAccountsToTasksDictionary() { return Property(observedAccountsToTasksDictionary_); }
    Property<Snapshots> observedAccountInfoSnapshotsByUniqueID() { return Property(observedAccountInfoSnapshotsByUniqueID_); }
    Property<bool> observedIsSessionPersisted() { return Property(observedIsSessionPersisted_); }
    virtual bool isSessionPersisted() const { return observedIsSessionPersisted_.get(); }
    virtual AccountIDs accountsToProcessQueue() const { return observedAccountsToProcessQueue_.get(); }
    // For the session's advancing: the identifiers still to process, each at most once.
    virtual void setAccountsToProcessQueue(AccountIDs accountIDs);
    virtual void setCurrentProcessingAccount(std::optional<VXAccount> account);
    // Replaces the account's entry (its task as the session's advancing left it); nothing for
    // an account the session does not hold. A completion writes the entry again after waiting
    // on the saved account, and the entry of an account deleted meanwhile has been dropped:
    // writing it back would show the deleted account among the session's tasks again.
    virtual void updateEntry(const Task& task, const VXAccount& account);
    virtual void persistSession(std::function<void()> done);
    // For a stored session just read: shows its tasks whose saved accounts still exist; none
    // of them is processed unless enqueued again.
    virtual void restorePersistedTasks();
    // Drops the tasks of accounts that were deleted; the processing order stays.
    virtual void removeTasksOfMissingAccounts();
    // The task with `result` applied, and the error of a failed change. Pure: the completion
    // date is the caller's to set.
    virtual std::pair<Task, std::optional<KRTAutomaticPasswordChangeError>> updatedTask(Task task, const KRTAutomaticPasswordChangeResult& result) const;

    struct PendingEnqueue {
        VXAccount account;
        std::string savedAccountUniqueID;
        Task task;
    };
    struct EnqueueRun;
    void enqueueNext(const std::shared_ptr<EnqueueRun>& run);
    void commit(const std::shared_ptr<EnqueueRun>& run);
    std::optional<Entry> entry(const std::string& accountID) const;
    // Replaces the entry under `accountID`, or appends it (when asked); tells the task list.
    void putEntry(const std::string& accountID, Entry e, bool appendWhenMissing);
    void setUnansweredManualOneTimeCodeRequestDate(std::optional<outside::Date> date);
    Task makeTask(const VXAccount& account, const std::string& savedAccountUniqueID, TriggerEvent triggerEvent) const;
    void reportCompletion(const Task& task, const VXAccount& account, std::optional<KRTAutomaticPasswordChangeErrorCode> code) const;
    virtual void resetProcessingState();
    virtual void collectAgentLogs(const KRTAutomaticPasswordChangeResult& result, const VXAccount& account);
    virtual void failureStatus(const Task& task, KRTAutomaticPasswordChangeErrorCode code, std::function<void(Task::Status)> done);
    virtual void recordFailureOnSavedAccount(const KRTSavedAccountPtr& account, KRTAutomaticPasswordChangeErrorCode code, outside::Date date,
                                             std::function<void(bool)> done);
    struct FailRun;
    void failUnfinished(std::shared_ptr<FailRun> run);
    virtual void finishUnfinishedTasks(KRTAutomaticPasswordChangeErrorCode code, std::function<void()> done);

    // The observed state behind the properties above.
    outside::Observable<std::optional<VXAccount>> observedCurrentProcessingAccount_;
    outside::Observable<bool> observedIsStopping_{false};
    outside::Observable<std::optional<outside::Date>> observedUnansweredManualOneTimeCodeRequestDate_;
    outside::Observable<AccountIDs> observedAccountsToProcessQueue_;
    // In insertion order, keyed by account identifier; a retried account keeps its place.
    outside::Observable<TaskEntries> observedAccountsToTasksDictionary_{outside::Notify::always};
    // Changed only in place (an insertion), which tells the observers without comparison.
    outside::Observable<Snapshots> observedAccountInfoSnapshotsByUniqueID_{outside::Notify::always};
    outside::Observable<std::set<TriggerEvent>> observedTriggerEvents_{outside::Notify::always};
    outside::Observable<bool> observedIsSessionPersisted_{false};
    outside::Observable<std::vector<AgentLog>> observedAgentLogs_{outside::Notify::always};
    outside::Observable<std::vector<AgentSnapshot>> observedAgentSnapshots_{outside::Notify::always};
    const std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> store_;
    // The session record this queue works on, the one object for the queue's life, shared with
    // the manager: the queue's operations (extended processing, skipped accounts) and the
    // manager's acknowledgement change its fields and write it to the store.
    const std::shared_ptr<Session> persistedSession_;
};
