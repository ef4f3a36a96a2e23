#include "Lockwell/Links/VXPasswordManagerState.h"

#include "Lockwell/AccountsList/VXAccountsListModel.h"
#include "Lockwell/Model/VXDependency.h"

std::shared_ptr<VXPasswordManagerState> VXPasswordManagerState::make() {
    return std::shared_ptr<VXPasswordManagerState>(new VXPasswordManagerState());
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
