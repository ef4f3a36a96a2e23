// A row that gives every child the width of the widest (and the height of the tallest), so a
// row of buttons shows buttons of one width. Its size does not depend on what it is offered:
// n × the widest width plus the gaps between neighbours, by the tallest height. Children are
// centred in their cells from the leading edge of the bounds; extra room stays empty after
// the last, and a narrower bounds lets the row run past the trailing edge.
//
// The layout is the arithmetic a renderer runs for such a row: measured ideal sizes and the
// preferred gaps in, the row's size, the common cell and each child's centre out. Plain
// values; any thread.
#pragma once

#include <vector>


struct VXEqualWidthHStack {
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
};
