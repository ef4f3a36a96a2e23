// How a host shows the password manager's interface: the app's own window, the password
// options pane of the system settings, or the pointer to the app in the browser's settings.
// Hosts pass it by its raw value; the container model makes what the style shows (for the
// app, one root model, kept as long as the container).
//
// Values are plain; the container model is made and used on the main queue.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "Outside/UI/Environment.h"

class VXAppRootModel;

enum class VXAccountsNavigationStyle { app, passwordOptions, lumoraBreadcrumbs };

std::string_view rawValue(VXAccountsNavigationStyle style);
// Exactly the three raw values, case included; nothing for any other text.
std::optional<VXAccountsNavigationStyle> accountsNavigationStyleFromRawValue(std::string_view raw);

// A view outside any container reads the app's style.
extern const outside::ui::EnvironmentKey<VXAccountsNavigationStyle> accountsNavigationStyle;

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

template <>
struct std::hash<VXAccountsNavigationStyle> {
    std::size_t operator()(VXAccountsNavigationStyle style) const noexcept { return std::hash<std::string_view>{}(rawValue(style)); }
};
