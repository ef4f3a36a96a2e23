#include <gtest/gtest.h>

#include "Lockwell/AccountStore/VXBulkOperationProgress.h"
#include "Lockwell/AppInfrastructure/Tests/AppInfrastructureFixture.h"
#include "Lockwell/AppShell/VXAppCommands.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/AppShell/VXGroupsStoreDependency.h"
#include "Lockwell/CredentialPicking/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/UI/AppHost.h"

using namespace outside::ui;

namespace {

struct MainWindow {
    std::shared_ptr<VXAppRootNavigationModel> model;
    bool operator==(const MainWindow&) const = default;
    Element body(Context&) const { return Text("Passwords").focusedObject(model, /*scene=*/true); }
};

class AppCommandsTest : public ::testing::Test {
protected:
    AppCommandsTest() {
        enforcer->setLocked(false);
        model->showOnboarding = [this] { ++onboardingShown; };
    }

    AppHost makeApp() {
        return AppHost("Tallykeep", {Scene::WindowGroup("Tallykeep", "main", [m = model] { return Element(MainWindow{m}); })},
                       VXAppCommands("main"));
    }
    static NodeRef item(AppHost& app, const std::string& menu, const std::string& title) {
        for (auto& node : app.menu(menu).items) {
            if (node.text() == title) return node;
        }
        return {};
    }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{1};
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer = VXSecureWindowLockPolicyEnforcer::make(authenticator);
    VXDependencyStoreProxy::Scope scope{
        VXDependencyStoreProxy()
            .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
            .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer)
            .overriding(VXAppShellKeyPaths::groupsStore, environment.groupsStore())};
    std::shared_ptr<VXAppRootNavigationModel> model = VXAppRootNavigationModel::make();
    int onboardingShown = 0;
};

TEST_F(AppCommandsTest, CommandsActOnTheFocusedWindow) {
    AppHost app = makeApp();
    ASSERT_TRUE(item(app, "Help", "Welcome to Tallykeep").press());
    EXPECT_EQ(onboardingShown, 1);
    ASSERT_TRUE(app.shortcut({"N", EventModifiers::command}));
    EXPECT_TRUE(model->addAccountSheetModel.get());
    ASSERT_TRUE(app.shortcut({"L", EventModifiers::command}));
    EXPECT_TRUE(enforcer->isLocked.get());
}

TEST_F(AppCommandsTest, EnabledStatesFollowLockFocusAndBulkOperations) {
    struct Case {
        const char* name;
        bool locked, windowOpen, bulk;
        bool lock, newPassword, newWindow, welcome, setUpGuide;
    };
    const Case cases[] = {
        {"unlocked", false, true, false, true, true, true, true, true},
        {"no window", false, false, false, true, false, true, false, true},
        {"locked", true, true, false, false, false, true, false, true},
        {"bulk operation", false, true, true, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        enforcer->setLocked(c.locked);
        environment.accountStore()->inProgressBulkOperation.set(
            c.bulk ? std::make_shared<VXBulkOperationProgress>(VXBulkOperationProgress::Operation::move, std::vector<VXAccount>{}, nullptr)
                   : nullptr);
        AppHost app = makeApp();
        if (!c.windowOpen) app.closeWindow(0);
        EXPECT_EQ(item(app, "Tallykeep", "Lock Tallykeep").isEnabled(), c.lock) << c.name;
        EXPECT_EQ(item(app, "File", "New Password…").isEnabled(), c.newPassword) << c.name;
        EXPECT_EQ(item(app, "File", "New Window").isEnabled(), c.newWindow) << c.name;
        EXPECT_EQ(item(app, "Help", "Welcome to Tallykeep").isEnabled(), c.welcome) << c.name;
        EXPECT_EQ(item(app, "Help", "How to Set Up Tallykeep on a Windows PC").isEnabled(), c.setUpGuide) << c.name;
    }
}

}  // namespace
