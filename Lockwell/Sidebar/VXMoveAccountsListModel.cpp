/*
 * Store values travel one way here: observers on a serial queue filter them into a shared
 * Pipeline, publish copies a complete set to the main queue, and apply installs it in the members,
 * rebuilds the listing and prunes the selection. A change of the search text also ends in
 * updateListedSections, which filters on a global queue unless the text is empty. The selection is
 * a map edited through bindings; moveOrRequestConfirmation resolves it to the store's accounts,
 * then raises an alert or starts the move, whose result comes back to moveDidFinish.
 */
#include "Lockwell/Sidebar/VXMoveAccountsListModel.h"

#include <algorithm>

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningIssueTypes.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTLog.h"

VXMoveAccountsListModel::VXMoveAccountsListModel(std::optional<VXSharingGroup> group)
    : group_(std::move(group)),
      queue_(outside::dispatch::Queue::makeSerial("com.zantic.VXMoveAccountsListModelQueue", outside::dispatch::QoS::UserInitiated)) {}

// The store pipelines' latest values, read and written on the model's queue only. A stage
// that has produced nothing yet is absent; the movable identifiers start as the empty set.
struct VXMoveAccountsListModel::Pipeline {
    // Absent is different from empty: a first result with no movable account still counts as a
    // change and is recorded.
    std::optional<std::set<std::string>> lastMovable;  // the last set worked out, to drop an equal one
    std::set<std::string> movable;
    // The store's lists stay here unfiltered beside the filtered ones below, so that a grown
    // movable set can bring back accounts an earlier filtering dropped.
    std::optional<std::vector<VXAccount>> storePersonal;
    std::optional<VXAccountStore::AccountsByGroup> storeByGroup;
    std::optional<std::vector<VXAccount>> personal;
    std::optional<std::unordered_set<VXAccount>> reusing;
    std::optional<VXAccountStore::AccountsByGroup> byGroup;
    std::optional<std::vector<VXSharingGroup>> groups;
};

// What one store update hands the main queue.
struct VXMoveAccountsListModel::Listing {
    std::set<std::string> movable;
    std::vector<VXAccount> personal;
    VXAccountStore::AccountsByGroup byGroup;
    std::vector<VXSharingGroup> groups;
    std::unordered_set<VXAccount> reusing;
};

std::shared_ptr<VXMoveAccountsListModel> VXMoveAccountsListModel::make(std::optional<VXSharingGroup> group) {
    // The private constructor is out of reach for make_shared, hence the plain new. Subscribing
    // waits for the next line because weak_from_this gives an empty pointer until a shared_ptr
    // owns the object.
    std::shared_ptr<VXMoveAccountsListModel> model(new VXMoveAccountsListModel(std::move(group)));
    model->subscribeToStores();
    return model;
}

// Absent stands for My Vorerodid, the same way an account in no group has an absent groupID, so
// the two can be compared directly.
std::optional<KRTSavedAccount::GroupID> VXMoveAccountsListModel::destinationID() const {
    return group_ ? std::optional(group_->id) : std::nullopt;
}

namespace {

// The live saved accounts of the destination: those of the group, or for My Vorerodid those
// in no group.
std::vector<KRTSavedAccountPtr> savedAccountsOfDestination(const std::shared_ptr<KRTSavedAccountStore>& saved,
                                                           const std::optional<VXSharingGroup>& group) {
    if (!saved) return {};
    if (group) return saved->savedAccountsForGroupID(group->id);
    auto personal = saved->savedAccounts();
    std::erase_if(personal, [](const KRTSavedAccountPtr& account) { return account->sharedGroupID().has_value(); });
    return personal;
}

}  // namespace

void VXMoveAccountsListModel::subscribeToStores() {
    searchText.observe(weak_from_this(), [](VXMoveAccountsListModel& self, const std::string&, const std::string&) {
        self.updateListedSections();
    });
    const auto store = accountStore.get();
    const auto groupsStore = this->groupsStore.get();
    if (!store) return;
    // Five streams, each worked on the model's queue: the movable identifiers (an equal set
    // dropped), the movable personal accounts, the personal accounts that reuse a password, the
    // movable accounts of each group, and the groups; once each has a value, every new value of
    // any of them is one store update on the main queue.
    auto pipeline = std::make_shared<Pipeline>();
    // The callbacks hold the model weakly, so neither a registered observer nor a queued delivery
    // keeps it alive after the sheet lets go. The group and its id are copied below so that work
    // on the model's queue does not touch the members, which belong to the main queue.
    std::weak_ptr<VXMoveAccountsListModel> weak = weak_from_this();
    const auto group = group_;
    const auto destination = destinationID();
    auto onlyMovable = [pipeline](const std::vector<VXAccount>& list) {
        std::vector<VXAccount> out;
        for (const auto& account : list)
            if (pipeline->movable.contains(account.id())) out.push_back(account);
        return out;
    };
    auto filterGroups = [onlyMovable](const VXAccountStore::AccountsByGroup& byGroup) {
        VXAccountStore::AccountsByGroup out;
        // A group with nothing movable keeps an entry with an empty list; makeSections is what
        // leaves it out.
        for (const auto& [id, list] : byGroup) out[id] = onlyMovable(list);
        return out;
    };
    auto publish = [weak, pipeline] {
        const auto& p = *pipeline;
        // The first listing waits until all four optional stages have a value; a partial one would
        // show missing sections and mark the sheet as loaded. The movable set needs no test, since
        // it starts empty and then filters everything out.
        if (!p.personal || !p.reusing || !p.byGroup || !p.groups) return;
        Listing listing{p.movable, *p.personal, *p.byGroup, *p.groups, *p.reusing};
        // The listing is a full copy, so the main queue does not read the Pipeline while the
        // model's queue changes it.
        outside::dispatch::Queue::main()->async([weak, listing = std::move(listing)]() mutable {
            if (auto self = weak.lock()) self->apply(std::move(listing));
        });
    };
    auto movableDidChange = [pipeline, store, destination, onlyMovable, filterGroups, publish](const std::vector<VXAccount>& accounts) {
        std::set<std::string> movable;
        for (const auto& account : accounts)
            if (store->canMove(account, destination)) movable.insert(account.id());
        // Many account changes leave the movable ids as they were. Stopping here spares the
        // refiltering and a rebuild of the listing; changed account contents still arrive through
        // the personal and group streams.
        if (pipeline->lastMovable == movable) return;
        pipeline->lastMovable = movable;
        pipeline->movable = std::move(movable);
        // Both lists are filtered again from the store's unfiltered ones. If the set grows from
        // {a} to {a, b}, b reappears although the previous filtered list had lost it. A stream
        // that has not delivered yet is skipped and filters itself with the new set when it does.
        if (pipeline->storePersonal) pipeline->personal = onlyMovable(*pipeline->storePersonal);
        if (pipeline->storeByGroup) pipeline->byGroup = filterGroups(*pipeline->storeByGroup);
        publish();
    };
    // The reuse question is put to the whole personal list, not the filtered one, so a change of
    // the movable set alone leaves the flags valid and asks nothing again.
    auto personalDidChange = [weak, pipeline, store, group, onlyMovable, publish](const std::vector<VXAccount>& personal) {
        pipeline->storePersonal = personal;
        pipeline->personal = onlyMovable(personal);
        // The reuse questions (once the model is gone none) are answered before the update
        // goes out: one personal list is one store update, never one with the last list's flags.
        pipeline->reusing = weak.expired() ? std::unordered_set<VXAccount>{} : reusingAccounts(store, personal, group);
        publish();
    };
    auto groupsDidChange = [pipeline, filterGroups, publish](const VXAccountStore::AccountsByGroup& byGroup) {
        pipeline->storeByGroup = byGroup;
        pipeline->byGroup = filterGroups(byGroup);
        publish();
    };
    auto sharingGroupsDidChange = [pipeline, publish](const std::vector<VXSharingGroup>& groups) {
        pipeline->groups = groups;
        publish();
    };
    subscriptions_.push_back(store->accounts.observe(queue_, [movableDidChange](const auto&, const auto& now) { movableDidChange(now); }));
    subscriptions_.push_back(
        store->accountsInPersonalVaultring.observe(queue_, [personalDidChange](const auto&, const auto& now) { personalDidChange(now); }));
    subscriptions_.push_back(store->accountsByGroupID.observe(queue_, [groupsDidChange](const auto&, const auto& now) { groupsDidChange(now); }));
    if (groupsStore)
        subscriptions_.push_back(groupsStore->groups.observe(queue_, [sharingGroupsDidChange](const auto&, const auto& now) {
            sharingGroupsDidChange(now);
        }));
    // The stores' present values are the streams' first ones.
    queue_->async([movableDidChange, personalDidChange, groupsDidChange, sharingGroupsDidChange, store, groupsStore] {
        // The movable set goes first because the personal and group steps filter with it; run
        // before it, they would filter against the empty set and have to be redone.
        movableDidChange(*store->accounts.snapshot());
        personalDidChange(*store->accountsInPersonalVaultring.snapshot());
        groupsDidChange(*store->accountsByGroupID.snapshot());
        // Without a groups store an empty list is still delivered, since publish would otherwise
        // wait for the groups forever.
        sharingGroupsDidChange(groupsStore ? *groupsStore->groups.snapshot() : std::vector<VXSharingGroup>{});
    });
}

// The members are replaced before the listing is rebuilt, because makeSections reads groups_ and a
// search copies the account lists. Pruning goes by the movable ids and not by the listed rows, so
// accounts hidden by the search text stay selected.
void VXMoveAccountsListModel::apply(Listing listing) {
    accountsInPersonalVaultring_ = std::move(listing.personal);
    accountsByGroupID_ = std::move(listing.byGroup);
    groups_ = std::move(listing.groups);
    movableIDs_ = std::move(listing.movable);
    reusing_ = std::move(listing.reusing);
    updateListedSections();
    pruneSelection(movableIDs_);
}

std::unordered_set<VXAccount> VXMoveAccountsListModel::reusingAccounts(const std::shared_ptr<VXAccountStore>& store,
                                                                       const std::vector<VXAccount>& personal,
                                                                       const std::optional<VXSharingGroup>& group) {
    std::unordered_set<VXAccount> out;
    // Fetched at the first account that needs it and at most once per call. The optional tells
    // "not fetched yet" from "fetched and empty", so an empty destination is not looked up again
    // for every account.
    std::optional<std::vector<KRTSavedAccountPtr>> destinationAccounts;
    for (const auto& account : personal) {
        const auto& recommendation = account.securityRecommendation;
        if (!recommendation || account.mockData() || !recommendation->warning()) continue;
        // The issue types are a bit set, so an account with several warnings still counts as long
        // as the reused bit is among them.
        if (!(recommendation->issueTypes() & KRTPasswordWarningIssueTypeReused) || account.groupID()) continue;
        if (!destinationAccounts) destinationAccounts = savedAccountsOfDestination(store->savedAccountStore(), group);
        if (!store->groupContainsPassword(*destinationAccounts, account.savedAccount())) out.insert(account);
    }
    return out;
}

// Walks groups_ and not the map, whose order is by id or unspecified, and a group missing from
// groups_ gets no section. With groups A, B, C, an empty personal list, one account in A, none in
// B and two in C, the result is the sections A and C.
std::vector<VXMoveAccountsListModel::ListedSection> VXMoveAccountsListModel::makeSections(
    const std::vector<VXAccount>& personal, const VXAccountStore::AccountsByGroup& byGroup) const {
    std::vector<ListedSection> sections;
    if (!personal.empty()) sections.push_back({Section{}, personal});
    for (const auto& group : groups_) {
        const auto it = byGroup.find(group.id);
        if (it != byGroup.end() && !it->second.empty()) sections.push_back({Section{group}, it->second});
    }
    return sections;
}

void VXMoveAccountsListModel::updateListedSections() {
    // A newer text or listing supersedes the search under way.
    if (searchTask_) searchTask_->store(true);
    searchTask_.reset();
    const std::string text = searchText.get();
    if (text.empty()) {
        // With no text the listing is published before this method returns; with text, the
        // previous sections stay until the search delivers.
        listedSections.set(makeSections(accountsInPersonalVaultring_, accountsByGroupID_));
        hasLoaded.set(true);
        return;
    }
    // Each search has its own flag, so cancelling one cannot stop its successor. Typing "a" and
    // then "ab" sets the flag of the "a" search and gives "ab" a fresh one. The checks between
    // groups below only save work.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    searchTask_ = cancelled;
    const auto quirks = autoFillQuirksManager.get();
    const auto domains = quirks ? quirks->associatedDomainsManager() : nullptr;
    std::weak_ptr<VXMoveAccountsListModel> weak = weak_from_this();
    outside::dispatch::Queue::global(outside::dispatch::QoS::UserInitiated)
        ->async([weak, cancelled, text, domains, personal = accountsInPersonalVaultring_, byGroup = accountsByGroupID_] {
            if (*cancelled) return;
            auto matches = [&](const std::vector<VXAccount>& accounts) { return VXAccountStore::searchMatches(accounts, text, domains).accounts; };
            auto personalMatches = matches(personal);
            if (*cancelled) return;
            VXAccountStore::AccountsByGroup groupMatches;
            for (const auto& [id, accounts] : byGroup) {
                auto found = matches(accounts);
                if (*cancelled) return;
                groupMatches[id] = std::move(found);
            }
            if (*cancelled) return;
            outside::dispatch::Queue::main()->async([weak, cancelled, personalMatches = std::move(personalMatches),
                                                     groupMatches = std::move(groupMatches)] {
                auto self = weak.lock();
                // This check decides. Flags are set on the main queue and this block runs there
                // too, so a search superseded after its results were queued is still dropped, and
                // no newer listing can be overwritten by an older one.
                if (!self || *cancelled) return;
                // An uncancelled flag means searchTask_ is still this search's own, so the reset
                // cannot lose a newer one.
                self->searchTask_.reset();
                self->listedSections.set(self->makeSections(personalMatches, groupMatches));
                self->hasLoaded.set(true);
            });
        });
}

// Compares the present id, the map's value, since the movable set holds present ids. A selection
// {n1→a, n2→b} with only a movable becomes {n1→a}.
void VXMoveAccountsListModel::pruneSelection(const std::set<std::string>& movableIDs) {
    auto selection = selectedAccountsNewIDToOldID.get();
    std::erase_if(selection, [&](const auto& entry) { return !movableIDs.contains(entry.second); });
    selectedAccountsNewIDToOldID.set(std::move(selection));
}

// Looks the present ids up in the store at each call, so an account that vanished since the last
// pruning is left out.
std::vector<VXAccount> VXMoveAccountsListModel::selectedAccounts() const {
    std::vector<VXAccount> out;
    const auto store = accountStore.get();
    if (!store) return out;
    std::set<std::string> ids;
    for (const auto& [newID, oldID] : *selectedAccountsNewIDToOldID.snapshot()) ids.insert(oldID);
    for (const auto& account : store->accounts.get())
        if (ids.contains(account.id())) out.push_back(account);
    return out;
}

int VXMoveAccountsListModel::countSelectedReusing() const {
    return static_cast<int>(std::ranges::count_if(selectedAccounts(), [this](const VXAccount& a) { return reusing_.contains(a); }));
}

std::string VXMoveAccountsListModel::identifierAfterMove(const VXAccount& account) const {
    return VXAccount::generateNewID(account, destinationID());
}

// Finding the key is not enough, because two accounts can share the id they would have after the
// move. If a and b both become n and the selection is {n→a}, b finds n but its own id differs, so
// b reads as not selected.
bool VXMoveAccountsListModel::isSelected(const VXAccount& account) const {
    const auto selection = selectedAccountsNewIDToOldID.snapshot();
    const auto it = selection->find(identifierAfterMove(account));
    return it != selection->end() && it->second == account.id();
}

bool VXMoveAccountsListModel::canSelect(const VXAccount& account) const {
    if (selectedAccountsNewIDToOldID.snapshot()->contains(identifierAfterMove(account))) return false;
    // For My Vorerodid both sides are absent and compare equal, which refuses accounts that are
    // already personal.
    if (account.groupID() == destinationID()) return false;
    const auto store = accountStore.get();
    return store && store->canMove(account, destinationID());
}

void VXMoveAccountsListModel::deselect(const VXAccount& account) {
    // Without this guard, deselecting b in the case of {n→a} would erase a's entry, since both
    // accounts lead to the key n.
    if (!isSelected(account)) return;
    auto selection = selectedAccountsNewIDToOldID.get();
    selection.erase(identifierAfterMove(account));
    selectedAccountsNewIDToOldID.set(std::move(selection));
}

// The binding may outlive the model: it then reads false and ignores writes.
outside::ui::Binding<bool> VXMoveAccountsListModel::operator[](const IsSelected& key) {
    std::weak_ptr<VXMoveAccountsListModel> weak = weak_from_this();
    return outside::ui::Binding<bool>(
        [weak, account = key.account] {
            auto self = weak.lock();
            return self && self->isSelected(account);
        },
        [weak, account = key.account](bool selected) {
            auto self = weak.lock();
            if (!self) return;
            if (!selected) return self->deselect(account);
            if (!self->canSelect(account)) return;
            auto selection = self->selectedAccountsNewIDToOldID.get();
            // canSelect has just found this key free, so the assignment adds an entry and does not
            // replace another account's.
            selection[self->identifierAfterMove(account)] = account.id();
            self->selectedAccountsNewIDToOldID.set(std::move(selection));
        });
}

std::optional<VXMoveAccountsListModel::AlertTexts> VXMoveAccountsListModel::sharedAccountsAlertTexts(
    const std::vector<VXAccount>& accounts) const {
    OngoingCredentialSharingAlertConfiguration::Accounts saved;
    // Mock accounts are left out before savedAccount is read, as in reusingAccounts. Absent texts
    // mean that no confirmation is needed.
    for (const auto& account : accounts)
        if (!account.mockData()) saved.push_back(account.savedAccount());
    const auto texts = OngoingCredentialSharingAlertConfiguration::alertTitleAndSubtitleForMovingSavedAccountsToGroupWithName(
        saved, group_ ? std::optional(group_->name) : std::nullopt, false);
    if (!texts) return std::nullopt;
    return AlertTexts{texts->first, texts->second};
}

namespace {

// What moveOrRequestConfirmation fails with once it has raised one of the two confirmations:
// not a failure to show, only the reason the sheet stays.
struct ConfirmationNeeded {
    static constexpr std::string_view domain = "VXMoveAccountsListModel.ConfirmationNeeded";
    static outside::Error error() { return outside::Error(std::string(domain), 0); }
};

}  // namespace

outside::Status VXMoveAccountsListModel::moveOrRequestConfirmation() {
    // The reuse check comes first and returns, so a selection that meets both conditions raises
    // just this alert. With three accounts selected and one of them reusing a password, the count
    // is 1, nothing moves and the selection stays as it is.
    if (countSelectedReusing() != 0) {
        isPresentingReusedPasswordAlert.set(true);
        return ConfirmationNeeded::error();
    }
    if (auto texts = sharedAccountsAlertTexts(selectedAccounts())) {
        // The texts are set before the flag, so they are in place when the alert is presented.
        moveSharedAccountsAlertConfiguration.set(std::move(texts));
        isPresentingMoveSharedAccountsAlert.set(true);
        return ConfirmationNeeded::error();
    }
    // Held until the store is done: the move goes on after the sheet has closed.
    if (const auto store = accountStore.get())
        (void)store->moveAccounts(selectedAccounts(), group_, [self = shared_from_this()](const auto& failure) { self->moveDidFinish(failure); });
    // The move's outcome is not known here; it arrives later in moveDidFinish.
    return outside::Status::success();
}

void VXMoveAccountsListModel::moveDidFinish(const std::optional<VXAccountStore::MoveAccountsFailure>& failure) {
    if (!failure) return;
    isPresentingMoveAccountsFailureAlert.set(true);
    KRTLog::vorerodid().error("Cannot move selected accounts.");
}
