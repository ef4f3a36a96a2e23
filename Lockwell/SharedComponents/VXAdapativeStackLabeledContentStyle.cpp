/*
 * Arranges a label and its value by the text size found in the environment. makeBody only wraps
 * the style and both elements in a row view; that view's body chooses the arrangement each time it
 * is evaluated, and at accessibility sizes hands the stack to StackedLayout, which measures and
 * then places the same subviews.
 */
#include "Lockwell/SharedComponents/VXAdapativeStackLabeledContentStyle.h"

#include <algorithm>
#include <climits>
#include <memory>

using namespace outside::ui;

namespace {

struct AdaptiveLabeledContentRow {
    VXAdapativeStackLabeledContentStyle style;
    Element label;
    Element value;

    Element body(Context& cx) const {
        if (isAccessibilitySize(cx.environment(env::dynamicTypeSize))) {
            // The layout has no state of its own, so one instance, made on first use, serves every
            // row.
            static const std::shared_ptr<const Layout> stacked = std::make_shared<VXAdapativeStackLabeledContentStyle::StackedLayout>();
            return HStack({label.lineLimit(INT_MAX), Spacer(), value.lineLimit(INT_MAX)}, std::nullopt, style.verticalAlignment)
                .style("customLayout", CustomLayout{stacked});
        }
        return HStack({label.lineLimit(style.labelCanBeMultiline ? INT_MAX : 1), Spacer(), value.lineLimit(1)}, std::nullopt,
                      style.verticalAlignment);
    }
};

}  // namespace

using Stacked = VXAdapativeStackLabeledContentStyle::StackedLayout;

// Leaves the height open, so that wrapped text reports all its lines. A label of 80 by 20 over a
// value of 120 by 40 gives 120 by 62.
LayoutSize Stacked::sizeThatFits(const ProposedViewSize& proposal, const LayoutSubviews& subviews) const {
    if (subviews.empty()) return {};
    const ProposedViewSize width{proposal.width, std::nullopt};
    const LayoutSize first = subviews.front()->sizeThatFits(width);
    if (subviews.size() == 1) return first;
    const LayoutSize last = subviews.back()->sizeThatFits(width);
    return {std::max(first.width, last.width), first.height + spacing + last.height};
}

void Stacked::placeSubviews(const LayoutRect& bounds, const ProposedViewSize&, const LayoutSubviews& subviews) const {
    if (subviews.empty()) return;
    const UnitPoint topLeading{0, 0};
    const ProposedViewSize width{bounds.width, std::nullopt};
    // Measured again at the width actually granted, which may differ from the one proposed and so
    // wrap the text differently.
    const LayoutSize first = subviews.front()->sizeThatFits(width);
    subviews.front()->place({bounds.x, bounds.y}, topLeading, {bounds.width, first.height});
    if (subviews.size() == 1) return;
    // For label, space and value this runs once, for index 1.
    for (std::size_t i = 1; i + 1 < subviews.size(); ++i) subviews[i]->place({bounds.x, bounds.y}, topLeading, {0.0, 0.0});
    const LayoutSize last = subviews.back()->sizeThatFits(width);
    subviews.back()->place({bounds.x, bounds.y + first.height + spacing}, topLeading, {bounds.width, last.height});
}

Element VXAdapativeStackLabeledContentStyle::makeBody(Element label, Element value) const {
    return Element(AdaptiveLabeledContentRow{*this, std::move(label), std::move(value)});
}
