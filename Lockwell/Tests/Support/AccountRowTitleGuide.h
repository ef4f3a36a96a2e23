// For tests of rows that line up with the account rows' titles: whether a view states the
// title guide, at its own leading edge.
#pragma once

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Outside/UI/Inspector.h"

namespace lockwell::testing {

inline bool statesAccountRowTitleGuide(const outside::ui::NodeRef& view) {
    const outside::ui::AnyTag tag = view.style("horizontalAlignmentGuide");
    const auto* guide = tag.get<outside::ui::HorizontalAlignmentGuide>();
    return guide && guide->alignment == VXAccountRowTitleAlignmentGuide::horizontalAlignment() &&
           guide->at(outside::ui::ViewDimensions{120, 20}) == 0;
}

}  // namespace lockwell::testing
