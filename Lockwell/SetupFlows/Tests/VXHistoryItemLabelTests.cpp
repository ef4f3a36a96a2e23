/*
 * Builds a history label once with a subtitle and once without, and walks the inspected tree to
 * check its layout. The checks go from the outside in: the label, the row its style draws, the two
 * parts of that row, then the title and the optional line under it. Title and line stack share one
 * custom alignment, while the icon has no guide for it.
 */
#include <gtest/gtest.h>

#include "Lockwell/SetupFlows/VXHistoryItemLabel.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

TEST(HistoryItemLabel, TheIconStandsBeforeTheBoldTitleAndTheOptionalFootnote) {
    for (const std::optional<std::string>& subtitle : {std::optional<std::string>("Last week"), std::optional<std::string>()}) {
        SCOPED_TRACE(subtitle.value_or("no subtitle"));
        Inspector ui(VXHistoryItemLabel{"Password Changed", subtitle, Image("pencil").accessibilityIdentifier("Icon")});
        // A label whose title part and icon the history label style draws in a row.
        ASSERT_TRUE(ui.byKind(Kind::label));
        auto row = ui.byKind(Kind::label).byKind(Kind::hstack);
        ASSERT_TRUE(row.exists());
        const auto parts = row.children();
        // Asserted, not just expected, because both parts are read by index further down.
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0].identifier(), "Icon") << "the icon comes first";
        const auto title = ui.byId("HistoryItemTitle");
        EXPECT_EQ(title.text(), "Password Changed");
        const CustomHorizontalAlignment& leading = VXHistoryItemLabelLeading::horizontalAlignment();
        const AnyTag guide = title.style("horizontalAlignmentGuide");
        ASSERT_TRUE(guide.get<HorizontalAlignmentGuide>()) << "rows align on the title, not the icon";
        EXPECT_EQ(guide.get<HorizontalAlignmentGuide>()->alignment, leading);
        // Offset 0 for a title 120 wide is its leading edge. An offset of 60 would be its middle.
        EXPECT_EQ(guide.get<HorizontalAlignmentGuide>()->at(ViewDimensions{120, 16}), 0) << "at the title's own leading edge";
        // A guide on the icon would compete with the title's, and rows would line up on the icon
        // instead.
        EXPECT_TRUE(parts[0].style("horizontalAlignmentGuide").empty());
        EXPECT_EQ(leading.value(ViewDimensions{30, 30}), 0) << "a view without a guide aligns on its leading edge";
        ASSERT_TRUE(title->font());
        EXPECT_EQ(title->font()->weight, Font::Weight::bold);
        EXPECT_EQ(row->element->alignment.vertical, VerticalAlignment::center) << "the icon is centred on the texts";
        EXPECT_EQ(row->element->spacing, std::nullopt);
        const auto lines = parts[1].byKind(Kind::vstack);
        ASSERT_TRUE(lines);
        EXPECT_EQ(lines->element->spacing, std::nullopt) << "the lines keep the default spacing";
        EXPECT_EQ(lines.style("horizontalAlignment"), AnyTag(leading)) << "the lines align on the title's leading edge";
        // Compares both ways: the line must be there with a subtitle, and no empty line may be
        // left without one.
        EXPECT_EQ(ui.byId("HistoryItemSubtitle").exists(), subtitle.has_value());
        if (subtitle) {
            const auto line = ui.byId("HistoryItemSubtitle");
            EXPECT_EQ(line.text(), *subtitle);
            ASSERT_TRUE(line->font());
            EXPECT_EQ(line->font()->style, Font::Style::footnote);
            EXPECT_EQ(line->foreground(), std::optional<Color>(Color::secondary()));
        }
    }
}
