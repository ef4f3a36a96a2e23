/*
 * Ties the model to the store: the configuration's kind picks one of three observed lists, and two
 * publishers drive the selection. Every list passes through setAccounts, which keeps it whole and
 * then derives the shown list from it and the search text. A new search text therefore narrows the
 * full list again, not the last result.
 */
#include "Lockwell/Model/VXAccountsListModel.h"

#include "Lockwell/Model/VXAccountStore.h"

std::shared_ptr<VXAccountsListModel> VXAccountsListModel::make(Configuration configuration, std::shared_ptr<VXAccountStore> accountStore) {
    std::shared_ptr<VXAccountsListModel> model(new VXAccountsListModel(std::move(configuration), std::move(accountStore)));
    // Kept out of the constructor because weak_from_this() gives an empty pointer until a
    // shared_ptr owns the model.
    model->install();
    return model;
}

VXAccountsListModel::VXAccountsListModel(Configuration configuration, std::shared_ptr<VXAccountStore> accountStore)
    : configuration_(std::move(configuration)), accountStore_(std::move(accountStore)) {}

void VXAccountsListModel::install() {
    std::weak_ptr<VXAccountsListModel> weak = weak_from_this();
    auto& store = *accountStore_;
    switch (configuration_.kind) {
    case Configuration::Kind::all:
        store.accounts.observe(weak, [](VXAccountsListModel& m, const auto&, const auto& list) { m.setAccounts(list); });
        setAccounts(store.accounts.get());
        break;
    case Configuration::Kind::myVorerodid:
        store.accountsInPersonalVaultring.observe(weak, [](VXAccountsListModel& m, const auto&, const auto& list) { m.setAccounts(list); });
        setAccounts(store.accountsInPersonalVaultring.get());
        break;
    case Configuration::Kind::group: {
        // Needs a groupID, which Configuration::group() sets. The lambda holds its own copy of the
        // id, and a group absent from the map gives an empty list.
        auto pick = [group = *configuration_.groupID](const VXAccountStore::AccountsByGroup& byGroup) {
            auto it = byGroup.find(group);
            return it == byGroup.end() ? std::vector<VXAccount>{} : it->second;
        };
        store.accountsByGroupID.observe(weak, [pick](VXAccountsListModel& m, const auto&, const auto& byGroup) { m.setAccounts(pick(byGroup)); });
        setAccounts(pick(store.accountsByGroupID.get()));
        break;
    }
    }
    store.newAccountPublisher().subscribe(weak, [](VXAccountsListModel& m, const std::string& id) {
        m.selectedAccountIDs.set({id});
    });
    store.accountUpdatedPublisher().subscribe(weak, [](VXAccountsListModel& m, const VXAccountUpdate& update) {
        auto selected = m.selectedAccountIDs.get();
        // Only a selected account is followed: with {a, b} selected, a change from a to c gives
        // {b, c}, and a change of d leaves the set alone.
        if (selected.erase(update.oldAccount.id()) == 0) return;
        selected.insert(update.newAccount.id());
        m.selectedAccountIDs.set(std::move(selected));
    });
}

void VXAccountsListModel::setAccounts(std::vector<VXAccount> list) {
    accounts.set(std::move(list));
    updatePrimaryListAccounts();
}

void VXAccountsListModel::setSearchText(std::string text) {
    searchText_ = std::move(text);
    updatePrimaryListAccounts();
    selectedAccountIDs.set({});
}

void VXAccountsListModel::updatePrimaryListAccounts() {
    if (searchText_.empty()) primaryListAccounts.set(accounts.get());
    else primaryListAccounts.set(accountStore_->filter(accounts.get(), searchText_));
}

std::optional<std::string> VXAccountsListModel::singlePrimaryListAccountID() const {
    // Counts the narrowed list, so a single match among many accounts gives its id, while none or
    // two give nothing.
    auto list = primaryListAccounts.get();
    if (list.size() != 1) return std::nullopt;
    return list.front().id();
}
