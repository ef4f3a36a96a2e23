// The sheet in which the user types a new password for one account: the account's row (its
// detail button opens the account's details over the sheet), the new-password field (filled
// with a strong password when it appears empty, with a button for another), the existing
// password, masked until the person reveals it with the row's own control, with a note that it
// stays in the account's history (only when the account has a password at all; an empty one is
// shown), and "Cancel" and "Update". With two or more
// suggested accounts a menu offers the others; picking one makes it the account shown and
// changed. Everything shown lives in the model; Update is the model's savePassword() (also on
// Return and Command-S), whatever the field holds. Cancel only dismisses.
//
// Main queue only.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXChangeAccountPasswordModel;

struct VXChangeAccountPasswordView {
    std::shared_ptr<VXChangeAccountPasswordModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
