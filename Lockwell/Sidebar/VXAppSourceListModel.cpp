/*
 * Keeps the sidebar's selection and turns changes to it into calls on the owner's handlers. make()
 * does the wiring: a change of selectedSource goes to performAction, the split view's first report
 * may set selectedSource and so passes through that same observer, and a choice in the search list
 * goes to searchedItemSelected.
 */
#include "Lockwell/Sidebar/VXAppSourceListModel.h"

#include <cstdint>
#include <functional>
#include <string>

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"

namespace {

// Feeds one value into a running hash.
void mixIntoSourceHash(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

std::size_t VXAppSourceListModel::Source::hashValue() const {
    std::size_t seed = 0;
    mixIntoSourceHash(seed, static_cast<std::size_t>(kind));
    if ((kind == Kind::invitation || kind == Kind::group) && groupID) mixIntoSourceHash(seed, std::hash<std::string>{}(groupID->rawValue));
    return seed;
}

std::size_t VXAppSourceListModel::Action::hashValue() const {
    std::size_t seed = 0;
    if (std::holds_alternative<ShowAddAccountSheet>(value)) {
        mixIntoSourceHash(seed, 1);
        return seed;
    }
    mixIntoSourceHash(seed, 0);
    const auto& updated = std::get<SelectionUpdated>(value);
    // An absent side mixes in 0, a present one 1 and then its hash, so nothing→X gives 0, 0, 1, h
    // and X→nothing gives 0, 1, h, 0.
    for (const auto* source : {&updated.oldValue, &updated.newValue}) {
        if (!*source) {
            mixIntoSourceHash(seed, std::uint8_t{0});
            continue;
        }
        mixIntoSourceHash(seed, std::uint8_t{1});
        mixIntoSourceHash(seed, (*source)->hashValue());
    }
    return seed;
}

VXAppSourceListModel::VXAppSourceListModel()
    : accountStore(VXDependencyKeyPaths::accountStore), groupsStore(VXDependencyKeyPaths::groupsStore) {}

std::shared_ptr<VXAppSourceListModel> VXAppSourceListModel::make() {
    // A shared_ptr must own the model before the observers are attached, as weak_from_this() is
    // empty until then.
    std::shared_ptr<VXAppSourceListModel> model(new VXAppSourceListModel());
    // Only a real change is announced; the action goes out after the value is stored.
    model->selectedSource.observe(model->weak_from_this(), [](VXAppSourceListModel& self, const auto& oldValue, const auto& newValue) {
        // Called through a copy, so a handler may replace performAction while it runs.
        auto action = self.performAction;
        action(Action{Action::SelectionUpdated{oldValue, newValue}});
    });
    // The first report of the split view picks the first source when the columns are side
    // by side and nothing is selected yet; later reports never touch the selection.
    model->isInExpandedSplitView.observe(model->weak_from_this(), [](VXAppSourceListModel& self, const auto& oldValue, const auto& newValue) {
        // An empty→false report uses up the first report: a later false→true stops here because
        // oldValue holds a value.
        if (oldValue || !newValue || self.selectedSource.get()) return;
        if (*newValue) self.selectedSource.set(Source::allVorerodid());
    });
    auto searchList = VXAppAccountsSearchListModel::make();
    model->searchModel.set(searchList);
    model->attachSearchForwarding(searchList);
    return model;
}

void VXAppSourceListModel::attachSearchForwarding(const std::shared_ptr<VXAppAccountsSearchListModel>& searchList) {
    // Weak, because the model holds the search list and the list holds this closure.
    auto forward = [weak = weak_from_this()](const VXAppAccountsListModel::Action& action) {
        auto self = weak.lock();
        auto* update = std::get_if<VXAppAccountsListModel::Action::SelectionUpdated>(&action.value);
        // A cleared selection is not forwarded; of several items only the set's first is.
        if (!self || !update || update->newValue.empty()) return;
        auto selected = self->searchedItemSelected;
        selected(*update->newValue.begin());
    };
    searchList->performAction = forward;
    // Replays the present selection, so an item chosen before the handler was attached is reported
    // too.
    forward(VXAppAccountsListModel::Action{VXAppAccountsListModel::Action::SelectionUpdated{{}, searchList->selectedItemIDs.get()}});
}

void VXAppSourceListModel::connectSearchList() {
    if (auto searchList = searchModel.get()) attachSearchForwarding(searchList);
}

bool VXAppSourceListModel::showsInvitationsSource() const {
    if (auto store = groupsStore.get(); store && !store->invitations.get().empty()) return true;
    // Keeps the row while it is selected, even after the last invitation has gone.
    return selectedSource.get() == Source::invitations();
}
