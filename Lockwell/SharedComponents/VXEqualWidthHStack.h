// A row that gives every child the width of the widest (and the height of the tallest), so a
// row of buttons shows buttons of one width. Its size does not depend on what it is offered:
// n × the widest width plus the gaps between neighbours, by the tallest height. Children are
// centred in their cells from the leading edge of the bounds; extra room stays empty after
// the last, and a narrower bounds lets the row run past the trailing edge.
//
// A layout of the toolkit (Outside/UI/Layout.h): `view(children)` is the row; at every pass the
// renderer measures each child at its ideal size and the preferred spacing between neighbours
// (as the desktop's style spaces their kinds), and the layout sizes and places the row; nothing
// is kept between calls and the proposal is never consulted. The arithmetic itself (`layout`,
// `cellSize`) takes measured sizes and gaps in plain values.
//
// No state; the layout on the main queue, the arithmetic on any thread.
#pragma once

#include <memory>
#include <vector>

#include "Outside/UI/Layout.h"

struct VXEqualWidthHStack final : outside::ui::Layout {
    struct Size {
        double width = 0, height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };
    struct Point {
        double x = 0, y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };
    struct Layout {
        Size size;             // the row's size
        Size cell;             // what every child is proposed
        std::vector<Point> centres;  // each child's centre, relative to the bounds' origin
    };

    // `ideal` holds each child's ideal size, `gaps` the preferred gap after each child but the
    // last (missing gaps count as 0); `boundsHeight` is the height the row is placed in.
    static Layout layout(const std::vector<Size>& ideal, const std::vector<double>& gaps, double boundsHeight);
    // The common cell size alone: the largest width and height, 0 by 0 for no children.
    static Size cellSize(const std::vector<Size>& ideal);

    // The layout protocol.
    outside::ui::Axis stackOrientation() const override { return outside::ui::Axis::horizontal; }
    outside::ui::LayoutSize sizeThatFits(const outside::ui::ProposedViewSize& proposal, const outside::ui::LayoutSubviews& subviews) const override;
    void placeSubviews(const outside::ui::LayoutRect& bounds, const outside::ui::ProposedViewSize& proposal,
                       const outside::ui::LayoutSubviews& subviews) const override;

    // The children in one row of equal widths.
    static outside::ui::Element view(std::vector<outside::ui::Element> children);
};
