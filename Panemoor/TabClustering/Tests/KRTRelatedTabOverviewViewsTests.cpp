/*
 * Renders the header and the onboarding panel of the related-tabs overview and checks their rows,
 * texts and actions. The actions are closures that count their calls, so a test sees which one a
 * press or a link reached and how often. The last test covers the Markdown link parser on its own,
 * without a view.
 */
#include <gtest/gtest.h>

#include "Outside/UI/Inspector.h"
#include "Outside/UI/TextLinkRun.h"
#include "Outside/UI/TextWeightRun.h"
#include "Panemoor/TabClustering/KRTRelatedTabOverviewHeader.h"
#include "Panemoor/TabClustering/KRTRelatedTabOverviewOnboardingView.h"

namespace {

using namespace outside::ui;

TEST(RelatedTabOverviewHeader, TheTopicLineShowsOnlyForANonEmptyTitleAndVerbatim) {
    // A single space counts as a title: only the empty string drops the topic row, and the text is
    // neither trimmed nor changed.
    const std::vector<std::pair<std::string, std::size_t>> cases{{"", 1}, {" ", 2}, {"Organize", 2}};
    for (const auto& [title, rows] : cases) {
        Inspector ui(KRTRelatedTabOverviewHeader([] {}, title));
        const auto stack = ui.root().byKind(Kind::vstack);
        EXPECT_EQ(stack.children().size(), rows) << "'" << title << "'";
        // The second row exists only when two are expected; with an empty title the index would be
        // out of range.
        if (rows == 2) EXPECT_EQ(stack.children()[1].text(), title);
    }
}

TEST(RelatedTabOverviewHeader, EachPressOfOrganizeAsksForOneCluster) {
    int asked = 0;
    Inspector ui(KRTRelatedTabOverviewHeader([&] { ++asked; }, "Cooking"));
    auto button = ui.byText("Organize");
    EXPECT_EQ(button.symbol(), "plus.circle.fill");
    EXPECT_TRUE(button.press());
    // Looked up again, so the second press goes to the button of the current tree. Nothing is held
    // back or merged: two presses, two calls.
    EXPECT_TRUE(ui.byText("Organize").press());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(ui.byText("Related Tabs").kind() == Kind::text);
    EXPECT_EQ(ui.byText("Cooking").kind(), Kind::text);
}

TEST(RelatedTabOverviewOnboarding, NotNowDismissesAndOpensNothingWhileTheButtonAccepts) {
    int accepted = 0, dismissed = 0;
    Inspector ui(KRTRelatedTabOverviewOnboardingView([&] { ++accepted; }, [&] { ++dismissed; }));
    const auto stack = ui.root().byKind(Kind::vstack);
    ASSERT_EQ(stack.children().size(), 2u);
    // The button comes first, the sentence under it.
    EXPECT_EQ(stack.children()[0].text(), "Automatically Organize");
    // The explanation and its link are one text, one space apart; only the link is semibold.
    const std::string lead = "Lumora can automatically create topics and organize related tabs as you browse. ";
    auto sentence = stack.children()[1].byKind(Kind::text);
    ASSERT_TRUE(sentence);
    EXPECT_EQ(sentence.text(), lead + "Not Now");
    const auto* links = sentence.style("linkRuns").get<std::vector<TextLinkRun>>();
    ASSERT_TRUE(links);
    // Runs are given as start and end offsets, the end not included. `lead` has 80 characters with
    // its closing space and "Not Now" has 7, so the link covers 80 to 87.
    EXPECT_EQ(*links, (std::vector<TextLinkRun>{{lead.size(), lead.size() + 7, "dismiss_onboarding"}}));
    const auto* weights = sentence.style("weightRuns").get<std::vector<TextWeightRun>>();
    ASSERT_TRUE(weights);
    EXPECT_EQ(*weights, (std::vector<TextWeightRun>{{lead.size(), lead.size() + 7, Font::Weight::semibold}}));
    const auto* font = sentence->modifier(ModKind::font);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->as<Font>().style, Font::Style::footnote);
    // The font of the whole text stays regular; the semibold link comes only from its weight run,
    // which must cover the same range as the link.
    EXPECT_EQ(font->as<Font>().weight, Font::Weight::regular);
    // Following the link dismisses, whatever it points at, and opens nothing.
    sentence->env.get(env::openURL)("dismiss_onboarding");
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(accepted, 0);
    EXPECT_TRUE(ui.openedURLs().empty());
    // Both counters are checked after each action, so a mix-up of the two closures would show.
    EXPECT_TRUE(ui.byText("Automatically Organize").press());
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(dismissed, 1);
}

TEST(RelatedTabOverviewOnboarding, OnlyAWholeSingleLinkParses) {
    using Parsed = std::optional<std::pair<std::string, std::string>>;
    // The whole source must be one link. A second opening bracket in the text, plain text without
    // a target and an empty link text each give no result, while the plain link yields its text
    // and its target unchanged.
    const std::vector<std::pair<std::string, Parsed>> cases{
        {"[Not Now](dismiss_onboarding)", std::make_pair(std::string("Not Now"), std::string("dismiss_onboarding"))},
        {"[Not [Now](dismiss_onboarding)", std::nullopt},
        {"Not Now", std::nullopt},
        {"[](x)", std::nullopt},
    };
    for (const auto& [source, expected] : cases) EXPECT_EQ(KRTRelatedTabOverviewOnboardingView::parseMarkdownLink(source), expected) << source;
}

}  // namespace
