#include "Keystile/RequestPanes/HZNavigationControllerBarView.h"

#include "Outside/UI/Observe.h"

using namespace outside::ui;

void HZNavigationControllerBarView::setLeadingViews(std::vector<Element> views) {
    leading_ = std::move(views);
    changed();
}

void HZNavigationControllerBarView::setTrailingViews(std::vector<Element> views) {
    trailing_ = std::move(views);
    changed();
}

void HZNavigationControllerBarView::setSeparatorPlacement(std::int64_t placement) {
    if (placement == placement_) return;
    placement_ = placement;
    switch (placement) {
    case aboveRow:
    case belowRow:
        separatorMade_ = true;
        shown_ = static_cast<SeparatorPlacement>(placement);
        break;
    case none: shown_ = none; break;
    default: return;  // kept, but the bar stays as it is
    }
    changed();
}

Element HZNavigationBar::body(Context& cx) const {
    if (!bar) return EmptyView();
    observe(cx, bar->revision);
    std::vector<Element> row = bar->leadingViews();
    row.push_back(Spacer());
    for (const auto& view : bar->trailingViews()) row.push_back(view);
    const double inset = HZNavigationControllerBarView::rowInset;
    Element items = HStack(std::move(row))
                        .padding(EdgeInsets{bar->topPadding(), inset, inset, inset})
                        .accessibilityIdentifier("HZNavigationControllerBarView.row");
    Element separator = Divider().accessibilityIdentifier("HZNavigationControllerBarView.separator");
    std::vector<Element> column;
    if (bar->shownSeparator() == HZNavigationControllerBarView::aboveRow) column.push_back(separator);
    column.push_back(std::move(items));
    if (bar->shownSeparator() == HZNavigationControllerBarView::belowRow) column.push_back(separator);
    return VStack(std::move(column), 0);
}
