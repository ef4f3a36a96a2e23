#include "Lockwell/Sidebar/VXAppSourceListModel.h"

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXGroupsStore.h"

VXAppSourceListModel::VXAppSourceListModel()
    : accountStore(VXDependencyKeyPaths::accountStore), groupsStore(VXDependencyKeyPaths::groupsStore) {}

std::shared_ptr<VXAppSourceListModel> VXAppSourceListModel::make() {
    std::shared_ptr<VXAppSourceListModel> model(new VXAppSourceListModel());
    // Only a real change is announced; the action goes out after the value is stored.
    model->selectedSource.observe(model->weak_from_this(), [](VXAppSourceListModel& self, const auto& oldValue, const auto& newValue) {
        auto action = self.performAction;
        action(Action{Action::SelectionUpdated{oldValue, newValue}});
    });
    // The first report of the split view picks the first source when the columns are side
    // by side and nothing is selected yet; later reports never touch the selection.
    model->isInExpandedSplitView.observe(model->weak_from_this(), [](VXAppSourceListModel& self, const auto& oldValue, const auto& newValue) {
        if (oldValue || !newValue || self.selectedSource.get()) return;
        if (*newValue) self.selectedSource.set(Source::allVorerodid());
    });
    auto searchList = VXAppAccountsSearchListModel::make();
    model->searchModel.set(searchList);
    model->attachSearchForwarding(searchList);
    return model;
}

void VXAppSourceListModel::attachSearchForwarding(const std::shared_ptr<VXAppAccountsSearchListModel>& searchList) {
    auto forward = [weak = weak_from_this()](const VXAppAccountsListModel::Action& action) {
        auto self = weak.lock();
        auto* update = std::get_if<VXAppAccountsListModel::Action::SelectionUpdated>(&action.value);
        if (!self || !update || update->newValue.empty()) return;
        auto selected = self->searchedItemSelected;
        selected(*update->newValue.begin());
    };
    searchList->performAction = forward;
    forward(VXAppAccountsListModel::Action{VXAppAccountsListModel::Action::SelectionUpdated{{}, searchList->selectedItemIDs.get()}});
}

void VXAppSourceListModel::connectSearchList() {
    if (auto searchList = searchModel.get()) attachSearchForwarding(searchList);
}

bool VXAppSourceListModel::showsInvitationsSource() const {
    if (auto store = groupsStore.get(); store && !store->invitations.get().empty()) return true;
    return selectedSource.get() == Source::invitations();
}
