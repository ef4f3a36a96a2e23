#include "Lockwell/RecentlyDeleted/VXRemoveDuplicateAccountsListModel.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

VXRemoveDuplicateAccountsListModel::VXRemoveDuplicateAccountsListModel(VXSharingGroup group, std::shared_ptr<VXAccountStore> accountStore)
    : group_(std::move(group)), accountStore_(std::move(accountStore)) {}

std::shared_ptr<VXRemoveDuplicateAccountsListModel> VXRemoveDuplicateAccountsListModel::make(VXSharingGroup group) {
    return make(std::move(group), VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get());
}

std::shared_ptr<VXRemoveDuplicateAccountsListModel> VXRemoveDuplicateAccountsListModel::make(VXSharingGroup group,
                                                                                            std::shared_ptr<VXAccountStore> accountStore) {
    std::shared_ptr<VXRemoveDuplicateAccountsListModel> model(new VXRemoveDuplicateAccountsListModel(std::move(group), std::move(accountStore)));
    model->install();
    return model;
}

void VXRemoveDuplicateAccountsListModel::install() {
    updateDuplicateAccounts();
    selectedAccounts.set(allDuplicateIDs_);
    searchText.observe(weak_from_this(), [](VXRemoveDuplicateAccountsListModel& self, const std::string&, const std::string&) {
        self.updateDuplicateAccounts();
    });
    if (!accountStore_) return;
    // Each reload of the store publishes its accounts once; removing a duplicate, here or
    // anywhere else, is such a reload.
    std::weak_ptr<VXRemoveDuplicateAccountsListModel> weak = weak_from_this();
    subscriptions_.push_back(accountStore_->accounts.observe([weak](const auto&, const auto&) {
        if (auto self = weak.lock()) self->updateDuplicateAccounts();
    }));
}

void VXRemoveDuplicateAccountsListModel::updateDuplicateAccounts() {
    std::vector<VXAccount> accounts;
    const auto& store = accountStore_ ? accountStore_->savedAccountStore() : nullptr;
    if (store) {
        for (auto& record : store->duplicateAccountsWithGroupID(group_.id)) accounts.emplace_back(std::move(record));
    }
    AccountIDs ids;
    for (const auto& account : accounts) ids.insert(account.id());
    allDuplicateIDs_ = std::move(ids);
    // Only what is still a duplicate stays chosen.
    auto selected = selectedAccounts.get();
    std::erase_if(selected, [&](const std::string& id) { return !allDuplicateIDs_.contains(id); });
    selectedAccounts.set(std::move(selected));
    const std::string text = searchText.get();
    if (!text.empty() && accountStore_) accounts = accountStore_->filter(accounts, text);
    duplicateAccounts.set(std::move(accounts));
}

bool VXRemoveDuplicateAccountsListModel::isSelected(const VXAccount& account) const {
    return selectedAccounts.snapshot()->contains(account.id());
}

void VXRemoveDuplicateAccountsListModel::setSelected(const VXAccount& account, bool selected) {
    auto ids = selectedAccounts.get();
    if (selected) ids.insert(account.id());
    else ids.erase(account.id());
    selectedAccounts.set(std::move(ids));
}

void VXRemoveDuplicateAccountsListModel::toggleSelection(const VXAccount& account) { setSelected(account, !isSelected(account)); }

void VXRemoveDuplicateAccountsListModel::removeSelectedAccounts(std::function<void()> completion) {
    removeNext(std::make_shared<std::vector<VXAccount>>(duplicateAccounts.get()), 0, std::move(completion));
}

void VXRemoveDuplicateAccountsListModel::removeNext(std::shared_ptr<std::vector<VXAccount>> accounts, std::size_t index,
                                                    std::function<void()> completion) {
    // The selection is read again before each account: it may change while one is deleted.
    while (index < accounts->size() && !isSelected((*accounts)[index])) ++index;
    if (index >= accounts->size() || !accountStore_) {
        if (completion) completion();
        return;
    }
    const auto& account = (*accounts)[index];
    accountStore_->deleteCredentialTypes(
        KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey, account,
        // Held to the end: the removal goes on after the sheet that started it has closed.
        [self = shared_from_this(), accounts, index, completion = std::move(completion)]() mutable {
            self->removeNext(std::move(accounts), index + 1, std::move(completion));
        });
}
