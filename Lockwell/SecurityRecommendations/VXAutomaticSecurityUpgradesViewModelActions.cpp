/*
 * Connects the model to the network monitor, the password change manager and the account store,
 * and carries out the choices made on its screens. install() starts the loads and observations;
 * later manager changes arrive through managerStateDidChange(), which raises sessionStateRevision,
 * rebuilds the displayed results and arms the observation again. Choices such as fixDidBegin() and
 * neverSuggestFix() walk saved accounts one at a time and then hand the collected identifiers to
 * the manager. Long-lived callbacks hold the model weakly, while the manager and the caller's
 * completion are held strongly, so that work goes on when the model is gone.
 */
#include <memory>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeStatusText.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXAccountStoreSupport.h"
#include "Lockwell/SecurityRecommendations/VXAutomaticSecurityUpgradesViewModel.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Desktop/NetworkPathEvaluator.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

// The text is the key under which the flag is stored, so changing it would make a flag saved
// earlier impossible to find.
constexpr std::string_view kHasShownAutomaticSecurityUpgradesOnboardingKey = "hasShownAutomaticSecurityUpgradesOnboarding";

}  // namespace

// The model has to be owned by a shared_ptr before this runs, since shared_from_this() below
// throws std::bad_weak_ptr otherwise.
void VXAutomaticSecurityUpgradesViewModel::install() {
    // The callback is weak because the model holds the monitor: a strong capture could keep both
    // alive through each other.
    networkPathMonitor_->start(outside::dispatch::Queue::main(),
                               [weak = weak_from_this()](const std::optional<outside::desktop::NetworkPathMonitor::Path>& path) {
                                   if (auto self = weak.lock()) self->handleNetworkPathUpdate(path);
                               });
    // Each task holds the model until it finishes, the manager's answer included (none when the
    // model is a plain value).
    auto manager = this->manager();
    outside::lockwell::onMain([manager, self = weak_from_this().lock()] { manager->refreshRecommendations([self] {}); });
    // Asks for past sessions only when the manager has no finished bulk session to show.
    loadPastSessionStateIfNeeded();
    outside::lockwell::onMain([self = shared_from_this()] { self->loadUserEmailAddresses(); });
    // Phases and task results of the running session, the recommendations and past sessions
    // show on the screens as they come.
    armManagerObservation();
    observeAccountChanges();
}

// A missing path says nothing about the connection, so the last known state stays. Any status
// other than satisfied counts as offline.
void VXAutomaticSecurityUpgradesViewModel::handleNetworkPathUpdate(const std::optional<outside::desktop::NetworkPathMonitor::Path>& path) {
    if (!path) return;
    const bool offline = path->status != outside::desktop::NetworkPathMonitor::Status::satisfied;
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), offline] {
        // Setting only on a difference spares the observers of isOffline a notification when, say,
        // one satisfied path follows another.
        if (auto self = weak.lock(); self && self->isOffline.get() != offline) self->isOffline.set(offline);
    });
}

// Without a store there is nothing to follow, and the result sections are then not updated from
// here. The subscription is kept in subscriptions_ so that it outlasts this call.
void VXAutomaticSecurityUpgradesViewModel::observeAccountChanges() {
    const auto store = accountStore();
    if (!store) return;
    subscriptions_.insert(std::make_shared<outside::Subscription>(
        store->accounts.observe([weak = weak_from_this()](const std::vector<VXAccount>&, const std::vector<VXAccount>& accounts) {
            if (auto self = weak.lock()) self->updateResultSections(accounts);
        })));
}

// Runs inside the tracking set up by armManagerObservation(). A manager property that the screens
// depend on has to be read here too, or its changes will not reach managerStateDidChange().
void VXAutomaticSecurityUpgradesViewModel::trackManagerState() const {
    const auto manager = this->manager();
    // Read only to be followed: a change of any of them is one change of the session state.
    (void)manager->lastUnacknowledgedSession();
    (void)manager->hasLoadedSessionStateAndRecommendations();
    (void)manager->hasSessionsInHistory();
    (void)manager->automaticPasswordChangeRecommendations();
    (void)manager->isStopping();
    (void)manager->accountInProcessing();
    (void)manager->currentPhase();
}

// Follows the manager until the next change; managerStateDidChange() calls this again to follow
// the one after. The change callback is weak because the model itself stores the tracking.
void VXAutomaticSecurityUpgradesViewModel::armManagerObservation() {
    managerTracking_ = outside::ObservationTracking::track([this] { trackManagerState(); },
                                                           [weak = weak_from_this()] {
                                                               if (auto self = weak.lock()) self->managerStateDidChange();
                                                           });
}

void VXAutomaticSecurityUpgradesViewModel::managerStateDidChange() {
    // May be told on any thread; the model is the main queue's.
    outside::dispatch::Queue::main()->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // The number has no meaning of its own: going from 4 to 5 merely makes whatever reads the
        // revision evaluate again.
        self->sessionStateRevision.set(self->sessionStateRevision.get() + 1);
        self->refreshDisplayedResults(outside::Date::now());
        // Armed last, so that the tracked properties are read afresh after the results have been
        // rebuilt.
        self->armManagerObservation();
    });
}

void VXAutomaticSecurityUpgradesViewModel::loadUserEmailAddresses() {
    // Held until the addresses have come (none when the model is a plain value).
    mailAccountUsernames([self = weak_from_this().lock()](KRTOrderedSet<std::string> names) {
        if (self) self->userEmailAddresses.set(std::move(names));
    });
}

void VXAutomaticSecurityUpgradesViewModel::loadPastSessionStateIfNeeded() {
    // A finished bulk session already in the manager is kept; loading past state is for when there
    // is none.
    if (this->manager()->hasFinishedSession(VXAutomaticPasswordChangeManaging::TriggerEvent::bulkSecurityUpgrade)) return;
    auto manager = this->manager();
    outside::lockwell::onMain([manager, self = weak_from_this().lock()] { manager->loadPastSessionState([self] {}); });
}

// Uses the defaults given to the model when there are some, else the shared ones. The flag is
// stored before the onboarding is hidden.
void VXAutomaticSecurityUpgradesViewModel::completeOnboarding() {
    (passwordManagerDefaults_ ? passwordManagerDefaults_ : vx_defaults())->setBool(true, kHasShownAutomaticSecurityUpgradesOnboardingKey);
    isShowingOnboarding.set(false);
}

// Starts a fix by telling the manager which recommendations to leave out. A scoped model first
// drops the results of the completed session and works on its own list; otherwise the manager's
// current list is used.
void VXAutomaticSecurityUpgradesViewModel::fixDidBegin(Done done) {
    Recommendations recommendations;
    if (scopedRecommendations_) {
        // The old session is acknowledged and its results are emptied before scopedFixStarted and
        // the revision change, so observers of those two find no leftovers of the earlier run.
        this->manager()->acknowledgeCompletedSession();
        displayedResultsByID.set({});
        sectionByID.set({});
        scopedFixStarted.set(true);
        sessionStateRevision.set(sessionStateRevision.get() + 1);
        if (onScopedFixDidBegin_) onScopedFixDidBegin_();
        recommendations = *scopedRecommendations_;
    } else {
        recommendations = this->manager()->automaticPasswordChangeRecommendations();
    }
    // Removes the selected ones, so what remains is what to skip. With A, B and C listed and only
    // B not selected, A and C are erased and B's identifier is saved as skipped.
    std::erase_if(recommendations, [&](const VXSecurityRecommendation& r) { return isSelected(r.id()); });

    // Shared because the steps and the final save run after this function may have returned.
    auto skipped = std::make_shared<std::set<std::string>>();
    auto store = accountStore();
    outside::lockwell::forEachInTurn(
        recommendations.size(),
        [recommendations, skipped, store](std::size_t i, std::function<void()> next) {
            const auto& savedAccount = recommendations[i].savedAccount();
            // A recommendation that cannot get an identifier is passed over. Every path has to
            // call next, or the walk stops and the skipped accounts are never saved.
            if (!store || !store->savedAccountStore() || !savedAccount) {
                next();
                return;
            }
            store->uniqueIdentifierCreatingIfNecessary(savedAccount, [skipped, next](std::optional<std::string> id) {
                // When no identifier could be had the account is left out of the skipped set, and
                // the walk still goes on.
                if (id) skipped->insert(*id);
                next();
            });
        },
        // The model may be gone by the time the saves finish (a scoped fix's model is replaced
        // as soon as the next one is asked for): only the caller's completion outlives it.
        [weak = weak_from_this(), manager = this->manager(), skipped, done = std::move(done)] {
            // Called even with an empty set. The deselection is cleared only once the save has
            // answered, and done runs whether or not the model still exists.
            manager->saveSkippedAccounts(*skipped, [weak, done] {
                if (auto self = weak.lock()) self->deselectedRecommendationIDs.set({});
                if (done) done();
            });
        });
}

// Marks the accounts' saved records as not to be upgraded automatically, takes them out of the
// skipped accounts and refreshes the recommendations. done, when given, also runs on the early
// returns, where there is nothing to change.
void VXAutomaticSecurityUpgradesViewModel::neverSuggestFix(const std::set<std::string>& accountIDs, Done done) {
    auto finish = [done] {
        if (done) done();
    };
    if (accountIDs.empty() || !accountStore()) return finish();
    std::vector<KRTSavedAccountPtr> savedAccounts;
    std::set<std::string> ids;
    for (const auto& account : accountStore()->accountsForIDs(accountIDs)) {
        // Mock accounts, and accounts without a saved record, have nothing to store the choice in
        // and are left out.
        if (account.isMock()) continue;
        if (auto record = account.savedAccount()) {
            savedAccounts.push_back(record);
            ids.insert(account.id());
        }
    }
    if (savedAccounts.empty()) return finish();
    // Hidden before the saves begin, so the recommendations need not wait for the store. This
    // takes account ids, while the skipped set further down is keyed by the records' unique
    // identifiers.
    this->manager()->hideRecommendations(ids);

    auto store = accountStore()->savedAccountStore();
    auto manager = this->manager();
    outside::lockwell::forEachInTurn(
        savedAccounts.size(),
        [savedAccounts, store](std::size_t i, std::function<void()> next) {
            if (!store) return next();
            // Starts from the stored info, so fields other than the three set below keep their
            // values; a record without info gets a default one.
            KRTAutomaticSecurityUpgradeInfo info = savedAccounts[i]->automaticSecurityUpgradeInfo().value_or(KRTAutomaticSecurityUpgradeInfo{});
            info.supportsAutomaticUpgrades = false;
            info.lastUpgradeError.reset();
            info.lastUpgradeErrorDate.reset();
            store->saveAutomaticSecurityUpgradeInfo(info, savedAccounts[i], [next](KRTSavedAccountPtr) { next(); });
        },
        [savedAccounts, manager, finish] {
            std::set<std::string> uuids;
            for (const auto& record : savedAccounts) {
                // A record with an empty identifier cannot be looked up among the skipped
                // accounts, so it is not passed on.
                if (!record->uniqueIdentifier().empty()) uuids.insert(record->uniqueIdentifier());
            }
            auto refresh = [manager, finish] { manager->refreshRecommendations(finish); };
            // With no identifiers to remove the refresh runs directly; otherwise it waits for the
            // removal, so that the new recommendations are worked out from the updated skipped
            // set.
            if (uuids.empty()) return refresh();
            manager->removeSkippedAccounts(uuids, refresh);
        });
}

// Gives the recommended saved accounts their identifiers. With no records or no store, done runs
// at once and isCreatingAccountIdentifiers is left untouched.
void VXAutomaticSecurityUpgradesViewModel::createAccountIdentifiersIfNeeded(Done done) {
    std::vector<KRTSavedAccountPtr> savedAccounts;
    for (const auto& r : this->manager()->automaticPasswordChangeRecommendations()) {
        if (r.savedAccount()) savedAccounts.push_back(r.savedAccount());
    }
    if (savedAccounts.empty() || !accountStore() || !accountStore()->savedAccountStore()) {
        if (done) done();
        return;
    }
    // Raised before the request, so that a completion that comes at once still finds it set and
    // clears it last.
    isCreatingAccountIdentifiers.set(true);
    accountStore()->createUniqueIdentifiersIfNecessary(savedAccounts, [weak = weak_from_this(), done] {
        if (auto self = weak.lock()) self->isCreatingAccountIdentifiers.set(false);
        if (done) done();
    });
}

void VXAutomaticSecurityUpgradesViewModel::deleteAccounts(const std::vector<VXAccount>& accounts) {
    if (accountStore()) accountStore()->deleteAccounts(accounts, nullptr);
    // Clears the whole deselection, not just the entries of the deleted accounts, and does so
    // without a store too.
    deselectedRecommendationIDs.set({});
}

void VXAutomaticSecurityUpgradesViewModel::setAccountIDToPresent(std::optional<std::string> accountID) {
    // Written before the update, which reads accountIDToPresent_ to find the account.
    registrar_.write(accountIDToPresent_, std::move(accountID));
    updatePresentedDetailViewModel();
}

void VXAutomaticSecurityUpgradesViewModel::updatePresentedDetailViewModel() {
    std::optional<VXAccount> account;
    // An id with no account, or with a recently deleted one, gives no details: the presented model
    // becomes null although the id stays set.
    if (accountIDToPresent_ && accountStore()) account = accountStore()->account(*accountIDToPresent_, /*includingRecentlyDeleted=*/false);
    if (!account) {
        presentedDetailViewModel.set(nullptr);
        return;
    }
    auto details = VXCombinedAccountDetailsModel::make(std::move(*account));
    // Details opened over the fix screens offer no automatic change of their own.
    details->canPerformAutomaticUpgrade.set(false);
    // Published last, so observers receive the details with the automatic change already turned
    // off.
    presentedDetailViewModel.set(std::move(details));
}
