#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Outside/Base/UUID.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using Queue = VXAutomaticPasswordChangeSessionQueue;

namespace {
const outside::log::Handle& managerLog() { return KRTLog::automaticPasswordChange(); }

std::shared_ptr<VXAccountStore> currentAccountStore() {
    auto items = VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get();
    return items ? items->accountStore() : nullptr;
}
}  // namespace

VXAutomaticPasswordChangeManager::VXAutomaticPasswordChangeManager()
    : VXAutomaticPasswordChangeManager(KRTSavedAccountSecurityUpgradeStore::sharedStore()) {}

VXAutomaticPasswordChangeManager::VXAutomaticPasswordChangeManager(std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> store)
    : store_(std::move(store)) {}

bool VXAutomaticPasswordChangeManager::isStopping() const { return currentActiveSession_ && currentActiveSession_->isStopping(); }

std::optional<VXAccount> VXAutomaticPasswordChangeManager::accountInProcessing() const {
    return currentActiveSession_ ? currentActiveSession_->currentProcessingAccount() : std::nullopt;
}

std::vector<VXAutomaticPasswordChangeManaging::AccountWithTask> VXAutomaticPasswordChangeManager::allAccountsWithTasks() const {
    return currentActiveSession_ ? currentActiveSession_->allAccountsWithTasks() : std::vector<AccountWithTask>{};
}

std::set<VXAutomaticPasswordChangeManaging::TriggerEvent> VXAutomaticPasswordChangeManager::triggerEvents() const {
    return currentActiveSession_ ? currentActiveSession_->triggerEvents() : std::set<TriggerEvent>{};
}

std::optional<KRTSavedAccountSecurityUpgradeSession> VXAutomaticPasswordChangeManager::currentSession() const {
    return currentActiveSession_ ? std::optional<Session>(currentActiveSession_->persistedSession()) : std::nullopt;
}

std::optional<KRTSavedAccountSecurityUpgradeTask::Status> VXAutomaticPasswordChangeManager::status(const VXAccount& account) const {
    return currentActiveSession_ ? currentActiveSession_->status(account.id()) : std::nullopt;
}

bool VXAutomaticPasswordChangeManager::hasRecentSession(const VXAccount& account) const {
    if (currentActiveSession_ && currentActiveSession_->status(account.id())) return true;
    return lastCompletedSession_ && lastCompletedSession_->status(account.id());
}

void VXAutomaticPasswordChangeManager::makeActive(std::shared_ptr<Queue> queue) {
    currentActiveSession_ = std::move(queue);
    activeSessionChanges_ = {};
    if (currentActiveSession_) {
        activeSessionChanges_ = currentActiveSession_->changes.observe([this, queue = std::weak_ptr<Queue>(currentActiveSession_)](std::uint64_t, std::uint64_t) {
            if (auto q = queue.lock(); q && q == currentActiveSession_) isRunning.set(q->isActive());
        });
    }
    isRunning.set(currentActiveSession_ && currentActiveSession_->isActive());
}

void VXAutomaticPasswordChangeManager::enqueue(std::vector<VXAccount> accounts, TriggerEvent triggerEvent,
                                               std::optional<std::string> anchorWindowIdentifier, bool reactivatingCompletedSession,
                                               Thrown done) {
    (void)reactivatingCompletedSession;
    if (currentActiveSession_ && currentActiveSession_->isStopping()) {
        managerLog().error("Attemping to enqueue while we're stopping an existing session");
        return done(makeError(VXAutomaticPasswordChangeManagerError::localSessionIsStopping));
    }
    if (lastUnacknowledgedSession_ && !lastUnacknowledgedSession_->isForCurrentDevice()) {
        managerLog().error("Cannot enqueue while another device has an active session");
        return done(makeError(VXAutomaticPasswordChangeManagerError::remoteSessionIsActive));
    }
    if (!currentActiveSession_ || !currentActiveSession_->isActive()) {
        auto key = outside::crypto::randomBytes(32);
        if (!key) {
            managerLog().error("Attempted to enqueue with no session");
            return done(key.error());
        }
        makeActive(std::make_shared<Queue>(
            store_, Session::make(outside::UUID::random().uuidString(), std::move(*key), outside::dispatch::wallNow(),
                                  KRTDevice::currentDevice().userUniqueDeviceIdentifier())));
    }
    auto queue = currentActiveSession_;
    queue->enqueue(std::move(accounts), triggerEvent, currentAccountStore(),
                   [this, alive = std::weak_ptr<bool>(alive_), queue, anchor = std::move(anchorWindowIdentifier),
                    done = std::move(done)](outside::Result<void> enqueued) mutable {
                       if (!alive.lock()) return;
                       if (!enqueued) return done(std::move(enqueued));
                       if (!queue->isActive()) return done(makeError(VXAutomaticPasswordChangeManagerError::noTasksToProcess));
                       startSession(queue, std::move(anchor));
                       done({});
                   });
}

void VXAutomaticPasswordChangeManager::startSession(const std::shared_ptr<Queue>& queue, std::optional<std::string> anchor) {
    if (queue != currentActiveSession_) {
        managerLog().error("Attempted to start a session when it's not the active session");
        return;
    }
    if (queue->currentProcessingAccount()) {
        managerLog().error("Attempted to start a session that has already started");
        return;
    }
    pendingStartAnchor_ = std::move(anchor);
}

void VXAutomaticPasswordChangeManager::resetSession() {
    if (isRunning.get()) return;
    lastCompletedSession_ = std::move(currentActiveSession_);
    makeActive(nullptr);
}

void VXAutomaticPasswordChangeManager::loadPastSessionState(Done done) {
    store_->allSessions([this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](outside::Result<std::vector<Session>> read) mutable {
        outside::dispatch::Queue::main()->async([this, alive, done = std::move(done), read = std::move(read)]() mutable {
            if (!alive.lock()) return;
            if (!read) {
                managerLog().error("Failed to load past session state: {}", {outside::log::Pub(read.error().debugDescription())});
                return done();
            }
            const auto& sessions = *read;
            lastUnacknowledgedSession_.reset();
            for (const auto& s : sessions) {
                const bool qualifies = s.isFormatUnderstood() ? s.isBulkSecurityUpgrade() : !s.isForCurrentDevice();
                if (!s.isAcknowledged && qualifies) {
                    lastUnacknowledgedSession_ = s;
                    break;
                }
            }
            lastCompletedBulkStart_.reset();
            for (const auto& s : sessions) {
                if (s.isFormatUnderstood() && s.isComplete() && s.isBulkSecurityUpgrade()) {
                    lastCompletedBulkStart_ = s.startDate;
                    break;
                }
            }
            std::optional<std::string> autoAcknowledged;
            if (lastUnacknowledgedSession_ && shouldAutoAcknowledgeSession(*lastUnacknowledgedSession_, outside::dispatch::wallNow())) {
                autoAcknowledged = lastUnacknowledgedSession_->identifier;
                acknowledgeSession(lastUnacknowledgedSession_);
            }
            acknowledgedSessions_.clear();
            for (const auto& s : sessions) {
                if (s.isAcknowledged || autoAcknowledged == s.identifier) {
                    acknowledgedSessions_.push_back(s);
                    acknowledgedSessions_.back().isAcknowledged = true;
                }
            }
            done();
        });
    });
}

void VXAutomaticPasswordChangeManager::acknowledgeSession(const std::optional<Session>& session) {
    if (!session || !session->isFormatUnderstood() || session->isAcknowledged) return;
    Session acknowledged = *session;
    acknowledged.isAcknowledged = true;
    managerLog().debug("Acknowledging session with ID: {}", {outside::log::Priv(acknowledged.identifier)});
    store_->updateSession(acknowledged, [](outside::Result<void> written) {
        if (!written)
            managerLog().error("Failed to persist session acknowledgement: {}", {outside::log::Pub(written.error().debugDescription())});
    });
    if (lastUnacknowledgedSession_ && lastUnacknowledgedSession_->identifier == acknowledged.identifier) lastUnacknowledgedSession_.reset();
}

std::optional<VXAutomaticPasswordChangeManager::AccountWithTask> VXAutomaticPasswordChangeManager::taskAndAccount(const std::string& accountID) const {
    return currentActiveSession_ ? currentActiveSession_->taskAndAccount(accountID) : std::nullopt;
}

void VXAutomaticPasswordChangeManager::saveSkippedAccounts(std::set<std::string> savedAccountUUIDs, Done done) {
    if (!currentActiveSession_) return done();
    currentActiveSession_->saveSkippedAccounts(std::move(savedAccountUUIDs), std::move(done));
}

void VXAutomaticPasswordChangeManager::removeSkippedAccounts(std::set<std::string> savedAccountUUIDs, Done done) {
    if (currentActiveSession_) return currentActiveSession_->removeSkippedAccounts(savedAccountUUIDs, std::move(done));
    if (!lastUnacknowledgedSession_) return done();
    std::size_t removed = 0;
    for (const auto& uuid : savedAccountUUIDs) removed += lastUnacknowledgedSession_->skippedAccountUUIDs.erase(uuid);
    if (removed == 0) return done();
    store_->updateSession(*lastUnacknowledgedSession_, [done = std::move(done)](outside::Result<void> written) mutable {
        if (!written) managerLog().error("Failed to persist skipped account IDs on session: {}", {outside::log::Pub(written.error().debugDescription())});
        outside::dispatch::Queue::main()->async(std::move(done));
    });
}

void VXAutomaticPasswordChangeManager::failAllAccounts(KRTAutomaticPasswordChangeError error, Done done) {
    managerLog().error("Failing all accounts: {}", {outside::log::Pub(error.error().debugDescription())});
    auto end = [this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)]() mutable {
        if (!alive.lock()) return;
        if (proxy) proxy->cleanUpPostAutomaticPasswordChange(false);
        done();
    };
    if (!currentActiveSession_) return end();
    currentActiveSession_->failAllAccounts(std::move(error), std::move(end));
}
