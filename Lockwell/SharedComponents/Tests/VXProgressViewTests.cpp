// The ring's own view: its two layers, their geometry and colours, and the animation of the
// arc; and the bridge that makes it once and hands it every later value.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Lockwell/SharedComponents/VXProgressView.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using namespace std::chrono_literals;

namespace {

// The view laid out at `width` by `height`, as the renderer does when it shows it.
std::shared_ptr<_VXProgressView> laidOut(double value, double thickness, double width, double height) {
    // The size has to be set before layout, because the view starts with an empty frame and layout
    // derives the circle from its bounds.
    auto view = std::make_shared<_VXProgressView>(value, thickness);
    view->setFrameSize(width, height);
    view->layoutSubtreeIfNeeded();
    return view;
}

// The ring view an inspector's ring shows.
std::shared_ptr<_VXProgressView> shownRing(Inspector& ui) {
    // Follows the bridge's node to the stack that carries the hosted view. The result is null when
    // nothing is hosted or the view is of another type, so callers assert it first. It is the
    // shown view itself and not a copy, which lets a test check by pointer that the same one is
    // kept.
    const auto* hosted = ui.byType<_VXProgressViewRepresentable>().byKind(Kind::zstack).style("hostedView").get<HostedView>();
    return hosted ? std::dynamic_pointer_cast<_VXProgressView>(hosted->view) : nullptr;
}

}  // namespace

TEST(ProgressRingViewTest, TheTrackAndTheArcShareACircleFromTheTopInsideTheBounds) {
    struct Case {
        const char* name;
        double thickness, width, height;
        double radius, centerX, centerY;
    };
    // The radius is half of the smaller side less the thickness, because half of the stroke lies
    // outside its path: (14 - 3) / 2 = 5.5 and (17 - 3) / 2 = 7. In the 20 by 14 box the side used
    // is 14, but the centre is still that of the box, (10, 7). A ring made at 17 has a stroke of
    // 17 / 14 * 3, about 3.64, and so a radius of about 6.68.
    const Case cases[] = {
        {"a 14 point line", 3, 14, 14, 5.5, 7, 7},
        {"a 17 point square of a ring made at 14 keeps its stroke", 3, 17, 17, 7, 8.5, 8.5},
        {"a wide box: the smaller side", 3, 20, 14, 5.5, 10, 7},
        {"a ring made at 17", 17.0 / 14 * 3, 17, 17, (17 - 17.0 / 14 * 3) * 0.5, 8.5, 8.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = laidOut(0.5, c.thickness, c.width, c.height);
        ASSERT_TRUE(view->wantsLayer());
        ASSERT_EQ(view->layer()->sublayers().size(), 2u);
        // A later sublayer is drawn over an earlier one, so this order keeps the track from
        // covering the arc.
        EXPECT_EQ(view->layer()->sublayers()[0], view->backgroundLayer()) << "the track below";
        EXPECT_EQ(view->layer()->sublayers()[1], view->progressLayer()) << "the arc above";
        for (const auto& layer : {view->backgroundLayer(), view->progressLayer()}) {
            ASSERT_TRUE(layer->path());
            ASSERT_EQ(layer->path()->arcs().size(), 1u);
            const Path::Arc& arc = layer->path()->arcs()[0];
            EXPECT_DOUBLE_EQ(arc.radius, c.radius);
            EXPECT_DOUBLE_EQ(arc.center.x, c.centerX);
            EXPECT_DOUBLE_EQ(arc.center.y, c.centerY);
            // With y pointing up, pi / 2 is the top of the circle, and going clockwise makes the
            // sweep negative. Both layers hold the full circle; how much of the arc shows depends
            // on its stroke end, not on its path.
            EXPECT_DOUBLE_EQ(arc.startAngle, std::numbers::pi / 2) << "from the top";
            EXPECT_TRUE(arc.clockwise);
            EXPECT_DOUBLE_EQ(arc.sweep(), -2 * std::numbers::pi) << "a whole turn";
            EXPECT_DOUBLE_EQ(layer->lineWidth(), c.thickness);
            EXPECT_EQ(layer->lineCap(), LineCap::round);
            EXPECT_TRUE(layer->allowsEdgeAntialiasing());
            EXPECT_EQ(layer->fillColor(), LayerColor{Color::clear()});
        }
        // The extra parentheses keep the comma inside the braces from being read as a separator of
        // macro arguments.
        EXPECT_EQ(view->backgroundLayer()->strokeColor(), (LayerColor{Color{Color::Kind::gray}, 0.2}));
        EXPECT_EQ(view->progressLayer()->strokeColor(), LayerColor{Color::green()});
    }
}

TEST(ProgressRingViewTest, ALayerKeptAfterItsViewWentIsALayerOfNoView) {
    std::shared_ptr<ShapeLayer> kept;
    {
        // The only owner of the view ends with this block while `kept` still owns the layer, so
        // whatever the layer does to reach its view must cope with the view being gone.
        auto view = laidOut(0.5, 3, 14, 14);
        kept = view->progressLayer();
    }
    kept->setStrokeEnd(0.9);  // asks no view that is gone to be drawn again
    kept->addAnimation(BasicAnimation{"strokeEnd", 0.9, 1}, "progressAnimation");
    EXPECT_DOUBLE_EQ(kept->strokeEnd(), 0.9);
}

TEST(ProgressRingViewTest, TheFirstValueIsDrawnAsGivenAndLayoutRedoesThePathAndColours) {
    auto view = std::make_shared<_VXProgressView>(1.3, 3);
    EXPECT_EQ(view->bounds(), (LayerHostingView::Rect{})) << "made with an empty frame";
    EXPECT_DOUBLE_EQ(view->progressLayer()->strokeEnd(), 1.3) << "unclamped: the layer limits what it draws";
    EXPECT_FALSE(view->progressLayer()->animationForKey(_VXProgressView::progressAnimationKey)) << "the first value is not animated";
    // The model value stays 1.3 while the value presented on screen is held to 1, a full ring.
    EXPECT_DOUBLE_EQ(view->progressLayer()->presentationStrokeEnd(LayerClock::now()), 1);

    // Colours set by someone else between layouts are set again at the next layout.
    view->setFrameSize(14, 14);
    // Red is set after the resize but before the layout, so finding green afterwards shows that
    // layout itself sets the colour.
    view->progressLayer()->setStrokeColor({Color::red()});
    view->layoutSubtreeIfNeeded();
    EXPECT_EQ(view->progressLayer()->strokeColor(), LayerColor{Color::green()});
    EXPECT_DOUBLE_EQ(view->progressLayer()->path()->arcs()[0].radius, 5.5);
    view->setFrameSize(28, 28);
    view->layoutSubtreeIfNeeded();
    // (28 - 3) / 2 = 12.5: the radius follows the new size while the thickness does not scale with
    // it.
    EXPECT_DOUBLE_EQ(view->progressLayer()->path()->arcs()[0].radius, 12.5);
    EXPECT_DOUBLE_EQ(view->progressLayer()->lineWidth(), 3) << "the stroke stays the one the ring was made with";
}

TEST(ProgressRingViewTest, EachValueAnimatesForASecondFromThePreviousTargetToItsClampedSelf) {
    // `from` is the previous value as given and `to` is the new one held to 0...1, so after 1.3
    // the next animation starts from 1.3 and not from 1. The timing depends on the value before
    // clamping: -0.2 also ends at 0 but runs linearly, and only an exact 0 eases out. The repeated
    // 0 shows that an unchanged value still gets an animation.
    struct Step {
        double value;
        double from, to;
        TimingFunction timing;
    };
    // Each value arrives while the previous animation still runs.
    const Step steps[] = {
        {0.75, 0.5, 0.75, TimingFunction::linear},
        {1.3, 0.75, 1, TimingFunction::linear},
        {-0.2, 1.3, 0, TimingFunction::linear},
        {0, -0.2, 0, TimingFunction::easeOut},
        {0, 0, 0, TimingFunction::easeOut},
        {0.4, 0, 0.4, TimingFunction::linear},
    };
    auto view = laidOut(0.5, 3, 14, 14);
    // The time is passed in by hand, so the arc can be sampled at exact moments without waiting.
    auto now = LayerClock::now();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.value);
        now += 300ms;
        view->setValue(step.value);
        // The new value has to be set first, since this call starts the animation towards the
        // value the view then holds.
        view->animateToValue(now);
        const BasicAnimation* animation = view->progressLayer()->animationForKey("progressAnimation");
        ASSERT_TRUE(animation);
        EXPECT_EQ(animation->keyPath, "strokeEnd");
        EXPECT_DOUBLE_EQ(animation->fromValue, step.from);
        EXPECT_DOUBLE_EQ(animation->toValue, step.to);
        EXPECT_EQ(animation->duration, 1s);
        EXPECT_EQ(animation->timingFunction, step.timing);
        EXPECT_DOUBLE_EQ(view->progressLayer()->strokeEnd(), step.value) << "the model keeps the value as given";
        // At this moment the previous animation is only 300 ms old. For the second step it would
        // have the arc at 0.5 + 0.3 * 0.25 = 0.575, yet the new one starts from 0.75. The clamp is
        // needed because a start of 1.3 is presented as 1.
        EXPECT_DOUBLE_EQ(view->progressLayer()->presentationStrokeEnd(now), std::clamp(step.from, 0.0, 1.0))
            << "the arc jumps to the previous target";
        // Two seconds is past the end of the animation, so this is the resting arc: the model's
        // -0.2 shows as 0.
        EXPECT_DOUBLE_EQ(view->progressLayer()->presentationStrokeEnd(now + 2s), step.to);
    }

    // Linear over the second; easing out runs ahead of it at the half.
    view->setValue(1);
    view->animateToValue(now);
    // Starting from the last step's 0.4, half of the way to 1 is 0.4 + 0.5 * 0.6 = 0.7.
    EXPECT_NEAR(view->progressLayer()->presentationStrokeEnd(now + 500ms), 0.7, 1e-9);
    view->setValue(0);
    view->animateToValue(now);
    // The arc falls from 1 to 0, so 1 minus its length is the distance covered, and easing out has
    // covered more than half of it at half time.
    EXPECT_GT(1 - view->progressLayer()->presentationStrokeEnd(now + 500ms), 0.5);
    // Exactly one second already counts as finished: nothing is left running and the key no longer
    // finds an animation.
    EXPECT_FALSE(view->progressLayer()->removeFinishedAnimations(now + 1s)) << "over after a second";
    EXPECT_FALSE(view->progressLayer()->animationForKey("progressAnimation"));
}

namespace {

// A ring whose value and surrounding font are state.
struct ChangingRing {
    // Must not be null: body() dereferences it without a check on each render.
    std::shared_ptr<FontResolutionContext> context;
    Element body(Context& cx) const {
        auto value = cx.state<double>("value", 0.25);
        auto font = cx.state<Font>("font", Font{});
        // The two buttons change one state each, so the test can tell an update caused by the
        // value from one caused only by the font. The font is applied to the ring alone and not to
        // the buttons.
        return VStack({Element(VXProgressView{value.get()}).font(font.get()), Button("Next", [value] { value.set(value.get() + 0.5); }),
                       Button("Bigger", [font] { font.set(Font::system(30)); })})
            .environment(env::fontResolutionContext, *context);
    }
};

}  // namespace

TEST(ProgressRingViewTest, TheBridgeMakesTheViewOnceAndAnimatesEveryLaterUpdate) {
    outside::dispatch::TestScheduler scheduler;
    // The line height comes from the last three numbers: 11 + 3 + 0 = 14 here, and 25 + 7 + 1 = 33
    // for the larger font below. At 14 the stroke is 3.
    auto metrics = std::make_shared<ResolvedFontMetrics>(ResolvedFontMetrics{13, 11, -3, 0});
    // The resolver ignores which font is asked for and reads the shared metrics on each call, so
    // the test can change the measured height later by assigning through `metrics`.
    auto context = std::make_shared<FontResolutionContext>(FontResolutionContext{
        std::make_shared<const std::function<std::optional<ResolvedFontMetrics>(const Font&)>>([metrics](const Font&) { return *metrics; })});
    Inspector ui(ChangingRing{context});
    ui.update();
    // Work queued while the ring first appears runs here, and the update after it brings the
    // result into the tree before the ring is inspected.
    scheduler.runUntilIdle();
    ui.update();
    const auto ring = shownRing(ui);
    ASSERT_TRUE(ring);
    EXPECT_DOUBLE_EQ(ring->value(), 0.25);
    EXPECT_DOUBLE_EQ(ring->thickness(), 3) << "made at the first line height, 14";
    // The first value is drawn at once; an update since (the line height measured as the ring
    // showed) animates it to itself.
    const BasicAnimation* first = ring->progressLayer()->animationForKey("progressAnimation");
    // Both outcomes are accepted because it is not fixed whether an update has reached the ring
    // since it was made; either way the arc must not move.
    EXPECT_TRUE(!first || (first->fromValue == 0.25 && first->toValue == 0.25));
    EXPECT_DOUBLE_EQ(ring->progressLayer()->presentationStrokeEnd(LayerClock::now()), 0.25);

    ASSERT_TRUE(ui.byText("Next").press());
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_EQ(shownRing(ui), ring) << "one view for the ring's life";
    EXPECT_DOUBLE_EQ(ring->value(), 0.75);
    const BasicAnimation* toNext = ring->progressLayer()->animationForKey("progressAnimation");
    ASSERT_TRUE(toNext);
    EXPECT_DOUBLE_EQ(toNext->fromValue, 0.25);
    EXPECT_DOUBLE_EQ(toNext->toValue, 0.75);

    // Only the font changes: the ring is updated (and animates from its value to itself), its
    // square grows and its stroke stays.
    *metrics = ResolvedFontMetrics{30, 25, -7, 1};
    // The metrics are replaced before the press, because the press is what makes the ring measure
    // its font again.
    ASSERT_TRUE(ui.byText("Bigger").press());
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_EQ(shownRing(ui), ring);
    EXPECT_EQ(*ui.byType<_VXProgressViewRepresentable>()->frame()->width, 33);
    // A stroke scaled to the new height would be 33 / 14 * 3, about 7.07; it stays 3 because the
    // view is kept and its thickness is settled when it is made.
    EXPECT_DOUBLE_EQ(ring->thickness(), 3);
    const BasicAnimation* same = ring->progressLayer()->animationForKey("progressAnimation");
    ASSERT_TRUE(same);
    EXPECT_DOUBLE_EQ(same->fromValue, 0.75);
    EXPECT_DOUBLE_EQ(same->toValue, 0.75);
}

// A float and a long double both arrive as double. 0.25 and 0.75 are exact in binary, so the
// conversion loses nothing and the comparison needs no tolerance.
TEST(ProgressRingViewTest, ARingOfAnyFloatingPointValueHandsTheBridgeItsLength) {
    Inspector single(VXProgressView{0.25f});
    Inspector extended(VXProgressView{0.75L});
    ASSERT_TRUE(shownRing(single));
    ASSERT_TRUE(shownRing(extended));
    EXPECT_DOUBLE_EQ(shownRing(single)->value(), 0.25);
    EXPECT_DOUBLE_EQ(shownRing(extended)->value(), 0.75);
}
