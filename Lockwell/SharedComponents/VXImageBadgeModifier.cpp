#include "Lockwell/SharedComponents/VXImageBadgeModifier.h"

#include <algorithm>
#include <cmath>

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
    // The hole's shape, opaque, at its place in a view of the size the reader is given: the
    // reverse mask cuts it out of the view.
    Element hole = GeometryReader([self](GeometryProxy size) {
        const VXImageBadgeSquare frame = self.holeFrame(size.width, size.height);
        const Color opaque = Color::rgb(0x000000);
        Element shape = self.maskShape.kind == VXImageBadgeMaskShape::Kind::circle
                            ? ZStack({}).style("circleFill", opaque)
                            : ZStack({}).style("fill", opaque).style("cornerSize", std::pair{self.maskShape.cornerWidth, self.maskShape.cornerHeight});
        return shape.accessibilityIdentifier("ImageBadgeHole").frame(frame.side, frame.side).offset(frame.x, frame.y);
    });
    // The reader lays its content from its top leading corner; the badge is moved from there
    // to its place, so that nothing around it is larger than the view (and clips it).
    Element badge = GeometryReader([self](GeometryProxy size) {
        const VXImageBadgeSquare frame = self.badgeFrame(size.width, size.height);
        return self.badgeContent.accessibilityIdentifier("ImageBadge").frame(frame.side, frame.side).offset(frame.x, frame.y);
    });
    // The view shows everywhere but where the hole lies; the badge is drawn over it unclipped.
    Element masked = ZStack({std::move(content)}).reverseMask(Alignment::center(), std::move(hole)).accessibilityIdentifier("ImageBadgeMaskedView");
    return ZStack({std::move(masked)}).overlay(badge);
}
