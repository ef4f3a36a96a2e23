// The migration flow's sheet content: the import list with the account picker's sheet and the
// account details sheet over it, in a navigation stack of 450 by 500 points. Closing goes
// through the environment's dismiss action (the presenting sheet's).
//
// Main queue only.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAppTOTPMigrationModel;

struct VXAppTOTPMigrationView {
    std::shared_ptr<VXAppTOTPMigrationModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
