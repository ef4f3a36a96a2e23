/*
 * Turns a scheduler callback into one maintenance run over the saved-account store and reports how
 * it ended. The run moves the activity to Continue and goes on in global queues, where a dispatch
 * group joins the Recently Deleted notification, the optional merge and a chain of website,
 * warning and donation steps. The chain is made of nested callbacks, so a step has to call its
 * completion on every path, even when it has nothing to do; otherwise the group never empties, the
 * store goes on ignoring updates and the activity reaches neither Done nor Defer.
 */
#include "Keystile/AgentServices/HZAgentPeriodicMaintenanceActivity.h"

#include <atomic>

#include "Keystile/AgentServices/HZCredentialSharingGroupsNotificationManager.h"
#include "Keystile/AgentServices/AgentPasswordWarnings.h"
#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Group.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ActivityScheduler.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyAvailabilityManager.h"
#include "Outside/Marrowin/Passkeys/KRTWebsitePasskeyEndpointsService.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordBreachSettings.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/PasswordWarnings/KRTWebsitePasswordChangeURLReliability.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeNotificationManager.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradePriorNotificationState.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTAutomaticPasswordChangeQVKLimitChecking.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using outside::ipc::Activity;
using outside::ipc::ActivityState;
using outside::log::Pub;

namespace {

constexpr std::string_view kIdentifier = "com.zantic.Pinhallow.Keyminder.PeriodicMaintenanceActivity";
// Holds the date of the last donation. It is written only after warnings went to the donor, so a
// missing value means that nothing was donated yet and the interval check passes.
constexpr std::string_view kDonationDateKey = "KRTSecurityRecommendationsSedgefenDonationLastDate";
// In seconds, 30 × 86,400, because it is compared with the result of secondsSince.
constexpr double kDonationInterval = 2592000;  // 30 days

const outside::log::Handle& maintenanceLog() { return KRTLog::vorerodid(); }

using outside::keystile::agentWebsiteMetadataStore;

// The website checks: batches of 50, verdicts fresh for 30 days, 6 seconds a request, and
// passkey endpoint lookups limited to addresses of 2048 characters and answers of 64 KiB.
constexpr std::size_t kWebsiteCheckBatchSize = 50;
constexpr double kWebsiteCheckRefreshInterval = 2592000;
constexpr auto kWebsiteRequestTimeout = std::chrono::seconds(6);
constexpr std::size_t kMaximumPasskeyEndpointsURLLength = 2048;
constexpr std::size_t kMaximumPasskeyEndpointsPayloadSize = 65536;

}  // namespace

// Builds the object completely before the scheduler can learn of it. With registerActivity false
// no handler is installed, and the run methods can still be called directly.
std::shared_ptr<_HZAgentPeriodicMaintenanceActivity> _HZAgentPeriodicMaintenanceActivity::initRegisteringActivityHandler(
    bool registerActivity, std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker,
    std::shared_ptr<KRTSecurityRecommendationsSedgefenDonating> donor) {
    // The constructor is private, which rules out make_shared. The shared_ptr must own the object
    // before _registerActivity runs: until then weak_from_this gives an empty pointer, and the
    // handler would find nobody to call.
    std::shared_ptr<_HZAgentPeriodicMaintenanceActivity> self(new _HZAgentPeriodicMaintenanceActivity());
    // The checker and the donor are set ahead of the registration because the handler runs on a
    // global queue and may start while this method is still going. Either may be null; the step
    // that needs it then passes over.
    self->_qvkLimitChecker = std::move(qvkLimitChecker);
    self->_securityRecommendationsSedgefenDonor = std::move(donor);
    if (registerActivity) self->_registerActivity();
    return self;
}

// Installs one handler for check-in and runs alike; handleActivity tells them apart by the
// activity's state.
void _HZAgentPeriodicMaintenanceActivity::_registerActivity() {
    maintenanceLog().info("Periodic maintenance activity checking in.");
    // The handler holds a weak pointer, so the registration does not keep this object alive. Once
    // the owner lets go of it, later callbacks do nothing.
    std::weak_ptr<_HZAgentPeriodicMaintenanceActivity> weak = weak_from_this();
    outside::ipc::ActivityScheduler::shared().registerActivity(std::string(kIdentifier), outside::dispatch::Queue::global(),
                                                               [weak](const std::shared_ptr<Activity>& activity) {
                                                                   if (auto self = weak.lock()) self->handleActivity(activity);
                                                               });
}

// Sorts the scheduler's calls: a check-in does no work, a run that should yield is put off, and
// anything else starts the maintenance. Nothing has been started when it defers, so there is
// nothing to undo, and a refused state change is only logged.
void _HZAgentPeriodicMaintenanceActivity::handleActivity(const std::shared_ptr<Activity>& activity) {
    // The schedule is the agent's declaration, which the scheduler took at the check-in.
    if (activity->state() == ActivityState::CheckIn) return;
    if (activity->shouldDefer()) {
        maintenanceLog().info("Periodic maintenance activity transitioned to state Run, but criteria are no longer satisfied. Deferring.");
        if (!activity->setState(ActivityState::Defer)) maintenanceLog().error("Periodic maintenance activity failed to transition to state Defer.");
        return;
    }
    _activityDidTransitionToRunState(activity);
}

// Brackets a run between Continue and Done or Defer. The work goes on after this method returns,
// and the final state is set from the completion handler. A refused state change does not stop the
// run at any point.
void _HZAgentPeriodicMaintenanceActivity::_activityDidTransitionToRunState(const std::shared_ptr<Activity>& activity) {
    // The completion lambda captures the transaction, so it ends when the last copy of that lambda
    // is gone, after the final state change, and not when this method returns.
    auto transaction = outside::ipc::Transaction::begin("com.zantic.Pinhallow.Keyminder.PeriodicMaintenance");
    maintenanceLog().info("Periodic maintenance activity transitioned to state Run.");
    if (!activity->setState(ActivityState::Continue))
        maintenanceLog().error("Periodic maintenance activity failed to transition to state Continue. Continuing, but activity may be interrupted.");
    // The flag is the notification step's answer. That answer is false when accounts were due but
    // the key bag had been locked, which puts the activity off instead of marking it done.
    // Failures in the other steps do not reach this handler.
    _runActivityWithCompletionHandler([activity, transaction](bool done) {
        if (done) {
            if (!activity->setState(ActivityState::Done)) maintenanceLog().error("Periodic maintenance activity failed to transition to state Done.");
            maintenanceLog().info("Periodic maintenance activity transitioned to state Done.");
            return;
        }
        maintenanceLog().error("Periodic maintenance activity failed to complete. Deferring.");
        if (!activity->setState(ActivityState::Defer)) maintenanceLog().error("Periodic maintenance activity failed to transition to state Defer.");
        maintenanceLog().info("Periodic maintenance activity transitioned to state Defer.");
    });
}

// Starts the parts of a run side by side and joins them with a dispatch group, calling completion
// once after the last of them. The balance of enter and leave is the rule to keep: a missing leave
// means completion is never called, and one too many breaks the group.
void _HZAgentPeriodicMaintenanceActivity::_runActivityWithCompletionHandler(std::function<void(bool)> completion) {
    auto self = shared_from_this();
    outside::dispatch::Queue::global(outside::dispatch::QoS::Utility)->async([self, completion = std::move(completion)] {
        // The shared store is used when the process already has it; otherwise the run works on a
        // store made for it. All the parts below must get this same pointer, since the ignore flag
        // is set and cleared on it.
        auto store = KRTSavedAccountStore::isSharedStoreInitialized() ? KRTSavedAccountStore::sharedStore()
                                                                      : KRTSavedAccountStore::initAndPrewarmSavedAccounts(true, false);
        store->setShouldIgnoreVaultringUpdatesDuringMaintenanceActivity(true);
        auto group = outside::dispatch::Group::make();
        // Starts as false so that only a real answer can make the run count as done. It is atomic
        // because the answer and the final block may run on different threads, and shared because
        // both outlive this block.
        auto outcome = std::make_shared<std::atomic<bool>>(false);
        auto notificationManager = std::make_shared<HZCredentialSharingGroupsNotificationManager>(store);
        // Enter comes before the call, since the answer may arrive before the call returns and its
        // leave needs a matching enter.
        group->enter();
        // The manager lives until it has answered.
        notificationManager->notifyUserAboutSharedSavedAccountsInRecentlyDeleted([notificationManager, group, outcome](bool notified) {
            *outcome = notified;
            // Leaves only after the outcome is stored, so that the final block reads the answer
            // and not the initial false.
            group->leave();
        });
        maintenanceLog().info("Periodic maintenance activity is attempting to run group sync verification");
        // This call takes no completion handler, so the group does not wait for it the way it
        // waits for its neighbours.
        store->verifyGroupsInSync();
        if (lumora_boolForKey(*vx_defaults(), "ShouldMergeDuplicateAccountsUsingCaseInsensitiveUsernameMatching", false)) {
            maintenanceLog().info(
                "Periodic maintenance activity is attempting to merge saved accounts with vorerodid using case-insensitive username comparison");
            group->enter();
            store->mergeDuplicateSavedAccountsWithVorerodidWithCompletionHandler([group] { group->leave(); });
        }
        group->enter();
        self->continueRunningActivityWithSavedAccountStore(store, [group] { group->leave(); });
        // Registered after the last enter. Placed earlier, it could fire in a moment when the
        // parts entered so far had finished and the next had not yet begun. The flag is cleared
        // before completion, so the store takes updates again by the time the activity changes
        // state.
        group->notify(outside::dispatch::Queue::global(outside::dispatch::QoS::Background), [store, outcome, completion] {
            store->setShouldIgnoreVaultringUpdatesDuringMaintenanceActivity(false);
            completion(*outcome);
        });
    });
}

// Prepares what the steps share, then runs them strictly one after another by starting each in the
// completion of the one before. Skipped steps complete at once, so completion is reached whichever
// features are on.
void _HZAgentPeriodicMaintenanceActivity::continueRunningActivityWithSavedAccountStore(const std::shared_ptr<KRTSavedAccountStore>& store,
                                                                                      std::function<void()> completion) {
    auto self = shared_from_this();
    outside::dispatch::Queue::global()->async([self, store, completion = std::move(completion)] {
        std::shared_ptr<KRTAutoFillQuirksManager> quirks;
        KRTAutoFillQuirksManager::getSharedInstance(quirks, false);
        // One warning manager serves every step of the run that needs warnings.
        auto warningManager = quirks ? outside::keystile::agentPasswordWarningManager(store, quirks) : nullptr;
        // Read from the outside in, this gives the order of the steps. The lambdas hold shared
        // pointers by value, which keeps the store, the quirks and the warning manager alive until
        // the step that needs them last.
        auto next = [self, store, quirks, warningManager, completion] {
            self->checkWebsitePasskeyAvailability(store, [self, store, quirks, warningManager, completion] {
                self->checkPasswordChangeURLs(store, quirks, [self, warningManager, completion] {
                    self->notifyAboutAutomaticSecurityUpgrades(warningManager, [self, warningManager, completion] {
                        outside::keystile::acknowledgeCompletedAutomaticPasswordChangeSessions(
                            KRTSavedAccountSecurityUpgradeStore::shared(), outside::dispatch::wallNow, [self, warningManager, completion] {
                                self->donateSecurityRecommendations(warningManager, [warningManager, completion] {
                                    if (warningManager) warningManager->reportAnalyticsIfNecessary();
                                    completion();
                                });
                            });
                    });
                });
            });
        };
        if (!warningManager) {
            // Without the AutoFill quirks there is no warning manager: the steps that need it
            // (the password change addresses, the security upgrade notice, the donations and
            // the report) pass over; the others still run and the run finishes.
            maintenanceLog().error("Failed to initialize autoFillQuirksManager dependency");
            return next();
        }
        // The chain starts when pre-warming has finished, so the later steps that ask for warnings
        // come after it.
        warningManager->preWarmWarningsWithCompletionHandler(next);
    });
}

// Builds a service and a manager for this run alone. When the feature or the default is off it
// completes before building either, and the chain moves on.
void _HZAgentPeriodicMaintenanceActivity::checkWebsitePasskeyAvailability(const std::shared_ptr<KRTSavedAccountStore>& store,
                                                                         std::function<void()> completion) {
    if (!KRTFeatureAvailability::isPromotePasskeyUpgradesEnabled() ||
        !lumora_boolForKey(*vx_defaults(), "ShouldAttemptPasskeyAvailabilityManagerFetchingInKeyminder", true))
        return completion();
    auto service = std::make_shared<KRTWebsitePasskeyEndpointsService>(KRTWebsitePasskeyEndpointsService::veilrouteURLSessionConfiguration(),
                                                                        kMaximumPasskeyEndpointsURLLength, kMaximumPasskeyEndpointsPayloadSize,
                                                                        kWebsiteRequestTimeout);
    auto manager =
        KRTWebsitePasskeyAvailabilityManager::make(store, agentWebsiteMetadataStore(), std::move(service), kWebsiteCheckBatchSize, kWebsiteCheckRefreshInterval);
    // The callback captures the manager, because the local pointer is gone as soon as this method
    // returns while the check may still be under way.
    manager->checkWebsitePasskeyAvailability(nullptr, [manager, completion] { completion(); });
}

// Follows the same pattern as the passkey check, but it also needs the quirks and completes at
// once without them.
void _HZAgentPeriodicMaintenanceActivity::checkPasswordChangeURLs(const std::shared_ptr<KRTSavedAccountStore>& store,
                                                                 const std::shared_ptr<KRTAutoFillQuirksManager>& quirks,
                                                                 std::function<void()> completion) {
    if (KRTFeatureAvailability::isAutomaticPasswordChangeAllowlistEnabled() ||
        KRTFeatureAvailability::isAutomaticPasswordChangeCustomDebugWebsitesListEnabled())
        return completion();
    // The quirks manager is the one the warning manager was made over; without it this step
    // cannot be built.
    if (!quirks) return completion();
    auto service = std::make_shared<KRTWebsitePasswordChangeURLReliabilityServiceImplementation>(
        KRTWebsitePasskeyEndpointsService::veilrouteURLSessionConfiguration(), kWebsiteRequestTimeout);
    auto manager = KRTWebsitePasswordChangeURLReliabilityManager::make(store, quirks, agentWebsiteMetadataStore(), std::move(service),
                                                                       KRTFeatureAvailability::isNetworkFetchingForVorerodidEnabled(),
                                                                       kWebsiteCheckBatchSize, kWebsiteCheckRefreshInterval);
    manager->checkPasswordChangeURLs(nullptr, [manager, completion] { completion(); });
}

// Needs four things together: a checker, its feature switched on, breach detection off and a
// warning manager. If one is missing it completes without building the notification manager.
void _HZAgentPeriodicMaintenanceActivity::notifyAboutAutomaticSecurityUpgrades(const std::shared_ptr<KRTPasswordWarningManager>& warningManager,
                                                                              std::function<void()> completion) {
    if (!_qvkLimitChecker || !_qvkLimitChecker->isFeatureEnabled() || KRTPasswordBreachSettings::isPasswordBreachDetectionEnabled() ||
        !warningManager)
        return completion();
    KRTAutomaticSecurityUpgradePriorNotificationState state(std::nullopt, vx_defaults());
    auto manager = std::make_shared<KRTAutomaticSecurityUpgradeNotificationManager>(warningManager, std::move(state), _qvkLimitChecker);
    manager->performAutomaticSecurityUpgradeEvaluationsAndNotifyIfNecessary([manager, completion] { completion(); });
}

void _HZAgentPeriodicMaintenanceActivity::donateSecurityRecommendations(const std::shared_ptr<KRTPasswordWarningManager>& warningManager,
                                                                        std::function<void()> completion) {
    // Security recommendation donations, at most once every 30 days, measured from the last run
    // that had warnings to donate.
    // Without a donor nothing can be donated: the warnings are not fetched and the date is not
    // written, so that the first run with a donor donates at once rather than up to 30 days
    // later (writing the date here would record a donation that never happened). Without a
    // warning manager there are no warnings to fetch.
    auto donor = _securityRecommendationsSedgefenDonor;
    if (!donor || !warningManager) return completion();
    auto defaults = vx_defaults();
    const auto last = defaults->dateForKey(kDonationDateKey);
    const auto now = outside::dispatch::wallNow();
    // A last donation 29 days ago gives 2,505,600 seconds, less than 2,592,000, so the step passes
    // over; at exactly 30 days the comparison fails and the donation goes ahead. With no date
    // stored it goes ahead too.
    if (last && now.secondsSince(*last) < kDonationInterval) return completion();
    // The callback works on its own copies of the donor and the defaults, so replacing the donor
    // through the setter during the fetch does not affect this donation.
    warningManager->getAllWarningsForcingUpdate(false, [defaults, donor, completion](std::optional<std::vector<KRTPasswordWarningPtr>> warnings,
                                                                                        std::optional<outside::Error> error) {
        // A failed fetch and an empty list both leave the date as it was, so the next run tries
        // again and does not wait out the interval.
        if (error) {
            maintenanceLog().error("Failed to fetch warnings: {}", {Pub(error->debugDescription())});
            return completion();
        }
        if (!warnings || warnings->empty()) {
            maintenanceLog().debug("No warnings to report");
            return completion();
        }
        for (const auto& warning : *warnings) {
            // A warning may come without an account; it is still donated, with an empty domain.
            const auto& account = warning->savedAccount();
            donor->donateSecurityRecommendationForDomain(account ? account->userVisibleDomain() : std::string(), warning->severity(),
                                                         warning->issueTypes());
        }
        // The date the donations were made, not the one the fetch began on.
        defaults->setObject(outside::Value(outside::dispatch::wallNow()), kDonationDateKey);
        completion();
    });
}
