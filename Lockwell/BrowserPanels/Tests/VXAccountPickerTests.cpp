// The account picker: its configuration's default texts and equality, what the model lists,
// suggests and reports, and the view's buttons.
#include <gtest/gtest.h>

#include "Lockwell/BrowserPanels/VXAccountLockablePickerView.h"
#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/BrowserPanels/VXAccountPickerView.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Lock/VXSecureWindowLockPolicyEnforcer.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Lockwell/Tests/Support/LockwellMockEnvironment.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/AppHost.h"
#include "Outside/UI/Inspector.h"

namespace {

using Persona = VXAccountPickerConfiguration::Persona;
using RowTag = VXAccountPickerRow::RowTag;
using namespace outside::ui;
using lockwell::testing::savedAccountRecord;

TEST(AccountPickerConfiguration, DefaultTextsDependOnPersonaAndCredentialTypes) {
    struct Case {
        Persona persona;
        KRTSavedAccountCredentialTypes types;
        const char* title;
        const char* prompt;
        const char* confirmation;
    };
    const Case cases[] = {
        {Persona::autoFill, 1, "AutoFill Password", "Choose a password", "Choose Password"},
        {Persona::autoFill, 3, "AutoFill Password", "Choose an account", "Choose Account"},
        {Persona::autoFill, 7, "AutoFill Password", "Choose an account", "Choose Account"},
        {Persona::universalAutoFill, 1, "AutoFill Password", "Choose a password to AutoFill.", ""},
        {Persona::universalAutoFill, 7, "AutoFill Password", "Choose a password to AutoFill.", ""},
        {Persona::addVerificationCode, 7, "Add Verification Code", "Choose a password to add this verification code", "Add Code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        EXPECT_EQ(VXAccountPickerConfiguration::defaultTitle(c.persona), c.title);
        EXPECT_EQ(VXAccountPickerConfiguration::defaultPromptString(c.persona, c.types), c.prompt);
        EXPECT_EQ(VXAccountPickerConfiguration::defaultConfirmationButtonLabel(c.persona, c.types), c.confirmation);
    }
}

TEST(AccountPickerConfiguration, EqualityIsFieldByFieldWithHintsAsSets) {
    VXAccountPickerConfiguration a;
    a.serviceNameHintStrings.insert("Example");
    a.serviceNameHintStrings.insert("Bank");
    VXAccountPickerConfiguration b;
    b.serviceNameHintStrings.insert("Bank");
    b.serviceNameHintStrings.insert("Example");
    EXPECT_EQ(a, b);

    a._connectedAppAuditToken = VXAuditToken{};
    EXPECT_FALSE(a == b);  // a present token never equals an absent one
    b._connectedAppAuditToken = VXAuditToken{};
    EXPECT_EQ(a, b);
    b._connectedAppAuditToken->rawToken[7] = 1;
    EXPECT_FALSE(a == b);

    b = a;
    b.savedAccountContext = KRTSavedAccountContext::defaultContext();
    EXPECT_FALSE(a == b);
    b = a;
    b.persona = Persona::addVerificationCode;
    EXPECT_FALSE(a == b);

    // The account to show first is compared by its contents: two objects holding the same
    // account are equal, another account is not, and none equals only none.
    const KRTSavedAccountPtr alice = savedAccountRecord("alice", "example.com").savedAccount();
    a.savedAccountToInitiallyShowDetailsFor = alice;
    b = a;
    b.savedAccountToInitiallyShowDetailsFor = KRTSavedAccount::make(alice->fields());
    ASSERT_NE(a.savedAccountToInitiallyShowDetailsFor, b.savedAccountToInitiallyShowDetailsFor);
    EXPECT_EQ(a, b);
    b.savedAccountToInitiallyShowDetailsFor = savedAccountRecord("bob", "example.com").savedAccount();
    EXPECT_FALSE(a == b);
    b.savedAccountToInitiallyShowDetailsFor = nullptr;
    EXPECT_FALSE(a == b);
}

class AccountPickerTest : public ::testing::Test {
protected:
    AccountPickerTest()
        : environment(0),
          scope(VXDependencyStoreProxy()
                    .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
                    .overriding(VXDependencyKeyPaths::itemStoreManager, environment.itemStoreManager())) {
        run();  // the Wi-Fi store has published its (empty) start
        environment.accountStore()->accounts.set({alice, bob, passkeyOnly});
        environment.itemStoreManager()->wifiStore()->savedNetworks.set({bankWiFi});
    }

    std::shared_ptr<VXAccountPickerModel> makePicker(Persona persona, KRTSavedAccountCredentialTypes types,
                                                     std::set<std::string> serviceHints = {}, std::set<std::string> domainHints = {}) {
        VXAccountPickerConfiguration configuration;
        configuration.persona = persona;
        configuration.title = VXAccountPickerConfiguration::defaultTitle(persona);
        configuration.confirmationButtonLabel = VXAccountPickerConfiguration::defaultConfirmationButtonLabel(persona, types);
        configuration.suggestedAccountsHeaderString = "Suggested";
        configuration.otherAccountsHeaderString = "Other";
        configuration.credentialTypes = types;
        configuration.serviceNameHintStrings = std::move(serviceHints);
        configuration.domainNameHintStrings = std::move(domainHints);
        return VXAccountPickerModel::make(configuration, [this](std::optional<VXItem> item) { reports.push_back(std::move(item)); });
    }

    // An AutoFill picker for passwords with the configuration changed by `change`.
    std::shared_ptr<VXAccountPickerModel> makePickerWith(const std::function<void(VXAccountPickerConfiguration&)>& change) {
        VXAccountPickerConfiguration configuration;
        configuration.persona = Persona::autoFill;
        configuration.credentialTypes = 1;
        configuration.confirmationButtonLabel = "Choose Password";
        change(configuration);
        return VXAccountPickerModel::make(configuration, [this](std::optional<VXItem> item) { reports.push_back(std::move(item)); });
    }

    static std::vector<std::string> listed(const VXAccountPickerModel& picker) {
        std::vector<std::string> names;
        for (const auto& item : picker.listedItems.get())
            names.push_back(item.account() ? item.account()->userName().value_or("") : "wifi:" + item.wifi()->ssid);
        return names;
    }

    void run() { scheduler.runUntilIdle(); }

    outside::dispatch::TestScheduler scheduler;
    LockwellMockEnvironment environment;
    VXDependencyStoreProxy::Scope scope;
    VXAccount alice = savedAccountRecord("alice", "example.com");
    VXAccount bob = savedAccountRecord("bob", "bank.example", {.passkey = true});
    VXAccount passkeyOnly = savedAccountRecord("carol", "passkeys.example", {.password = false, .passkey = true});
    VXWiFiNetwork bankWiFi = [] {
        VXWiFiNetwork network;
        network.id = VXWiFiNetwork::ID{"net-bank"};
        network.ssid = "bank";
        return network;
    }();
    std::vector<std::optional<VXItem>> reports;
};

TEST_F(AccountPickerTest, ListsTheAccountsThatHoldARequestedKindOfCredential) {
    struct Case {
        KRTSavedAccountCredentialTypes types;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {1, {"alice", "bob"}},
        {2, {"bob", "carol"}},
        {3, {"alice", "bob", "carol"}},
        {4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.types);
        EXPECT_EQ(listed(*makePicker(Persona::autoFill, c.types)), c.listed);
    }
    // A later publication of the store relists.
    auto picker = makePicker(Persona::autoFill, 1);
    environment.accountStore()->accounts.set({bob});
    EXPECT_EQ(listed(*picker), std::vector<std::string>{"bob"});
}

TEST_F(AccountPickerTest, SearchingListsNetworksTooExceptWhenAddingAVerificationCode) {
    auto autoFill = makePicker(Persona::autoFill, 3);
    auto addCode = makePicker(Persona::addVerificationCode, 3);
    for (auto* picker : {autoFill.get(), addCode.get()}) picker->searchText.set("bank");
    EXPECT_EQ(autoFill->highlightSearchText.get(), "bank");
    auto found = listed(*autoFill);
    EXPECT_NE(std::find(found.begin(), found.end(), "bob"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), "wifi:bank"), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), "alice"), found.end());
    found = listed(*addCode);
    EXPECT_NE(std::find(found.begin(), found.end(), "bob"), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), "wifi:bank"), found.end());

    // Clearing the text lists every account again, without networks, at once.
    autoFill->searchText.set("");
    EXPECT_EQ(autoFill->highlightSearchText.get(), "");
    EXPECT_EQ(listed(*autoFill), (std::vector<std::string>{"alice", "bob", "carol"}));
}

TEST_F(AccountPickerTest, SuggestsAccountsMatchingTheHints) {
    struct Case {
        const char* name;
        Persona persona;
        std::set<std::string> services, domains;
        std::vector<std::string> suggested;
    };
    const Case cases[] = {
        {"no hints", Persona::addVerificationCode, {}, {}, {}},
        {"by service", Persona::addVerificationCode, {"bank"}, {}, {"bob"}},
        {"by domain", Persona::autoFill, {}, {"example.com"}, {"alice"}},
        {"passkey-only accounts hold no password", Persona::autoFill, {"passkeys"}, {"passkeys.example"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = makePicker(c.persona, 3, c.services, c.domains);
        std::vector<std::string> names;
        for (const auto& a : picker->suggestedAccounts()) names.push_back(a.userName().value_or(""));
        EXPECT_EQ(names, c.suggested);
    }
}

TEST_F(AccountPickerTest, TheHistorySectionsAccountIsNotSuggestedWhileHistoryIsOffered) {
    VXAccountPickerConfiguration configuration;
    configuration.persona = Persona::autoFill;
    configuration.credentialTypes = 1;
    configuration.serviceNameHintStrings = {"bank"};
    configuration.domainNameHintStrings = {"example.com"};
    auto picker = VXAccountPickerModel::make(configuration, [](std::optional<VXItem>) {}, nullptr, alice);
    auto suggested = [&] {
        std::vector<std::string> names;
        for (const auto& a : picker->suggestedAccounts()) names.push_back(a.userName().value_or(""));
        return names;
    };
    EXPECT_EQ(picker->accountsWithVorerodidMatchingHintStrings.get().size(), 2u);
    EXPECT_EQ(suggested(), std::vector<std::string>{"bob"});
    vx_defaults()->setBool(false, "KRTSavedAccountHistoryInAutoFillEnabled");
    EXPECT_EQ(suggested(), (std::vector<std::string>{"alice", "bob"}));
    vx_defaults()->removeObject("KRTSavedAccountHistoryInAutoFillEnabled");
}

TEST_F(AccountPickerTest, ReportsOneChoiceAndForgetsASelectionThatNoLongerExists) {
    auto picker = makePicker(Persona::addVerificationCode, 3);
    picker->chooseSelectedItem();
    EXPECT_TRUE(reports.empty());  // nothing selected

    picker->selectedItem.set(RowTag::all(bob.id()));
    ASSERT_TRUE(picker->selectedAccount());
    picker->chooseSelectedItem();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0] && reports[0]->account());
    EXPECT_EQ(reports[0]->account()->id(), bob.id());

    // Cancelling after the choice is no second outcome; a picker left without a choice
    // reports none.
    picker->cancel();
    EXPECT_EQ(reports.size(), 1u);
    makePicker(Persona::addVerificationCode, 3)->cancel();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[1]);

    // Deleted elsewhere: the next listing drops the selection; a choice of it reports nothing.
    picker->chooseAccount("no such account");
    EXPECT_EQ(reports.size(), 2u);
    environment.accountStore()->accounts.set({alice});
    EXPECT_FALSE(picker->selectedItem.get());
}

TEST_F(AccountPickerTest, ChoosingANetworkReportsItWhileTheStoreKnowsIt) {
    auto picker = makePicker(Persona::autoFill, 3);
    picker->chooseWiFiNetwork(bankWiFi.id);
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_TRUE(reports[0] && reports[0]->wifi());
    picker->chooseWiFiNetwork(VXWiFiNetwork::ID{"forgotten"});
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(AccountPickerTest, TheViewShowsSuggestionsFirstAndConfirmsOnlyASelection) {
    auto picker = makePicker(Persona::addVerificationCode, 3, {"bank"});
    Inspector ui(Element(VXAccountPickerView{picker}));
    EXPECT_TRUE(ui.byText("Suggested"));
    EXPECT_TRUE(ui.byText("Other"));
    auto sections = ui.byId("AccountPickerList").allByKind(Kind::section);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_TRUE(sections[0].byText("bob"));
    EXPECT_FALSE(sections[1].byText("bob"));
    EXPECT_TRUE(sections[1].byText("alice"));

    EXPECT_FALSE(ui.byId("AccountPickerConfirmButton").isEnabled());
    ASSERT_TRUE(ui.byText("bob").select());
    EXPECT_EQ(picker->selectedItem.get(), RowTag::suggested(bob.id()));
    ASSERT_TRUE(ui.byId("AccountPickerConfirmButton").press());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->account()->id(), bob.id());

    ASSERT_TRUE(ui.byId("AccountPickerSearchField").type("ali"));
    EXPECT_EQ(picker->searchText.get(), "ali");
}

// Which rows a request can use: the default row of each persona for accounts of each kind.
TEST_F(AccountPickerTest, RowsThatARequestCannotUseAreListedDisabledWithTheReason) {
    using Kind = VXAccountRow::SubtitleLayout::Kind;
    const VXAccount withCode = savedAccountRecord("dave", "codes.example", {.verificationCode = true});
    struct Case {
        const char* name;
        Persona persona;
        VXAccount account;
        bool selectable;
        const char* why;  // the subtitle of a disabled row
    };
    const Case cases[] = {
        {"a password fills", Persona::autoFill, alice, true, ""},
        {"password and passkey fill", Persona::autoFill, bob, true, ""},
        {"a passkey alone has no password", Persona::autoFill, passkeyOnly, false, "Has no password to AutoFill"},
        {"universal AutoFill opens any account", Persona::universalAutoFill, passkeyOnly, true, ""},
        {"a code is added to a password", Persona::addVerificationCode, alice, true, ""},
        {"an account with a code takes no second", Persona::addVerificationCode, withCode, false, "This account already has a verification code"},
        {"a passkey takes no code", Persona::addVerificationCode, passkeyOnly, false, "Cannot add verification code to passkey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = VXAccountPickerView::defaultRowConfiguration(c.account, c.persona);
        EXPECT_EQ(row.selectable, c.selectable);
        if (c.selectable) {
            EXPECT_EQ(row.title.kind, VXAccountRow::TitleLayout::Kind::title);
            EXPECT_EQ(row.subtitle.kind, Kind::username);
        } else {
            EXPECT_EQ(row.title.kind, VXAccountRow::TitleLayout::Kind::titleAndUsername);
            EXPECT_EQ(row.subtitle, VXAccountRow::SubtitleLayout::customText(c.why));
        }
        EXPECT_EQ(row.behavior, c.persona == Persona::universalAutoFill ? VXAccountPickerRow::RowBehavior::primaryActionNavigatesToAccountDetails
                                                                        : VXAccountPickerRow::RowBehavior::primaryActionSelectsAccountAndSecondaryInfoButtonRevealsDetails);
    }
}

// In the view: the passkey-only account is shown with its reason and cannot be selected; a
// search without a match says so, with no header.
TEST_F(AccountPickerTest, TheViewDisablesAnUnusableRowAndSaysWhenASearchFindsNothing) {
    auto picker = makePicker(Persona::autoFill, 3);
    Inspector ui(Element(VXAccountPickerView{picker}));
    ASSERT_TRUE(ui.byText("Has no password to AutoFill"));
    EXPECT_FALSE(ui.byText("Has no password to AutoFill").select());
    EXPECT_FALSE(picker->selectedItem.get());
    EXPECT_TRUE(ui.byText("bob").select());
    EXPECT_EQ(picker->selectedItem.get(), RowTag::all(bob.id()));

    ASSERT_TRUE(ui.byId("AccountPickerSearchField").type("zzz"));
    run();
    ui.update();
    EXPECT_TRUE(picker->listedItems.get().empty());
    EXPECT_EQ(ui.byId("AccountPickerNoResults").text(), "No Results for “zzz”");
}

// Search results list the saved networks, but only a network with a password to fill can be
// selected (and so chosen).
TEST_F(AccountPickerTest, TheViewListsANetworkWithoutAPasswordButCannotSelectIt) {
    auto network = [](std::string id, std::string ssid, std::optional<std::string> password) {
        VXWiFiNetwork made;
        made.id = VXWiFiNetwork::ID{std::move(id)};
        made.ssid = std::move(ssid);
        made.password = std::move(password);
        return made;
    };
    environment.itemStoreManager()->wifiStore()->savedNetworks.set(
        {bankWiFi, network("net-guest", "bank guest", ""), network("net-home", "bank home", "Home-Wifi-Pw")});
    auto picker = makePicker(Persona::autoFill, 3);
    Inspector ui(Element(VXAccountPickerView{picker}));
    ASSERT_TRUE(ui.byId("AccountPickerSearchField").type("bank"));
    run();
    ui.update();
    struct Case {
        const char* ssid;
        std::optional<RowTag> selected;
    };
    const Case cases[] = {{"bank", std::nullopt}, {"bank guest", std::nullopt}, {"bank home", RowTag::wifi("net-home")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ssid);
        picker->selectedItem.set(std::nullopt);
        ui.update();
        ASSERT_TRUE(ui.byText(c.ssid).exists()) << ui.dump();
        ui.byText(c.ssid).select();
        EXPECT_EQ(picker->selectedItem.get(), c.selected);
    }
}

// The picker's own texts come from its library's string table, as the lock gate's do, not
// from whatever the host's views look their keys up in.
TEST_F(AccountPickerTest, TheCancelButtonReadsTheLibrarysStringTable) {
    const Localizer host{[](const std::string& key, const std::string&, std::optional<long long>) {
        return key == "Cancel" ? std::string("Host's Cancel") : key;
    }};
    auto picker = makePicker(Persona::autoFill, 1);
    Inspector ui(Element(VXAccountPickerView{picker}), EnvironmentValues().with(env::localizer, host));
    EXPECT_EQ(ui.byId("AccountPickerCancelButton").text(), KRTLookUpLocalizedString("Cancel"));
}

// Closing the picker's window ends the picker without a choice, once; closing it after a
// choice reports nothing more.
TEST_F(AccountPickerTest, ClosingThePickersWindowEndsItWithoutAChoice) {
    auto shown = makePicker(Persona::autoFill, 1);
    AppHost app("Picker", {Scene::WindowGroup("Picker", "picker", [&shown] { return Element(VXAccountPickerView{shown}); })});
    ASSERT_EQ(app.windowCount(), 1u);
    app.closeWindow(0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0]) << "closed without a choice";

    shown = makePicker(Persona::autoFill, 1);
    app.openWindow("picker");
    ASSERT_EQ(app.windowCount(), 1u);
    ASSERT_TRUE(app.window(0).byText("bob").select());
    ASSERT_TRUE(app.window(0).byId("AccountPickerConfirmButton").press());
    app.closeWindow(0);
    ASSERT_EQ(reports.size(), 2u);
    ASSERT_TRUE(reports[1] && reports[1]->account());
    EXPECT_EQ(reports[1]->account()->id(), bob.id());
}

// The picker behind the lock screen: locked, the lock screen and its two buttons stand in the
// picker's place and Cancel ends the picker without a choice; unlocked, the picker shows at
// once, asking to lock as soon as its window goes away; 440 x 450 points either way.
TEST_F(AccountPickerTest, TheLockablePickerShowsThePickerOnlyWhileUnlocked) {
    outside::auth::LocalAuthenticator::setDefaultFactory([] { return std::make_shared<ScriptedAuthenticator>(); });
    auto enforcer = VXSecureWindowLockPolicyEnforcer::make(std::make_shared<ScriptedAuthenticator>());
    VXDependencyStoreProxy::Scope locking(VXDependencyStoreProxy()
                                              .overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(environment.accountStore()))
                                              .overriding(VXDependencyKeyPaths::itemStoreManager, environment.itemStoreManager())
                                              .overriding(VXDependencyKeyPaths::lockPolicyEnforcer, enforcer));
    auto picker = makePicker(Persona::autoFill, 1);
    {
        ASSERT_TRUE(enforcer->isLocked.get());
        Inspector ui(Element(VXAccountLockablePickerView{picker}));
        EXPECT_FALSE(ui.byId("AccountPickerList"));
        EXPECT_TRUE(ui.byId("AccountPickerUnlockButton").isEnabled());
        const auto gate = ui.byId("AccountLockablePicker");
        ASSERT_TRUE(gate && gate->frame());
        EXPECT_EQ(gate->frame()->width, 440);
        EXPECT_EQ(gate->frame()->height, 450);
        ASSERT_TRUE(ui.byId("AccountPickerLockedCancelButton").press());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_FALSE(reports[0]) << "cancelling reports no account";
        EXPECT_FALSE(ui.byId("AccountPickerList"));
    }
    enforcer->unlock();
    {
        Inspector ui(Element(VXAccountLockablePickerView{picker}));
        EXPECT_TRUE(ui.byId("AccountPickerList"));
        EXPECT_FALSE(ui.byId("AccountPickerUnlockButton"));
        // Its window going away would lock at once.
        EXPECT_TRUE(enforcer->lockImmediatelyOnWindowClosed());
    }
    outside::auth::LocalAuthenticator::setDefaultFactory(nullptr);
}

// When choosing an account asks first to add the request's site to it.
TEST_F(AccountPickerTest, ChoosingAnAccountOfAnotherSiteAsksToAddTheSite) {
    struct Case {
        const char* name;
        Persona persona;
        std::optional<std::string> suggested;
        bool asks;
    };
    const Case cases[] = {
        {"another site", Persona::autoFill, "mail.example.org", true},
        {"the account's own registrable domain", Persona::autoFill, "www.example.com", false},
        {"no suggested site", Persona::autoFill, std::nullopt, false},
        {"the vendor's own domain", Persona::autoFill, "login.zantic.com", false},
        {"universal AutoFill never asks", Persona::universalAutoFill, "mail.example.org", false},
        {"adding a code never asks", Persona::addVerificationCode, "mail.example.org", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        auto picker = makePickerWith([&](VXAccountPickerConfiguration& configuration) {
            configuration.persona = c.persona;
            configuration.suggestedDomainForNewAccount = c.suggested;
        });
        picker->chooseAccount(alice.id());
        EXPECT_EQ(picker->showAddSiteAlert.get(), c.asks);
        EXPECT_EQ(reports.size(), c.asks ? 0u : 1u);
        if (!c.asks) continue;
        // Chosen again while the prompt is up (its "Use Password Once"): reported at once.
        picker->chooseAccount(alice.id());
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0]->account()->id(), alice.id());
    }
}

// The prompt's texts and actions, in the website's form and the app's.
TEST_F(AccountPickerTest, TheAddSitePromptNamesTheSiteOrTheAppAndItsActionsChoose) {
    auto website = makePickerWith([](VXAccountPickerConfiguration& configuration) {
        configuration.suggestedDomainForNewAccount = "mail.example.org";
        configuration.localizedHostAppNameForNewAccount = "Mail";  // a real website wins
    });
    Inspector ui(Element(VXAccountPickerView{website}));
    ASSERT_TRUE(ui.byText("alice").select());
    ASSERT_TRUE(ui.byId("AccountPickerConfirmButton").press());
    ASSERT_TRUE(ui.alert());
    EXPECT_EQ(ui.alertTitle(), "Use the password for “" + alice.effectiveTitle() + "” with “mail.example.org”?");
    EXPECT_TRUE(ui.byText("Add this website to have AutoFill suggest this password the next time you sign in to “mail.example.org”."));
    EXPECT_TRUE(reports.empty());
    // Cancel: nothing chosen, the selection stays.
    ASSERT_TRUE(ui.byId("AddSitePromptCancel").press());
    EXPECT_FALSE(website->showAddSiteAlert.get());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(website->selectedItem.get(), RowTag::all(alice.id()));
    // "Use & Add Website": the site is added, then the account is reported.
    ASSERT_TRUE(ui.byId("AccountPickerConfirmButton").press());
    ASSERT_EQ(ui.byId("AddSitePromptAdd").text(), "Use & Add Website");
    ASSERT_TRUE(ui.byId("AddSitePromptAdd").press());
    run();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]->account()->id(), alice.id());

    auto app = makePickerWith([](VXAccountPickerConfiguration& configuration) {
        configuration.suggestedDomainForNewAccount = "app://com.example.mail";
        configuration.localizedHostAppNameForNewAccount = "Mail";
    });
    Inspector appUI(Element(VXAccountPickerView{app}));
    ASSERT_TRUE(appUI.byText("alice").select());
    ASSERT_TRUE(appUI.byId("AccountPickerConfirmButton").press());
    EXPECT_EQ(appUI.alertTitle(), "Use the password for “" + alice.effectiveTitle() + "” with the app “Mail”?");
    EXPECT_EQ(appUI.byId("AddSitePromptAdd").text(), "Use & Add App");
    EXPECT_TRUE(appUI.byText("Add this app to have AutoFill suggest this password the next time you sign in to “Mail”."));
    ASSERT_TRUE(appUI.byId("AddSitePromptUseOnce").press());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1]->account()->id(), alice.id());
}

// An account that names the requesting app among its sites is suggested once the request has
// a hint at all; an app identifier alone suggests nothing.
TEST_F(AccountPickerTest, AnAccountNamingTheRequestingAppIsSuggestedAlongsideAHint) {
    KRTSavedAccount::Fields fields = alice.savedAccount()->fields();
    fields.uniqueIdentifier = "unique-erin";
    fields.user = "erin";
    fields.additionalSites = {"app://com.example.mail"};
    const VXAccount erin(KRTSavedAccount::make(std::move(fields)));
    environment.accountStore()->accounts.set({alice, bob, erin});
    struct Case {
        const char* name;
        std::set<std::string> domains;
        std::vector<std::string> suggested;
    };
    const Case cases[] = {
        {"the app alone", {}, {}},
        {"the app and a domain of no account", {"nowhere.example"}, {"erin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picker = makePickerWith([&](VXAccountPickerConfiguration& configuration) {
            configuration.appID = "com.example.mail";
            configuration.domainNameHintStrings = c.domains;
        });
        std::vector<std::string> names;
        for (const auto& a : picker->suggestedAccounts()) names.push_back(a.userName().value_or(""));
        EXPECT_EQ(names, c.suggested);
    }
}

}  // namespace

namespace {

TEST(AccountPickerCredentialFilter, KeepsInOrderTheAccountsWithARequestedCredentialType) {
    auto mock = [](std::optional<std::string> password, bool passkey, std::string user) {
        VXAccount::MockData data;
        data.user = std::move(user);
        data.password = std::move(password);
        if (passkey) data.passkeyCredentialID = KRTSavedAccount::PasskeyCredentialID{outside::Data{7}};
        return VXAccount(data);
    };
    const VXAccount passwordOnly = savedAccountRecord("pw", "a.example");
    const VXAccount passkeyOnly = savedAccountRecord("pk", "b.example", {.password = false, .passkey = true});
    const VXAccount both = mock(std::string("secret"), true, "both");
    const VXAccount emptyPassword = mock(std::string(""), false, "empty");
    const VXAccount nothing = mock(std::nullopt, false, "none");
    const std::vector<VXAccount> accounts{passwordOnly, passkeyOnly, both, emptyPassword, nothing, passwordOnly};
    auto users = [](const std::vector<VXAccount>& kept) {
        std::vector<std::string> out;
        for (const auto& account : kept) out.push_back(account.userName().value_or(""));
        return out;
    };
    const std::pair<KRTSavedAccountCredentialTypes, std::vector<std::string>> cases[] = {
        {0, {}},
        {1, {"pw", "both", "pw"}},
        {2, {"pk", "both"}},
        {3, {"pw", "pk", "both", "pw"}},
        {4, {}},
    };
    for (const auto& [mask, expected] : cases)
        EXPECT_EQ(users(VXAccountPickerModel::accountsMatchingCredentialTypes(mask, accounts)), expected) << "mask " << mask;
    EXPECT_TRUE(VXAccountPickerModel::accountsMatchingCredentialTypes(3, {}).empty());
}

}  // namespace
