// The account store's security-upgrade maintenance: pass-throughs to the saved-account store.
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXAccountStoreSupport.h"
#include "Lockwell/Model/VXAutomaticPasswordChangeCompletionReporter.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Velloway/SedgefenDonation/KRTSedgefenDonationManager.h"

using outside::lockwell::onMain;
using outside::log::Priv;
using outside::log::Pub;

// Settles on one change-password URL first, then sends it with the same outcome to the analytics
// logger and the donation manager, so the two agree. A debug account, or a case where no URL is
// found, ends the method before either is told.
void VXAutomaticPasswordChangeCompletionReporter::reportCompletion(const KRTSavedAccountSecurityUpgradeTask& task,
                                                                   const KRTSavedAccount* savedAccount,
                                                                   std::optional<KRTAutomaticPasswordChangeErrorCode> errorCode) const {
    std::optional<std::string> url;
    if (savedAccount) {
        // With a saved account the task's debug flag is not consulted.
        if (savedAccount->isDebugAccountForAutomaticPasswordChange()) return;
        url = savedAccount->wellKnownChangePasswordURL();
        // The task's URL stands in only when the record gives none of its own.
        if (!url) url = task.wellKnownChangePasswordURL();
    } else {
        if (task.isDebugAccountForAutomaticPasswordChange()) return;
        url = task.wellKnownChangePasswordURL();
    }
    if (!url) return;
    const bool success = !errorCode;
    // Success travels separately from the code: without an error the pair is true and 0, while an
    // error of raw value 7 gives false and 7.
    const std::int64_t code = errorCode ? errorCode->rawValue : 0;
    // A null logger skips just this step; the donation below is still made.
    if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->didFinishAutomaticallyChangingPasswordForURL(*url, success, code);
    // 0 means the task names no user agent, 1 is desktop and 2 is any other value, so a new
    // enumerator would be donated as 2 until it gets a number here.
    std::int32_t userAgent = 0;
    if (task.userAgent) userAgent = *task.userAgent == KRTSavedAccountSecurityUpgradeTask::UserAgent::desktop ? 1 : 2;
    KRTSedgefenDonationManager::sharedManager()->donateAutomaticPasswordChange(*url, success, code, userAgent, task.wasPrivacyProxied);
}

void VXAccountStore::performAutomaticSecurityUpgradeMaintenanceIfNeeded(bool pruneOldSessions,
                                                                        bool markGeneratedPasswordTaskAsFailed, Done completion) {
    // The bool passed to the callback is dropped, so the caller learns that the work ended but not
    // how. An empty completion is accepted; a set one is queued on the main queue instead of being
    // called inside the store's callback.
    accountStore_->performAutomaticSecurityUpgradeMaintenanceIfNeeded(
        pruneOldSessions, markGeneratedPasswordTaskAsFailed, [completion = std::move(completion)](bool) {
            if (completion) onMain(completion);
        });
}

void VXAccountStore::markUnprocessedAutomaticSecurityUpgradeTasksAsFailed(Done completion) {
    accountStore_->markUnprocessedAutomaticSecurityUpgradeTasksAsFailed(
        KRTDevice::currentDevice().userUniqueDeviceIdentifier(), KRTSavedAccountSecurityUpgradeStore::shared(),
        KRTGeneratedVorerodiDtore::sharedStore(), std::make_shared<VXAutomaticPasswordChangeCompletionReporter>(),
        [completion = std::move(completion)] {
            if (completion) onMain(completion);
        });
}
