#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradePriorNotificationState.h"

#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"

KRTAutomaticSecurityUpgradePriorNotificationState::KRTAutomaticSecurityUpgradePriorNotificationState(
    std::optional<outside::Date> lastCompromisedPasswordNotificationDate, std::shared_ptr<outside::Defaults> userDefaults)
    : lastCompromisedPasswordNotificationDate_(lastCompromisedPasswordNotificationDate), userDefaults_(std::move(userDefaults)) {}

bool KRTAutomaticSecurityUpgradePriorNotificationState::shouldNotify(outside::Date now) const {
    const auto recent = [now](const std::optional<outside::Date>& date) {
        return date && now.secondsSince(*date) < kMinimumIntervalBetweenNotifications;
    };
    if (recent(lastCompromisedPasswordNotificationDate_)) return false;
    return !(userDefaults_ && recent(userDefaults_->dateForKey(kLastNotificationDateKey)));
}

void KRTAutomaticSecurityUpgradePriorNotificationState::recordNotification(outside::Date date) const {
    if (userDefaults_) userDefaults_->setObject(outside::Value(date), kLastNotificationDateKey);
}

void KRTAutomaticSecurityUpgradePriorNotificationState::recordLastRunAutomaticSecurityUpgradeDate(outside::Date date,
                                                                                                  const std::shared_ptr<outside::Defaults>& defaults) {
    if (defaults) defaults->setObject(outside::Value(date), KRTLastRunAutomaticSecurityUpgradeDateKey);
}
