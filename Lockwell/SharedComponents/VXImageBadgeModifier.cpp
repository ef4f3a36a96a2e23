#include "Lockwell/SharedComponents/VXImageBadgeModifier.h"

#include <algorithm>
#include <cmath>

#include "Outside/UI/InvertedMask.h"

using namespace outside::ui;

VXImageBadgeSquare VXImageBadgeModifier::badgeFrame(double width, double height) const {
    const double s = std::floor(sizeMultiplier * std::min(width, height));
    return {width - s + s * offsetMultipliers.dx, height - s + s * offsetMultipliers.dy, s};
}

VXImageBadgeSquare VXImageBadgeModifier::holeFrame(double width, double height) const {
    const VXImageBadgeSquare badge = badgeFrame(width, height);
    const double m = maskMultiplier * badge.side;
    // Concentric with the badge.
    return {badge.x - (m - badge.side) / 2, badge.y - (m - badge.side) / 2, m};
}


Element VXImageBadgeModifier::apply(Element content) const {
    if (!isVisible) return content;
    const VXImageBadgeModifier self = *this;
    const InvertedMask hole = InvertedMask::of([self](double width, double height) {
        const VXImageBadgeSquare frame = self.holeFrame(width, height);
        const bool circle = self.maskShape.kind == VXImageBadgeMaskShape::Kind::circle;
        return InvertedMaskShape{circle ? InvertedMaskShape::Kind::circle : InvertedMaskShape::Kind::roundedRectangle,
                                 frame.x,
                                 frame.y,
                                 frame.side,
                                 frame.side,
                                 circle ? 0 : self.maskShape.cornerWidth,
                                 circle ? 0 : self.maskShape.cornerHeight};
    });
    // The reader lays its content from its top leading corner; the badge is moved from there
    // to its place, so that nothing around it is larger than the view (and clips it).
    Element badge = GeometryReader([self](GeometryProxy size) {
        const VXImageBadgeSquare frame = self.badgeFrame(size.width, size.height);
        return self.badgeContent.accessibilityIdentifier("ImageBadge").frame(frame.side, frame.side).offset(frame.x, frame.y);
    });
    // The view shows everywhere but where the hole lies; the badge is drawn over it unclipped.
    Element masked = ZStack({std::move(content)}).style("invertedMask", hole).accessibilityIdentifier("ImageBadgeMaskedView");
    return ZStack({std::move(masked)}).overlay(badge);
}
