// The app-wide state of the password manager, handed to its views as an environment object.
// So far it holds the main accounts list model, made on first read over the account store of
// the dependency store and then kept.
//
// Queue contract: main queue only.
#pragma once

#include <memory>

#include "Outside/UI/Environment.h"

class VXAccountsListModel;

class VXPasswordManagerState {
public:
    static std::shared_ptr<VXPasswordManagerState> make();

    // The same model on every read.
    const std::shared_ptr<VXAccountsListModel>& mainAccountsListModel();

private:
    VXPasswordManagerState() = default;
    std::shared_ptr<VXAccountsListModel> mainAccountsListModel_;
};

// The environment object of the views below the app's root.
inline const outside::ui::EnvironmentKey<std::shared_ptr<VXPasswordManagerState>> passwordManagerState{"VXPasswordManagerState", nullptr};
