/*
 * Turns the stores' deleted accounts, the groups and the search text into the sections a list
 * shows, and carries recovery and permanent deletion back to the account store. Changes of those
 * inputs all lead to updateSections(), which first prunes the selection and the presented account,
 * then sets the unfiltered allSections and the searched listedSections. make() runs install() once
 * a shared_ptr owns the object, and from then on the subscriptions keep the state current.
 * Recovery results return through a callback into accountsThatFailedToRecover.
 */
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"

#include <algorithm>
#include <unordered_map>

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/UI/Transaction.h"

// The prefix keeps a group's identifier from colliding with the two fixed names: a group with the
// raw value "none" gives "group:none". Name and members are left out, so a renamed group keeps its
// identity.
std::string VXRecentlyDeletedAccountsViewModel::Section::identity() const {
    if (const auto* g = sharingGroup()) return "group:" + g->id.rawValue;
    return isMyVorerodid() ? "myVorerodid" : "none";
}

// The alternative's index is the seed, and for a section without a group it is the whole hash. A
// group mixes in its identifier, name, subtitle and members' display handles, so unlike identity()
// the hash changes on a rename. Whatever is mixed in must also count in equality, or equal
// sections could hash differently.
std::size_t VXRecentlyDeletedAccountsViewModel::Section::hashValue() const {
    std::size_t seed = value.index();
    const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    if (const VXSharingGroup* group = sharingGroup()) {
        mix(std::hash<std::string>{}(group->id.rawValue));
        mix(std::hash<std::string>{}(group->name));
        mix(std::hash<std::string>{}(group->subtitle));
        for (const auto& member : group->members) mix(std::hash<std::string>{}(member.handleForDisplay));
    }
    return seed;
}

// Looked up on each call instead of being kept; the result can be null, and the callers here test
// it before use.
std::shared_ptr<VXAccountStore> VXRecentlyDeletedAccountsViewModel::accountStore() const {
    return VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
}

std::shared_ptr<VXGroupsStore> VXRecentlyDeletedAccountsViewModel::groupsStore() const {
    return VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get();
}

// Installation cannot move into the constructor: weak_from_this() is empty until a shared_ptr owns
// the object, and the observers depend on it.
std::shared_ptr<VXRecentlyDeletedAccountsViewModel> VXRecentlyDeletedAccountsViewModel::make(VXRecentlyDeletedAccountsSource source) {
    std::shared_ptr<VXRecentlyDeletedAccountsViewModel> model(new VXRecentlyDeletedAccountsViewModel(std::move(source)));
    model->install();
    return model;
}

void VXRecentlyDeletedAccountsViewModel::install() {
    selectedAccountIDs.observe(weak_from_this(), [](VXRecentlyDeletedAccountsViewModel& self, const AccountIDs&, const AccountIDs& now) {
        auto handler = self.selectionUpdated;  // the handler may replace itself while it runs
        handler(now);
    });
    searchText.observe(weak_from_this(), [](VXRecentlyDeletedAccountsViewModel& self, const std::string&, const std::string&) {
        self.updateSections();
    });
    // The model holds its subscriptions, so their callbacks hold it weakly; a strong capture would
    // let the model keep itself alive through them.
    std::weak_ptr<VXRecentlyDeletedAccountsViewModel> weak = weak_from_this();
    const auto accounts = accountStore();
    const auto groups = groupsStore();
    // Four subscriptions, in this order, each listing again with the value it received for its
    // own input (the store may still hold the old one) and the other two read from the stores.
    // Each starts with the current value, as a new subscriber is handed it.
    if (accounts) {
        subscriptions_.push_back(accounts->recentlyDeletedAccountsInPersonalVaultring.observe([weak](const auto&, const std::vector<VXAccount>& now) {
            if (auto self = weak.lock()) self->updateSections(now, std::nullopt, std::nullopt);
        }));
        updateSections(accounts->recentlyDeletedAccountsInPersonalVaultring.get(), std::nullopt, std::nullopt);
        subscriptions_.push_back(accounts->recentlyDeletedAccountsByGroupID.observe([weak](const auto&, const AccountsByGroup& now) {
            if (auto self = weak.lock()) self->updateSections(std::nullopt, now, std::nullopt);
        }));
        updateSections(std::nullopt, accounts->recentlyDeletedAccountsByGroupID.get(), std::nullopt);
    }
    if (groups) {
        subscriptions_.push_back(groups->groups.observe([weak](const auto&, const std::vector<VXSharingGroup>& now) {
            if (auto self = weak.lock()) self->updateSections(std::nullopt, std::nullopt, now);
        }));
        updateSections(std::nullopt, std::nullopt, groups->groups.get());
    }
    // During installation the loaded flag is copied last, so it is not set from the store before
    // the sections have been listed from the current accounts.
    if (accounts) {
        subscriptions_.push_back(accounts->hasLoadedAccounts.observe([weak](bool, bool loaded) {
            if (auto self = weak.lock()) self->hasLoadedItems.set(loaded);
        }));
        hasLoadedItems.set(accounts->hasLoadedAccounts.get());
    }
}

// During a search this runs twice, with the full accounts and with the filtered ones, but with the
// same groups, so both results come from the same branch. With 2 personal accounts, 3 in group A
// and none in group B, the source of everything gives the personal section and A.
std::vector<VXRecentlyDeletedAccountsViewModel::ListedSection> VXRecentlyDeletedAccountsViewModel::makeSections(
    const std::vector<VXAccount>& personalAccounts, const AccountsByGroup& byGroup, const std::vector<VXSharingGroup>& groups) const {
    std::vector<ListedSection> sections;
    // A group without an entry in the map counts as having no accounts, and its section is dropped
    // at the end.
    const auto accountsOf = [&](const VXSharingGroup& group) {
        auto found = byGroup.find(group.id);
        return found == byGroup.end() ? std::vector<VXAccount>{} : found->second;
    };
    // Only the groups the groups store lists have sections, in its order: the accounts of a group
    // it does not know (one the user left, or one that is gone) are in none.
    if (const auto* id = source_.groupID()) {
        for (const auto& group : groups)
            if (group.id == *id) sections.push_back({Section::group(group), accountsOf(group)});
    } else if (std::holds_alternative<VXRecentlyDeletedAccountsSource::MyVorerodid>(source_.value)) {
        sections.push_back({Section::myVorerodid(), personalAccounts});
    } else if (groups.empty()) {
        // With no group to tell it from, the personal list of everything needs no header.
        sections.push_back({Section::none(), personalAccounts});
    } else {
        sections.push_back({Section::myVorerodid(), personalAccounts});
        for (const auto& group : groups) sections.push_back({Section::group(group), accountsOf(group)});
    }
    // Removal comes after the branch is chosen: when groups exist but none has deleted accounts,
    // the one section left is still myVorerodid, not none, which is what
    // hasOnlyMyVorerodidSection() looks for.
    std::erase_if(sections, [](const ListedSection& s) { return s.accounts.empty(); });
    return sections;
}

// A nullopt argument means "read this input from its store"; an empty vector or map is a real
// value and is listed as such.
void VXRecentlyDeletedAccountsViewModel::updateSections(std::optional<std::vector<VXAccount>> personalAccounts,
                                                        std::optional<AccountsByGroup> accountsByGroupID,
                                                        std::optional<std::vector<VXSharingGroup>> groups) {
    const auto accounts = accountStore();
    if (accounts) {
        // What left Recently Deleted (recovered, or deleted for good, here or elsewhere) is
        // neither shown in its details nor selected any longer.
        const auto& byID = accounts->recentlyDeletedAccountsByID();
        // The presented account is replaced by the store's current copy, so open details follow
        // changes to it, and cleared once its identifier is gone.
        if (auto presented = accountForPresentedDetailsSheet.get()) {
            auto found = byID.find(presented->id());
            accountForPresentedDetailsSheet.set(found == byID.end() ? std::nullopt : std::optional(found->second));
        }
        // Pruning tests against all deleted accounts, not the search result, so a selected account
        // that the search hides stays selected. With a and b selected and only b still deleted,
        // the selection becomes b.
        auto selected = selectedAccountIDs.get();
        std::erase_if(selected, [&](const std::string& id) { return !byID.contains(id); });
        selectedAccountIDs.set(std::move(selected));
    }
    if (!personalAccounts) personalAccounts = accounts ? accounts->recentlyDeletedAccountsInPersonalVaultring.get() : std::vector<VXAccount>{};
    if (!accountsByGroupID) accountsByGroupID = accounts ? accounts->recentlyDeletedAccountsByGroupID.get() : AccountsByGroup{};
    if (!groups) {
        const auto groupsStore = this->groupsStore();
        groups = groupsStore ? groupsStore->groups.get() : std::vector<VXSharingGroup>{};
    }
    auto sections = makeSections(*personalAccounts, *accountsByGroupID, *groups);
    const std::string text = searchText.get();
    // Without a search both properties hold the same sections. The first call copies and the
    // second moves; the reverse order would hand on a moved-from vector.
    if (text.empty() || !accounts) {
        allSections.set(sections);
        listedSections.set(std::move(sections));
        return;
    }
    // The accounts are filtered before sections are made, so groups without a match lose their
    // section. If group A has 3 accounts with 1 match and group B has 2 with none, allSections
    // keeps both while listedSections has only A, with 1 account.
    auto narrowed = accounts->filter(*personalAccounts, text);
    AccountsByGroup narrowedByGroup;
    for (const auto& [id, members] : *accountsByGroupID) narrowedByGroup.emplace(id, accounts->filter(members, text));
    allSections.set(std::move(sections));
    listedSections.set(makeSections(narrowed, narrowedByGroup, *groups));
}

void VXRecentlyDeletedAccountsViewModel::setSearchText(std::string text) {
    // A new text lists again through its observer; the same text lists again here.
    if (text == searchText.get()) updateSections();
    else searchText.set(std::move(text));
}

// Reads the store and not the sections, so a search that finds nothing does not make the source
// empty. A missing store, a missing group entry and an empty group list all count as empty.
bool VXRecentlyDeletedAccountsViewModel::isSourceListEmpty() const {
    const auto accounts = accountStore();
    if (!accounts) return true;
    if (const auto* id = source_.groupID()) {
        const auto byGroup = accounts->recentlyDeletedAccountsByGroupID.get();
        auto found = byGroup.find(*id);
        return found == byGroup.end() || found->second.empty();
    }
    if (std::holds_alternative<VXRecentlyDeletedAccountsSource::MyVorerodid>(source_.value))
        return accounts->recentlyDeletedAccountsInPersonalVaultring.get().empty();
    return accounts->recentlyDeletedAccounts.get().empty();
}

// Joins the sections in their listed order, so accounts hidden by the search are left out.
std::vector<VXAccount> VXRecentlyDeletedAccountsViewModel::listedAccounts() const {
    std::vector<VXAccount> out;
    for (const auto& section : listedSections.get()) out.insert(out.end(), section.accounts.begin(), section.accounts.end());
    return out;
}

// The result keeps the list's order and ignores identifiers that are not listed: with a, b, c
// listed, the set c, a, x gives a, c.
std::vector<VXAccount> VXRecentlyDeletedAccountsViewModel::listedAccounts(const AccountIDs& ids) const {
    auto out = listedAccounts();
    std::erase_if(out, [&](const VXAccount& a) { return !ids.contains(a.id()); });
    return out;
}

// Uses the unfiltered sections, so typing a search does not change the answer. A lone none()
// section does not count.
bool VXRecentlyDeletedAccountsViewModel::hasOnlyMyVorerodidSection() const {
    const auto sections = allSections.get();
    return sections.size() == 1 && sections.front().section.isMyVorerodid();
}

// Unlike listedAccounts(ids), this goes through the store's whole deleted list: selected accounts
// hidden by a search are included, in the store's order.
std::vector<VXAccount> VXRecentlyDeletedAccountsViewModel::selectedAccounts() const {
    std::vector<VXAccount> out;
    const auto accounts = accountStore();
    if (!accounts) return out;
    const auto ids = selectedAccountIDs.get();
    for (const auto& account : accounts->recentlyDeletedAccounts.get())
        if (ids.contains(account.id())) out.push_back(account);
    return out;
}

bool VXRecentlyDeletedAccountsViewModel::isInSharedGroup(const VXAccount& account) { return account.groupID().has_value(); }

// An account without a saved record makes the answer false; an empty list gives true, as all_of
// does.
bool VXRecentlyDeletedAccountsViewModel::allContributedByCurrentUser(const std::vector<VXAccount>& accounts) {
    return std::all_of(accounts.begin(), accounts.end(), [](const VXAccount& a) {
        auto record = a.savedAccount();
        return record && record->isCurrentUserOriginalContributor();
    });
}

// Accounts outside any group are skipped, but a selection of only those gives false. One personal
// account and one from a known group give true; adding one whose group the store cannot find turns
// the whole answer false.
bool VXRecentlyDeletedAccountsViewModel::canRecoverToGroups(const std::vector<VXAccount>& accounts) const {
    bool anyInGroup = false;
    for (const auto& account : accounts) {
        const auto group = account.groupID();
        if (!group) continue;
        anyInGroup = true;
        // A deleted account still sits in its group; it can go back while the user is still a
        // member of that group.
        const auto groups = groupsStore();
        if (!groups || !groups->group(*group)) return false;
    }
    return anyInGroup;
}

// Follows the same pattern as canRecoverToGroups(), but asks the store whether each grouped
// account can move to no group; one refusal decides for the whole selection.
bool VXRecentlyDeletedAccountsViewModel::canRecoverToMyVorerodid(const std::vector<VXAccount>& accounts) const {
    bool anyInGroup = false;
    for (const auto& account : accounts) {
        if (!account.groupID()) continue;
        anyInGroup = true;
        const auto store = accountStore();
        if (!store || !store->canMove(account, std::nullopt)) return false;
    }
    return anyInGroup;
}

// Each placement has its own configuration, and the others are left alone. When none can be made
// from the accounts, the entry is erased so that an earlier one does not stay at this placement.
void VXRecentlyDeletedAccountsViewModel::presentDeleteItemsAlert(const std::vector<VXAccount>& accounts,
                                                                VXConfirmationDialogPlacement placement) {
    auto all = deleteItemsAlertConfiguration.get();
    if (auto configuration = VXDeleteItemsAlertConfiguration::make(accounts)) all.insert_or_assign(placement, std::move(*configuration));
    else all.erase(placement);
    deleteItemsAlertConfiguration.set(std::move(all));
}

void VXRecentlyDeletedAccountsViewModel::recover(const VXAccount& account) { recover(std::vector<VXAccount>{account}); }

// With no store or no accounts this returns before the call, leaving an earlier failure result as
// it was. The callback holds the model weakly, so a result arriving after the model is gone is
// dropped.
void VXRecentlyDeletedAccountsViewModel::recover(std::vector<VXAccount> accounts) {
    const auto store = accountStore();
    if (!store || accounts.empty()) return;
    store->recover(std::move(accounts), [weak = weak_from_this()](const std::optional<std::vector<VXAccount>>& failed) {
        if (auto self = weak.lock()) self->setAccountsThatFailedToRecover(failed);
    });
}

// Has the same guards and failure handling as recover(); only the store operation differs.
void VXRecentlyDeletedAccountsViewModel::recoverToMyVorerodid(std::vector<VXAccount> accounts) {
    const auto store = accountStore();
    if (!store || accounts.empty()) return;
    store->recoverAndStopSharing(std::move(accounts), [weak = weak_from_this()](const std::optional<std::vector<VXAccount>>& failed) {
        if (auto self = weak.lock()) self->setAccountsThatFailedToRecover(failed);
    });
}

// The accounts are deselected before the store is asked to delete them, and even when there is no
// store. The selection is set again only for identifiers that were in it, so deleting an
// unselected row does not touch it.
void VXRecentlyDeletedAccountsViewModel::deletePermanently(std::vector<VXAccount> accounts) {
    for (const auto& account : accounts) {
        auto selected = selectedAccountIDs.get();
        if (selected.erase(account.id())) selectedAccountIDs.set(std::move(selected));
    }
    const auto store = accountStore();
    if (!store) return;
    // No result callback is passed, so unlike a recovery this leaves accountsThatFailedToRecover
    // unchanged.
    outside::ui::withAnimation([&] { store->deleteAccounts(std::move(accounts), nullptr); });
}

// Replaces the previous result as a whole; nullopt clears it.
void VXRecentlyDeletedAccountsViewModel::setAccountsThatFailedToRecover(std::optional<std::vector<VXAccount>> accounts) {
    accountsThatFailedToRecover.set(std::move(accounts));
}
