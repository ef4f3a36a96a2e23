// A security recommendation row in a real window: outside the app, the change-password link of
// a high-priority recommendation starts where the account's title starts, past the row's icon.
#include <gtest/gtest.h>

#include <cmath>

#include <QImage>
#include <QLabel>
#include <QWidget>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationsAccountRow.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Outside/UI/Qt/Tests/ScreenCheck.h"
#include "Outside/UI/Qt/Window.h"
#include "Outside/UI/UI.h"

using namespace outside::ui;
using namespace outside::ui::qt::testing;

// The row is checked twice: first by the places of the title and link widgets, then by the pixels
// drawn in a grab of the window, as two widgets can share an edge while their text starts apart.
TEST(SecurityRecommendationRowWindowTest, TheChangePasswordLinkStartsWhereTheAccountsTitleStarts) {
    application();
    LockwellMockEnvironment environment(0);
    // Declared ahead of the row and the window, so it is destroyed after them and the override
    // holds as long as they exist.
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore())));
    // The only saved account of its site: its title is the site alone.
    const VXSecurityRecommendation leaked(std::make_shared<const KRTPasswordWarning>(
        lockwell::testing::savedAccountRecord("ada", "leaked.example").savedAccount(), KRTPasswordWarningIssueTypeCompromised, true));
    ASSERT_EQ(leaked.status(), VXSecurityRecommendation::Status::highPriority);
    const Element row = Element(VXSecurityRecommendationsAccountRow{VXAccount(leaked.savedAccount(), leaked), leaked, ""})
                            .environment(accountsNavigationStyle, VXAccountsNavigationStyle::passwordOptions);
    outside::ui::qt::Window window(VStack({row}, 0).padding(12), "Security Recommendation");
    window.resize(460, 200);
    window.show();
    ASSERT_TRUE(settleUntil([&] { return window.widget()->isVisible(); }));
    settle();
    QWidget* top = window.widget();
    keepShot(top->grab().toImage(), "security-recommendation-row");

    QWidget* title = widgetShowing(top, "leaked.example");
    QWidget* link = top->findChild<QWidget*>("VXChangePasswordOnWebsiteButton");
    ASSERT_TRUE(title && link && link->isVisible());
    // 12 is the padding given to the VStack above, so the title has to start beyond 28.
    EXPECT_GT(placeOf(top, title).left(), 12 + 16) << "the title stands past the row's icon";
    EXPECT_EQ(placeOf(top, link).left(), placeOf(top, title).left()) << "the link's leading edge is on the title's";
    // Where the drawing starts: the title's first letter and the link's, a few points apart at most.
    const QImage shot = top->grab().toImage();
    // placeOf gives logical units and the image has device pixels: at a scale of 2, a left edge of
    // 40 is column 80, and dividing by the scale turns it back into 40.
    const qreal scale = shot.devicePixelRatio();
    // Scans column by column from the left, so the first hit is the leftmost ink, whatever its
    // height in the widget.
    const auto inkFrom = [&](QWidget* w) {
        const QRect at = placeOf(top, w);
        // The background is the pixel just left of the widget at mid-height, so the widget must
        // not touch the image's left edge.
        const QColor background = shot.pixelColor(int(at.left() * scale) - 1, int(at.center().y() * scale));
        for (int x = int(at.left() * scale); x < int(at.right() * scale); ++x)
            for (int y = int(at.top() * scale); y < int(at.bottom() * scale); ++y) {
                const QColor c = shot.pixelColor(x, y);
                // The three channel differences are added up: 30 in each makes 90 and still counts
                // as background, 31 in each makes 93 and is ink.
                if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) + std::abs(c.blue() - background.blue()) > 90)
                    return x / scale;
            }
        return -1.0;
    };
    const double titleInk = inkFrom(title), linkInk = inkFrom(link);
    // Without these two checks, a title and a link that both drew nothing would give -1 twice and
    // pass the comparison below.
    ASSERT_GE(titleInk, 0);
    ASSERT_GE(linkInk, 0);
    EXPECT_NEAR(linkInk, titleInk, 8) << "the link's text starts under the title's";
    EXPECT_GT(placeOf(top, link).top(), placeOf(top, title).bottom()) << "under the title";
    EXPECT_LE(placeOf(top, link).right(), top->width()) << "and within the window";
}
