#include "Lockwell/SharedComponents/VXVorerodidMenuExtraLayout.h"

#include <algorithm>

VXVorerodidMenuExtraLayout::Size VXVorerodidMenuExtraLayout::sizeThatFits(const ProposedSize&, const std::vector<Subview>& subviews) const {
    const ProposedSize proposal{layoutWidth, std::nullopt};
    double height = 0;
    for (const auto& subview : subviews) height += subview(proposal).height;
    return {layoutWidth, std::clamp(height, layoutMinHeight, layoutMaxHeight)};
}

std::vector<VXVorerodidMenuExtraLayout::Placement> VXVorerodidMenuExtraLayout::placeSubviews(const Rect& bounds, const ProposedSize&,
                                                                                               const std::vector<Subview>& subviews) const {
    const ProposedSize proposal{layoutWidth, bounds.size.height};
    std::vector<Placement> placements;
    placements.reserve(subviews.size());
    double y = 0;
    for (const auto& subview : subviews) {
        const Size size = subview(proposal);
        const double slack = bounds.size.width - size.width;
        placements.push_back({{slack > 0 ? slack / 2 : 0, y}, proposal});
        y += size.height;
    }
    return placements;
}
