// What the password manager keeps in its defaults about earlier automatic security upgrades:
// when a session of automatic password changes last started, and when the person was last told
// that saved accounts could have their passwords changed automatically.
//
// A state also carries when the person was last told about compromised passwords (none: never,
// or not known). A new notice about automatic upgrades waits until both notices are at least
// kMinimumIntervalBetweenNotifications old, so that the person is not told twice within a week.
#pragma once

#include <memory>
#include <optional>

#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Date.h"

class KRTAutomaticSecurityUpgradePriorNotificationState {
public:
    static constexpr double kMinimumIntervalBetweenNotifications = 7 * 24 * 3600;
    static constexpr const char* kLastNotificationDateKey = "KRTLastAutomaticSecurityUpgradeNotificationDate";

    KRTAutomaticSecurityUpgradePriorNotificationState(std::optional<outside::Date> lastCompromisedPasswordNotificationDate,
                                                      std::shared_ptr<outside::Defaults> userDefaults);

    // Whether a notice about automatic upgrades may be shown at `now`.
    bool shouldNotify(outside::Date now) const;
    // Remembers that one was shown at `date`.
    void recordNotification(outside::Date date) const;

    // Writes `date` as the last run of automatic security upgrades into `defaults`
    // (KRTLastRunAutomaticSecurityUpgradeDateKey).
    static void recordLastRunAutomaticSecurityUpgradeDate(outside::Date date, const std::shared_ptr<outside::Defaults>& defaults);

private:
    std::optional<outside::Date> lastCompromisedPasswordNotificationDate_;
    std::shared_ptr<outside::Defaults> userDefaults_;
};
