/*
 * Checks when a control behind the protection may be used: an unoccluded report with a token must
 * have come in, and a valid cursor assertion must be held. The fixture mounts a button wrapped in
 * the protection; the tests then report occlusion through the protection's own view and run the
 * scheduler. The last two tests use the protection and the detection view without any mounted
 * content, to look at the assertion's lifetime and at how long a token holds.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Panemoor/GeneratedExtensionUI/ClickjackingProtection.h"

using namespace outside;
using namespace outside::ui;

namespace {

// A confirming button behind the protection, shown while `shown` says so.
struct ProtectedContent {
    ClickjackingProtectionPtr protection;
    std::shared_ptr<bool> shown;

    // Shared pointers compare by address, so two values are equal when they refer to the same
    // protection and flag, whatever those contain.
    bool operator==(const ProtectedContent&) const = default;

    Element body(Context& cx) const {
        // Each time the body runs it copies the state into `shown`, which lets a test see from
        // outside that the content was rebuilt.
        auto isShown = cx.state<bool>("shown", true);
        *shown = isShown.get();
        Element content = isShown.get() ? ClickjackingProtectionModifier{protection}.apply(Button(std::string("Create"), [] {}))
                                        : Element(Text(std::string("Gone")));
        // The toggle sits outside the protected content and drives the same state, so it is still
        // there after the button has gone.
        return VStack({content, Toggle(Text(std::string("Show")), isShown.binding()).accessibilityIdentifier("show")});
    }
};

class ClickjackingProtectionTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse. The inspector comes last because
    // it needs the protection and the flag, and the scheduler is there before any of them.
    dispatch::TestScheduler scheduler;
    ClickjackingProtectionPtr protection = std::make_shared<ClickjackingProtection>();
    std::shared_ptr<bool> shown = std::make_shared<bool>(false);
    Inspector ui{ProtectedContent{protection, shown}};

    std::shared_ptr<OcclusionDetectionView> view() { return protection->occlusionDetectionView(); }
    // Runs the scheduler after the report, so that anything it queued is finished before the test
    // looks.
    void unocclude() {
        view()->reportUnoccluded();
        scheduler.runUntilIdle();
    }
    void occlude() {
        view()->reportOccluded();
        scheduler.runUntilIdle();
    }
};

TEST_F(ClickjackingProtectionTest, RefusesUntilItsViewHasSaidItIsVisible) {
    ASSERT_TRUE(view());
    EXPECT_TRUE(protection->isOccluded());
    EXPECT_FALSE(protection->isInteractionAllowed());
    unocclude();
    EXPECT_TRUE(protection->isInteractionAllowed());
}

TEST_F(ClickjackingProtectionTest, AnOcclusionRefusesAtOnceAndGivesUpTheAssertion) {
    unocclude();
    // Holding the assertion here keeps the object alive after the protection lets go of it, so its
    // validity can still be asked.
    auto assertion = protection->cursorAssertion();
    ASSERT_TRUE(assertion);
    occlude();
    EXPECT_FALSE(protection->isInteractionAllowed());
    EXPECT_FALSE(protection->unoccludedValidationToken());
    EXPECT_FALSE(protection->cursorAssertion());
    EXPECT_FALSE(assertion->isValid());
    unocclude();
    EXPECT_TRUE(protection->isInteractionAllowed());
}

TEST_F(ClickjackingProtectionTest, ASecondUnocclusionKeepsAValidAssertionAndTakesTheNewToken) {
    unocclude();
    auto assertion = protection->cursorAssertion();
    auto firstToken = protection->unoccludedValidationToken();
    unocclude();
    // The assertion is reused because it is still valid, while the token is replaced by the newer
    // report's.
    EXPECT_EQ(protection->cursorAssertion(), assertion);
    EXPECT_NE(protection->unoccludedValidationToken(), firstToken);
    EXPECT_TRUE(protection->isInteractionAllowed());
}

TEST_F(ClickjackingProtectionTest, AWithdrawnAssertionRefusesAndIsReplacedAtTheNextUnocclusion) {
    unocclude();
    auto assertion = protection->cursorAssertion();
    // The assertion is withdrawn behind the protection's back, with no occlusion report. The
    // answer must therefore depend on the assertion's present validity, not on a remembered state.
    SecureCursorAssertion::withdrawAll();
    EXPECT_FALSE(protection->isInteractionAllowed());
    unocclude();
    EXPECT_NE(protection->cursorAssertion(), assertion);
    EXPECT_TRUE(protection->isInteractionAllowed());
}

TEST_F(ClickjackingProtectionTest, AReportWithoutATokenOrWithAnotherKindOfValueLeavesItRefusing) {
    unocclude();
    // No token, a string that looks like a number, and a negative number. The first takes away the
    // token unocclude() gave; the other two must not bring one in.
    const std::optional<Value> bodies[] = {std::nullopt, Value("7"), Value(-3)};
    for (const auto& token : bodies) {
        Value::Dictionary details;
        if (token) details.emplace(std::string(OcclusionDetectionView::kValidationTokenKey), *token);
        // Posted in the name of the protection's own view, since reports from another sender are
        // ignored.
        NotificationCenter::defaultCenter().post(std::string(OcclusionDetectionView::kUnoccludedNotification), view().get(), details);
        scheduler.runUntilIdle();
        EXPECT_FALSE(protection->isOccluded());
        EXPECT_FALSE(protection->unoccludedValidationToken());
        EXPECT_FALSE(protection->isInteractionAllowed());
    }
}

TEST_F(ClickjackingProtectionTest, ReportsOfAnotherViewAreNotHeard) {
    auto other = OcclusionDetectionView::make();
    other->reportUnoccluded();
    scheduler.runUntilIdle();
    EXPECT_FALSE(protection->isInteractionAllowed());
}

TEST_F(ClickjackingProtectionTest, DismantlingTheViewInvalidatesTheAssertionAndRefuses) {
    unocclude();
    auto assertion = protection->cursorAssertion();
    // Turning the toggle off swaps the button for plain text, which takes the detection view out
    // of the tree.
    ASSERT_TRUE(ui.byId("show").toggle());
    ASSERT_FALSE(*shown);
    EXPECT_FALSE(assertion->isValid());
    EXPECT_FALSE(protection->cursorAssertion());
    EXPECT_FALSE(view());
    EXPECT_FALSE(protection->isInteractionAllowed());
}

TEST(ClickjackingProtectionLifetime, ReleasingTheProtectionWhileShownLeavesTheAssertionValid) {
    dispatch::TestScheduler scheduler;
    std::shared_ptr<SecureCursorAssertion> assertion;
    {
        auto protection = std::make_shared<ClickjackingProtection>();
        protection->attach(OcclusionDetectionView::make());
        // Called directly with no details: an assertion is taken even though no token came along.
        protection->didBecomeUnoccluded({});
        assertion = protection->cursorAssertion();
    }
    // The protection has been destroyed by now without its view being dismantled. Dismantling ends
    // the assertion; releasing the protection does not.
    ASSERT_TRUE(assertion);
    EXPECT_TRUE(assertion->isValid());
}

TEST(OcclusionDetection, ATokenHoldsOnlyUntilTheNextOcclusionOrToken) {
    dispatch::TestScheduler scheduler;
    auto view = OcclusionDetectionView::make();
    std::optional<std::uint64_t> token;
    auto subscription = NotificationCenter::defaultCenter().addObserver(
        std::string(OcclusionDetectionView::kUnoccludedNotification), view.get(), nullptr,
        [&](const Notification& n) { token = n.details.at(std::string(OcclusionDetectionView::kValidationTokenKey)).asUInt64(); });
    view->reportUnoccluded();
    // The scheduler has not been run, so the observer must have been called during the report
    // itself.
    ASSERT_TRUE(token);
    const auto first = *token;
    EXPECT_TRUE(view->hasRemainedUnoccludedSince(first));
    view->reportUnoccluded();
    EXPECT_FALSE(view->hasRemainedUnoccludedSince(first));
    EXPECT_TRUE(view->hasRemainedUnoccludedSince(*token));
    // A report sent to all views at once ends this view's current token as well.
    OcclusionDetectionView::reportForAllViews(true);
    EXPECT_FALSE(view->hasRemainedUnoccludedSince(*token));
}

}  // namespace
