// A ready-made account picker a host presents to let the person choose a saved password or
// passkey for AutoFill: the standard AutoFill texts, behind the lock screen, closing itself as
// soon as the person has chosen an item or declined to choose one. It hands nothing back to
// the host. The picker's model is made on first evaluation and kept for the view's identity;
// each appearance sets its choice handler to the dismissal again, and before the first
// appearance a choice is ignored.
//
// Main queue only.
#pragma once

#include "Lockwell/BrowserPanels/VXAccountPickerConfiguration.h"
#include "Outside/UI/UI.h"

struct VXVorerodidAccountPickerView {
    // The configuration the picker's model is made with.
    static VXAccountPickerConfiguration configuration();

    bool operator==(const VXVorerodidAccountPickerView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const;
};
