// The AutoFill pocket: the picker configuration it makes of the browser's request, the stores
// it installs, and how the picker's choices reach the browser.
#include <gtest/gtest.h>

#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Lockwell/BrowserPanels/VXPasswordAutoFillPocketFront.h"
#include "Lockwell/BrowserPanels/VXPasswordAutoFillPocketViewController.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStore.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
#include "Lockwell/Tests/Support/ReplacedDependencyStore.h"
#include "Lockwell/Tests/Support/SavedAccountRecords.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

namespace {

using Pocket = _VXPasswordAutoFillPocketViewController;
using PocketPersona = VXAccountPickerConfiguration::Persona;
using namespace outside::ui;

class PasswordAutoFillPocketTest : public ::testing::Test {
protected:
    PasswordAutoFillPocketTest() {
        saved = lockwell::testing::openPrivateSavedAccountStore(home.path());
        VXDependencyStore::Makers makers;
        makers.itemStoreManager = [] { return VXItemStoreManager::make(VXAccountStore::make(nullptr), VXWiFiNetworksStoreTestAccess::make()); };
        dependencies = std::make_shared<VXDependencyStore>(makers);
        replaced = std::make_unique<lockwell::testing::ReplacedDependencyStore>(dependencies);
    }
    ~PasswordAutoFillPocketTest() override {
        replaced.reset();
        dependencies.reset();
        saved.reset();
        scheduler.runUntilIdle();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    Pocket::Request request() {
        Pocket::Request r;
        r.credentialTypes = 1;
        r.savedAccountStore = saved;
        r.bypassLockoutPolicy = true;
        r.didSelectAccountHandler = [this](KRTSavedAccountPtr account) {
            events.push_back(std::string("account:") + (account ? account->user().value_or("") : "none") +
                             (pocket->model()->sheetPresented.get() ? " (sheet up)" : ""));
        };
        r.didSelectTextToInsertHandler = [this](std::optional<std::string> text, KRTSavedAccountPtr) {
            events.push_back("text:" + text.value_or("") + (pocket->model()->sheetPresented.get() ? " (sheet up)" : ""));
        };
        r.didSelectWiFiNetworkHandler = [this](std::string ssid, std::string password) { events.push_back("wifi:" + ssid + "/" + password); };
        return r;
    }
    void open(Pocket::Request r, std::optional<Pocket::History> history = std::nullopt) {
        auto made = history ? Pocket::make(std::move(r), std::move(*history)) : Pocket::make(std::move(r));
        ASSERT_TRUE(made);
        pocket = *made;
        scheduler.runUntilIdle();
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<KRTSavedAccountStore> saved;
    std::shared_ptr<VXDependencyStore> dependencies;
    std::unique_ptr<lockwell::testing::ReplacedDependencyStore> replaced;
    std::shared_ptr<Pocket> pocket;
    std::vector<std::string> events;
};

}  // namespace

TEST_F(PasswordAutoFillPocketTest, TheRequestMakesThePickersConfiguration) {
    struct Case {
        const char* name;
        std::int64_t persona;
        KRTSavedAccountCredentialTypes types;
        std::optional<std::string> prompt;
        const char* expectedPrompt;
        const char* passkeyPrompt;
        const char* allHeader;
        const char* confirmation;
    };
    const Case cases[] = {
        {"passwords", 0, 1, std::nullopt, "Choose a password", "Choose a passkey or password to use", "All Vorerodid", "Choose Password"},
        {"any account", 0, 3, std::nullopt, "Choose an account", "Choose a passkey or password to use", "All Accounts", "Choose Account"},
        {"universal", 1, 1, std::nullopt, "Choose a password to AutoFill.", "", "All Vorerodid", ""},
        {"an empty prompt stays empty", 0, 1, std::string(), "", "Choose a passkey or password to use", "All Vorerodid", "Choose Password"},
        {"verification code", 2, 3, "Pick one", "Pick one", "", "All Accounts", "Add Code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = request();
        r.persona = c.persona;
        r.credentialTypes = c.types;
        r.promptString = c.prompt;
        r.serviceNameHintStrings = {"Bank", "Bank", "Shop"};
        open(std::move(r));
        const auto& configuration = pocket->pickerConfiguration();
        EXPECT_EQ(configuration.persona, VXAccountPickerConfiguration::allCases[static_cast<std::size_t>(c.persona)]);
        EXPECT_EQ(configuration.promptString, c.expectedPrompt);
        EXPECT_EQ(configuration.promptStringWhenPasskeysAreAvailable, c.passkeyPrompt);
        EXPECT_EQ(configuration.allAccountsHeaderString, c.allHeader);
        EXPECT_EQ(configuration.confirmationButtonLabel, c.confirmation);
        EXPECT_EQ(configuration.titleWhenAutoFillPasskeysAreAvailable, "Sign In");
        EXPECT_EQ(configuration.serviceNameHintStrings, (std::set<std::string>{"Bank", "Shop"}));
        EXPECT_TRUE(configuration.domainNameHintStrings.empty());
        EXPECT_TRUE(configuration.savedAccountContext);
        EXPECT_EQ(pocket->pickerModel()->configuration(), configuration);
    }
}

TEST_F(PasswordAutoFillPocketTest, AnAllZeroAuditTokenMeansNoConnectedApp) {
    auto r = request();
    EXPECT_FALSE(Pocket::configurationForRequest(r, PocketPersona::autoFill).connectedAppAuditToken());
    r.connectedAppAuditToken[7] = 9;
    const auto token = Pocket::configurationForRequest(r, PocketPersona::autoFill).connectedAppAuditToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->rawToken, r.connectedAppAuditToken);
}

TEST_F(PasswordAutoFillPocketTest, APersonaOutOfRangeIsRefused) {
    for (std::int64_t index : {-1, 3}) {
        auto r = request();
        r.persona = index;
        auto made = Pocket::make(std::move(r));
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().localizedDescription(), "Unexpected index value for VXAccountPickerConfiguration.Persona");
    }
}

TEST_F(PasswordAutoFillPocketTest, ChoicesDismissTheSheetBeforeTheBrowserHearsOfThem) {
    open(request());
    const auto accountStore = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    ASSERT_EQ(accountStore, dependencies->accountStore());  // the pocket's stores are everyone's now
    const VXAccount alice = lockwell::testing::savedAccountRecord("alice", "example.com");
    accountStore->accounts.set({alice});
    VXWiFiNetwork home, guest;
    home.id = VXWiFiNetwork::ID{"home"};
    home.ssid = "home";
    home.password = "hunter22";
    guest.id = VXWiFiNetwork::ID{"guest"};
    guest.ssid = "guest";
    VXWiFiNetworksStoreTestAccess::setSavedNetworks(*dependencies->itemStoreManager()->wifiStore(), {home, guest});

    const auto picker = pocket->pickerModel();
    picker->chooseTextToInsert("123456", nullptr);  // the sheet stays
    picker->chooseWiFiNetwork(guest.id);            // no password: nothing to fill
    EXPECT_FALSE(pocket->model()->sheetPresented.get());
    pocket->model()->sheetPresented.set(true);
    picker->chooseAccount(alice.id());
    EXPECT_EQ(events, (std::vector<std::string>{"text:123456 (sheet up)", "account:alice"}));

    open(request());
    VXWiFiNetworksStoreTestAccess::setSavedNetworks(*dependencies->itemStoreManager()->wifiStore(), {home});
    pocket->pickerModel()->chooseWiFiNetwork(home.id);
    open(request());
    pocket->pickerModel()->cancel();
    EXPECT_EQ(events.back(), "account:none");
    EXPECT_EQ(events[events.size() - 2], "wifi:home/hunter22");
}

TEST_F(PasswordAutoFillPocketTest, HistoryEntriesReachTheBrowserOnlyInTheHistoryForm) {
    const VXAccount alice = lockwell::testing::savedAccountRecord("alice", "example.com");
    open(request());
    pocket->pickerModel()->chooseHistoryItem(alice, "old-password");
    EXPECT_TRUE(pocket->model()->sheetPresented.get());

    std::vector<std::string> history;
    Pocket::History form{alice.savedAccount(), [&](KRTSavedAccountPtr account, std::optional<std::string> text) {
                             history.push_back((account ? account->user().value_or("") : "none") + ":" + text.value_or(""));
                         }};
    open(request(), form);
    ASSERT_TRUE(pocket->savedAccountForHistorySection());
    EXPECT_EQ(pocket->savedAccountForHistorySection()->id(), alice.id());
    pocket->pickerModel()->chooseHistoryItem(alice, "old-password");
    EXPECT_FALSE(pocket->model()->sheetPresented.get());
    pocket->pickerModel()->chooseHistoryItem(std::nullopt, std::nullopt);
    EXPECT_EQ(history, (std::vector<std::string>{"alice:old-password", "none:"}));
}

TEST_F(PasswordAutoFillPocketTest, NewHintsChangeThePickerAndShowItAgain) {
    open(request());
    EXPECT_FALSE(pocket->isViewLoaded());
    pocket->updateHintStrings({"Bank", "Bank"}, {}, "bank.example");
    EXPECT_TRUE(pocket->isViewLoaded());  // loaded first, then given its new root
    EXPECT_EQ(pocket->pickerModel()->configuration().serviceNameHintStrings, (std::set<std::string>{"Bank"}));
    EXPECT_EQ(pocket->pickerModel()->configuration().suggestedDomainForNewAccount, "bank.example");
    EXPECT_TRUE(pocket->pickerConfiguration().serviceNameHintStrings.empty());

    pocket->setSearchQuery("ali");
    EXPECT_EQ(pocket->searchQuery(), "ali");
}

TEST_F(PasswordAutoFillPocketTest, TheSheetHoldsThePickerBehindTheLockUnlessBypassed) {
    for (const bool bypass : {true, false}) {
        SCOPED_TRACE(bypass);
        auto r = request();
        r.bypassLockoutPolicy = bypass;
        open(std::move(r));
        ASSERT_TRUE(pocket->view()->rootContent) << "the controller's view hosts the pocket";
        Inspector ui(*pocket->view()->rootContent);
        ASSERT_TRUE(ui.sheet().exists());
        EXPECT_EQ(ui.sheet().byId("AccountLockablePicker").exists(), !bypass);
        pocket->model()->sheetPresented.set(false);
        ui.update();
        EXPECT_FALSE(ui.sheet().exists());
    }
}

TEST_F(PasswordAutoFillPocketTest, TheExportedFrontPinsThePocketAndForwardsToIt) {
    auto r = request();
    const auto given = std::make_shared<const JWXLocalAuthenticationContext>(outside::Data{1, 2, 3});
    r.authenticatedContext = given;
    auto made = VXPasswordAutoFillPocketViewController::make(std::move(r));
    ASSERT_TRUE(made);
    auto front = *made;
    pocket = front->controller;
    scheduler.runUntilIdle();
    EXPECT_EQ(front->authenticatedContext(), nullptr) << "the request's context never reaches the controller";
    front->setAuthenticatedContext(given);
    EXPECT_EQ(pocket->authenticatedContext(), given);
    front->setSearchQuery("bob");
    EXPECT_EQ(pocket->searchQuery(), "bob");
    EXPECT_EQ(front->searchQuery(), "bob");
    front->updateHintStrings({"Shop"}, {"shop.example"}, std::nullopt);
    EXPECT_EQ(pocket->pickerModel()->configuration().serviceNameHintStrings, (std::set<std::string>{"Shop"}));

    // Its view: the controller's view, pinned to all four edges, the controller its child.
    const auto view = front->view();
    ASSERT_EQ(front->childViewControllers().size(), 1u);
    EXPECT_EQ(front->childViewControllers()[0], pocket);
    EXPECT_EQ(pocket->parentViewController(), front.get());
    ASSERT_EQ(view->subviews.size(), 1u);
    const auto& hosted = view->subviews[0];
    EXPECT_EQ(hosted, pocket->view());
    EXPECT_FALSE(hosted->translatesAutoresizingMaskIntoConstraints);
    ASSERT_TRUE(hosted->rootContent);
    ASSERT_EQ(view->constraints.size(), 4u);
    std::set<LayoutAttribute> pinned;
    for (const auto& c : view->constraints) {
        EXPECT_EQ(c.firstItem, hosted.get());
        EXPECT_EQ(c.secondItem, view.get());
        EXPECT_EQ(c.firstAttribute, c.secondAttribute);
        EXPECT_EQ(c.relation, LayoutRelation::equal);
        EXPECT_EQ(c.constant, 0);
        pinned.insert(c.firstAttribute);
    }
    EXPECT_EQ(pinned, (std::set<LayoutAttribute>{LayoutAttribute::leading, LayoutAttribute::trailing, LayoutAttribute::top, LayoutAttribute::bottom}));

    // A persona out of range is refused by the front as by the controller.
    auto bad = request();
    bad.persona = 7;
    EXPECT_FALSE(VXPasswordAutoFillPocketViewController::make(std::move(bad)));
}

TEST_F(PasswordAutoFillPocketTest, TheBrowsersInitialiserHandsEveryValueButTheContextToTheController) {
    std::vector<std::string> history;
    const auto account = lockwell::testing::savedAccountRecord("carol", "example.com").savedAccount();
    const auto context = std::make_shared<const JWXLocalAuthenticationContext>(outside::Data{4});
    auto made = VXPasswordAutoFillPocketViewController::initWithPersona(
        1, "com.example.app", 1, std::string("Choose"), std::string("Choose a passkey"), {"Shop"}, {"shop.example"}, true, saved, nullptr,
        true, std::nullopt, Pocket::AuditToken{1, 2, 3, 4, 5, 6, 7, 8}, true, std::string("car"), nullptr, true,
        std::string("new.example"), std::string("Example App"), std::string("com.example.icon"), context, nullptr, account,
        [&](KRTSavedAccountPtr chosen, std::optional<std::string> text) {
            history.push_back((chosen ? chosen->user().value_or("") : "none") + ":" + text.value_or(""));
        },
        [&](KRTSavedAccountPtr) { events.push_back("account"); }, [&](std::optional<std::string>, KRTSavedAccountPtr) { events.push_back("text"); },
        [&](std::string, std::string) { events.push_back("wifi"); });
    ASSERT_TRUE(made);
    pocket = (*made)->controller;
    scheduler.runUntilIdle();
    const auto& c = pocket->pickerConfiguration();
    EXPECT_EQ(pocket->persona(), PocketPersona::universalAutoFill);
    EXPECT_EQ(c.serviceNameHintStrings, (std::set<std::string>{"Shop"}));
    EXPECT_EQ(c.domainNameHintStrings, (std::set<std::string>{"shop.example"}));
    EXPECT_EQ(c.suggestedDomainForNewAccount, "new.example");
    EXPECT_EQ(c.localizedHostAppNameForNewAccount, "Example App");
    EXPECT_EQ(c.bundleIDForFallbackIconForNewAccount, "com.example.icon");
    EXPECT_EQ(c.initialSearchQuery, "car");
    EXPECT_EQ(pocket->authenticatedContext(), nullptr) << "the controller is made without the context";
    ASSERT_TRUE(pocket->savedAccountForHistorySection());
    EXPECT_EQ(pocket->savedAccountForHistorySection()->savedAccount(), account);
    pocket->pickerModel()->chooseHistoryItem(*pocket->savedAccountForHistorySection(), "old");
    EXPECT_EQ(history, (std::vector<std::string>{"carol:old"}));
}
