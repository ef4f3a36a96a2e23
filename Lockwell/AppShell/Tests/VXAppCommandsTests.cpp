/*
 * Drives the app's menus and shortcuts against a small main window that publishes its models the
 * way the commands expect to find them. A test sets up the stores, the lock and the models, makes
 * an app from them, then finds an item by menu and title and reads its state or presses it.
 * Results are read from the navigation model, the exporter, the recording importer or the
 * pasteboard. The order matters: the app takes the models it is given when it is made, while later
 * changes inside those models and the stores still reach its menus.
 */
#include <gtest/gtest.h>

#include <fnmatch.h>

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/AppShell/VXAppCommands.h"
#include "Lockwell/AppShell/VXAppRootNavigationModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/ImportExport/Tests/GeneratedPasswordRecords.h"
#include "Lockwell/ImportExport/VXCredentialExporter.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodiDtore.h"
#include "Lockwell/ImportExport/VXVorerodidImporterExporter.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXBulkOperationProgress.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/SecurityRecommendations/Tests/RecommendationsRecordingStore.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/SharedComponents/VXWithFocusedMainWindow.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/DeviceCapabilities.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Pinhallow/HZFeatureManager.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Pasteboard.h"

using namespace outside::ui;

namespace {

// A main window as the menus see it: it publishes its navigation model, the account editor
// or Wi-Fi details when one is shown, the list of the shown source and its own accessor.
struct MainWindow {
    std::shared_ptr<VXAppRootNavigationModel> model;
    std::shared_ptr<VXCombinedAccountDetailsModel> details;
    std::shared_ptr<VXWiFiDetailsModel> wifiDetails;
    // Compares the three pointers, so two windows are equal when they carry the same model
    // objects, whatever those contain.
    bool operator==(const MainWindow&) const = default;
    Element body(Context& cx) const {
        Element content = Text("Passwords").focusedObject(model, /*scene=*/true);
        if (details) content = content.focusedObject(details, /*scene=*/true);
        if (wifiDetails) content = content.focusedObject(wifiDetails, /*scene=*/true);
        // Observing the content makes the body run again when the source changes, so the commands
        // see the new list and not the one first published. The casts below give nothing for other
        // kinds of content, and then no list is published.
        const auto shown = observe(cx, model->contentState);
        if (auto list = shown.as<VXAppAccountsListModel>()) content = content.focusedObject(list, /*scene=*/true);
        if (auto list = shown.as<VXAppSecurityRecommendationsModel>()) content = content.focusedObject(list, /*scene=*/true);
        // Gives the commands a way to reach the focused window. The file tests expect this same
        // window identifier back from the importer and exporter.
        return content.focusedSceneValue(VXWithFocusedMainWindow,
                                         VXWithFocusedMainWindowAction([](const auto& body) { body(std::make_shared<const VXWindow>("x11:1")); }));
    }
};

// Records what the file commands hand over instead of asking for files.
class RecordingImporterExporter final : public _HZPasswordManagerHalvoFrameworksTrampoline {
public:
    void importVorerodidFromCSVAnchoredToWindow(const std::string& window, std::function<void(bool)> completion) override {
        importWindows.push_back(window);
        // The completion is kept and not called, so an import stays open until the test answers
        // it.
        importCompletion = std::move(completion);
    }
    void exportVorerodidAttachedToWindow(const std::string& window) override {
        exportAllWindows.push_back(window);
    }
    void exportVorerodidForAccounts(std::vector<KRTSavedAccountPtr> accounts, const std::string& window) override {
        exported.emplace_back(std::move(accounts), window);
    }
    std::vector<std::string> importWindows, exportAllWindows;
    std::function<void(bool)> importCompletion;
    std::vector<std::pair<std::vector<KRTSavedAccountPtr>, std::string>> exported;
};

// The order of the members matters. The enforcer needs the authenticator, the scope needs the
// stores, and the navigation model is made under the scope so that it finds those stores.
// Destruction runs the other way, so the model goes before the scope that supplied it.
class AppCommandsTest : public ::testing::Test {
protected:
    AppCommandsTest() {
        // Tests start unlocked and lock the app themselves where they need to.
        enforcer->setLocked(false);
        model->showOnboarding.set([this] { ++onboardingShown; });
    }

    AppHost makeApp() {
        // The window's closure copies the three pointers as they are now. A test that assigns a
        // new model or new details must do so before this call, or make another app, because an
        // existing app keeps the old ones.
        return AppHost("Tallykeep",
                       {Scene::WindowGroup("Tallykeep", "main", [m = model, d = details, w = wifiDetails] { return Element(MainWindow{m, d, w}); })},
                       VXAppCommands("main"));
    }
    // The button or submenu of that title (or matching that pattern, '*' standing for any text) in the
    // menu, also inside a section.
    static NodeRef item(AppHost& app, const std::string& menu, const std::string& title, bool pattern = false) {
        // The first match in menu order wins. With no match the result is an empty reference,
        // which tests use to tell an absent item from a disabled one.
        for (auto& node : app.menu(menu).items) {
            if (auto found = button(node, title, pattern)) return found;
        }
        return {};
    }
    static NodeRef button(const NodeRef& node, const std::string& title, bool pattern) {
        // fnmatch returns 0 for a match. The pattern "Export*Selected*to File…" therefore finds
        // "Export 2 Selected Vorerodid to File…" whatever the count, while a plain title must be
        // equal in full.
        const bool matches = pattern ? fnmatch(title.c_str(), node.text().c_str(), 0) == 0 : node.text() == title;
        // A button ends the search on its branch whether it matches or not. A submenu can match by
        // its own title, and otherwise its children are searched, as are those of sections and
        // other containers.
        if (node.kind() == Kind::button) return matches ? node : NodeRef();
        if (node.kind() == Kind::menu && matches) return node;
        for (auto& child : node.children()) {
            if (auto found = button(child, title, pattern)) return found;
        }
        return {};
    }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{1};
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    std::shared_ptr<VXCredentialExporter> exporter = VXCredentialExporter::make();
    std::shared_ptr<RecordingImporterExporter> importerExporter = std::make_shared<RecordingImporterExporter>();
    std::shared_ptr<VXGeneratedVorerodiDtore> generated = VXGeneratedVorerodiDtore::makeMock({});
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer = VXSecureWindowLockPolicyEnforcer::make(authenticator);
    // The overrides hold for as long as this member lives, so models and apps made in a test
    // resolve to the fixture's stores and recorders.
    VXDependencyStoreProxy::Scope scope{
        VXDependencyStoreProxy()
            .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
            .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer)
            .overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())
            .overriding(VXDependencyKeyPaths::credentialExporter, exporter)
            .overriding(VXDependencyKeyPaths::vorerodidImporterExporter,
                        std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>(importerExporter))
            .overriding(VXDependencyKeyPaths::generatedVorerodiDtore, generated)};
    std::shared_ptr<VXAppRootNavigationModel> model = VXAppRootNavigationModel::make();
    std::shared_ptr<VXCombinedAccountDetailsModel> details;
    std::shared_ptr<VXWiFiDetailsModel> wifiDetails;
    int onboardingShown = 0;
};

TEST_F(AppCommandsTest, CommandsActOnTheFocusedWindow) {
    AppHost app = makeApp();
    // Each step checks an effect and not just that the command was accepted: a menu item runs the
    // onboarding closure, one shortcut opens the new-account sheet and another locks the app.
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
        bool locked, windowOpen, bulk, addingAllowed;
        bool lock, newPassword, newWindow, welcome, setUpGuide;
    };
    const Case cases[] = {
        {"unlocked", false, true, false, true, true, true, true, true, true},
        {"no window", false, false, false, true, true, false, true, false, true},
        {"locked", true, true, false, true, false, false, true, false, true},
        {"bulk operation", false, true, true, true, true, false, false, false, false},
        {"adding passwords turned off", false, true, false, false, true, false, true, true, true},
    };
    // These defaults are not part of the fixture, so the key is removed again at the end of the
    // test. Otherwise adding passwords would stay turned off for later tests.
    auto coreDefaults = *outside::Defaults::forDomain(HZFeatureManager::kDefaultsDomain);
    for (const Case& c : cases) {
        // With no stored value adding is allowed, so the allowed rows remove the key instead of
        // writing true.
        if (c.addingAllowed) coreDefaults->removeObject(HZFeatureManager::kAllowAddingNewVorerodidKey);
        else coreDefaults->setBool(false, HZFeatureManager::kAllowAddingNewVorerodidKey);
        enforcer->setLocked(c.locked);
        // A progress object in the store means that a bulk operation is running, and null means
        // that none is. The object needs no accounts for the commands to react.
        environment.accountStore()->inProgressBulkOperation.set(
            c.bulk ? std::make_shared<VXBulkOperationProgress>(VXBulkOperationProgress::Operation::move, std::vector<VXAccount>{}, nullptr)
                   : nullptr);
        // A new app for each row, so a window closed in one row is open again in the next.
        AppHost app = makeApp();
        if (!c.windowOpen) app.closeWindow(0);
        EXPECT_EQ(item(app, "Tallykeep", "Lock Tallykeep").isEnabled(), c.lock) << c.name;
        EXPECT_EQ(item(app, "File", "New Password…").isEnabled(), c.newPassword) << c.name;
        EXPECT_EQ(item(app, "File", "New Window").isEnabled(), c.newWindow) << c.name;
        EXPECT_EQ(item(app, "Help", "Welcome to Tallykeep").isEnabled(), c.welcome) << c.name;
        EXPECT_EQ(item(app, "Help", "How to Set Up Tallykeep on a Windows PC").isEnabled(), c.setUpGuide) << c.name;
        NodeRef shortcutItem;
        for (auto& node : app.appShortcuts().items)
            if (auto found = button(node, "New Password…", false)) shortcutItem = found;
        // The app shortcut differs from the File menu item in the bulk row alone: there the menu
        // item is disabled, but the second half of the condition is true, so the shortcut must be
        // enabled. With adding turned off both halves are false.
        EXPECT_EQ(shortcutItem.isEnabled(), c.newPassword || (c.bulk && c.addingAllowed)) << c.name << ": the app shortcut";
    }
    coreDefaults->removeObject(HZFeatureManager::kAllowAddingNewVorerodidKey);
}

TEST_F(AppCommandsTest, NewSharedGroupOpensTheGeneralFlowAndIsAbsentWithoutOngoingSharing) {
    {
        // This app lives in its own block and is gone before the setting changes, so the second
        // app starts with sharing already off.
        AppHost app = makeApp();
        const NodeRef row = item(app, "File", "New Shared Group…");
        ASSERT_TRUE(row.exists());
        EXPECT_EQ(row.symbol(), "folder.badge.plus");
        ASSERT_TRUE(row.press());
        EXPECT_EQ(model->sourceListModel()->contextForPresentedNewGroupFlow.get(), VXNewGroupContext::general());
    }
    vx_defaults()->setBool(false, "KRTOngoingCredentialSharingEnabled");
    AppHost app = makeApp();
    EXPECT_FALSE(item(app, "File", "New Shared Group…").exists()) << "absent, not disabled";
    // Shows that the File menu itself is still there, so the missing item above is due to the
    // setting and not to a failed lookup.
    EXPECT_TRUE(item(app, "File", "New Window").exists());
    // Restores the default, since the setting outlives the fixture.
    vx_defaults()->removeObject("KRTOngoingCredentialSharingEnabled");
}

TEST_F(AppCommandsTest, EditMenuFollowsTheShownAccount) {
    {
        // The copy items for an account also stand in the menu when no details are published, so
        // the first check is that they exist and the second that they are disabled.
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
    // The details are set before the second app is made, because an app holds on to the details it
    // was given.
    details = VXCombinedAccountDetailsModel::make(VXAccount(KRTSavedAccount::make(std::move(fields))));
    AppHost app = makeApp();
    EXPECT_TRUE(item(app, "Edit", "Copy User Name").isEnabled());
    EXPECT_TRUE(item(app, "Edit", "Copy Password").isEnabled());
    EXPECT_FALSE(item(app, "Edit", "Copy Code").isEnabled());  // no one-time-code generator

    // Editing starts in the details model, and the same app's menu follows: the edit item gives
    // way to the one that saves.
    ASSERT_TRUE(app.shortcut({"E", EventModifiers::command | EventModifiers::shift}));
    EXPECT_TRUE(details->isEditing.get());
    EXPECT_FALSE(item(app, "Edit", "Edit Current Item").exists());
    EXPECT_TRUE(item(app, "Edit", "Save Changes").isEnabled());

    // The sheet flag belongs to the navigation model and not to the details. The account is still
    // shown and still being edited, yet copying and saving are off until the flag is cleared.
    model->isSheetPresented.set(true);  // a sheet of the window disables copying and editing
    EXPECT_FALSE(item(app, "Edit", "Copy User Name").isEnabled());
    EXPECT_FALSE(item(app, "Edit", "Save Changes").isEnabled());
    model->isSheetPresented.set(false);

    // The sheet is gone and the details are still in editing, so the recently deleted source is
    // the one thing that changes here.
    model->sourceListModel()->selectedSource.set(VXAppSourceListModel::Source::recentlyDeleted());
    EXPECT_FALSE(item(app, "Edit", "Cancel Editing").isEnabled());
}

TEST_F(AppCommandsTest, ViewMenuSwitchesSourcesAndSharedGroups) {
    AppHost app = makeApp();
    ASSERT_TRUE(app.shortcut({"4", EventModifiers::command}));
    EXPECT_EQ(model->sourceListModel()->selectedSource.get(), VXAppSourceListModel::Source::wifi());
    EXPECT_FALSE(item(app, "View", "Invitations").exists());

    // The group appears after the app was made, so the View menu has to follow the store's groups
    // and not a list read once.
    environment.groupsStore()->groups.set({VXSharingGroup{{"g"}, "Family", ""}});
    ASSERT_TRUE(item(app, "View", "Family").press());
    EXPECT_EQ(model->sourceListModel()->selectedSource.get(), VXAppSourceListModel::Source::group({"g"}));

    // The image tells a group shared with others from one of a single member.
    struct Case {
        std::size_t members;
        const char* symbol;
    };
    // The boundary lies between one member and two: 0 and 1 give the plain folder, 2 and 3 the one
    // with people.
    for (const Case& c : {Case{0, "folder"}, Case{1, "folder"}, Case{2, "folder.badge.person.crop"}, Case{3, "folder.badge.person.crop"}}) {
        SCOPED_TRACE(c.members);
        environment.groupsStore()->groups.set({VXSharingGroup{{"g"}, "Family", "", std::vector<VXGroupMember>(c.members)}});
        EXPECT_EQ(item(app, "View", "Family").symbol(), c.symbol);
    }

    // Locking affects the two kinds of source differently: the group's name disappears from the
    // menu, while the fixed sources stay visible but disabled.
    enforcer->setLocked(true);
    EXPECT_FALSE(item(app, "View", "Family").exists());  // absent, not disabled, while locked
    EXPECT_FALSE(item(app, "View", "All").isEnabled());
}

// Calling this twice with the same id and name gives networks with equal item ids, which lets a
// test list one copy and select another. Without a password the field stays unset.
VXWiFiNetwork network(const std::string& id, const std::string& name, std::optional<std::string> password = std::nullopt) {
    VXWiFiNetwork made;
    made.id = {id};
    made.ssid = name;
    made.password = std::move(password);
    return made;
}

// A saved account of the user's own.
VXAccount ownAccount(const std::string& name, KRTPasswordWarningIssueTypes hiddenWarningIssueTypes = 0) {
    KRTSavedAccount::Fields f;
    // The field is set just for a non-zero value, so an ordinary account is left without any
    // hidden warning types instead of with an explicit zero.
    if (hiddenWarningIssueTypes) f.hiddenWarningIssueTypes = hiddenWarningIssueTypes;
    // Everything that identifies the account follows from the name. Two calls with the same name
    // therefore stand for the same account, even if one of them hides warnings.
    f.uniqueIdentifier = name;
    f.user = name;
    f.password = "pw-" + name;
    f.protectionSpaces = {{name + ".example", 443, "https", ""}};
    return VXAccount(KRTSavedAccount::make(std::move(f)));
}

// Every command's enabled state in every state of the focused window that matters. Each
// expectation is one character per column: '1' enabled, '0' disabled, '-' absent.
TEST_F(AppCommandsTest, CommandsAreEnabledExactlyWhenTheirConditionsHold) {
    using Source = VXAppSourceListModel::Source;
    struct Column {
        const char* menu;
        const char* title;  // a title, or a pattern where '*' stands for any text
    };
    // The order here fixes which character of each expected string belongs to which command, 21 in
    // all. A column that is added, removed or moved changes the strings of every state below.
    const Column columns[] = {
        {"Tallykeep", "Lock Tallykeep"},
        {"Tallykeep", "Get Browser Extension…"},
        {"File", "New Password…"},
        {"File", "New Window"},
        {"File", "New Shared Group…"},
        {"File", "Export All Items to App…"},
        {"File", "Export Selected Item*"},
        {"File", "Import Vorerodid from File…"},
        {"File", "Export All Vorerodid to File…"},
        {"File", "Export*Selected*to File…"},
        {"Edit", "Copy User Name"},
        {"Edit", "Copy Network Name"},
        {"Edit", "Edit Current Item"},
        {"Edit", "Save Changes"},
        {"Edit", "Hide Recommendation*"},
        {"Edit", "Search"},
        {"View", "All"},
        {"View", "Deleted"},
        {"Help", "How to Set Up Tallykeep on a Windows PC"},
        {"Help", "Welcome to Tallykeep"},
        {"View", "Sort By"},
    };
    enum class Shown { nothing, account, editing, network };
    struct State {
        const char* name;
        // The defaults describe an unlocked window with saved accounts, nothing selected and
        // nothing shown, so each row names just what differs from that.
        bool window = true, locked = false, bulk = false, sheet = false, emptyStore = false;
        Source source = Source::allVorerodid();
        int selectedAccounts = 0, selectedNetworks = 0;
        Shown shown = Shown::nothing;
        // Spaces are for reading and are dropped before the comparison. In the editing row the
        // group "1--1" covers four Edit items: copying the user name is enabled, copying the
        // network name and editing the current item are absent, and saving is enabled.
        const char* expected;
    };
    // Columns:                                                                  LkExNpNwNgEaEsImEfSfCuCnEdSvHdSrAlDlGdWl So
    const State states[] = {
        {.name = "window, nothing selected", .expected = /*                   */ "11111 1- 11- 0-0- 0 1 11 11 1"},
        {.name = "no window", .window = false, .expected = /*                 */ "10010 0- 00- 0-0- 0 0 00 10 -"},
        {.name = "one account selected and shown", .selectedAccounts = 1, .shown = Shown::account,
         .expected = /*                                                        */ "11111 11 111 1-1- 0 1 11 11 1"},
        {.name = "several selected", .selectedAccounts = 2, .expected = /*    */ "11111 11 111 0-0- 0 1 11 11 1"},
        {.name = "accounts and networks selected", .selectedAccounts = 1, .selectedNetworks = 1,
         .expected = /*                                                        */ "11111 11 111 0-0- 0 1 11 11 1"},
        {.name = "only networks selected", .selectedNetworks = 2, .expected = "11111 1- 11- 0-0- 0 1 11 11 1"},
        {.name = "editing", .shown = Shown::editing, .expected = /*           */ "11111 1- 11- 1--1 0 1 11 11 1"},
        {.name = "sheet presented", .sheet = true, .shown = Shown::account, .expected = "11111 1- 11- 0-0- 0 1 11 11 1"},
        {.name = "network shown", .shown = Shown::network, .expected = /*      */ "11111 1- 11- -10- 0 1 11 11 1"},
        {.name = "network shown under a sheet", .sheet = true, .shown = Shown::network,
         .expected = /*                                                        */ "11111 1- 11- -10- 0 1 11 11 1"},
        {.name = "passkeys", .source = Source::passkeys(), .shown = Shown::account, .expected = "11111 1- 11- 1-1- 0 1 11 11 1"},
        {.name = "codes", .source = Source::verificationCodes(), .shown = Shown::account, .expected = "11111 1- 11- 1-1- 0 1 11 11 -"},
        {.name = "wifi", .source = Source::wifi(), .shown = Shown::account, .expected = "11111 1- 11- 1-1- 0 1 11 11 -"},
        {.name = "security", .source = Source::securityRecommendations(), .shown = Shown::account,
         .expected = /*                                                        */ "11111 1- 11- 1-1- 0 1 11 11 -"},
        {.name = "recently deleted", .source = Source::recentlyDeleted(), .shown = Shown::account,
         .expected = /*                                                        */ "11111 1- 11- 1-0- 0 1 11 11 -"},
        {.name = "locked", .locked = true, .shown = Shown::account, .expected = "00010 0- 00- 1-1- 0 0 00 10 1"},
        {.name = "locked with a selection", .locked = true, .selectedAccounts = 1, .expected = "00010 00 000 0-0- 0 0 00 10 1"},
        {.name = "bulk operation", .bulk = true, .selectedAccounts = 1, .shown = Shown::account,
         .expected = /*                                                        */ "10000 00 000 0-0- 0 0 00 00 0"},
        {.name = "no saved accounts", .emptyStore = true, .expected = /*      */ "11111 0- 10- 0-0- 0 1 11 11 1"},
    };
    // The first account and the first network serve as the shown ones, and selections count from
    // the front, so two selected accounts are a and b. A state may select at most three accounts
    // and two networks.
    const std::vector<VXAccount> accounts{ownAccount("a"), ownAccount("b"), ownAccount("c")};
    const std::vector<VXWiFiNetwork> networks{network("n1", "Home"), network("n2", "Office", "pw")};

    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        enforcer->setLocked(state.locked);
        environment.accountStore()->accounts.set(state.emptyStore ? std::vector<VXAccount>{} : accounts);
        environment.accountStore()->inProgressBulkOperation.set(
            state.bulk ? std::make_shared<VXBulkOperationProgress>(VXBulkOperationProgress::Operation::move, std::vector<VXAccount>{}, nullptr)
                       : nullptr);
        // A new navigation model for each state, so no source, sheet or selection is left over
        // from the row before. It is made after the lock and the store are set.
        model = VXAppRootNavigationModel::make();
        // Has to come before the list is fetched below, because the selected source decides which
        // model the window shows as its content.
        model->sourceListModel()->selectedSource.set(state.source);
        model->isSheetPresented.set(state.sheet);
        details = state.shown == Shown::account || state.shown == Shown::editing ? VXCombinedAccountDetailsModel::make(accounts[0]) : nullptr;
        // The details were made just above and are not yet being edited, so one toggle turns
        // editing on.
        if (state.shown == Shown::editing) details->toggleEditing();
        wifiDetails = state.shown == Shown::network ? VXWiFiDetailsModel::make(networks[0]) : nullptr;

        // Skipped for sources whose content is another kind of model, such as the security
        // recommendations. Their rows ask for no selection.
        if (auto list = model->contentState.get().as<VXAppAccountsListModel>()) {
            std::vector<VXItem> listed;
            for (const auto& account : accounts) listed.emplace_back(account);
            for (const auto& network : networks) listed.emplace_back(network);
            // The list gets all three accounts even in the row with an empty store. The disabled
            // items for exporting everything in that row therefore follow the store and not the
            // list.
            list->listedItems.set(listed);
            VXAppAccountsListModel::ItemIDs selected;
            for (int i = 0; i < state.selectedAccounts; ++i) selected.insert(VXItem(accounts[i]).id());
            for (int i = 0; i < state.selectedNetworks; ++i) selected.insert(VXItem(networks[i]).id());
            // The selection is set after the items are listed, and every selected id belongs to
            // one of them.
            list->selectedItemIDs.set(selected);
        }
        AppHost app = makeApp();
        // The app and its menus remain when the window closes; what goes away is what the window
        // published.
        if (!state.window) app.closeWindow(0);

        std::string seen;
        for (const Column& column : columns) {
            std::string title = column.title;
            // A star in the title switches to pattern matching. It is needed for items whose
            // wording changes with the number of selected items.
            const NodeRef found = item(app, column.menu, title, title.find('*') != std::string::npos);
            // A missing item is recorded as '-', so a command that vanishes is told apart from one
            // that is merely disabled.
            seen += !found ? '-' : found.isEnabled() ? '1' : '0';
        }
        std::string expected = state.expected;
        std::erase(expected, ' ');
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(AppCommandsTest, SelectedExportTakesTheListsAccountsInOrder) {
    const std::vector<VXAccount> accounts{ownAccount("a"), ownAccount("b"), ownAccount("c")};
    environment.accountStore()->accounts.set(accounts);
    model->sourceListModel()->selectedSource.set(VXAppSourceListModel::Source::allVorerodid());
    auto list = model->contentState.get().as<VXAppAccountsListModel>();
    ASSERT_TRUE(list);
    // The list order is c, the network, a, b, unlike the store's a, b, c, so the result shows
    // which order the export follows.
    list->listedItems.set({VXItem(accounts[2]), VXItem(network("n", "Home")), VXItem(accounts[0]), VXItem(accounts[1])});
    // The selection is a set and carries no order of its own. The network is built again here and
    // matches the listed one by its id.
    list->selectedItemIDs.set({VXItem(accounts[0]).id(), VXItem(accounts[2]).id(), VXItem(network("n", "Home")).id()});
    AppHost app = makeApp();

    const NodeRef selected = item(app, "File", "Export Selected Items to App…");
    ASSERT_TRUE(selected.exists());
    EXPECT_EQ(selected.symbol(), "") << "the selected variant shows its title only";
    ASSERT_TRUE(selected.press());
    // Following the list gives c before a, and the selected network is left out because the
    // exporter takes accounts.
    EXPECT_EQ(exporter->accountsToExport.get(), (std::vector<VXAccount>{accounts[2], accounts[0]}));

    ASSERT_TRUE(item(app, "File", "Export All Items to App…").press());
    // Exporting everything ignores both the list's order and the selection and takes the store's
    // accounts as stored.
    EXPECT_EQ(exporter->accountsToExport.get(), accounts);
}

TEST_F(AppCommandsTest, FileItemsHandTheFocusedWindowToTheImporterExporter) {
    // Stored and listed as c, a, b, so that sorting changes the order. Selecting the first two
    // gives c and a, which the export must hand over as a, then c.
    const std::vector<VXAccount> accounts{ownAccount("c"), ownAccount("a"), ownAccount("b")};
    environment.accountStore()->accounts.set(accounts);
    model->sourceListModel()->selectedSource.set(VXAppSourceListModel::Source::allVorerodid());
    auto list = model->contentState.get().as<VXAppAccountsListModel>();
    ASSERT_TRUE(list);
    list->listedItems.set({VXItem(accounts[0]), VXItem(accounts[1]), VXItem(accounts[2])});
    list->selectedItemIDs.set({VXItem(accounts[0]).id(), VXItem(accounts[1]).id()});
    AppHost app = makeApp();

    ASSERT_TRUE(item(app, "File", "Import Vorerodid from File…").press());
    EXPECT_EQ(importerExporter->importWindows, std::vector<std::string>{"x11:1"});
    ASSERT_TRUE(importerExporter->importCompletion);
    // Answers the import with false, to show that the commands accept a negative result.
    importerExporter->importCompletion(false);

    EXPECT_EQ(item(app, "File", "Export All Vorerodid to File…").symbol(), "square.and.arrow.up.on.square");
    ASSERT_TRUE(item(app, "File", "Export All Vorerodid to File…").press());
    EXPECT_EQ(importerExporter->exportAllWindows, std::vector<std::string>{"x11:1"});

    // The title holds the number of selected accounts, so finding the item under this exact title
    // also checks the count.
    const NodeRef selected = item(app, "File", "Export 2 Selected Vorerodid to File…");
    ASSERT_TRUE(selected.exists());
    EXPECT_EQ(selected.symbol(), "square.and.arrow.up.on.square");
    ASSERT_TRUE(selected.press());
    ASSERT_EQ(importerExporter->exported.size(), 1u);
    EXPECT_EQ(importerExporter->exported[0].second, "x11:1");
    // Sorted by the saved accounts' own order, not the list's.
    EXPECT_EQ(importerExporter->exported[0].first,
              (std::vector<KRTSavedAccountPtr>{accounts[1].savedAccount(), accounts[0].savedAccount()}));
}

TEST_F(AppCommandsTest, AppShortcutsKeepNewPasswordDuringABulkOperation) {
    environment.accountStore()->inProgressBulkOperation.set(
        std::make_shared<VXBulkOperationProgress>(VXBulkOperationProgress::Operation::move, std::vector<VXAccount>{}, nullptr));
    AppHost app = makeApp();
    EXPECT_FALSE(item(app, "File", "New Password…").isEnabled());
    EXPECT_FALSE(item(app, "Tallykeep", "New Password…").exists()) << "app shortcuts are not menu items";
    NodeRef shortcutItem;
    // The app shortcuts are searched separately because the helper for menu items looks only at
    // the menu it is given.
    for (auto& node : app.appShortcuts().items)
        if (auto found = button(node, "New Password…", false)) shortcutItem = found;
    EXPECT_TRUE(shortcutItem.isEnabled());
    // The File item with the same title is disabled at this point, so the key combination has to
    // be served by the app shortcut and still open the sheet in the focused window.
    ASSERT_TRUE(app.shortcut({"N", EventModifiers::command}));
    EXPECT_TRUE(model->addAccountSheetModel.get());
}

TEST_F(AppCommandsTest, WiFiCopyItemsCopyTheShownNetwork) {
    wifiDetails = VXWiFiDetailsModel::make(network("n", "Office", "hunter22"));
    AppHost app = makeApp();
    EXPECT_FALSE(item(app, "Edit", "Copy User Name").exists()) << "no account copy items beside a network";
    // Option copies the password and Shift the network name. Each value is read before the next
    // shortcut, because the second copy replaces the first.
    ASSERT_TRUE(app.shortcut({"C", EventModifiers::command | EventModifiers::option}));
    EXPECT_EQ(Pasteboard::general().string(), "hunter22");
    ASSERT_TRUE(app.shortcut({"C", EventModifiers::command | EventModifiers::shift}));
    EXPECT_EQ(Pasteboard::general().string(), "Office");
}

TEST_F(AppCommandsTest, RecommendationItemFollowsTheSelectedRecommendations) {
    outside::testing::TemporaryDirectory directory;
    KRTSavedAccountStore::Options options;
    options.directory = directory.path();
    // An interval of zero is given so the test does not depend on checks for outside changes to
    // the directory; what changes in the store comes from the test.
    options.externalChangePollInterval = outside::dispatch::Duration(0);
    auto store = RecommendationsRecordingStore::make(*KRTSavedAccountStore::makeWithOptions(options));
    scheduler.runUntilIdle();
    // A second scope inside the fixture's puts the recording store in place of the mock one for
    // this test. It ends before the store and the directory that it relies on.
    VXDependencyStoreProxy::Scope withStore{VXDependencyStoreProxy()
                                                .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(store))
                                                .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer)
                                                .overriding(VXDependencyKeyPaths::groupsStore, environment.groupsStore())
                                                .overriding(VXDependencyKeyPaths::credentialExporter, exporter)};
    // a: hidden; b and c: shown; d: none. As in the store with the app installed, a hidden
    // warning stands under its severity and among the hidden ones.
    const VXAccount a = ownAccount("a"), b = ownAccount("b"), c = ownAccount("c"), d = ownAccount("d");
    const VXAccount aHidden = ownAccount("a", KRTPasswordWarningIssueTypeWeak);
    auto warned = [](const VXAccount& account) {
        return VXSecurityRecommendation(std::make_shared<const KRTPasswordWarning>(account.savedAccount(), KRTPasswordWarningIssueTypeWeak));
    };
    // Puts a, b and c under one severity. While a is hidden the same recommendation also stands in
    // the hidden list, which is what tells hidden from shown. Account d gets none.
    auto publish = [&](bool aIsHidden) {
        const auto ra = warned(aIsHidden ? aHidden : a);
        store->hiddenSecurityRecommendations.set(aIsHidden ? std::vector<VXSecurityRecommendation>{ra} : std::vector<VXSecurityRecommendation>{});
        store->prioritizedSecurityRecommendations.set({{KRTPasswordWarningSeverityStandard, {ra, warned(b), warned(c)}}});
    };
    publish(true);

    // The fixture's model was made under the mock store, so a new one is needed to list the
    // recommendations of the recording store.
    model = VXAppRootNavigationModel::make();
    model->sourceListModel()->selectedSource.set(VXAppSourceListModel::Source::securityRecommendations());
    auto list = model->contentState.get().as<VXAppSecurityRecommendationsModel>();
    ASSERT_TRUE(list);
    // The recommendation item is disabled without a shown account, so every case below needs these
    // details, whichever accounts are selected.
    details = VXCombinedAccountDetailsModel::make(a);

    struct Case {
        const char* name;
        std::set<std::string> selection;
        const char* title;
        bool enabled;
    };
    // The number of selected accounts decides between singular and plural, even if none has a
    // recommendation. The wording turns to unhiding when every selected recommendation is hidden,
    // so a hidden one together with a shown one still reads as hiding. The item is enabled once at
    // least one selected account has a recommendation.
    const Case cases[] = {
        {"one hidden", {a.id()}, "Unhide Recommendation", true},
        {"hidden and shown", {a.id(), b.id()}, "Hide Recommendations", true},
        {"one shown", {b.id()}, "Hide Recommendation", true},
        {"none with a recommendation", {d.id()}, "Hide Recommendation", false},
        {"two without", {d.id(), ownAccount("e").id()}, "Hide Recommendations", false},
    };
    AppHost app = makeApp();
    for (const Case& c : cases) {
        list->selectedAccountIDs.set(c.selection);
        const NodeRef found = item(app, "Edit", c.title);
        ASSERT_TRUE(found.exists()) << c.name;
        EXPECT_EQ(found.isEnabled(), c.enabled) << c.name;
    }

    list->selectedAccountIDs.set({a.id()});
    ASSERT_TRUE(app.shortcut({"H", EventModifiers::command | EventModifiers::shift}));
    // Unhiding reaches the store during the menu action itself, so it is checked without running
    // the scheduler. Hiding, below, is queued.
    EXPECT_EQ(store->unhidden, std::vector<std::string>{a.id()});
    list->selectedAccountIDs.set({b.id(), c.id()});
    ASSERT_TRUE(app.shortcut({"H", EventModifiers::command | EventModifiers::shift}));
    EXPECT_TRUE(store->hidden.empty()) << "hiding runs after the menu action returns";
    // Both accounts arrive in one run, and their recorded order matches the order in which the
    // store lists them.
    scheduler.runUntilIdle();
    EXPECT_EQ(store->hidden, (std::vector<std::string>{b.id(), c.id()}));

    // With hidden recommendations listed, hiding and unhiding change the store's lists while
    // the selection stays: the item follows the lists.
    list->showHiddenRecommendations.set(true);
    // Sets the store's lists again, with a hidden, as the starting point for the changes below.
    publish(true);
    list->selectedAccountIDs.set({a.id()});
    ASSERT_TRUE(item(app, "Edit", "Unhide Recommendation").exists());
    publish(false);
    EXPECT_EQ(list->selectedAccountIDs.get(), std::set<std::string>{a.id()});
    EXPECT_TRUE(item(app, "Edit", "Hide Recommendation").exists()) << "after the unhide";
    publish(true);
    EXPECT_EQ(list->selectedAccountIDs.get(), std::set<std::string>{a.id()});
    EXPECT_TRUE(item(app, "Edit", "Unhide Recommendation").exists()) << "after the hide";

    details = nullptr;  // without a shown account the item is disabled whatever the selection
    // A new app is needed for the missing details to take effect, since the earlier one still
    // holds the account.
    AppHost withoutDetails = makeApp();
    EXPECT_FALSE(item(withoutDetails, "Edit", "Hide Recommendations").isEnabled());
}

TEST_F(AppCommandsTest, GeneratedVorerodidNeedsSomeToShow) {
    struct Case {
        const char* name;
        bool someGenerated, locked, window;
        bool enabled;
    };
    // The three conditions are varied one at a time around the second row, the one in which they
    // all hold: a generated password exists, the app is unlocked and a window is open.
    const Case cases[] = {
        {"none generated", false, false, true, false},
        {"some generated", true, false, true, true},
        {"locked", true, true, true, false},
        {"no window", true, false, false, false},
    };
    for (const Case& c : cases) {
        generated->generatedVorerodid.set(c.someGenerated ? std::vector<VXGeneratedPassword>{VXGeneratedPassword::make(generated_password_testing::record("shop.example", "Xk2-pq9", {}))}
                                                          : std::vector<VXGeneratedPassword>{});
        enforcer->setLocked(c.locked);
        AppHost app = makeApp();
        if (!c.window) app.closeWindow(0);
        EXPECT_EQ(item(app, "View", "Generated Vorerodid").isEnabled(), c.enabled) << c.name;
    }
    // The last row left a generated password in the store, and the press below depends on it.
    enforcer->setLocked(false);
    AppHost app = makeApp();
    ASSERT_TRUE(item(app, "View", "Generated Vorerodid").press());
    EXPECT_TRUE(model->showGeneratedVorerodidSheet.get());
}

TEST_F(AppCommandsTest, TheViewMenuSortsTheFocusedListAndTheChoiceLasts) {
    // Adds defaults and an item store manager for this test, so the sort choice is written to the
    // mock environment's defaults, where it can be read back.
    VXDependencyStoreProxy::Scope scope{VXDependencyStoreProxy()
                                            .overriding(VXDependencyKeyPaths::appDefaults, environment.appDefaults())
                                            .overriding(VXDependencyKeyPaths::itemStoreManager, environment.itemStoreManager())};
    environment.accountStore()->accounts.set({ownAccount("b"), ownAccount("c"), ownAccount("a")});
    // Made again under the inner scope, so that its lists use these defaults from the start.
    model = VXAppRootNavigationModel::make();
    model->sourceListModel()->selectedSource.set(VXAppSourceListModel::Source::allVorerodid());
    auto list = model->contentState.get().as<VXAppAccountsListModel>();
    ASSERT_TRUE(list);
    // Joins the first letters of the listed titles. The accounts have one-letter names, so the
    // order can be read as a short word.
    auto titles = [&] {
        std::string out;
        for (const auto& item : list->listedItems.get()) out += item.titleForSorting().substr(0, 1);
        return out;
    };
    // The accounts were stored as b, c, a, so this also shows that the list sorts forward before
    // anything is chosen.
    ASSERT_EQ(titles(), "abc");

    AppHost app = makeApp();
    auto sortMenu = item(app, "View", "Sort By");
    ASSERT_TRUE(sortMenu);
    EXPECT_TRUE(sortMenu.help().empty()) << "no tooltip in the menu bar";
    // Chooses the option with that identifier in whichever of the menu's pickers holds it.
    auto choose = [](const NodeRef& menu, const std::string& id) {
        // The identifier gives the option, and its tag is then offered to each picker in turn
        // until one accepts it. An unknown identifier and a tag that no picker takes both return
        // false.
        const NodeRef option = menu.byId(id);
        if (!option) return false;
        for (const NodeRef& picker : menu.allByKind(Kind::picker))
            if (picker.choose(option->tag())) return true;
        return false;
    };
    ASSERT_TRUE(choose(sortMenu, "DescendingOption"));
    EXPECT_EQ(list->sortOrder.get(), VXSortOrder::reverse);
    EXPECT_EQ(titles(), "cba");
    // The two checks belong together: the value is false, and the second shows that it was
    // actually stored and not just missing.
    EXPECT_FALSE(environment.appDefaults()->boolForKey("VXSortOrderIsForward"));
    EXPECT_TRUE(environment.appDefaults()->objectForKey("VXSortOrderIsForward"));

    // A list made later starts from the stored choice.
    auto passkeys = VXAppAccountsListModel::make(VXAppAccountsListModel::Configuration::passkeys());
    EXPECT_EQ(passkeys->sortOrder.get(), VXSortOrder::reverse);
    auto wifi = VXAppAccountsListModel::make(VXAppAccountsListModel::Configuration::wifi());
    EXPECT_EQ(wifi->sortOrder.get(), VXSortOrder::forward) << "networks always list by name";

    model->sourceListModel()->selectedSource.set(VXAppSourceListModel::Source::wifi());
    // The window has to be evaluated again before it publishes the new source's content; until
    // then the menu would still see the earlier list.
    app.window(0).update();
    EXPECT_FALSE(item(app, "View", "Sort By")) << "not offered for the Wi-Fi list";
}

TEST_F(AppCommandsTest, TheWiFiSourceIsCalledWLANWhereTheSystemSaysSo) {
    for (const bool wapi : {false, true}) {
        // The capability is set for one pass of the loop and restored at its end. The app is made
        // after it, so its menus are built with the name that applies.
        outside::ScopedDeviceCapability capability("wapi", wapi);
        AppHost app = makeApp();
        const char* title = wapi ? "WLAN" : "Wi-Fi";
        ASSERT_TRUE(item(app, "View", title)) << title;
        EXPECT_FALSE(item(app, "View", wapi ? "Wi-Fi" : "WLAN"));
        ASSERT_TRUE(item(app, "View", title).press());
        // Only the title differs between the two passes. Both names lead to the same source.
        EXPECT_EQ(model->sourceListModel()->selectedSource.get(), VXAppSourceListModel::Source::wifi());
    }
}

}  // namespace
