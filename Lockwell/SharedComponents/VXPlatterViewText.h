// The secondary line of explanatory text inside a platter (the rounded box above the rows of
// some lists). The text is shown as given, never looked up as a localisation key; it fills the
// platter's width from its leading edge and wraps. Main queue only.
#pragma once

#include <string>

#include "Outside/UI/UI.h"

struct VXPlatterViewText {
    std::string text;
    bool operator==(const VXPlatterViewText&) const = default;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
