/*
 * Builds an accounts model on top of the general list model and keeps its parts in step through
 * observers. A change of the accounts or the search text rebuilds the primary list, and a change
 * of either selection rewrites the other. The order in creation matters: the store is attached
 * first, then the observers, then both derived values are filled once by hand. The view at the end
 * makes one such model and hands it to its content.
 */
#include "Lockwell/AccountsList/VXAccountsListModel.h"

#include "Lockwell/Model/VXAccountStore.h"

VXAppAccountsListModel::Configuration VXAccountsListModel::Configuration::listConfiguration() const {
    using List = VXAppAccountsListModel::Configuration;
    switch (case_) {
        case Case::all: return List::all();
        case Case::myVorerodid: return List::myVorerodid();
        // The dereference holds because the constructor is private and the group factory is the
        // one that passes this case, always with an identifier.
        case Case::group: return List::group(*groupID_);
    }
    return List::all();
}

std::shared_ptr<VXAccountsListModel> VXAccountsListModel::make(Configuration configuration, std::shared_ptr<VXAccountStore> accountStore) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<VXAccountsListModel> model(new VXAccountsListModel(std::move(configuration)));
    if (accountStore) model->makeStandaloneOver(std::move(accountStore));
    else model->makeStandaloneOverDependencyStore();
    // The observers belong to the model's own observables, so a shared pointer captured here would
    // let the model keep itself alive.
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
    // The two forms of the selection follow each other; an equal set is not published, so
    // neither answers the other's echo.
    model->selectedItemIDs.observe(weak, [](VXAccountsListModel& self, const ItemIDs&, const ItemIDs& now) {
        self.selectedAccountIDs.set(accountIDsOf(now));
    });
    model->selectedAccountIDs.observe(weak, [](VXAccountsListModel& self, const std::set<std::string>&, const std::set<std::string>& now) {
        // Builds the whole item selection anew from the identifiers, so it replaces what was
        // selected before rather than adding to it.
        ItemIDs items;
        for (const auto& id : now) items.insert(VXItem::ID::account(id));
        self.selectedItemIDs.set(std::move(items));
    });
    // Carries over what attaching the store put in place before the observers above were
    // registered.
    model->selectedAccountIDs.set(model->accountIDsOf(model->selectedItemIDs.get()));
    model->refreshPrimaryListAccounts();
    return model;
}

std::set<std::string> VXAccountsListModel::accountIDsOf(const ItemIDs& items) {
    std::set<std::string> ids;
    for (const auto& id : items)
        if (auto account = id.accountID()) ids.insert(*account);
    return ids;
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
    // Publishing the new text runs the observer registered in make, which narrows the primary list
    // and empties the selection, so neither is done here.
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
    // Without a search the primary list shares the scope's snapshot instead of copying the
    // accounts.
    if (text.empty()) return primaryListAccounts.setShared(scope);
    auto store = accountStore();
    // With no store to search, a non-empty text gives an empty list, not the unfiltered scope.
    primaryListAccounts.set(store ? store->filter(*scope, text) : std::vector<VXAccount>{});
}

void VXAccountsListModel::updatePrimaryListAccounts() {
    updateListedItems();
    refreshPrimaryListAccounts();
}

std::optional<std::string> VXAccountsListModel::singlePrimaryListAccountID() const {
    // One snapshot serves both the size check and the read of the first element, so they concern
    // the same list.
    const auto primary = primaryListAccounts.snapshot();
    if (primary->size() != 1) return std::nullopt;
    return primary->front().id();
}

outside::ui::Element _VXAccountsListModelView::body(outside::ui::Context& cx) const {
    auto storage = cx.lazyState<std::shared_ptr<Storage>>("storage", [] { return std::make_shared<Storage>(); }).get();
    // Fills the holder that the state points to, so the state value itself is not written during
    // evaluation.
    if (!storage->value) storage->value = VXAccountsListModel::make(configuration);
    return outside::ui::Element(content).environment(VXAccountsListModelEnvironmentKey, storage->value);
}
