// What a navigation container shows for its style: for the app, one root model, made with the
// container and kept as long as it; nothing for the other styles.
//
// Made and used on the main queue.
#pragma once

#include <memory>
#include <variant>

#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"

class VXAppRootModel;

class VXAccountsNavigationContainerModel {
public:
    // What the container shows: the app root with its root model, the password options or the
    // browser settings breadcrumbs.
    struct State {
        struct App {
            std::shared_ptr<VXAppRootModel> model;
        };
        struct PasswordOptions {};
        struct LumoraBreadcrumbs {};
        std::variant<App, PasswordOptions, LumoraBreadcrumbs> value;

        // The root model of the app case; null for the others.
        std::shared_ptr<VXAppRootModel> appRootModel() const {
            const auto* app = std::get_if<App>(&value);
            return app ? app->model : nullptr;
        }
    };

    explicit VXAccountsNavigationContainerModel(VXAccountsNavigationStyle style);
    ~VXAccountsNavigationContainerModel();

    VXAccountsNavigationStyle style() const { return style_; }
    const State& state() const { return state_; }

private:
    VXAccountsNavigationStyle style_;
    State state_;
};
