#include "Lockwell/BrowserPanels/VXAccountLockablePickerView.h"

#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/BrowserPanels/VXAccountPickerView.h"
#include "Lockwell/Lock/VXLockableView.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

Element VXAccountLockablePickerView::body(Context&) const {
    auto picker = model;
    VXLockableView lockable;
    // The lock engages as soon as the picker's window goes away.
    lockable.lockImmediatelyOnWindowClosed = true;
    lockable.shouldSuppressContentTeardown = false;
    lockable.useUnifiedWindowToolbarStyle = true;
    lockable.shouldApplyBackgroundMaterial = false;
    lockable.unlockedContent = Element(VXAccountPickerView{picker});
    lockable.onCancel = [picker] { picker->cancel(); };
    lockable.lockedToolbarContent = [picker](std::function<void()> submit) {
        return std::vector<Element>{
            // Plain text buttons: their places in the toolbar (confirming, cancelling) are all
            // they carry.
            Button(KRTLookUpLocalizedString("Unlock"), std::move(submit))
                .accessibilityIdentifier("AccountPickerUnlockButton")
                .style("toolbarPlacement", std::string("confirmationAction")),
            Button(KRTLookUpLocalizedString("Cancel"), [picker] { picker->cancel(); })
                .accessibilityIdentifier("AccountPickerLockedCancelButton")
                .style("toolbarPlacement", std::string("cancellationAction")),
        };
    };
    return Element(lockable)
        .frame(440, 450)
        .presentationSizing(PresentationSizing::form().fitted(true, true))
        .accessibilityIdentifier("AccountLockablePicker");
}
