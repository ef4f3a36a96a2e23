// How a host shows the password manager's interface: the app's own window, the password
// options pane of the system settings, or the pointer to the app in the browser's settings.
// Hosts pass it by its raw value; views below read it from their environment.
//
// Values are plain; read the environment value on the main queue.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "Outside/UI/Environment.h"

enum class VXAccountsNavigationStyle { app, passwordOptions, lumoraBreadcrumbs };

std::string_view rawValue(VXAccountsNavigationStyle style);
// Exactly the three raw values, case included; nothing for any other text.
std::optional<VXAccountsNavigationStyle> accountsNavigationStyleFromRawValue(std::string_view raw);

// A view outside any container reads the app's style.
extern const outside::ui::EnvironmentKey<VXAccountsNavigationStyle> accountsNavigationStyle;

template <>
struct std::hash<VXAccountsNavigationStyle> {
    std::size_t operator()(VXAccountsNavigationStyle style) const noexcept { return std::hash<std::string_view>{}(rawValue(style)); }
};
