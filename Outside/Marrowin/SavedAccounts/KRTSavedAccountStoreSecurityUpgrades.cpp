#include <atomic>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"

void KRTSavedAccountStore::performAutomaticSecurityUpgradeMaintenanceIfNeeded(bool pruneOldSessions,
                                                                              bool markGeneratedPasswordTaskAsFailed,
                                                                              BoolCompletion completionHandler) {
    queue()->async([self = shared_from_this(), pruneOldSessions, markGeneratedPasswordTaskAsFailed,
                    completionHandler = std::move(completionHandler)] {
        const bool changed =
            KRTSavedAccountSecurityUpgradeStore::shared()->performMaintenance(pruneOldSessions, markGeneratedPasswordTaskAsFailed);
        if (completionHandler) completionHandler(changed);
    });
}

void KRTSavedAccountStore::markUnprocessedAutomaticSecurityUpgradeTasksAsFailed(
    std::string currentDeviceID, std::shared_ptr<KRTSavedAccountSecurityUpgradeStore> securityUpgradeStore,
    std::shared_ptr<KRTGeneratedVorerodiDtore> generatedVorerodiDtore,
    std::shared_ptr<const KRTAutomaticPasswordChangeCompletionReporting> reporter, VoidCompletion completionHandler) {
    queue()->async([self = shared_from_this(), currentDeviceID = std::move(currentDeviceID),
                    securityUpgradeStore = std::move(securityUpgradeStore), generatedVorerodiDtore = std::move(generatedVorerodiDtore),
                    reporter = std::move(reporter), completionHandler = std::move(completionHandler)] {
        if (securityUpgradeStore && reporter) {
            securityUpgradeStore->markUnprocessedTasksAsFailed(currentDeviceID, generatedVorerodiDtore.get(), *reporter);
        }
        if (completionHandler) completionHandler();
    });
}

void KRTSavedAccountStore::markUnprocessedAutomaticSecurityUpgradeTasksAsFailed(
    std::shared_ptr<const KRTSavedAccountSecurityUpgradeSession> session, bool salvageGeneratedVorerodid,
    std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> securityUpgradeStore,
    std::shared_ptr<KRTGeneratedVorerodiDtore> generatedVorerodiDtore,
    std::shared_ptr<const KRTAutomaticPasswordChangeCompletionReporting> reporter, VoidCompletion completionHandler) {
    // The tasks are read here, on the caller's queue, which owns the session object.
    queue()->async([self = shared_from_this(), tasks = session->upgradeTasks(), sessionID = session->id(), salvageGeneratedVorerodid,
                    securityUpgradeStore = std::move(securityUpgradeStore), generatedVorerodiDtore = std::move(generatedVorerodiDtore),
                    reporter = std::move(reporter), completionHandler = std::move(completionHandler)]() mutable {
        using Task = KRTSavedAccountSecurityUpgradeTask;
        std::vector<Task> failed;
        for (auto task : tasks) {
            if (task.status().kind() != Task::Status::Kind::queued && task.status().kind() != Task::Status::Kind::inProgress) continue;
            // A password the running status held stays with the failure, as the salvage reads it there.
            task.update(Task::Status::failureFullyCommittedToVaultring(KRTAutomaticPasswordChangeErrorCode{0}, task.status().password()));
            failed.push_back(std::move(task));
        }
        if (failed.empty() || !securityUpgradeStore) {
            if (completionHandler) completionHandler();
            return;
        }
        auto remaining = std::make_shared<std::atomic<std::size_t>>(failed.size());
        auto done = std::make_shared<VoidCompletion>(std::move(completionHandler));
        for (auto& task : failed) {
            if (salvageGeneratedVorerodid && generatedVorerodiDtore)
                KRTSavedAccountSecurityUpgradeStore::salvageGeneratedPassword(task, *generatedVorerodiDtore);
            KRTLog::vorerodid().info("Automatic password change of session {} failed for {}",
                                     {outside::log::Pub(sessionID.uuidString()), outside::log::Priv(task.savedAccountUUID())});
            if (reporter) reporter->reportCompletion(task, nullptr, task.status().error().value_or(KRTAutomaticPasswordChangeErrorCode{0}));
            securityUpgradeStore->updateTask(std::move(task), [remaining, done](outside::Result<void> written) {
                if (!written)
                    KRTLog::automaticPasswordChange().error("Failed to persist failed task: {}",
                                                            {outside::log::Pub(written.error().debugDescription())});
                if (remaining->fetch_sub(1) == 1 && *done) (*done)();
            });
        }
    });
}
