#include "Lockwell/AccountsList/VXAccountsListModel.h"

std::shared_ptr<VXAccountsListModel> VXAccountsListModel::make(Configuration configuration, std::shared_ptr<VXAccountStore> accountStore) {
    using Kind = Configuration::Kind;
    if (configuration.kind != Kind::all && configuration.kind != Kind::myVorerodid && configuration.kind != Kind::group) return nullptr;
    std::shared_ptr<VXAccountsListModel> model(new VXAccountsListModel(std::move(configuration)));
    model->makeStandaloneOver(std::move(accountStore));
    // However the text is written (a search field's binding, a link), a new search starts
    // with nothing selected; the listing has already followed it.
    model->searchText.observe(std::weak_ptr<VXAccountsListModel>(model),
                              [](VXAccountsListModel& self, const std::string&, const std::string&) { self.selectedItemIDs.set({}); });
    return model;
}

std::vector<VXAccount> VXAccountsListModel::primaryListAccounts() const {
    // The scope's accounts in the store's order, narrowed by the store's own search order.
    const auto scope = accounts.snapshot();
    const std::string text = searchText.get();
    if (text.empty()) return *scope;
    auto store = accountStore();
    return store ? store->filter(*scope, text) : std::vector<VXAccount>{};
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
