#include <gtest/gtest.h>

#include "Lockwell/AddAccount/VXAddAccountModel.h"
#include "Lockwell/AddAccount/VXAddAccountView.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SharedComponents/VXKeyboardShortcutActionViewModifier.h"
#include "Lockwell/SharedComponents/VXZadoDiroverozIsMenuBarExtra.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/ZadoDiroveroz/Tests/ZadoDiroverozTestAccounts.h"
#include "Lockwell/Tests/Support/NoPasswordAuthenticator.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozAccountDetailsView.h"
#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozView.h"
#include "Outside/Desktop/OneTimeCodeInbox.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/UI/HeldModifierKeys.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Pasteboard.h"
#include "Outside/UI/SearchField.h"
#include "Outside/UI/ViewRepresentable.h"
#include "Plinthor/Associations/XJPasswordManagerURL.h"
#include "Plinthor/OneTimeCodes/XJAppAutoFillOneTimeCodeProvider.h"

using namespace outside::ui;
using namespace std::chrono_literals;

namespace {

using zadodiroveroz_testing::memoryAccount;

class ZadoDiroverozViewTest : public ::testing::Test {
protected:
    ZadoDiroverozViewTest() {
        inbox = *outside::desktop::OneTimeCodeInbox::open({environment.home() / "inbox", 0ns});
        XJAppAutoFillOneTimeCodeProvider::Environment env;
        env.inbox = inbox;
        services.oneTimeCodeProvider = XJAppAutoFillOneTimeCodeProvider::initWithOptions(XJAppAutoFillOneTimeCodeProviderOptionExcludeMail, env);
        // The app in front is associated with the shop's site.
        services.approvedWebcredshareEntries = [](const std::optional<std::string>& appID,
                                                  std::function<void(XJWebcredshareDatabaseEntryList)> done) {
            XJWebcredshareDatabaseEntryList entries;
            if (appID == "com.example.Shop")
                entries.push_back(*XJWebcredshareDatabaseEntry::_initWithDomain("shop.example", "TEAM.com.example.Shop", 7, true));
            done(entries);
        };
        environment.accountStore()->accounts.set({memoryAccount("shopper", "shop.example"), memoryAccount("other", "other.example")});
        environment.accountStore()->hasLoadedAccounts.set(true);
        scheduler.runUntilIdle();
    }
    ~ZadoDiroverozViewTest() override { scheduler.runUntilIdle(); }

    std::shared_ptr<VXZadoDiroverozState> make(bool menuBar) {
        auto state = VXZadoDiroverozState::make(menuBar, services);
        scheduler.runUntilIdle();
        return state;
    }
    Element view(const std::shared_ptr<VXZadoDiroverozState>& state, bool menuBar) {
        return setIsMenuBarExtra(Element(VXZadoDiroverozView{
                                     [this](const VXAccount& a) { chosenAccounts.push_back(a.userName().value_or("")); },
                                     [this](const VXZadoDiroverozPartialCredential& c) { partials.push_back(c); }, [this] { ++cancels; }})
                                     .environment(VXZadoDiroverozStateEnvironmentKey, state)
                                     .environment(VXZadoDiroverozFrontmostApplicationKey,
                                                  VXZadoDiroverozFrontmostApplication([this] { return frontmost; })),
                                 menuBar);
    }
    static std::vector<std::string> sectionIDs(Inspector& ui) {
        std::vector<std::string> ids;
        for (const char* id : {"ZadoDiroverozCodesSection", "ZadoDiroverozSuggestedSection", "ZadoDiroverozListedSection"})
            if (ui.byId(id)) ids.push_back(id);
        return ids;
    }

    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    LockwellMockEnvironment environment{0};
    std::shared_ptr<VXSecureWindowLockPolicyEnforcer> enforcer = VXSecureWindowLockPolicyEnforcer::make(std::make_shared<NoPasswordAuthenticator>());
    VXDependencyStoreProxy::Scope scope{environment.storesProxy().overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer)};
    std::shared_ptr<outside::desktop::OneTimeCodeInbox> inbox;
    VXZadoDiroverozState::Services services;
    std::optional<outside::desktop::RunningApplication> frontmost =
        outside::desktop::RunningApplication{"com.example.Shop", "Shop", "/apps/shop", false};
    std::vector<std::string> chosenAccounts;
    std::vector<VXZadoDiroverozPartialCredential> partials;
    int cancels = 0;
};

TEST_F(ZadoDiroverozViewTest, ThePopoverFollowsTheAppInFrontWithItsCodesAndAccountsFirst) {
    auto state = make(false);
    Inspector ui(view(state, false));
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_EQ(state->appID.get(), "com.example.Shop") << "taken when the view came on screen";
    EXPECT_EQ(zadodiroveroz_testing::userNames(state->suggestedAccounts.get()), std::vector<std::string>{"shopper"});
    EXPECT_EQ(sectionIDs(ui), (std::vector<std::string>{"ZadoDiroverozSuggestedSection", "ZadoDiroverozListedSection"}));
    EXPECT_EQ(ui.byId("ZadoDiroverozListedSection").slot(Slot::header).front().text(), "All Vorerodid");

    // A code delivered while the list is shown appears at once; choosing it fills the code.
    ASSERT_TRUE(inbox->deliverMessage("Code: 515151", "+15550100", outside::dispatch::wallNow()));
    scheduler.runUntilIdle();
    ui.update();
    ASSERT_EQ(sectionIDs(ui).front(), "ZadoDiroverozCodesSection");
    ASSERT_TRUE(ui.byId("ZadoDiroverozOneTimeCodeRow").tap());
    ASSERT_EQ(partials.size(), 1u);
    EXPECT_EQ(partials[0], VXZadoDiroverozPartialCredential::verificationCode("515151"));

    // Filling whole accounts only (mode 1, not explicit): a click on a row chooses the account.
    state->autoFillMode.set(1);
    ui.update();
    ASSERT_TRUE(ui.byId("ZadoDiroverozSuggestedSection").byId("ZadoDiroverozAccountCell").tap());
    EXPECT_EQ(chosenAccounts, std::vector<std::string>{"shopper"});

    // Searching leaves only the results, without a header.
    ASSERT_TRUE(ui.byId("VXSearchField").type("zzz"));
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_TRUE(sectionIDs(ui).empty());
    EXPECT_EQ(ui.byId("ZadoDiroverozEmptyList").slot(Slot::header).front().text(), "No Results for “zzz”");
}

TEST_F(ZadoDiroverozViewTest, TheMenuBarListOpensDetailsAndComesBackToTheFocusedSearch) {
    auto state = make(true);
    Inspector ui(view(state, true));
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_TRUE(ui.byText("Tallykeep"));
    EXPECT_EQ(ui.byId("ZadoDiroverozListedSection").slot(Slot::header).size(), 0u) << "no suggestions: no header";
    EXPECT_FALSE(ui.byId("ZadoDiroverozCodesSection")) << "the menu bar lists no codes";

    ASSERT_TRUE(ui.byId("ZadoDiroverozAccountCell").tap());
    ASSERT_TRUE(state->presentedItem.get());
    EXPECT_FALSE(ui.byId("VXSearchField")) << "no search row on the details page";
    ASSERT_TRUE(ui.byId("ZadoDiroverozOpenButton").press());
    EXPECT_EQ(ui.openedURLs().back(), state->urlForPresentedItem().absoluteString());
    EXPECT_EQ(ui.dismissRequests(), 1);

    ASSERT_TRUE(ui.byId("ZadoDiroverozBackButton").press());
    EXPECT_FALSE(state->presentedItem.get());
    ASSERT_TRUE(ui.byId("VXSearchField"));

    EXPECT_TRUE(ui.byType<VXKeyboardShortcutActionViewModifier>()) << "the shortcuts are the shared shortcut modifier's";
    ASSERT_TRUE(ui.shortcut(KeyboardShortcut::cancelAction()));
    EXPECT_EQ(ui.dismissRequests(), 2) << "Escape closes the menu-bar window";
    EXPECT_FALSE(enforcer->isLocked.get());
    ASSERT_TRUE(ui.shortcut({"l", EventModifiers::command}));
    EXPECT_TRUE(enforcer->isLocked.get()) << "Command-L locks";
}

// Both variants search through the password manager's search field, which has the focus once
// the list is on screen; only the menu-bar row shows it in the large size.
TEST_F(ZadoDiroverozViewTest, TheSearchFieldIsThePasswordManagersAndHasTheFocusOnAppearing) {
    for (const bool menuBar : {true, false}) {
        SCOPED_TRACE(menuBar ? "menu bar" : "popover");
        auto state = make(menuBar);
        Inspector ui(view(state, menuBar));
        scheduler.runUntilIdle();
        ui.update();
        auto field = ui.byId("VXSearchField");
        ASSERT_TRUE(field);
        const EmbeddedToolkitView* embedded = embeddedToolkitViewIn(field.node());
        ASSERT_TRUE(embedded);
        EXPECT_TRUE(std::dynamic_pointer_cast<SearchField>(embedded->view)) << "the toolkit's search field";
        const std::string* size = field.style("controlSize").get<std::string>();
        EXPECT_EQ(size ? *size : std::string(), menuBar ? "large" : "");
        EXPECT_EQ(ui.graph().focusedNode(), field.shared()) << "the typed text goes to the search";
        ASSERT_TRUE(field.type("shop"));
        EXPECT_EQ(state->searchText.get(), "shop");
    }
}

TEST_F(ZadoDiroverozViewTest, AFieldChosenOnAnAccountsDetailsPageIsFilledInThePopoverAndCopiedInTheMenuBarExtra) {
    VXAccount::MockData data;
    data.user = "shopper";
    data.password = "Shop-Pw-1";
    data.customTitle = "Shop";
    data.userVisibleDomain = data.highLevelDomain = "shop.example";
    data.sites = {"shop.example"};
    environment.accountStore()->accounts.set({VXAccount(std::move(data))});
    scheduler.runUntilIdle();
    const struct {
        const char* row;
        VXZadoDiroverozPartialCredential filled;
    } cases[] = {{"ZadoDiroverozDetailsUserName", VXZadoDiroverozPartialCredential::username("shopper")},
                 {"ZadoDiroverozDetailsPassword", VXZadoDiroverozPartialCredential::password("Shop-Pw-1")}};
    for (bool menuBar : {false, true})
        for (const auto& c : cases) {
            partials.clear();
            auto state = make(menuBar);
            Inspector ui(view(state, menuBar));
            scheduler.runUntilIdle();
            ui.update();
            // Single fields fill here, so a click on the row opens its details.
            ASSERT_TRUE(ui.byId("ZadoDiroverozListedSection").byId("ZadoDiroverozAccountCell").tap()) << c.row;
            ASSERT_TRUE(ui.byId("ZadoDiroverozAccountDetails")) << c.row;
            EXPECT_FALSE(ui.byText("Shop-Pw-1")) << "the password is not shown in the clear";
            if (menuBar) {
                // Here a click on the value copies it, as sensitive text.
                const bool isPassword = c.filled.kind == VXZadoDiroverozPartialCredential::Kind::password;
                auto value = ui.byId(std::string(c.row) + "Value");
                ASSERT_TRUE((isPassword ? value.byId("PasswordTextValue") : value).tap()) << c.row;
                EXPECT_TRUE(partials.empty()) << c.row;
                auto items = Pasteboard::general().items();
                ASSERT_EQ(items.size(), 1u) << c.row;
                EXPECT_EQ(items[0].text, c.filled.value) << c.row;
                EXPECT_TRUE(items[0].isSensitive) << c.row;
                continue;
            }
            ASSERT_TRUE(ui.byId(c.row).byKind(Kind::button).press()) << c.row;
            ASSERT_EQ(partials.size(), 1u) << c.row;
            EXPECT_EQ(partials[0], c.filled) << c.row << " in the popover";
        }
}

TEST_F(ZadoDiroverozViewTest, NewPasswordOpensTheFormInTheListAndCancelOrSaveLeavesIt) {
    auto state = make(true);
    Inspector ui(view(state, true));
    scheduler.runUntilIdle();
    ui.update();
    ASSERT_TRUE(ui.byId("ZadoDiroverozNewPasswordButton").press());
    auto model = state->addAccountModel.get();
    ASSERT_TRUE(model);
    EXPECT_FALSE(ui.byId("VXSearchField"));
    EXPECT_FALSE(ui.byId("ZadoDiroverozOpenButton"));
    EXPECT_TRUE(ui.byId("SaveButton").isEnabled());
    model->accountWasSubmitted.set(true);
    ui.update();
    EXPECT_FALSE(ui.byId("SaveButton").isEnabled()) << "disabled while the save runs";
    ASSERT_TRUE(ui.byId("CancelButton").press());
    EXPECT_FALSE(state->addAccountModel.get());
    EXPECT_TRUE(ui.byId("VXSearchField"));

    ASSERT_TRUE(ui.shortcut({"n", EventModifiers::command}));
    EXPECT_TRUE(state->addAccountModel.get()) << "Command-N opens the form too";
}

TEST_F(ZadoDiroverozViewTest, OptionClickOnNewPasswordOpensTheAppsPageAndClosesTheWindow) {
    const struct {
        EventModifiers held;
        bool opensApp;
    } cases[] = {{EventModifiers::none, false}, {EventModifiers::option, true}, {EventModifiers::command | EventModifiers::option, true},
                 {EventModifiers::shift, false}};
    for (const auto& c : cases) {
        auto state = make(true);
        Inspector ui(view(state, true));
        scheduler.runUntilIdle();
        ui.update();
        setHeldModifierKeysSource([held = c.held] { return held; });
        ASSERT_TRUE(ui.byId("ZadoDiroverozNewPasswordButton").press());
        setHeldModifierKeysSource(nullptr);
        EXPECT_EQ(ui.dismissRequests(), c.opensApp ? 1 : 0) << int(c.held);
        EXPECT_EQ(bool(state->addAccountModel.get()), !c.opensApp) << int(c.held);
        if (c.opensApp) EXPECT_EQ(ui.openedURLs(), std::vector<std::string>{state->newPasswordURL()->absoluteString()});
        else EXPECT_TRUE(ui.openedURLs().empty());
    }
    // Command-N opens the form even with Option held.
    auto state = make(true);
    Inspector ui(view(state, true));
    scheduler.runUntilIdle();
    ui.update();
    setHeldModifierKeysSource([] { return EventModifiers::option; });
    ASSERT_TRUE(ui.shortcut({"n", EventModifiers::command}));
    setHeldModifierKeysSource(nullptr);
    EXPECT_TRUE(state->addAccountModel.get());
    EXPECT_EQ(ui.dismissRequests(), 0);
}

TEST_F(ZadoDiroverozViewTest, AnEmptyStoreSaysSoOnlyOnceItHasLoaded) {
    environment.accountStore()->accounts.set({});
    environment.accountStore()->hasLoadedAccounts.set(false);
    scheduler.runUntilIdle();
    auto state = make(false);
    frontmost.reset();
    Inspector ui(view(state, false));
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_FALSE(ui.byId("ZadoDiroverozEmptyList"));
    environment.accountStore()->hasLoadedAccounts.set(true);
    scheduler.runUntilIdle();
    ui.update();
    EXPECT_EQ(ui.byId("ZadoDiroverozEmptyList").slot(Slot::header).front().text(), "No Saved Vorerodid");
}

}  // namespace

namespace {

TEST_F(ZadoDiroverozViewTest, TheExtensionBannerNamesTheBrowserAndNotNowKeepsTheWindowWhileSetUpClosesIt) {
    frontmost = outside::desktop::RunningApplication{"com.google.Chrome", "Google Chrome", "/apps/chrome", false};
    // Setting up keeps the suggestion; not now silences it (so it comes last).
    for (const char* choice : {"Set Up", "Not Now"}) {
        auto state = make(false);
        Inspector ui(view(state, false));
        scheduler.runUntilIdle();
        ui.update();
        auto section = ui.byId("ZadoDiroverozExtensionTipSection");
        ASSERT_TRUE(section) << choice;
        EXPECT_TRUE(section.byText("Use AutoFill with Google Chrome"));
        EXPECT_TRUE(section.byText("Automatically and securely fill vorerodid and codes in Google Chrome with the Tallykeep browser extension."));
        ASSERT_TRUE(section.byText(choice).press());
        ui.update();
        const bool notNow = std::string(choice) == "Not Now";
        EXPECT_EQ(ui.dismissRequests(), notNow ? 0 : 1) << choice;
        EXPECT_EQ(ui.byId("ZadoDiroverozExtensionTipSection").exists(), !notNow) << choice;
    }
}

TEST_F(ZadoDiroverozViewTest, TheExtensionBannerStaysAwayFromAnEmptyList) {
    environment.accountStore()->accounts.set({});
    scheduler.runUntilIdle();
    frontmost = outside::desktop::RunningApplication{"com.google.Chrome", "Google Chrome", "/apps/chrome", false};
    auto state = make(false);
    Inspector ui(view(state, false));
    scheduler.runUntilIdle();
    ui.update();
    ASSERT_TRUE(state->webBrowserToShowExtensionTipFor.get());
    EXPECT_FALSE(ui.byId("ZadoDiroverozExtensionTipSection"));
    EXPECT_TRUE(ui.byId("ZadoDiroverozEmptyList"));
}

// The details page of a saved recovery key shows its computer; the same facts on a record that
// is no recovery key, and an ordinary account, keep the usual fields without it.
TEST_F(ZadoDiroverozViewTest, ARecoveryKeysDetailsPageShowsItsComputer) {
    auto record = [](bool isRecoveryKey) {
        auto f = zadodiroveroz_testing::recoveryKeyFields();
        f.user = "owner";
        f.isDiskwardRecoveryKey = isRecoveryKey;
        f.diskwardRecoveryKeyDeviceInfo->variant.reset();
        return VXAccount(KRTSavedAccount::make(std::move(f)));
    };
    const struct Case {
        const char* name;
        VXAccount account;
        bool showsComputer;
    } cases[] = {{"a recovery key", record(true), true},
                 {"a login carrying a computer's facts", record(false), false},
                 {"an ordinary account", memoryAccount("shopper", "shop.example"), false}};
    for (const bool menuBar : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (menuBar ? " in the menu-bar extra" : " in the popover"));
            partials.clear();
            auto state = make(menuBar);
            Inspector ui(view(state, menuBar));
            scheduler.runUntilIdle();
            state->presentedItem.set(VXItem(c.account));
            ui.update();
            ASSERT_TRUE(ui.byId("ZadoDiroverozAccountDetails"));
            // The popover's sectioned page shows the computer's details instead of the usual
            // fields; the menu-bar extra heads the usual fields with the computer.
            const bool showsDetails = c.showsComputer && !menuBar;
            EXPECT_EQ(ui.byId("ZadoDiroverozRecoveryKeyHeader").exists(), c.showsComputer);
            EXPECT_EQ(ui.byId("ZadoDiroverozRecoveryKeySerialNumber").exists(), showsDetails);
            EXPECT_EQ(ui.byId("ZadoDiroverozDetailsUserName").exists(), !showsDetails) << "the usual fields";
            if (!showsDetails) continue;
            EXPECT_TRUE(ui.byText("Halvobook 14"));
            EXPECT_FALSE(ui.byId("ZadoDiroverozRecoveryKeyChip")) << "no chip known";
            ASSERT_TRUE(ui.byId("ZadoDiroverozRecoveryKeyKey").byKind(Kind::button).press());
            EXPECT_EQ(partials, std::vector{VXZadoDiroverozPartialCredential::password(zadodiroveroz_testing::kRecoveryKeyText)}) << "passed to the host";
        }
}


// An item's details and the new-password form are pages pushed onto the list's navigation
// stack: the list stays beneath them, hidden, the stack's own back button is hidden (the
// header's Back or Cancel replaces it), and closing the page through the stack clears the
// value that opened it without closing the window.
TEST_F(ZadoDiroverozViewTest, DetailsAndTheNewPasswordFormArePagesOfTheListsNavigationStack) {
    const struct {
        const char* name;
        bool menuBar;
        const char* opener;  // the row tapped, or the header button pressed
        const char* page;
    } cases[] = {{"details, menu bar", true, "ZadoDiroverozAccountCell", "ZadoDiroverozDetailsPage"},
                 {"details, popover", false, "ZadoDiroverozAccountCell", "ZadoDiroverozDetailsPage"},
                 {"new password", true, "ZadoDiroverozNewPasswordButton", "ZadoDiroverozNewPasswordPage"}};
    for (const auto& c : cases) {
        auto state = make(c.menuBar);
        Inspector ui(view(state, c.menuBar));
        scheduler.runUntilIdle();
        ui.update();
        EXPECT_FALSE(ui.byId(c.page)) << c.name;
        EXPECT_FALSE(ui.byId("ZadoDiroverozList").isHidden()) << c.name;
        auto opener = ui.byId(c.opener);
        ASSERT_TRUE(opener.kind() == Kind::button ? opener.press() : opener.tap()) << c.name;
        auto page = ui.byId(c.page);
        ASSERT_TRUE(page) << c.name;
        EXPECT_TRUE(page.byType<VXZadoDiroverozAccountDetailsView>() || page.byType<VXAddAccountView>()) << c.name;
        EXPECT_TRUE(ui.byId("ZadoDiroverozNavigationStack").byId(c.page)) << c.name << ": on the stack";
        EXPECT_TRUE(ui.byId("ZadoDiroverozList").isHidden()) << c.name << ": the list stays beneath, hidden";
        const bool* backHidden = page.style("navigationBarBackButtonHidden").get<bool>();
        EXPECT_TRUE(backHidden && *backHidden) << c.name;

        ASSERT_TRUE(page.dismiss()) << c.name;
        EXPECT_FALSE(state->presentedItem.get()) << c.name;
        EXPECT_FALSE(state->addAccountModel.get()) << c.name;
        EXPECT_FALSE(ui.byId(c.page)) << c.name;
        EXPECT_FALSE(ui.byId("ZadoDiroverozList").isHidden()) << c.name;
        EXPECT_EQ(ui.dismissRequests(), 0) << c.name << ": the window stays";
    }
}

// Under this desktop's visual design both variants stand on an ultra-thin material that reaches
// under the safe area.
TEST_F(ZadoDiroverozViewTest, TheListStandsOnAnUltraThinMaterial) {
    for (bool menuBar : {true, false}) {
        auto state = make(menuBar);
        Inspector ui(view(state, menuBar));
        auto content = ui.byId("ZadoDiroverozContent");
        const auto* material = content.style("backgroundMaterial").get<std::string>();
        ASSERT_TRUE(material) << menuBar;
        EXPECT_EQ(*material, "ultraThin") << menuBar;
        const bool* underSafeArea = content.style("ignoresSafeArea").get<bool>();
        EXPECT_TRUE(underSafeArea && *underSafeArea) << menuBar;
    }
}

}  // namespace
