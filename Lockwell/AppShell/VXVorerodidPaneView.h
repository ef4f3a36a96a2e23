// The view a host puts on screen to show the password manager: the interface of a navigation
// style (the app's root, the password options page or the browser settings' pointer to the
// app), with the host's `VXPasswordManagerState` in the environment of every view below it and,
// as a focused scene value, the way commands reach the window that holds it
// (`VXWithFocusedMainWindow`, which runs its body through the window action the host set as
// `VXWithCurrentWindow`). Two panes made with one state share every request of that state.
// The pane holds no state of its own (the links a host opens reach the app's root model as
// opened URLs, through the window that takes them). Main queue only.
#pragma once

#include <memory>

#include "Lockwell/Links/VXPasswordManagerState.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Outside/UI/UI.h"

struct VXVorerodidPaneView {
    VXVorerodidPaneView(std::shared_ptr<VXPasswordManagerState> appState, VXAccountsNavigationStyle style)
        : style(style), appState(std::move(appState)) {}

    VXAccountsNavigationStyle style;
    std::shared_ptr<VXPasswordManagerState> appState;

    bool operator==(const VXVorerodidPaneView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
