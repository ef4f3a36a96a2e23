#include "Lockwell/AccountsList/VXAccountsListModel.h"

#include "Lockwell/Model/VXAccountStore.h"

std::shared_ptr<VXAccountsListModel> VXAccountsListModel::makeIfAccountsList(Configuration configuration) {
    using Kind = Configuration::Kind;
    if (configuration.kind != Kind::all && configuration.kind != Kind::myVorerodid && configuration.kind != Kind::group) return nullptr;
    return std::shared_ptr<VXAccountsListModel>(new VXAccountsListModel(std::move(configuration)));
}

std::shared_ptr<VXAccountsListModel> VXAccountsListModel::make(Configuration configuration, std::shared_ptr<VXAccountStore> accountStore) {
    auto model = makeIfAccountsList(std::move(configuration));
    if (!model) return nullptr;
    if (accountStore) model->makeStandaloneOver(std::move(accountStore));
    else model->makeStandaloneOverDependencyStore();
    const std::weak_ptr<VXAccountsListModel> weak(model);
    model->accounts.observe(weak, [](VXAccountsListModel& self, const std::vector<VXAccount>&, const std::vector<VXAccount>&) {
        self.refreshPrimaryListAccounts();
    });
    // However the text is written (a search field's binding, a link), a new search starts
    // with nothing selected; the listing on screen has already followed it.
    model->VXAppAccountsListModel::searchText.observe(weak, [](VXAccountsListModel& self, const std::string&, const std::string&) {
        self.refreshPrimaryListAccounts();
        self.selectedItemIDs.set({});
    });
    model->refreshPrimaryListAccounts();
    return model;
}

std::shared_ptr<VXAccountsListModel> VXAccountsListModel::make(Configuration configuration) {
    return make(std::move(configuration), nullptr);
}

void VXAccountsListModel::SearchText::set(std::string value) {
    // An unchanged text is not published, so nothing follows it: list and clear here.
    if (text().get() == value) {
        model_.updatePrimaryListAccounts();
        model_.selectedItemIDs.set({});
        return;
    }
    text().set(std::move(value));
}

outside::ui::Binding<std::string> VXAccountsListModel::SearchText::binding() {
    // Holds the model, so the binding stays valid in closures that outlive an evaluation.
    auto model = std::static_pointer_cast<VXAccountsListModel>(model_.shared_from_this());
    return outside::ui::Binding<std::string>([model] { return model->searchText.get(); },
                                             [model](std::string v) { model->searchText.set(std::move(v)); });
}

void VXAccountsListModel::refreshPrimaryListAccounts() {
    const auto scope = accounts.snapshot();
    const std::string text = searchText.get();
    if (text.empty()) return primaryListAccounts.setShared(scope);
    auto store = accountStore();
    primaryListAccounts.set(store ? store->filter(*scope, text) : std::vector<VXAccount>{});
}

void VXAccountsListModel::updatePrimaryListAccounts() {
    updateListedItems();
    refreshPrimaryListAccounts();
}

std::optional<std::string> VXAccountsListModel::singlePrimaryListAccountID() const {
    const auto primary = primaryListAccounts.snapshot();
    if (primary->size() != 1) return std::nullopt;
    return primary->front().id();
}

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

outside::ui::Element _VXAccountsListModelView::body(outside::ui::Context& cx) const {
    auto storage = cx.lazyState<std::shared_ptr<Storage>>("storage", [] { return std::make_shared<Storage>(); }).get();
    if (!storage->value) storage->value = VXAccountsListModel::make(configuration);
    return outside::ui::Element(content).environment(VXAccountsListModelEnvironmentKey, storage->value);
}
