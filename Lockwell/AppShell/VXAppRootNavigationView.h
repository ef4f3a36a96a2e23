// The root view of a password manager main window: a three-column split view with the
// sidebar of sources, the list of the selected source and the details of the selected
// items. The window's navigation model decides what each column shows; this view places
// those views and feeds back what only a view knows: the window's size class, whether a
// sheet is presented, and the window's search field (its text kept equal to the search
// model's in both directions). It publishes the navigation model and its column visibility to
// the menu commands as focused scene values, and on appearance selects all vorerodid when nothing is selected in
// a regular-width window and puts the keyboard focus in the search field.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAppRootNavigationModel;

// Whether the window presents a sheet now: the interface layer's own value.
extern const outside::ui::EnvironmentKey<bool> VXIsSheetPresented;

// The split-view columns a main window shows, for the menu-bar's sidebar command: the window
// (its navigation model), the visibility shown now and the binding that changes it. Equal for
// the same window showing the same columns, so the menus are rebuilt only when either changes.
struct VXFocusedColumnVisibility {
    std::shared_ptr<const VXAppRootNavigationModel> window;
    outside::ui::NavigationSplitViewVisibility shown = outside::ui::NavigationSplitViewVisibility::all;
    outside::ui::Binding<outside::ui::NavigationSplitViewVisibility> binding;
    friend bool operator==(const VXFocusedColumnVisibility& a, const VXFocusedColumnVisibility& b) {
        return a.window == b.window && a.shown == b.shown;
    }
};
inline const outside::ui::FocusedValueKey<VXFocusedColumnVisibility> VXFocusedColumnVisibilityKey{"VXFocusedColumnVisibility"};

struct VXAppRootNavigationView {
    std::shared_ptr<VXAppRootNavigationModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAppRootNavigationView&, const VXAppRootNavigationView&) = default;
};
