// A credential request pane with a list in a real window: the list stands on the pane's
// layout margins with the table's fill behind its rows, the header and the footer take the
// whole width, and the system spacing is kept below the footer. A credential sheet's header
// shows its badge past the icon's lower trailing corner, on either side.
#include <gtest/gtest.h>

#include <tuple>

#include <QImage>
#include <QWidget>

#include "Keystile/RequestPanes/HZCredentialRequestPaneViewController.h"
#include "Keystile/RequestPanes/HZNavigationController.h"
#include "Lockwell/BrowserPanels/VXTarnHeaderContentView.h"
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

TEST(CredentialPaneWindowTest, TheHeadersBadgeReachesPastTheIconsLowerTrailingCornerOnEitherSide) {
    application();
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const bool leftToRight = direction == Qt::LeftToRight;
        SCOPED_TRACE(leftToRight ? "left to right" : "right to left");
        const VXTarnBadge badge = VXTarnBadge::colorfulSymbol("checkmark.circle.fill", Color{Color::Kind::white, 0}, Color::green());
        outside::ui::qt::Window window(Element(VXTarnHeaderContentView{HZTarnIcon::symbol("key.fill"), badge, "Sign In", std::nullopt}), "Header");
        window.widget()->setLayoutDirection(direction);
        window.resize(320, 200);
        window.show();
        ASSERT_TRUE(settleUntil([&] { return window.widget()->isVisible(); }));
        settle();
        QWidget* top = window.widget();
        keepShot(top->grab().toImage(), leftToRight ? "tarn-header" : "tarn-header-right-to-left");
        QWidget* icon = top->findChild<QWidget*>("TarnHeaderIcon");
        QWidget* drawn = top->findChild<QWidget*>("TarnHeaderBadge");
        ASSERT_TRUE(icon && drawn);
        const QRect i = placeOf(top, icon), b = placeOf(top, drawn);
        EXPECT_EQ(b.bottom(), i.bottom() + 7) << "7 points below the icon";
        if (leftToRight) EXPECT_EQ(b.right(), i.right() + 10) << "10 points past its trailing edge";
        else EXPECT_EQ(b.left(), i.left() - 10) << "10 points past its trailing edge, on the left";
        if (leftToRight) EXPECT_EQ(i.left(), 20) << "the icon row starts at the leading padding";
        else EXPECT_EQ(top->width() - (i.right() + 1), 20) << "the icon row starts at the leading padding";
    }
}
