/*
 * Lays out the title row with its button and, when there is a topic, a second line below it; the
 * button does nothing if no closure was given.
 */
#include "Panemoor/TabClustering/KRTRelatedTabOverviewHeader.h"

#include "Panemoor/TabClustering/TabClusteringStrings.h"

using namespace outside::ui;
using panemoor::tab_clustering::kTabClusteringStrings;

Element KRTRelatedTabOverviewHeader::body(Context&) const {
    const Font title3Semibold{Font::Style::title3, Font::Weight::semibold};
    // The closure is captured by copy, so the button does not depend on this view value staying
    // alive.
    auto organize = Button(Label(KRTLookUpLocalizedString("Organize", std::nullopt, std::nullopt, kTabClusteringStrings), "plus.circle.fill"), [action = createCluster] {
                        if (action) action();
                    })
                        .buttonStyle("plain")
                        .style("labelIconToTitleSpacing", 4.0)
                        .font(Font{Font::Style::body, Font::Weight::semibold})
                        .foregroundStyle(Color::blue())
                        .style("imageScale", std::string("large"))
                        .style("symbolRenderingMode", std::string("hierarchical"));
    // The spacer takes the free width and pushes the button to the trailing edge; baseline
    // alignment keeps the differently sized texts on one line.
    std::vector<Element> rows{HStack({Text(KRTLookUpLocalizedString("Related Tabs", std::nullopt, std::nullopt, kTabClusteringStrings)).font(title3Semibold), Spacer(), std::move(organize)},
                                     std::nullopt, VerticalAlignment::firstTextBaseline)};
    // Added only when there is text, so an empty title leaves no blank row.
    if (!topicTitle.empty()) rows.push_back(Text(topicTitle).font(title3Semibold).foregroundStyle(Color::secondary()));
    return VStack(std::move(rows), 0, HorizontalAlignment::leading);
}
