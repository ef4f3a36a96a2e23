/*
 * These tests check how a path is trimmed by drawn length, how a layer reports its animated values
 * at a given time, and how views move between overlay windows. The animation test takes one clock
 * reading and passes offsets from it, so nothing sleeps. The window test holds its views by shared
 * pointers, so they can be examined after a window has let go of them.
 */
#include <gtest/gtest.h>

#include "Outside/UI/OverlayWindow.h"

using namespace outside::ui;
using namespace std::chrono_literals;

// The pen jumps 80 points between the second and third lines. Were that counted, the length would
// be 110 and a trim to one half would end inside the jump, not on the second line.
TEST(LayerViewTest, APathOfLinesIsTrimmedAlongItsLengthAndMovesAddNone) {
    Path path;
    path.moveToPoint({0, 10});
    path.addLineToPoint({0, 0});
    path.addLineToPoint({10, 0});
    path.moveToPoint({90, 0});
    path.addLineToPoint({100, 0});
    using Kind = Path::Element::Kind;
    // Of 30 points: 15 end halfway along the second line, 25 halfway along the third, after its move.
    const std::pair<double, std::vector<std::pair<Kind, LayerPoint>>> cases[] = {
        {0.5, {{Kind::move, {0, 10}}, {Kind::line, {0, 0}}, {Kind::line, {5, 0}}}},
        {25.0 / 30, {{Kind::move, {0, 10}}, {Kind::line, {0, 0}}, {Kind::line, {10, 0}}, {Kind::move, {90, 0}}, {Kind::line, {95, 0}}}},
    };
    for (const auto& [fraction, expected] : cases) {
        const auto trimmed = path.trimmed(fraction).elements();
        // An assertion, since the loop below indexes expected by the trimmed path's size.
        ASSERT_EQ(trimmed.size(), expected.size()) << fraction;
        for (std::size_t i = 0; i < trimmed.size(); ++i) {
            EXPECT_EQ(trimmed[i].kind, expected[i].first) << fraction << " " << i;
            EXPECT_NEAR(trimmed[i].point.x, expected[i].second.x, 1e-9) << fraction << " " << i;
            EXPECT_NEAR(trimmed[i].point.y, expected[i].second.y, 1e-9) << fraction << " " << i;
        }
    }
    EXPECT_EQ(path.trimmed(1), path);
    EXPECT_TRUE(path.arcs().empty());
    // A line with no point before it starts where it ends.
    Path lone;
    lone.addLineToPoint({3, 4});
    EXPECT_EQ(lone.elements().front().kind, Kind::move);
}

TEST(LayerViewTest, ALayersOpacityAndScaleAreTheirAnimationsWhileTheyRun) {
    LayerHostingView view({0, 0, 40, 40});
    EXPECT_EQ(view.alphaValue(), 1);
    view.setWantsLayer(true);
    view.setAlphaValue(0.5);
    EXPECT_EQ(view.layer()->opacity(), 0.5);
    const auto start = LayerClock::now();
    EXPECT_EQ(view.layer()->presentationScale(start), 1);

    BasicAnimation scale{"transform.scale", 1.5, 1.0, 0.25s, TimingFunction::linear};
    view.layer()->addAnimation(scale, "scaleIn", start);
    BasicAnimation fade{"opacity", 0.5, 0, 1s, TimingFunction::linear};
    view.layer()->addAnimation(fade, "fadeOut", start);
    // The model takes the fade's end value while the fade still runs. Halfway through, the shown
    // opacity is 0.5 + (0 - 0.5) * 0.5 = 0.25, which comes from the animation and not from the
    // model's 0.
    view.setAlphaValue(0);
    EXPECT_DOUBLE_EQ(view.layer()->presentationScale(start), 1.5);
    EXPECT_DOUBLE_EQ(view.layer()->presentationOpacity(start + 500ms), 0.25);
    // At 500ms the 0.25s scale is over and is dropped, while the 1s fade stays; the result tells
    // whether any animation is left.
    EXPECT_TRUE(view.layer()->removeFinishedAnimations(start + 500ms)) << "the fade still runs";
    EXPECT_FALSE(view.layer()->animationForKey("scaleIn"));
    EXPECT_EQ(view.layer()->presentationScale(start + 500ms), 1) << "the model's scale once over";
    // An animation counts as finished at exactly its end, here 1s after the start.
    EXPECT_FALSE(view.layer()->removeFinishedAnimations(start + 1s));
    EXPECT_EQ(view.layer()->presentationOpacity(start + 1s), 0);
}

TEST(LayerViewTest, AnOverlayWindowHoldsItsViewsUntilTheLastIsRemoved) {
    EXPECT_FALSE(OverlayWindow::make({0, 0, 10, 10})) << "no renderer, no window";
    OverlayWindow first({0, 0, 100, 100}), second({0, 0, 100, 100});
    auto a = std::make_shared<LayerHostingView>(LayerHostingView::Rect{});
    auto b = std::make_shared<LayerHostingView>(LayerHostingView::Rect{});
    first.addSubview(a);
    first.addSubview(b);
    // Adding the view here also takes it out of the first window, which stays open because b is
    // still in it.
    second.addSubview(a);
    EXPECT_EQ(a->superview(), &second) << "a view stands in one window at a time";
    EXPECT_EQ(first.subviews(), (std::vector<std::shared_ptr<LayerHostingView>>{b}));
    b->removeFromSuperview();
    EXPECT_TRUE(first.isClosed());
    EXPECT_FALSE(b->superview());
    second.close();
    EXPECT_FALSE(a->superview());
    second.addSubview(b);
    EXPECT_TRUE(second.subviews().empty()) << "a closed window takes no view";
}
