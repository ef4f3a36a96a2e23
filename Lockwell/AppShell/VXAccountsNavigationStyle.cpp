#include "Lockwell/AppShell/VXAccountsNavigationStyle.h"

#include "Lockwell/AppShell/VXAppRootModel.h"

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
    for (auto style : {VXAccountsNavigationStyle::app, VXAccountsNavigationStyle::passwordOptions, VXAccountsNavigationStyle::lumoraBreadcrumbs})
        if (rawValue(style) == raw) return style;
    return std::nullopt;
}

const outside::ui::EnvironmentKey<VXAccountsNavigationStyle> accountsNavigationStyle{"accountsNavigationStyle",
                                                                                      VXAccountsNavigationStyle::app};

// No analytics logger is passed: usage events are not collected by this system.
VXAccountsNavigationContainerModel::VXAccountsNavigationContainerModel(VXAccountsNavigationStyle style) : style_(style) {
    if (style == VXAccountsNavigationStyle::app) state_.appRootModel = VXAppRootModel::make();
}

VXAccountsNavigationContainerModel::~VXAccountsNavigationContainerModel() = default;
