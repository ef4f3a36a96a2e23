// The image badge in a real window: a badge moved past its view's corner is drawn whole, over
// the view, with a ring around it cut out of the view.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "Lockwell/SharedComponents/VXImageBadgeModifier.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Outside/UI/Qt/Window.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;
using namespace outside::ui::qt::testing;

TEST(ImageBadgeWindowTest, ABadgeOverTheViewsCornerIsDrawnWholeInARingCutOutOfTheView) {
    application();
    // A 40-point red view with a blue disc of 24 points centred 35.2 points from its top left
    // corner, in a hole of 26.88; the view sits alone in a row as large as it is.
    const VXImageBadgeModifier badge{true, {0.3, 0.3}, 0.6, 1.12, VXImageBadgeMaskShape::circle(),
                                     ZStack({Text("")}).style("circleFill", Color::rgb(0x0000ff))};
    const Element view = badge.apply(ZStack({Text("")}).frame(40, 40).style("fill", Color::rgb(0xff0000))).accessibilityIdentifier("badged");
    outside::ui::qt::Window window(VStack({HStack({view}, 0)}, 0).padding(20), "Badge");
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(settleUntil([&] { return window.widget()->isVisible(); }));
    settle();
    QWidget* top = window.widget();
    QWidget* host = top->findChild<QWidget*>("badged");
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->size(), QSize(40, 40));
    QImage shot;
    QPoint at;
    auto colour = [&](int x, int y) { return shot.pixelColor((QPointF(at + QPoint(x, y)) * shot.devicePixelRatio()).toPoint()); };
    auto red = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    auto blue = [](QColor c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    // On a loaded machine the window can still be settling into its layout at the first grab:
    // it is grabbed again until the ring shows, for a few seconds at most, then checked whole.
    settleUntil([&] {
        shot = top->grab().toImage();
        at = placeOf(top, host).topLeft();
        const QColor ring = colour(35, 22);
        return blue(colour(35, 35)) && !red(ring) && !blue(ring);
    });
    keepShot(shot, "image-badge");
    EXPECT_TRUE(red(colour(10, 10))) << "the view away from the badge";
    EXPECT_TRUE(blue(colour(35, 35))) << "the badge over the view";
    EXPECT_TRUE(blue(colour(44, 35))) << "the badge past the view's trailing edge";
    EXPECT_TRUE(blue(colour(35, 44))) << "and past its bottom";
    const QColor ring = colour(35, 22);  // inside the hole, outside the disc
    EXPECT_FALSE(red(ring) || blue(ring)) << "what is behind the view shows round the badge";
}
