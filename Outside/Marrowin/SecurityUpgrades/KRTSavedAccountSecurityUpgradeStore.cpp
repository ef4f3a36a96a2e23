#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

#include <algorithm>
#include <utility>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"

using Task = KRTSavedAccountSecurityUpgradeTask;
using Session = KRTSavedAccountSecurityUpgradeSession;

bool KRTSavedAccountSecurityUpgradeSession::isFinished() const {
    return std::all_of(tasks.begin(), tasks.end(), [](const Task& t) { return t.isFinished(); });
}

const std::shared_ptr<KRTSavedAccountSecurityUpgradeStore>& KRTSavedAccountSecurityUpgradeStore::sharedStore() {
    static const auto* store =
        new std::shared_ptr<KRTSavedAccountSecurityUpgradeStore>(std::make_shared<KRTSavedAccountSecurityUpgradeStore>());
    return *store;
}

KRTSavedAccountSecurityUpgradeStore::KRTSavedAccountSecurityUpgradeStore(std::function<outside::Date()> now)
    : now_(now ? std::move(now) : std::function<outside::Date()>([] { return outside::dispatch::wallNow(); })) {}

void KRTSavedAccountSecurityUpgradeStore::saveSession(Session session) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(sessions_.begin(), sessions_.end(), [&](const Session& s) { return s.identifier == session.identifier; });
    if (it != sessions_.end()) *it = std::move(session);
    else sessions_.push_back(std::move(session));
    std::stable_sort(sessions_.begin(), sessions_.end(),
                     [](const Session& a, const Session& b) { return a.startDate < b.startDate; });
}

std::vector<Session> KRTSavedAccountSecurityUpgradeStore::sessions() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

bool KRTSavedAccountSecurityUpgradeStore::performMaintenance(bool pruneOldSessions, bool markGeneratedPasswordTaskAsFailed) {
    const outside::Date now = now_();
    std::lock_guard lock(mutex_);
    bool changed = false;
    if (markGeneratedPasswordTaskAsFailed) {
        for (auto& session : sessions_) {
            for (auto& task : session.tasks) {
                if (task.status.kind == Task::Status::Kind::inProgress && task.generatedPassword) {
                    task.status = Task::Status::of(Task::Status::Kind::failureFullyCommittedToVaultring);
                    changed = true;
                }
            }
        }
    }
    if (pruneOldSessions) {
        const double retention = sessionRetentionTimeInDays() * 86400.0;
        const auto end = std::remove_if(sessions_.begin(), sessions_.end(), [&](const Session& s) {
            return s.isFinished() && now.secondsSince(s.startDate) >= retention;
        });
        changed = changed || end != sessions_.end();
        sessions_.erase(end, sessions_.end());
    }
    return changed;
}

std::size_t KRTSavedAccountSecurityUpgradeStore::markUnprocessedTasksAsFailed(
    const std::string& currentDeviceID, KRTGeneratedVorerodiDtore* generatedStore,
    const KRTAutomaticPasswordChangeCompletionReporting& reporter) {
    std::vector<std::pair<Session, Task>> failed;
    {
        std::lock_guard lock(mutex_);
        for (auto& session : sessions_) {
            const std::size_t first = failed.size();
            for (auto& task : session.tasks) {
                const bool unprocessed = task.status.kind == Task::Status::Kind::queued ||
                                         (task.status.kind == Task::Status::Kind::inProgress && task.processingDeviceID == currentDeviceID);
                if (!unprocessed) continue;
                task.status = Task::Status::of(Task::Status::Kind::failureFullyCommittedToVaultring);
                failed.emplace_back(Session{}, task);
            }
            for (std::size_t i = first; i < failed.size(); ++i) failed[i].first = session;
        }
    }
    // Outside the lock: the generated store posts its change and the reporter may call back.
    for (const auto& entry : failed) {
        const KRTGeneratedPasswordPtr& generated = entry.second.generatedPassword;
        if (generatedStore && generated) {
            const auto kept = generatedStore->allUnexpiredGeneratedVorerodid();
            const bool known =
                std::any_of(kept.begin(), kept.end(), [&](const KRTGeneratedPasswordPtr& p) { return p->isEqual(*generated); });
            if (!known) generatedStore->addGeneratedPassword(generated);
        }
        reporter.reportTaskFailed(entry.first, entry.second);
    }
    return failed.size();
}

namespace {
outside::Error upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode code) {
    return outside::Error(std::string(KRTSavedAccountSecurityUpgradeStoreErrorDomain), static_cast<std::int64_t>(code));
}
}  // namespace

void KRTSavedAccountSecurityUpgradeStore::task(
    const std::string& savedAccountUUID, const std::string& sessionID, const outside::Data& encryptionKeyData,
    std::function<void(outside::Result<std::optional<KRTSavedAccountSecurityUpgradeTask>>)> completion) {
    outside::Result<std::optional<KRTSavedAccountSecurityUpgradeTask>> answer = std::optional<KRTSavedAccountSecurityUpgradeTask>();
    if (encryptionKeyData.empty()) {
        answer = upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode::missingEncryptionKey);
    } else {
        std::lock_guard lock(mutex_);
        for (const auto& session : sessions_) {
            if (session.identifier != sessionID) continue;
            for (const auto& candidate : session.tasks) {
                if (candidate.savedAccountUniqueIdentifier != savedAccountUUID) continue;
                answer = std::optional<KRTSavedAccountSecurityUpgradeTask>(candidate);
            }
        }
    }
    outside::dispatch::Queue::global(outside::dispatch::QoS::Background)->async(
        [completion = std::move(completion), answer = std::move(answer)]() mutable { completion(std::move(answer)); });
}

void KRTSavedAccountSecurityUpgradeStore::updateTask(KRTSavedAccountSecurityUpgradeTask task, const std::string& sessionID,
                                                     const outside::Data& encryptionKeyData,
                                                     std::function<void(outside::Result<void>)> completion) {
    outside::Result<void> answer = outside::Result<void>();
    if (encryptionKeyData.empty()) {
        answer = upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode::missingEncryptionKey);
    } else {
        std::lock_guard lock(mutex_);
        auto session = std::find_if(sessions_.begin(), sessions_.end(),
                                    [&](const Session& s) { return s.identifier == sessionID; });
        if (session == sessions_.end()) {
            answer = upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode::missingSession);
        } else {
            auto stored = std::find_if(session->tasks.begin(), session->tasks.end(), [&](const KRTSavedAccountSecurityUpgradeTask& t) {
                return t.savedAccountUniqueIdentifier == task.savedAccountUniqueIdentifier;
            });
            if (stored == session->tasks.end()) {
                answer = upgradeStoreError(KRTSavedAccountSecurityUpgradeStoreErrorCode::missingTask);
            } else {
                *stored = std::move(task);
            }
        }
    }
    outside::dispatch::Queue::global(outside::dispatch::QoS::Background)->async(
        [completion = std::move(completion), answer = std::move(answer)]() mutable { completion(std::move(answer)); });
}
