#include "Lockwell/BrowserPanels/VXAuthorizationViewController.h"

#include <gtest/gtest.h>

#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"

#include <algorithm>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/RequestPanes/HZCredentialRequestSecurityKeyViewController.h"
#include "Keystile/RequestPanes/HybridTransport/HZCredentialRequestCABLEPanes.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Lockwell/BrowserPanels/Tests/CredentialRequestFixtures.h"
#include "Lockwell/BrowserPanels/VXCredentialPickerViewController.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXSecurityKeyPublicKeyCredentialLoginChoice.h"
#include "Outside/Testing/BluetoothStandIn.h"
#include "Outside/UI/Inspector.h"

namespace {

JWXLoginChoicePtr registration(bool hasSignInAccount) {
    return std::make_shared<JWXPasskeyAccountRegistrationLoginChoice>(
        JWXPasskeyAccountRegistrationLoginChoice::Fields{"shop.example", "ann", hasSignInAccount, nullptr, nullptr});
}

// A kind of registration choice a later library version might add.
class TeamRegistrationChoice final : public JWXPasskeyAccountRegistrationLoginChoice {
public:
    TeamRegistrationChoice() : JWXPasskeyAccountRegistrationLoginChoice({"team.example", "ann", true, nullptr, nullptr}) {}
};

}  // namespace

TEST(SignInServiceForkingAlert, AskedOnlyForRegistrationsOfUsersWithASignInAccount) {
    struct Case {
        const char* name;
        JWXLoginChoicePtr choice;
        bool answer;
    };
    const Case cases[] = {
        {"registration, has a sign-in account", registration(true), true},
        {"registration, no sign-in account", registration(false), false},
        {"a kind of registration", std::make_shared<TeamRegistrationChoice>(), true},
        {"password", std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{"shop.example", "ann", std::nullopt, std::nullopt}), false},
        {"password from a provider extension",
         std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{"shop.example", "ann", "com.example.vault", std::nullopt}), false},
        {"any other kind, even claiming to register", std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::PasskeyAccountRegistration), false},
        {"passkey on this device", std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::PlatformPublicKeyCredential), false},
        {"security key", std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::SecurityKeyPublicKeyCredential), false},
        {"vendor account", std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::ZanticID), false},
    };
    // Two panels for different requests answer alike: the answer depends on the choice alone.
    const auto request = [](std::vector<JWXLoginChoicePtr> choices, bool isRegistration, std::string verification) {
        JWXAuthorizationPresentationContext context;
        context.loginChoices = std::move(choices);
        context.isRegistrationRequest = context.isPasskeyRequest = isRegistration;
        context.platformUserVerificationPreference = std::move(verification);
        return context;
    };
    VXAuthorizationViewController registering(request({registration(true)}, true, "preferred"));
    VXAuthorizationViewController signingIn(request({}, false, "required"));
    for (const auto& c : cases) {
        EXPECT_EQ(registering._shouldPresentSignInWithZanticForkingAlertForLoginChoice(*c.choice), c.answer) << c.name;
        EXPECT_EQ(signingIn._shouldPresentSignInWithZanticForkingAlertForLoginChoice(*c.choice), c.answer) << c.name;
    }
}

// The panel's pane stack: the first pane for each request, the PIN, error and conflict flows,
// and what reaches its delegate.
namespace authorization_panel {

using UI = HZAuthorizationUIContext;

using namespace credential_request_fixtures;
const char* const phoneLink = "fido:/0123456789";
JWXLoginChoicePtr phone() { return std::make_shared<HZCABLELoginChoice>(*outside::URL::parse(phoneLink)); }

class RecordingHost : public HZAuthorizationViewControllerDelegate {
public:
    struct Completion {
        std::shared_ptr<const JWXCredentialProtocol> credential;
        std::optional<outside::Error> error;
    };
    std::vector<Completion> completions;
    std::vector<JWXLoginChoicePtr> requested;
    std::vector<std::string> pins;
    std::vector<std::function<void(bool, std::optional<outside::Error>)>> pinAnswers;
    std::vector<std::string> calls;

    void authorizationViewControllerDidRequestCredentialForLoginChoice(HZAuthorizationPanel&, JWXLoginChoicePtr choice, std::shared_ptr<JWXLocalAuthenticationContext>,
                                                                      CredentialCompletion) override {
        requested.push_back(std::move(choice));
    }
    void authorizationViewControllerDidCompleteWithCredential(HZAuthorizationPanel&, std::shared_ptr<const JWXCredentialProtocol> credential,
                                                             std::optional<outside::Error> error) override {
        completions.push_back({std::move(credential), std::move(error)});
    }
    void authorizationViewControllerValidateUserEnteredPIN(HZAuthorizationPanel&, const std::string& pin,
                                                          std::function<void(bool, std::optional<outside::Error>)> answer) override {
        pins.push_back(pin);
        pinAnswers.push_back(std::move(answer));
    }
    void authorizationViewControllerDidIgnorePINRequest(HZAuthorizationPanel&) override { calls.push_back("ignored"); }
    void authorizationViewControllerDeliverCredentialToClient(HZAuthorizationPanel&, std::shared_ptr<const JWXCredentialProtocol>, std::optional<outside::Error>) override {
        calls.push_back("deliver");
    }
    void authorizationViewControllerDismiss(HZAuthorizationPanel&) override { calls.push_back("dismiss"); }
};

enum class First { securityKey, phone, manualPassword, picker };

First firstOf(const std::shared_ptr<HZViewController>& pane) {
    if (std::dynamic_pointer_cast<HZCredentialRequestSecurityKeyViewController>(pane)) return First::securityKey;
    if (std::dynamic_pointer_cast<HZCredentialRequestCABLEClientViewController>(pane)) return First::phone;
    if (auto manual = std::dynamic_pointer_cast<HZPasswordAuthenticationPaneViewController>(pane)) {
        EXPECT_EQ(manual->configuration().persona(), HZPasswordAuthenticationPaneViewControllerPersonaPassword);
        return First::manualPassword;
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<VXCredentialPickerViewController>(pane));
    return First::picker;
}

class AuthorizationPanel : public ::testing::Test {
protected:
    std::shared_ptr<VXAuthorizationViewController> show(JWXAuthorizationPresentationContext context, bool syncs = true) {
        auto panel = VXAuthorizationViewController::make(std::move(context));
        panel->uiContextOverrides = system(syncs);
        panel->delegate = host_;
        panel->loadView();
        return panel;
    }
    std::shared_ptr<HZViewController> top(const std::shared_ptr<VXAuthorizationViewController>& panel) { return panel->navigationController()->topViewController(); }
    std::size_t depth(const std::shared_ptr<VXAuthorizationViewController>& panel) { return panel->navigationController()->viewControllers().size(); }

    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<RecordingHost> host_ = std::make_shared<RecordingHost>();
};

// The authorization service, which does not link this library, makes the panel through the
// class registered under its name.
TEST_F(AuthorizationPanel, TheServiceFindsThePanelByItsName) {
    const auto* panelClass = static_cast<const HZAuthorizationViewControllerClass*>(outside::runtime::lookUpClass("VXAuthorizationViewController"));
    ASSERT_NE(panelClass, nullptr);
    const outside::log::Activity activity("Authorization view service");
    auto panel = panelClass->make(request({password("ann")}, 1), activity);
    auto made = std::dynamic_pointer_cast<VXAuthorizationViewController>(panel);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->presentationContext().serviceName, "example.com");
    ASSERT_TRUE(made->authorizationActivity());
    EXPECT_EQ(*made->authorizationActivity(), activity);
}

TEST_F(AuthorizationPanel, FirstPaneForEachRequest) {
    struct Case {
        const char* name;
        std::vector<JWXLoginChoicePtr> choices;
        std::uint64_t types;
        bool allowKeysFromPhone = false;
        bool proxied = false;
        bool syncs = true;
        First first;
    };
    const Case cases[] = {
        {"security key registration", {securityKey(0)}, 16, false, false, true, First::securityKey},
        {"assertion, one key of kind 2", {securityKey(2)}, 32, false, false, true, First::securityKey},
        {"assertion, one named key", {securityKey(1)}, 32, false, false, true, First::picker},
        {"assertion, two keys", {securityKey(2), securityKey(1)}, 32, false, false, true, First::picker},
        {"nearby device", {phone()}, 64, false, false, true, First::phone},
        {"nearby device or key, keys allowed", {phone()}, 96, true, false, true, First::phone},
        {"nearby device or key, keys not allowed", {phone(), securityKey(0)}, 96, false, false, true, First::picker},
        {"passkey or nearby device, no vaultring", {passkey(), phone()}, 72, false, false, false, First::phone},
        {"passkey or nearby device, syncing", {passkey(), phone()}, 72, false, false, true, First::picker},
        {"proxied without choices", {}, 1, false, true, true, First::manualPassword},
        {"proxied with a choice", {password()}, 1, false, true, true, First::picker},
    };
    for (const auto& c : cases) {
        auto context = request(c.choices, c.types);
        context.shouldAllowSecurityKeysFromCABLEView = c.allowKeysFromPhone;
        context.isProxiedRequest = c.proxied;
        const auto panel = show(context, c.syncs);
        ASSERT_EQ(depth(panel), 1u) << c.name;
        EXPECT_EQ(firstOf(top(panel)), c.first) << c.name;
        EXPECT_TRUE(host_->completions.empty()) << c.name;
    }
}

// The picker pane the panel makes writes its reports in the request's activity.
TEST_F(AuthorizationPanel, ThePickerItMakesWritesInTheRequestsActivity) {
    const auto activity = std::make_shared<outside::log::Activity>("A passkey request");
    auto panel = VXAuthorizationViewController::make(request({passkey(), phone()}, 72), activity);
    panel->uiContextOverrides = system(true);
    panel->delegate = host_;
    panel->loadView();
    const auto picker = std::dynamic_pointer_cast<VXCredentialPickerViewController>(top(panel));
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->confirmButtonSubpane()->authorizationActivity());
    EXPECT_EQ(picker->confirmButtonSubpane()->authorizationActivity()->identifier(), activity->identifier());
}

TEST_F(AuthorizationPanel, TitleCancelAndMissingPane) {
    auto context = request({password()}, JWXAuthorizationRequestTypeZanticID);
    const auto panel = show(context);
    EXPECT_EQ(top(panel)->title, "Sign in with Zantic");
    context.overrideHeader = "Choose";
    EXPECT_EQ(show(context)->_presentationContextControllerTitle(), "Choose");

    panel->_cancelButtonSelected();
    ASSERT_EQ(host_->completions.size(), 1u);
    EXPECT_EQ(host_->completions[0].error->code, 2);
    EXPECT_EQ(host_->completions[0].error->domain, JWXAuthorizationErrorDomain);

    // No view model for an unnamed website: no pane, and the request ends with code 1.
    host_->completions.clear();
    auto unnamed = request({password()}, JWXAuthorizationRequestTypePassword);
    unnamed.serviceName.reset();
    const auto none = show(unnamed);
    ASSERT_EQ(host_->completions.size(), 1u);
    const auto& error = host_->completions[0].error;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 1);
    EXPECT_EQ(error->failureReason(), "No view controller specified for request.");
    EXPECT_TRUE(none->navigationController()->viewControllers().empty());
}

TEST_F(AuthorizationPanel, AnEmptyUpdateChangesNothing) {
    std::vector<std::string> lines;
    outside::log::setSinkForTesting([&lines](const outside::log::Record& record) { lines.push_back(record.message); });
    const auto panel = show(request({password()}, JWXAuthorizationRequestTypePassword));
    const auto before = top(panel);
    panel->updateInterfaceWithLoginChoices({});
    scheduler_.runUntilIdle();
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(top(panel), before);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Rejecting update with no login choices."), lines.end());

    // New choices replace the stack with an expanded picker.
    panel->updateInterfaceWithLoginChoices({password(), password()});
    EXPECT_EQ(panel->presentationContext().loginChoices.size(), 2u);
    scheduler_.runUntilIdle();
    ASSERT_EQ(depth(panel), 1u);
    EXPECT_NE(top(panel), before);
}

TEST_F(AuthorizationPanel, ThePanelsLogLinesAreWrittenInsideTheRequestsActivity) {
    std::vector<std::pair<std::string, std::string>> lines;  // message, activity
    outside::log::setSinkForTesting([&lines](const outside::log::Record& record) { lines.emplace_back(record.message, record.activityName); });
    auto activity = std::make_shared<outside::log::Activity>("Authorization view service");
    struct Case {
        const char* message;
        bool namedSite;
    };
    for (const Case& c : {Case{"Rejecting update with no login choices.", true},
                          Case{"Unable to create VXCredentialPickerViewController for credential request.", false}}) {
        SCOPED_TRACE(c.message);
        lines.clear();
        auto context = request({password()}, JWXAuthorizationRequestTypePassword);
        if (!c.namedSite) context.serviceName.reset();
        auto panel = VXAuthorizationViewController::make(std::move(context), activity);
        panel->uiContextOverrides = system(true);
        panel->delegate = host_;
        panel->loadView();
        panel->updateInterfaceWithLoginChoices({});
        scheduler_.runUntilIdle();
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == c.message; });
        ASSERT_NE(line, lines.end());
        EXPECT_EQ(line->second, "Authorization view service");
    }
    outside::log::setSinkForTesting(nullptr);
}

TEST_F(AuthorizationPanel, PINRequestsPushThenUpdateInPlace) {
    const auto panel = show(request({securityKey(0)}, 16));
    panel->presentPINEntryInterface();
    scheduler_.runUntilIdle();
    auto pin = std::dynamic_pointer_cast<HZPasswordAuthenticationPaneViewController>(top(panel));
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->configuration().persona(), 0u);
    EXPECT_EQ(depth(panel), 2u);
    panel->presentPINEntryInterface();
    scheduler_.runUntilIdle();
    EXPECT_EQ(depth(panel), 2u) << "updated, not pushed";
    EXPECT_EQ(top(panel), pin);
    EXPECT_EQ(panel->pinEntryAttempt(), 2u);
}

TEST_F(AuthorizationPanel, ARejectedPINOvertakenByANewRequestShowsNoErrorPane) {
    for (const bool overtaken : {true, false}) {
        host_ = std::make_shared<RecordingHost>();
        const auto panel = show(request({securityKey(0)}, 16));
        panel->presentPINEntryInterface();
        scheduler_.runUntilIdle();
        auto pin = std::dynamic_pointer_cast<HZPasswordAuthenticationPaneViewController>(top(panel));
        ASSERT_TRUE(pin);
        panel->passwordAuthenticationViewControllerCompletedWithUserEnteredPIN(*pin, "1234");
        ASSERT_EQ(host_->pins, std::vector<std::string>{"1234"});
        host_->pinAnswers[0](false, outside::Error(std::string(JWXAuthorizationErrorDomain), 9));
        scheduler_.runUntilIdle();
        if (overtaken) {
            panel->presentPINEntryInterface();
            scheduler_.runUntilIdle();
        }
        const auto pinsBefore = depth(panel);
        scheduler_.advance(std::chrono::milliseconds(200));
        if (overtaken) {
            EXPECT_EQ(depth(panel), pinsBefore);
            EXPECT_EQ(panel->pinEntryAttempt(), 2u);
        } else {
            EXPECT_EQ(depth(panel), pinsBefore + 1);
            EXPECT_TRUE(std::dynamic_pointer_cast<HZCredentialRequestSecurityKeyViewController>(top(panel)));
            EXPECT_EQ(panel->pinEntryAttempt(), 0u);
        }
    }
}

TEST_F(AuthorizationPanel, ErrorCodesThatShowAPane) {
    const std::int64_t unchanged[] = {-1, 0, 1, 2, 3, 8, 11, 12, 14, 15, 17, 40};
    for (const auto code : unchanged) {
        const auto panel = show(request({password()}, JWXAuthorizationRequestTypePassword));
        const auto before = top(panel);
        panel->pushOrUpdateBasicPaneViewControllerWithError(code);
        scheduler_.runUntilIdle();
        EXPECT_EQ(top(panel), before) << code;
        EXPECT_EQ(depth(panel), 1u) << code;
    }
    for (const std::int64_t code : {4, 5, 9, 10}) {
        const auto panel = show(request({password()}, JWXAuthorizationRequestTypePassword));
        panel->pushOrUpdateBasicPaneViewControllerWithError(code);
        scheduler_.runUntilIdle();
        EXPECT_EQ(depth(panel), 2u) << code;
        EXPECT_TRUE(std::dynamic_pointer_cast<HZCredentialRequestSecurityKeyViewController>(top(panel))) << code;
    }
    for (const std::int64_t code : {6, 7, 13, 16}) {
        const auto panel = show(request({password()}, JWXAuthorizationRequestTypePassword));
        panel->pushOrUpdateBasicPaneViewControllerWithError(code);
        scheduler_.runUntilIdle();
        ASSERT_EQ(depth(panel), 1u) << code;
        const auto failed = std::dynamic_pointer_cast<HZCredentialRequestBasicPaneViewController>(top(panel));
        ASSERT_TRUE(failed) << code;
        EXPECT_FALSE(std::dynamic_pointer_cast<HZCredentialRequestSecurityKeyViewController>(top(panel))) << code;
        EXPECT_EQ(failed->hz_navigationItem()->rightBarButtonItems.size(), 1u) << code;
    }
}

TEST_F(AuthorizationPanel, SecurityKeyChoicesFromAPane) {
    struct Case {
        std::int64_t credentialKind;
        bool allowKeysFromPhone;
        bool pushesKeyPane;
        bool asksHost;
        bool completesAtOnce;
    };
    const Case cases[] = {
        {0, false, true, true, false},
        {1, false, false, true, false},
        {2, true, true, true, false},
        {2, false, true, false, true},
        {7, false, false, false, false},
    };
    for (const auto& c : cases) {
        host_ = std::make_shared<RecordingHost>();
        auto context = request({password()}, JWXAuthorizationRequestTypePassword);
        context.shouldAllowSecurityKeysFromCABLEView = c.allowKeysFromPhone;
        const auto panel = show(context);
        auto pane = std::dynamic_pointer_cast<HZCredentialRequestPaneViewController>(top(panel));
        ASSERT_TRUE(pane);
        bool completed = false;
        panel->requestPaneViewControllerDidRequestCredentialForLoginChoice(*pane, securityKey(c.credentialKind), nullptr,
                                                                          [&completed](auto credential, auto error) { completed = !credential && !error; });
        EXPECT_EQ(depth(panel), c.pushesKeyPane ? 2u : 1u) << c.credentialKind;
        EXPECT_EQ(host_->requested.size(), c.asksHost ? 1u : 0u) << c.credentialKind;
        EXPECT_EQ(completed, c.completesAtOnce) << c.credentialKind;
    }
}

TEST_F(AuthorizationPanel, SignInServiceConflictAlert) {
    auto workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    workspace->installed.insert(std::string(KRTTallykeepAppBundleIdentifier));
    outside::desktop::Workspace::setShared(workspace);
    for (const std::size_t button : {0u, 1u}) {
        host_ = std::make_shared<RecordingHost>();
        auto context = request({registration(true)}, JWXAuthorizationRequestTypePasskeyAccountRegistration);
        context.serviceName = "shop.example";
        const auto panel = show(context);
        const auto depthBefore = depth(panel);
        panel->viewDidAppear();
        const auto alert = panel->presentedAlert.get();
        ASSERT_TRUE(alert);
        {  // Drawn over the panel, with the password manager's icon.
            Inspector ui(Element(HZViewControllerView{panel}));
            EXPECT_EQ(ui.alertTitle(), "You Already Have an Account");
            EXPECT_TRUE(ui.alert().byText("Use Sign in with Zantic").exists());
            EXPECT_EQ(ui.alertIcon(), "file:" + lockwell::testing::RecordingWorkspace::locationOf(std::string(KRTTallykeepAppBundleIdentifier)).string());
        }
        EXPECT_EQ(alert->messageText, "You Already Have an Account");
        EXPECT_EQ(alert->informativeText, "You have an account for “shop.example” that uses Sign in with Zantic.");
        EXPECT_EQ(alert->buttons, (std::vector<std::string>{"Use Sign in with Zantic", "Create New Account"}));
        // Its icon is the password manager application's.
        EXPECT_EQ(alert->iconFile, lockwell::testing::RecordingWorkspace::locationOf(std::string(KRTTallykeepAppBundleIdentifier)));
        alert->respond(button);
        if (button == 0) {
            ASSERT_EQ(host_->completions.size(), 1u);
            EXPECT_EQ(host_->completions[0].error->domain, HZAuthorizationErrorDomain);
            EXPECT_EQ(host_->completions[0].error->code, 1009);
        } else {
            EXPECT_TRUE(host_->completions.empty());
            EXPECT_EQ(depth(panel), depthBefore);
        }
    }
    // Where the application is not installed the alert shows without its icon.
    workspace->installed.clear();
    auto elsewhere = show(request({registration(true)}, JWXAuthorizationRequestTypePasskeyAccountRegistration));
    elsewhere->viewDidAppear();
    ASSERT_TRUE(elsewhere->presentedAlert.get());
    EXPECT_FALSE(elsewhere->presentedAlert.get()->iconFile);
    outside::desktop::Workspace::setShared(nullptr);
    // Without a sign-in account there is no alert.
    const auto panel = show(request({registration(false)}, JWXAuthorizationRequestTypePasskeyAccountRegistration));
    std::vector<std::string> named;
    panel->setWindowAccessibilityIdentifier = [&named](const std::string& identifier) { named.push_back(identifier); };
    panel->viewDidAppear();
    EXPECT_FALSE(panel->presentedAlert.get());
    EXPECT_EQ(named, std::vector<std::string>{"AuthorizationView"}) << "appearing names the panel's window";
}

// The cross-device flow of a panel made the way the authorization service makes it: through
// the class registered under the panel's name, with no pane supplied from outside.
class CrossDevicePanel : public AuthorizationPanel {
protected:
    std::shared_ptr<VXAuthorizationViewController> registered(JWXAuthorizationPresentationContext context, bool bluetoothOn) {
        const auto* panelClass = static_cast<const HZAuthorizationViewControllerClass*>(outside::runtime::lookUpClass("VXAuthorizationViewController"));
        EXPECT_NE(panelClass, nullptr);
        if (!panelClass) return nullptr;
        auto panel = std::dynamic_pointer_cast<VXAuthorizationViewController>(panelClass->make(context, outside::log::Activity("Authorization view service")));
        EXPECT_TRUE(panel);
        if (!panel) return nullptr;
        panel->uiContextOverrides = system(true);
        panel->wirelessSettingsController.isBluetoothEnabled = [this] { return bluetooth_; };
        panel->wirelessSettingsController.enableBluetooth = [this] {
            bluetooth_ = true;
            ++bluetoothSwitchedOn_;
        };
        bluetooth_ = bluetoothOn;
        panel->delegate = host_;
        panel->loadView();
        return panel;
    }
    void SetUp() override {
        outside::log::setSinkForTesting([this](const outside::log::Record& r) {
            if (r.message == "Enabling Bluetooth" || r.message.starts_with("Starting caBLE client"))
                lines_.push_back({r.message, r.level == outside::log::Level::Default, r.activityName});
        });
    }
    void TearDown() override { outside::log::setSinkForTesting(nullptr); }
    static bool hasLeftCancel(const std::shared_ptr<HZViewController>& pane) { return pane->hz_navigationItem()->leftBarButtonItems.size() == 1; }

    struct Line {
        std::string message;
        bool atDefaultLevel;
        std::string activity;
        bool operator==(const Line&) const = default;
    };
    std::vector<Line> lines_;
    bool bluetooth_ = true;
    int bluetoothSwitchedOn_ = 0;
};

TEST_F(CrossDevicePanel, ARequestForAnotherDeviceShowsTheCodeThenConnectingThenAuthenticating) {
    struct Case {
        const char* name;
        std::uint64_t types;
        bool allowKeysFromPhone;
    };
    for (const Case& c : {Case{"cross-device", 64, false}, Case{"cross-device or security key", 96, true}}) {
        SCOPED_TRACE(c.name);
        host_ = std::make_shared<RecordingHost>();
        lines_.clear();
        auto context = request({phone(), securityKey(0)}, c.types);
        context.shouldAllowSecurityKeysFromCABLEView = c.allowKeysFromPhone;
        const auto panel = registered(context, true);
        ASSERT_TRUE(panel);
        ASSERT_EQ(depth(panel), 1u);
        auto code = std::dynamic_pointer_cast<HZCredentialRequestCABLEClientViewController>(top(panel));
        ASSERT_TRUE(code);
        // The code shows the link of the request's cross-device choice.
        EXPECT_TRUE(code->qrCodeView());
        ASSERT_TRUE(code->loginChoice());
        EXPECT_EQ(code->loginChoice()->qrCodeURL().absoluteString(), phoneLink);
        EXPECT_EQ(code->securityKeyButton() != nullptr, c.allowKeysFromPhone);

        // On appearance the agent is asked to run the cross-device choice.
        panel->viewDidAppear();
        ASSERT_EQ(host_->requested.size(), 1u);
        EXPECT_EQ(host_->requested[0]->loginChoiceKind(), JWXLoginChoiceKind::SecurityKeyOtherAccounts);
        EXPECT_EQ(lines_, (std::vector<Line>{{"Starting caBLE client: bluetoothEnabled: true", true, "Authorization view service"}}));

        panel->cableClientWillConnect();
        ASSERT_EQ(depth(panel), 1u);
        EXPECT_TRUE(std::dynamic_pointer_cast<HZCredentialRequestCABLEConnectingViewController>(top(panel)));
        EXPECT_TRUE(hasLeftCancel(top(panel)));
        panel->cableClientWillAuthenticate();
        ASSERT_EQ(depth(panel), 1u);
        EXPECT_TRUE(std::dynamic_pointer_cast<HZCredentialRequestCABLEAuthenticatingViewController>(top(panel)));
        EXPECT_TRUE(hasLeftCancel(top(panel)));
    }
}

TEST_F(CrossDevicePanel, ChoosingAnotherDeviceWithBluetoothOffAsksToTurnItOnFirst) {
    const auto panel = registered(request({password(), phone()}, JWXAuthorizationRequestTypePassword), false);
    ASSERT_TRUE(panel);
    auto picker = std::dynamic_pointer_cast<HZCredentialRequestPaneViewController>(top(panel));
    ASSERT_TRUE(std::dynamic_pointer_cast<VXCredentialPickerViewController>(picker));
    panel->requestPaneViewControllerDidRequestCredentialForLoginChoice(*picker, phone(), nullptr, [](auto, auto) {});
    ASSERT_EQ(depth(panel), 3u);
    const auto& stack = panel->navigationController()->viewControllers();
    EXPECT_TRUE(std::dynamic_pointer_cast<HZCredentialRequestCABLEClientViewController>(stack[1]));
    EXPECT_TRUE(hasLeftCancel(stack[1]));
    auto bluetooth = std::dynamic_pointer_cast<HZCredentialRequestEnableBluetoothViewController>(top(panel));
    ASSERT_TRUE(bluetooth);
    EXPECT_TRUE(bluetooth->hz_navigationItem()->leftBarButtonItems.empty());
    EXPECT_EQ(host_->requested.size(), 1u) << "the agent starts while Bluetooth is off";

    bluetooth->turnOnBluetooth();
    EXPECT_EQ(bluetoothSwitchedOn_, 1);
    ASSERT_EQ(depth(panel), 4u);
    EXPECT_TRUE(std::dynamic_pointer_cast<HZCredentialRequestCABLEClientViewController>(top(panel)));
    EXPECT_EQ(lines_, (std::vector<Line>{{"Starting caBLE client: bluetoothEnabled: false", true, "Authorization view service"},
                                         {"Enabling Bluetooth", true, "Authorization view service"}}));
}

// Made on its own, the panel reads and switches the desktop's Bluetooth: the Bluetooth
// daemon's adapters on the system bus.
TEST(AuthorizationPanelBluetooth, ThePanelsWirelessSettingsAreTheDesktops) {
    outside::testing::BluetoothStandIn daemon({false});
    ASSERT_TRUE(daemon.ready()) << "no dbus-daemon to run a private bus";
    const auto panel = VXAuthorizationViewController::make(JWXAuthorizationPresentationContext{});
    ASSERT_TRUE(panel->wirelessSettingsController.isBluetoothEnabled && panel->wirelessSettingsController.enableBluetooth);
    EXPECT_FALSE(panel->wirelessSettingsController.isBluetoothEnabled());
    panel->wirelessSettingsController.enableBluetooth();
    EXPECT_TRUE(daemon.powered(0));
    EXPECT_TRUE(panel->wirelessSettingsController.isBluetoothEnabled());
}

TEST_F(AuthorizationPanel, PaneResultsReachTheHost) {
    const auto panel = show(request({password()}, JWXAuthorizationRequestTypePassword));
    auto pane = std::dynamic_pointer_cast<HZCredentialRequestPaneViewController>(top(panel));
    ASSERT_TRUE(pane);
    const auto credential = std::make_shared<JWXPasswordCredential>("alice", "pw");
    panel->requestPaneViewControllerDismissWithCredential(*pane, credential, std::nullopt);
    EXPECT_TRUE(panel->requestPaneViewControllerDeliverCredentialToClient(*pane, credential, std::nullopt));
    EXPECT_TRUE(panel->requestPaneViewControllerDismiss(*pane));
    ASSERT_EQ(host_->completions.size(), 1u);
    EXPECT_EQ(host_->completions[0].credential, credential);
    EXPECT_EQ(host_->calls, (std::vector<std::string>{"deliver", "dismiss"}));
    // The pane's own cancel item ends the request through the panel.
    pane->cancel();
    ASSERT_EQ(host_->completions.size(), 2u);
    EXPECT_EQ(host_->completions[1].error->code, 2);

    panel->requestPaneViewControllerPresentExpandedLoginChoiceInterface(*pane);
    EXPECT_EQ(depth(panel), 2u);
    panel->requestPaneViewControllerNeedsReload(*pane);
    EXPECT_EQ(depth(panel), 1u);
    panel->requestPaneViewControllerPresentManualPasswordEntryInterface(*pane);
    EXPECT_EQ(depth(panel), 2u);
    auto manual = std::dynamic_pointer_cast<HZPasswordAuthenticationPaneViewController>(top(panel));
    ASSERT_TRUE(manual);
    const auto typed = std::make_shared<JWXPasswordCredential>("bob", "typed");
    panel->passwordAuthenticationViewControllerCompletedWithManuallyEnteredPasswordCredential(*manual, typed);
    ASSERT_EQ(host_->completions.size(), 3u);
    EXPECT_EQ(host_->completions[2].credential, typed);
    EXPECT_FALSE(host_->completions[2].error);
}

}  // namespace authorization_panel
