#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradePriorNotificationState.h"

#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"

void KRTAutomaticSecurityUpgradePriorNotificationState::recordLastRunAutomaticSecurityUpgradeDate(outside::Date date,
                                                                                                  const std::shared_ptr<outside::Defaults>& defaults) {
    if (defaults) defaults->setObject(outside::Value(date), KRTLastRunAutomaticSecurityUpgradeDateKey);
}
