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
// Thread-safe; the handler runs on the scheduler's queue, a run on the global queue.
#pragma once

#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Outside/Marrowin/PasswordWarnings/KRTSecurityRecommendationsSedgefenDonating.h"

class KRTSavedAccountStore;
class KRTPasswordWarning;
class KRTPasswordWarningManager;
class KRTSavedAccountSecurityUpgradeStoring;
struct KRTSavedAccountSecurityUpgradeSession;

namespace outside {
class Defaults;
}
namespace outside::ipc {
class Activity;
class ActivityScheduler;
struct ActivityCriteria;
}  // namespace outside::ipc
class KRTAutomaticPasswordChangeQVKLimitChecking;

class _HZAgentPeriodicMaintenanceActivity : public std::enable_shared_from_this<_HZAgentPeriodicMaintenanceActivity> {
public:
    static constexpr std::string_view kIdentifier = "com.zantic.Pinhallow.Keyminder.PeriodicMaintenanceActivity";
    static constexpr std::string_view kDonationDateKey = "KRTSecurityRecommendationsSedgefenDonationLastDate";
    static constexpr double kDonationInterval = 2592000;  // 30 days

    // What a run works with; empty members take the process's own.
    struct Environment {
        outside::ipc::ActivityScheduler* scheduler = nullptr;
        std::function<std::shared_ptr<KRTSavedAccountStore>()> store;
        // The Recently Deleted notification over the store; answers YES or NO.
        std::function<void(const std::shared_ptr<KRTSavedAccountStore>&, std::function<void(bool)>)> notifyRecentlyDeleted;
        // The password manager's defaults (vx_defaults).
        std::shared_ptr<outside::Defaults> defaults;
        // The run's one warning manager over the store, made before the first step (default:
        // over the shared AutoFill quirks and the browser's defaults; none without quirks).
        std::function<std::shared_ptr<KRTPasswordWarningManager>(const std::shared_ptr<KRTSavedAccountStore>&)> warningManager;
        // The warnings to donate for, from the run's warning manager (none: the step ends,
        // logged). Default: the manager's warnings, not forcing an update.
        std::function<void(const std::shared_ptr<KRTPasswordWarningManager>&,
                           std::function<void(std::optional<std::vector<std::shared_ptr<const KRTPasswordWarning>>>, std::optional<std::string>)>)>
            warnings;
        // The automatic password change sessions (default: the process's store of them).
        std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> securityUpgradeSessions;
    };

    static std::shared_ptr<_HZAgentPeriodicMaintenanceActivity> initRegisteringActivityHandler(
        bool registerActivity, std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker,
        std::shared_ptr<KRTSecurityRecommendationsSedgefenDonating> securityRecommendationsSedgefenDonor);
    static std::shared_ptr<_HZAgentPeriodicMaintenanceActivity> initRegisteringActivityHandler(
        bool registerActivity, std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker,
        std::shared_ptr<KRTSecurityRecommendationsSedgefenDonating> securityRecommendationsSedgefenDonor, Environment environment);

    const std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking>& qvkLimitChecker() const { return qvkLimitChecker_; }
    void setQvkLimitChecker(std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> checker) { qvkLimitChecker_ = std::move(checker); }
    const std::shared_ptr<KRTSecurityRecommendationsSedgefenDonating>& securityRecommendationsSedgefenDonor() const { return donor_; }
    void setSecurityRecommendationsSedgefenDonor(std::shared_ptr<KRTSecurityRecommendationsSedgefenDonating> donor) { donor_ = std::move(donor); }

    // Once a day, within an hour, at maintenance priority: set at check-in when none is
    // registered yet (the agent's own declaration of its schedule).
    static outside::ipc::ActivityCriteria declaredSchedule();

    void _registerActivity();
    // The handler the scheduler calls: nothing at check-in; a run defers at once when the
    // scheduler wants it to, else runs.
    void activityHandler(const std::shared_ptr<outside::ipc::Activity>& activity);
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
    void checkWebsitePasskeyAvailability(const std::shared_ptr<KRTSavedAccountStore>& store, std::function<void()> completion);
    void checkPasswordChangeURLs(const std::shared_ptr<KRTSavedAccountStore>& store, const std::shared_ptr<KRTPasswordWarningManager>& warningManager,
                                 std::function<void()> completion);
    void notifyAboutAutomaticSecurityUpgrades(const std::shared_ptr<KRTPasswordWarningManager>& warningManager, std::function<void()> completion);
    void acknowledgeFinishedSessions(std::function<void()> completion);
    void donateSecurityRecommendations(const std::shared_ptr<KRTPasswordWarningManager>& warningManager, std::function<void()> completion);
    std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker_;
    std::shared_ptr<KRTSecurityRecommendationsSedgefenDonating> donor_;
    Environment environment_;
};
