// The view a host puts on screen to show the password manager: the interface of a navigation
// style (the app's root, the password options page or the browser settings' pointer to the
// app), with the host's `VXPasswordManagerState` in the environment of every view below it and,
// as a focused scene value, the way commands reach the window that holds it
// (`VXWithFocusedMainWindow`, which runs its body through the window action the host set as
// `VXWithCurrentWindow`). Two panes made with one state share every request of that state.
//
// A host that must reach the app's root model itself (to open the links it started with)
// passes its own container model. The pane holds no state of its own. Main queue only.
#pragma once

#include <memory>

#include "Lockwell/AppShell/VXAccountsNavigationContainerModel.h"
#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Outside/UI/UI.h"

struct VXVorerodidPaneView {
    VXVorerodidPaneView(std::shared_ptr<VXPasswordManagerState> appState, VXAccountsNavigationStyle style,
                        std::shared_ptr<VXAccountsNavigationContainerModel> container = nullptr)
        : style(style), appState(std::move(appState)), container(std::move(container)) {}

    VXAccountsNavigationStyle style;
    std::shared_ptr<VXPasswordManagerState> appState;
    std::shared_ptr<VXAccountsNavigationContainerModel> container;

    bool operator==(const VXVorerodidPaneView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
