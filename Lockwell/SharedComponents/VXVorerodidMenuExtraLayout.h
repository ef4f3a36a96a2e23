// The layout of the password manager's menu-bar extra: its subviews stacked from the top, each
// centred in the width when narrower, in a panel 320 points wide whose height follows the
// content between `layoutMinHeight` and `layoutMaxHeight`. Content taller than the panel is
// still stacked in order and runs past the bottom.
//
// A layout of the view layer (`outside::ui::Layout`): the host shows its content through
// `LayoutView`, and each layout pass asks the subviews for their sizes and places them. No
// stored values and no cache; main queue, like every layout.
#pragma once

#include "Outside/UI/Layout.h"

struct VXVorerodidMenuExtraLayout final : outside::ui::Layout {
    static constexpr double layoutWidth = 320;
    static constexpr double layoutMinHeight = 384;
    static constexpr double layoutMaxHeight = 538;

    // The proposal is ignored: the panel is always 320 points wide.
    outside::ui::LayoutSize sizeThatFits(const outside::ui::ProposedViewSize& proposal,
                                         const outside::ui::LayoutSubviews& subviews) const override;
    // Each subview's top-leading corner, from the layout's own origin (the bounds' origin is
    // not added), under the proposal of 320 points by the bounds' height.
    void placeSubviews(const outside::ui::LayoutRect& bounds, const outside::ui::ProposedViewSize& proposal,
                       const outside::ui::LayoutSubviews& subviews) const override;
};
