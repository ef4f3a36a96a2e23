// The root view of a password manager main window: a three-column split view with the
// sidebar of sources, the list of the selected source and the details of the selected
// items. The window's navigation model decides what each column shows; this view places
// those views and feeds back what only a view knows: the window's size class, whether a
// sheet is presented, and the window's search field (its text kept equal to the search
// model's in both directions). It publishes the navigation model to the menu commands as a
// focused scene object, and on appearance selects all vorerodid when nothing is selected in
// a regular-width window and puts the keyboard focus in the search field.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAppRootNavigationModel;

// Whether the window presents a sheet now: the interface layer's own value.
extern const outside::ui::EnvironmentKey<bool> VXIsSheetPresented;

struct VXAppRootNavigationView {
    std::shared_ptr<VXAppRootNavigationModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAppRootNavigationView&, const VXAppRootNavigationView&) = default;
};
