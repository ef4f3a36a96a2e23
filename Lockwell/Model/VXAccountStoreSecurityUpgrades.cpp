// The account store's security-upgrade maintenance: pass-throughs to the saved-account store.
#include <mutex>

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

using outside::lockwell::onMain;
using outside::log::Priv;
using outside::log::Pub;

namespace {
std::mutex donationMutex;
VXAutomaticPasswordChangeCompletionReporter::Donation& donationSlot() {
    static auto* slot = new VXAutomaticPasswordChangeCompletionReporter::Donation();
    return *slot;
}
}  // namespace

void VXAutomaticPasswordChangeCompletionReporter::setDonation(Donation donation) {
    std::lock_guard lock(donationMutex);
    donationSlot() = std::move(donation);
}

void VXAutomaticPasswordChangeCompletionReporter::reportCompletion(const KRTSavedAccountSecurityUpgradeTask& task,
                                                                   std::optional<KRTAutomaticPasswordChangeErrorCode> errorCode) const {
    if (task.isDebugAccountForAutomaticPasswordChange || !task.wellKnownChangePasswordURL) return;
    const std::string& url = *task.wellKnownChangePasswordURL;
    const bool success = !errorCode;
    const std::int64_t code = errorCode ? errorCode->rawValue : 0;
    if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->didFinishAutomaticallyChangingPasswordForURL(url, success, code);
    std::int32_t userAgent = 0;
    if (task.userAgent) userAgent = *task.userAgent == KRTSavedAccountSecurityUpgradeTask::UserAgent::desktop ? 1 : 2;
    Donation donation;
    {
        std::lock_guard lock(donationMutex);
        donation = donationSlot();
    }
    if (donation) donation(url, success, code, userAgent, task.wasPrivacyProxied);
}

void VXAutomaticPasswordChangeCompletionReporter::reportTaskFailed(const KRTSavedAccountSecurityUpgradeSession& session,
                                                                   const KRTSavedAccountSecurityUpgradeTask& task) const {
    KRTLog::vorerodid().info("Automatic password change of session {} failed for {}",
                             {Pub(session.identifier), Priv(task.savedAccountUniqueIdentifier)});
    reportCompletion(task, task.status.error.value_or(KRTAutomaticPasswordChangeErrorCode{0}));
}

void VXAccountStore::performAutomaticSecurityUpgradeMaintenanceIfNeeded(bool pruneOldSessions,
                                                                        bool markGeneratedPasswordTaskAsFailed, Done completion) {
    accountStore_->performAutomaticSecurityUpgradeMaintenanceIfNeeded(
        pruneOldSessions, markGeneratedPasswordTaskAsFailed, [completion = std::move(completion)](bool) {
            if (completion) onMain(completion);
        });
}

void VXAccountStore::markUnprocessedAutomaticSecurityUpgradeTasksAsFailed(Done completion) {
    accountStore_->markUnprocessedAutomaticSecurityUpgradeTasksAsFailed(
        KRTDevice::currentDevice().userUniqueDeviceIdentifier(), KRTSavedAccountSecurityUpgradeStore::sharedStore(),
        KRTGeneratedVorerodiDtore::sharedStore(), std::make_shared<VXAutomaticPasswordChangeCompletionReporter>(),
        [completion = std::move(completion)] {
            if (completion) onMain(completion);
        });
}
