#include "Lockwell/AppState/VXPasswordManagerState.h"

#include "Lockwell/AccountStore/VXAccountsListModel.h"
#include "Lockwell/AppInfrastructure/VXDependency.h"

std::shared_ptr<VXPasswordManagerState> VXPasswordManagerState::make() {
    return std::shared_ptr<VXPasswordManagerState>(new VXPasswordManagerState());
}

const std::shared_ptr<VXAccountsListModel>& VXPasswordManagerState::mainAccountsListModel() {
    if (!mainAccountsListModel_) {
        const VXDependency<std::shared_ptr<VXAccountStore>> accountStore{VXDependencyKeyPaths::accountStore};
        mainAccountsListModel_ = VXAccountsListModel::make(VXAccountsListModel::Configuration::all(), accountStore.get());
    }
    return mainAccountsListModel_;
}
