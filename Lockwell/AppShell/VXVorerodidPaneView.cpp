#include "Lockwell/AppShell/VXVorerodidPaneView.h"

#include "Lockwell/AppShell/VXAccountsListScrollTestModifier.h"
#include "Lockwell/AppShell/VXAccountsNavigationContainerView.h"
#include "Lockwell/AppShell/VXCredentialExchangeExport.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"

using namespace outside::ui;

Element VXVorerodidPaneView::body(Context& cx) const {
    // The pane is evaluated again whenever its state announces a change.
    if (appState) observe(cx, appState->objectWillChange);
    const VXWithFocusedMainWindowAction withCurrentWindow = cx.environment(VXWithCurrentWindow);
    const VXWithFocusedMainWindowAction withFocusedMainWindow = [withCurrentWindow](const auto& run) {
        if (withCurrentWindow) withCurrentWindow(run);
        else run(nullptr);
    };
    // From the inside out: the interface of the style, the state in its environment, the way
    // commands reach its window, the scrolling measurements (until an interface performance
    // harness starts one, the content shows as it is) and the pane's identifier.
    Element content = Element(VXAccountsNavigationContainerView{style})
                          .environment(passwordManagerState, appState)
                          .focusedSceneValue(VXWithFocusedMainWindow, withFocusedMainWindow);
    return Element(VXAccountsListScrollTestModifier{std::move(content)}).accessibilityIdentifier("VorerodidPaneView");
}
