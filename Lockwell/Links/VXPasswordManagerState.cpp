#include "Lockwell/Links/VXPasswordManagerState.h"

#include "Lockwell/AccountsList/VXAccountsListModel.h"
#include "Lockwell/Model/VXDependency.h"

std::shared_ptr<VXPasswordManagerState> VXPasswordManagerState::make() {
    return std::shared_ptr<VXPasswordManagerState>(new VXPasswordManagerState());
}

std::shared_ptr<VXAccountsListModel> VXPasswordManagerState::mainAccountsListModel() {
    if (!mainAccountsListModel_) {
        auto accountStore = VXDependency<std::shared_ptr<VXAccountStore>>(VXDependencyKeyPaths::accountStore).get();
        mainAccountsListModel_ = VXAccountsListModel::make(VXAccountsListModel::Configuration::all(), std::move(accountStore));
    }
    return mainAccountsListModel_;
}
