// A view that shows the first of its alternatives that fits the room it is given, measured
// along the axes it is told (both by default): an alternative fits when its preferred size is
// no larger than the room on each of those axes. When none fits, the last is shown. Every
// alternative stays a child of the view (the inspector sees them all); the renderer measures
// them and draws the chosen one alone, which sizes the view.
//
// Build on the main queue, like every element.
#pragma once

#include <string>
#include <vector>

#include "Outside/UI/UI.h"

namespace outside::ui {

// The style hint the renderer reads: "horizontal", "vertical" or "both".
inline constexpr const char* viewThatFitsStyle = "viewThatFits";

inline Element ViewThatFits(std::vector<Element> alternatives, bool horizontally = true, bool vertically = true) {
    const std::string axes = horizontally && vertically ? "both" : horizontally ? "horizontal" : "vertical";
    return ZStack(std::move(alternatives), Alignment{HorizontalAlignment::leading, VerticalAlignment::top}).style(viewThatFitsStyle, axes);
}

}  // namespace outside::ui
