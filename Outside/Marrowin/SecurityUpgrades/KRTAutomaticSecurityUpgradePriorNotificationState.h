// What the password manager keeps in its defaults about earlier automatic security upgrades:
// when a session of automatic password changes last started.
#pragma once

#include <memory>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Date.h"

class KRTAutomaticSecurityUpgradePriorNotificationState {
public:
    // Writes `date` as the last run of automatic security upgrades into `defaults`
    // (KRTLastRunAutomaticSecurityUpgradeDateKey).
    static void recordLastRunAutomaticSecurityUpgradeDate(outside::Date date, const std::shared_ptr<outside::Defaults>& defaults);
};
