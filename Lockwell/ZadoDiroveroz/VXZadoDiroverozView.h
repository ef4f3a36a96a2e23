// The compact password list as the menu-bar extra and the AutoFill popover show it: behind
// the lock screen, a header (the menu-bar one with the title, New Password and Open, or Back
// and Open, or Cancel and Save; the popover's with the search field and Open), the search
// field, and a page: the list's sections (received codes in the popover, suggestions, then
// the listed items), an item's details, or the new-password form. Everything it shows comes
// from the state; the user's choice leaves through the three callbacks.
//
// The host places the list's state in the environment (VXZadoDiroverozStateEnvironmentKey;
// the view cannot run without it), sets VXZadoDiroverozIsMenuBarExtra for the menu-bar
// variant, an open-URL action that opens the password manager app and a dismiss action that
// closes the window or popover; the application in front, asked each time the view comes on
// screen, is VXZadoDiroverozFrontmostApplicationKey's. Closing this window does not lock the
// password interface at once.
//
// A value; main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozEnvironment.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozState.h"
#include "Outside/Desktop/RunningApplication.h"
#include "Outside/UI/UI.h"

struct VXZadoDiroverozView {
    std::function<void(const VXAccount&)> onAccountSelection;
    std::function<void(const VXZadoDiroverozPartialCredential&)> onPartialCredentialSelection;
    std::function<void()> onCancel;

    // The one element that takes the keyboard focus from the view.
    enum class FocusElement { searchField };

    outside::ui::Element body(outside::ui::Context& cx) const;
};
