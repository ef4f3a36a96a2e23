#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"

void KRTSavedAccountStore::performAutomaticSecurityUpgradeMaintenanceIfNeeded(bool pruneOldSessions,
                                                                              bool markGeneratedPasswordTaskAsFailed,
                                                                              BoolCompletion completionHandler) {
    queue()->async([self = shared_from_this(), pruneOldSessions, markGeneratedPasswordTaskAsFailed,
                    completionHandler = std::move(completionHandler)] {
        const bool changed =
            KRTSavedAccountSecurityUpgradeStore::sharedStore()->performMaintenance(pruneOldSessions, markGeneratedPasswordTaskAsFailed);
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
