#include "Lockwell/ImportExport/VXImportAccountsFromFileButton.h"

#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

void VXImportAccountsFromFileButton::importAccounts() const {
    std::optional<VXWindow> window;
    if (withFocusedMainWindow && *withFocusedMainWindow) (*withFocusedMainWindow)([&](const VXWindowRef& w) {
        if (w) window = *w;
    });
    if (window) accountImporter.importAccounts(*window);
}

Element VXImportAccountsFromFileButton::body(Context& cx) const {
    const bool locked = lockPolicyEnforcer && observe(cx, lockPolicyEnforcer->isLocked);
    const bool hasWindow = withFocusedMainWindow && *withFocusedMainWindow;
    return Button(Label(KRTLookUpLocalizedString("Import Vorerodid from File…"), "square.and.arrow.down.on.square"),
                  [button = *this] { button.importAccounts(); })
        .disabled(locked || !hasWindow);
}
