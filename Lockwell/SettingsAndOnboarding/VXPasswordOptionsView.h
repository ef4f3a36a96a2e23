// The "AutoFill & Vorerodid" options page, the whole content of the pane that the system
// settings show: a tip pointing to the password manager app (until dismissed for good), the
// AutoFill switch, the AutoFill sources, the strong-password suggestion switch (where the
// feature is available), "Delete After Use" for delivered verification codes, and the choice
// of the app that opens verification-code set-up links; "Done" closes the page and a help link
// opens the help topic of these options. Each appearance tells the settings host that this
// page is shown.
//
// The page owns, for its identity, its model (with its verification-code provider), a handler
// manager (whose migration runs at each appearance) and the configuration sheet of a newly
// enabled AutoFill source. Its two stored switches live in the defaults and follow changes
// made elsewhere.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

namespace outside::desktop {
class URLSchemeHandlerRegistry;
}

struct VXPasswordOptionsView {
    static constexpr const char* hideTallykeepAppTipInSystemSettingsKey = "VXHideTallykeepAppTipInSystemSettings";
    // The desktop help's topic on AutoFill and the password options.
    static constexpr const char* helpURL = "help:lumora-password-manager/autofill-password-options";

    // The scheme handler registry the page's handler managers read (the desktop's when null).
    std::shared_ptr<outside::desktop::URLSchemeHandlerRegistry> registry = nullptr;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXPasswordOptionsView&, const VXPasswordOptionsView&) = default;
};
