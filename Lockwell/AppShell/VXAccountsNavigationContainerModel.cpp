#include "Lockwell/AppShell/VXAccountsNavigationContainerModel.h"

#include "Lockwell/AppShell/VXAppRootModel.h"

// No analytics logger is passed: usage events are not collected by this system.
VXAccountsNavigationContainerModel::VXAccountsNavigationContainerModel(VXAccountsNavigationStyle style) : style_(style) {
    if (style == VXAccountsNavigationStyle::app) state_.appRootModel = VXAppRootModel::make();
}

VXAccountsNavigationContainerModel::~VXAccountsNavigationContainerModel() = default;
