#include "Lockwell/Sidebar/VXMoveAccountsListModel.h"

#include <algorithm>

#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXGroupsStore.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningIssueTypes.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"

VXMoveAccountsListModel::VXMoveAccountsListModel(std::optional<VXSharingGroup> group, std::shared_ptr<VXAccountStore> accountStore,
                                                 std::shared_ptr<VXGroupsStore> groupsStore)
    : group_(std::move(group)), accountStore_(std::move(accountStore)), groupsStore_(std::move(groupsStore)) {}

std::shared_ptr<VXMoveAccountsListModel> VXMoveAccountsListModel::make(std::optional<VXSharingGroup> group) {
    return make(std::move(group), VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get(),
                VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get());
}

std::shared_ptr<VXMoveAccountsListModel> VXMoveAccountsListModel::make(std::optional<VXSharingGroup> group,
                                                                       std::shared_ptr<VXAccountStore> accountStore,
                                                                       std::shared_ptr<VXGroupsStore> groupsStore) {
    std::shared_ptr<VXMoveAccountsListModel> model(
        new VXMoveAccountsListModel(std::move(group), std::move(accountStore), std::move(groupsStore)));
    model->subscribeToStores();
    return model;
}

std::optional<KRTSavedAccount::GroupID> VXMoveAccountsListModel::destinationID() const {
    return group_ ? std::optional(group_->id) : std::nullopt;
}

void VXMoveAccountsListModel::subscribeToStores() {
    searchText.observe(weak_from_this(), [](VXMoveAccountsListModel& self, const std::string&, const std::string&) {
        self.updateListedSections();
    });
    if (!accountStore_) return;
    std::weak_ptr<VXMoveAccountsListModel> weak = weak_from_this();
    auto update = [weak](const auto&, const auto&) {
        if (auto self = weak.lock()) self->storeDidUpdate();
    };
    // A reload sets these one after the other; each is followed at once.
    subscriptions_.push_back(accountStore_->accounts.observe(update));
    subscriptions_.push_back(accountStore_->accountsInPersonalVaultring.observe(update));
    subscriptions_.push_back(accountStore_->accountsByGroupID.observe(update));
    if (groupsStore_) subscriptions_.push_back(groupsStore_->groups.observe(update));
    storeDidUpdate();
}

void VXMoveAccountsListModel::storeDidUpdate() {
    const auto destination = destinationID();
    std::set<std::string> movable;
    for (const auto& account : accountStore_->accounts.get())
        if (accountStore_->canMove(account, destination)) movable.insert(account.id());
    auto onlyMovable = [&movable](const std::vector<VXAccount>& accounts) {
        std::vector<VXAccount> out;
        for (const auto& account : accounts)
            if (movable.contains(account.id())) out.push_back(account);
        return out;
    };
    accountsInPersonalVaultring_ = onlyMovable(accountStore_->accountsInPersonalVaultring.get());
    accountsByGroupID_.clear();
    for (const auto& [id, accounts] : accountStore_->accountsByGroupID.get()) accountsByGroupID_[id] = onlyMovable(accounts);
    groups_ = groupsStore_ ? groupsStore_->groups.get() : std::vector<VXSharingGroup>{};
    movableIDs_ = std::move(movable);
    reusing_ = reusingAccounts();
    updateListedSections();
    pruneSelection(movableIDs_);
}

std::vector<VXAccount> VXMoveAccountsListModel::reusingAccounts() const {
    std::vector<VXAccount> out;
    std::optional<std::vector<KRTSavedAccountPtr>> destinationAccounts;
    for (const auto& account : accountStore_->accountsInPersonalVaultring.get()) {
        const auto& recommendation = account.securityRecommendation;
        if (!recommendation || account.mockData() || !recommendation->warning()) continue;
        if (!(recommendation->issueTypes() & KRTPasswordWarningIssueTypeReused) || account.groupID()) continue;
        if (!destinationAccounts) {
            const auto& store = accountStore_->savedAccountStore();
            destinationAccounts = store && group_ ? store->savedAccountsForGroupID(group_->id) : std::vector<KRTSavedAccountPtr>{};
        }
        if (!accountStore_->groupContainsPassword(*destinationAccounts, account.savedAccount())) out.push_back(account);
    }
    return out;
}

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
    const std::string text = searchText.get();
    if (text.empty()) {
        listedSections.set(makeSections(accountsInPersonalVaultring_, accountsByGroupID_));
    } else {
        const auto domains = accountStore_ ? accountStore_->associatedDomainsManager() : nullptr;
        auto matches = [&](const std::vector<VXAccount>& accounts) { return VXAccountStore::filter(accounts, text, domains).accounts; };
        VXAccountStore::AccountsByGroup byGroup;
        for (const auto& [id, accounts] : accountsByGroupID_) byGroup[id] = matches(accounts);
        listedSections.set(makeSections(matches(accountsInPersonalVaultring_), byGroup));
    }
    hasLoaded.set(true);
}

void VXMoveAccountsListModel::pruneSelection(const std::set<std::string>& movableIDs) {
    auto selection = selectedAccountsNewIDToOldID.get();
    std::erase_if(selection, [&](const auto& entry) { return !movableIDs.contains(entry.second); });
    selectedAccountsNewIDToOldID.set(std::move(selection));
}

bool VXMoveAccountsListModel::reusesAPassword(const VXAccount& account) const {
    return std::ranges::find(reusing_, account) != reusing_.end();
}

std::vector<VXAccount> VXMoveAccountsListModel::selectedAccounts() const {
    std::vector<VXAccount> out;
    if (!accountStore_) return out;
    std::set<std::string> ids;
    for (const auto& [newID, oldID] : *selectedAccountsNewIDToOldID.snapshot()) ids.insert(oldID);
    for (const auto& account : accountStore_->accounts.get())
        if (ids.contains(account.id())) out.push_back(account);
    return out;
}

int VXMoveAccountsListModel::countSelectedReusing() const {
    return static_cast<int>(std::ranges::count_if(selectedAccounts(), [this](const VXAccount& a) { return reusesAPassword(a); }));
}

std::string VXMoveAccountsListModel::identifierAfterMove(const VXAccount& account) const {
    return VXAccount::generateNewID(account, destinationID());
}

bool VXMoveAccountsListModel::isSelected(const VXAccount& account) const {
    const auto selection = selectedAccountsNewIDToOldID.snapshot();
    const auto it = selection->find(identifierAfterMove(account));
    return it != selection->end() && it->second == account.id();
}

bool VXMoveAccountsListModel::canSelect(const VXAccount& account) const {
    if (selectedAccountsNewIDToOldID.snapshot()->contains(identifierAfterMove(account))) return false;
    if (account.groupID() == destinationID()) return false;
    return accountStore_ && accountStore_->canMove(account, destinationID());
}

void VXMoveAccountsListModel::deselect(const VXAccount& account) {
    if (!isSelected(account)) return;
    auto selection = selectedAccountsNewIDToOldID.get();
    selection.erase(identifierAfterMove(account));
    selectedAccountsNewIDToOldID.set(std::move(selection));
}

void VXMoveAccountsListModel::setSelected(const VXAccount& account, bool selected) {
    if (!selected) return deselect(account);
    if (!canSelect(account)) return;
    auto selection = selectedAccountsNewIDToOldID.get();
    selection[identifierAfterMove(account)] = account.id();
    selectedAccountsNewIDToOldID.set(std::move(selection));
}

void VXMoveAccountsListModel::toggleSelection(const VXAccount& account) { setSelected(account, !isSelected(account)); }

std::optional<VXMoveAccountsListModel::AlertTexts> VXMoveAccountsListModel::sharedAccountsAlertTexts(
    const std::vector<VXAccount>& accounts) const {
    OngoingCredentialSharingAlertConfiguration::Accounts saved;
    for (const auto& account : accounts)
        if (!account.mockData()) saved.push_back(account.savedAccount());
    const auto texts = OngoingCredentialSharingAlertConfiguration::alertTitleAndSubtitleForMovingSavedAccountsToGroupWithName(
        saved, group_ ? std::optional(group_->name) : std::nullopt, false);
    if (!texts) return std::nullopt;
    return AlertTexts{texts->first, texts->second};
}

bool VXMoveAccountsListModel::moveOrRequestConfirmation() {
    if (countSelectedReusing() != 0) {
        isPresentingReusedPasswordAlert.set(true);
        return false;
    }
    if (auto texts = sharedAccountsAlertTexts(selectedAccounts())) {
        moveSharedAccountsAlertConfiguration.set(std::move(texts));
        isPresentingMoveSharedAccountsAlert.set(true);
        return false;
    }
    moveSelection();
    return true;
}

void VXMoveAccountsListModel::moveSelection() {
    if (!accountStore_) return;
    // Held until the store is done: the move goes on after the sheet has closed.
    accountStore_->moveAccounts(selectedAccounts(), group_, [self = shared_from_this()](const auto& failure) { self->moveDidFinish(failure); });
}

void VXMoveAccountsListModel::moveDidFinish(const std::optional<VXAccountStore::MoveAccountsFailure>& failure) {
    // A move the user cancelled is no failure: the progress dialog tells what it did.
    if (!failure || failure->cancelled) return;
    isPresentingMoveAccountsFailureAlert.set(true);
    KRTLog::vorerodid().error("Cannot move selected accounts.");
}
