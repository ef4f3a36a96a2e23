#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeSessionQueue.h"

#include <algorithm>

#include "Lockwell/Model/VXAccountStore.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using outside::log::Priv;
using outside::log::Pub;
using Queue = VXAutomaticPasswordChangeSessionQueue;

namespace {
const outside::log::Handle& queueLog() { return KRTLog::automaticPasswordChange(); }

// The store answers on its own queue; the queue's state lives on the main queue.
template <class T>
std::function<void(T)> answeredOnMain(std::function<void(T)> next) {
    return [next = std::move(next)](T value) mutable {
        outside::dispatch::Queue::main()->async([next = std::move(next), value = std::move(value)]() mutable { next(std::move(value)); });
    };
}
}  // namespace

struct VXAutomaticPasswordChangeSessionQueue::EnqueueRun {
    std::vector<VXAccount> accounts;
    std::size_t next = 0;
    TriggerEvent triggerEvent;
    std::shared_ptr<VXAccountStore> accountStore;
    // Insertion order, keyed by account identifier.
    std::vector<std::pair<std::string, PendingEnqueue>> pending;
    std::function<void(outside::Result<void>)> completion;

    bool isPending(const std::string& accountID) const {
        return std::any_of(pending.begin(), pending.end(), [&](const auto& p) { return p.first == accountID; });
    }
};

KRTAutoFillAccountInfo Queue::buildAccountInfoSnapshot(const VXAccount& account, const std::string& savedAccountUniqueID,
                                                       const VXAccountStore* accountStore) {
    KRTAutoFillAccountInfo info;
    info.savedAccountUniqueID = savedAccountUniqueID;
    info.snapshottedUserName = account.userName();
    info.snapshottedPassword = account.password();
    if (const auto generator = account.totpGenerator())
        info.snapshottedTOTPBase32EncodedKey = KRTTOTPGenerator::base32EncodedStringForKeyData(generator->keyData());
    if (const auto saved = account.savedAccount(); saved && accountStore)
        info.snapshottedAllowedHighLevelDomains = accountStore->allHighLevelDomainsFromSavedAccountAndQuirks(saved);
    return info;
}

Queue::VXAutomaticPasswordChangeSessionQueue(std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> store, Session session,
                                             std::function<outside::Date()> now)
    : store_(std::move(store)),
      persistedSession_(std::move(session)),
      now_(now ? std::move(now) : std::function<outside::Date()>([] { return outside::dispatch::wallNow(); })) {}

void Queue::setCurrentProcessingAccount(std::optional<VXAccount> account) {
    if (account == currentProcessingAccount_) return;
    currentProcessingAccount_ = std::move(account);
    changed();
}

void Queue::setAccountsToProcessQueue(std::vector<std::string> accountIDs) {
    if (accountIDs == accountsToProcessQueue_) return;
    accountsToProcessQueue_ = std::move(accountIDs);
    changed();
}

void Queue::setStopping(bool stopping) {
    if (stopping == isStopping_) return;
    isStopping_ = stopping;
    changed();
}

void Queue::didRequestManualOneTimeCode(outside::Date at) {
    unansweredRequestDate_ = at;
    changed();
}

void Queue::didRespondToManualOneTimeCodeRequest() {
    if (!unansweredRequestDate_) return;
    unansweredRequestDate_.reset();
    changed();
}

void Queue::didEndManualOneTimeCodeRequest() {
    // A request that ends unanswered after the grace period stays on record as ignored.
    if (!unansweredRequestDate_ || hasIgnoredManualOneTimeCodeRequest()) return;
    didRespondToManualOneTimeCodeRequest();
}

bool Queue::hasIgnoredManualOneTimeCodeRequest() const {
    return unansweredRequestDate_ && now_().secondsSince(*unansweredRequestDate_) >= manualOneTimeCodeRequestGracePeriod;
}

Queue::ProgressCounts Queue::progressCounts() const {
    const auto completed = std::count_if(accountsToTasks_.begin(), accountsToTasks_.end(),
                                         [](const auto& e) { return e.second.task.isStagedOrComplete(); });
    return {static_cast<std::size_t>(completed), accountsToTasks_.size()};
}

std::vector<Queue::Entry> Queue::allAccountsWithTasks() const {
    std::vector<Entry> finished, running, waiting;
    for (const auto& [id, e] : accountsToTasks_) {
        if (e.task.isStagedOrComplete()) finished.push_back(e);
        else if (currentProcessingAccount_ && currentProcessingAccount_->id() == id) running.push_back(e);
        else waiting.push_back(e);
    }
    finished.insert(finished.end(), running.begin(), running.end());
    finished.insert(finished.end(), waiting.begin(), waiting.end());
    return finished;
}

const Queue::Entry* Queue::entry(const std::string& accountID) const {
    const auto it = std::find_if(accountsToTasks_.begin(), accountsToTasks_.end(), [&](const auto& e) { return e.first == accountID; });
    return it == accountsToTasks_.end() ? nullptr : &it->second;
}

void Queue::updateEntry(const Task& task, const VXAccount& account) {
    const auto it = std::find_if(accountsToTasks_.begin(), accountsToTasks_.end(), [&](const auto& e) { return e.first == account.id(); });
    if (it == accountsToTasks_.end()) return;
    it->second = Entry{account, task};
    changed();
}

std::optional<Queue::Task::Status> Queue::status(const std::string& accountID) const {
    const Entry* e = entry(accountID);
    return e ? std::optional<Task::Status>(e->task.status) : std::nullopt;
}

std::optional<Queue::TriggerEvent> Queue::triggerEvent(const std::string& accountID) const {
    const Entry* e = entry(accountID);
    return e ? e->task.triggerEvent : std::nullopt;
}

bool Queue::keepsTimingOut() const {
    int finished = 0, timedOut = 0;
    for (auto it = accountsToTasks_.rbegin(); it != accountsToTasks_.rend() && finished < 10; ++it) {
        if (!it->second.task.isStagedOrComplete()) continue;
        ++finished;
        if (it->second.task.status.timedOut()) ++timedOut;
    }
    return timedOut > 7;
}

std::optional<KRTAutoFillAccountInfo> Queue::accountInfoSnapshot(const std::string& savedAccountUniqueID) const {
    const auto it = accountInfoSnapshots_.find(savedAccountUniqueID);
    return it == accountInfoSnapshots_.end() ? std::nullopt : std::optional<KRTAutoFillAccountInfo>(it->second);
}

Queue::Task Queue::makeTask(const VXAccount& account, const std::string& savedAccountUniqueID, TriggerEvent triggerEvent) const {
    const auto saved = account.savedAccount();
    const std::optional<std::string> domain = saved && saved->isBackedByUUIDHighLevelDomain() ? account.userVisibleDomain()
                                              : saved                                         ? saved->highLevelDomain()
                                                                                              : std::nullopt;
    KRTPasswordWarningIssueTypes issues = 0;
    bool onlyAccountForDomain = false;
    if (const auto& recommendation = account.securityRecommendation) {
        if (recommendation->warning()) issues = recommendation->warning()->issueTypes();
        if (const auto& resolved = recommendation->resolvedWarning()) onlyAccountForDomain = resolved->isOnlySavedAccountForHighLevelDomain;
    }
    return Task::make(persistedSession_.identifier, savedAccountUniqueID, KRTDevice::currentDevice().userUniqueDeviceIdentifier(),
                      triggerEvent, {}, domain, issues, !onlyAccountForDomain, std::nullopt, false, 0, std::nullopt);
}

void Queue::enqueue(std::vector<VXAccount> accounts, TriggerEvent triggerEvent, std::shared_ptr<VXAccountStore> accountStore,
                    std::function<void(outside::Result<void>)> completion) {
    if (isStopping_) {
        queueLog().error("Cannot enqueue accounts while stopping");
        return completion({});
    }
    auto run = std::make_shared<EnqueueRun>();
    run->accounts = std::move(accounts);
    run->triggerEvent = triggerEvent;
    run->accountStore = std::move(accountStore);
    run->completion = std::move(completion);
    if (isSessionPersisted_) return enqueueNext(run);

    queueLog().notice("Persisting session {} to vaultring store", {Priv(persistedSession_.identifier)});
    store_->addSession(persistedSession_, answeredOnMain<outside::Result<void>>([self = shared_from_this(), run](outside::Result<void> written) {
        if (!written) {
            queueLog().error("Failed to add task to store: {}", {Pub(written.error().debugDescription())});
            return run->completion(std::move(written));
        }
        self->isSessionPersisted_ = true;
        self->changed();
        self->enqueueNext(run);
    }));
}

void Queue::enqueueNext(const std::shared_ptr<EnqueueRun>& run) {
    if (run->next == run->accounts.size()) return commit(run);
    const VXAccount account = run->accounts[run->next++];
    const auto saved = account.savedAccount();
    if (!saved || !run->accountStore) {
        queueLog().error("Cannot enqueue without a saved account unique identifier");
        return enqueueNext(run);
    }
    run->accountStore->uniqueIdentifierCreatingIfNecessary(saved, [self = shared_from_this(), run, account](std::optional<std::string> uniqueID) {
        if (!uniqueID) {
            queueLog().error("Cannot enqueue without a saved account unique identifier");
            return self->enqueueNext(run);
        }
        const auto& waiting = self->accountsToProcessQueue_;
        if (std::find(waiting.begin(), waiting.end(), account.id()) != waiting.end() || run->isPending(account.id())) {
            queueLog().notice("Account already in queue, skipping");
            return self->enqueueNext(run);
        }
        Task task = self->makeTask(account, *uniqueID, run->triggerEvent);
        auto written = answeredOnMain<outside::Result<void>>([self, run, account, uniqueID = *uniqueID, task](outside::Result<void> result) {
            if (!result) {
                // An earlier entry of a retried account stays as it was.
                queueLog().error("Failed to add task to store: {}", {Pub(result.error().debugDescription())});
            } else {
                run->pending.emplace_back(account.id(), PendingEnqueue{account, uniqueID, task});
            }
            self->enqueueNext(run);
        });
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
    if (run->pending.empty()) return run->completion({});
    for (auto& pendingEntry : run->pending) {
        const std::string& accountID = pendingEntry.first;
        const PendingEnqueue& p = pendingEntry.second;
        Entry e{p.account, p.task};
        auto it = std::find_if(accountsToTasks_.begin(), accountsToTasks_.end(), [&](const auto& x) { return x.first == accountID; });
        if (it != accountsToTasks_.end()) it->second = std::move(e);
        else accountsToTasks_.emplace_back(accountID, std::move(e));
        accountInfoSnapshots_[p.savedAccountUniqueID] = buildAccountInfoSnapshot(p.account, p.savedAccountUniqueID, run->accountStore.get());
        accountsToProcessQueue_.push_back(accountID);
    }
    triggerEvents_.insert(run->triggerEvent);
    changed();
    run->completion({});
}
