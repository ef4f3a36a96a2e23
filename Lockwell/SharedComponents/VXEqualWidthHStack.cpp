/*
 * Sizes and places a row of equal cells. Both layout passes measure the subviews afresh and hand
 * plain numbers to the same arithmetic, so the reported size and the placements agree as long as
 * the measurements do.
 */
#include "Lockwell/SharedComponents/VXEqualWidthHStack.h"

// Width and height are maximised separately, so the cell may match no single child: 80 by 20 and
// 50 by 30 give 80 by 30.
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
    // The last child gets no gap even if `gaps` has an extra entry, and a short `gaps` is not read
    // past its end.
    const auto gapAfter = [&](std::size_t i) { return i + 1 < ideal.size() && i < gaps.size() ? gaps[i] : 0.0; };
    // `x` is the running centre. Widths 40 and 60 with a gap of 8 make 60-wide cells, centres at
    // 30 and 98, and a row 128 wide.
    double x = out.cell.width / 2;
    for (std::size_t i = 0; i < ideal.size(); ++i) {
        out.centres.push_back({x, boundsHeight / 2});
        x += out.cell.width + gapAfter(i);
        out.size.width += out.cell.width + gapAfter(i);
    }
    out.size.height = out.cell.height;
    return out;
}

namespace {

using namespace outside::ui;

// Each subview's ideal size and the preferred gap after it (none after the last).
void measure(const LayoutSubviews& subviews, std::vector<VXEqualWidthHStack::Size>& ideal, std::vector<double>& gaps) {
    for (std::size_t i = 0; i < subviews.size(); ++i) {
        const LayoutSize s = subviews[i]->sizeThatFits(ProposedViewSize::unspecified());
        ideal.push_back({s.width, s.height});
        if (i + 1 < subviews.size()) gaps.push_back(subviews[i]->spacing(*subviews[i + 1], Axis::horizontal));
    }
}

}  // namespace

outside::ui::LayoutSize VXEqualWidthHStack::sizeThatFits(const outside::ui::ProposedViewSize&, const outside::ui::LayoutSubviews& subviews) const {
    std::vector<Size> ideal;
    std::vector<double> gaps;
    measure(subviews, ideal, gaps);
    // The height 0 affects only the centres, which this pass discards.
    const Layout row = layout(ideal, gaps, 0);
    return {row.size.width, row.size.height};
}

void VXEqualWidthHStack::placeSubviews(const outside::ui::LayoutRect& bounds, const outside::ui::ProposedViewSize&,
                                       const outside::ui::LayoutSubviews& subviews) const {
    std::vector<Size> ideal;
    std::vector<double> gaps;
    measure(subviews, ideal, gaps);
    const Layout row = layout(ideal, gaps, bounds.height);
    // Each child is offered the whole cell, not its ideal size; one that stays smaller is centred
    // in it.
    for (std::size_t i = 0; i < subviews.size(); ++i)
        subviews[i]->place({bounds.minX() + row.centres[i].x, bounds.y + row.centres[i].y}, outside::ui::UnitPoint::center(),
                           outside::ui::ProposedViewSize{row.cell.width, row.cell.height});
}

outside::ui::Element VXEqualWidthHStack::view(std::vector<outside::ui::Element> children) {
    // The layout has no fields, so one instance can serve every row.
    static const std::shared_ptr<const VXEqualWidthHStack> shared = std::make_shared<VXEqualWidthHStack>();
    return outside::ui::LayoutView(shared, std::move(children));
}
