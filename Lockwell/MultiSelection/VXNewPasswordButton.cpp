#include "Lockwell/MultiSelection/VXNewPasswordButton.h"

#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

Element VXNewPasswordButton::body(Context&) const {
    const std::string title = KRTLookUpLocalizedString("New Password", "New Password (toolbar item)");
    return Button(Label(title, "plus"), [action = action] { if (action) action(); })
        .disabled(!action)
        .accessibilityIdentifier("NewPasswordButton")
        .help(showHelpTooltip ? title : std::string());
}
