#include "Lockwell/SharedComponents/VXVorerodidMenuExtraLayout.h"

#include <algorithm>

using namespace outside::ui;

LayoutSize VXVorerodidMenuExtraLayout::sizeThatFits(const ProposedViewSize&, const LayoutSubviews& subviews) const {
    const ProposedViewSize proposal{layoutWidth, std::nullopt};
    double height = 0;
    for (const auto* subview : subviews) height += subview->sizeThatFits(proposal).height;
    return {layoutWidth, std::clamp(height, layoutMinHeight, layoutMaxHeight)};
}

void VXVorerodidMenuExtraLayout::placeSubviews(const LayoutRect& bounds, const ProposedViewSize&, const LayoutSubviews& subviews) const {
    const ProposedViewSize proposal{layoutWidth, bounds.height};
    double y = 0;
    for (auto* subview : subviews) {
        const LayoutSize size = subview->sizeThatFits(proposal);
        const double slack = bounds.width - size.width;
        subview->place({slack > 0 ? slack / 2 : 0, y}, UnitPoint{0, 0}, proposal);
        y += size.height;
    }
}
