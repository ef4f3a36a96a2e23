/*
 * Converts a navigation style to its text and back, and defines the environment key that carries
 * it to views. Reading back compares against rawValue itself, so the two directions cannot drift
 * apart.
 */
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"

std::string_view rawValue(VXAccountsNavigationStyle style) {
    switch (style) {
    case VXAccountsNavigationStyle::app:
        return "app";
    case VXAccountsNavigationStyle::passwordOptions:
        return "passwordOptions";
    case VXAccountsNavigationStyle::lumoraBreadcrumbs:
        return "lumoraBreadcrumbs";
    }
    return "app";
}

std::optional<VXAccountsNavigationStyle> accountsNavigationStyleFromRawValue(std::string_view raw) {
    // A new style must join this list as well, or its own text reads back as nothing.
    for (auto style : {VXAccountsNavigationStyle::app, VXAccountsNavigationStyle::passwordOptions, VXAccountsNavigationStyle::lumoraBreadcrumbs})
        if (rawValue(style) == raw) return style;
    return std::nullopt;
}

const outside::ui::EnvironmentKey<VXAccountsNavigationStyle> accountsNavigationStyle{"accountsNavigationStyle",
                                                                                      VXAccountsNavigationStyle::app};
