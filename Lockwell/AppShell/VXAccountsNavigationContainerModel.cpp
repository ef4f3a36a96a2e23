#include "Lockwell/AppShell/VXAccountsNavigationContainerModel.h"

#include "Lockwell/AppShell/VXAppRootModel.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"

// The root model reports to the process's shared logger: none unless the host set one.
VXAccountsNavigationContainerModel::VXAccountsNavigationContainerModel(VXAccountsNavigationStyle style) : style_(style) {
    if (style == VXAccountsNavigationStyle::app) state_.appRootModel = VXAppRootModel::make(KRTAnalyticsLogger::sharedLogger());
}

VXAccountsNavigationContainerModel::~VXAccountsNavigationContainerModel() = default;
