// A credential request pane with a list in a real window: the list stands on the pane's
// layout margins with the table's fill behind its rows, the header and the footer take the
// whole width, and the system spacing is kept below the footer. A credential sheet's header
// shows its badge past the icon's lower trailing corner, on either side, its icon at the
// leading edge, a website icon rounded, its border centred on the image's edge, and a bundle
// image in the accent colour.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <tuple>

#include <QImage>
#include <QWidget>

#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Keystile/RequestPanes/HZNavigationController.h"
#include "Lockwell/BrowserPanels/VXTarnHeaderContentView.h"
#include "Outside/Imaging/Image.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Outside/UI/Qt/Window.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;
using namespace outside::ui::qt::testing;

namespace {

struct TwoRows : HZCredentialRequestPaneViewController {
    TwoRows() : HZCredentialRequestPaneViewController(true) {}
    std::int64_t numberOfTableRows() const override { return 2; }
    std::int64_t tableViewNumberOfRowsInSection(const HZCredentialRequestTableView&, std::int64_t) const override { return 2; }
    std::optional<Element> tableViewViewForTableColumn(const HZCredentialRequestTableView&, const std::string&, std::int64_t row) const override {
        return Text(row == 0 ? "First choice" : "Second choice");
    }
};

}  // namespace

TEST(CredentialPaneWindowTest, TheListStandsOnTheLayoutMarginsWithTheSystemSpacingBelowTheFooter) {
    application();
    auto pane = std::make_shared<TwoRows>();
    pane->loadView();
    std::shared_ptr<HZViewController> page = pane;
    outside::ui::qt::Window window(Element(HZViewControllerView{page}), "Pane");
    window.resize(360, 260);
    window.show();
    ASSERT_TRUE(settleUntil([&] { return window.widget()->isVisible(); }));
    settle();
    QWidget* top = window.widget();
    const QImage shot = top->grab().toImage();
    keepShot(shot, "credential-pane");
    QWidget* table = top->findChild<QWidget*>("HZCredentialRequestPane.table");
    QWidget* footer = top->findChild<QWidget*>("HZCredentialRequestPane.footer");
    QWidget* below = top->findChild<QWidget*>("HZCredentialRequestPane.bottomSpacing");
    ASSERT_TRUE(table);
    ASSERT_TRUE(footer);
    ASSERT_TRUE(below);
    const QRect list = placeOf(top, table), foot = placeOf(top, footer), spacing = placeOf(top, below);
    EXPECT_EQ(list.left(), 20) << "the list's leading edge is the layout margin";
    EXPECT_EQ(top->width() - (list.right() + 1), 20) << "and so is its trailing edge";
    EXPECT_EQ(list.height(), 100) << "two rows";
    EXPECT_EQ(spacing.top(), foot.bottom() + 1) << "the spacing follows the footer";
    EXPECT_EQ(spacing.height(), 8) << "the system spacing";

    // The table's fill (the tertiary system fill: on a light page, grey at 12%) is painted over
    // the window's colour inside the list, and not outside it.
    const double ratio = shot.devicePixelRatio();
    const auto at = [&](int x, int y) { return shot.pixelColor(static_cast<int>(x * ratio), static_cast<int>(y * ratio)); };
    const QColor around = at(list.left() - 10, list.top() - 10), inside = at(list.left() + 10, list.top() + 4);
    ASSERT_GE(around.lightnessF(), 0.5) << "a light page";
    const double alpha = 0.12;
    for (const auto& [channel, shown, grey] :
         {std::tuple{around.red(), inside.red(), 0x78}, {around.green(), inside.green(), 0x78}, {around.blue(), inside.blue(), 0x80}})
        EXPECT_NEAR(shown, channel * (1 - alpha) + grey * alpha, 3) << "the fill over the window's colour";
    EXPECT_LT(inside.lightness(), around.lightness());
}

namespace {

// The header in a window laid out in `direction`, shown and settled, its picture kept as `shot`.
std::unique_ptr<outside::ui::qt::Window> shownHeader(const VXTarnHeaderContentView& header, Qt::LayoutDirection direction, const char* shot) {
    auto window = std::make_unique<outside::ui::qt::Window>(Element(header), "Header");
    window->widget()->setLayoutDirection(direction);
    window->resize(320, 200);
    window->show();
    EXPECT_TRUE(settleUntil([&] { return window->widget()->isVisible(); }));
    settle();
    keepShot(window->widget()->grab().toImage(), shot);
    return window;
}

// The header icon's place in `shot` of `top`, in the shot's own pixels; empty without an icon.
QRect iconPixels(QWidget* top, const QImage& shot) {
    QWidget* icon = top->findChild<QWidget*>("TarnHeaderIcon");
    if (!icon) return {};
    const double ratio = shot.devicePixelRatio();
    const QRect i = placeOf(top, icon);
    return QRect(QPoint(int(std::lround(i.left() * ratio)), int(std::lround(i.top() * ratio))),
                 QPoint(int(std::lround((i.right() + 1) * ratio)) - 1, int(std::lround((i.bottom() + 1) * ratio)) - 1));
}

}  // namespace

// With a badge or without, the icon keeps to the leading padding; the badge reaches past the
// icon's lower trailing corner.
TEST(CredentialPaneWindowTest, TheHeadersBadgeReachesPastTheIconsLowerTrailingCornerOnEitherSide) {
    application();
    const VXTarnBadge checkmark = VXTarnBadge::colorfulSymbol("checkmark.circle.fill", Color{Color::Kind::white, 0}, Color::green());
    struct Case {
        std::optional<VXTarnBadge> badge;
        Qt::LayoutDirection direction;
        const char* shot;
    };
    for (const Case& c : {Case{checkmark, Qt::LeftToRight, "tarn-header"}, Case{checkmark, Qt::RightToLeft, "tarn-header-right-to-left"},
                          Case{std::nullopt, Qt::LeftToRight, "tarn-header-without-badge"},
                          Case{std::nullopt, Qt::RightToLeft, "tarn-header-without-badge-right-to-left"}}) {
        SCOPED_TRACE(c.shot);
        const bool leftToRight = c.direction == Qt::LeftToRight;
        auto window = shownHeader(VXTarnHeaderContentView{HZTarnIcon::symbol("key.fill"), c.badge, "Sign In", std::nullopt}, c.direction, c.shot);
        QWidget* top = window->widget();
        QWidget* icon = top->findChild<QWidget*>("TarnHeaderIcon");
        ASSERT_TRUE(icon);
        const QRect i = placeOf(top, icon);
        if (leftToRight) EXPECT_EQ(i.left(), 20) << "the icon row starts at the leading padding";
        else EXPECT_EQ(top->width() - (i.right() + 1), 20) << "the icon row starts at the leading padding";
        QWidget* drawn = top->findChild<QWidget*>("TarnHeaderBadge");
        ASSERT_EQ(drawn != nullptr, c.badge.has_value());
        if (!drawn) continue;
        const QRect b = placeOf(top, drawn);
        EXPECT_EQ(b.bottom(), i.bottom() + 7) << "7 points below the icon";
        if (leftToRight) EXPECT_EQ(b.right(), i.right() + 10) << "10 points past its trailing edge";
        else EXPECT_EQ(b.left(), i.left() - 10) << "10 points past its trailing edge, on the left";
    }
}

// A website icon is clipped to its rounded shape, and its border is centred on the image's
// edge: half of the line lies over the image, half over the page around it, on every side.
TEST(CredentialPaneWindowTest, TheWebsiteIconIsRoundedAndItsBorderIsCentredOnTheImagesEdge) {
    application();
    auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(4, 4, 255, 255, 255));
    ASSERT_TRUE(png);
    auto window = shownHeader(VXTarnHeaderContentView{HZTarnIcon::websiteIcon(*png), std::nullopt, std::nullopt, std::nullopt}, Qt::LeftToRight,
                              "tarn-header-website-icon");
    const QImage shot = window->widget()->grab().toImage();
    // In the shot's own pixels: the image's first and last columns and rows.
    const QRect i = iconPixels(window->widget(), shot);
    ASSERT_FALSE(i.isEmpty());
    const int left = i.left(), right = i.right(), topRow = i.top(), bottom = i.bottom();
    const int midX = (left + right) / 2, midY = (topRow + bottom) / 2;
    const auto lightness = [&](int x, int y) { return shot.pixelColor(x, y).lightness(); };
    const int page = lightness(left - 16, midY), image = lightness(midX, midY);
    ASSERT_GT(image, page) << "a white image on a lighter grey page";
    EXPECT_EQ(lightness(left + 1, topRow + 1), page) << "the corner is cut away, the page shows there";
    struct Edge {
        const char* name;
        int outsideX, outsideY, insideX, insideY;
    };
    const Edge edges[] = {
        {"leading", left - 1, midY, left, midY},
        {"trailing", right + 1, midY, right, midY},
        {"top", midX, topRow - 1, midX, topRow},
        {"bottom", midX, bottom + 1, midX, bottom},
    };
    for (const Edge& e : edges) {
        SCOPED_TRACE(e.name);
        EXPECT_LT(lightness(e.outsideX, e.outsideY), page - 2) << "the line's outer half darkens the page just outside the image";
        EXPECT_LT(lightness(e.insideX, e.insideY), image - 2) << "its inner half darkens the image's edge";
    }
}

// A bundle image is drawn as a template: its shape in the accent colour, none of its own.
TEST(CredentialPaneWindowTest, TheHeadersBundleImageIsDrawnInTheAccentColour) {
    application();
    auto window = shownHeader(VXTarnHeaderContentView{HZTarnIcon::bundleSymbol("SecurityKeysIcon", "Keystile"), std::nullopt, std::nullopt, std::nullopt},
                              Qt::LeftToRight, "tarn-header-bundle-image");
    const QImage shot = window->widget()->grab().toImage();
    const QRect area = iconPixels(window->widget(), shot);
    ASSERT_FALSE(area.isEmpty());
    const QColor page = shot.pixelColor(area.left() - 8, area.center().y());
    int ink = 0, notAccent = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - page.red()) + std::abs(c.green() - page.green()) + std::abs(c.blue() - page.blue()) < 60) continue;
            ++ink;
            if (c.blue() <= c.red() + 40) ++notAccent;
        }
    EXPECT_EQ(area.height(), int(56 * shot.devicePixelRatio())) << "56 points high";
    EXPECT_GT(ink, 100) << "the image's shape is drawn";
    EXPECT_EQ(notAccent, 0) << "every drawn pixel is the accent's blue";
}
