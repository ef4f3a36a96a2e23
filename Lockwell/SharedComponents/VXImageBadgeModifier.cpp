#include "Lockwell/SharedComponents/VXImageBadgeModifier.h"

#include <algorithm>
#include <cmath>

using namespace outside::ui;

VXImageBadgeSquare VXImageBadgeModifier::badgeFrame(double width, double height) const {
    const double s = std::floor(sizeMultiplier * std::min(width, height));
    return {width - s + s * offsetX, height - s + s * offsetY, s};
}

VXImageBadgeSquare VXImageBadgeModifier::holeFrame(double width, double height) const {
    const VXImageBadgeSquare badge = badgeFrame(width, height);
    const double m = maskMultiplier * badge.side;
    // Concentric with the badge.
    return {badge.x - (m - badge.side) / 2, badge.y - (m - badge.side) / 2, m};
}

namespace {

// A square placed by its top-left corner in a view of the proxy's size.
Element placed(Element square, const VXImageBadgeSquare& frame) {
    Frame fill;
    fill.maxWidth = fill.maxHeight = Frame::infinity;
    fill.alignment = Alignment{HorizontalAlignment::leading, VerticalAlignment::top};
    return ZStack({std::move(square).frame(frame.side, frame.side).offset(frame.x, frame.y)}, fill.alignment).frame(fill);
}

}  // namespace

Element VXImageBadgeModifier::apply(Element content) const {
    if (!isVisible) return content;
    const VXImageBadgeModifier self = *this;
    Element hole = GeometryReader([self](GeometryProxy size) {
        const VXImageBadgeSquare frame = self.holeFrame(size.width, size.height);
        Element shape = ZStack({});
        shape = self.maskShape.kind == VXImageBadgeMaskShape::Kind::circle
                    ? shape.style("circleFill", Color{Color::Kind::black})
                    : shape.style("fill", Color{Color::Kind::black})
                          .style("cornerRadius", self.maskShape.cornerWidth)
                          .style("cornerStyle", std::string("continuous"));
        return placed(shape.style("blendMode", std::string("destinationOut")).accessibilityIdentifier("ImageBadgeHole"), frame);
    });
    Element badge = GeometryReader([self](GeometryProxy size) {
        return placed(self.badgeContent.accessibilityIdentifier("ImageBadge"), self.badgeFrame(size.width, size.height));
    });
    // The view shows everywhere but where the hole lies; the badge is drawn over it unclipped.
    return content.overlay(hole).overlay(badge);
}
