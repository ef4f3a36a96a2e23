// The app window's navigation model as the views beneath the app shell see it. The window
// publishes it as a focused scene value under this key; a view in a feature folder (a tip in
// the accounts list or the sidebar, say) reads it from the focused values and reaches the
// window's source list through VXAppSourceListModelOf, which the navigation model's own source
// defines, so the feature never includes the shell.
#pragma once
#include <memory>

#include "Outside/UI/Element.h"

class VXAppRootNavigationModel;
class VXAppSourceListModel;

inline const outside::ui::FocusedValueKey<std::shared_ptr<VXAppRootNavigationModel>> VXFocusedAppRootNavigationModel{
    "VXAppRootNavigationModel"};

// The source list of the window whose navigation model this is.
std::shared_ptr<VXAppSourceListModel> VXAppSourceListModelOf(const VXAppRootNavigationModel& navigationModel);
