#include "Lockwell/Links/VXPasswordManagerState.h"

#include <algorithm>

#include "Lockwell/AccountsList/VXAccountsListModel.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"

namespace {

// The state follows the store's new and changed accounts, holding the state weakly.
void follow(VXAccountStore& store, const std::weak_ptr<VXPasswordManagerState>& weak) {
    store.newAccountPublisher().subscribe<VXPasswordManagerState>(weak, [](VXPasswordManagerState& self, const std::string& id) {
        self.topmostAccountDetailsSheetController()->accountIDForPresentedDetailsSheet.set(id);
    });
    store.accountUpdatedPublisher().subscribe<VXPasswordManagerState>(weak, [](VXPasswordManagerState& self, const VXAccountUpdate& update) {
        auto& presented = self.topmostAccountDetailsSheetController()->accountIDForPresentedDetailsSheet;
        if (presented.get() == update.oldAccount.id()) presented.set(update.newAccount.id());
    });
}

}  // namespace

std::shared_ptr<VXPasswordManagerState> VXPasswordManagerState::make() {
    auto state = std::shared_ptr<VXPasswordManagerState>(new VXPasswordManagerState());
    std::weak_ptr<VXPasswordManagerState> weak = state;
    // Making the state makes no store: a store that exists is followed now, else the shared
    // one as soon as it is made.
    if (auto store = VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).getIfMade()) {
        follow(*store, weak);
    } else {
        VXDependencyStore::whenSharedMade([weak](VXDependencyStore& made) {
            if (weak.expired()) return;
            if (auto store = made.accountStore()) follow(*store, weak);
        });
    }
    return state;
}

std::shared_ptr<VXAccountDetailsSheetController> VXPasswordManagerState::topmostAccountDetailsSheetController() const {
    return additionalAccountDetailsSheetControllers.empty() ? detailsSheetController_ : additionalAccountDetailsSheetControllers.back();
}

void VXPasswordManagerState::removeAdditionalAccountDetailsSheetController(const std::shared_ptr<VXAccountDetailsSheetController>& controller) {
    auto& controllers = additionalAccountDetailsSheetControllers;
    if (auto it = std::find(controllers.begin(), controllers.end(), controller); it != controllers.end()) controllers.erase(it);
}

std::shared_ptr<VXAccountsListModel> VXPasswordManagerState::mainAccountsListModel() {
    if (!mainAccountsListModel_) {
        mainAccountsListModel_ = VXAccountsListModel::make(VXAccountsListModel::Configuration::all());
    }
    return mainAccountsListModel_;
}

outside::Status VXPasswordManagerState::validateNavigationPaths(const PathPredicate& isValid) {
    if (isValid && !isValid(systemSettingNavigationPath.get())) systemSettingNavigationPath.set({});
    return {};
}
