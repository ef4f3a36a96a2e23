// The search highlighting of a row's line and the progress ring of a verification code.
#include <gtest/gtest.h>

#include <cmath>

#include "Lockwell/SharedComponents/VXHighlightedSearchText.h"
#include "Lockwell/SharedComponents/VXProgressView.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

// The bytes of `text` that a run of the primary colour covers last, as a string of the same
// length: the byte itself where it is drawn primary, '.' where secondary.
std::string primaryBytes(const std::string& text, const std::vector<TextForegroundRun>& runs) {
    std::string shown(text.size(), '?');
    for (const auto& run : runs)
        for (std::size_t at = run.begin; at < run.end && at < text.size(); ++at) shown[at] = run.color == Color::primary() ? text[at] : '.';
    return shown;
}

}  // namespace

TEST(HighlightedSearchTextTest, MatchedCharactersArePrimaryAndTheRestSecondary) {
    struct Case {
        const char* name;
        std::string text, pattern, primary;
    };
    const Case cases[] = {
        {"a pattern the text does not hold", "Mail Example", "bank", "............"},
        {"a match over the whole text", "bank", "BANK", "bank"},
        {"separate words", "Mail Example", "ex ma", "Ma...Ex....."},
        {"a word starting a word of the text is marked there", "gamma mail", "ma", "......ma.."},
        {"an emoji before the match", "\U0001F600 shop", "sh", ".....sh.."},
        {"an accent combined with the letter before the match", "Cafe\xCC\x81 Noir", "no", ".......No.."},
        {"a word ending inside a combined character marks all of it", "Cafe\xCC\x81", "cafe", "Cafe\xCC\x81"},
        // The locale's word tokenizer reads "Caf\xC3\xA9ma" as one word, so the word "ma" starts later.
        {"a word starts where the word tokenizer says", "Caf\xC3\xA9ma ma", "ma", "........ma"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto runs = VXHighlightedSearchText::highlightRuns(c.text, c.pattern, 3);
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.front(), (TextForegroundRun{0, c.text.size(), Color::secondary()}));
        EXPECT_EQ(primaryBytes(c.text, runs), c.primary);
    }
}

TEST(HighlightedSearchTextTest, RangesPastTheTextAreLeftOutAndTheOthersStillPainted) {
    // "é" as a letter and a combining accent is one character, the emoji another.
    const std::string text = "e\xCC\x81x\U0001F600yz";
    const auto runs = VXHighlightedSearchText::runsForRanges(text, {{0, 1}, {3, 9}, {2, 3}, {4, 5}});
    EXPECT_EQ(primaryBytes(text, runs), "e\xCC\x81.\U0001F600.z");
    // A range that ends where the text ends is painted.
    EXPECT_EQ(primaryBytes(text, VXHighlightedSearchText::runsForRanges(text, {{4, 5}})), ".........z");
}

TEST(HighlightedSearchTextTest, WithoutAPatternTheTextIsPlainAndKeepsItsContainersStyle) {
    Inspector ui(Element(VXHighlightedSearchText{"Mail Example", "", 1}).foregroundStyle(Color::red()));
    NodeRef text = ui.byText("Mail Example");
    ASSERT_TRUE(text);
    EXPECT_EQ(text.identifier(), "AccountItem");
    EXPECT_TRUE(text.style("foregroundRuns").empty());
    EXPECT_EQ(text->foreground(), Color::red());
}

TEST(HighlightedSearchTextTest, ASearchedLineCarriesItsRunsAndAnEmptyTextItsIdentifier) {
    Inspector ui(VXHighlightedSearchText{"Mail Example", "mail", 0});
    NodeRef text = ui.byText("Mail Example");
    ASSERT_TRUE(text);
    EXPECT_EQ(text.identifier(), "AccountItem");
    const auto* runs = text.style("foregroundRuns").get<std::vector<TextForegroundRun>>();
    ASSERT_TRUE(runs);
    EXPECT_EQ(primaryBytes("Mail Example", *runs), "Mail........");

    Inspector empty(VXHighlightedSearchText{"", "mail", 0});
    EXPECT_EQ(empty.byKind(Kind::text).identifier(), "AccountItem");
}

TEST(ProgressViewTest, TheRingIsALineHighWithAStrokeOfThreeFourteenths) {
    struct Case {
        const char* name;
        std::optional<Font> font;
        double side;
    };
    // With fonts, the line of the desktop's face the font resolves to: 13 and 20 points of a
    // face whose ascender, descender and leading come to between 1.1 and 1.3 of its size.
    const auto faceLine = [](const Font& font) {
        const auto face = FontResolutionContext{}.resolve(font);
        return face ? std::ceil(face->ascender - face->descender + face->leading - 1e-9) : -1.0;
    };
    const double body = faceLine(Font{}), twenty = faceLine(Font::system(20));
    EXPECT_GE(body, 15);
    EXPECT_LE(body, 17);
    EXPECT_GE(twenty, 22);
    EXPECT_LE(twenty, 26);
    const Case cases[] = {
        {"no font", std::nullopt, 14},
        {"a 13 point body", Font{}, body},
        {"a fixed 20 point font", Font::system(20), twenty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Element ring = VXProgressView{0.5};
        Inspector ui(c.font ? ring.font(c.font) : ring);
        NodeRef bridge = ui.byType<_VXProgressViewRepresentable>();
        ASSERT_TRUE(bridge);
        ASSERT_TRUE(bridge->frame());
        EXPECT_EQ(bridge->frame()->width, c.side);
        EXPECT_EQ(bridge->frame()->height, c.side);
        const auto* given = dynamic_cast<const ViewBoxOf<_VXProgressViewRepresentable>*>(bridge->element->view.get());
        ASSERT_TRUE(given);
        EXPECT_DOUBLE_EQ(given->view().thickness, c.side / 14 * 3);
        const auto* hosted = bridge.byKind(Kind::zstack).style("hostedView").get<HostedView>();
        ASSERT_TRUE(hosted);
        const auto* view = dynamic_cast<const _VXProgressView*>(hosted->view.get());
        ASSERT_TRUE(view) << "the ring's own view draws it";
        EXPECT_DOUBLE_EQ(view->thickness(), 3) << "made at the first line height, 14, before the font was measured";
    }
}

namespace {

// A ring in a line of `font`, with the text size and the face's measures its state.
struct RingInALine {
    std::shared_ptr<FontResolutionContext> context;
    Element body(Context& cx) const {
        auto size = cx.state<DynamicTypeSize>("textSize", DynamicTypeSize::large);
        return VStack({Element(VXProgressView{0.5}).font(Font{}), Button("Larger Text", [size] { size.set(DynamicTypeSize::xxxLarge); })})
            .environment(env::fontResolutionContext, *context)
            .environment(env::dynamicTypeSize, size.get());
    }
};

double ringSide(Inspector& ui) {
    NodeRef bridge = ui.byType<_VXProgressViewRepresentable>();
    return bridge && bridge->frame() && bridge->frame()->width ? *bridge->frame()->width : -1;
}

}  // namespace

TEST(ProgressViewTest, TheLineHeightIsTheResolvedFacesRoundedUpAndFollowsTheTextSize) {
    outside::dispatch::TestScheduler scheduler;
    auto metrics = std::make_shared<ResolvedFontMetrics>(ResolvedFontMetrics{13, 12.2, -3.5, 0.5});
    auto context = std::make_shared<FontResolutionContext>(FontResolutionContext{
        std::make_shared<const std::function<std::optional<ResolvedFontMetrics>(const Font&)>>([metrics](const Font&) { return *metrics; })});
    Inspector ui(RingInALine{context});
    ui.update();
    EXPECT_EQ(ringSide(ui), 17) << "12.2 + 3.5 + 0.5 = 16.2, rounded up";

    // The face of the larger text size measures more; the ring follows the setting's change.
    *metrics = ResolvedFontMetrics{20, 18, -4.5, 1};
    ASSERT_TRUE(ui.byText("Larger Text").press());
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_EQ(ringSide(ui), 24);

    EXPECT_EQ(VXProgressView<>::lineHeight(std::nullopt, *context), std::nullopt) << "no font: the ring keeps its height";
    EXPECT_EQ(VXProgressView<>::lineHeight(Font{}, FontResolutionContext{std::make_shared<const std::function<std::optional<ResolvedFontMetrics>(const Font&)>>(
                                                     [](const Font&) { return std::optional<ResolvedFontMetrics>(); })}),
              std::nullopt)
        << "no face: the same";
}
