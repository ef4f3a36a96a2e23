#include <gtest/gtest.h>

#include "Lockwell/AccountStore/VXBulkOperationProgress.h"
#include "Lockwell/AppInfrastructure/Tests/AppInfrastructureFixture.h"
#include "Lockwell/AppShell/VXAppCommands.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/AppInfrastructure/VXDependency.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/GroupSharing/VXGroupsStore.h"
#include "Lockwell/CredentialPicking/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Outside/UI/AppHost.h"

using namespace outside::ui;

namespace {

struct MainWindow {
    std::shared_ptr<VXAppRootNavigationModel> model;
    std::shared_ptr<VXCombinedAccountDetailsModel> details;
    bool operator==(const MainWindow&) const = default;
    Element body(Context&) const {
        Element content = Text("Passwords").focusedObject(model, /*scene=*/true);
        return details ? content.focusedObject(details, /*scene=*/true) : content;
    }
};

class AppCommandsTest : public ::testing::Test {
protected:
    AppCommandsTest() {
        enforcer->setLocked(false);
        model->showOnboarding = [this] { ++onboardingShown; };
    }

    AppHost makeApp() {
        return AppHost("Tallykeep", {Scene::WindowGroup("Tallykeep", "main", [m = model, d = details] { return Element(MainWindow{m, d}); })},
                       VXAppCommands("main"));
    }
    // The button of that title in the menu, also inside a section.
    static NodeRef item(AppHost& app, const std::string& menu, const std::string& title) {
        for (auto& node : app.menu(menu).items) {
            if (auto found = button(node, title)) return found;
        }
        return {};
    }
    static NodeRef button(const NodeRef& node, const std::string& title) {
        if (node.kind() == Kind::button) return node.text() == title ? node : NodeRef();
        for (auto& child : node.children()) {
            if (auto found = button(child, title)) return found;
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
            .overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())};
    std::shared_ptr<VXAppRootNavigationModel> model = VXAppRootNavigationModel::make();
    std::shared_ptr<VXCombinedAccountDetailsModel> details;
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

TEST_F(AppCommandsTest, EditMenuFollowsTheShownAccount) {
    {
        AppHost app = makeApp();  // no account shown: the copy items are there, all disabled
        for (const char* title : {"Copy User Name", "Copy Password", "Copy Code", "Copy Website", "Edit Current Item"}) {
            ASSERT_TRUE(item(app, "Edit", title).exists()) << title;
            EXPECT_FALSE(item(app, "Edit", title).isEnabled()) << title;
        }
        EXPECT_TRUE(item(app, "Edit", "Search").isEnabled());
        ASSERT_TRUE(app.shortcut({"F", EventModifiers::command}));
        EXPECT_TRUE(model->searchModel().isFocused.get());
    }
    KRTSavedAccount::Fields fields;
    fields.user = "alice";
    fields.password = "secret";
    details = VXCombinedAccountDetailsModel::make(VXAccount(KRTSavedAccount::make(std::move(fields))));
    AppHost app = makeApp();
    EXPECT_TRUE(item(app, "Edit", "Copy User Name").isEnabled());
    EXPECT_TRUE(item(app, "Edit", "Copy Password").isEnabled());
    EXPECT_FALSE(item(app, "Edit", "Copy Code").isEnabled());  // no one-time-code generator

    ASSERT_TRUE(app.shortcut({"E", EventModifiers::command | EventModifiers::shift}));
    EXPECT_TRUE(details->isEditing.get());
    EXPECT_FALSE(item(app, "Edit", "Edit Current Item").exists());
    EXPECT_TRUE(item(app, "Edit", "Save Changes").isEnabled());

    model->isSheetPresented.set(true);  // a sheet of the window disables copying and editing
    EXPECT_FALSE(item(app, "Edit", "Copy User Name").isEnabled());
    EXPECT_FALSE(item(app, "Edit", "Save Changes").isEnabled());
    model->isSheetPresented.set(false);

    model->sourceListModel()->selectedSource.set(VXAppSourceListModel::Source::recentlyDeleted());
    EXPECT_FALSE(item(app, "Edit", "Cancel Editing").isEnabled());
}

TEST_F(AppCommandsTest, ViewMenuSwitchesSourcesAndSharedGroups) {
    AppHost app = makeApp();
    ASSERT_TRUE(app.shortcut({"4", EventModifiers::command}));
    EXPECT_EQ(model->sourceListModel()->selectedSource.get(), VXAppSourceListModel::Source::wifi());
    EXPECT_FALSE(item(app, "View", "Invitations").exists());

    environment.groupsStore()->groups.set({VXSharingGroup{{"g"}, "Family", ""}});
    ASSERT_TRUE(item(app, "View", "Family").press());
    EXPECT_EQ(model->sourceListModel()->selectedSource.get(), VXAppSourceListModel::Source::group({"g"}));

    enforcer->setLocked(true);
    EXPECT_FALSE(item(app, "View", "Family").exists());  // absent, not disabled, while locked
    EXPECT_FALSE(item(app, "View", "All").isEnabled());
}

}  // namespace
