// Pinning one view to another's frame: four equality constraints with multiplier 1, in the
// order top, bottom, leading, trailing, of `view` against `otherView`. Insets move each edge of
// `view` inwards (bottom and trailing constants are the negated insets). Pure; thread-safe.
#pragma once

#include <vector>

#include "Outside/UI/LayoutConstraint.h"
#include "Outside/UI/Style.h"

std::vector<outside::ui::LayoutConstraint> lumora_constraintsMatchingFrameOfView(const void* view, const void* otherView);
std::vector<outside::ui::LayoutConstraint> lumora_constraintsMatchingFrameOfViewWithEdgeInsets(const void* view, const void* otherView,
                                                                                              const outside::ui::LayoutEdgeInsets& edgeInsets);
std::vector<outside::ui::LayoutConstraint> lumora_constraintsMatchingFrameOfViewWithDirectionalInsets(const void* view, const void* otherView,
                                                                                                     const outside::ui::EdgeInsets& directionalInsets);
