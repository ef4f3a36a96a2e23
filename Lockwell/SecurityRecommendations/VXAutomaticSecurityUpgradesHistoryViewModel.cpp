/*
 * Turns the acknowledged sessions of the automatic password change manager into day groups for
 * display, and clears them on request. The groups are computed from the manager and the account
 * store at each call, so nothing here has to be kept in step with them. A view learns of a change
 * through a revision counter, raised by a watch that has to be set up again after it fires.
 * Clearing is a chain: the store deletes, the main queue takes over, the manager reloads, and the
 * caller is told last.
 */
#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesHistoryViewModel.h"

#include <algorithm>
#include <ctime>

#include "Lockwell/Model/VXAccountStore.h"
#include "Outside/Dispatch/Queue.h"

using UpgradeHistoryModel = VXAutomaticSecurityUpgradesHistoryViewModel;

UpgradeHistoryModel::VXAutomaticSecurityUpgradesHistoryViewModel()
    : VXAutomaticSecurityUpgradesHistoryViewModel(AccountStoreSource(VXDependencyKeyPaths::accountStore),
                                                  ManagerSource(VXDependencyKeyPaths::automaticPasswordChangeManager)) {}

UpgradeHistoryModel::VXAutomaticSecurityUpgradesHistoryViewModel(std::shared_ptr<VXAccountStore> accountStore,
                                                                 std::shared_ptr<VXAutomaticPasswordChangeManaging> manager)
    : VXAutomaticSecurityUpgradesHistoryViewModel(AccountStoreSource(VXDependencyKeyPaths::accountStore, std::move(accountStore)),
                                                  ManagerSource(VXDependencyKeyPaths::automaticPasswordChangeManager, std::move(manager))) {}

// The watch starts in the body because its callback takes a weak reference from self_, which must
// be set by then. self_ is declared last and so destroyed first: a callback still queued when the
// model goes away finds nothing to lock.
UpgradeHistoryModel::VXAutomaticSecurityUpgradesHistoryViewModel(AccountStoreSource accountStore, ManagerSource manager)
    : accountStore_(std::move(accountStore)),
      automaticPasswordChangeManager_(std::move(manager)),
      self_(std::make_shared<UpgradeHistoryModel*>(this)) {
    watchAcknowledgedSessions();
}

UpgradeHistoryModel::~VXAutomaticSecurityUpgradesHistoryViewModel() = default;

// Never null. With no manager in the source a new idle one stands in, so callers use the result
// without a check.
std::shared_ptr<VXAutomaticPasswordChangeManaging> UpgradeHistoryModel::manager() const {
    auto manager = automaticPasswordChangeManager_.get();
    return manager ? manager : std::make_shared<VXIdleAutomaticPasswordChangeManager>();
}

void UpgradeHistoryModel::watchAcknowledgedSessions() {
    auto manager = this->manager();
    acknowledgedSessionsTracking_ = outside::ObservationTracking::track([manager] { (void)manager->acknowledgedSessions(); },
                                                                        [weak = std::weak_ptr<UpgradeHistoryModel*>(self_)] {
                                                                            outside::dispatch::Queue::main()->async([weak] {
                                                                                // The lock keeps alive only the cell that holds the
                                                                                // model's address, not the model. The dereference
                                                                                // below relies on the model being destroyed on the
                                                                                // main queue too, so that it cannot vanish while
                                                                                // this block runs.
                                                                                auto self = weak.lock();
                                                                                if (!self) return;
                                                                                UpgradeHistoryModel& model = **self;
                                                                                model.setSessionStateRevision(model.sessionStateRevision() + 1);
                                                                                model.watchAcknowledgedSessions();
                                                                            });
                                                                        });
}

outside::Date UpgradeHistoryModel::startOfDay(outside::Date date) {
    const auto t = static_cast<std::time_t>(date.unixSeconds());
    std::tm parts{};
    localtime_r(&t, &parts);
    parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
    // Lets mktime work out whether summer time applies at midnight. If clocks went forward at
    // 02:00, a 15:00 date carries the summer flag; keeping it would turn 00:00 into 23:00 of the
    // day before.
    parts.tm_isdst = -1;
    return outside::Date::fromUnixSeconds(static_cast<double>(std::mktime(&parts)));
}

std::vector<UpgradeHistoryModel::DateGroup> UpgradeHistoryModel::dateGroups() const {
    // A view that reads the groups is drawn again when the revision is raised.
    registrar_.access(&sessionStateRevision_);
    std::vector<UpgradeSession> sessions;
    for (const auto& shared : manager()->acknowledgedSessions()) {
        const auto& stored = *shared;
        if (!stored.isFormatUnderstood()) {
            sessions.push_back({stored.id(), stored.startDate(), {}, false});
            continue;
        }
        std::vector<Entry> entries;
        for (const auto& task : stored.upgradeTasks()) {
            const auto accountStore = accountStore_.get();
            // Without an account store no entry can be built, so readable sessions drop out below
            // while unreadable ones are still listed.
            if (!accountStore) break;
            const auto& byUUID = accountStore->accountsBySavedAccountUUID();
            auto found = byUUID.find(task.savedAccountUUID());
            if (found == byUUID.end()) continue;
            entries.push_back(Entry{stored.id(), found->second, task.preferShowingUserName(), task.issueTypes(),
                                    VXAutomaticSecurityUpgradesViewModel::status(task, std::nullopt), false});
        }
        if (!entries.empty()) sessions.push_back({stored.id(), stored.startDate(), std::move(entries), true});
    }
    std::stable_sort(sessions.begin(), sessions.end(), [](const UpgradeSession& a, const UpgradeSession& b) {
        return a.date.secondsSinceReferenceDate > b.date.secondsSinceReferenceDate;
    });

    std::vector<DateGroup> groups;
    for (auto& session : sessions) {
        const outside::Date day = startOfDay(session.date);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const DateGroup& g) { return g.date == day; });
        // insert returns a valid iterator to the new group; the old one may dangle once the vector
        // grows.
        if (group == groups.end()) group = groups.insert(groups.end(), DateGroup{day, day, {}});
        const bool hasUnreadable =
            std::any_of(group->sessions.begin(), group->sessions.end(), [](const UpgradeSession& s) { return !s.isFormatUnderstood; });
        // Sessions arrive newest first, so the unreadable one already in the group is the newest
        // of its day. Skipping cannot leave a group empty, as it needs that earlier session.
        if (!session.isFormatUnderstood && hasUnreadable) continue;
        group->sessions.push_back(std::move(session));
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const DateGroup& a, const DateGroup& b) { return a.date.secondsSinceReferenceDate > b.date.secondsSinceReferenceDate; });
    return groups;
}

void UpgradeHistoryModel::clearHistory(Done done) {
    // The store answers on a queue of its own; the rest runs on the main queue, as the manager
    // and this model's caller are main-queue objects.
    KRTSavedAccountSecurityUpgradeStore::shared()->deleteAllAcknowledgedSessions(
        [manager = manager(), done = std::move(done)](outside::Result<void> deleted) mutable {
            outside::dispatch::Queue::main()->async([manager, done = std::move(done), deleted = std::move(deleted)]() mutable {
                if (!deleted.ok()) return done(std::move(deleted));
                // Success is reported only from the reload's callback, after the manager has dealt
                // with its past sessions.
                manager->loadPastSessionState([done = std::move(done)] { done({}); });
            });
        });
}
