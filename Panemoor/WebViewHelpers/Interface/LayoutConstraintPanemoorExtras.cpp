/*
 * Builds constraints as plain values and returns them to the caller; nothing is installed here.
 * The plain form forwards to the edge-insets form with empty insets, and the directional form
 * builds its own through anchors.
 */
#include "Panemoor/WebViewHelpers/Interface/LayoutConstraintPanemoorExtras.h"

std::vector<outside::ui::LayoutConstraint> lumora_constraintsMatchingFrameOfView(const void* view, const void* otherView) {
    return lumora_constraintsMatchingFrameOfViewWithEdgeInsets(view, otherView, {});
}

std::vector<outside::ui::LayoutConstraint> lumora_constraintsMatchingFrameOfViewWithEdgeInsets(const void* view, const void* otherView,
                                                                                              const outside::ui::LayoutEdgeInsets& edgeInsets) {
    using outside::ui::LayoutAttribute;
    // The same attribute is used on both views, so the constant alone sets the gap. Insets of 10
    // at top and bottom give constants 10 and -10, which leaves the view 20 shorter than the
    // other.
    auto pin = [&](LayoutAttribute attribute, double constant) {
        return outside::ui::LayoutConstraint{view, attribute, outside::ui::LayoutRelation::equal, otherView, attribute, 1, constant};
    };
    // Leading and trailing (not left and right) so that the pin follows the writing direction.
    return {pin(LayoutAttribute::top, edgeInsets.top), pin(LayoutAttribute::bottom, -edgeInsets.bottom),
            pin(LayoutAttribute::leading, edgeInsets.left), pin(LayoutAttribute::trailing, -edgeInsets.right)};
}

std::vector<outside::ui::LayoutConstraint> lumora_constraintsMatchingFrameOfViewWithDirectionalInsets(const void* view, const void* otherView,
                                                                                                     const outside::ui::EdgeInsets& directionalInsets) {
    using outside::ui::LayoutAnchor;
    using outside::ui::LayoutAttribute;
    auto pin = [&](LayoutAttribute attribute, double constant) {
        return LayoutAnchor{view, attribute}.constraintEqualToAnchor(LayoutAnchor{otherView, attribute}, constant);
    };
    // These insets already name leading and trailing, so no left or right is mapped. Leading 16
    // and trailing 8 become 16 and -8, making the view 24 narrower.
    return {pin(LayoutAttribute::top, directionalInsets.top), pin(LayoutAttribute::bottom, -directionalInsets.bottom),
            pin(LayoutAttribute::leading, directionalInsets.leading), pin(LayoutAttribute::trailing, -directionalInsets.trailing)};
}
