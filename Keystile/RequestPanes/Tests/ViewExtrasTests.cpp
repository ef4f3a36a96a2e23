// The panes' small shared pieces: the shake, the edge constraints and the password manager's
// bundle path.
#include <gtest/gtest.h>

#include "Keystile/RequestPanes/HZViewExtras.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/TestScheduler.h"

namespace {

// The shake is queued rather than applied at once, so the scheduler is drained before each look at
// the layer.
TEST(ViewExtras, ASecondShakeReplacesTheFirstAndTheViewStaysWhereItWas) {
    outside::dispatch::TestScheduler scheduler;
    auto layer = std::make_shared<HZViewLayer>();
    layer->positionX = 100;
    hz_shakeHorizontally(layer);
    EXPECT_TRUE(layer->animations.empty());  // added on the main queue
    scheduler.runUntilIdle();
    // The path is built from the position at the call: starting at 100 it swings 6 to each side
    // twice (106, 94, 106, 94), passing through 100 between swings and ending there.
    const HZKeyframeAnimation expected{"position.x", 0.35, "easeOut", {100, 106, 100, 94, 100, 106, 100, 94, 100}};
    ASSERT_EQ(layer->animations.size(), 1u);
    EXPECT_EQ(layer->animations.at("shake"), expected);
    // Moving the layer between the shakes shows that the second one starts from the new position:
    // its first and last values are 10, not 100.
    layer->positionX = 10;
    hz_shakeHorizontally(layer);
    scheduler.runUntilIdle();
    ASSERT_EQ(layer->animations.size(), 1u);
    EXPECT_EQ(layer->animations.at("shake").values.front(), 10);
    EXPECT_EQ(layer->animations.at("shake").values.back(), 10);
    EXPECT_EQ(layer->positionX, 10);
    // A null layer is accepted. The scheduler is drained once more so that anything queued for it
    // would run inside this test.
    hz_shakeHorizontally(nullptr);
    scheduler.runUntilIdle();
}

TEST(ViewExtras, EdgeConstraintsComeTopBottomLeadingTrailingWithInsets) {
    int a = 0, b = 0;
    using A = outside::ui::LayoutAttribute;
    struct Case {
        outside::ui::LayoutEdgeInsets insets;
        // The constants follow the order top, bottom, leading, trailing, and the far edges are
        // negated so that a positive inset shrinks the view: {10, 20, 30, 40} gives 10, -30, 20,
        // -40.
        double constants[4];
    } cases[] = {{{}, {0, 0, 0, 0}}, {{10, 20, 30, 40}, {10, -30, 20, -40}}};
    const A order[] = {A::top, A::bottom, A::leading, A::trailing};
    for (const auto& c : cases) {
        const auto constraints = hz_constraintsMatchingFrameOfView(&a, &b, c.insets);
        ASSERT_EQ(constraints.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(constraints[i],
                      (outside::ui::LayoutConstraint{&a, order[i], outside::ui::LayoutRelation::equal, &b, order[i], 1, c.constants[i]}));
        }
    }
}

struct KnowsTheApp final : outside::desktop::Workspace {
    std::vector<std::filesystem::path> urlsForApplicationsWithBundleIdentifier(std::string_view) override { return {"/apps/tallykeep"}; }
};

// Looked up once: a process that found no app keeps finding none, even once the app is there.
TEST(ViewExtras, ThePasswordManagerPathIsLookedUpOncePerProcess) {
    struct KnowsNone final : outside::desktop::Workspace {
        std::vector<std::filesystem::path> urlsForApplicationsWithBundleIdentifier(std::string_view) override { return {}; }
    };
    outside::desktop::Workspace::setShared(std::make_shared<KnowsNone>());
    // This lookup settles the answer for the process, so it has to come before the workspace that
    // knows the app is set.
    EXPECT_FALSE(HZPasswordManagerIconBundlePath());
    EXPECT_FALSE(hz_passwordManagerIcon());
    outside::desktop::Workspace::setShared(std::make_shared<KnowsTheApp>());
    EXPECT_FALSE(HZPasswordManagerIconBundlePath());
    outside::desktop::Workspace::setShared(nullptr);
}

// The icon is the workspace's icon of the app's file, asked of the file found (the path is
// looked up once per process, so each case runs in a child).
TEST(ViewExtras, ThePasswordManagerIconIsTheWorkspacesIconOfTheAppsFile) {
    // In this style the child runs the test binary afresh, so it starts without a path that an
    // earlier test in the parent has already looked up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Icons final : outside::desktop::Workspace {
        bool hasIcon = true;
        std::vector<std::filesystem::path> urlsForApplicationsWithBundleIdentifier(std::string_view) override { return {"/apps/tallykeep"}; }
        std::optional<std::filesystem::path> iconForFile(const std::filesystem::path& path) override {
            if (!hasIcon) return std::nullopt;
            // An icon is given for the found path alone, so asking about another file would show
            // up as exit code 20.
            return path == "/apps/tallykeep" ? std::optional<std::filesystem::path>("/icons/tallykeep.png") : std::nullopt;
        }
    };
    // The exit code carries the result out of the child: 10 for the expected icon, 20 for none, 30
    // for a different one.
    auto icon = [](bool hasIcon) {
        auto workspace = std::make_shared<Icons>();
        workspace->hasIcon = hasIcon;
        outside::desktop::Workspace::setShared(workspace);
        const auto answer = hz_passwordManagerIcon();
        std::_Exit(!answer ? 20 : *answer == "file:/icons/tallykeep.png" ? 10 : 30);
    };
    EXPECT_EXIT(icon(true), ::testing::ExitedWithCode(10), "");
    // The app is found but has no icon, and the answer is empty rather than a substitute.
    EXPECT_EXIT(icon(false), ::testing::ExitedWithCode(20), "");
}

}  // namespace
