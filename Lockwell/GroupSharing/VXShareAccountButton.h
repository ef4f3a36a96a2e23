// The share control of one account: an icon-only menu that offers moving the account into a
// shared group (the move-to-group picker, whose alert and new-group sheet the button presents
// so they stay when the menu closes) and sending it to a nearby device (the Driftpass link).
// Each time the picker asks for a presentation or one ends, the picker is made anew, so it
// shows the account's current group again rather than the entry that was picked.
//
// View value; main queue.
#pragma once

#include <optional>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/MultiSelection/VXMoveAccountToGroupPicker.h"
#include "Outside/Base/UUID.h"
#include "Outside/UI/UI.h"

struct VXShareAccountButton {
    VXAccount account;
    bool shareToGroups = false;
    bool shareViaDriftpass = false;
    // The creator's own view state for what the picker asks to present and for the picker's
    // identity; none: the button's own, starting with nothing to present and a new identity.
    std::optional<outside::ui::Binding<VXMoveAccountToGroupPicker::PresentationState>> groupPickerPresentationState = std::nullopt;
    std::optional<outside::ui::Binding<outside::UUID>> groupPickerID = std::nullopt;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
