// Tells the person when saved accounts could have their passwords changed automatically: an
// evaluation counts the accounts with password warnings that automatic changes may still take
// (a password credential, upgrades not turned off for the account, and a saved password the
// website did not refuse last time) and, when there are any and the prior notification state
// allows it, posts one notification as the password manager app's and remembers it there.
// Nothing is evaluated while the limit checker says automatic changes may not run.
//
// Queue contract: any thread; the completion runs once, on the warning manager's queue or the
// notification centre's.
#pragma once

#include <functional>
#include <memory>

#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradePriorNotificationState.h"

class KRTPasswordWarningManager;
class KRTAutomaticPasswordChangeQVKLimitChecking;

class KRTAutomaticSecurityUpgradeNotificationManager : public std::enable_shared_from_this<KRTAutomaticSecurityUpgradeNotificationManager> {
public:
    static constexpr const char* kNotificationIdentifier = "com.zantic.Marrowin.AutomaticSecurityUpgradesAvailable";

    KRTAutomaticSecurityUpgradeNotificationManager(std::shared_ptr<KRTPasswordWarningManager> passwordWarningManager,
                                                   KRTAutomaticSecurityUpgradePriorNotificationState priorNotificationState,
                                                   std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker);

    // Never fails: a failure to read the warnings or to post is logged.
    void performAutomaticSecurityUpgradeEvaluationsAndNotifyIfNecessary(std::function<void()> completion);

private:
    std::shared_ptr<KRTPasswordWarningManager> passwordWarningManager_;
    KRTAutomaticSecurityUpgradePriorNotificationState priorNotificationState_;
    std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker_;
};
