/*
 * Builds the panes shown while a passkey request involves another device. Constructors reduce the
 * presentation context to a mode, a service type and a few strings, static functions turn these
 * into optional text, and viewDidLoad fills the pane's stack with them. The QR and Bluetooth panes
 * pass a button press on to a delegate or a handler. The connecting pane keeps observable state
 * instead, which its appearance calls and a timer change and its body draws. Callbacks that run
 * later hold their pane weakly, so a pane must be owned by a shared_ptr for them to act.
 */
#include "Keystile/RequestPanes/HybridTransport/HZCredentialRequestCABLEPanes.h"

#include "Keystile/RequestPanes/HZViewServiceInterfaceUtilities.h"
#include "Keystile/RequestPanes/_HZCABLEQRCodeView.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Transaction.h"

using namespace outside::ui;

namespace {

// The string table's text for `key`, the English text when the table has none; "%@" are
// filled in order.
std::string hybridText(std::string_view key, std::string_view english, std::initializer_list<std::string> arguments = {}) {
    // Looked up on the first call and kept for the process. If the bundle is not found then, the
    // English text is used from then on.
    static const auto bundle = outside::Bundle::named("Keystile");
    std::string out = bundle ? bundle->localizedString(key, english) : std::string(english);
    // Searching resumes after each inserted argument, so a "%@" inside an argument is not taken
    // for a placeholder. With "a%@" and "b", the text "%@ and %@" becomes "a%@ and b"; starting
    // again from 0 would give "ab and %@".
    std::size_t from = 0;
    for (const auto& argument : arguments) {
        const auto at = out.find("%@", from);
        // Arguments beyond the last placeholder are dropped. With too few arguments, the remaining
        // "%@" stay in the text.
        if (at == std::string::npos) break;
        out.replace(at, 2, argument);
        from = at + argument.size();
    }
    return out;
}

// The work is done with or without an activity, so a pane made without one still logs.
void logInActivity(const std::optional<outside::log::Activity>& activity, const std::function<void()>& work) {
    if (activity) activity->run(work);
    else work();
}

}  // namespace

// The QR pane.

HZCredentialRequestCABLEClientViewController::HZCredentialRequestCABLEClientViewController(const JWXAuthorizationPresentationContext& context,
                                                                                           std::shared_ptr<const HZCABLELoginChoice> loginChoice,
                                                                                           std::optional<outside::log::Activity> activity)
    : HZCredentialRequestCABLEClientViewController(
          context.isRegistrationRequest ? (context.shouldUseFallbackPasskeyUI ? 1 : 0) : 2, context.serviceName.value_or(""),
          static_cast<std::uint64_t>(context.serviceType), context.destinationSiteForCrossSiteAssertion, context.cableAuthenticatorRequirement,
          std::move(loginChoice),
          [&]() -> JWXLoginChoicePtr {
              // Without the context's permission the choice stays null, and viewDidLoad then makes
              // no security-key button.
              if (!context.shouldAllowSecurityKeysFromCABLEView) return nullptr;
              // The first match in the context's order wins, and null entries are skipped.
              for (const auto& choice : context.loginChoices)
                  if (choice && choice->loginChoiceKind() == JWXLoginChoiceKind::SecurityKeyPublicKeyCredential) return choice;
              return nullptr;
          }(),
          std::move(activity)) {}

// The constructor taking a context ends here with the mode worked out: a registration gives 1 with
// the fallback interface and 0 without it, and anything else gives 2 whatever the fallback flag
// says. Nothing is shown yet; the views are made in viewDidLoad.
HZCredentialRequestCABLEClientViewController::HZCredentialRequestCABLEClientViewController(
    std::int64_t mode, std::string serviceName, std::uint64_t serviceType, std::optional<std::string> destinationSiteForCrossSiteAssertion,
    std::int64_t cableAuthenticatorRequirement, std::shared_ptr<const HZCABLELoginChoice> loginChoice, JWXLoginChoicePtr securityKeyLoginChoice,
    std::optional<outside::log::Activity> activity)
    : HZCredentialRequestPaneViewController(false),
      mode_(mode),
      serviceName_(std::move(serviceName)),
      serviceType_(serviceType),
      destinationSiteForCrossSiteAssertion_(std::move(destinationSiteForCrossSiteAssertion)),
      cableAuthenticatorRequirement_(cableAuthenticatorRequirement),
      loginChoice_(std::move(loginChoice)),
      securityKeyLoginChoice_(std::move(securityKeyLoginChoice)),
      authorizationActivity_(std::move(activity)) {}

// Works from its arguments alone, so the wording of any combination can be had without making a
// pane. An empty result means a header without a subtitle.
std::optional<std::string> HZCredentialRequestCABLEClientViewController::subtitle(std::int64_t mode, const std::string& serviceName, std::uint64_t serviceType,
                                                                                 const std::optional<std::string>& destinationSite) {
    // Captures by reference, which holds because it is called only before subtitle returns.
    const auto signIn = [&]() -> std::optional<std::string> {
        // A destination site takes precedence over the service type. The order of the arguments
        // matters: with destination "Shop" and service "Login" the text says to sign in to “Shop”
        // using the passkey from “Login”, so swapping them would reverse the meaning.
        if (destinationSite && !destinationSite->empty())
            return hybridText("Scan this QR code with a compatible device to sign in to “%@” using your passkey from “%@”. This will allow these websites to share "
                              "information about you.",
                              "Scan this QR code with a compatible device to sign in to “%@” using your passkey from “%@”. This will allow these websites to share "
                              "information about you.",
                              {*destinationSite, serviceName});
        // The endings "(website)" and "(app)" belong to the keys only. They keep two table entries
        // apart whose English is the same, so that a translation can word them differently.
        if (serviceType == JWXAuthorizationServiceTypeWebsite)
            return hybridText("Scan this QR code with a compatible device to sign in to “%@”. (website)", "Scan this QR code with a compatible device to sign in to “%@”.",
                              {serviceName});
        if (serviceType == JWXAuthorizationServiceTypeApp)
            return hybridText("Scan this QR code with a compatible device to sign in to “%@”. (app)", "Scan this QR code with a compatible device to sign in to “%@”.",
                              {serviceName});
        return std::nullopt;
    };
    switch (mode) {
    case 0:
        if (serviceType == JWXAuthorizationServiceTypeWebsite)
            return hybridText("Scan this QR code with a compatible device to save a passkey for “%@”. (website)",
                              "Scan this QR code with a compatible device to save a passkey for “%@”.", {serviceName});
        if (serviceType == JWXAuthorizationServiceTypeApp)
            return hybridText("Scan this QR code with a compatible device to save a passkey for “%@”. (app)",
                              "Scan this QR code with a compatible device to save a passkey for “%@”.", {serviceName});
        return signIn();
    case 1:
        // The fallback interface has one wording for every service type, and a destination site
        // plays no part in it.
        return hybridText("Scan on a compatible device to save a credential for “%@”.", "Scan on a compatible device to save a credential for “%@”.", {serviceName});
    case 2:
        return signIn();
    default:
        return std::nullopt;
    }
}

void HZCredentialRequestCABLEClientViewController::viewDidLoad() {
    headerPaneContext()->addHeaderWithConfiguration(std::make_shared<HZCredentialRequestPaneHeaderConfiguration>(
        hybridText("Scan QR Code (CABLE title)", "Scan QR Code"), subtitle(mode_, serviceName_, serviceType_, destinationSiteForCrossSiteAssertion_)));

    qrCodeView_ = std::make_shared<_HZCABLEQRCodeView>(loginChoice_ ? loginChoice_->qrCodeURL().absoluteString() : std::string());
    // The holder is as high as the code and centres it.
    Element holder = HStack({Spacer(), Element(_HZCABLEQRCodeViewBody{qrCodeView_}), Spacer()}, 0).accessibilityIdentifier("HZCABLEQRCodeHolder");
    // The holder is moved into the stack, so the identifier returned here is how the next call
    // refers to it.
    const auto holderID = paneHeaderStackView()->addArrangedSubview(std::move(holder));
    // The gap of 12 points separates the code from the button below; with no button to follow,
    // none is added.
    paneHeaderStackView()->setCustomSpacing(securityKeyLoginChoice_ ? spacingBelowCodeWithSecurityKey : 0, holderID);

    if (securityKeyLoginChoice_) {
        // The pane owns the button and the button keeps its action, so a strong pointer here would
        // make a cycle that keeps both alive. The cast to this class is valid because the pointer
        // comes from this very object.
        std::weak_ptr<HZViewController> weak = weak_from_this();
        securityKeyButton_ = HZCredentialRequestSecondaryButton::buttonWithTitle(hybridText("Use Security Key", "Use Security Key"), [weak] {
            if (auto pane = std::static_pointer_cast<HZCredentialRequestCABLEClientViewController>(weak.lock())) pane->useSecurityKey();
        });
        securityKeyButton_->accessibilityIdentifier.set("HZCABLEUseSecurityKeyButton");
        // The button keeps its height when the pane is short of room.
        HZCredentialRequestSubPane buttonPane(
            Element(HZPushButtonView{securityKeyButton_}).style("verticalCompressionResistancePriority", 1000.0));
        headerPaneContext()->addSubPane(buttonPane, 0);
    }
}

// Ends in one of three ways: without a delegate it only logs, with a security-key choice it asks
// the delegate to request that credential, and without a choice it has the delegate dismiss the
// pane with an error.
void HZCredentialRequestCABLEClientViewController::useSecurityKey() {
    // Locked once and kept in a local, so the delegate stays alive through the calls below.
    auto paneDelegate = delegate.lock();
    if (!paneDelegate) {
        logInActivity(authorizationActivity_, [] { KRTOSLogAuthorization().error("Use Security Key button from AutoFill tapped but no delegate."); });
        return;
    }
    if (securityKeyLoginChoice_) {
        // The pane has nothing to do with the outcome, so the completion ignores its arguments.
        paneDelegate->requestPaneViewControllerDidRequestCredentialForLoginChoice(*this, securityKeyLoginChoice_, nullptr, [](auto, auto) {});
        return;
    }
    // viewDidLoad makes the button only when there is a choice, so this point is reached by
    // calling the method directly on a pane without one. The error ends the request instead of
    // leaving it waiting.
    logInActivity(authorizationActivity_, [] {
        KRTOSLogAuthorization().error("Use Security Key button from AutoFill tapped but no security key login choice is available. Failing request.");
    });
    paneDelegate->requestPaneViewControllerDismissWithCredential(
        *this, nullptr, JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed, "No security key can be used for this request."));
}

// The connecting pane.

void HZCredentialRequestCABLEConnectingViewController::viewDidLoad() {
    // The header stack holds nothing but its height; the spinner and its label stand over it
    // (body).
    Frame atLeast;
    // Only a minimum is set, so the height is not capped at 300 points.
    atLeast.minHeight = minimumHeaderHeight;
    paneHeaderStackView()->addArrangedSubview(Spacer().frame(atLeast).accessibilityIdentifier("HZCABLEConnectingHeight"));
}

void HZCredentialRequestCABLEConnectingViewController::viewWillAppear() {
    HZCredentialRequestPaneViewController::viewWillAppear();
    // The observable is what body draws from and what isSpinning reports, so setting it is all
    // that starting the spinner takes.
    activityIndicator_.set(ActivityIndicator{true});
}

void HZCredentialRequestCABLEConnectingViewController::viewDidAppear() {
    // A repeated call neither restarts a wait in progress nor begins another once the hint is
    // shown. body depends on this, as its appear action calls here without checking first.
    if (informativeTextTimer_ || isInformativeTextShown()) return;
    std::weak_ptr<HZViewController> weak = weak_from_this();
    // The pane holds the timer, so the timer's action holds the pane weakly; a pane that goes away
    // during the five seconds is not kept alive for the hint.
    informativeTextTimer_ = outside::dispatch::Timer::make(outside::dispatch::Queue::main(), informativeTextDelay, false, [weak] {
        auto pane = std::static_pointer_cast<HZCredentialRequestCABLEConnectingViewController>(weak.lock());
        if (!pane) return;
        // Cleared once it has fired, so hasInformativeTextTimer reports only a wait still running
        // and viewWillDisappear finds nothing to cancel.
        pane->informativeTextTimer_.reset();
        pane->showInformativeText();
    });
}

// Leaving early drops the wait, and the next viewDidAppear starts a full one: after leaving at 3
// seconds and coming back, the hint appears 5 seconds after the return. A hint already shown is
// left in place.
void HZCredentialRequestCABLEConnectingViewController::viewWillDisappear() {
    if (informativeTextTimer_) informativeTextTimer_->cancel();
    informativeTextTimer_.reset();
}

// Takes two updates on purpose. Set at full opacity in one step, the label would have no
// transparent state to fade in from.
void HZCredentialRequestCABLEConnectingViewController::showInformativeText() {
    // Added transparent; once the view has laid out with it (the next turn of the main queue),
    // it fades in with the default animation.
    informativeTextLabel_.set(InformativeTextLabel{hybridText("Make sure both devices are connected to the internet and have Bluetooth turned on.",
                                                              "Make sure both devices are connected to the internet and have Bluetooth turned on."),
                                                   0});
    std::weak_ptr<HZViewController> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak] {
        auto pane = std::static_pointer_cast<HZCredentialRequestCABLEConnectingViewController>(weak.lock());
        if (!pane) return;
        // Read again rather than carried over from the first step, so the fade applies to the
        // label as it stands now.
        auto label = pane->informativeTextLabel();
        if (!label) return;
        label->opacity = 1;
        // Only this change is made inside the animation; the earlier one, which adds the label, is
        // not.
        withAnimation([&] { pane->informativeTextLabel_.set(std::move(label)); });
    });
}

Element HZCredentialRequestCABLEConnectingViewController::body(Context& cx) const {
    Element content = HZCredentialRequestPaneViewController::body(cx);
    // Until viewDidLoad has run, the header stack lacks its minimum height, so the spinner row is
    // left off.
    if (!isViewLoaded()) return content;
    // Centred across, with the label's baseline on the view's middle: the row's middle stands
    // there, and the one-line label, centred in the row, has its baseline (ascender +
    // descender) / 2 of its face below its middle, so the row stands on twice that below it.
    const Font titleFont = HZViewServiceInterfaceUtilities::headerTitleFont();
    // For example, an ascender of 12 and a descender of -4 give a lift of 4. Padding the row by 8
    // at the bottom makes the centred block 8 taller, which raises the row by 4 and puts the
    // baseline on the middle. If the font does not resolve, the lift stays 0 and the row itself is
    // centred.
    double lift = 0;
    if (auto face = cx.environment(env::fontResolutionContext).resolve(titleFont)) lift = (face->ascender + face->descender) / 2;
    // It spins from viewWillAppear on; before, it shows its track alone.
    Element spinner = ProgressView(observe(cx, activityIndicator_).isSpinning ? std::nullopt : std::optional<double>(0))
                          .style("progressViewStyle", std::string("circular"))
                          .style("controlSize", std::string("small"))
                          .frame(smallSpinnerSide, smallSpinnerSide)
                          .accessibilityIdentifier("HZCABLEConnectingSpinner");
    Element row = HStack({std::move(spinner), Text(hybridText("Connecting…", "Connecting…")).font(titleFont)}, 4, VerticalAlignment::center)
                      .padding(EdgeInsets{0, 0, 2 * lift, 0})
                      .accessibilityIdentifier("HZCABLEConnectingRow");
    // Shown, the pane has appeared: the spinner starts and the wait for the hint begins (each
    // step does nothing when it has been taken already).
    std::weak_ptr<const HZViewController> weak = weak_from_this();
    // The row is laid over the content in a ZStack, so it takes no room in the header stack and
    // does not push other content down.
    Element centred = ZStack({std::move(content), HStack({Spacer(), std::move(row), Spacer()}, 0)}, Alignment::center()).onAppear([weak] {
        // body is const and so yields a pointer to a const pane, while the appearance methods
        // change it. Casting the const away is valid as long as the pane was not itself created
        // const.
        auto pane = std::const_pointer_cast<HZCredentialRequestCABLEConnectingViewController>(
            std::static_pointer_cast<const HZCredentialRequestCABLEConnectingViewController>(weak.lock()));
        if (!pane) return;
        // viewWillAppear has no guard of its own, so the check is made here; it keeps the base
        // class's step from running again when the spinner has already been started.
        if (!pane->isSpinning()) pane->viewWillAppear();
        pane->viewDidAppear();
    });
    // Both updates from showInformativeText arrive here: first the label with opacity 0, then the
    // same text with opacity 1. With no label, the centred row is the whole view.
    const auto label = observe(cx, informativeTextLabel_);
    if (!label) return centred;
    Font footnote;
    footnote.style = Font::Style::footnote;
    footnote.size = 11;
    const auto& margins = kDefaultLayoutMargins;
    Element hint = Text(label->text)
                       .font(footnote)
                       .foregroundStyle(Color::secondary())
                       .style("multilineTextAlignment", std::string("center"))
                       .opacity(label->opacity)
                       .padding(EdgeInsets{0, margins.leading, 0, margins.trailing})
                       .accessibilityIdentifier("HZCABLEConnectingHint");
    // The hint sits in a layer of its own, with a spacer pushing it to the bottom, so its arrival
    // does not move the spinner row.
    return ZStack({std::move(centred), VStack({Spacer(), std::move(hint)}, 0)}, Alignment::center());
}

// The authenticating pane.

std::optional<std::string> HZCredentialRequestCABLEAuthenticatingViewController::title(const std::string& serviceName, std::uint64_t serviceType,
                                                                                      bool isRegistrationRequest) {
    // Tested first, so that below this line a service that is not an app must be a website.
    if (serviceType != JWXAuthorizationServiceTypeApp && serviceType != JWXAuthorizationServiceTypeWebsite) return std::nullopt;
    const bool app = serviceType == JWXAuthorizationServiceTypeApp;
    // Only the key depends on app or website; the English text is shared, so the two differ only
    // where the string table makes them differ.
    if (isRegistrationRequest)
        return hybridText(app ? "Use your other device to save a passkey for “%@”. (app)" : "Use your other device to save a passkey for “%@”. (website)",
                          "Use your other device to save a passkey for “%@”.", {serviceName});
    return hybridText(app ? "Use your other device to choose a passkey for “%@”. (app)" : "Use your other device to choose a passkey for “%@”. (website)",
                      "Use your other device to choose a passkey for “%@”.", {serviceName});
}

// Only the name, the service type and the registration flag are taken from the context, which need
// not outlive the call.
HZCredentialRequestCABLEAuthenticatingViewController::HZCredentialRequestCABLEAuthenticatingViewController(const JWXAuthorizationPresentationContext& context)
    : HZCredentialRequestCABLEAuthenticatingViewController(context.serviceName.value_or(""), static_cast<std::uint64_t>(context.serviceType),
                                                           context.isRegistrationRequest) {}

// title is static, so it can be called here before the base class is constructed. For any other
// service type the header is made without a title.
HZCredentialRequestCABLEAuthenticatingViewController::HZCredentialRequestCABLEAuthenticatingViewController(const std::string& serviceName,
                                                                                                           std::uint64_t serviceType,
                                                                                                           bool isRegistrationRequest)
    : HZCredentialRequestBasicPaneViewController(
          HZCredentialRequestPaneHeaderConfiguration::passkeyHeaderWithTitle(title(serviceName, serviceType, isRegistrationRequest), std::nullopt)) {}

// The Bluetooth pane.

HZCredentialRequestEnableBluetoothViewController::HZCredentialRequestEnableBluetoothViewController(const JWXAuthorizationPresentationContext& context,
                                                                                                   std::optional<outside::log::Activity> activity)
    : HZCredentialRequestEnableBluetoothViewController(context.cableAuthenticatorURL ? 2 : (context.isRegistrationRequest ? 0 : 1), std::move(activity)) {}

// The mode comes from the constructor. A context with an authenticator URL gives 2 even for a
// registration, because the URL is tested first; otherwise a registration gives 0 and a sign-in 1.
// The device class is an argument, so the wording for any device can be had on any other.
std::optional<std::string> HZCredentialRequestEnableBluetoothViewController::message(std::int64_t mode, std::int64_t deviceClass) {
    const bool phone = deviceClass == KRTDevice::phoneDeviceClass;
    const bool tablet = deviceClass == KRTDevice::tabletDeviceClass;
    switch (mode) {
    case 0:
        if (phone) return hybridText("To save a passkey on another device, your Pocketa needs to have Bluetooth turned on.", "To save a passkey on another device, your Pocketa needs to have Bluetooth turned on.");
        if (tablet) return hybridText("To save a passkey on another device, your Slatea needs to have Bluetooth turned on.", "To save a passkey on another device, your Slatea needs to have Bluetooth turned on.");
        // Reached for every class that is neither phone nor tablet, so an unfamiliar device class
        // gets the computer's wording.
        return hybridText("To save a passkey on another device, your Halvo needs to have Bluetooth turned on.", "To save a passkey on another device, your Halvo needs to have Bluetooth turned on.");
    case 1:
        if (phone) return hybridText("To sign in with a passkey from another device, your Pocketa needs to have Bluetooth turned on.", "To sign in with a passkey from another device, your Pocketa needs to have Bluetooth turned on.");
        if (tablet) return hybridText("To sign in with a passkey from another device, your Slatea needs to have Bluetooth turned on.", "To sign in with a passkey from another device, your Slatea needs to have Bluetooth turned on.");
        return hybridText("To sign in with a passkey from another device, your Halvo needs to have Bluetooth turned on.", "To sign in with a passkey from another device, your Halvo needs to have Bluetooth turned on.");
    case 2:
        // Only a phone and a tablet text: a computer shows the phone's.
        if (tablet) return hybridText("To sign in to another device using a passkey, your Slatea needs to have Bluetooth turned on.", "To sign in to another device using a passkey, your Slatea needs to have Bluetooth turned on.");
        return hybridText("To sign in to another device using a passkey, your Pocketa needs to have Bluetooth turned on.", "To sign in to another device using a passkey, your Pocketa needs to have Bluetooth turned on.");
    // An unknown mode gives no message, and the header then shows its title alone.
    default:
        return std::nullopt;
    }
}

void HZCredentialRequestEnableBluetoothViewController::viewDidLoad() {
    // The message is chosen once, for the device this runs on, and is not worked out again later.
    headerPaneContext()->addHeaderWithConfiguration(std::make_shared<HZCredentialRequestPaneHeaderConfiguration>(
        hybridText("Bluetooth Off", "Bluetooth Off"), message(mode_, KRTDevice::currentDevice().deviceClass())));
    std::weak_ptr<HZViewController> weak = weak_from_this();
    // Made here rather than in the constructor, so confirmButtonSubPane and turnOnButton return
    // null until the view has loaded.
    confirmButtonSubPane_ = HZCredentialRequestConfirmButtonSubPane::make(authorizationActivity_);
    const auto& button = confirmButtonSubPane_->authorizationButton();
    button->setButtonText(hybridText("Turn on Bluetooth", "Turn on Bluetooth"));
    button->accessibilityIdentifier.set("HZTurnOnBluetoothButton");
    // The pane owns the sub-pane and through it the button, so the action holds the pane weakly to
    // avoid a cycle. Once the pane is gone, a press does nothing.
    button->addTarget([weak] {
        if (auto pane = std::static_pointer_cast<HZCredentialRequestEnableBluetoothViewController>(weak.lock())) pane->turnOnBluetooth();
    });
    // The 80 points are set on the button's sub-pane; the empty view added next brings no spacing
    // of its own.
    headerPaneContext()->addSubPane(*confirmButtonSubPane_, spacingAfterButton);
    headerPaneContext()->addEmptyViewWithSpacing(0);
}

// The handler is looked up at the moment of the press, so it may be set or replaced after
// viewDidLoad. With none set, the press has no effect; the check is needed because calling an
// empty std::function throws.
void HZCredentialRequestEnableBluetoothViewController::turnOnBluetooth() const {
    if (enableBluetoothHandler) enableBluetoothHandler();
}
