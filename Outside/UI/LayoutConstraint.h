// A layout constraint as a value: "first.attribute relation second.attribute * multiplier +
// constant", between two views named by identity, and the anchors that make one. A constraint
// neither owns nor keeps its views alive; the layout that takes it does.
#pragma once

#include <cstdint>

namespace outside::ui {

enum class LayoutAttribute : std::uint8_t { top, bottom, left, right, leading, trailing, width, height, centerX, centerY };
enum class LayoutRelation : std::int8_t { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

// Insets by physical side; `EdgeInsets` of Style.h are the directional ones.
struct LayoutEdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const LayoutEdgeInsets&) const = default;
};

struct LayoutConstraint {
    const void* firstItem = nullptr;
    LayoutAttribute firstAttribute = LayoutAttribute::top;
    LayoutRelation relation = LayoutRelation::equal;
    const void* secondItem = nullptr;
    LayoutAttribute secondAttribute = LayoutAttribute::top;
    double multiplier = 1;
    double constant = 0;

    bool operator==(const LayoutConstraint&) const = default;
};

// One attribute of one view, for constraints made anchor to anchor.
struct LayoutAnchor {
    const void* item = nullptr;
    LayoutAttribute attribute = LayoutAttribute::top;

    LayoutConstraint constraintEqualToAnchor(const LayoutAnchor& other, double constant = 0) const {
        return {item, attribute, LayoutRelation::equal, other.item, other.attribute, 1, constant};
    }
};

}  // namespace outside::ui
