#include "Lockwell/SharedComponents/VXEqualWidthHStack.h"

VXEqualWidthHStack::Size VXEqualWidthHStack::cellSize(const std::vector<Size>& ideal) {
    Size cell;
    for (const Size& s : ideal) {
        if (s.width >= cell.width) cell.width = s.width;
        if (s.height >= cell.height) cell.height = s.height;
    }
    return cell;
}

VXEqualWidthHStack::Layout VXEqualWidthHStack::layout(const std::vector<Size>& ideal, const std::vector<double>& gaps, double boundsHeight) {
    Layout out;
    out.cell = cellSize(ideal);
    const auto gapAfter = [&](std::size_t i) { return i + 1 < ideal.size() && i < gaps.size() ? gaps[i] : 0.0; };
    double x = out.cell.width / 2;
    for (std::size_t i = 0; i < ideal.size(); ++i) {
        out.centres.push_back({x, boundsHeight / 2});
        x += out.cell.width + gapAfter(i);
        out.size.width += out.cell.width + gapAfter(i);
    }
    out.size.height = out.cell.height;
    return out;
}
