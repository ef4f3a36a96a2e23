/*
 * Runs a session of automatic password changes one account at a time and keeps its in-memory state
 * in step with a persistent store. Enqueuing writes the session and its tasks first, then adds the
 * accounts to a task dictionary and a waiting queue together. Advancing starts the account at the
 * queue's front, which stays there until it is completed, so a retry picks the same one.
 * Completing the last account, or failing them all, ends leftover tasks and clears the processing
 * state. The state lives on the main queue, and store answers are brought back there before the
 * next step.
 */
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeSessionQueue.h"

#include <algorithm>

#include "Lockwell/Model/VXAccountStore.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using outside::log::Priv;
using outside::log::Pub;
using Queue = VXAutomaticPasswordChangeSessionQueue;

namespace {
const outside::log::Handle& queueLog() { return KRTLog::automaticPasswordChange(); }

// The store answers on its own queue; the queue's state lives on the main queue.
template <class T>
std::function<void(T)> answeredOnMain(std::function<void(T)> next) {
    // The returned function moves `next` out on its first call, so it is good for one answer. The
    // hop is made even if the answer already comes on the main queue, so the continuation runs
    // later and not inside the store call.
    return [next = std::move(next)](T value) mutable {
        outside::dispatch::Queue::main()->async([next = std::move(next), value = std::move(value)]() mutable { next(std::move(value)); });
    };
}
}  // namespace

// State of one enqueue call, shared by its chain of callbacks. `next` is the index of the account
// to handle next, and `pending` collects the accounts whose task was written, for commit() to show
// together.
struct VXAutomaticPasswordChangeSessionQueue::EnqueueRun {
    std::vector<VXAccount> accounts;
    std::size_t next = 0;
    TriggerEvent triggerEvent = TriggerEvent::bulkSecurityUpgrade;  // set by enqueue()
    // Insertion order, keyed by account identifier.
    std::vector<std::pair<std::string, PendingEnqueue>> pending;
    std::function<void(outside::Result<void>)> completion;

    // Catches an account listed twice in one call: the first of the two is not yet in the waiting
    // queue, which is filled in commit().
    bool isPending(const std::string& accountID) const {
        return std::any_of(pending.begin(), pending.end(), [&](const auto& p) { return p.first == accountID; });
    }
};

// Without a TOTP generator the key stays unset, and without a saved account or an account store
// the domains do. Unset is thus kept apart from an empty set of domains.
KRTAutoFillAccountInfo Queue::buildAccountInfoSnapshot(const VXAccount& account, const std::string& savedAccountUniqueID,
                                                       const VXAccountStore* accountStore) {
    std::optional<std::string> totpKey;
    if (const auto generator = account.totpGenerator()) totpKey = KRTTOTPGenerator::base32EncodedStringForKeyData(generator->keyData());
    std::optional<std::set<std::string>> domains;
    if (const auto saved = account.savedAccount(); saved && accountStore) domains = accountStore->allHighLevelDomainsFromSavedAccountAndQuirks(saved);
    return KRTAutoFillAccountInfo::make(savedAccountUniqueID, account.userName(), account.password(), std::move(totpKey), std::move(domains));
}

// The session is held here but not written: the first enqueue() adds it to the store, or
// restorePersistedTasks() marks it as already stored.
Queue::VXAutomaticPasswordChangeSessionQueue(std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> store,
                                             std::shared_ptr<VXGeneratedVorerodiDtoring> generatedVorerodiDtore,
                                             std::shared_ptr<VXKeyBagLockChecking> keyBagLockChecker, std::shared_ptr<Session> session)
    : completionReporter(std::make_shared<VXAutomaticPasswordChangeCompletionReporter>()),
      keyBagLockChecker(std::move(keyBagLockChecker)),
      generatedVorerodiDtore(std::move(generatedVorerodiDtore)),
      store_(std::move(store)),
      persistedSession_(std::move(session)) {}

// Looked up at each call and not kept, so the answer follows the item store manager. It is null
// when there is no manager, and callers have to handle that.
std::shared_ptr<VXAccountStore> Queue::accountStore() const {
    const auto items = itemStoreManager.get();
    return items ? items->accountStore() : nullptr;
}

void Queue::setCurrentProcessingAccount(std::optional<VXAccount> account) {
    // An equal value returns early, so observers are not told of a change that did not happen. The
    // setters for the waiting queue and the stopping flag below do the same.
    if (account == currentProcessingAccount()) return;
    observedCurrentProcessingAccount_.set(std::move(account));
}

void Queue::setAccountsToProcessQueue(AccountIDs accountIDs) {
    if (accountIDs == *observedAccountsToProcessQueue_.snapshot()) return;
    observedAccountsToProcessQueue_.set(std::move(accountIDs));
}

void Queue::setStopping(bool stopping) {
    if (stopping == isStopping()) return;
    observedIsStopping_.set(stopping);
}

void Queue::setUnansweredManualOneTimeCodeRequestDate(std::optional<outside::Date> date) {
    // An equal date is stored silently.
    if (date == unansweredManualOneTimeCodeRequestDate()) return;
    observedUnansweredManualOneTimeCodeRequestDate_.set(date);
}

// The date starts the grace period that hasIgnoredManualOneTimeCodeRequest() measures; without
// `at` it starts now.
void Queue::didRequestManualOneTimeCode(std::optional<outside::Date> at) { setUnansweredManualOneTimeCodeRequestDate(at ? *at : outside::dispatch::wallNow()); }

// A request counts as answered by having no date, so clearing the date is all that is needed.
void Queue::didRespondToManualOneTimeCodeRequest() { setUnansweredManualOneTimeCodeRequestDate(std::nullopt); }

void Queue::didEndManualOneTimeCodeRequest() {
    // A request that ends unanswered after the grace period stays on record as ignored.
    if (!unansweredManualOneTimeCodeRequestDate() || hasIgnoredManualOneTimeCodeRequest()) return;
    // The request ended within the grace period, so it is treated like an answered one and leaves
    // no record.
    didRespondToManualOneTimeCodeRequest();
}

bool Queue::hasIgnoredManualOneTimeCodeRequest() const {
    const auto date = unansweredManualOneTimeCodeRequestDate();
    // With a grace period of 60 seconds, for instance, a request 59 seconds old is still open and
    // one exactly 60 seconds old counts as ignored. With no request on record the answer is false.
    return date && outside::dispatch::wallNow().secondsSince(*date) >= manualOneTimeCodeRequestGracePeriod;
}

Queue::ProgressCounts Queue::progressCounts() const {
    const auto entries = observedAccountsToTasksDictionary_.snapshot();
    // Staged results count as completed, so progress moves on before a result is fully committed.
    // Five entries, two of them staged or complete, give {2, 5}.
    const auto completed = std::count_if(entries->begin(), entries->end(), [](const auto& e) { return e.second.task.isStagedOrComplete(); });
    return {static_cast<std::size_t>(completed), entries->count()};
}

std::vector<Queue::Entry> Queue::allAccountsWithTasks() const {
    const auto runningAccount = currentProcessingAccount();
    std::vector<Entry> finished, running, waiting;
    for (const auto& [id, e] : *observedAccountsToTasksDictionary_.snapshot()) {
        // The finished test comes first: markCurrentAccountComplete() gives the task its final
        // status before it clears the running account, and in that span the account is listed as
        // finished, not as running.
        if (e.task.isStagedOrComplete()) finished.push_back(e);
        else if (runningAccount && runningAccount->id() == id) running.push_back(e);
        else waiting.push_back(e);
    }
    finished.insert(finished.end(), running.begin(), running.end());
    finished.insert(finished.end(), waiting.begin(), waiting.end());
    return finished;
}

std::optional<Queue::Entry> Queue::entry(const std::string& accountID) const {
    const auto entries = observedAccountsToTasksDictionary_.snapshot();
    const Entry* found = entries->find(accountID);
    return found ? std::optional<Entry>(*found) : std::nullopt;
}

// Changes a copy of the dictionary and sets it back as one observed change. With
// `appendWhenMissing` false this is purely an update and cannot bring back an entry that was
// removed meanwhile.
void Queue::putEntry(const std::string& accountID, Entry e, bool appendWhenMissing) {
    TaskEntries entries = observedAccountsToTasksDictionary_.get();
    if (!appendWhenMissing && !entries.contains(accountID)) return;
    entries.set(accountID, std::move(e));
    observedAccountsToTasksDictionary_.set(std::move(entries));
}

void Queue::updateEntry(const Task& task, const VXAccount& account) {
    // An account that has left the dictionary is ignored, so a step that was waiting for the store
    // does not add it again.
    if (!entry(account.id())) return;
    putEntry(account.id(), Entry{account, task}, false);
}

std::optional<Queue::Task::Status> Queue::status(const std::string& accountID) const {
    const auto e = entry(accountID);
    return e ? std::optional<Task::Status>(e->task.status()) : std::nullopt;
}

std::optional<Queue::TriggerEvent> Queue::triggerEvent(const std::string& accountID) const {
    const auto e = entry(accountID);
    // No value means either that the account has no entry or that its task carries no trigger
    // event.
    return e ? e->task.triggerEvent() : std::nullopt;
}

// Looks at up to ten finished tasks from the dictionary's end, passing over unfinished ones. Eight
// timeouts among them give true and seven do not, so at least eight tasks must have finished
// before the answer can be true.
bool Queue::keepsTimingOut() const {
    int finished = 0, timedOut = 0;
    const auto entries = observedAccountsToTasksDictionary_.snapshot();
    for (auto it = entries->rbegin(); it != entries->rend() && finished < 10; ++it) {
        if (!it->second.task.isStagedOrComplete()) continue;
        ++finished;
        if (it->second.task.status().timedOut()) ++timedOut;
    }
    return timedOut > 7;
}

std::optional<KRTAutoFillAccountInfo> Queue::accountInfoSnapshot(const std::string& savedAccountUniqueID) const {
    const auto snapshots = observedAccountInfoSnapshotsByUniqueID_.snapshot();
    const auto it = snapshots->find(savedAccountUniqueID);
    return it == snapshots->end() ? std::nullopt : std::optional<KRTAutoFillAccountInfo>(it->second);
}

Queue::Task Queue::makeTask(const VXAccount& account, const std::string& savedAccountUniqueID, TriggerEvent triggerEvent) const {
    const auto saved = account.savedAccount();
    // An account backed by a UUID domain gets the domain shown to the user in place of the saved
    // one. Without a saved account the task has no domain.
    const std::optional<std::string> domain = saved && saved->isBackedByUUIDHighLevelDomain() ? account.userVisibleDomain()
                                              : saved                                         ? saved->highLevelDomain()
                                                                                              : std::nullopt;
    KRTPasswordWarningIssueTypes issues = 0;
    // Without a recommendation the issues stay 0 and this stays false. It is passed on inverted,
    // so the task then gets true, as if the domain had other accounts.
    bool onlyAccountForDomain = false;
    if (const auto& recommendation = account.securityRecommendation) {
        if (recommendation->warning()) issues = recommendation->warning()->issueTypes();
        onlyAccountForDomain = recommendation->savedAccountIsOnlySavedAccountForHighLevelDomain();
    }
    return Task::make(persistedSession_->id(), savedAccountUniqueID, KRTDevice::currentDevice().userUniqueDeviceIdentifier(),
                      triggerEvent, {}, domain, issues, !onlyAccountForDomain, std::nullopt, false, 0, std::nullopt);
}

void Queue::enqueue(std::vector<VXAccount> accounts, TriggerEvent triggerEvent, std::function<void(outside::Result<void>)> completion) {
    // No accounts are taken in while a stop is under way. The completion gets an empty result
    // here, not an error, and the flag is cleared by resetProcessingState().
    if (isStopping()) {
        queueLog().error("Cannot enqueue accounts while stopping");
        return completion({});
    }
    auto run = std::make_shared<EnqueueRun>();
    run->accounts = std::move(accounts);
    run->triggerEvent = triggerEvent;
    run->completion = std::move(completion);
    // The session has to be in the store before its tasks are added, so the write below comes
    // first, and later calls go straight to the accounts.
    if (isSessionPersisted()) return enqueueNext(run);

    queueLog().notice("Persisting session {} to vaultring store", {Priv(persistedSession_->id().uuidString())});
    store_->addSession(persistedSession_, answeredOnMain<outside::Result<void>>([self = shared_from_this(), run](outside::Result<void> written) {
        if (!written) {
            queueLog().error("Failed to add task to store: {}", {Pub(loggerDescription(written.error()))});
            // The run ends with the store's error and nothing is enqueued. The persisted flag
            // stays false, so a later enqueue() tries to add the session again.
            return run->completion(std::move(written));
        }
        self->observedIsSessionPersisted_.set(true);
        self->enqueueNext(run);
    }));
}

void Queue::enqueue(VXAccount account, TriggerEvent triggerEvent, std::function<void(outside::Result<void>)> completion) {
    enqueue(std::vector<VXAccount>{std::move(account)}, triggerEvent, std::move(completion));
}

// One step of a loop spread over callbacks: it handles one account and is called again from the
// store's answer, so tasks are written one after another in the given order. An account that
// cannot be enqueued is passed over and does not stop the rest.
void Queue::enqueueNext(const std::shared_ptr<EnqueueRun>& run) {
    if (run->next == run->accounts.size()) return commit(run);
    const VXAccount account = run->accounts[run->next++];
    const auto saved = account.savedAccount();
    // The account store of the vault open now, read anew for each account.
    const auto accounts = accountStore();
    if (!saved || !accounts) {
        queueLog().error("Cannot enqueue without a saved account unique identifier");
        return enqueueNext(run);
    }
    // The task and the snapshot refer to the account by this identifier, so an account that gets
    // none is passed over.
    accounts->uniqueIdentifierCreatingIfNecessary(saved, [self = shared_from_this(), run, account](std::optional<std::string> uniqueID) {
        if (!uniqueID) {
            queueLog().error("Cannot enqueue without a saved account unique identifier");
            return self->enqueueNext(run);
        }
        const auto waiting = self->observedAccountsToProcessQueue_.snapshot();
        // Checked after the identifier has come, because another enqueue may have added the
        // account during the wait. Given A, B, A, the second A is found in `pending` once the
        // first one's task was written, and is skipped.
        if (waiting->contains(account.id()) || run->isPending(account.id())) {
            queueLog().notice("Account already in queue, skipping");
            return self->enqueueNext(run);
        }
        Task task = self->makeTask(account, *uniqueID, run->triggerEvent);
        // An account joins `pending` when its task has been stored, so a task the store refused
        // does not show up in the session. In both cases the run goes on to the next account.
        auto written = answeredOnMain<outside::Result<void>>([self, run, account, uniqueID = *uniqueID, task](outside::Result<void> result) {
            if (!result) {
                // An earlier entry of a retried account stays as it was.
                queueLog().error("Failed to add task to store: {}", {Pub(loggerDescription(result.error()))});
            } else {
                run->pending.emplace_back(account.id(), PendingEnqueue{account, uniqueID, task});
            }
            self->enqueueNext(run);
        });
        // An entry without a place in the waiting queue means that the account already had its
        // turn in this session. Its stored task is then updated, so the store does not get a
        // second one for the same account.
        if (self->entry(account.id())) {
            queueLog().notice("Retry task for account {}, updating it in vaultring store", {Priv(task.savedAccountUUID())});
            self->store_->updateTask(std::move(task), std::move(written));
        } else {
            queueLog().notice("Add task for account {} to vaultring store", {Priv(task.savedAccountUUID())});
            self->store_->addTask(std::move(task), std::move(written));
        }
    });
}

void Queue::commit(const std::shared_ptr<EnqueueRun>& run) {
    // A run whose accounts were all passed over ends with a plain empty result; the reason for
    // each is in the log.
    if (run->pending.empty()) return run->completion({});
    // No suspension from here on: the accounts show together. Each change tells its property.
    const auto accounts = accountStore();
    for (auto& pendingEntry : run->pending) {
        const std::string& accountID = pendingEntry.first;
        const PendingEnqueue& p = pendingEntry.second;
        // The entry and its snapshot go in before the account joins the waiting queue, because
        // advanceToNextAccount() looks up the front account's entry and starts nothing without
        // one. A retried account's old entry is replaced here.
        putEntry(accountID, Entry{p.account, p.task}, true);
        Snapshots snapshots = observedAccountInfoSnapshotsByUniqueID_.get();
        snapshots[p.savedAccountUniqueID] = buildAccountInfoSnapshot(p.account, p.savedAccountUniqueID, accounts.get());
        observedAccountInfoSnapshotsByUniqueID_.set(std::move(snapshots));
        AccountIDs waiting = observedAccountsToProcessQueue_.get();
        waiting.add(accountID);
        observedAccountsToProcessQueue_.set(std::move(waiting));
    }
    // The events of earlier calls are kept, so one session can be due to several; a repeated event
    // adds nothing to the set.
    std::set<TriggerEvent> events = triggerEvents();
    events.insert(run->triggerEvent);
    observedTriggerEvents_.set(std::move(events));
    run->completion({});
}

// Running the session.

std::optional<Queue::Entry> Queue::taskAndAccount(const std::string& accountID) const { return entry(accountID); }

// Starts the front account without taking it out of the queue. `done` also runs when no account
// was started, so its call alone does not tell that one is running.
void Queue::advanceToNextAccount(std::function<void()> done) {
    if (currentProcessingAccount()) {
        queueLog().error("Attempted to advance a session when there is a currently processing account");
        return done();
    }
    // A stop takes effect here, between two accounts: the unfinished tasks are failed as
    // cancelled. That also resets the stopping flag, after which enqueue() takes accounts again.
    if (isStopping()) {
        queueLog().info("Advancing a session when we're stopped -- cancel the rest");
        return failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::cancelled), std::move(done));
    }
    const auto waiting = observedAccountsToProcessQueue_.snapshot();
    if (waiting->empty()) return done();
    const auto next = entry(waiting->array().front());
    if (!next) {
        queueLog().error("Attempted to advance to a missing account");
        return done();
    }
    Task task = next->task;
    const VXAccount account = next->account;
    // Attempts are counted when they start, so the count already includes the running attempt when
    // requeueCurrentAccountForRetry() compares it with the maximum.
    task.attemptCount += 1;
    task.lastAttemptedAt = outside::dispatch::wallNow();
    queueLog().notice("Marking {} as started", {Priv(task.savedAccountUUID())});
    // Set before the store is awaited, so an advance meanwhile finds the account running.
    observedCurrentProcessingAccount_.set(account);
    task.update(Task::Status::inProgress(std::nullopt));
    updateEntry(task, account);
    store_->updateTask(task, answeredOnMain<outside::Result<void>>([self = shared_from_this(), done = std::move(done)](outside::Result<void> written) {
        // A failed write is logged and the account is processed all the same, since memory already
        // holds the new status.
        if (!written) queueLog().error("Failed to update task to inProgress: {}", {Priv(written.error().debugDescription())});
        else queueLog().info("Session {}: Processing account", {Priv(self->persistedSession_->id().uuidString())});
        done();
    }));
}

// Sets the running account back to queued. It has not left the front of the waiting queue, so the
// next advance takes it again before the others.
void Queue::requeueCurrentAccountForRetry(KRTAutomaticPasswordChangeError error, std::function<void()> done) {
    const auto runningAccount = currentProcessingAccount();
    const auto running = runningAccount ? entry(runningAccount->id()) : std::nullopt;
    if (!running) {
        queueLog().notice("No in-flight account to re-queue for retry");
        setCurrentProcessingAccount(std::nullopt);
        return done();
    }
    Task task = running->task;
    const VXAccount account = running->account;
    // With a maximum of 3, for instance, the first and second attempts are re-queued (counts 1 and
    // 2), and the third ends the account as failed with the error of that attempt.
    if (task.attemptCount >= maximumAttempts) {
        queueLog().notice("Account {} exceeded {} attempts; marking failed instead of re-queueing",
                          {Pub(task.savedAccountUUID()), Pub(std::to_string(maximumAttempts))});
        return markCurrentAccountComplete(KRTAutomaticPasswordChangeResult(task.savedAccountUUID(), error.error()), std::move(done));
    }
    queueLog().notice("Re-queueing in-flight account for retry");
    task.update(Task::Status::queued());
    updateEntry(task, account);
    store_->updateTask(task, answeredOnMain<outside::Result<void>>([self = shared_from_this(), done = std::move(done)](outside::Result<void> written) {
        if (!written) queueLog().error("Failed to reset re-queued task to queued: {}", {Pub(loggerDescription(written.error()))});
        // The account stays the running one until the store has answered. An advance that comes
        // earlier returns at once and cannot start it again while the reset is still being
        // written.
        self->setCurrentProcessingAccount(std::nullopt);
        done();
    }));
}

void Queue::markUsingExtendedProcessing(std::function<void()> done) {
    // The flag is set in the shared session before the write, so it is written at most once: later
    // calls return here, even if that write failed.
    if (persistedSession_->usesExtendedProcessing) return done();
    persistedSession_->usesExtendedProcessing = true;
    store_->updateSession(persistedSession_, answeredOnMain<outside::Result<void>>([done = std::move(done)](outside::Result<void> written) {
        if (!written) queueLog().error("Failed to persist extended-processing flag on session: {}", {Pub(loggerDescription(written.error()))});
        done();
    }));
}

// Turns an agent's result into the finished task, plus the error if it failed. A new password
// means success, staged or fully committed depending on the result's flag; without one the result
// is a failure.
std::pair<Queue::Task, std::optional<KRTAutomaticPasswordChangeError>> Queue::updatedTask(Task task, const KRTAutomaticPasswordChangeResult& result) const {
    std::optional<KRTAutomaticPasswordChangeError> error;
    if (const auto& password = result.newPassword()) {
        task.update(result.isNewVorerodiDtagedInVaultring ? Task::Status::passwordChangeStagedInVaultring(*password)
                                                          : Task::Status::passwordFullyCommittedToVaultring());
    } else {
        const auto ours = result.error() ? KRTAutomaticPasswordChangeError::from(*result.error()) : std::nullopt;
        // A result without an error, or with one that cannot be converted, gets code 0. A failure
        // thus carries a code in each case, which markCurrentAccountComplete() relies on when it
        // reads the code from the status.
        error = ours ? *ours : KRTAutomaticPasswordChangeError(0);
        task.update(Task::Status::failureStagedInVaultring(error->code));
    }
    // A value other than 1 or 2 leaves the user agent unset, also when an earlier attempt had
    // filled it. The model tags below differ: they are kept when the result has none.
    task.userAgent = result.userAgent == 1   ? std::optional<Task::UserAgent>(Task::UserAgent::desktop)
                     : result.userAgent == 2 ? std::optional<Task::UserAgent>(Task::UserAgent::mobile)
                                             : std::nullopt;
    task.wasPrivacyProxied = result.loadsWentThroughPrivacyRelay;
    if (result.modelTags) task.modelTags = *result.modelTags;
    return {std::move(task), std::move(error)};
}

// `code` is unset for a success. The saved account is passed as a plain pointer, which is null
// when the account has none.
void Queue::reportCompletion(const Task& task, const VXAccount& account, std::optional<KRTAutomaticPasswordChangeErrorCode> code) const {
    if (completionReporter) completionReporter->reportCompletion(task, account.savedAccount().get(), code);
}

void Queue::collectAgentLogs(const KRTAutomaticPasswordChangeResult& result, const VXAccount& account) {
    // On other installs the logs are dropped here, before they are read from the result.
    if (!KRTFeatureAvailability::isInternalInstall()) return;
    auto logs = result.agentLogsOrError();
    if (!logs) return;
    auto records = agentLogs();
    records.push_back({std::move(*logs), account.userVisibleDomain()});
    observedAgentLogs_.set(std::move(records));
}

// Ends the account at the queue's front. The final status goes into memory first, a failure is
// then noted on the saved account, the task is stored, and the account leaves the queue last.
void Queue::markCurrentAccountComplete(KRTAutomaticPasswordChangeResult result, std::function<void()> done) {
    const auto waiting = observedAccountsToProcessQueue_.snapshot();
    if (waiting->empty()) {
        queueLog().error("Marking empty queue task as complete");
        setCurrentProcessingAccount(std::nullopt);
        return done();
    }
    // Copied out of the queue, so that the store's answer can be checked against whatever stands
    // at the front by then.
    const std::string id = waiting->array().front();
    const auto found = entry(id);
    if (!found) {
        queueLog().error("Attempting to finish an account we don't recognize?");
        return done();
    }
    const Entry old = *found;
    queueLog().notice("Marking {} as complete", {Priv(old.task.savedAccountUUID())});
    collectAgentLogs(result, old.account);
    if (result.agentSnapshots) {
        auto records = agentSnapshots();
        for (const auto& [name, data] : *result.agentSnapshots) records.push_back({data, name, old.account.userVisibleDomain()});
        observedAgentSnapshots_.set(std::move(records));
    }
    // Its final status dates the task's end, unless it had ended before.
    auto updated = updatedTask(old.task, result);
    Task task = std::move(updated.first);
    const auto error = std::move(updated.second);
    // From here on the account is listed and counted as finished, though it is still the running
    // one until the store has answered.
    updateEntry(task, old.account);
    // The old task is asked, because the new status has already dated the updated one. A task that
    // had ended before is not reported a second time.
    if (!old.task.completionDate()) reportCompletion(task, old.account, error ? std::optional(error->code) : std::nullopt);

    auto self = shared_from_this();
    // The last stage, run at once or after the failure was noted on the saved account. The task is
    // a parameter because its status may change in between.
    auto store = [self, id, account = old.account, done = std::move(done)](Task task) mutable {
        self->store_->updateTask(task, answeredOnMain<outside::Result<void>>([self, id, done = std::move(done)](outside::Result<void> written) mutable {
            if (!written) queueLog().error("Failed to update completed task in store: {}", {Pub(loggerDescription(written.error()))});
            auto waiting = self->accountsToProcessQueue();
            // The queue can change while the store writes, for instance when failAllAccounts()
            // empties it. What runs then is no longer this call's to clear.
            if (waiting.empty() || waiting.array().front() != id) {
                queueLog().notice("accountsToProcessQueue changed underneath us?");
                return done();
            }
            waiting.remove(id);
            // The account leaves the queue and stops being the running one with nothing in
            // between, so the next advance starts the account behind it and not this one again.
            self->observedAccountsToProcessQueue_.set(waiting);
            self->observedCurrentProcessingAccount_.set(std::nullopt);
            if (!waiting.empty()) return done();
            // The queue is now empty. Tasks that are in the dictionary but never finished are
            // failed with code 0, so none is left open, and the processing state is reset after
            // that.
            self->finishUnfinishedTasks(KRTAutomaticPasswordChangeErrorCode{0}, [self, done = std::move(done)] {
                self->resetProcessingState();
                done();
            });
        }));
    };
    const auto saved = old.account.savedAccount();
    // A success has no failure to note, and without a saved account there is nowhere to note one:
    // both go straight to the store.
    if (task.status().kind() != Task::Status::Kind::failureStagedInVaultring || !saved) return store(std::move(task));
    const auto code = *task.status().error();
    recordFailureOnSavedAccount(saved, code, task.completionDate().value_or(outside::dispatch::wallNow()),
                                [self, task, code, account = old.account, store = std::move(store)](bool recorded) mutable {
                                    if (recorded) {
                                        // The saved account now holds the failure, so the status
                                        // moves from staged to fully committed, in memory first
                                        // and then in the store. If it was not recorded, the task
                                        // stays staged.
                                        task.update(Task::Status::failureFullyCommittedToVaultring(code));
                                        self->updateEntry(task, account);
                                    }
                                    store(std::move(task));
                                });
}

// The task entries, snapshots and trigger events are left alone, so the outcome of the session can
// still be read after it has ended.
void Queue::resetProcessingState() {
    observedAccountsToProcessQueue_.set({});
    observedCurrentProcessingAccount_.set(std::nullopt);
    observedUnansweredManualOneTimeCodeRequestDate_.set(std::nullopt);
    observedIsStopping_.set(false);
}

// Works out the status a failing task ends with and hands it to `done`; the caller writes it. A
// task that is not in progress in memory gets the plain failure without asking the store.
void Queue::failureStatus(const Task& task, KRTAutomaticPasswordChangeErrorCode code, std::function<void(Task::Status)> done) {
    if (task.status().kind() != Task::Status::Kind::inProgress) return done(Task::Status::failureStagedInVaultring(code));
    // The browser writes the password it generated into the stored task: it goes to the
    // generated password store, or stays with the failure, so it is never lost.
    store_->task(persistedSession_, task.savedAccountUUID(),
                 answeredOnMain<outside::Result<std::optional<Task>>>([self = shared_from_this(), code, done = std::move(done)](outside::Result<std::optional<Task>> stored) {
                     if (!stored) queueLog().error("Failed to fetch persisted task for salvage: {}", {Pub(loggerDescription(stored.error()))});
                     Task::Status status = Task::Status::failureStagedInVaultring(code);
                     // A failed fetch, no stored task or one no longer in progress offers no
                     // password to save, so the plain failure is used.
                     if (!stored || !*stored || (*stored)->status().kind() != Task::Status::Kind::inProgress) return done(status);
                     const Task& copy = **stored;
                     // The browser fills the running status with its password; a record of an
                     // older form holds it as a generated-password record instead.
                     const auto& generated = copy.generatedPassword();
                     const auto password = copy.status().password() ? copy.status().password() : generated ? generated->password() : std::nullopt;
                     if (!password) return done(status);
                     // The password goes into the status before the attempt to store it, so the
                     // early return below and a failed save both keep it.
                     status = Task::Status::failureStagedInVaultring(code, password);
                     const auto space = copy.protectionSpace() ? copy.protectionSpace() : generated ? generated->protectionSpace() : std::nullopt;
                     if ((self->keyBagLockChecker && self->keyBagLockChecker->isLockedOrAboutToLock()) || !space || !self->generatedVorerodiDtore)
                         return done(status);
                     const std::string uuid = copy.savedAccountUUID();
                     self->generatedVorerodiDtore->addGeneratedPassword(*password, *space,
                         answeredOnMain<KRTGeneratedPasswordPtr>([status, code, uuid, done](KRTGeneratedPasswordPtr record) mutable {
                             // A record back means that the password has a home of its own, so the
                             // status returns to the failure without it.
                             if (record) status = Task::Status::failureStagedInVaultring(code);
                             else queueLog().error("Failed to save salvaged generated password; embedding in failure status for task with savedAccountUUID: {}", {Priv(uuid)});
                             done(std::move(status));
                         }));
                 }));
}

// Answers false when nothing was saved, for example on a locked device, and the callers then leave
// the failure staged.
void Queue::recordFailureOnSavedAccount(const KRTSavedAccountPtr& account, KRTAutomaticPasswordChangeErrorCode code, outside::Date date,
                                        std::function<void(bool)> done) {
    if (keyBagLockChecker && keyBagLockChecker->isLockedOrAboutToLock()) {
        queueLog().debug("Device is locked, skipping automatic security upgrade info update");
        return done(false);
    }
    const auto accounts = accountStore();
    const auto savedAccounts = accounts ? accounts->savedAccountStore() : nullptr;
    if (!savedAccounts) return done(false);
    // Starts from the info the account already has, so its other fields survive and just the last
    // error and its date are replaced.
    KRTAutomaticSecurityUpgradeInfo info = account->automaticSecurityUpgradeInfo().value_or(KRTAutomaticSecurityUpgradeInfo{});
    info.lastUpgradeError = code;
    info.lastUpgradeErrorDate = date;
    // No account back: nothing was saved (the account is gone, or the write failed).
    savedAccounts->saveAutomaticSecurityUpgradeInfo(info, account, answeredOnMain<KRTSavedAccountPtr>([done = std::move(done)](KRTSavedAccountPtr saved) {
        done(saved != nullptr);
    }));
}

// State of one failing pass, shared by its callbacks. `keys` is the list of entries fixed at the
// start, `queued` the accounts waiting at that time, and `failed` holds the outcomes back until
// the last step.
struct VXAutomaticPasswordChangeSessionQueue::FailRun {
    KRTAutomaticPasswordChangeError error;
    // Failing the whole session (not finishing what a finished queue left).
    bool failingAll = false;
    std::vector<std::string> queued;
    std::vector<std::string> keys;
    std::size_t next = 0;
    std::vector<Entry> failed;
    std::function<void()> done;
};

void Queue::failAllAccounts(KRTAutomaticPasswordChangeError error, std::function<void()> done) {
    auto run = std::make_shared<FailRun>();
    run->error = std::move(error);
    run->failingAll = true;
    run->queued = accountsToProcessQueue().array();
    // All entries are gone through, not just the waiting ones, so an unfinished task that has
    // dropped out of the queue is failed too.
    run->keys = observedAccountsToTasksDictionary_.snapshot()->keys();
    run->done = std::move(done);
    failUnfinished(std::move(run));
}

// Unlike failAllAccounts(), this notes nothing on the saved accounts and leaves the reset of the
// processing state to its caller. `queued` stays empty, as it matters just to the other pass.
void Queue::finishUnfinishedTasks(KRTAutomaticPasswordChangeErrorCode code, std::function<void()> done) {
    auto run = std::make_shared<FailRun>();
    run->error = KRTAutomaticPasswordChangeError(code.rawValue);
    run->keys = observedAccountsToTasksDictionary_.snapshot()->keys();
    run->done = std::move(done);
    failUnfinished(std::move(run));
}

// Handles one key per call and is called again when the store has answered, so the tasks are
// failed one by one. The call that finds the keys used up applies the outcomes and ends the pass.
void Queue::failUnfinished(std::shared_ptr<FailRun> run) {
    const auto code = run->error.code;
    if (run->next == run->keys.size()) {
        // The dictionary is written only now: a completion that finished an account meanwhile wins.
        for (const Entry& failed : run->failed) {
            // Looked up again because time has passed since the entry was copied: the account may
            // have finished or been removed.
            const auto current = entry(failed.account.id());
            if (current && current->task.isStagedOrComplete()) {
                queueLog().notice(run->failingAll ? "Task updated underneath us while failing account with savedAccountUUID: {}"
                                                  : "Task updated underneath us while finishing account with savedAccountUUID: {}",
                                  {Priv(failed.task.savedAccountUUID())});
                continue;
            }
            if (current) updateEntry(failed.task, failed.account);
            else {
                // The entry was removed during the pass; it is added back so that the failure
                // shows.
                putEntry(failed.account.id(), failed, true);
            }
            // Reported here and not when the task was stored, so an account that finished
            // meanwhile is not reported as failed.
            reportCompletion(failed.task, failed.account, code);
        }
        // The reset follows the last dictionary change and comes before `done`, which therefore
        // finds the failures in place and nothing running.
        if (run->failingAll) resetProcessingState();
        return run->done();
    }
    const std::string key = run->keys[run->next++];
    const auto current = entry(key);
    // Tasks that have ended keep their outcome, and the pass moves on to the next key.
    if (!current || current->task.isStagedOrComplete()) return failUnfinished(std::move(run));
    Entry failing = *current;
    const bool wasQueued = std::find(run->queued.begin(), run->queued.end(), key) != run->queued.end();
    if (run->failingAll && !wasQueued)
        queueLog().notice("Cleaning up unexpectedly unfinished account with savedAccountUUID: {}", {Priv(failing.task.savedAccountUUID())});
    auto self = shared_from_this();
    failureStatus(failing.task, code, [self, run, failing, wasQueued, code](Task::Status status) mutable {
        failing.task.update(std::move(status));
        // The result is built from the run's error, since these accounts are failed without a
        // result of their own.
        if (run->failingAll && wasQueued)
            self->collectAgentLogs(KRTAutomaticPasswordChangeResult(failing.task.savedAccountUUID(), run->error.error()), failing.account);
        auto write = [self, run](Entry failing) {
            const Task task = failing.task;
            self->store_->updateTask(task, answeredOnMain<outside::Result<void>>([self, run, failing = std::move(failing)](outside::Result<void> written) mutable {
                if (!written) queueLog().error("Failed to update failed task in store: {}", {Pub(loggerDescription(written.error()))});
                // The outcome is kept even if the store could not be written, so the session still
                // ends in memory.
                run->failed.push_back(std::move(failing));
                self->failUnfinished(run);
            }));
        };
        const auto saved = failing.account.savedAccount();
        // What a finished queue left over is stored as a staged failure without a note on the
        // saved account, and so is a task whose account has no saved account.
        if (!run->failingAll || !saved) return write(std::move(failing));
        const auto date = failing.task.completionDate().value_or(outside::dispatch::wallNow());
        self->recordFailureOnSavedAccount(saved, code, date, [failing, code, write](bool recorded) mutable {
            if (recorded) {
                // A salvaged password that found no other home stays with the failure.
                failing.task.update(Task::Status::failureFullyCommittedToVaultring(code, failing.task.status().password()));
            }
            write(std::move(failing));
        });
    });
}

void Queue::saveSkippedAccounts(std::set<std::string> savedAccountUUIDs, std::function<void()> done) {
    // The given set replaces the old one as a whole; removeSkippedAccounts() takes out single
    // accounts.
    persistedSession_->skippedAccountUUIDs = std::move(savedAccountUUIDs);
    persistSession(std::move(done));
}

void Queue::removeSkippedAccounts(const std::set<std::string>& savedAccountUUIDs, std::function<void()> done) {
    auto& skipped = persistedSession_->skippedAccountUUIDs;
    std::size_t removed = 0;
    for (const auto& uuid : savedAccountUUIDs) removed += skipped.erase(uuid);
    // None of the accounts was in the set, so the session is unchanged and the write is spared.
    if (removed == 0) return done();
    persistSession(std::move(done));
}

// The session object already holds the new set, so a failed write is logged and `done` runs all
// the same.
void Queue::persistSession(std::function<void()> done) {
    store_->updateSession(persistedSession_, answeredOnMain<outside::Result<void>>([done = std::move(done)](outside::Result<void> written) {
        if (!written) queueLog().error("Failed to persist skipped account IDs on session: {}", {Pub(loggerDescription(written.error()))});
        done();
    }));
}

// Rebuilds the entries, snapshots and trigger events from the stored session. The waiting queue is
// not filled, so a restored task is shown but not started until its account is enqueued again.
void Queue::restorePersistedTasks() {
    const auto accounts = accountStore();
    if (accounts) {
        for (const Task& task : persistedSession_->upgradeTasks()) {
            const auto found = accounts->accountsBySavedAccountUUID().find(task.savedAccountUUID());
            // A task whose account the open account store does not know is left out of memory; its
            // stored record is not touched.
            if (found == accounts->accountsBySavedAccountUUID().end()) continue;
            const VXAccount& account = found->second;
            putEntry(account.id(), Entry{account, task}, true);
            Snapshots snapshots = observedAccountInfoSnapshotsByUniqueID_.get();
            snapshots[task.savedAccountUUID()] = buildAccountInfoSnapshot(account, task.savedAccountUUID(), accounts.get());
            observedAccountInfoSnapshotsByUniqueID_.set(std::move(snapshots));
            if (task.triggerEvent()) {
                std::set<TriggerEvent> events = triggerEvents();
                events.insert(*task.triggerEvent());
                observedTriggerEvents_.set(std::move(events));
            }
        }
    }
    // Set even when no task could be restored: the session came from the store, and enqueue() must
    // not add it a second time.
    observedIsSessionPersisted_.set(true);
}

void Queue::removeTasksOfMissingAccounts() {
    // Without an account store nothing can be known missing: every task stays (dropping them
    // all would leave the running session with nothing to advance to while it shows as running).
    const auto accounts = accountStore();
    if (!accounts) return;
    TaskEntries entries = observedAccountsToTasksDictionary_.get();
    // The dictionary is set just when an entry was removed, so observers are not told of an
    // unchanged list.
    if (entries.removeIf([&](const std::string& accountID, const Entry&) { return !accounts->account(accountID, false); }) == 0) return;
    observedAccountsToTasksDictionary_.set(std::move(entries));
}
