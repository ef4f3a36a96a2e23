// The hybrid transport's panes: the mode a request gives, the texts each pane words, the
// security key offered beside the QR code, the connecting pane's late hint and the Bluetooth
// pane's button.
#include "Keystile/RequestPanes/HybridTransport/HZCredentialRequestCABLEPanes.h"

#include <gtest/gtest.h>

#include "Keystile/RequestPanes/_HZCABLEQRCodeView.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Transaction.h"

namespace cable_panes {

using namespace outside::ui;
using std::chrono::milliseconds;

struct PaneDelegate : HZCredentialRequestPaneViewControllerDelegate {
    std::vector<JWXLoginChoicePtr> requested;
    std::vector<std::optional<outside::Error>> dismissed;
    void requestPaneViewControllerDismissWithCredential(HZCredentialRequestPaneViewController&, std::shared_ptr<const JWXCredentialProtocol>,
                                                        std::optional<outside::Error> error) override {
        dismissed.push_back(std::move(error));
    }
    void requestPaneViewControllerDidRequestCredentialForLoginChoice(HZCredentialRequestPaneViewController&, JWXLoginChoicePtr choice,
                                                                    std::shared_ptr<JWXLocalAuthenticationContext>, CredentialCompletion) override {
        requested.push_back(std::move(choice));
    }
};

std::shared_ptr<const HZCABLELoginChoice> cableChoice() { return std::make_shared<HZCABLELoginChoice>(*outside::URL::parse("FIDO:/0123456789")); }

TEST(CABLEClientPane, TheRequestGivesTheModeAndTheSecurityKeyChoice) {
    auto securityKey = std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::SecurityKeyPublicKeyCredential);
    struct Case {
        bool registration, fallback, allowSecurityKeys;
        std::int64_t mode;
        bool offersSecurityKey;
    };
    for (const Case& c : {Case{true, false, true, 0, true}, Case{true, true, false, 1, false}, Case{false, false, true, 2, true}, Case{false, true, false, 2, false}}) {
        JWXAuthorizationPresentationContext context;
        context.isRegistrationRequest = c.registration;
        context.shouldUseFallbackPasskeyUI = c.fallback;
        context.shouldAllowSecurityKeysFromCABLEView = c.allowSecurityKeys;
        context.serviceName = "example.com";
        context.cableAuthenticatorRequirement = 3;
        context.loginChoices = {std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::Password), securityKey};
        HZCredentialRequestCABLEClientViewController pane(context, cableChoice(), std::nullopt);
        EXPECT_EQ(pane.mode(), c.mode);
        EXPECT_EQ(pane.securityKeyLoginChoice() == securityKey, c.offersSecurityKey);
        EXPECT_EQ(pane.cableAuthenticatorRequirement(), 3);
        EXPECT_EQ(pane.serviceName(), "example.com");
    }
}

TEST(CABLEClientPane, TheSubtitleNamesTheServiceByModeAndKind) {
    struct Case {
        std::int64_t mode;
        std::uint64_t serviceType;
        std::optional<std::string> destination;
        std::optional<std::string> subtitle;
    };
    const std::vector<Case> cases = {
        {0, 1, std::nullopt, "Scan this QR code with a compatible device to save a passkey for “site”."},
        {0, 0, std::nullopt, "Scan this QR code with a compatible device to save a passkey for “site”."},
        {0, 7, std::nullopt, std::nullopt},
        {1, 0, std::nullopt, "Scan on a compatible device to save a credential for “site”."},
        {1, 1, std::nullopt, "Scan on a compatible device to save a credential for “site”."},
        {2, 1, std::nullopt, "Scan this QR code with a compatible device to sign in to “site”."},
        {2, 0, std::string(), "Scan this QR code with a compatible device to sign in to “site”."},
        {2, 7, std::string("dest.example"),
         "Scan this QR code with a compatible device to sign in to “dest.example” using your passkey from “site”. This will allow these websites to share "
         "information about you."},
        {2, 7, std::nullopt, std::nullopt},
        {5, 1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HZCredentialRequestCABLEClientViewController::subtitle(c.mode, "site", c.serviceType, c.destination), c.subtitle)
            << c.mode << " " << c.serviceType;
}

TEST(CABLEClientPane, TheCodeCarriesTheLinkAndASecurityKeyButtonSitsTwelvePointsBelow) {
    auto securityKey = std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::SecurityKeyPublicKeyCredential);
    for (bool withKey : {false, true}) {
        SCOPED_TRACE(withKey);
        auto pane = std::make_shared<HZCredentialRequestCABLEClientViewController>(2, "site", 1, std::nullopt, 0, cableChoice(),
                                                                                  withKey ? securityKey : nullptr);
        pane->loadView();
        ASSERT_TRUE(pane->qrCodeView());
        EXPECT_EQ(pane->qrCodeView()->message(), pane->loginChoice()->qrCodeURL().absoluteString());
        EXPECT_TRUE(pane->qrCodeView()->message().ends_with(":/0123456789"));
        const auto& arranged = pane->paneHeaderStackView()->arrangedSubviews();
        // The header (when the header class is there), the code's holder, then the button.
        auto holder = std::find_if(arranged.begin(), arranged.end(), [](const auto& a) { return bool(Inspector(VStack({a.view})).byId("HZCABLEQRCodeHolder")); });
        ASSERT_NE(holder, arranged.end());
        EXPECT_EQ(pane->paneHeaderStackView()->spacingAfter(holder->identifier), withKey ? 12 : 0);
        EXPECT_EQ(holder + 1 != arranged.end(), withKey);
        EXPECT_EQ(pane->securityKeyButton() != nullptr, withKey);
        if (withKey) {
            EXPECT_EQ(pane->securityKeyButton()->buttonText(), "Use Security Key");
            // The button keeps its height when the pane is short of room.
            Inspector below(VStack({(holder + 1)->view}));
            auto button = below.byKind(outside::ui::Kind::button);
            ASSERT_TRUE(button);
            EXPECT_EQ(button.text(), "Use Security Key");
            EXPECT_EQ(below.root().byId("HZCABLEUseSecurityKeyButton").style("verticalCompressionResistancePriority"), AnyTag(1000.0));
        }
    }
}

TEST(CABLEClientPane, UsingASecurityKeyAsksForItsChoiceOrFailsTheRequest) {
    auto securityKey = std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::SecurityKeyPublicKeyCredential);
    auto delegate = std::make_shared<PaneDelegate>();
    HZCredentialRequestCABLEClientViewController withKey(2, "site", 1, std::nullopt, 0, cableChoice(), securityKey);
    withKey.useSecurityKey();  // no delegate: nothing happens
    withKey.delegate = delegate;
    withKey.useSecurityKey();
    ASSERT_EQ(delegate->requested.size(), 1u);
    EXPECT_EQ(delegate->requested[0], securityKey);
    EXPECT_TRUE(delegate->dismissed.empty());

    HZCredentialRequestCABLEClientViewController without(2, "site", 1, std::nullopt, 0, cableChoice(), nullptr);
    without.delegate = delegate;
    without.useSecurityKey();
    ASSERT_EQ(delegate->dismissed.size(), 1u);
    ASSERT_TRUE(delegate->dismissed[0]);
    EXPECT_EQ(delegate->dismissed[0]->domain, JWXAuthorizationErrorDomain);
    EXPECT_EQ(delegate->dismissed[0]->code, 1);
}

TEST(CABLEClientPane, TheSecurityKeyReportsAreWrittenInsideThePanesActivity) {
    auto securityKey = std::make_shared<JWXLoginChoice>(JWXLoginChoiceKind::SecurityKeyPublicKeyCredential);
    std::vector<std::pair<std::string, std::string>> logged;  // message, activity
    outside::log::setSinkForTesting([&](const outside::log::Record& r) { logged.emplace_back(r.message, r.activityName); });
    const outside::log::Activity activity("CABLE pane test");
    struct Case {
        bool withDelegate;
        bool withKey;
        const char* message;
    };
    for (const Case& c : {Case{false, true, "Use Security Key button from AutoFill tapped but no delegate."},
                          Case{true, false, "Use Security Key button from AutoFill tapped but no security key login choice is available. Failing request."}}) {
        SCOPED_TRACE(c.message);
        logged.clear();
        auto delegate = std::make_shared<PaneDelegate>();
        HZCredentialRequestCABLEClientViewController pane(2, "site", 1, std::nullopt, 0, cableChoice(), c.withKey ? securityKey : nullptr, activity);
        if (c.withDelegate) pane.delegate = delegate;
        pane.useSecurityKey();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].first, c.message);
        EXPECT_EQ(logged[0].second, "CABLE pane test");
    }
    outside::log::setSinkForTesting(nullptr);
}

TEST(CABLEConnectingPane, TheHintShowsFiveSecondsAfterAnAppearanceThatLasts) {
    outside::dispatch::TestScheduler scheduler;
    auto pane = std::make_shared<HZCredentialRequestCABLEConnectingViewController>();
    pane->loadView();
    pane->viewWillAppear();
    EXPECT_TRUE(pane->isSpinning());
    pane->viewDidAppear();
    scheduler.advance(milliseconds(4900));
    pane->viewWillDisappear();
    scheduler.advance(std::chrono::seconds(10));
    EXPECT_FALSE(pane->isInformativeTextShown());
    EXPECT_TRUE(pane->isSpinning());

    pane->viewDidAppear();
    scheduler.advance(milliseconds(4900));
    EXPECT_FALSE(pane->isInformativeTextShown());
    EXPECT_FALSE(Inspector(Element(HZViewControllerView{pane})).byId("HZCABLEConnectingHint"));
    scheduler.advance(milliseconds(100));
    EXPECT_TRUE(pane->isInformativeTextShown());
    EXPECT_FALSE(pane->hasInformativeTextTimer());
    Inspector shown(Element(HZViewControllerView{pane}));
    EXPECT_EQ(shown.byId("HZCABLEConnectingHint").text(), "Make sure both devices are connected to the internet and have Bluetooth turned on.");
    EXPECT_TRUE(shown.byText("Connecting…"));
    // Once shown, no further wait starts.
    pane->viewWillDisappear();
    pane->viewDidAppear();
    EXPECT_FALSE(pane->hasInformativeTextTimer());
}

// The hint is added transparent at the bottom, on the layout margins, and fades in once the
// view has laid out with it; the spinner row stands centred over a header at least 300 high.
TEST(CABLEConnectingPane, TheHintFadesInAtTheBottomOnTheLayoutMargins) {
    outside::dispatch::TestScheduler scheduler;
    auto pane = std::make_shared<HZCredentialRequestCABLEConnectingViewController>();
    pane->loadView();
    pane->viewWillAppear();
    pane->viewDidAppear();
    const auto hintOpacity = [&] {
        Inspector ui(Element(HZViewControllerView{pane}));
        const Modifier* m = ui.byId("HZCABLEConnectingHint")->modifier(ModKind::opacity);
        return m ? m->as<double>() : -1.0;
    };
    // When the hint turns opaque it has been shown (transparent) already, and the change is
    // made with the default animation.
    struct Change {
        double from, to;
        bool shown;
        Animation animation;
    };
    std::vector<Change> changes;
    using Label = HZCredentialRequestCABLEConnectingViewController::InformativeTextLabel;
    auto subscription = pane->informativeTextLabelObservable().observe([&](const std::optional<Label>& from, const std::optional<Label>& to) {
        // A label that appears is there already, transparent.
        changes.push_back({from ? from->opacity : -1.0, to ? to->opacity : -1.0, from.has_value(), Transaction::animation()});
    });
    scheduler.advance(std::chrono::seconds(5));
    ASSERT_TRUE(pane->isInformativeTextShown());
    // Added transparent, then made opaque with the default animation.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].from, -1.0);
    EXPECT_EQ(changes[0].to, 0.0);
    EXPECT_NE(changes[0].animation, Animation::standard);
    EXPECT_EQ(changes[1].from, 0.0);
    EXPECT_EQ(changes[1].to, 1.0);
    EXPECT_TRUE(changes[1].shown);
    EXPECT_EQ(changes[1].animation, Animation::standard);
    EXPECT_EQ(pane->informativeTextLabel(),
              (Label{"Make sure both devices are connected to the internet and have Bluetooth turned on.", 1.0}));
    EXPECT_TRUE(pane->activityIndicator().isSpinning);
    EXPECT_EQ(hintOpacity(), 1.0);

    Inspector ui(Element(HZViewControllerView{pane}));
    const auto margins = outside::ui::kDefaultLayoutMargins;
    const Modifier* padding = ui.byId("HZCABLEConnectingHint")->modifier(ModKind::padding);
    ASSERT_TRUE(padding);
    EXPECT_EQ(padding->as<EdgeInsets>(), (EdgeInsets{0, margins.leading, 0, margins.trailing}));
    EXPECT_TRUE(ui.byId("HZCABLEConnectingRow").byText("Connecting…"));
    EXPECT_TRUE(ui.byId("HZCABLEConnectingRow").byId("HZCABLEConnectingSpinner"));

    // The row is centred and lifted so that the label's baseline lies on the middle: by half of
    // its face's ascender plus descender.
    auto resolver = std::make_shared<const std::function<std::optional<ResolvedFontMetrics>(const Font&)>>(
        [](const Font&) { return std::optional<ResolvedFontMetrics>(ResolvedFontMetrics{13, 12, -4, 0}); });
    Inspector measured(Element(HZViewControllerView{pane}).environment(env::fontResolutionContext, FontResolutionContext{resolver}));
    const Modifier* lifted = measured.byId("HZCABLEConnectingRow")->modifier(ModKind::padding);
    ASSERT_TRUE(lifted);
    EXPECT_EQ(lifted->as<EdgeInsets>(), (EdgeInsets{0, 0, 8, 0}));
}

// A pane that is shown has appeared: its spinner starts and the hint follows five seconds later.
TEST(CABLEConnectingPane, AShownPaneStartsItsSpinnerAndItsWait) {
    outside::dispatch::TestScheduler scheduler;
    auto pane = std::make_shared<HZCredentialRequestCABLEConnectingViewController>();
    pane->loadView();
    Inspector ui(Element(HZViewControllerView{pane}));
    ui.root();
    scheduler.runUntilIdle();
    EXPECT_TRUE(pane->isSpinning());
    EXPECT_TRUE(pane->hasInformativeTextTimer());
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_TRUE(pane->isInformativeTextShown());
}

TEST(CABLEConnectingPane, APaneGoneBeforeFiveSecondsShowsNothing) {
    outside::dispatch::TestScheduler scheduler;
    auto pane = std::make_shared<HZCredentialRequestCABLEConnectingViewController>();
    pane->loadView();
    pane->viewDidAppear();
    std::weak_ptr<HZCredentialRequestCABLEConnectingViewController> weak = pane;
    pane.reset();
    scheduler.advance(std::chrono::seconds(6));
    EXPECT_TRUE(weak.expired());
}

TEST(CABLEAuthenticatingPane, TheTitleSaysWhatToDoOnTheOtherDevice) {
    using Pane = HZCredentialRequestCABLEAuthenticatingViewController;
    EXPECT_EQ(Pane::title("App", 0, true), "Use your other device to save a passkey for “App”.");
    EXPECT_EQ(Pane::title("site", 1, false), "Use your other device to choose a passkey for “site”.");
    EXPECT_EQ(Pane::title("site", 4, false), std::nullopt);
    JWXAuthorizationPresentationContext context;
    context.serviceName = "site";
    context.isRegistrationRequest = true;
    Pane pane(context);
    ASSERT_TRUE(pane.configuration);
    EXPECT_EQ(pane.configuration->title(), "Use your other device to save a passkey for “site”.");
    EXPECT_EQ(pane.configuration->subtitle(), std::nullopt);
}

TEST(EnableBluetoothPane, TheModeAndMessageFollowTheRequestAndTheDevice) {
    JWXAuthorizationPresentationContext context;
    context.isRegistrationRequest = true;
    EXPECT_EQ(HZCredentialRequestEnableBluetoothViewController(context, std::nullopt).mode(), 0);
    context.isRegistrationRequest = false;
    EXPECT_EQ(HZCredentialRequestEnableBluetoothViewController(context, std::nullopt).mode(), 1);
    context.isRegistrationRequest = true;
    context.cableAuthenticatorURL = "FIDO:/1";
    EXPECT_EQ(HZCredentialRequestEnableBluetoothViewController(context, std::nullopt).mode(), 2);

    using Pane = HZCredentialRequestEnableBluetoothViewController;
    const auto desktop = KRTDevice::currentDevice().deviceClass();
    EXPECT_EQ(Pane::message(0, desktop), "To save a passkey on another device, your Halvo needs to have Bluetooth turned on.");
    EXPECT_EQ(Pane::message(1, desktop), "To sign in with a passkey from another device, your Halvo needs to have Bluetooth turned on.");
    EXPECT_EQ(Pane::message(2, desktop), Pane::message(2, KRTDevice::phoneDeviceClass));
    EXPECT_NE(Pane::message(2, KRTDevice::tabletDeviceClass), Pane::message(2, KRTDevice::phoneDeviceClass));
    EXPECT_TRUE(Pane::message(2, desktop)->starts_with("To sign in to another device using a passkey, your "));
    EXPECT_EQ(Pane::message(3, desktop), std::nullopt);
}

TEST(EnableBluetoothPane, TheButtonCallsTheOwnersHandlerOnly) {
    const outside::log::Activity activity("Bluetooth pane test");
    auto pane = std::make_shared<HZCredentialRequestEnableBluetoothViewController>(1, activity);
    pane->loadView();
    // The button is a confirm button sub-pane's, made with the pane's activity.
    ASSERT_TRUE(pane->confirmButtonSubPane());
    ASSERT_TRUE(pane->confirmButtonSubPane()->authorizationActivity());
    EXPECT_EQ(pane->confirmButtonSubPane()->authorizationActivity()->name(), "Bluetooth pane test");
    EXPECT_EQ(pane->confirmButtonSubPane()->paneContext(), pane->headerPaneContext());
    ASSERT_TRUE(pane->turnOnButton());
    EXPECT_EQ(pane->turnOnButton(), pane->confirmButtonSubPane()->authorizationButton());
    EXPECT_EQ(pane->turnOnButton()->buttonText(), "Turn on Bluetooth");
    pane->turnOnButton()->action();  // no handler: ignored
    int turnedOn = 0;
    pane->enableBluetoothHandler = [&] { ++turnedOn; };
    pane->turnOnButton()->action();
    EXPECT_EQ(turnedOn, 1);
    const auto& arranged = pane->paneHeaderStackView()->arrangedSubviews();
    ASSERT_GE(arranged.size(), 2u);
    EXPECT_EQ(pane->paneHeaderStackView()->spacingAfter(arranged[arranged.size() - 2].identifier), 80);
}

}  // namespace cable_panes
