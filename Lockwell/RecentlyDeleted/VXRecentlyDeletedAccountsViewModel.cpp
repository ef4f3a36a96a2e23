#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXGroupsStore.h"

std::string VXRecentlyDeletedAccountsViewModel::Section::identity() const {
    if (const auto* g = sharingGroup()) return "group:" + g->id.rawValue;
    return isMyVorerodid() ? "myVorerodid" : "none";
}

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

VXRecentlyDeletedAccountsViewModel::VXRecentlyDeletedAccountsViewModel(VXRecentlyDeletedAccountsSource source,
                                                                       std::shared_ptr<VXAccountStore> accountStore,
                                                                       std::shared_ptr<VXGroupsStore> groupsStore)
    : source_(std::move(source)), accountStore_(std::move(accountStore)), groupsStore_(std::move(groupsStore)) {}

std::shared_ptr<VXRecentlyDeletedAccountsViewModel> VXRecentlyDeletedAccountsViewModel::make(VXRecentlyDeletedAccountsSource source) {
    return make(std::move(source), VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get(),
                VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get());
}

std::shared_ptr<VXRecentlyDeletedAccountsViewModel> VXRecentlyDeletedAccountsViewModel::make(VXRecentlyDeletedAccountsSource source,
                                                                                            std::shared_ptr<VXAccountStore> accountStore,
                                                                                            std::shared_ptr<VXGroupsStore> groupsStore) {
    std::shared_ptr<VXRecentlyDeletedAccountsViewModel> model(
        new VXRecentlyDeletedAccountsViewModel(std::move(source), std::move(accountStore), std::move(groupsStore)));
    model->install();
    return model;
}

void VXRecentlyDeletedAccountsViewModel::install() {
    selectedAccountIDs.observe(weak_from_this(), [](VXRecentlyDeletedAccountsViewModel& self, const AccountIDs&, const AccountIDs& now) {
        auto handler = self.selectionUpdated;  // the handler may replace itself while it runs
        handler(now);
    });
    searchText.observe(weak_from_this(), [](VXRecentlyDeletedAccountsViewModel& self, const std::string&, const std::string&) {
        self.updateListedSections();
    });
    std::weak_ptr<VXRecentlyDeletedAccountsViewModel> weak = weak_from_this();
    auto relist = [weak](const auto&, const auto&) {
        if (auto self = weak.lock()) self->updateListedSections();
    };
    if (accountStore_) {
        // The three lists of the store change together on a reload; each change lists again.
        subscriptions_.push_back(accountStore_->recentlyDeletedAccounts.observe(relist));
        subscriptions_.push_back(accountStore_->recentlyDeletedAccountsInPersonalVaultring.observe(relist));
        subscriptions_.push_back(accountStore_->recentlyDeletedAccountsByGroupID.observe(relist));
        subscriptions_.push_back(accountStore_->hasLoadedAccounts.observe([weak](bool, bool loaded) {
            if (auto self = weak.lock()) self->hasLoadedItems.set(loaded);
        }));
        hasLoadedItems.set(accountStore_->hasLoadedAccounts.get());
    }
    if (groupsStore_) subscriptions_.push_back(groupsStore_->groups.observe(relist));
    updateListedSections();
}

std::vector<VXRecentlyDeletedAccountsViewModel::ListedSection> VXRecentlyDeletedAccountsViewModel::sectionsOfSource() const {
    std::vector<ListedSection> sections;
    if (!accountStore_) return sections;
    const auto byGroup = accountStore_->recentlyDeletedAccountsByGroupID.get();
    const auto groups = groupsStore_ ? groupsStore_->groups.get() : std::vector<VXSharingGroup>{};
    const auto accountsOf = [&](const VXSharingGroup& group) {
        auto found = byGroup.find(group.id);
        return found == byGroup.end() ? std::vector<VXAccount>{} : found->second;
    };
    // Only the groups the groups store lists have sections, in its order: the accounts of a group
    // it does not know (one the user left, or one that is gone) are in none.
    if (const auto* id = source_.groupID()) {
        for (const auto& group : groups)
            if (group.id == *id) sections.push_back({Section::group(group), accountsOf(group)});
        return sections;
    }
    const bool personalOnly = std::holds_alternative<VXRecentlyDeletedAccountsSource::MyVorerodid>(source_.value);
    // With no group to tell it from, the personal list of everything needs no header.
    sections.push_back({personalOnly || !groups.empty() ? Section::myVorerodid() : Section::none(),
                        accountStore_->recentlyDeletedAccountsInPersonalVaultring.get()});
    if (personalOnly) return sections;
    for (const auto& group : groups) sections.push_back({Section::group(group), accountsOf(group)});
    return sections;
}

void VXRecentlyDeletedAccountsViewModel::updateListedSections() {
    if (accountStore_) {
        // What left Recently Deleted (recovered, or deleted for good, here or elsewhere) is
        // neither shown in its details nor selected any longer.
        const auto all = accountStore_->recentlyDeletedAccounts.snapshot();
        std::unordered_map<std::string_view, const VXAccount*> byID;
        byID.reserve(all->size());
        for (const auto& account : *all) byID.emplace(account.id(), &account);
        if (auto presented = accountForPresentedDetailsSheet.get()) {
            auto found = byID.find(presented->id());
            accountForPresentedDetailsSheet.set(found == byID.end() ? std::nullopt : std::optional(*found->second));
        }
        auto selected = selectedAccountIDs.get();
        std::erase_if(selected, [&](const std::string& id) { return !byID.contains(id); });
        selectedAccountIDs.set(std::move(selected));
    }
    auto sections = sectionsOfSource();
    std::erase_if(sections, [](const ListedSection& s) { return s.accounts.empty(); });
    const std::string text = searchText.get();
    if (text.empty() || !accountStore_) {
        allSections.set(sections);
        listedSections.set(std::move(sections));
        return;
    }
    auto listed = sections;
    for (auto& section : listed) section.accounts = accountStore_->filter(section.accounts, text);
    std::erase_if(listed, [](const ListedSection& s) { return s.accounts.empty(); });
    allSections.set(std::move(sections));
    listedSections.set(std::move(listed));
}

bool VXRecentlyDeletedAccountsViewModel::hasNoRecentlyDeletedAccounts() const {
    if (!accountStore_) return true;
    if (const auto* id = source_.groupID()) {
        const auto byGroup = accountStore_->recentlyDeletedAccountsByGroupID.get();
        auto found = byGroup.find(*id);
        return found == byGroup.end() || found->second.empty();
    }
    if (std::holds_alternative<VXRecentlyDeletedAccountsSource::MyVorerodid>(source_.value))
        return accountStore_->recentlyDeletedAccountsInPersonalVaultring.get().empty();
    return accountStore_->recentlyDeletedAccounts.get().empty();
}

std::vector<VXAccount> VXRecentlyDeletedAccountsViewModel::listedAccounts() const {
    std::vector<VXAccount> out;
    for (const auto& section : listedSections.get()) out.insert(out.end(), section.accounts.begin(), section.accounts.end());
    return out;
}

std::vector<VXAccount> VXRecentlyDeletedAccountsViewModel::listedAccounts(const AccountIDs& ids) const {
    auto out = listedAccounts();
    std::erase_if(out, [&](const VXAccount& a) { return !ids.contains(a.id()); });
    return out;
}

bool VXRecentlyDeletedAccountsViewModel::hasOnlyMyVorerodidSection() const {
    const auto sections = allSections.get();
    return sections.size() == 1 && sections.front().section.isMyVorerodid();
}

std::vector<VXAccount> VXRecentlyDeletedAccountsViewModel::selectedAccounts() const {
    std::vector<VXAccount> out;
    if (!accountStore_) return out;
    const auto ids = selectedAccountIDs.get();
    for (const auto& account : accountStore_->recentlyDeletedAccounts.get())
        if (ids.contains(account.id())) out.push_back(account);
    return out;
}

bool VXRecentlyDeletedAccountsViewModel::isInSharedGroup(const VXAccount& account) { return account.groupID().has_value(); }

bool VXRecentlyDeletedAccountsViewModel::canDelete(const std::vector<VXAccount>& accounts) {
    return std::all_of(accounts.begin(), accounts.end(), [](const VXAccount& a) {
        auto record = a.savedAccount();
        return record && record->isCurrentUserOriginalContributor();
    });
}

bool VXRecentlyDeletedAccountsViewModel::canRecoverToGroups(const std::vector<VXAccount>& accounts) const {
    bool anyInGroup = false;
    for (const auto& account : accounts) {
        const auto group = account.groupID();
        if (!group) continue;
        anyInGroup = true;
        // A deleted account still sits in its group; it can go back while the user is still a
        // member of that group.
        if (!groupsStore_ || !groupsStore_->group(*group)) return false;
    }
    return anyInGroup;
}

bool VXRecentlyDeletedAccountsViewModel::canRecoverToMyVorerodid(const std::vector<VXAccount>& accounts) const {
    bool anyInGroup = false;
    for (const auto& account : accounts) {
        if (!account.groupID()) continue;
        anyInGroup = true;
        if (!accountStore_ || !accountStore_->canMove(account, std::nullopt)) return false;
    }
    return anyInGroup;
}

void VXRecentlyDeletedAccountsViewModel::presentDeleteConfirmation(const std::vector<VXAccount>& accounts,
                                                                   VXConfirmationDialogPlacement placement) {
    auto all = deleteItemsAlertConfiguration.get();
    if (auto configuration = VXDeleteItemsAlertConfiguration::make(accounts)) all.insert_or_assign(placement, std::move(*configuration));
    else all.erase(placement);
    deleteItemsAlertConfiguration.set(std::move(all));
}

void VXRecentlyDeletedAccountsViewModel::recover(const VXAccount& account) { recover(std::vector<VXAccount>{account}); }

void VXRecentlyDeletedAccountsViewModel::recover(std::vector<VXAccount> accounts) {
    if (!accountStore_ || accounts.empty()) return;
    accountStore_->recover(std::move(accounts), [weak = weak_from_this()](const std::optional<std::vector<VXAccount>>& failed) {
        if (auto self = weak.lock()) self->setAccountsThatFailedToRecover(failed);
    });
}

void VXRecentlyDeletedAccountsViewModel::recoverToMyVorerodid(std::vector<VXAccount> accounts) {
    if (!accountStore_ || accounts.empty()) return;
    accountStore_->recoverAndStopSharing(std::move(accounts), [weak = weak_from_this()](const std::optional<std::vector<VXAccount>>& failed) {
        if (auto self = weak.lock()) self->setAccountsThatFailedToRecover(failed);
    });
}

void VXRecentlyDeletedAccountsViewModel::deleteAccounts(std::vector<VXAccount> accounts) {
    for (const auto& account : accounts) {
        auto selected = selectedAccountIDs.get();
        if (selected.erase(account.id())) selectedAccountIDs.set(std::move(selected));
    }
    if (!accountStore_ || accounts.empty()) return;
    accountStore_->deleteAccounts(std::move(accounts), nullptr);
}

void VXRecentlyDeletedAccountsViewModel::setAccountsThatFailedToRecover(std::optional<std::vector<VXAccount>> accounts) {
    // An empty list of failures is no failure: there is nothing to report.
    if (accounts && accounts->empty()) accounts.reset();
    accountsThatFailedToRecover.set(std::move(accounts));
}
