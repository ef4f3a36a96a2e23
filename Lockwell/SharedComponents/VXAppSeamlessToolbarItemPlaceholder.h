// Toolbar content that adds one empty, flexible item, so that a detail page without toolbar
// items of its own keeps the window toolbar's layout.
//
// A plain view value; main queue.
#pragma once

#include "Outside/UI/UI.h"

struct VXAppSeamlessToolbarItemPlaceholder {
    bool operator==(const VXAppSeamlessToolbarItemPlaceholder&) const = default;
    outside::ui::Element body(outside::ui::Context&) const {
        return outside::ui::Spacer().accessibilityIdentifier("SeamlessToolbarItemPlaceholder");
    }
};
