/*
 * Shows the navigation container in an inspector and checks what it gives the pane inside it: the
 * style, the way links open and the icon for dialogs. The two styles other than the app's are
 * looked up by the type of their content view, whose environment is then read. The choice between
 * browser and system for a link is tested by calling the container's static function directly,
 * with the running program passed in. A recording workspace stands in for the shared one, so links
 * opened through it can be counted.
 */
#include <gtest/gtest.h>

#include "Lockwell/AppShell/VXAccountsNavigationContainerView.h"
#include "Lockwell/AppShell/VXAppRootView.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/SettingsAndOnboarding/VXLumoraSettingsBreadcrumbs.h"
#include "Lockwell/SettingsAndOnboarding/VXPasswordOptionsView.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/PasswordManagerInstallation.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using Style = VXAccountsNavigationStyle;

namespace {

class NavigationContainerTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so the workspace already exists when it becomes
    // the shared one.
    NavigationContainerTest() { outside::desktop::Workspace::setShared(workspace); }
    ~NavigationContainerTest() override {
        // Queued work runs while the recording workspace is still installed. The shared pointer is
        // cleared after that, so the next test does not inherit this one's workspace.
        scheduler.runUntilIdle();
        outside::desktop::Workspace::setShared(nullptr);
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<lockwell::testing::RecordingWorkspace> workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
};

TEST_F(NavigationContainerTest, ThePanesOfTheOtherStylesShowWithTheirStyleAndNoRootModel) {
    struct Case {
        Style style;
        std::type_index content;
    };
    for (const Case& c : {Case{Style::passwordOptions, typeid(VXPasswordOptionsView)}, Case{Style::lumoraBreadcrumbs, typeid(VXLumoraSettingsBreadcrumbs)}}) {
        SCOPED_TRACE(std::string(rawValue(c.style)));
        Inspector ui(VXAccountsNavigationContainerView{c.style});
        auto content = ui.root().byType(c.content);
        // The lookup is empty if the style showed another view, and the lines below reach through
        // it, so the test has to stop here.
        ASSERT_TRUE(content);
        EXPECT_EQ(content->env.get(accountsNavigationStyle), c.style);
        EXPECT_FALSE(ui.byType<VXAppRootView>());

        // Outside the browser, a link opened in the pane goes the system's way.
        content->env.get(env::openURL)("https://example.com/help");
        // The link reaches the inspector's own open action. The empty workspace record below shows
        // that it did not take the browser's path as well.
        EXPECT_EQ(ui.openedURLs(), std::vector<std::string>{"https://example.com/help"});
        EXPECT_TRUE(workspace->opened.empty());
    }
}

// Dialogs presented from the panes show the password manager's icon, in whichever program
// hosts them (its environment is what they are presented with); the default without the app.
TEST_F(NavigationContainerTest, ThePanesGiveTheirDialogsThePasswordManagersIcon) {
    using State = PasswordManagerInstallation::State;
    struct Case {
        Style style;
        std::type_index content;
        State state;
        std::optional<std::string> icon;
    };
    const Case cases[] = {
        {Style::passwordOptions, typeid(VXPasswordOptionsView), State::installed, "file:/icons/tallykeep.png"},
        {Style::lumoraBreadcrumbs, typeid(VXLumoraSettingsBreadcrumbs), State::installed, "file:/icons/tallykeep.png"},
        {Style::passwordOptions, typeid(VXPasswordOptionsView), State::missing, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.style)) + (c.icon ? " with the app" : " without the app"));
        outside::testing::TemporaryDirectory dir;
        // The installation is set up before the inspector, so the view finds it when it is first
        // evaluated, and both it and its directory outlast the view.
        PasswordManagerInstallation app(dir.path(), c.state);
        Inspector ui(VXAccountsNavigationContainerView{c.style});
        auto content = ui.root().byType(c.content);
        ASSERT_TRUE(content);
        EXPECT_EQ(content->env.get(env::dialogIcon), c.icon);
    }
}

TEST_F(NavigationContainerTest, WithinTheBrowserWebLinksOpenInTheBrowserItself) {
    struct Case {
        const char* url;
        std::optional<std::string> running;
        bool inBrowser;
    };
    // Two conditions must both hold. The scheme must be http or https in any letter case, and the
    // running program must be one of the two browser identifiers in their exact case. The sixth
    // row differs in one letter's case and goes to the system, as does an unregistered program,
    // which has no identifier.
    const Case cases[] = {
        {"https://example.com/", "com.zantic.Lumora", true},
        {"http://example.com/", "com.zantic.LumoraForeglimpse", true},
        {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV", "com.zantic.Lumora", false},
        {"https://example.com/", "com.zantic.Tallykeep", false},
        {"https://example.com/", std::nullopt, false},
        {"https://example.com/", "com.zantic.lumora", false},
        {"HTTPS://example.com/", "com.zantic.Lumora", true},
        {"Http://example.com/", "com.zantic.Lumora", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " in " + c.running.value_or("an unregistered program"));
        // The workspace is shared by all rows, so its record is emptied to let the size check
        // below count a single row.
        workspace->opened.clear();
        std::vector<std::string> system;
        // The link is passed on as written, upper-case scheme included, together with the path of
        // the running program. Exactly one of the two records may receive it.
        VXAccountsNavigationContainerView::openURL(c.url, c.running, "/apps/running", OpenURLAction{[&](const std::string& url) { system.push_back(url); }});
        if (c.inBrowser) {
            ASSERT_EQ(workspace->opened.size(), 1u);
            EXPECT_EQ(workspace->opened[0], (std::pair<std::string, std::filesystem::path>{c.url, "/apps/running"}));
            EXPECT_TRUE(system.empty());
        } else {
            EXPECT_TRUE(workspace->opened.empty());
            EXPECT_EQ(system, std::vector<std::string>{c.url});
        }
    }
}

}  // namespace
