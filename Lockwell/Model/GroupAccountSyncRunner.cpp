/*
 * Turns change signals and a timer into passes that run one after another on a single worker
 * thread. Store and group-manager observers end in request(), which only sets a flag and a time;
 * run() reads both under mutex_ and decides when a pass is due. The mutex guards the flags,
 * counts, fingerprint and subscriptions, and is released around the pass and its callback, so
 * requests can arrive meanwhile. Stopping sets a flag the loop checks, drops the observers and
 * joins the thread.
 */
#include "Lockwell/Model/GroupAccountSyncRunner.h"

#include <algorithm>

#include "Lockwell/Model/GroupAccountSync.h"
#include "Lockwell/Model/RecordServerSharingGroups.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace outside::lockwell {

std::chrono::milliseconds GroupAccountSyncRunner::intervalSetting() {
    std::chrono::seconds seconds = kDefaultInterval;
    if (auto defaults = Defaults::forDomain(RecordServerSharingGroups::kDefaultsDomain)) {
        if (auto value = (*defaults)->objectForKey(kIntervalKey)) {
            const auto set = (*defaults)->integerForKey(kIntervalKey);
            // Zero or a negative number leaves the default in place; the clamp below then turns 2
            // into 5 seconds and 100000 into 86400.
            if (set > 0) seconds = std::chrono::seconds(set);
            else KRTLog::vorerodid().error("The shared groups' interval setting is not a positive number of seconds; using the default", {});
        }
    }
    return std::clamp<std::chrono::seconds>(seconds, kShortestInterval, kLongestInterval);
}

std::string GroupAccountSyncRunner::kindOf(const Error& error) { return error.domain + " " + std::to_string(error.code); }

GroupAccountSyncRunner::GroupAccountSyncRunner(Options options) : options_(std::move(options)) {
    // Started in the body, when every member run() reads has been initialized.
    thread_ = std::thread([this] { run(); });
}

GroupAccountSyncRunner::~GroupAccountSyncRunner() { stop(); }

void GroupAccountSyncRunner::request() {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    requested_ = true;
    // Each request restarts the debounce: with 500 ms, requests at 0 and 300 ms start one pass at
    // 800 ms. The interval can still start one sooner.
    requestedAt_ = std::chrono::steady_clock::now();
    wake_.notify_all();
}

void GroupAccountSyncRunner::stop() {
    std::vector<Subscription> ending;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so run() cannot check the flag, miss the wake-up and then sleep on.
        stopping_ = true;
        ending.swap(subscriptions_);
        wake_.notify_all();
    }
    // Ended without the mutex, because the observers' callbacks take it themselves.
    ending.clear();
    // A thread cannot join itself, so a stop() called from the pass or afterPass leaves the loop
    // to end on its own.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

GroupAccountSyncRunner::Counts GroupAccountSyncRunner::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

std::vector<std::string> GroupAccountSyncRunner::groupAccountsFingerprint() const {
    std::vector<std::string> out;
    std::shared_ptr<KRTSavedAccountStore> store;
    {
        std::lock_guard lock(mutex_);
        // The strong reference keeps the store alive while its accounts are read without the
        // mutex.
        store = store_.lock();
    }
    if (!store) return out;
    for (const auto& account : store->savedAccounts()) {
        if (!account || !account->sharedGroupID()) continue;
        // A revision going from 3 to 4, a deletion or a move between groups each alters a line;
        // accounts outside groups add none.
        out.push_back(account->sharedGroupID()->rawValue + " " + account->uniqueIdentifier() + " " + std::to_string(account->revision()) +
                      (account->isRecentlyDeleted() ? " deleted" : ""));
    }
    // Sorted so that a different order of the same accounts does not count as a change.
    std::sort(out.begin(), out.end());
    return out;
}

void GroupAccountSyncRunner::watchStore(const std::shared_ptr<KRTSavedAccountStore>& store) {
    if (!store) return;
    {
        std::lock_guard lock(mutex_);
        store_ = store;
    }
    // Read before locking, since the function takes mutex_ itself and std::mutex is not recursive.
    auto fingerprint = groupAccountsFingerprint();
    auto subscription = NotificationCenter::defaultCenter().addObserver(
        std::string(KRTSavedAccountStoreDidChangeNotification), store.get(), nullptr, [this](const Notification&) {
            auto now = groupAccountsFingerprint();
            {
                std::lock_guard lock(mutex_);
                if (now == lastFingerprint_) return;
                lastFingerprint_ = std::move(now);
            }
            request();
        });
    std::lock_guard lock(mutex_);
    lastFingerprint_ = std::move(fingerprint);
    // stop() has already emptied the list, so the new subscription is dropped here; the lock,
    // declared later, is released first.
    if (stopping_) return;
    subscriptions_.push_back(std::move(subscription));
}

void GroupAccountSyncRunner::watchGroupChanges() {
    auto subscription = RecordServerSharingGroups::didChange().subscribe([this] { request(); });
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    subscriptions_.push_back(std::move(subscription));
}

void GroupAccountSyncRunner::run() {
    using Clock = std::chrono::steady_clock;
    auto lastPass = Clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        // lastPass is the end of a pass: with a 30 s interval and passes of 10 s, starts lie 40 s
        // apart.
        const bool intervalDue = options_.interval.count() > 0 && now - lastPass >= options_.interval;
        const bool requestDue = requested_ && now - requestedAt_ >= options_.debounce;
        if (!intervalDue && !requestDue) {
            // Sleep until the request's debounce ends or the interval passes, whichever is first.
            auto until = options_.interval.count() > 0 ? lastPass + options_.interval : Clock::now() + std::chrono::hours(1);
            if (requested_) until = std::min(until, requestedAt_ + options_.debounce);
            // An early or spurious wake-up is harmless, as the loop works out both conditions
            // again.
            wake_.wait_until(lock, until);
            continue;
        }
        // Cleared before the pass, so that a request made during it survives and causes another.
        requested_ = false;
        lock.unlock();
        std::optional<Error> failure;
        if (options_.pass) {
            if (auto done = options_.pass(); !done) failure = done.error();
        }
        auto fingerprint = groupAccountsFingerprint();
        lock.lock();
        lastPass = Clock::now();
        ++counts_.passes;
        // Makes the state after the pass the new baseline, so a later notification about the
        // pass's own writes finds nothing different.
        if (store_.lock()) lastFingerprint_ = std::move(fingerprint);
        if (failure) {
            ++counts_.failures;
            counts_.lastFailureKind = kindOf(*failure);
            KRTLog::vorerodid().error("Shared accounts were not brought in step with the groups server ({}); trying again later",
                                      {log::Pub(counts_.lastFailureKind)});
        }
        if (options_.afterPass) {
            // Unlocked so that the callback may call request(), counts() or stop().
            lock.unlock();
            options_.afterPass(failure);
            lock.lock();
        }
    }
}

std::unique_ptr<GroupAccountSyncRunner> GroupAccountSyncRunner::startForProfile(std::shared_ptr<KRTSavedAccountStore> store,
                                                                              std::shared_ptr<RecordServerSharingGroups> connection,
                                                                              std::filesystem::path stateFile,
                                                                              std::chrono::milliseconds interval) {
    if (!store || !connection) return nullptr;
    auto sync = std::make_shared<GroupAccountSync>(GroupAccountSync::Options{
        .store = store, .groups = connection->sharedService(), .handle = connection->address(), .stateFile = std::move(stateFile)});
    Options options;
    options.interval = interval;
    options.pass = [connection, sync]() -> Status {
        // Held through both steps, so other holders of this lock cannot come between the refresh
        // and the synchronization; a failed refresh skips the latter.
        std::lock_guard lock(connection->serviceLock());
        // What other members changed in the groups reaches the groups provider through
        // didReceiveChanges(), which asks for no pass.
        if (auto refreshed = connection->refresh(); !refreshed) return refreshed.error();
        return sync->synchronize();
    };
    auto runner = std::make_unique<GroupAccountSyncRunner>(std::move(options));
    runner->watchStore(store);
    runner->watchGroupChanges();
    runner->request();
    return runner;
}

}  // namespace outside::lockwell
