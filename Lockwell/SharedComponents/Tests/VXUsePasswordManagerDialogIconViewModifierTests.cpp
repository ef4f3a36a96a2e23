// The password manager's icon on the dialogs presented from inside a view: the registry's record
// of the app, then the workspace's icon of where it is installed; the default without either.
#include <gtest/gtest.h>

#include "Lockwell/SharedComponents/VXUsePasswordManagerDialogIconViewModifier.h"
#include "Lockwell/Tests/Support/PasswordManagerInstallation.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

using AppPresence = PasswordManagerInstallation::State;

// One alert presented from inside the modified content, one from beside it.
struct Presenting {
    Element body(Context& cx) const {
        auto inside = cx.state<bool>("inside", false);
        auto beside = cx.state<bool>("beside", false);
        return VStack({
            VXUsePasswordManagerDialogIconViewModifier{}.apply(
                VStack({Button("Inside", [inside] { inside.set(true); }).alert("Inside?", inside.binding(), {Button("OK", [] {})})})),
            Button("Beside", [beside] { beside.set(true); }).alert("Beside?", beside.binding(), {Button("OK", [] {})}),
        });
    }
};

TEST(PasswordManagerDialogIcon, DialogsFromInsideShowTheAppsIconAndTheDefaultWithoutOne) {
    const std::filesystem::path icon = "/icons/tallykeep.png";
    struct Case {
        const char* name;
        AppPresence state;
        std::optional<std::filesystem::path> workspaceIcon;
        const char* button;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {"installed, from inside", AppPresence::installed, icon, "Inside", "file:/icons/tallykeep.png"},
        {"installed, from beside", AppPresence::installed, icon, "Beside", std::nullopt},
        {"not installed", AppPresence::missing, icon, "Inside", std::nullopt},
        {"only being installed", AppPresence::placeholder, icon, "Inside", std::nullopt},
        {"installed, no icon for its place", AppPresence::installed, std::nullopt, "Inside", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outside::testing::TemporaryDirectory dir;
        PasswordManagerInstallation app(dir.path(), c.state, c.workspaceIcon);
        Inspector ui(Presenting{});
        ASSERT_TRUE(ui.byText(c.button).press());
        ASSERT_EQ(ui.alertTitle(), std::string(c.button) + "?");
        EXPECT_EQ(ui.alertIcon(), c.shown);
        // The workspace is asked for the icon of the app's own location, and only once there is an app.
        EXPECT_EQ(app.workspace->iconsAsked.empty(), c.state != AppPresence::installed);
        for (const auto& place : app.workspace->iconsAsked) EXPECT_EQ(place, app.location());
    }
}

// Nothing is kept: an app installed (or an icon gone) while the program runs shows at the next look.
TEST(PasswordManagerDialogIcon, IsLookedUpAgainEachTime) {
    outside::testing::TemporaryDirectory dir;
    {
        PasswordManagerInstallation none(dir.path() / "before", AppPresence::missing);
        EXPECT_EQ(VXUsePasswordManagerDialogIconViewModifier::dialogIcon(), std::nullopt);
    }
    PasswordManagerInstallation app(dir.path() / "after", AppPresence::installed);
    EXPECT_EQ(VXUsePasswordManagerDialogIconViewModifier::dialogIcon(), "file:/icons/tallykeep.png");
    app.workspace->icons.clear();
    EXPECT_EQ(VXUsePasswordManagerDialogIconViewModifier::dialogIcon(), std::nullopt);
}

}  // namespace
