#include "Lockwell/RecentlyDeleted/VXRemoveDuplicateAccountsListModel.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

std::shared_ptr<VXRemoveDuplicateAccountsListModel> VXRemoveDuplicateAccountsListModel::make(VXSharingGroup group) {
    std::shared_ptr<VXRemoveDuplicateAccountsListModel> model(new VXRemoveDuplicateAccountsListModel(std::move(group)));
    model->install();
    return model;
}

std::shared_ptr<VXAccountStore> VXRemoveDuplicateAccountsListModel::accountStore() const {
    return VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
}

void VXRemoveDuplicateAccountsListModel::install() {
    subscriptions_.push_back(searchText.observe([weak = weak_from_this()](const std::string&, const std::string&) {
        if (auto self = weak.lock()) self->updateDuplicateAccounts();
    }));
    // The accounts the store holds now, and no later ones: the duplicates are asked for while
    // the model is made, and not at all while the store holds no account. The answer does not
    // depend on the account handed over, so the store is asked once for all of them, not once
    // per account: that would ask the same question as many times as there are accounts, a
    // walk over every record each time, and keep the main queue busy for the square of the
    // store's size.
    const auto store = accountStore();
    if (store && !store->accounts.snapshot()->empty()) updateDuplicateAccounts();
    AccountIDs listed;
    for (const auto& account : *duplicateAccounts.snapshot()) listed.insert(account.id());
    selectedAccounts.set(std::move(listed));
}

void VXRemoveDuplicateAccountsListModel::updateDuplicateAccounts() {
    const auto store = accountStore();
    // The account store's saved-account store: the process's shared one in the program (the
    // account store is made over it), a private one under test.
    const auto& saved = store ? store->savedAccountStore() : nullptr;
    std::vector<VXAccount> accounts;
    if (saved) {
        for (auto& record : saved->duplicateAccountsWithGroupID(group_.id)) accounts.emplace_back(std::move(record));
    }
    const std::string text = searchText.get();
    if (!text.empty() && store) accounts = store->filter(accounts, text);
    duplicateAccounts.set(std::move(accounts));
}

outside::ui::Binding<bool> VXRemoveDuplicateAccountsListModel::isSelected(const VXAccount& account) {
    std::weak_ptr<VXRemoveDuplicateAccountsListModel> weak = weak_from_this();
    return outside::ui::Binding<bool>(
        [weak, id = account.id()] {
            auto self = weak.lock();
            return self && self->selectedAccounts.snapshot()->contains(id);
        },
        [weak, id = account.id()](bool selected) {
            auto self = weak.lock();
            if (!self) return;
            auto ids = self->selectedAccounts.get();
            if (selected) ids.insert(id);
            else ids.erase(id);
            self->selectedAccounts.set(std::move(ids));
        });
}

void VXRemoveDuplicateAccountsListModel::removeSelectedAccounts(std::function<void()> completion) {
    removeNext(duplicateAccounts.snapshot(), 0, std::move(completion));
}

void VXRemoveDuplicateAccountsListModel::removeNext(std::shared_ptr<const std::vector<VXAccount>> accounts, std::size_t index,
                                                    std::function<void()> completion) {
    // The choice is read again before each account: it may change while one is deleted.
    const auto chosen = selectedAccounts.snapshot();
    while (index < accounts->size() && !chosen->contains((*accounts)[index].id())) ++index;
    const auto store = accountStore();
    if (index >= accounts->size() || !store) {
        if (completion) completion();
        return;
    }
    const VXAccount account = (*accounts)[index];
    store->deleteCredentialTypes(
        KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey, account,
        // Held to the end: the removal goes on after the sheet that started it has closed.
        [self = shared_from_this(), accounts, index, completion = std::move(completion)]() mutable {
            self->removeNext(std::move(accounts), index + 1, std::move(completion));
        });
}
