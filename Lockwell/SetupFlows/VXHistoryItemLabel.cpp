/*
 * Builds a history row in two steps: the texts are stacked into the title part of a Label, and a
 * private label style then places the icon beside it.
 */
#include "Lockwell/SetupFlows/VXHistoryItemLabel.h"

using namespace outside::ui;

namespace {

// Lays a label out as the history rows draw it: the icon, then the title part, centred
// vertically on each other.
struct VXHistoryItemLabelStyle {
    Element makeBody(const LabelStyleConfiguration& configuration) const {
        return HStack({configuration.icon, configuration.title}, std::nullopt, VerticalAlignment::center);
    }
    friend bool operator==(const VXHistoryItemLabelStyle&, const VXHistoryItemLabelStyle&) = default;
};

}  // namespace

Element VXHistoryItemLabel::body(Context&) const {
    std::vector<Element> lines;
    lines.push_back(Text(title)
                        .font(Font{}.bold())
                        .alignmentGuide(VXHistoryItemLabelLeading::horizontalAlignment(), [](ViewDimensions) { return 0.0; })
                        .accessibilityIdentifier("HistoryItemTitle"));
    // The test is for presence, not for content: an empty string that is set still adds a second
    // line.
    if (subtitle)
        lines.push_back(
            Text(*subtitle).font(Font{Font::Style::footnote}).foregroundStyle(Color::secondary()).accessibilityIdentifier("HistoryItemSubtitle"));
    // The column must use the same custom alignment that the title sets its guide for, or that
    // guide would have no effect here.
    return Label(VStack(std::move(lines), std::nullopt, VXHistoryItemLabelLeading::horizontalAlignment()), icon).labelStyle(VXHistoryItemLabelStyle{});
}
