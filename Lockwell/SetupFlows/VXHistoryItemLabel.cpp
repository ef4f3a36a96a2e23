#include "Lockwell/SetupFlows/VXHistoryItemLabel.h"

using namespace outside::ui;

namespace {

// Lays a label out as the history rows draw it: the icon, then the title part, centred
// vertically on each other.
Element historyItemLabelStyle(Element icon, Element title) {
    return HStack({std::move(icon), std::move(title)}, std::nullopt, VerticalAlignment::center);
}

}  // namespace

Element VXHistoryItemLabel::body(Context&) const {
    std::vector<Element> lines;
    lines.push_back(Text(title)
                        .font(Font{}.bold())
                        .style("alignmentGuide", std::string(VXHistoryItemLabelLeading))
                        .accessibilityIdentifier("HistoryItemTitle"));
    if (subtitle)
        lines.push_back(
            Text(*subtitle).font(Font{Font::Style::footnote}).foregroundStyle(Color::secondary()).accessibilityIdentifier("HistoryItemSubtitle"));
    return historyItemLabelStyle(icon, VStack(std::move(lines), std::nullopt, HorizontalAlignment::leading));
}
