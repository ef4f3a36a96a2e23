/*
 * Checks when the onboarding tip may show and how its manager retires it. The chevron event makes
 * the tip eligible and one display uses it up. With a popover on screen, opening the related tabs
 * or dismissing the tip closes it, each with its own invalidation reason; with none, the tip stays
 * valid. Events, displays and invalidations live in a datastore shared by all tips, so the fixture
 * resets it around each test.
 */
#include <gtest/gtest.h>

#include "Panemoor/TabClustering/KRTClusterOnboardingTip.h"

namespace {

using outside::ui::tips::InvalidationReason;
using outside::ui::tips::TipPopover;

class ClusterOnboardingTipTest : public ::testing::Test {
protected:
    // Resetting before the test as well covers state left by tests outside this fixture.
    void SetUp() override { outside::ui::tips::resetDatastore(); }
    void TearDown() override { outside::ui::tips::resetDatastore(); }
};

TEST_F(ClusterOnboardingTipTest, TheTipBecomesEligibleOnceTheChevronAppearedAndShowsOnce) {
    KRTClusterOnboardingTip tip;
    EXPECT_EQ(KRTClusterOnboardingTip::chevronAppeared().id(), "com.zantic.lumora.ClusterOnboardingChevronAppeared");
    EXPECT_EQ(tip.title(), "Related Tabs");
    EXPECT_EQ(tip.message(), "As you browse, Lumora can automatically organize related tabs into topics.");
    EXPECT_FALSE(tip.isEligible());
    KRTClusterOnboardingTip::trigger();
    EXPECT_TRUE(tip.isEligible());
    // A repeated event changes nothing; only the recorded display below ends the eligibility.
    KRTClusterOnboardingTip::trigger();
    EXPECT_TRUE(tip.isEligible());
    outside::ui::tips::recordDisplay(tip.id());
    EXPECT_FALSE(tip.isEligible());
}

TEST_F(ClusterOnboardingTipTest, OpeningRelatedTabsClosesTheShownTipThenCompletesThenInvalidates) {
    KRTClusterOnboardingTipManager manager;
    int completions = 0;
    // With no popover presented the completion still runs, but the tip is not invalidated and can
    // be shown later.
    manager.userDidOpenRelatedTabsView([&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(outside::ui::tips::invalidationReason(KRTClusterOnboardingTip::kID), std::nullopt);

    auto popover = std::make_shared<TipPopover>(KRTClusterOnboardingTip::kID);
    manager.setPresentedTipPopover(popover);
    // The checks inside the closure catch the middle of the sequence: the popover is already
    // closed and there is no reason yet. The reason appears only after the closure returns.
    manager.userDidOpenRelatedTabsView([&] {
        ++completions;
        EXPECT_TRUE(popover->isClosed());
        EXPECT_EQ(outside::ui::tips::invalidationReason(KRTClusterOnboardingTip::kID), std::nullopt);
    });
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(manager.presentedTipPopover(), nullptr);
    EXPECT_EQ(outside::ui::tips::invalidationReason(KRTClusterOnboardingTip::kID), InvalidationReason::actionPerformed);
    // The event alone would make a new tip eligible; the invalidation outweighs it.
    KRTClusterOnboardingTip::trigger();
    EXPECT_FALSE(manager.tip.isEligible());
}

TEST_F(ClusterOnboardingTipTest, DismissingClosesAShownTipOnceAndAReleasedPopoverInvalidatesNothing) {
    KRTClusterOnboardingTipManager manager;
    manager.dismissClusterOnboardingTipIfNeeded();
    EXPECT_EQ(outside::ui::tips::invalidationReason(KRTClusterOnboardingTip::kID), std::nullopt);
    {
        // The manager doesn't keep a popover alive: this one dies with the block, and both calls
        // below then act as if none had been presented.
        auto released = std::make_shared<TipPopover>(KRTClusterOnboardingTip::kID);
        manager.setPresentedTipPopover(released);
    }
    manager.dismissClusterOnboardingTipIfNeeded();
    // An empty completion is accepted.
    manager.userDidOpenRelatedTabsView({});
    EXPECT_EQ(outside::ui::tips::invalidationReason(KRTClusterOnboardingTip::kID), std::nullopt);
    auto popover = std::make_shared<TipPopover>(KRTClusterOnboardingTip::kID);
    manager.setPresentedTipPopover(popover);
    manager.dismissClusterOnboardingTipIfNeeded();
    EXPECT_TRUE(popover->isClosed());
    EXPECT_EQ(outside::ui::tips::invalidationReason(KRTClusterOnboardingTip::kID), InvalidationReason::tipClosed);
    // The popover was forgotten by the first dismissal, so a second one finds nothing to close.
    manager.dismissClusterOnboardingTipIfNeeded();
    EXPECT_EQ(manager.presentedTipPopover(), nullptr);
}

}  // namespace
