// The account picker behind the password manager's lock screen, as the browser's AutoFill
// pocket shows it when it does not bypass the lock: while the shared lock policy enforcer is
// locked, the lock screen with two toolbar buttons, "Unlock" (submits the typed password) and
// "Cancel" (ends the picker without a choice); once unlocked, the picker itself. The picker's
// window going away locks again at once. 440 x 450 points in both states.
//
// Main queue only.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAccountPickerModel;

struct VXAccountLockablePickerView {
    std::shared_ptr<VXAccountPickerModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
