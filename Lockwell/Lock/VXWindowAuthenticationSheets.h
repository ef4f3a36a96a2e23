// Where an authentication that names a window shows its password sheet: each main window's
// host wraps its content in a VXWindowAuthenticationSheetsView, which shows over it the sheets
// asked for that window for as long as the view is on screen. What asks is anything that has
// only the window's identifier to go by, such as the browser's Driftpass sharing
// authentication, which the password manager reaches by name in a library it loads at run time.
//
// Main queue only.
#pragma once

#include <memory>

#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Outside/LocalAuthentication/AuthenticationSheetController.h"
#include "Outside/UI/Element.h"

struct VXWindowAuthenticationSheets {
    using Presenter = outside::auth::AuthenticationSheetController::Presenter;
    // What shows sheets over the window with that identifier; null when no view of that window
    // shows them (an authentication asked for it is then refused).
    static Presenter presenterFor(const VXWindow& window);
};

struct VXWindowAuthenticationSheetsView {
    VXWindowRef window;
    outside::ui::Element content;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
