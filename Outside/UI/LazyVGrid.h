// A vertical grid whose cells flow into rows of its columns. The columns share the grid's
// width: each flexible column takes an equal share of what the spacings between them leave,
// never less than its minimum nor more than its maximum. A cell sits centred in its column at
// its own size, even when it is wider than the column (its neighbours' margins then overlap
// it; nothing is cut off), and a row is as tall as its tallest cell, the rows `spacing` apart.
// A `Section` in the grid puts its header on a row of its own across the columns and starts
// its cells on a new row. In a scrolling area only the cells of the rows in view (and a
// margin of rows around them) are built, as a list builds its rows; outside one, every cell.
//
// Build on the main queue, like every element.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "Outside/UI/UI.h"

namespace outside::ui {

// One column of a grid.
struct GridItem {
    double minimum = 10;
    double maximum = Frame::infinity;
    // The space after this column, before the next one (none: the toolkit's, which is none).
    std::optional<double> spacing;
    bool operator==(const GridItem&) const = default;

    static GridItem flexible(double minimum = 10, double maximum = Frame::infinity) { return GridItem{minimum, maximum, std::nullopt}; }
};

// The style hint the renderer reads: the grid's columns.
inline constexpr const char* lazyVGridColumnsStyle = "lazyVGridColumns";

// Its cells centred in their columns and rows; `spacing` stands between rows (none: the
// toolkit's own).
inline Element LazyVGrid(std::vector<GridItem> columns, std::vector<Element> content, std::optional<double> spacing = std::nullopt) {
    return Grid(std::move(content), Alignment::center(), std::nullopt, spacing).style(lazyVGridColumnsStyle, std::move(columns));
}

}  // namespace outside::ui
