/*
 * Builds the notice's hosting view from a message and inspects the result without drawing it: the
 * text, its line limit, the sign next to it, and what assistive technology is given.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Panemoor/WebViewHelpers/Interface/KRTGuidedBrowsingActionBlockedNotice.h"

using namespace outside;
using namespace outside::ui;

namespace {

TEST(GuidedBrowsingActionBlockedNotice, ShowsTheMessageBesideTheSignAsOneElement) {
    dispatch::TestScheduler scheduler;
    std::string message = "Purchases are blocked while guided browsing is on. " + std::string(400, 'x');
    auto view = KRTGuidedBrowsingActionBlockedNotice::makeHostingView(message);
    ASSERT_TRUE(view && view->rootContent) << "a hosting view";
    EXPECT_FALSE(view->translatesAutoresizingMaskIntoConstraints);
    Inspector ui(view->content());
    // Found by its full text, so the line limit shortens what is drawn and not the string.
    auto text = ui.byText(message);
    ASSERT_TRUE(text.exists()) << "shown verbatim, not looked up";
    EXPECT_EQ(text.lineLimit(), 3) << "a long message is cut after its third line";
    EXPECT_EQ(ui.byKind(Kind::image).symbol(), "nosign");
    EXPECT_EQ(*ui.byKind(Kind::image).style("accessibilityHidden").get<bool>(), true);
    auto notice = ui.byId("GuidedBrowsingActionBlockedNotice");
    EXPECT_EQ(notice.accessibilityLabel(), message);
    // The children are merged into one element. With the sign hidden, the message alone is its
    // label.
    EXPECT_EQ(*notice.style("accessibilityElement").get<std::string>(), "combine");
}

}  // namespace
