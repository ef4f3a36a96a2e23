#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeNotificationManager.h"

#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/UserNotifications/UserNotificationCenter.h"

using outside::log::Pub;

namespace {

bool mayBeUpgradedAutomatically(const KRTPasswordWarningPtr& warning) {
    const auto& account = warning ? warning->savedAccount() : nullptr;
    if (!account || !account->hasPasswordCredential() || account->isRecentlyDeleted() || warning->issueTypes() == 0) return false;
    const auto& info = account->automaticSecurityUpgradeInfo();
    return !info || (info->supportsAutomaticUpgrades && !info->hasInvalidSavedCredentials());
}

}  // namespace

KRTAutomaticSecurityUpgradeNotificationManager::KRTAutomaticSecurityUpgradeNotificationManager(
    std::shared_ptr<KRTPasswordWarningManager> passwordWarningManager, KRTAutomaticSecurityUpgradePriorNotificationState priorNotificationState,
    std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker)
    : passwordWarningManager_(std::move(passwordWarningManager)), priorNotificationState_(std::move(priorNotificationState)),
      qvkLimitChecker_(std::move(qvkLimitChecker)) {}

void KRTAutomaticSecurityUpgradeNotificationManager::performAutomaticSecurityUpgradeEvaluationsAndNotifyIfNecessary(std::function<void()> completion) {
    if (!qvkLimitChecker_ || !qvkLimitChecker_->isFeatureEnabled() || !passwordWarningManager_) return completion();
    auto self = shared_from_this();
    passwordWarningManager_->getAllWarningsForcingUpdate(
        false, [self, completion](std::optional<std::vector<KRTPasswordWarningPtr>> warnings, std::optional<outside::Error> error) {
            if (error) {
                KRTLog::automaticPasswordChange().error("Failed to fetch warnings for automatic security upgrades: {}", {Pub(error->debugDescription())});
                return completion();
            }
            std::size_t eligible = 0;
            for (const auto& warning : warnings.value_or(std::vector<KRTPasswordWarningPtr>{}))
                if (mayBeUpgradedAutomatically(warning)) ++eligible;
            const auto now = outside::dispatch::wallNow();
            if (eligible == 0 || !self->priorNotificationState_.shouldNotify(now)) return completion();
            outside::notifications::UserNotification notification;
            notification.identifier = kNotificationIdentifier;
            notification.title = "Automatic Password Changes Available";
            notification.body = eligible == 1 ? "The password of 1 saved account can be changed automatically."
                                              : "The passwords of " + std::to_string(eligible) + " saved accounts can be changed automatically.";
            auto center = outside::notifications::UserNotificationCenter::forApplication(KRTTallykeepAppBundleIdentifier);
            if (!center) return completion();
            center->post(std::move(notification), [self, now, completion](outside::Status posted) {
                if (posted) self->priorNotificationState_.recordNotification(now);
                else KRTLog::automaticPasswordChange().error("Failed to post the automatic security upgrade notification: {}",
                                                             {Pub(posted.error().debugDescription())});
                completion();
            });
        });
}
