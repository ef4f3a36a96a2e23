#include "Lockwell/AppShell/VXVorerodidPaneView.h"

#include "Lockwell/AppShell/VXAccountsNavigationContainerView.h"
#include "Lockwell/AppShell/VXCredentialExchangeExport.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"

using namespace outside::ui;

Element VXVorerodidPaneView::body(Context& cx) const {
    const VXWithFocusedMainWindowAction withCurrentWindow = cx.environment(VXWithCurrentWindow);
    const VXWithFocusedMainWindowAction withFocusedMainWindow = [withCurrentWindow](const auto& run) {
        if (withCurrentWindow) withCurrentWindow(run);
        else run(std::nullopt);
    };
    return Element(VXAccountsNavigationContainerView{style, container})
        .environment(passwordManagerState, appState)
        .focusedSceneValue(VXWithFocusedMainWindow, withFocusedMainWindow)
        .accessibilityIdentifier("VorerodidPaneView");
}
