#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManager.h"
#include "Lockwell/Model/VXAutomaticPasswordChangeCompletionReporter.h"

#include <algorithm>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXAutomaticPasswordChangeCompletionReporter.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Outside/Base/UUID.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Velloway/SedgefenDonation/KRTSedgefenDonationManager.h"

using Queue = VXAutomaticPasswordChangeSessionQueue;

namespace {
const outside::log::Handle& managerLog() { return KRTLog::automaticPasswordChange(); }

std::shared_ptr<VXAccountStore> currentAccountStore() {
    auto items = VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get();
    return items ? items->accountStore() : nullptr;
}

}  // namespace

std::optional<outside::URL> VXAutomaticPasswordChangeManager::debugChangePasswordURL(const VXAccount& account, const VXAccountStore* accounts) {
    const auto saved = account.savedAccount();
    if (!accounts || !accounts->passwordWarningManager() || !saved) return std::nullopt;
    return accounts->passwordWarningManager()->debugChangePasswordURLForSavedAccount(saved);
}

VXAutomaticPasswordChangeManager::VXAutomaticPasswordChangeManager()
    : VXAutomaticPasswordChangeManager(KRTSavedAccountSecurityUpgradeStore::sharedStore()) {}

VXAutomaticPasswordChangeManager::VXAutomaticPasswordChangeManager(std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> store)
    : store_(std::move(store)) {
    removeFeedbackFolder();
    backgroundTaskManager_.delegate = this;
    // Ended changes are donated to the event store, which the model layer cannot reach itself.
    VXAutomaticPasswordChangeCompletionReporter::setDonation(
        [](const std::string& url, bool success, std::int64_t code, std::int32_t userAgent, bool proxied) {
            KRTSedgefenDonationManager::sharedManager()->donateAutomaticPasswordChange(url, success, code, userAgent, proxied);
        });
}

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
    if (currentActiveSession_ && !currentActiveSession_->completionReporter)
        currentActiveSession_->completionReporter = [](const KRTSavedAccountSecurityUpgradeTask& task, KRTSavedAccountPtr,
                                                       std::optional<KRTAutomaticPasswordChangeErrorCode> code) {
            VXAutomaticPasswordChangeCompletionReporter().reportCompletion(task, code);
        };
    if (currentActiveSession_) {
        activeSessionChanges_ = currentActiveSession_->changes.observe([this, queue = std::weak_ptr<Queue>(currentActiveSession_)](std::uint64_t, std::uint64_t) {
            if (auto q = queue.lock(); q && q == currentActiveSession_) {
                isRunning.set(q->isActive());
                noteStateChanged();
            }
        });
    }
    isRunning.set(currentActiveSession_ && currentActiveSession_->isActive());
    noteStateChanged();
}

void VXAutomaticPasswordChangeManager::enqueue(std::vector<VXAccount> accounts, TriggerEvent triggerEvent,
                                               std::optional<std::string> anchorWindowIdentifier, bool reactivatingCompletedSession,
                                               Thrown done) {
    (void)reactivatingCompletedSession;
    // Nothing to queue: the finished session stays as it is and nothing is written.
    if (accounts.empty()) return done(makeError(VXAutomaticPasswordChangeManagerError::noTasksToProcess));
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
        auto fresh = std::make_shared<Queue>(
            store_, Session::make(outside::UUID::random().uuidString(), std::move(*key), outside::dispatch::wallNow(),
                                  KRTDevice::currentDevice().userUniqueDeviceIdentifier()));
        fresh->completionReporter = [](const KRTSavedAccountSecurityUpgradeTask& task, KRTSavedAccountPtr,
                                       std::optional<KRTAutomaticPasswordChangeErrorCode> code) {
            VXAutomaticPasswordChangeCompletionReporter().reportCompletion(task, code);
        };
        makeActive(std::move(fresh));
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
    if (proxy) backgroundTaskManager_.beginBackgroundProcessing([] {});
}

void VXAutomaticPasswordChangeManager::resetSession() {
    if (isRunning.get()) return;
    removeFeedbackFolder();
    lastCompletedSession_ = std::move(currentActiveSession_);
    makeActive(nullptr);
}

void VXAutomaticPasswordChangeManager::initializeState(Done done) {
    loadPastSessionState([this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)]() mutable {
        if (!alive.lock()) return;
        refreshRecommendations(std::move(done));
    });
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
            noteStateChanged();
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
    // The queues keep their own copy, which their next write would put back unacknowledged.
    for (const auto& queue : {currentActiveSession_, lastCompletedSession_})
        if (queue && queue->sessionID() == acknowledged.identifier) queue->markAcknowledged();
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
        endSession(false, std::move(done));
    };
    if (!currentActiveSession_) return end();
    currentActiveSession_->failAllAccounts(std::move(error), std::move(end));
}

void VXAutomaticPasswordChangeManager::stop(bool force, Done done) {
    if (!currentActiveSession_) {
        managerLog().error("Attempting to stop a session that doesn't exist");
        return done();
    }
    managerLog().notice("Stopping all accounts, phase: {}, force: {}",
                        {outside::log::Pub(currentPhase_ ? debugDescription(*currentPhase_) : std::string("<nil>")), outside::log::Pub(force ? "true" : "false")});
    if (!force && currentPhase_ == KRTAutomaticPasswordChangePhase::changingPassword) {
        currentActiveSession_->setStopping(true);
        noteStateChanged();
        return done();
    }
    if (const auto running = accountInProcessing(); proxy && running && running->savedAccount() && !running->savedAccount()->uniqueIdentifier().empty())
        proxy->cancelAutomaticPasswordChange(running->savedAccount()->uniqueIdentifier());
    currentActiveSession_->failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::cancelled),
                                           [this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)]() mutable {
                                               if (!alive.lock()) return;
                                               endSession(true, std::move(done));
                                           });
}

std::optional<KRTAutomaticPasswordChangeRequestContext> VXAutomaticPasswordChangeManager::automaticPasswordChangeRequestContext() const {
    if (!currentActiveSession_ || !currentActiveSession_->currentProcessingAccount()) return std::nullopt;
    const VXAccount& account = *currentActiveSession_->currentProcessingAccount();
    const auto saved = account.savedAccount();
    if (!saved || saved->uniqueIdentifier().empty()) return std::nullopt;
    const auto accounts = currentAccountStore();
    auto url = debugChangePasswordURL(account, accounts.get());
    if (!url) url = Queue::wellKnownChangePasswordURL(*saved);
    if (!url) return std::nullopt;
    KRTAutomaticPasswordChangeRequestContext context;
    context.savedAccountUUID = saved->uniqueIdentifier();
    context.url = *url;
    context.accountInfo = currentActiveSession_->accountInfoSnapshot(context.savedAccountUUID);
    if (!context.accountInfo) {
        managerLog().error("No snapshotted accountInfo for APC session — building one now. Keybag-lock races may produce incomplete data.");
        context.accountInfo = Queue::buildAccountInfoSnapshot(account, context.savedAccountUUID, accounts.get());
    }
    // Typed-in codes stay off until they can be offered through a delivered notification.
    context.supportsManualOneTimeCodes = false;
    context.encryptionKey = currentActiveSession_->encryptionKeyData();
    context.sessionID = currentActiveSession_->sessionID();
    return context;
}

void VXAutomaticPasswordChangeManager::sendCurrentRequest(std::optional<std::string> anchor, Done done) {
    const auto context = automaticPasswordChangeRequestContext();
    if (!context || !proxy) return done();
    proxy->startAutomaticPasswordChange(*context, std::move(anchor), std::move(done));
}

void VXAutomaticPasswordChangeManager::beginProcessing(Done done) {
    const auto session = currentActiveSession_;
    const char* failure = !session || !session->isActive()        ? "Began processing without an active session"
                          : session->currentProcessingAccount() ? "Attempted to begin processing a session that has already started"
                                                                 : nullptr;
    if (failure) {
        managerLog().error(failure);
        const auto error = makeError(VXAutomaticPasswordChangeManagerError::invalidProcessingState);
        managerLog().error("Could not begin background processing, cleaning up: {}", {outside::log::Pub(error.debugDescription())});
        return endSession(false, std::move(done));
    }
    auto anchor = std::move(pendingStartAnchor_);
    pendingStartAnchor_.reset();
    session->advanceToNextAccount([this, alive = std::weak_ptr<bool>(alive_), anchor = std::move(anchor), done = std::move(done)]() mutable {
        if (!alive.lock()) return;
        sendCurrentRequest(std::move(anchor), std::move(done));
    });
}

bool VXAutomaticPasswordChangeManager::acceptsCallback(const std::optional<std::string>& savedAccountUniqueID) const {
    const auto running = accountInProcessing();
    const auto saved = running ? running->savedAccount() : nullptr;
    if (savedAccountUniqueID && saved && saved->uniqueIdentifier() == *savedAccountUniqueID) return true;
    managerLog().error("Ignoring observer callback for mismatched saved account unique ID");
    return false;
}

void VXAutomaticPasswordChangeManager::automaticPasswordChangeDidStart(const std::optional<std::string>& savedAccountUniqueID) {
    if (!acceptsCallback(savedAccountUniqueID)) return;
    currentPhase_.reset();
    noteStateChanged();
}

void VXAutomaticPasswordChangeManager::automaticPasswordChangeDidUpdate(const std::optional<std::string>& savedAccountUniqueID,
                                                                        KRTAutomaticPasswordChangePhase phase) {
    if (!acceptsCallback(savedAccountUniqueID)) return;
    const auto old = currentPhase_;
    currentPhase_ = phase;
    if (phase == KRTAutomaticPasswordChangePhase::waitingForManualOneTimeCodeEntry) askForManualOneTimeCode();
    else if (old == KRTAutomaticPasswordChangePhase::waitingForManualOneTimeCodeEntry) finishManualOneTimeCodeRequest();
    if (old != currentPhase_) noteStateChanged();
}

void VXAutomaticPasswordChangeManager::automaticPasswordChangeDidGeneratePassword(const std::optional<std::string>& savedAccountUniqueID,
                                                                                std::string password) {
    if (!acceptsCallback(savedAccountUniqueID) || !currentActiveSession_) return;
    currentActiveSession_->storeGeneratedPasswordOfRunningTask(std::move(password), [] {});
}

void VXAutomaticPasswordChangeManager::automaticPasswordChangeDidComplete(KRTAutomaticPasswordChangeResult result) {
    if (!acceptsCallback(result.savedAccountUniqueID()) || !currentActiveSession_) return;
    currentPhase_.reset();
    finishManualOneTimeCodeRequest();
    auto session = currentActiveSession_;
    session->markCurrentAccountComplete(std::move(result), [this, alive = std::weak_ptr<bool>(alive_), session] {
        if (!alive.lock()) return;
        if (session->isActive() && session->keepsTimingOut())
            return failAllAccounts(KRTAutomaticPasswordChangeError(KRTAutomaticPasswordChangeErrorCodes::keepsTimingOut), [] {});
        session->advanceToNextAccount([this, alive, session] {
            if (!alive.lock()) return;
            sendCurrentRequest(std::nullopt, [this, alive, session] {
                if (!alive.lock() || session->isActive()) return;
                const auto all = session->allAccountsWithTasks();
                const bool success = std::any_of(all.begin(), all.end(), [](const AccountWithTask& e) { return e.task.status.isSuccess(); });
                endSession(success, [] {});
            });
        });
    });
}

void VXAutomaticPasswordChangeManager::endSession(bool success, Done done) {
    writeCommandLineAgentLogs();
    if (proxy) proxy->cleanUpPostAutomaticPasswordChange(success);
    currentPhase_.reset();
    if (currentActiveSession_) {
        const auto all = currentActiveSession_->allAccountsWithTasks();
        if (!all.empty() && all.front().task.triggerEvent && Task::shouldAcknowledgeUponCompletion(*all.front().task.triggerEvent))
            acknowledgeSession(currentActiveSession_->persistedSession());
    }
    triggeredByTool = false;
    done();
}

void VXAutomaticPasswordChangeManager::fetchRequestLimits(std::function<void(std::uint64_t)> done) {
    if (!requestLimitService)
        requestLimitService = std::make_shared<KRTAutomaticPasswordChangeRequestLimitService>(store_, numberOfQVKRequests(maximumAutomaticUpgrades()));
    lastRequestLimitRefresh_ = outside::dispatch::wallNow();
    requestLimitService->knownRateLimits(
        targetBundleIdentifier(), featureIdentifier(),
        [this, alive = std::weak_ptr<bool>(alive_), done = std::move(done)](std::vector<KRTModelServiceRateLimit> limits) {
            if (!alive.lock()) return;
            std::optional<std::uint64_t> smallest;
            for (const auto& limit : limits) {
                if (!limit.workloadParameters.empty()) continue;
                const std::uint64_t left = limit.count > limit.loggedCountSoFar ? limit.count - limit.loggedCountSoFar : 0;
                smallest = smallest ? std::min(*smallest, left) : left;
            }
            done(smallest.value_or(numberOfQVKRequests(maximumAutomaticUpgrades())));
        });
}

void VXAutomaticPasswordChangeManager::setQVKRequestLimit(std::uint64_t limit) {
    if (limit == qvkRequestLimit_) return;
    qvkRequestLimit_ = limit;
    managerLog().debug("Setting request limit to: {}", {outside::log::Pub(std::to_string(limit))});
    // The room left decides how many changes are offered.
    recomputeAutomaticPasswordChangeRecommendations();
}

bool VXAutomaticPasswordChangeManager::canPerformAutomaticPasswordChangesWithCachedLimits() const {
    return numberOfChangePasswordRequests(qvkRequestLimit_) > 0;
}

void VXAutomaticPasswordChangeManager::canPerformAutomaticPasswordChanges(bool refreshLimits, std::function<void(bool)> done) {
    if (!isFeatureEnabled()) return done(false);
    if (!refreshLimits) return done(canPerformAutomaticPasswordChangesWithCachedLimits());
    fetchRequestLimits([this, done = std::move(done)](std::uint64_t limit) {
        setQVKRequestLimit(limit);
        done(canPerformAutomaticPasswordChangesWithCachedLimits());
    });
}

void VXAutomaticPasswordChangeManager::canPerformAutomaticPasswordChangesRefreshingLimitsIfNecessary(std::function<void(bool)> done) {
    const bool stale = !lastRequestLimitRefresh_ || outside::dispatch::wallNow().secondsSince(*lastRequestLimitRefresh_) > requestLimitRefreshInterval;
    canPerformAutomaticPasswordChanges(stale, std::move(done));
}

void VXAutomaticPasswordChangeManager::canPerformAutomaticPasswordChangesWithCompletionHandler(std::function<void(bool)> completion) {
    outside::dispatch::Queue::main()->async([this, alive = std::weak_ptr<bool>(alive_), completion = std::move(completion)]() mutable {
        if (!alive.lock()) return;
        canPerformAutomaticPasswordChanges(true, std::move(completion));
    });
}

std::optional<VXAccount> VXAutomaticPasswordChangeManager::accountWaitingForManualOneTimeCode() const {
    if (currentPhase_ != KRTAutomaticPasswordChangePhase::waitingForManualOneTimeCodeEntry || !currentActiveSession_) return std::nullopt;
    return currentActiveSession_->currentProcessingAccount();
}

void VXAutomaticPasswordChangeManager::askForManualOneTimeCode() {
    if (!currentActiveSession_ || !currentActiveSession_->currentProcessingAccount()) return;
    if (currentActiveSession_->hasIgnoredManualOneTimeCodeRequest()) {
        managerLog().info("Not asking for a one-time code, since an earlier request this session was ignored");
        return;
    }
    currentActiveSession_->didRequestManualOneTimeCode(outside::dispatch::wallNow());
}

void VXAutomaticPasswordChangeManager::finishManualOneTimeCodeRequest() {
    if (!currentActiveSession_) return;
    currentActiveSession_->didEndManualOneTimeCodeRequest();
    if (currentActiveSession_->hasIgnoredManualOneTimeCodeRequest())
        managerLog().info("A one-time code request went ignored; not asking again this session");
}

std::optional<std::string> VXAutomaticPasswordChangeManager::waitingAccountMatching(const VXAccount& account) {
    if (currentActiveSession_) currentActiveSession_->didRespondToManualOneTimeCodeRequest();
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
    const auto id = waitingAccountMatching(account);
    if (id && proxy) proxy->provideManualOneTimeCode(code, *id);
}

void VXAutomaticPasswordChangeManager::skipAccountWaitingForManualOneTimeCode(const VXAccount& account) {
    const auto id = waitingAccountMatching(account);
    if (!id) return;
    managerLog().info("Skipping an account the user chose not to supply a one-time code for");
    if (proxy) proxy->cancelAutomaticPasswordChange(*id);
}

void VXAutomaticPasswordChangeManager::noteUserRespondedToOneTimeCodeRequest() {
    if (currentActiveSession_) currentActiveSession_->didRespondToManualOneTimeCodeRequest();
}
