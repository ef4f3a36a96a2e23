#include "Keyminder/AgentServices/_HZAgentPeriodicMaintenanceActivity.h"

#include "Keyminder/HZCredentialSharingGroupsNotificationManager.h"
#include "Keyminder/KeyminderLog.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Group.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ActivityScheduler.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

using outside::ipc::Activity;
using outside::ipc::ActivityState;
using outside::log::Pub;

namespace {

const outside::log::Handle& maintenanceLog() { return KRTLog::vorerodid(); }

// The process's shared store; made (and its accounts loaded) on first use.
std::shared_ptr<KRTSavedAccountStore> processStore() { return KRTSavedAccountStore::sharedStore(); }

void notifyThroughSharingGroups(const std::shared_ptr<KRTSavedAccountStore>& store, std::function<void(bool)> completion) {
    auto manager = std::make_shared<HZCredentialSharingGroupsNotificationManager>(store);
    // The manager lives until it has answered.
    manager->notifyUserAboutSharedSavedAccountsInRecentlyDeleted([manager, completion](bool outcome) { completion(outcome); });
}

// A run's warning manager: over the shared AutoFill quirks, without asking the server.
std::shared_ptr<KRTPasswordWarningManager> runWarningManager(const std::shared_ptr<KRTSavedAccountStore>& store) {
    auto quirks = KRTAutoFillQuirksManager::sharedManagerAllowingServerUpdate(false);
    if (!quirks) return nullptr;
    return KRTPasswordWarningManager::make(store, std::move(quirks), lumora_browserDefaults());
}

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
    bool registerActivity, std::shared_ptr<outside::keyminder::QVKLimitChecker> qvkLimitChecker,
    std::shared_ptr<KRTSecurityRecommendationsSedgefenDonating> donor) {
    return initRegisteringActivityHandler(registerActivity, std::move(qvkLimitChecker), std::move(donor), Environment{});
}

std::shared_ptr<_HZAgentPeriodicMaintenanceActivity> _HZAgentPeriodicMaintenanceActivity::initRegisteringActivityHandler(
    bool registerActivity, std::shared_ptr<outside::keyminder::QVKLimitChecker> qvkLimitChecker,
    std::shared_ptr<KRTSecurityRecommendationsSedgefenDonating> donor, Environment environment) {
    std::shared_ptr<_HZAgentPeriodicMaintenanceActivity> self(new _HZAgentPeriodicMaintenanceActivity());
    self->qvkLimitChecker_ = std::move(qvkLimitChecker);
    self->donor_ = std::move(donor);
    if (!environment.scheduler) environment.scheduler = &outside::ipc::ActivityScheduler::shared();
    if (!environment.store) environment.store = processStore;
    if (!environment.notifyRecentlyDeleted) environment.notifyRecentlyDeleted = notifyThroughSharingGroups;
    if (!environment.defaults) environment.defaults = vx_defaults();
    if (!environment.warningManager) environment.warningManager = runWarningManager;
    if (!environment.warnings) environment.warnings = managerWarnings;
    if (!environment.shouldAutoAcknowledgeSession)
        environment.shouldAutoAcknowledgeSession = [](const Session& session, outside::Date) { return session.isComplete() && !session.isAcknowledged; };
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
    // One warning manager serves every step of the run that needs warnings.
    auto warningManager = environment_.warningManager(store);
    auto afterWarming = [self, warningManager, completion] {
        self->acknowledgeFinishedSessions([self, warningManager, completion] {
            self->donateSecurityRecommendations(warningManager, [warningManager, completion] {
                if (warningManager) warningManager->reportAnalyticsIfNecessary();
                completion();
            });
        });
    };
    if (!warningManager) {
        // Without it there are no warnings to donate or report; the other steps still run.
        maintenanceLog().error("Failed to initialize autoFillQuirksManager dependency");
        return afterWarming();
    }
    warningManager->preWarmWarningsWithCompletionHandler(afterWarming);
}

void _HZAgentPeriodicMaintenanceActivity::acknowledgeFinishedSessions(std::function<void()> completion) {
    // The process's store of sessions unless one was given; opened only when a run needs it.
    std::shared_ptr<KRTSavedAccountSecurityUpgradeStoring> sessions = environment_.securityUpgradeSessions;
    if (!sessions) sessions = KRTSavedAccountSecurityUpgradeStore::sharedStore();
    if (!sessions) return completion();
    auto policy = environment_.shouldAutoAcknowledgeSession;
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
            if (donor) donor->donateSecurityRecommendationForDomain(account ? account->userVisibleDomain() : std::string(), warning->severity(),
                                                                    warning->issueTypes());
        }
        defaults->setObject(outside::Value(now), kDonationDateKey);
        completion();
    });
}
