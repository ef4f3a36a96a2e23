#include "Lockwell/AccountsList/VXAccountsListModel.h"

std::shared_ptr<VXAccountsListModel> VXAccountsListModel::make(Configuration configuration, std::shared_ptr<VXAccountStore> accountStore) {
    using Kind = Configuration::Kind;
    if (configuration.kind != Kind::all && configuration.kind != Kind::myVorerodid && configuration.kind != Kind::group) return nullptr;
    std::shared_ptr<VXAccountsListModel> model(new VXAccountsListModel(std::move(configuration)));
    model->makeStandaloneOver(std::move(accountStore));
    return model;
}

std::vector<VXAccount> VXAccountsListModel::primaryListAccounts() const {
    const auto listed = listedItems.snapshot();
    std::vector<VXAccount> out;
    out.reserve(listed->size());
    for (const auto& item : *listed)
        if (const VXAccount* account = item.account()) out.push_back(*account);
    return out;
}

void VXAccountsListModel::updatePrimaryListAccounts() { updateListedItems(); }

std::set<std::string> VXAccountsListModel::selectedAccountIDs() const {
    std::set<std::string> out;
    for (const auto& id : selectedItemIDs.get())
        if (auto account = id.accountID()) out.insert(*account);
    return out;
}

void VXAccountsListModel::setSelectedAccountIDs(const std::set<std::string>& ids) {
    ItemIDs items;
    for (const auto& id : ids) items.insert(VXItem::ID::account(id));
    selectedItemIDs.set(std::move(items));
}
