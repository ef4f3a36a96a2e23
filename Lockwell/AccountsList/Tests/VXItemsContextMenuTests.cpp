/*
 * Checks the context menu of a list's items: which entries it offers for a selection, what
 * pressing them presents, and the debug submenu for accounts. MenuHost wraps one row in the menu
 * and turns the row's ids back into items; tests build it in an Inspector, flatten its entries to
 * identifiers and press them by identifier. Sheets, alerts and opened windows are read from that
 * Inspector, while a delete request lands in `pending` and a details request in `detailsShown`.
 * The debug tests build their submenu directly from an account, a settings object and a store.
 */
#include <gtest/gtest.h>

#include "Lockwell/AccountsList/VXItemsContextMenu.h"
#include "Lockwell/AccountsList/VXItemsContextMenuDebugCommands.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/Tests/AccountStoreFixture.h"
#include "Lockwell/Model/Tests/WiFiFixture.h"
#include "Lockwell/MultiSelection/VXMoveAccountToGroupPicker.h"
#include "Lockwell/Model/VXSecurityRecommendation.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SharedComponents/VXSupportsMultipleWindows.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Lockwell/Model/VXDependency.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

using namespace outside::ui;

namespace {

using MenuIDs = std::vector<VXItem::ID>;

// The id is also the title and persistent identifier, and names the website: "mail" gets
// "mail.example". `edit` runs last, so it can override or remove any of these defaults, for
// example to drop the password.
VXAccount menuAccount(std::string id, std::function<void(KRTSavedAccount::Fields&)> edit = {}) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = id;
    f.persistentIdentifier = id;
    f.user = "alice";
    f.password = "correct horse";
    f.customTitle = id;
    f.protectionSpaces = {{id + ".example", 443, "https", ""}};
    if (edit) edit(f);
    return VXAccount(KRTSavedAccount::make(std::move(f)));
}

// One row whose menu is for `ids`.
struct MenuRow {
    MenuIDs ids;
    // The "row" identifier is what the tests use to reach the context menu.
    Element body(Context& cx) const { return VXItemsContextMenu<VXItem::ID>::row(cx, Text("row").accessibilityIdentifier("row"), ids); }
    friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

// A list of items under the menu, its delete confirmation kept in `pending`.
struct MenuHost {
    std::vector<VXItem> items;
    MenuIDs menuIDs;
    std::function<void(const VXItem::ID&)> details;
    // Shared with the test, which reads after a press what the menu asked to confirm. The view is
    // const, so the state has to live outside it.
    std::shared_ptr<std::optional<VXDeleteItemsAlertConfiguration>> pending;

    Element body(Context&) const {
        // Copied so that the lambda below owns its items and does not depend on this view value
        // staying alive.
        auto listed = items;
        // Both halves capture the pointer by value and not the view, so a write through the
        // binding reaches the slot the test holds. Writing nullopt clears the request.
        Binding<std::optional<VXDeleteItemsAlertConfiguration>> confirmation([p = pending] { return *p; },
                                                                              [p = pending](std::optional<VXDeleteItemsAlertConfiguration> v) { *p = std::move(v); });
        return VXItemsContextMenu<VXItem::ID>{confirmation,
                                              [listed](const MenuIDs& ids) {
                                                  // Items come back in the list's order, not in the
                                                  // order of the ids, and an id that matches nothing
                                                  // is dropped without notice. A selection can
                                                  // therefore resolve to no items at all.
                                                  std::vector<VXItem> found;
                                                  for (const auto& item : listed)
                                                      if (std::find(ids.begin(), ids.end(), item.id()) != ids.end()) found.push_back(item);
                                                  return found;
                                              },
                                              details, VStack({MenuRow{menuIDs}})};
    }
};

// The menu's entries in order, each by its identifier or, for a copy command, "copy".
std::vector<std::string> menuEntries(const std::vector<NodeRef>& nodes) {
    std::vector<std::string> out;
    for (const NodeRef& node : nodes) {
        // This test must come before the container test below, which also accepts views: a view
        // with an identifier is one entry, while a view without one is only a wrapper to look
        // into.
        if (node.kind() == Kind::view && !node.identifier().empty()) {
            out.push_back(node.identifier());  // an entry drawn by a view of its own
        } else if (node.kind() == Kind::section || node.kind() == Kind::group || node.kind() == Kind::forEach || node.kind() == Kind::view) {
            // Sections, groups and loops add no entry of their own; their contents are spliced in
            // at the same place, so the result is flat and in display order.
            auto inner = menuEntries(node.children());
            out.insert(out.end(), inner.begin(), inner.end());
        } else if (node.kind() == Kind::button && node.identifier().empty()) {
            // A button without an identifier is taken for a copy command. Copy commands can thus
            // be counted and placed, but not told apart.
            out.push_back("copy");
        } else {
            out.push_back(node.identifier());
        }
    }
    return out;
}

struct ItemsContextMenuTest : ::testing::Test {
    std::vector<std::string> menuFor(std::vector<VXItem> items, MenuIDs ids, bool withDetails = false, bool multipleWindows = true) {
        // Replaces the Inspector, so nodes taken from an earlier menu should not be used after
        // this call. Without details an empty function is passed, which is how the menu learns
        // that there is no details action.
        ui = std::make_unique<Inspector>(MenuHost{std::move(items), std::move(ids), withDetails ? details : nullptr, pending},
                                         EnvironmentValues().with(VXSupportsMultipleWindows, multipleWindows));
        return menuEntries(ui->byId("row").contextMenu());
    }
    // Looks at each top entry itself and then below it, since an entry may sit inside a section.
    // The menu is read anew on each call, and an unknown identifier gives an empty node whose
    // exists() is false.
    NodeRef entry(const std::string& id) {
        for (const NodeRef& top : ui->byId("row").contextMenu()) {
            if (top.identifier() == id) return top;
            if (NodeRef inner = top.byId(id); inner.exists()) return inner;
        }
        return {};
    }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment{0};
    std::shared_ptr<std::optional<VXDeleteItemsAlertConfiguration>> pending = std::make_shared<std::optional<VXDeleteItemsAlertConfiguration>>();
    std::vector<VXItem::ID> detailsShown;
    // Captures the fixture, so each id asked for is recorded in `detailsShown` in order of the
    // requests.
    std::function<void(const VXItem::ID&)> details = [this](const VXItem::ID& id) { detailsShown.push_back(id); };
    // Declared last and so destroyed first, while the pending slot, the environment and the
    // scheduler that its views may use still exist.
    std::unique_ptr<Inspector> ui;
};

// User name, password and website: the account has no verification code, so no command for it.
const std::vector<std::string> accountCopyEntries{"copy", "copy", "copy"};

TEST_F(ItemsContextMenuTest, TheMenuFollowsWhatIsSelected) {
    const VXItem home(VXWiFiNetwork(TestNetwork("Home").withPassword("pw"))), cafe(VXWiFiNetwork(TestNetwork("Cafe")));
    const VXItem mail(menuAccount("mail")), news(menuAccount("news"));
    const VXItem neverSave(menuAccount("never", [](auto& f) { f.userIsNeverSaveMarker = true; }));
    // An account with a sign-in record and no password. It stands for one the user may not edit,
    // and also for one with nothing to send to a nearby device.
    const VXItem signIn(menuAccount("siwz", [](auto& f) {
        f.password.reset();
        f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, ""};
    }));
    // Lies in a shared group and names another participant as its contributor, which is what
    // removes the move picker from its menu.
    const VXItem othersAccount(menuAccount("others", [](auto& f) {
        f.sharedGroupID = KRTSavedAccount::GroupID{"work-group"};
        f.originalContributorParticipantID = "another-member";
    }));
    // Joins partial lists into one flat list, so the copy entries common to the account cases are
    // written once.
    auto join = [](std::vector<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* name;
        std::vector<VXItem> items;
        bool withDetails;
        bool multipleWindows;
        std::vector<std::string> expected;
    };
    // Copy, share, move and details entries need a single item: {mail, home} has a details action
    // and still shows none. Only a selection made up of networks says Forget; one account in it
    // turns that to Delete. In {signIn, mail} the one account that may not be edited removes
    // Delete for both.
    const Case cases[] = {
        {"one network", {home}, false, true, {"copy", "copy", "ShowQRCodeMenuItem", "ShareNetworkButton", "ForgetMenuItem"}},
        {"one network with a details action", {home}, true, true, {"copy", "copy", "ShowQRCodeMenuItem", "ShareNetworkButton", "ShowDetailsMenuItem", "ForgetMenuItem"}},
        {"one account", {mail}, false, true, join({{"OpenInNewWindowsMenuItem"}, accountCopyEntries, {"MoveToGroupPicker", "DriftpassAccountLink", "DeleteMenuItem"}})},
        {"one account with a details action", {mail}, true, true,
         join({{"OpenInNewWindowsMenuItem"}, accountCopyEntries, {"ShowDetailsMenuItem", "MoveToGroupPicker", "DriftpassAccountLink", "DeleteMenuItem"}})},
        {"one account where windows cannot open", {mail}, false, false, join({accountCopyEntries, {"MoveToGroupPicker", "DriftpassAccountLink", "DeleteMenuItem"}})},
        {"an account another member contributed", {othersAccount}, false, true,
         join({{"OpenInNewWindowsMenuItem"}, accountCopyEntries, {"DriftpassAccountLink", "DeleteMenuItem"}})},
        {"an account and a network", {mail, home}, true, true, {"OpenInNewWindowsMenuItem", "DeleteMenuItem"}},
        {"two networks", {home, cafe}, false, true, {"OpenInNewWindowsMenuItem", "ForgetMenuItem"}},
        {"two accounts", {mail, news}, false, true, {"OpenInNewWindowsMenuItem", "DeleteMenuItem"}},
        {"a never-save record", {neverSave}, true, true, {"OpenInNewWindowsMenuItem", "ShowDetailsMenuItem", "DeleteMenuItem"}},
        {"an account the user may not edit", {signIn, mail}, false, true, {"OpenInNewWindowsMenuItem"}},
        {"nothing that resolves", {}, true, true, {}},
    };
    for (const auto& c : cases) {
        MenuIDs ids;
        for (const auto& item : c.items) ids.push_back(item.id());
        std::vector<VXItem> listed = c.items;
        // An empty selection would be another case. Here the list holds "mail" while the menu is
        // asked for "gone", so there is an id but no item behind it.
        if (c.items.empty()) {
            listed = {mail};
            ids = {VXItem::ID::account("gone")};
        }
        ui = std::make_unique<Inspector>(MenuHost{listed, ids, c.withDetails ? details : nullptr, pending},
                                         EnvironmentValues().with(VXSupportsMultipleWindows, c.multipleWindows));
        EXPECT_EQ(menuEntries(ui->byId("row").contextMenu()), c.expected) << c.name;
    }
    // Sending to a nearby device carries passwords and passkeys only.
    const auto signInEntries = menuFor({signIn}, {signIn.id()});
    // Without this check the count of 0 below would also hold for a menu with no entries at all.
    EXPECT_FALSE(signInEntries.empty());
    EXPECT_EQ(std::count(signInEntries.begin(), signInEntries.end(), "DriftpassAccountLink"), 0);
}

TEST_F(ItemsContextMenuTest, TheQRCodeIsOfferedOnlyForANetworkWithAJoinTextAndShowsItsSheet) {
    const VXItem managed(VXWiFiNetwork(TestNetwork("Work").managed())), enterprise(VXWiFiNetwork(TestNetwork("Corp").security(32, 32)));
    // The entry is expected to be disabled for these networks, while the menu itself is still
    // built for them.
    for (const auto& network : {managed, enterprise}) {
        menuFor({network}, {network.id()});
        EXPECT_FALSE(entry("ShowQRCodeMenuItem").isEnabled()) << network.wifi()->ssid;
    }
    const VXItem home(VXWiFiNetwork(TestNetwork("Home").withPassword("pw")));
    menuFor({home}, {home.id()});
    // The press must be accepted, which also shows that the entry is enabled for a network with a
    // password of its own.
    ASSERT_TRUE(entry("ShowQRCodeMenuItem").press());
    EXPECT_TRUE(ui->sheet().byText("Scan the QR Code to join “Home”").exists());
    // Dismissing has to clear the state that presents the sheet, or it would still be there on the
    // next read.
    ASSERT_TRUE(ui->sheet().dismiss());
    EXPECT_FALSE(ui->sheet().exists());
}

// The menu is gone once an entry is chosen: sharing a network from it shows the share sheet
// over the row.
TEST_F(ItemsContextMenuTest, SharingANetworkShowsTheShareSheetOverTheRow) {
    const VXItem home(VXWiFiNetwork(TestNetwork("Home").withPassword("pw")));
    menuFor({home}, {home.id()});
    ASSERT_TRUE(entry("ShareNetworkButton").press());
    // The shared text is built from the network: its name on the first line and its password on
    // the second.
    EXPECT_TRUE(ui->sheet().byText("Network Name: Home\nPassword: pw").exists());
    ASSERT_TRUE(ui->sheet().byText("Cancel").press());
    EXPECT_FALSE(ui->sheet().exists());
}

TEST_F(ItemsContextMenuTest, APasswordThatCannotBeReadForTheQRCodeIsReported) {
    // The network keeps a password that the installed store (which has no service) cannot read.
    VXWiFiNetwork locked = TestNetwork("Locked");
    // The profile says that a password is saved, but the network value carries none, so the code
    // for the QR sheet has to ask the store for it, and that read fails.
    auto profile = std::make_shared<outside::wifi::KnownNetworkProfile>();
    profile->hasSavedPassword = true;
    locked.profile = profile;
    auto wifi = VXWiFiNetworksStoreTestAccess::make({locked});
    // Puts the store made above in place of the environment's one until the test ends. It has to
    // be installed before the menu is built and pressed.
    VXDependencyStoreProxy::Scope store(
        VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::itemStoreManager, VXItemStoreManager::make(environment.accountStore(), wifi)));
    const VXItem item{locked};
    menuFor({item}, {item.id()});
    ASSERT_TRUE(entry("ShowQRCodeMenuItem").press());
    // The failure is reported through scheduled work, so the scheduler must run dry before the
    // sheet and the alert are looked at.
    scheduler.runUntilIdle();
    EXPECT_FALSE(ui->sheet().exists()) << "a code without the password would let no device join";
    ASSERT_TRUE(ui->alert().exists());
    EXPECT_EQ(ui->alertTitle(), "The QR code could not be shown.");
    const auto message = ui->root().slot(Slot::alertMessage);
    // Stops the test here if the alert has no message, since the next line indexes the first one.
    ASSERT_EQ(message.size(), 1u);
    EXPECT_EQ(message.at(0).text(), "The network’s password could not be read.");
    ASSERT_TRUE(ui->alert().byText("OK").press());
    EXPECT_FALSE(ui->alert().exists());
}

TEST_F(ItemsContextMenuTest, DeleteAsksTheListToConfirmForEveryChosenItem) {
    const VXItem mail(menuAccount("mail")), home(VXWiFiNetwork(TestNetwork("Home")));
    // A mixed selection, so that accounts and networks are shown to end up in one request and not
    // in one for each kind.
    menuFor({mail, home}, {mail.id(), home.id()});
    ASSERT_TRUE(entry("DeleteMenuItem").press());
    // Pressing removes nothing by itself; it only fills the slot, and the list that owns the slot
    // does the asking.
    ASSERT_TRUE(pending->has_value());
    EXPECT_EQ((*pending)->items, (std::vector<VXItem>{mail, home}));
}

TEST_F(ItemsContextMenuTest, ShowDetailsNamesTheItem) {
    const VXItem mail(menuAccount("mail"));
    menuFor({mail}, {mail.id()}, true);
    ASSERT_TRUE(entry("ShowDetailsMenuItem").press());
    // Comparing the whole list also proves that the action ran once, not just that this id was
    // among the calls.
    EXPECT_EQ(detailsShown, std::vector{mail.id()});
}

TEST_F(ItemsContextMenuTest, OpeningTwelveItemsAsksFirst) {
    std::vector<VXItem> items;
    MenuIDs ids;
    for (int i = 0; i < 12; ++i) {
        // The loop number keeps the identifiers apart, site0 to site11; equal ids would not make a
        // selection of twelve.
        items.emplace_back(menuAccount("site" + std::to_string(i)));
        ids.push_back(items.back().id());
    }
    menuFor(items, ids);
    ASSERT_TRUE(entry("OpenInNewWindowsMenuItem").press());
    // Either form of question is accepted. What matters is that one is showing and that no window
    // has opened before it is answered.
    EXPECT_TRUE(ui->alert().exists() || ui->confirmationDialog().exists());
    EXPECT_TRUE(ui->openedWindows().empty());
}

TEST_F(ItemsContextMenuTest, MoveToGroupPresentsItsAlertFromTheListSoItOutlivesTheMenu) {
    auto groups = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
    // One group is enough to give the picker a destination other than the place where the account
    // already is.
    groups->groups.set({{KRTSavedAccount::GroupID{"work-group"}, "Work", ""}});
    VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy()
                                            .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
                                            .overriding(VXDependencyKeyPaths::groupsStore, groups));
    // Built here but never added to the account store, which makes the move fail and so brings up
    // the alert this test needs.
    const VXItem mail(menuAccount("mail"));
    menuFor({mail}, {mail.id()});
    // Filled with the first match only; once it is found, later top entries without a picker
    // cannot overwrite it with an empty node.
    NodeRef picker;
    for (const NodeRef& top : ui->byId("row").contextMenu())
        if (!picker) picker = top.byId("MoveToGroupPicker");
    ASSERT_TRUE(picker.exists());
    ASSERT_TRUE(picker.choose(VXMoveAccountToGroupPicker::Selection::group(KRTSavedAccount::GroupID{"work-group"})));
    // The choice is made inside the menu but presented by the list, so the list must update before
    // the alert can be seen.
    ui->update();
    ASSERT_TRUE(ui->alert().exists()) << "the list presents what the menu's picker asks for";
    EXPECT_EQ(ui->alertTitle(), "Cannot move this password.") << "the account is not in the store, so it cannot move";
    ASSERT_TRUE(ui->alert().byText("OK").press());
    EXPECT_FALSE(ui->alert().exists());
}

TEST_F(ItemsContextMenuTest, MoveToGroupIsLeftOutWhileGroupSharingIsOff) {
    const VXItem mail(menuAccount("mail"));
    // Set before the menu is built, which is when the move picker is left out or included. The
    // entries are copied out, so the default can be removed again before the checks.
    vx_defaults()->setBool(false, "KRTOngoingCredentialSharingEnabled");
    const auto entries = menuFor({mail}, {mail.id()});
    vx_defaults()->removeObject("KRTOngoingCredentialSharingEnabled");
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "MoveToGroupPicker"), 0);
    // Shows that a menu was really built and that the picker alone is missing from it, not the
    // whole set of entries.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "DeleteMenuItem"), 1);
}

struct DebugCommandsTest : ItemsContextMenuTest {
    // One defaults object fills all three places, so a setting written through any of them is seen
    // by the others. `environment` belongs to the base fixture and is already built when this
    // runs.
    std::shared_ptr<VXDebugSettingsManager> settings =
        std::make_shared<VXDebugSettingsManager>(environment.appDefaults(), environment.appDefaults(), environment.appDefaults());
    // The result {"none"} means that no menu was made, while {} means that one was made but holds
    // no entries. The account cases depend on this difference.
    std::vector<std::string> debugEntries(const VXAccount& account, bool internal) {
        Element menu = VXItemsContextMenuDebugCommands::menu(account, settings, environment.accountStore(), internal);
        if (menu.isEmpty()) return {"none"};
        Inspector inspector(menu);
        std::vector<std::string> out;
        for (const NodeRef& item : inspector.byId("DebugMenu").children()) out.push_back(item.identifier());
        return out;
    }
};

TEST_F(DebugCommandsTest, TheSubmenuIsForInternalInstallationsWithTheDebugMenuOn) {
    const auto account = menuAccount("mail");
    const std::vector<std::string> both{"DebugMarkAsCompromised", "DebugMarkPasswordAsIncorrect"};
    EXPECT_EQ(debugEntries(account, true), std::vector<std::string>{"none"}) << "the debug menu is off";
    settings->setEnableDebugMenu(true);
    EXPECT_EQ(debugEntries(account, true), both);
    EXPECT_EQ(debugEntries(account, false), std::vector<std::string>{"none"}) << "never outside an internal installation";
    // The debug menu is still enabled at this point, so hiding it has to win over the setting.
    settings->hideDebugMenuUntilRelaunch.set(true);
    EXPECT_EQ(debugEntries(account, true), std::vector<std::string>{"none"});
}

TEST_F(DebugCommandsTest, TheEntriesFollowTheAccount) {
    settings->setEnableDebugMenu(true);
    // Makes an account whose upgrade info carries the given error code; only the code differs
    // between the two error cases.
    auto withError = [](std::int64_t code) {
        return menuAccount("mail", [code](auto& f) {
            f.automaticSecurityUpgradeInfo = KRTAutomaticSecurityUpgradeInfo{true, KRTAutomaticPasswordChangeErrorCode{code}, std::nullopt};
        });
    };
    // The warning is attached to the same saved account that it is about. Passing 0 gives a
    // warning with no issue type, which must not count as compromised.
    auto withWarning = [](KRTPasswordWarningIssueTypes issues) {
        const auto saved = menuAccount("mail").savedAccount();
        return VXAccount(saved, VXSecurityRecommendation(std::make_shared<KRTPasswordWarning>(saved, issues)));
    };
    struct Case {
        const char* name;
        VXAccount account;
        std::vector<std::string> expected;
    };
    // Each command is offered only while it would change something: a compromised account loses
    // the mark for that, and code 104 swaps marking as incorrect for clearing it, while code 7
    // does not. Without a password, or with mock data, the submenu has nothing to offer.
    const Case cases[] = {
        {"already compromised", withWarning(KRTPasswordWarningIssueTypeCompromised), {"DebugMarkPasswordAsIncorrect"}},
        {"a warning of another kind", withWarning(0), {"DebugMarkAsCompromised", "DebugMarkPasswordAsIncorrect"}},
        {"found incorrect", withError(104), {"DebugMarkAsCompromised", "DebugClearIncorrectPassword"}},
        {"another error", withError(7), {"DebugMarkAsCompromised", "DebugMarkPasswordAsIncorrect"}},
        {"a passkey-only account", menuAccount("key", [](auto& f) { f.password.reset(); }), {}},
        {"demonstration data", VXAccount(VXAccount::MockData{}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(debugEntries(c.account, true), c.expected) << c.name;
}

TEST_F(DebugCommandsTest, TheSubmenuFollowsTheSettingsWhileTheMenuIsShown) {
    settings->setEnableDebugMenu(true);
    // The submenu is built once as a view and then updated, whereas debugEntries builds a new menu
    // for each call. Only this way shows that it follows the settings while on screen.
    Inspector ui(VXItemsContextMenuDebugSubmenu{menuAccount("mail"), settings, environment.accountStore(), true});
    EXPECT_TRUE(ui.byId("DebugMenu").exists());
    settings->hideDebugMenuUntilRelaunch.set(true);
    ui.update();
    EXPECT_FALSE(ui.byId("DebugMenu").exists());
    // Unhidden before the debug menu is turned off, so that the second disappearance comes from
    // that setting alone.
    settings->hideDebugMenuUntilRelaunch.set(false);
    settings->setEnableDebugMenu(false);
    ui.update();
    EXPECT_FALSE(ui.byId("DebugMenu").exists());
}

// The commands pressed on an account of a real saved-account store.
class DebugCommandsStoreTest : public AccountStoreFixture {
protected:
    void SetUp() override {
        // The base goes first, since the home path and the store used here come from it.
        AccountStoreFixture::SetUp();
        auto made = outside::Defaults::makeUnshared("debug-commands.example", home.path());
        // If the defaults could not be made, this ends SetUp and the test body does not run, so
        // `made` is never dereferenced empty.
        ASSERT_TRUE(made);
        const auto defaults = *made;
        settings = std::make_shared<VXDebugSettingsManager>(defaults, defaults, defaults);
        settings->setEnableDebugMenu(true);
    }
    // Presses the entry of the submenu built for the account as the store holds it now.
    bool press(const VXAccount& account, const std::string& id) {
        // The account is fetched again by id because the caller's value dates from when it was
        // saved and would not show what earlier commands changed. The id must be in the store, as
        // the result is dereferenced unchecked.
        Inspector ui(VXItemsContextMenuDebugCommands::menu(*store->account(account.id()), settings, store, true));
        for (const NodeRef& entry : ui.byId("DebugMenu").children())
            if (entry.identifier() == id) {
                // Kept in a variable so that run() can come between the press and the return;
                // callers read the store straight afterwards.
                const bool pressed = entry.press();
                run();
                return pressed;
            }
        // Reached when the submenu does not offer the entry, so a true result from press() also
        // proves that the command was available.
        return false;
    }
    // Reads from the store on each call. The result may be empty, so the test asserts that it has
    // a value before looking inside.
    std::optional<KRTAutomaticSecurityUpgradeInfo> info(const VXAccount& account) {
        return store->account(account.id())->savedAccount()->automaticSecurityUpgradeInfo();
    }
    std::shared_ptr<VXDebugSettingsManager> settings;
};

TEST_F(DebugCommandsStoreTest, EachCommandLeavesTheStoreInTheStateItNames) {
    const VXAccount ann = save("ann", "ann.example");
    // The steps build on each other: marking as incorrect is what makes the clearing command
    // appear for the next press.
    ASSERT_TRUE(press(ann, "DebugMarkPasswordAsIncorrect"));
    ASSERT_TRUE(info(ann));
    EXPECT_TRUE(info(ann)->hasInvalidSavedCredentials());
    EXPECT_TRUE(info(ann)->lastUpgradeErrorDate);

    ASSERT_TRUE(press(ann, "DebugClearIncorrectPassword")) << "offered once the password is marked incorrect";
    ASSERT_TRUE(info(ann));
    // Clearing removes the error and its date but keeps the info record itself, which is why the
    // record is asserted first.
    EXPECT_FALSE(info(ann)->lastUpgradeError);
    EXPECT_FALSE(info(ann)->lastUpgradeErrorDate);

    // A starting point for the last step: marking and clearing the password raised no
    // recommendation, so the single one counted below comes from marking as compromised.
    EXPECT_TRUE(store->highPrioritySecurityRecommendations().empty());
    ASSERT_TRUE(press(ann, "DebugMarkAsCompromised"));
    EXPECT_EQ(store->highPrioritySecurityRecommendations().size(), 1u) << "the breach is recorded and warned about";
}

}  // namespace
