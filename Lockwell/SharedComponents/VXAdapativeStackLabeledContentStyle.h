// Labelled content (a label and its value on one row) that stands side by side at ordinary
// text sizes and stacks at accessibility sizes. Side by side: the label, a flexible space and
// the value, aligned by `verticalAlignment`; the value keeps to one line and so does the label
// unless `labelCanBeMultiline`. Stacked: the label over the value, from the leading edge, two
// points apart, neither limited in lines.
//
// `makeBody` returns a view that reads the text size where it stands, so a change of size
// rearranges the row. Both arrangements are one stack (the label, the space, the value) whose
// layout switches: stacked, a layout of its own (`StackedLayout`) sets the label over the value
// and gives the space no room; so a change of size keeps the label and the value in place
// rather than building them again. Main queue.
#pragma once

#include "Outside/UI/UI.h"

struct VXAdapativeStackLabeledContentStyle {
    outside::ui::VerticalAlignment verticalAlignment = outside::ui::VerticalAlignment::center;
    bool labelCanBeMultiline = false;

    bool operator==(const VXAdapativeStackLabeledContentStyle&) const = default;
    outside::ui::Element makeBody(outside::ui::Element label, outside::ui::Element value) const;

    // The stacked arrangement: the first subview over the last, from the leading edge, two
    // points apart, each as wide as the row; those between them get no room.
    class StackedLayout final : public outside::ui::Layout {
    public:
        static constexpr double spacing = 2;
        outside::ui::Axis stackOrientation() const override { return outside::ui::Axis::vertical; }
        outside::ui::LayoutSize sizeThatFits(const outside::ui::ProposedViewSize& proposal, const outside::ui::LayoutSubviews& subviews) const override;
        void placeSubviews(const outside::ui::LayoutRect& bounds, const outside::ui::ProposedViewSize& proposal,
                           const outside::ui::LayoutSubviews& subviews) const override;
    };
};
