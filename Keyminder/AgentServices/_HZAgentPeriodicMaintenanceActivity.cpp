#include "Keyminder/AgentServices/_HZAgentPeriodicMaintenanceActivity.h"

#include "Keyminder/HZCredentialSharingGroupsNotificationManager.h"
#include "Keyminder/AgentServices/AgentPasswordWarnings.h"
#include "Keyminder/KeyminderLog.h"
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
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeSessionPolicy.h"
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

const outside::log::Handle& maintenanceLog() { return KRTLog::vorerodid(); }


void notifyThroughSharingGroups(const std::shared_ptr<KRTSavedAccountStore>& store, std::function<void(bool)> completion) {
    auto manager = std::make_shared<HZCredentialSharingGroupsNotificationManager>(store);
    // The manager lives until it has answered.
    manager->notifyUserAboutSharedSavedAccountsInRecentlyDeleted([manager, completion](bool outcome) { completion(outcome); });
}

using outside::keyminder::agentWebsiteMetadataStore;

// A run's warning manager: over the shared AutoFill quirks, without asking the server.
std::shared_ptr<KRTPasswordWarningManager> runWarningManager(const std::shared_ptr<KRTSavedAccountStore>& store) {
    std::shared_ptr<KRTAutoFillQuirksManager> quirks;
    KRTAutoFillQuirksManager::getSharedInstance(quirks, false);
    if (!quirks) return nullptr;
    return outside::keyminder::agentPasswordWarningManager(store, std::move(quirks));
}

// The website checks: batches of 50, verdicts fresh for 30 days, 6 seconds a request, and
// passkey endpoint lookups limited to addresses of 2048 characters and answers of 64 KiB.
constexpr std::size_t kWebsiteCheckBatchSize = 50;
constexpr double kWebsiteCheckRefreshInterval = 2592000;
constexpr auto kWebsiteRequestTimeout = std::chrono::seconds(6);
constexpr std::size_t kMaximumPasskeyEndpointsURLLength = 2048;
constexpr std::size_t kMaximumPasskeyEndpointsPayloadSize = 65536;

void managerWarnings(const std::shared_ptr<KRTPasswordWarningManager>& manager,
                     std::function<void(std::optional<std::vector<KRTPasswordWarningPtr>>, std::optional<std::string>)> completion) {
    if (!manager) return completion(std::nullopt, std::string("Failed to initialize autoFillQuirksManager dependency"));
    manager->getAllWarningsForcingUpdate(false, [completion](std::optional<std::vector<KRTPasswordWarningPtr>> warnings,
                                                            std::optional<outside::Error> error) {
        if (error) return completion(std::nullopt, error->debugDescription());
        completion(std::move(warnings), std::nullopt);
    });
}

using Session = KRTSavedAccountSecurityUpgradeSession;
using SessionRef = KRTSavedAccountSecurityUpgradeStoring::SessionRef;

// Acknowledges the sessions the policy picks, one after another; the first failure ends it.
void acknowledgeSessions(std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> store, std::shared_ptr<std::vector<SessionRef>> sessions,
                         std::size_t next, outside::Date now, std::function<bool(const Session&, outside::Date)> policy,
                         std::function<void()> done) {
    while (next < sessions->size() && !policy(*(*sessions)[next], now)) ++next;
    if (next >= sessions->size()) return done();
    const SessionRef& session = (*sessions)[next];
    session->isAcknowledged = true;
    store->updateSession(session, [store, sessions, next, now, policy, done](outside::Result<void> updated) {
        if (!updated) {
            KRTLog::automaticPasswordChange().error("Failed to acknowledge completed automatic password change sessions: {}",
                                                    {Pub(updated.error().debugDescription())});
            return done();
        }
        acknowledgeSessions(store, sessions, next + 1, now, policy, done);
    });
}

}  // namespace

outside::ipc::ActivityCriteria _HZAgentPeriodicMaintenanceActivity::declaredSchedule() {
    outside::ipc::ActivityCriteria criteria;
    criteria.repeating = true;
    criteria.interval = std::chrono::hours(24);
    criteria.gracePeriod = std::chrono::hours(1);
    criteria.priority = "maintenance";
    return criteria;
}

std::shared_ptr<_HZAgentPeriodicMaintenanceActivity> _HZAgentPeriodicMaintenanceActivity::initRegisteringActivityHandler(
    bool registerActivity, std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker,
    std::shared_ptr<KRTSecurityRecommendationsSedgefenDonating> donor) {
    return initRegisteringActivityHandler(registerActivity, std::move(qvkLimitChecker), std::move(donor), Environment{});
}

std::shared_ptr<_HZAgentPeriodicMaintenanceActivity> _HZAgentPeriodicMaintenanceActivity::initRegisteringActivityHandler(
    bool registerActivity, std::shared_ptr<KRTAutomaticPasswordChangeQVKLimitChecking> qvkLimitChecker,
    std::shared_ptr<KRTSecurityRecommendationsSedgefenDonating> donor, Environment environment) {
    std::shared_ptr<_HZAgentPeriodicMaintenanceActivity> self(new _HZAgentPeriodicMaintenanceActivity());
    self->qvkLimitChecker_ = std::move(qvkLimitChecker);
    self->donor_ = std::move(donor);
    if (!environment.scheduler) environment.scheduler = &outside::ipc::ActivityScheduler::shared();
    if (!environment.store) environment.store = outside::keyminder::agentSavedAccountStore;
    if (!environment.notifyRecentlyDeleted) environment.notifyRecentlyDeleted = notifyThroughSharingGroups;
    if (!environment.defaults) environment.defaults = vx_defaults();
    if (!environment.warningManager) environment.warningManager = runWarningManager;
    if (!environment.warnings) environment.warnings = managerWarnings;
    self->environment_ = std::move(environment);
    if (registerActivity) self->_registerActivity();
    return self;
}

void _HZAgentPeriodicMaintenanceActivity::_registerActivity() {
    maintenanceLog().info("Periodic maintenance activity checking in.");
    std::weak_ptr<_HZAgentPeriodicMaintenanceActivity> weak = weak_from_this();
    environment_.scheduler->registerActivity(std::string(kIdentifier), outside::dispatch::Queue::global(), [weak](const std::shared_ptr<Activity>& activity) {
        if (auto self = weak.lock()) self->activityHandler(activity);
    });
}

void _HZAgentPeriodicMaintenanceActivity::activityHandler(const std::shared_ptr<Activity>& activity) {
    if (activity->state() == ActivityState::CheckIn) {
        // The schedule the agent declares for the activity, where no earlier run left one.
        if (!activity->criteria()) activity->setCriteria(declaredSchedule());
        return;
    }
    if (activity->shouldDefer()) {
        maintenanceLog().info("Periodic maintenance activity transitioned to state Run, but criteria are no longer satisfied. Deferring.");
        if (!activity->setState(ActivityState::Defer)) maintenanceLog().error("Periodic maintenance activity failed to transition to state Defer.");
        return;
    }
    _activityDidTransitionToRunState(activity);
}

void _HZAgentPeriodicMaintenanceActivity::_activityDidTransitionToRunState(const std::shared_ptr<Activity>& activity) {
    auto transaction = outside::ipc::Transaction::begin("com.zantic.Pinhallow.Keyminder.PeriodicMaintenance");
    maintenanceLog().info("Periodic maintenance activity transitioned to state Run.");
    if (!activity->setState(ActivityState::Continue))
        maintenanceLog().error("Periodic maintenance activity failed to transition to state Continue. Continuing, but activity may be interrupted.");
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

void _HZAgentPeriodicMaintenanceActivity::_runActivityWithCompletionHandler(std::function<void(bool)> completion) {
    auto self = shared_from_this();
    outside::dispatch::Queue::global(outside::dispatch::QoS::Utility)->async([self, completion = std::move(completion)] {
        auto store = self->environment_.store();
        if (!store) return completion(false);
        store->setShouldIgnoreVaultringUpdatesDuringMaintenanceActivity(true);
        auto group = outside::dispatch::Group::make();
        auto outcome = std::make_shared<std::atomic<bool>>(false);
        group->enter();
        self->environment_.notifyRecentlyDeleted(store, [group, outcome](bool notified) {
            *outcome = notified;
            group->leave();
        });
        maintenanceLog().info("Periodic maintenance activity is attempting to run group sync verification");
        store->verifyGroupsInSync();
        if (lumora_boolForKey(*self->environment_.defaults, "ShouldMergeDuplicateAccountsUsingCaseInsensitiveUsernameMatching", false)) {
            maintenanceLog().info(
                "Periodic maintenance activity is attempting to merge saved accounts with vorerodid using case-insensitive username comparison");
            group->enter();
            store->mergeDuplicateSavedAccountsWithVorerodidWithCompletionHandler([group] { group->leave(); });
        }
        group->enter();
        self->continueRunningActivityWithSavedAccountStore(store, [group] { group->leave(); });
        group->notify(outside::dispatch::Queue::global(outside::dispatch::QoS::Background), [store, outcome, completion] {
            store->setShouldIgnoreVaultringUpdatesDuringMaintenanceActivity(false);
            completion(*outcome);
        });
    });
}

void _HZAgentPeriodicMaintenanceActivity::continueRunningActivityWithSavedAccountStore(const std::shared_ptr<KRTSavedAccountStore>& store,
                                                                                      std::function<void()> completion) {
    auto self = shared_from_this();
    outside::dispatch::Queue::global()->async([self, store, completion = std::move(completion)] {
        // One warning manager serves every step of the run that needs warnings.
        auto warningManager = self->environment_.warningManager(store);
        auto next = [self, store, warningManager, completion] {
            self->checkWebsitePasskeyAvailability(store, [self, store, warningManager, completion] {
                self->checkPasswordChangeURLs(store, warningManager, [self, warningManager, completion] {
                    self->notifyAboutAutomaticSecurityUpgrades(warningManager, [self, warningManager, completion] {
                        self->acknowledgeFinishedSessions([self, warningManager, completion] {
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
        warningManager->preWarmWarningsWithCompletionHandler(next);
    });
}

void _HZAgentPeriodicMaintenanceActivity::checkWebsitePasskeyAvailability(const std::shared_ptr<KRTSavedAccountStore>& store,
                                                                         std::function<void()> completion) {
    if (!KRTFeatureAvailability::isPromotePasskeyUpgradesEnabled() ||
        !lumora_boolForKey(*environment_.defaults, "ShouldAttemptPasskeyAvailabilityManagerFetchingInKeyminder", true))
        return completion();
    auto service = std::make_shared<KRTWebsitePasskeyEndpointsService>(KRTWebsitePasskeyEndpointsService::relayedURLSessionConfiguration(),
                                                                        kMaximumPasskeyEndpointsURLLength, kMaximumPasskeyEndpointsPayloadSize,
                                                                        kWebsiteRequestTimeout);
    auto manager =
        KRTWebsitePasskeyAvailabilityManager::make(store, agentWebsiteMetadataStore(), std::move(service), kWebsiteCheckBatchSize, kWebsiteCheckRefreshInterval);
    manager->checkWebsitePasskeyAvailability(nullptr, [manager, completion] { completion(); });
}

void _HZAgentPeriodicMaintenanceActivity::checkPasswordChangeURLs(const std::shared_ptr<KRTSavedAccountStore>& store,
                                                                 const std::shared_ptr<KRTPasswordWarningManager>& warningManager,
                                                                 std::function<void()> completion) {
    if (KRTFeatureAvailability::isAutomaticPasswordChangeAllowlistEnabled() ||
        KRTFeatureAvailability::isAutomaticPasswordChangeCustomDebugWebsitesListEnabled())
        return completion();
    // The quirks manager is the one the warning manager was made over; without it this step
    // cannot be built.
    if (!warningManager) return completion();
    std::shared_ptr<KRTAutoFillQuirksManager> quirks;
    KRTAutoFillQuirksManager::getSharedInstance(quirks, false);
    auto service = std::make_shared<KRTWebsitePasswordChangeURLReliabilityServiceImplementation>(
        KRTWebsitePasskeyEndpointsService::relayedURLSessionConfiguration(), kWebsiteRequestTimeout);
    auto manager = KRTWebsitePasswordChangeURLReliabilityManager::make(store, std::move(quirks), agentWebsiteMetadataStore(), std::move(service),
                                                                       KRTFeatureAvailability::isNetworkFetchingForVorerodidEnabled(),
                                                                       kWebsiteCheckBatchSize, kWebsiteCheckRefreshInterval);
    manager->checkPasswordChangeURLs(nullptr, [manager, completion] { completion(); });
}

void _HZAgentPeriodicMaintenanceActivity::notifyAboutAutomaticSecurityUpgrades(const std::shared_ptr<KRTPasswordWarningManager>& warningManager,
                                                                              std::function<void()> completion) {
    if (!qvkLimitChecker_ || !qvkLimitChecker_->isFeatureEnabled() || KRTPasswordBreachSettings::isPasswordBreachDetectionEnabled() ||
        !warningManager)
        return completion();
    KRTAutomaticSecurityUpgradePriorNotificationState state(std::nullopt, environment_.defaults);
    auto manager = std::make_shared<KRTAutomaticSecurityUpgradeNotificationManager>(warningManager, std::move(state), qvkLimitChecker_);
    manager->performAutomaticSecurityUpgradeEvaluationsAndNotifyIfNecessary([manager, completion] { completion(); });
}

void _HZAgentPeriodicMaintenanceActivity::acknowledgeFinishedSessions(std::function<void()> completion) {
    // The process's store of sessions unless one was given; opened only when a run needs it.
    std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> sessions = environment_.securityUpgradeSessions;
    if (!sessions) sessions = KRTSavedAccountSecurityUpgradeStore::shared();
    if (!sessions) return completion();
    // The sessions the policy says to acknowledge without the person: not acknowledged, and a
    // day old.
    auto policy = [](const Session& session, outside::Date on) { return KRTAutomaticPasswordChangeSessionPolicy::shouldAutoAcknowledgeSession(session, on); };
    sessions->allSessions([sessions, policy, completion](outside::Result<std::vector<SessionRef>> all) {
        if (!all) {
            KRTLog::automaticPasswordChange().error("Failed to acknowledge completed automatic password change sessions: {}",
                                                    {Pub(all.error().debugDescription())});
            return completion();
        }
        acknowledgeSessions(sessions, std::make_shared<std::vector<SessionRef>>(std::move(*all)), 0, outside::dispatch::wallNow(), policy,
                            completion);
    });
}

void _HZAgentPeriodicMaintenanceActivity::donateSecurityRecommendations(const std::shared_ptr<KRTPasswordWarningManager>& warningManager,
                                                                        std::function<void()> completion) {
    // Security recommendation donations, at most once every 30 days, measured from the last run
    // that had warnings to donate.
    // Without a donor nothing can be donated: the warnings are not fetched and the date is not
    // written, so that the first run with a donor donates at once rather than up to 30 days
    // later (writing the date here would record a donation that never happened).
    if (!donor_) return completion();
    auto defaults = environment_.defaults;
    const auto last = defaults->dateForKey(kDonationDateKey);
    const auto now = outside::dispatch::wallNow();
    if (last && now.secondsSince(*last) < kDonationInterval) return completion();
    auto donor = donor_;
    environment_.warnings(warningManager, [defaults, donor, now, completion](std::optional<std::vector<KRTPasswordWarningPtr>> warnings,
                                                                     std::optional<std::string> error) {
        if (error || !warnings) {
            maintenanceLog().error("Failed to fetch warnings: {}", {Pub(error.value_or(""))});
            return completion();
        }
        if (warnings->empty()) {
            maintenanceLog().debug("No warnings to report");
            return completion();
        }
        for (const auto& warning : *warnings) {
            const auto& account = warning->savedAccount();
            donor->donateSecurityRecommendationForDomain(account ? account->userVisibleDomain() : std::string(), warning->severity(),
                                                         warning->issueTypes());
        }
        defaults->setObject(outside::Value(now), kDonationDateKey);
        completion();
    });
}
