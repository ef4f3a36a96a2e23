/*
 * Checks a symbol view that shows a progress as its variable value, and the conversion of
 * character offsets to byte ranges in attributed strings. The symbol tests change the view or a
 * Progress, call update on the Inspector and then read the rendered tree; without that update the
 * tree would still show the earlier state.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Panemoor/WebViewHelpers/Interface/KRTAnimatableSymbol.h"

using namespace outside;
using namespace outside::ui;

namespace {

class AnimatableSymbolTest : public ::testing::Test {
protected:
    // As a fixture member it exists before the test body builds a symbol and outlives the symbols
    // made there.
    dispatch::TestScheduler scheduler_;
};

TEST_F(AnimatableSymbolTest, FollowsTheProgressAndAnimatesFromThenOn) {
    auto symbol = KRTAnimatableSymbol::make("arrow.down.circle", 14);
    ASSERT_EQ(symbol->subviews.size(), 1u);
    EXPECT_EQ(symbol->subviews[0], symbol->hostingView());
    EXPECT_FALSE(symbol->hostingView()->translatesAutoresizingMaskIntoConstraints);
    EXPECT_TRUE(symbol->pinsOnEveryEdge(*symbol->hostingView())) << "the hosting view fills the symbol view";
    Inspector ui(symbol->content());
    // Looks the image up again on each call, so a check after an update reads the current tree and
    // not a node kept from before.
    auto image = [&] { return ui.byKind(Kind::image); };
    EXPECT_EQ(image().symbol(), "arrow.down.circle");
    EXPECT_FALSE(image().style("animation").get<std::string>()) << "direct changes do not animate at first";

    Progress first(10), second(10);
    first.setCompletedUnitCount(4);
    second.setCompletedUnitCount(1);
    // The fraction already reached is taken over on starting, 4 of 10 giving 0.4, without waiting
    // for the next change.
    symbol->startObservingProgress(first);
    ui.update();
    EXPECT_EQ(*image().style("variableValue").get<double>(), 0.4);
    EXPECT_EQ(*image().style("animation").get<std::string>(), "linear:0.5");
    // Starting on another progress replaces the first. The first then moves to 9 of 10, but the
    // value stays at 0.1 from the second.
    symbol->startObservingProgress(second);
    first.setCompletedUnitCount(9);
    ui.update();
    EXPECT_EQ(symbol->variableValue(), 0.1) << "only the second progress is followed";
    second.setCompletedUnitCount(7);
    // The value keeps what it had when observation stopped, 0.7, and the later step to 8 of 10 is
    // not seen.
    symbol->stopObservingProgress();
    second.setCompletedUnitCount(8);
    ui.update();
    EXPECT_EQ(*image().style("variableValue").get<double>(), 0.7);
    EXPECT_EQ(*image().style("animation").get<std::string>(), "linear:0.5") << "the animation stays on";

    // A progress that outlives its symbol reaches nothing.
    Progress lasting(1);
    symbol->startObservingProgress(lasting);
    // Destroyed while still observing, so its end must also end the observation; otherwise the
    // next line would call into a destroyed view.
    symbol.reset();
    lasting.setCompletedUnitCount(1);
}

TEST_F(AnimatableSymbolTest, UnchangedValuesDoNotReevaluateButEveryActionDoes) {
    auto symbol = KRTAnimatableSymbol::make("star", 12);
    Inspector ui(symbol->content());
    // Works off the first evaluation, so that the counts returned by the following updates belong
    // to the setters alone.
    ui.update();
    // The value is already 0, so nothing is marked as changed and the update evaluates nothing.
    symbol->setVariableValue(0);
    EXPECT_EQ(ui.update(), 0u);
    int pressed = 0;
    auto action = [&] { ++pressed; };
    symbol->setAction(action);
    EXPECT_GT(ui.update(), 0u);
    ASSERT_TRUE(ui.byKind(Kind::button).press());
    EXPECT_EQ(pressed, 1);
    symbol->setAction(nullptr);
    ui.update();
    EXPECT_FALSE(ui.byKind(Kind::button).exists()) << "without an action the image stands alone";
}

TEST(AttributedStringRanges, CharacterOffsetsBecomeByteRanges) {
    using Offsets = RangeSet<std::int64_t>;
    using Indices = RangeSet<std::size_t>;
    const AttributedString plain("abcde");
    // Ranges exclude their end, so 1 to 3 covers "bc". The range 4 to 9 starts inside the five
    // characters but ends beyond them, and it is dropped whole instead of being cut to 4 to 5.
    EXPECT_EQ((Offsets{{1, 3}, {4, 9}}).toAttributedStringRangeSet(plain), (Indices{{1, 3}})) << "a range past the end is skipped";
    // An empty range contributes nothing, not even an empty byte range.
    EXPECT_EQ((Offsets{{3, 3}}).toAttributedStringRangeSet(plain), Indices{});
    EXPECT_EQ((Offsets{{3, 4}, {0, 1}}).toAttributedStringRangeSet(plain), (Indices{{0, 1}, {3, 4}}));
    // "é" written as e and a combining accent is one character of three bytes.
    EXPECT_EQ((Offsets{{1, 2}}).toAttributedStringRangeSet(AttributedString("e\xCC\x81" "bc")), (Indices{{3, 4}}));
    // The emoji and its skin tone modifier take four bytes each but form one character. Two
    // characters therefore cover 8 bytes plus 1 for the exclamation mark.
    EXPECT_EQ((Offsets{{0, 2}}).toAttributedStringRangeSet(AttributedString("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!")), (Indices{{0, 9}}));
}

}  // namespace
