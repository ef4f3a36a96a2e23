/*
 * Turns the store's warnings into the rows on screen through a fixed chain. reloadRecommendations
 * takes the table by severity and works out which warnings were resolved, updateRecommendations
 * orders and indexes the result, and updateListedRecommendations picks what is listed, directly or
 * through startSearch. Store publications, the switch for hidden rows and the search text each
 * enter that chain at a different step, so a later step relies on what the earlier ones last
 * wrote. Hiding and unhiding go to the store first and then run the chain again from
 * updateRecommendations.
 */
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"

#include <algorithm>
#include <iterator>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

// The person's choice is stored under this key, so renaming it would make an existing choice read
// as the default, false.
constexpr std::string_view kShowHiddenRecommendationsKey = "VXShowHiddenRecommendations";
using Status = VXSecurityRecommendation::Status;

}  // namespace

std::shared_ptr<VXAppSecurityRecommendationsModel> VXAppSecurityRecommendationsModel::make() {
    // Plain new is used because the constructor is private and std::make_shared could not call it.
    std::shared_ptr<VXAppSecurityRecommendationsModel> model(new VXAppSecurityRecommendationsModel(
        AccountStoreSource(VXDependencyKeyPaths::accountStore), DefaultsSource(VXDependencyKeyPaths::appDefaults),
        QuirksManagerSource(VXDependencyKeyPaths::autoFillQuirksManager), std::nullopt));
    model->automaticUpgradesModel.set(VXAutomaticSecurityUpgradesViewModel::make());
    model->historyViewModel.set(std::make_shared<VXAutomaticSecurityUpgradesHistoryViewModel>());
    model->install();
    return model;
}

std::shared_ptr<VXAppSecurityRecommendationsModel> VXAppSecurityRecommendationsModel::make(std::shared_ptr<VXAccountStore> accountStore,
                                                                                           std::shared_ptr<outside::Defaults> appDefaults,
                                                                                           std::shared_ptr<VXAutomaticPasswordChangeManaging> manager,
                                                                                           std::shared_ptr<KRTAutoFillQuirksManager> autoFillQuirksManager) {
    // The store is copied here before the next statement moves it away; taken afterwards, the fix
    // models would be given a null store.
    GivenUpgradeSources given{accountStore, manager};
    std::shared_ptr<VXAppSecurityRecommendationsModel> model(new VXAppSecurityRecommendationsModel(
        AccountStoreSource(VXDependencyKeyPaths::accountStore, std::move(accountStore)),
        DefaultsSource(VXDependencyKeyPaths::appDefaults, std::move(appDefaults)),
        QuirksManagerSource(VXDependencyKeyPaths::autoFillQuirksManager, std::move(autoFillQuirksManager)), given));
    // Needs the constructed model, since makeAutomaticUpgradesModel reads the given sources from
    // its member.
    model->automaticUpgradesModel.set(model->makeAutomaticUpgradesModel());
    model->historyViewModel.set(std::shared_ptr<VXAutomaticSecurityUpgradesHistoryViewModel>(new VXAutomaticSecurityUpgradesHistoryViewModel(
        VXAutomaticSecurityUpgradesHistoryViewModel::AccountStoreSource(VXDependencyKeyPaths::accountStore, model->accountStore()),
        VXAutomaticSecurityUpgradesHistoryViewModel::ManagerSource(VXDependencyKeyPaths::automaticPasswordChangeManager, manager))));
    model->install();
    return model;
}

// Stores the sources and nothing more. weak_from_this() yields nothing until a shared_ptr owns the
// object, so all observing waits for install(), which both make() functions call last.
VXAppSecurityRecommendationsModel::VXAppSecurityRecommendationsModel(AccountStoreSource accountStore, DefaultsSource appDefaults,
                                                                     QuirksManagerSource autoFillQuirksManager,
                                                                     std::optional<GivenUpgradeSources> givenUpgradeSources)
    : accountStore_(std::move(accountStore)),
      appDefaults_(std::move(appDefaults)),
      autoFillQuirksManager_(std::move(autoFillQuirksManager)),
      givenUpgradeSources_(std::move(givenUpgradeSources)) {}

std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> VXAppSecurityRecommendationsModel::makeAutomaticUpgradesModel(
    std::optional<Recommendations> scoped, std::function<void()> onScopedFixDidBegin) const {
    // Without given sources the fix model finds its own through its make(). With them it is
    // constructed directly over the same store and manager, and that path has to call install()
    // itself.
    if (!givenUpgradeSources_) return VXAutomaticSecurityUpgradesViewModel::make(std::move(scoped), std::move(onScopedFixDidBegin));
    std::shared_ptr<VXAutomaticSecurityUpgradesViewModel> made(new VXAutomaticSecurityUpgradesViewModel(
        givenUpgradeSources_->accountStore, givenUpgradeSources_->manager, std::move(scoped), std::move(onScopedFixDidBegin), nullptr, nullptr));
    made->install();
    return made;
}

bool VXAppSecurityRecommendationsModel::isAutomaticUpgradesHistoryAvailable() const {
    // The views may replace the fix model, so the answer follows the manager of the one now in
    // place; with none there is no history.
    const auto upgrades = automaticUpgradesModel.get();
    if (!upgrades) return false;
    const auto manager = upgrades->automaticPasswordChangeManager();
    return manager->isFeatureEnabled() && manager->hasSessionsInHistory();
}

void VXAppSecurityRecommendationsModel::install() {
    // Read before the switch's observer is registered below, so loading the value neither writes
    // it straight back to the defaults nor runs a listing pass early.
    if (appDefaults()) showHiddenRecommendations.set(lumora_boolForKey(*appDefaults(), kShowHiddenRecommendationsKey, false));
    // The callback in place when the selection changes is told; one newly set is told the
    // current selection at once.
    selectedAccountIDs.observe(weak_from_this(), [](VXAppSecurityRecommendationsModel& self, const AccountIDs& old, const AccountIDs& now) {
        auto handler = self.selectionUpdated.get();  // the handler may replace itself while it runs
        handler(old, now);
    });
    selectionUpdated.observe(weak_from_this(), [](VXAppSecurityRecommendationsModel& self, const SelectionUpdated&, const SelectionUpdated& handler) {
        handler({}, self.selectedAccountIDs.get());
    });
    // Typing only picks again from the lists already built; their order, the table by id and the
    // selection stay as they are.
    searchText.observe(weak_from_this(), [](VXAppSecurityRecommendationsModel& self, const std::string&, const std::string&) {
        self.updateListedRecommendations();
    });
    // Runs the whole ordering pass and not just the listing, because that pass also trims the
    // selection: with no search typed, switching off while a hidden row is selected takes that row
    // out of the selection.
    showHiddenRecommendations.observe(weak_from_this(), [](VXAppSecurityRecommendationsModel& self, bool, bool shown) {
        self.updateRecommendations();
        if (self.appDefaults()) self.appDefaults()->setBool(shown, kShowHiddenRecommendationsKey);
        if (self.accountStore()) self.accountStore()->showHiddenSecurityRecommendations.set(shown);
    });
    setUpSubscriptions();
    // With no table passed in, the store's current one is read, which lists whatever had loaded
    // before this model was made.
    reloadRecommendations(std::nullopt, false);
}

// Changes a copy of the set and writes it back whole, so each addition is one announced change.
// The entries are shared pointers, so a subscription lives as long as some copy of the set holds
// it.
void VXAppSecurityRecommendationsModel::keep(outside::Subscription subscription) {
    auto kept = subscriptions.get();
    kept.insert(std::make_shared<outside::Subscription>(std::move(subscription)));
    subscriptions.setAndNotify(std::move(kept));
}

void VXAppSecurityRecommendationsModel::setUpSubscriptions() {
    if (!accountStore()) return;
    // The handlers hold the model weakly. A strong reference would have the model own
    // subscriptions whose handlers own the model, and neither would ever be released.
    std::weak_ptr<VXAppSecurityRecommendationsModel> weak = weak_from_this();
    auto& store = *accountStore();
    // The published table is passed on as it is, and resolved rows are not cleared, so a warning
    // missing from it can turn into a resolved row.
    keep(store.prioritizedSecurityRecommendations.observe([weak](const auto&, const auto& table) {
        if (auto self = weak.lock()) self->reloadRecommendations(table, false);
    }));
    // The count of the hidden ones and whether they have loaded are taken as they stand, then
    // followed; an equal count is not written again.
    keep(store.hiddenSecurityRecommendations.observe([weak](const auto&, const Recommendations& hidden) {
        if (auto self = weak.lock()) self->numberOfHiddenRecommendations.set(static_cast<std::int64_t>(hidden.size()));
    }));
    numberOfHiddenRecommendations.set(static_cast<std::int64_t>(store.hiddenSecurityRecommendations.get().size()));
    keep(store.loadedSecurityRecommendations.observe([weak](bool, bool loaded) {
        if (auto self = weak.lock()) self->isLoaded.set(loaded);
    }));
    isLoaded.set(store.loadedSecurityRecommendations.get());
    // A resolved recommendation follows the changes of its account while the list is on view.
    keep(store.accounts.observe([weak](const auto&, const auto&) {
        auto self = weak.lock();
        // Resolved rows are in accountIDToRecommendation too, so the reload finds them missing
        // from the warnings once more and rebuilds each from its account's current state, or drops
        // it once the account is deleted.
        if (self && !self->resolvedRecommendations.get().empty() && self->isViewVisible.get()) self->reloadRecommendations(std::nullopt, false);
    }));
    keep(store.accountUpdatedPublisher().subscribe([weak](const VXAccountUpdate& update) {
        auto self = weak.lock();
        if (!self) return;
        auto selection = self->selectedAccountIDs.get();
        if (!selection.contains(update.oldAccount.id())) return;
        // An update can give an account a new id. With {a} selected and a becoming b, the
        // selection is {a, b} until the next updateRecommendations keeps just the listed ids. If
        // the id did not change, the set is equal and the write is silent.
        selection.insert(update.newAccount.id());
        self->selectedAccountIDs.set(std::move(selection));
    }));
}

// Finds vanished warnings by comparing the new table with accountIDToRecommendation, which still
// describes the previous pass until updateRecommendations rewrites it. That call therefore has to
// come last. With clearingResolved the comparison is skipped and earlier resolved rows disappear.
void VXAppSecurityRecommendationsModel::reloadRecommendations(const std::optional<std::map<std::int64_t, Recommendations>>& prioritized,
                                                             bool clearingResolved) {
    if (prioritized) prioritizedRecommendations.set(*prioritized);
    else prioritizedRecommendations.set(accountStore() ? accountStore()->prioritizedSecurityRecommendations.get() : std::map<std::int64_t, Recommendations>{});
    if (accountStore()) numberOfHiddenRecommendations.set(static_cast<std::int64_t>(accountStore()->hiddenSecurityRecommendations.get().size()));

    Recommendations resolved;
    if (!clearingResolved && accountStore()) {
        std::set<std::string> stillWarned;
        for (const auto& [severity, group] : prioritizedRecommendations.get())
            for (const auto& r : group) stillWarned.insert(r.id());
        // A hidden warning is still a warning. The store leaves hidden warnings out of its table
        // where the app that lists them is not installed, so judging by the table alone would
        // show a password the person only hid as fixed (resolved) while the list is on view.
        for (const auto& r : accountStore()->hiddenSecurityRecommendations.get()) stillWarned.insert(r.id());
        // A recommendation gone from the table while its saved account lives on is resolved.
        const auto table = accountIDToRecommendation.get();
        // If the last pass held a, b and c, the new table has a and the hidden ones include b,
        // then only c is gone.
        AccountIDs gone;
        for (const auto& [id, previous] : table)
            if (!stillWarned.contains(id)) gone.insert(id);
        std::map<std::string, VXAccount> found;
        for (auto& account : accountStore()->accountsForIDs(gone)) found.insert_or_assign(account.id(), std::move(account));
        for (const auto& id : gone) {
            auto account = found.find(id);
            auto previous = table.find(id);
            // An account deleted since, or one without a saved account, gives no resolved row: its
            // warning went away with it and was not fixed.
            if (account == found.end() || !account->second.savedAccount() || previous == table.end()) continue;
            resolved.push_back(previous->second.resolved(account->second.savedAccount()));
        }
    }
    resolvedRecommendations.set(std::move(resolved));
    updateRecommendations();
}

// Works from the severity table and the resolved rows as last written and reads neither from the
// store, so a changed store table has to come in through reloadRecommendations.
void VXAppSecurityRecommendationsModel::updateRecommendations() {
    auto groups = prioritizedRecommendations.get();
    // A resolved row goes back into the group it came from, so it keeps its part of the list. The
    // subscript creates the group when it is missing, as when the one high priority warning was
    // just fixed.
    for (const auto& r : resolvedRecommendations.get()) groups[r.originalSeverity()].push_back(r);
    Recommendations all;
    // High priority, then standard, then what the user hid, each by severity score; any other
    // severity is not listed.
    for (std::int64_t severity : {KRTPasswordWarningSeverityHighPriority, KRTPasswordWarningSeverityStandard, KRTPasswordWarningSeverityHidden}) {
        auto found = groups.find(severity);
        if (found == groups.end()) continue;
        // The stable sort keeps the store's order among rows that compare equal, and resolved
        // rows, appended last, come after their equals.
        std::stable_sort(found->second.begin(), found->second.end());
        // The groups are this pass's own copy.
        all.insert(all.end(), std::make_move_iterator(found->second.begin()), std::make_move_iterator(found->second.end()));
    }
    Recommendations withoutHidden;
    std::copy_if(all.begin(), all.end(), std::back_inserter(withoutHidden), [](const auto& r) { return r.status() != Status::hidden; });
    // The table is written whole, once, and not emptied and then filled entry by entry as
    // announced changes: observers here are told synchronously, so each step would reach them
    // as the table itself, an empty or half-filled one beside a full list (a listed
    // recommendation whose id finds nothing), and copying it once per entry would make every
    // listing quadratic in the number of recommendations.
    std::map<std::string, VXSecurityRecommendation> byID;
    // If an id occurs twice, the later row wins in the table while both stay in the list: an id
    // under both high priority and standard would be found as the standard one. This copies the
    // rows, so it must run before the list is moved away below.
    for (const auto& r : all) byID.insert_or_assign(r.id(), r);
    allRecommendations.set(std::move(all));
    allRecommendationsWithoutHidden.set(std::move(withoutHidden));
    accountIDToRecommendation.set(std::move(byID));
    // Reads the two lists just written, so it has to follow them.
    updateListedRecommendations();

    AccountIDs kept;
    // Keeps the selection within the listed rows. While a search text is set the new result
    // arrives on a later turn, so the trimming goes by the list still in place.
    if (!selectedAccountIDs.get().empty()) {
        std::set<std::string> listedIDs;
        for (const auto& r : listedRecommendations.get()) listedIDs.insert(r.id());
        for (const auto& id : selectedAccountIDs.get())
            if (listedIDs.contains(id)) kept.insert(id);
    }
    // When nothing was dropped the set is equal to the old one, the write is silent and
    // selectionUpdated is not called.
    selectedAccountIDs.set(std::move(kept));
}

void VXAppSecurityRecommendationsModel::updateListedRecommendations() {
    auto toList = recommendationsToList();
    if (!searchText.get().empty()) return startSearch(std::move(toList));
    // A search still under way would otherwise deliver its matches later and replace the full list
    // set here.
    if (auto running = searchTask.get()) running->cancel();
    listedRecommendations.set(std::move(toList));
}

void VXAppSecurityRecommendationsModel::startSearch(Recommendations within) {
    using outside::dispatch::Queue;
    using outside::dispatch::QoS;
    // The old task is cancelled before the new one takes its place. Each search has its own flag,
    // an atomic one, because it is set on the main queue and also read by the workers.
    if (auto running = searchTask.get()) running->cancel();
    auto task = std::make_shared<SearchTask>();
    searchTask.set(task);
    auto list = std::make_shared<const Recommendations>(std::move(within));
    // Each step reads or writes the model on the main queue, or works off it, and stops once
    // the model is gone or the task cancelled.
    Queue::main()->async([weak = weak_from_this(), task, list] {
        auto self = weak.lock();
        if (!self || task->isCancelled()) return;
        // The text is read a turn after the request, so several changes in one turn leave a single
        // live task, which searches for the final text.
        auto query = self->searchText.get();
        auto domains = self->autoFillQuirksManager() ? self->autoFillQuirksManager()->associatedDomainsManager() : nullptr;
        Queue::global(QoS::UserInitiated)->async([weak, task, list, query = std::move(query), domains = std::move(domains)] {
            if (task->isCancelled()) return;
            std::vector<std::string> ids;
            // The worker may read this list without a lock, since it is a const copy made for this
            // search alone.
            for (const auto& r : *list) ids.push_back(r.id());
            Queue::main()->async([weak, task, ids = std::move(ids), query, domains] {
                auto self = weak.lock();
                if (!self || task->isCancelled()) return;
                auto accounts = std::make_shared<std::vector<VXAccount>>();
                if (self->accountStore()) {
                    // The store is read on the main queue, and the accounts are copied so that the
                    // next worker never touches the store's own. They follow the order of the ids,
                    // and ids the store no longer has drop out.
                    const auto& byID = self->accountStore()->accountsByID();
                    for (const auto& id : ids)
                        if (auto found = byID.find(id); found != byID.end()) accounts->push_back(found->second);
                }
                Queue::global(QoS::UserInitiated)->async([weak, task, accounts, query, domains] {
                    if (task->isCancelled()) return;
                    // The pointers refer to elements of the shared vector, which the captured
                    // shared_ptr keeps alive; the vector must not change while they are in use.
                    std::vector<const VXAccount*> pointers;
                    for (const auto& a : *accounts) pointers.push_back(&a);
                    // The store's match in the accounts' own order, which the listing keeps: the
                    // ranked order of its search would scramble the severity order of the list
                    // (a wrong listing), and this form also stops once the search is cancelled.
                    auto matches = VXAccountStore::unsortedMatches(pointers, query, domains, [task] { return task->isCancelled(); });
                    std::vector<std::string> matching;
                    for (const auto& a : matches.accounts) matching.push_back(a.id());
                    Queue::main()->async([weak, task, matching = std::move(matching)] {
                        auto self = weak.lock();
                        if (!self || task->isCancelled()) return;
                        // The matches come back as ids and are looked up in the table as it now
                        // stands, so the rows listed are current ones and an id without an entry
                        // is skipped.
                        const auto table = self->accountIDToRecommendation.get();
                        Recommendations listed;
                        for (const auto& id : matching)
                            if (auto found = table.find(id); found != table.end()) listed.push_back(found->second);
                        self->listedRecommendations.set(std::move(listed));
                    });
                });
            });
        });
    });
}

VXAppSecurityRecommendationsModel::Recommendations VXAppSecurityRecommendationsModel::recommendationsToList() const {
    return showHiddenRecommendations.get() ? allRecommendations.get() : allRecommendationsWithoutHidden.get();
}

std::vector<VXAccount> VXAppSecurityRecommendationsModel::selectedAccounts() const {
    std::vector<VXAccount> out;
    const auto table = accountIDToRecommendation.get();
    // The result follows the order of the ids in the set, not the order of the rows on screen.
    for (const auto& id : selectedAccountIDs.get())
        if (auto found = table.find(id); found != table.end()) out.emplace_back(found->second.savedAccount());
    return out;
}

std::size_t VXAppSecurityRecommendationsModel::numberOfListedHiddenRecommendations() const {
    // Counts within what is listed, so during a search only hidden rows among the matches count.
    const auto listed = listedRecommendations.get();
    return static_cast<std::size_t>(std::count_if(listed.begin(), listed.end(), [](const auto& r) { return r.status() == Status::hidden; }));
}

std::optional<VXAccount> VXAppSecurityRecommendationsModel::account(const std::string& accountID) const {
    // The table also holds hidden rows that the list leaves out, so an id can be found here
    // without being on screen.
    const auto table = accountIDToRecommendation.get();
    auto found = table.find(accountID);
    if (found == table.end() || !accountStore()) return std::nullopt;
    return accountStore()->accountForRecommendation(found->second);
}

// Picks the rows that hiding and unhiding can act on: ids without a recommendation are skipped,
// and so are rows that carry no warning.
VXAppSecurityRecommendationsModel::Recommendations VXAppSecurityRecommendationsModel::warningsUnder(const AccountIDs& accountIDs) const {
    Recommendations out;
    const auto table = accountIDToRecommendation.get();
    for (const auto& id : accountIDs)
        if (auto found = table.find(id); found != table.end() && found->second.warning()) out.push_back(found->second);
    return out;
}

std::optional<bool> VXAppSecurityRecommendationsModel::areSelectedRecommendationsHidden(const AccountIDs& accountIDs) const {
    const auto found = warningsUnder(accountIDs);
    // std::all_of is true for an empty range, so without this check a selection with no warnings
    // would count as hidden. One hidden and one visible warning give false.
    if (found.empty()) return std::nullopt;
    return std::all_of(found.begin(), found.end(), [](const auto& r) { return r.warning()->hasBeenHidden(); });
}

void VXAppSecurityRecommendationsModel::hideSelectedRecommendations(const AccountIDs& accountIDs, std::function<void()> completion) {
    auto found = warningsUnder(accountIDs);
    // Here the completion runs before this function returns; otherwise it runs from the store's
    // callback.
    if (found.empty() || !accountStore()) {
        if (completion) completion();
        return;
    }
    // The completion runs after the lists are up to date, and also when the model is gone by then,
    // so it must not count on the model being alive.
    accountStore()->hideSecurityRecommendations(std::move(found), [weak = weak_from_this(), completion] {
        if (auto self = weak.lock()) {
            // Hidden recommendations leave the list unless hidden ones are shown.
            if (!self->showHiddenRecommendations.get()) self->selectedAccountIDs.set({});
            self->updateRecommendations();
        }
        if (completion) completion();
    });
}

void VXAppSecurityRecommendationsModel::unhideSelectedRecommendations(const AccountIDs& accountIDs) {
    const auto found = warningsUnder(accountIDs);
    if (found.empty() || !accountStore()) return;
    // There is no callback to wait for, so the lists are rebuilt right after the call, and rows
    // that remain listed stay selected.
    accountStore()->unhideSecurityRecommendations(found);
    updateRecommendations();
}

void VXAppSecurityRecommendationsModel::hide(const VXSecurityRecommendation& recommendation, std::function<void()> completion) {
    if (!accountStore()) {
        if (completion) completion();
        return;
    }
    // The selection is not emptied here. updateRecommendations takes the row out of it once the
    // row is no longer listed, and other selected rows that are still listed stay.
    accountStore()->hideOneSecurityRecommendation(recommendation, [weak = weak_from_this(), completion] {
        if (auto self = weak.lock()) self->updateRecommendations();
        if (completion) completion();
    });
}

void VXAppSecurityRecommendationsModel::saveAutomaticSecurityUpgradeInfo(const KRTAutomaticSecurityUpgradeInfo& info,
                                                                         const KRTSavedAccountPtr& savedAccount, std::function<void()> completion) {
    const auto saved = accountStore() ? accountStore()->savedAccountStore() : nullptr;
    if (!saved || !savedAccount) {
        if (completion) completion();
        return;
    }
    // The account handed back is ignored, so the completion tells that the attempt ended, not that
    // it succeeded. It is sent to the main queue and so comes on a later turn, unlike the early
    // return above.
    saved->saveAutomaticSecurityUpgradeInfo(info, savedAccount, [completion](KRTSavedAccountPtr) {
        if (completion) outside::dispatch::Queue::main()->async(completion);
    });
}

bool VXAppSecurityRecommendationsModel::offersAllowingAutomaticPasswordFix(const AccountIDs& accountIDs, bool debugMenuEnabled) const {
    if (!debugMenuEnabled || accountIDs.size() != 1) return false;
    const auto& byID = accountIDToRecommendation.get();
    const auto found = byID.find(*accountIDs.begin());
    if (found == byID.end() || !found->second.savedAccount()) return false;
    const auto& info = found->second.savedAccount()->automaticSecurityUpgradeInfo();
    // Info must exist and say no. An account with no info recorded gets no offer, and neither does
    // one that already supports automatic upgrades.
    return info && !info->supportsAutomaticUpgrades;
}

void VXAppSecurityRecommendationsModel::allowAutomaticPasswordFix(const VXSecurityRecommendation& recommendation, std::function<void()> completion) {
    // The saved account is captured on its own because the recommendation is a reference that may
    // not outlive this call.
    outside::dispatch::Queue::main()->async([weak = weak_from_this(), savedAccount = recommendation.savedAccount(), completion] {
        auto self = weak.lock();
        if (!self || !savedAccount) {
            if (completion) completion();
            return;
        }
        // Starts from the info already recorded so that the fields not touched below are kept; an
        // account without any starts from default values.
        KRTAutomaticSecurityUpgradeInfo info = savedAccount->automaticSecurityUpgradeInfo().value_or(KRTAutomaticSecurityUpgradeInfo{});
        info.supportsAutomaticUpgrades = true;
        info.lastUpgradeError.reset();
        info.lastUpgradeErrorDate.reset();
        self->saveAutomaticSecurityUpgradeInfo(info, savedAccount, completion);
    });
}

void VXAppSecurityRecommendationsModel::listDidAppear() {
    isViewVisible.set(true);
    if (accountStore()) accountStore()->acknowledgeHighPriorityWarnings();
    // Clearing also takes the resolved rows out of accountIDToRecommendation, so later reloads do
    // not find them missing again and bring them back. With none there is nothing to clear and the
    // pass is skipped.
    if (!resolvedRecommendations.get().empty()) reloadRecommendations(std::nullopt, true);
}

void VXAppSecurityRecommendationsModel::listDidDisappear() {
    // Set before the reload, so from here on a change of the store's accounts no longer refreshes
    // resolved rows.
    isViewVisible.set(false);
    if (!resolvedRecommendations.get().empty()) reloadRecommendations(std::nullopt, true);
}
