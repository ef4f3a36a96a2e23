#include "Lockwell/AppShell/VXVorerodidPaneView.h"

#include "Lockwell/AppShell/VXAccountsListScrollTestModifier.h"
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
    // The built-in performance scenarios wrap the whole content; until an interface
    // performance harness starts one, the content shows as it is.
    return Element(VXAccountsListScrollTestModifier{Element(VXAccountsNavigationContainerView{style})})
        .environment(passwordManagerState, appState)
        .focusedSceneValue(VXWithFocusedMainWindow, withFocusedMainWindow)
        .accessibilityIdentifier("VorerodidPaneView");
}
