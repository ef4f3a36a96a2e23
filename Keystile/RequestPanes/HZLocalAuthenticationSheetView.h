// The password sheet as a window shows it: who asks and why, the user's password, Cancel and
// Continue. A wrong password leaves the sheet open with a note; the check is the sheet
// controller's (the local PAM check).
//
// Main queue only.
#pragma once

#include <memory>

#include "Outside/LocalAuthentication/AuthenticationSheetController.h"
#include "Outside/UI/UI.h"

struct HZLocalAuthenticationSheetView {
    std::shared_ptr<outside::auth::AuthenticationSheetController> sheet;
    bool operator==(const HZLocalAuthenticationSheetView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
