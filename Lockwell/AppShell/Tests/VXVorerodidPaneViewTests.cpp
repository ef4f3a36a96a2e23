// The pane a host shows: the style's interface, the host's state below it, and the way commands
// reach the window that holds it.
#include <gtest/gtest.h>

#include "Lockwell/AppShell/VXAccountsListScrollTestModifier.h"
#include "Lockwell/AppShell/VXAccountsNavigationContainerView.h"
#include "Lockwell/AppShell/VXCredentialExchangeExport.h"
#include "Lockwell/AppShell/VXVorerodidPaneView.h"
#include "Lockwell/SettingsAndOnboarding/VXLumoraSettingsBreadcrumbs.h"
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsView.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using Style = VXAccountsNavigationStyle;

namespace pane_view_tests {

// A command of the scene: it reads the focused main window action the pane publishes.
struct WindowCommand {
    // The test holds the other pointer, so what the body writes stays readable after the view
    // value has gone into the element tree.
    std::shared_ptr<std::optional<VXWithFocusedMainWindowAction>> seen;
    bool operator==(const WindowCommand&) const = default;
    Element body(Context& cx) const {
        *seen = cx.focusedValue(VXWithFocusedMainWindow);
        return EmptyView();
    }
};

// Puts a recording workspace in place of the shared one and gives each test a fresh state.
class PaneViewTest : public ::testing::Test {
protected:
    PaneViewTest() { outside::desktop::Workspace::setShared(workspace); }
    ~PaneViewTest() override {
        // Work still queued runs while the recording workspace is the shared one. In the opposite
        // order, late work would run after the workspace had been taken away.
        scheduler.runUntilIdle();
        outside::desktop::Workspace::setShared(nullptr);
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<lockwell::testing::RecordingWorkspace> workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    std::shared_ptr<VXPasswordManagerState> state = VXPasswordManagerState::make();
};

TEST_F(PaneViewTest, ThePaneShowsItsStylesInterfaceWithTheHostsStateBelowIt) {
    struct Case {
        Style style;
        std::type_index content;
    };
    for (const Case& c : {Case{Style::passwordOptions, typeid(VXPasswordOptionsView)}, Case{Style::lumoraBreadcrumbs, typeid(VXLumoraSettingsBreadcrumbs)}}) {
        // Both styles go through the same assertions, so the trace tells which of them failed.
        SCOPED_TRACE(std::string(rawValue(c.style)));
        Inspector ui(VXVorerodidPaneView(state, c.style));
        auto content = ui.root().byType(c.content);
        // Ends the test when the content is not found, as the next lines dereference it.
        ASSERT_TRUE(content);
        EXPECT_EQ(content->env.get(passwordManagerState), state);
        EXPECT_EQ(content->env.get(accountsNavigationStyle), c.style);
        EXPECT_TRUE(ui.byId("VorerodidPaneView").byType(c.content)) << "the pane's identifier, whatever its style, over its content";
    }
}

TEST_F(PaneViewTest, TwoPanesOfOneStateShareItsRequestsAndPanesOfTwoStatesDoNot) {
    auto other = VXPasswordManagerState::make();
    Inspector first(VXVorerodidPaneView(state, Style::passwordOptions));
    Inspector second(VXVorerodidPaneView(state, Style::passwordOptions));
    Inspector third(VXVorerodidPaneView(other, Style::passwordOptions));
    auto stateOf = [](Inspector& ui) { return ui.root().byType(typeid(VXPasswordOptionsView))->env.get(passwordManagerState); };
    EXPECT_EQ(stateOf(first), stateOf(second));
    // Written through the first pane's state alone. The second pane reads true because it holds
    // the same object; the third, made from `other`, still reads false.
    stateOf(first)->isGeneratedVorerodidLogPresented.set(true);
    EXPECT_TRUE(stateOf(second)->isGeneratedVorerodidLogPresented.get());
    EXPECT_FALSE(stateOf(third)->isGeneratedVorerodidLogPresented.get());
}

// The scrolling measurements wrap the content with its state and window action, outside them.
TEST_F(PaneViewTest, TheMeasurementsWrapTheContentOutsideItsStateAndTheIdentifierWrapsThem) {
    Inspector ui(VXVorerodidPaneView(state, Style::passwordOptions));
    // Searching below the identified node shows that the identifier lies outside the measurements;
    // the container found below them in the last check completes the order.
    auto measurements = ui.byId("VorerodidPaneView").byType<VXAccountsListScrollTestModifier>();
    ASSERT_TRUE(measurements.exists());
    // Looked up again as a plain node, because the check that follows reads the environment at
    // that level.
    auto node = ui.root().byType(typeid(VXAccountsListScrollTestModifier));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->env.get(passwordManagerState), nullptr) << "the state is put in below the measurements";
    EXPECT_TRUE(measurements.byType<VXAccountsNavigationContainerView>().exists());
}

// The pane is evaluated again whenever its state announces a change, also a write of the value
// a field holds.
TEST_F(PaneViewTest, ThePaneIsEvaluatedAgainWhenItsStateAnnouncesAChange) {
    Inspector ui(VXVorerodidPaneView(state, Style::passwordOptions));
    // Settles pending work before the count is taken, so that a later rise can be put down to the
    // write.
    ui.update();
    const std::size_t before = ui.graph().bodyCount();
    state->groupMemberNamesOfDeletedGroup.set({});
    ui.update();
    // Asks for some rise rather than an exact number, so the test does not depend on how many
    // bodies one announcement evaluates again.
    EXPECT_GT(ui.graph().bodyCount(), before);
}

TEST_F(PaneViewTest, CommandsReachTheWindowThatHoldsThePane) {
    auto seen = std::make_shared<std::optional<VXWithFocusedMainWindowAction>>();
    // Plays the host: whatever is passed to this action is called with one fixed window, which the
    // test can recognise at the end.
    const VXWithFocusedMainWindowAction hostWindow = [](const auto& run) { run(std::make_shared<const VXWindow>("x11:42")); };
    // The command is a sibling of the pane, outside the environment that carries the host's
    // window. It can get hold of that window only through the focused value the pane publishes.
    Inspector ui(Group({Element(VXVorerodidPaneView(state, Style::passwordOptions)).environment(VXWithCurrentWindow, hostWindow),
                        Element(WindowCommand{seen})}));
    ui.update();
    // Two conditions: the command's body has stored an action, and that action can be called.
    ASSERT_TRUE(*seen && **seen);
    // Stays empty if the callback never runs or is given a null window, and the comparison below
    // then fails. The window is copied out because the reference is good only during the call.
    std::optional<VXWindow> reached;
    (**seen)([&](const VXWindowRef& window) {
        if (window) reached = *window;
    });
    EXPECT_EQ(reached, VXWindow("x11:42"));
}

}  // namespace pane_view_tests
