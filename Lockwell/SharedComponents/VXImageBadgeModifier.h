// A small badge over the bottom-trailing corner of an image-like view, with a slightly larger
// hole of a chosen shape cut out of the view under it (the view's reverse mask: the hole's
// shape, placed for the view's size, erases the view), so that a thin gap shows around the
// badge. Sizes follow the view's own size: the badge's side is floor(sizeMultiplier × the
// shorter side), the hole's side maskMultiplier × that; the offset multipliers move both, in
// badge sides, from the corner (positive: right and down). Badge and hole share one centre.
// The badge may overhang the view; the result keeps the view's layout size. With isVisible
// false the view is returned unchanged.
//
// A view operation; build and evaluate it on the main queue.
#pragma once

#include "Outside/UI/UI.h"

struct VXImageBadgeMaskShape {
    enum class Kind { roundedRectangle, circle };
    Kind kind = Kind::circle;
    double cornerWidth = 0, cornerHeight = 0;  // a rounded rectangle's corner size, whatever its side

    static VXImageBadgeMaskShape roundedRectangle(double width, double height) { return {Kind::roundedRectangle, width, height}; }
    static VXImageBadgeMaskShape circle() { return {}; }
    friend bool operator==(const VXImageBadgeMaskShape&, const VXImageBadgeMaskShape&) = default;
};

// A square in the view's space: top-left corner and side, y growing downwards.
struct VXImageBadgeSquare {
    double x = 0, y = 0, side = 0;
    friend bool operator==(const VXImageBadgeSquare&, const VXImageBadgeSquare&) = default;
};

// The badge's displacement from the bottom-right corner, in badge sides: positive dx moves it
// right, positive dy down.
struct VXImageBadgeOffsetMultipliers {
    double dx = 0, dy = 0;
    friend bool operator==(const VXImageBadgeOffsetMultipliers&, const VXImageBadgeOffsetMultipliers&) = default;
};

struct VXImageBadgeModifier {
    bool isVisible = true;
    VXImageBadgeOffsetMultipliers offsetMultipliers;
    double sizeMultiplier = 0.5;
    double maskMultiplier = 1.12;
    VXImageBadgeMaskShape maskShape;
    outside::ui::Element badgeContent;

    // Where the badge and the hole lie on a view of this size.
    VXImageBadgeSquare badgeFrame(double width, double height) const;
    VXImageBadgeSquare holeFrame(double width, double height) const;

    outside::ui::Element apply(outside::ui::Element content) const;
};
