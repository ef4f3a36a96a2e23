/*
 * Fixes in the constructor what the container shows: for the app style it makes a root model, and
 * for the other two it stores an empty marker.
 */
#include "Lockwell/AppShell/VXAccountsNavigationContainerModel.h"

#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"

// The root model reports to the process's shared logger: none unless the host set one.
VXAccountsNavigationContainerModel::VXAccountsNavigationContainerModel(VXAccountsNavigationStyle style) : style_(style) {
    // Before a case assigns it, the variant holds `App` with a null model, its first alternative.
    switch (style) {
    case VXAccountsNavigationStyle::app:
        state_.value = State::App{VXAppRootModel::make(KRTAnalyticsLogger::sharedLogger())};
        break;
    case VXAccountsNavigationStyle::passwordOptions:
        state_.value = State::PasswordOptions{};
        break;
    case VXAccountsNavigationStyle::lumoraBreadcrumbs:
        state_.value = State::LumoraBreadcrumbs{};
        break;
    }
}

VXAccountsNavigationContainerModel::~VXAccountsNavigationContainerModel() = default;
