// What a navigation container shows for its style: for the app, one root model, made with the
// container and kept as long as it; nothing for the other styles.
//
// Made and used on the main queue.
#pragma once

#include <memory>

#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"

class VXAppRootModel;

class VXAccountsNavigationContainerModel {
public:
    struct State {
        // Present exactly for the app style.
        std::shared_ptr<VXAppRootModel> appRootModel;
    };

    explicit VXAccountsNavigationContainerModel(VXAccountsNavigationStyle style);
    ~VXAccountsNavigationContainerModel();

    VXAccountsNavigationStyle style() const { return style_; }
    const State& state() const { return state_; }

private:
    VXAccountsNavigationStyle style_;
    State state_;
};
