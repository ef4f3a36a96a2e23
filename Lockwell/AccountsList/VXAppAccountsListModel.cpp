#include "Lockwell/AccountsList/VXAppAccountsListModel.h"

#include "Outside/Base/UUID.h"

VXAppAccountsListModel::VXAppAccountsListModel(Configuration configuration)
    : configuration_(std::move(configuration)), id_(outside::UUID::random().uuidString()) {}

std::shared_ptr<VXAppAccountsListModel> VXAppAccountsListModel::make(Configuration configuration) {
    std::shared_ptr<VXAppAccountsListModel> model(new VXAppAccountsListModel(std::move(configuration)));
    model->install();
    return model;
}

std::shared_ptr<VXAppAccountsSearchListModel> VXAppAccountsSearchListModel::make() {
    std::shared_ptr<VXAppAccountsSearchListModel> model(new VXAppAccountsSearchListModel());
    model->install();
    return model;
}

void VXAppAccountsListModel::install() {
    // The observer runs only for a real change, after the new set is stored.
    selectedItemIDs.observe(weak_from_this(), [](VXAppAccountsListModel& self, const ItemIDs& oldValue, const ItemIDs& newValue) {
        auto action = self.performAction;  // the handler may replace itself while it runs
        action(Action{Action::SelectionUpdated{oldValue, newValue}});
    });
}

void VXAppAccountsListModel::selectAndScrollToItem(const VXItem::ID& itemID) {
    selectedItemIDs.set(ItemIDs{itemID});
    itemIDToScrollTo.set(itemID);
}

std::vector<VXItem> VXAppAccountsListModel::items(const ItemIDs& ids) const {
    std::vector<VXItem> found;
    for (auto& item : listedItems.get()) {
        if (ids.contains(item.id())) found.push_back(item);
    }
    return found;
}
