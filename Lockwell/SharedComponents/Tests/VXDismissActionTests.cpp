#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXDismissAction.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace dismiss_action_tests {

struct ClosingView {
    Element body(Context& cx) const {
        auto dismiss = vxDismiss(cx);
        return Button("Close", [dismiss] { dismiss(); });
    }
};

// The unit keeps its override entry to itself; an ancestor storing an override is played
// here by an entry of the same name.
const EnvironmentKey<std::optional<VXOverrideDismissAction>> overrideEntry{"vxOverrideDismissAction", std::nullopt};

TEST(DismissActionTest, CallsTheEnvironmentsDismissUnlessAnAncestorOverridesIt) {
    for (bool overridden : {false, true}) {
        int dismissed = 0, overrides = 0;
        Element view = Element(ClosingView{});
        if (overridden) view = view.environment(overrideEntry, std::optional(VXOverrideDismissAction{[&] { ++overrides; }}));
        view = view.environment(env::dismiss, DismissAction{[&] { ++dismissed; }});
        Inspector ui(view);
        ASSERT_TRUE(ui.byText("Close").press());
        EXPECT_EQ(dismissed, overridden ? 0 : 1) << overridden;
        EXPECT_EQ(overrides, overridden ? 1 : 0) << overridden;
    }
}

}  // namespace dismiss_action_tests
