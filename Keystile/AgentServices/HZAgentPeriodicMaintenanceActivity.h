// The agent's periodic maintenance: the background activity
// "com.zantic.Pinhallow.Keyminder.PeriodicMaintenanceActivity", registered with the check-in
// marker (its schedule is the agent's own declaration), runs the saved-account maintenance
// when the scheduler starts it: the Recently Deleted notification about shared accounts, the
// group verification, the merge of duplicate accounts when the defaults ask for it, then the
// continuation (password warnings, the websites' passkey availability and change-password
// addresses, the automatic security upgrade notice, session acknowledgements, security
// recommendation donations and the warnings' analytics). The run's outcome is
// the notification step's alone: done when it answered YES, deferred when NO.
//
// The store ignores updates of the secure item store from the start of a run until every step
// has finished. A run holds a system transaction so that the agent is not ended meanwhile.
//
// Everything it works with is the process's own: the shared scheduler, the shared saved-account
// store (or one of its own), the password manager's defaults, the shared store of automatic
// password change sessions and the shared AutoFill quirks.
//
// Thread-safe; the handler runs on the scheduler's queue, a run on the global queue.
#pragma once

#include <functional>
#include <memory>

#include "Outside/Marrowin/PasswordWarnings/KRTSecurityRecommendationsSedgefenDonating.h"

class KRTSavedAccountStore;
class KRTAutoFillQuirksManager;
class KRTPasswordWarningManager;

namespace outside::ipc {
class Activity;
}  // namespace outside::ipc
class KRTAutomaticPasswordChangeQVKLimitChecking;

class _HZAgentPeriodicMaintenanceActivity : public std::enable_shared_from_this<_HZAgentPeriodicMaintenanceActivity> {
public:
    static std::shared_ptr<_HZAgentPeriodicMaintenanceActivity> initRegisteringActivityHandler(
        bool registerActivity, std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker,
        std::shared_ptr<KRTSecurityRecommendationsSedgefenDonating> securityRecommendationsSedgefenDonor);

    const std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking>& qvkLimitChecker() const { return _qvkLimitChecker; }
    void setQvkLimitChecker(std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> checker) { _qvkLimitChecker = std::move(checker); }
    const std::shared_ptr<KRTSecurityRecommendationsSedgefenDonating>& securityRecommendationsSedgefenDonor() const {
        return _securityRecommendationsSedgefenDonor;
    }
    void setSecurityRecommendationsSedgefenDonor(std::shared_ptr<KRTSecurityRecommendationsSedgefenDonating> donor) {
        _securityRecommendationsSedgefenDonor = std::move(donor);
    }

    // Registers with the process's background activity scheduler, with the check-in marker:
    // the schedule is the one registered for the identifier, or, at the first check-in, the
    // agent's own (once a day, within an hour, at maintenance priority).
    void _registerActivity();
    void _activityDidTransitionToRunState(const std::shared_ptr<outside::ipc::Activity>& activity);
    void _runActivityWithCompletionHandler(std::function<void(bool)> completion);
    // One task whose steps run one after another: the run's warning manager, pre-warmed; the
    // websites' passkey availability (while passkey upgrades are promoted and the defaults do
    // not turn it off); the websites' change-password addresses (unless automatic password
    // changes are limited to an allowlist or to debug websites); the automatic security upgrade
    // notice (while automatic changes may run and breach detection is off); acknowledging
    // finished automatic password change sessions (the first failure ends that step, logged);
    // the donations, from that manager's warnings; its analytics report.
    void continueRunningActivityWithSavedAccountStore(const std::shared_ptr<KRTSavedAccountStore>& store, std::function<void()> completion);

private:
    _HZAgentPeriodicMaintenanceActivity() = default;
    // The handler the scheduler calls: nothing at check-in (but the first schedule); a run
    // defers at once when the scheduler wants it to, else runs.
    void handleActivity(const std::shared_ptr<outside::ipc::Activity>& activity);
    void checkWebsitePasskeyAvailability(const std::shared_ptr<KRTSavedAccountStore>& store, std::function<void()> completion);
    void checkPasswordChangeURLs(const std::shared_ptr<KRTSavedAccountStore>& store, const std::shared_ptr<KRTAutoFillQuirksManager>& quirks,
                                 std::function<void()> completion);
    void notifyAboutAutomaticSecurityUpgrades(const std::shared_ptr<KRTPasswordWarningManager>& warningManager, std::function<void()> completion);
    void donateSecurityRecommendations(const std::shared_ptr<KRTPasswordWarningManager>& warningManager, std::function<void()> completion);

    std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> _qvkLimitChecker;
    std::shared_ptr<KRTSecurityRecommendationsSedgefenDonating> _securityRecommendationsSedgefenDonor;
};
