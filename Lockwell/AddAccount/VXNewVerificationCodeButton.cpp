/*
 * Builds a plus button whose localized title doubles as its help text; the click handler copies
 * the action and so does not depend on this value's lifetime.
 */
#include "Lockwell/AddAccount/VXNewVerificationCodeButton.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

Element VXNewVerificationCodeButton::body(Context&) const {
    const std::string title = KRTLookUpLocalizedString("New Verification Code", "New Verification Code", "New Verification Code (toolbar item)");
    return Button(Label(title, "plus"), [action = action] {
               if (action) action();
           })
        .help(title)
        .disabled(!action);
}
