/*
 * Shows one confirm control at a time in a main stack: the continue button, an in-place biometric
 * prompt, an alert or a choice's icon. `switchToBiometricsView` rebuilds the stack for the first
 * three and `setMainIconForLoginChoice` for the icon; the button's title and action are set apart
 * from the switch. Results go to the owner, which may be absent. After a match, a processing state
 * keeps a group of minimum waits and one stored handler until
 * `finishProcessingWithCompletionHandler` ends it. Work put off to the main queue holds the pane
 * weakly, so it does not prolong the pane's life.
 */
#include "Keystile/RequestPanes/HZCredentialRequestConfirmButtonSubPane.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/RequestPanes/HZCredentialRequestConfirmButtonTestOptions.h"
#include "Keystile/RequestPanes/HZLocalAuthenticationSheetView.h"
#include "Keystile/RequestPanes/HZViewServiceInterfaceUtilities.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Desktop/FeatureFlags.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Enabled.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using SubPane = HZCredentialRequestConfirmButtonSubPane;
using outside::dispatch::Queue;

namespace {

// The brand names of this system's biometric sensors.
constexpr const char* fingerprintName = "Fingerprint";
constexpr const char* faceRecognitionName = "Face Recognition";

// The bundle is looked up once, at the first call, and kept. Without it the English text passed in
// is returned, so a label is never left empty for want of a bundle.
std::string text(const std::string& key, const std::string& english) {
    static const auto bundle = outside::Bundle::named("Keystile");
    return bundle ? bundle->localizedString(key, english) : english;
}
std::string text(const std::string& key) { return text(key, key); }

// The cast drops any fraction of a nanosecond: 0.5 becomes 500,000,000 ns.
std::chrono::nanoseconds seconds(double value) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

}  // namespace

// The result is a set of bits, so a mechanism and its password fallback are offered together; 0
// means an empty set.
unsigned HZCredentialRequestAuthenticationSheetDetails::mechanisms() const {
    using namespace outside::auth;
    switch (preferredMechanism) {
    case 0: return MechanismBiometry | MechanismPassword;
    case 1: return MechanismWatch | MechanismPassword;
    case 2: return MechanismPassword;
    default: return 0;
    }
}

void HZCredentialRequestConfirmButtonSubPane::TextLabel::setText(std::string text, bool fade) {
    // Set before the text, so that the text's change is already drawn with the transition. A later
    // call without fading turns it off again for the same label.
    fadesTextChanges.set(fade);
    // Faded in: from empty to the text, which the shown label fades between.
    if (fade) stringValue.set(std::string());
    stringValue.set(std::move(text));
}

// What the sub-pane's view draws besides the main stack: its width, the password sheet while
// it is shown, and the biometric view's layer.
struct HZCredentialRequestConfirmButtonSubPane::Model {
    // The model is shared by the pane and its view, which therefore needs no pointer to the pane
    // itself. The constructor fills this in before anything is drawn, as the view's body reads it
    // without a check for null.
    std::shared_ptr<HZCredentialRequestStackView> mainStackView;
    // Set once the sub-pane is set up in a pane context: the main stack is then as wide as
    // that context's stack.
    outside::Observable<bool> fillsPaneStackWidth{false};
    // Set from the callback that `performPasscodeOrPasswordValidation` gives the sheet controller;
    // null while no sheet is up.
    outside::Observable<std::shared_ptr<outside::auth::AuthenticationSheetController>> sheet;
    std::shared_ptr<HZViewLayer> biometricsLayer = std::make_shared<HZViewLayer>();
};

namespace {

// A label as shown.
struct ConfirmButtonLabel {
    std::shared_ptr<SubPane::TextLabel> label;
    std::string accessibilityIdentifier;
    bool operator==(const ConfirmButtonLabel&) const = default;
    Element body(Context& cx) const {
        // Only the text and the fade flag are observed. Font, colour, alignment and width are
        // plain fields read at drawing, so they are set before the label is put in a stack.
        const auto& shown = label;
        Element text = Text(observe(cx, shown->stringValue)).font(shown->font);
        if (shown->textColor) text = text.foregroundStyle(*shown->textColor);
        if (shown->alignment == SubPane::TextLabel::Alignment::center) text = text.style("multilineTextAlignment", std::string("center"));
        if (observe(cx, shown->fadesTextChanges))
            text = text.style("contentTransition", std::string("opacity")).animation(AnyTag(std::string("linear:0.15")));
        text = text.style("verticalCompressionResistancePriority", shown->verticalCompressionResistance);
        if (shown->fillsWidth) text = text.frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity));
        if (!accessibilityIdentifier.empty()) text = text.accessibilityIdentifier(accessibilityIdentifier);
        // A label that does not fill the stack's width keeps to its text's width, and the
        // centred stack centres it (the icon's label under its icon): a text on its own would
        // take the stack's whole width and draw at its leading edge.
        return shown->fillsWidth ? text : HStack({Spacer(), text, Spacer()}, 0);
    }
};

// The button's container as shown.
struct ConfirmButtonContainer {
    std::shared_ptr<SubPane::ButtonContainerView> container;
    std::shared_ptr<HZCredentialRequestButtonContinue> button;
    bool operator==(const ConfirmButtonContainer&) const = default;
    Element body(Context& cx) const {
        const auto& shown = container;
        Element content = Element(HZPushButtonView{button});
        // The indicator is laid over the button, not put in its place; `showActivityIndicator`
        // hides the button as well, so that the indicator is seen alone.
        if (observe(cx, shown->showsActivityIndicator)) {
            const double side = shown->activityIndicatorSide;
            content = ZStack({std::move(content), ProgressView().frame(side, side).accessibilityIdentifier("HZCredentialRequestConfirmButtonSubPane.activity")});
        }
        // With padding the container reaches a title margin past each side of the button;
        // without, it is held to the button's own width.
        const double margin = shown->extraWidth / 2;
        Element held = margin > 0 ? content.padding(EdgeInsets{0, margin, 0, margin}) : content.fixedSize(true, false);
        return held.accessibilityIdentifier("HZCredentialRequestConfirmButtonSubPane.buttonContainer");
    }
};

// `content` with the password sheet over it while the sheet is shown; closing it cancels it.
Element withSheet(Context& cx, const std::shared_ptr<SubPane::Model>& model, Element content) {
    // The getter and the content closure keep the sheet seen at this drawing, so they agree with
    // each other. The setter looks up the model's present sheet instead, as it may run later. It
    // only cancels that sheet and leaves the observable to the controller's callback.
    auto sheet = observe(cx, model->sheet);
    std::weak_ptr<SubPane::Model> weak = model;
    auto presented = Binding<bool>([sheet] { return sheet != nullptr; },
                                   [weak](bool shown) {
                                       auto m = weak.lock();
                                       if (shown || !m) return;
                                       if (auto s = m->sheet.get()) s->cancel();
                                   });
    return content.sheet(presented, [sheet]() -> Element { return sheet ? Element(HZLocalAuthenticationSheetView{sheet}) : Element(); });
}

struct ConfirmButtonView {
    std::shared_ptr<SubPane::Model> model;
    bool operator==(const ConfirmButtonView&) const = default;
    Element body(Context& cx) const {
        return withSheet(cx, model, Element(HZCredentialRequestStack{model->mainStackView, observe(cx, model->fillsPaneStackWidth)}));
    }
};

}  // namespace

std::shared_ptr<SubPane> SubPane::make(std::optional<outside::log::Activity> activity) { return make(std::move(activity), outside::Data{}, nullptr); }

// Panes come from `make` because the callbacks rely on `weak_from_this`, which gives an empty
// pointer unless a `shared_ptr` already owns the pane. For the same reason the constructor gives
// the button no action: the set-up methods do it afterwards.
std::shared_ptr<SubPane> SubPane::make(std::optional<outside::log::Activity> activity, outside::Data auditTokenData,
                                       std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions, bool addButtonPadding) {
    return std::shared_ptr<SubPane>(new SubPane(std::move(auditTokenData), std::move(testOptions), addButtonPadding, std::move(activity)));
}

// The model is made here, one step ahead, because the base class needs an element built on it
// before any member of this class exists.
SubPane::HZCredentialRequestConfirmButtonSubPane(outside::Data auditTokenData, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                                 bool addButtonPadding, std::optional<outside::log::Activity> activity)
    : SubPane(std::make_shared<Model>(), std::move(auditTokenData), std::move(testOptions), addButtonPadding, std::move(activity)) {}

// The base is initialised first and copies `model`, so only afterwards may `model_` take it by
// move. Biometric availability is worked out from `testOptions_`, the member, as the parameter has
// been moved from by then; the member must therefore stay declared ahead of
// `canPerformBiometricAuthentication_`. That answer is fixed for the pane's life.
SubPane::HZCredentialRequestConfirmButtonSubPane(std::shared_ptr<Model> model, outside::Data auditTokenData,
                                                 std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions, bool addButtonPadding,
                                                 std::optional<outside::log::Activity> activity)
    : HZCredentialRequestSubPane(Element(ConfirmButtonView{model})),
      model_(std::move(model)),
      auditTokenData_(std::move(auditTokenData)),
      testOptions_(std::move(testOptions)),
      addButtonPadding_(addButtonPadding),
      canPerformBiometricAuthentication_(HZCredentialRequestConfirmButtonTestOptions::isBiometricAuthenticationAvailable(testOptions_)),
      activity_(std::move(activity)),
      authorizationButton_(std::make_shared<HZCredentialRequestButtonContinue>()),
      mainStackView_(std::make_shared<HZCredentialRequestStackView>()),
      authorizationButtonContainerView_(std::make_shared<ButtonContainerView>()) {
    mainStackView_->translatesAutoresizingMaskIntoConstraints = false;
    mainStackView_->accessibilityIdentifier = "HZAuthorizationControllerContinueButton";
    mainStackView_->spacing = 0;
    mainStackView_->alignment = HZCredentialRequestStackView::Alignment::centerX;
    mainStackView_->distribution = HZCredentialRequestStackView::Distribution::fill;
    mainStackView_->verticalCompressionResistance = 1000;
    // The view reaches the stack through the model, so both must hold the same object; replacing
    // one alone would leave the pane filling a stack that is not shown.
    model_->mainStackView = mainStackView_;
    // Replaces the large size the continue button starts with. `HZPushButtonView` compares with
    // `>=`, so 3 against 2 still gives the prominent style.
    authorizationButton_->controlSize = HZCredentialRequestButton::extraLargeControlSize;
    authorizationButtonContainerView_->extraWidth = addButtonPadding_ ? 2 * HZViewServiceInterfaceUtilities::continueButtonTitleMargin() : 0;
    authorizationButtonContainerView_->buttonHeight = HZViewServiceInterfaceUtilities::continueButtonHeight();
    // The button and its container share one height, and the indicator's side is half of it: a
    // height of 30 would give an indicator of 15 by 15.
    authorizationButton_->heightConstraint = authorizationButtonContainerView_->buttonHeight;
    authorizationButtonContainerView_->activityIndicatorSide = HZViewServiceInterfaceUtilities::continueButtonHeight() / 2;
    appendToMainStack(Arranged::buttonContainer, Element(ConfirmButtonContainer{authorizationButtonContainerView_, authorizationButton_}));
}

// Adds a view to the main stack and notes its kind under the identifier the stack returns. Add
// views to the main stack through here only: one added directly has no kind, and `arrangedKinds`
// leaves it out.
void SubPane::appendToMainStack(Arranged kind, Element view) {
    mainStackKinds_.emplace_back(mainStackView_->addArrangedSubview(std::move(view)), kind);
}

Element SubPane::makeBiometricLabel(std::string text, bool fade) {
    // A new label each time, and `biometricLabel_` follows the newest one. The later texts
    // "Signing in" and "Done" are therefore written to the label made last, whether it belongs to
    // the biometric prompt or to an alert.
    biometricLabel_ = std::make_shared<TextLabel>();
    biometricLabel_->font = Font::system(14);
    biometricLabel_->alignment = TextLabel::Alignment::center;
    biometricLabel_->fillsWidth = true;
    biometricLabel_->setText(std::move(text), fade);
    return Element(ConfirmButtonLabel{biometricLabel_, "HZCredentialRequestConfirmButtonSubPane.label"});
}

// The view may still hold the model when the pane goes, so the sheet is cancelled here instead of
// being left up with no pane to act on its result.
SubPane::~HZCredentialRequestConfirmButtonSubPane() {
    if (auto sheet = model_->sheet.get()) sheet->cancel();
}

bool SubPane::shouldOverrideLocalAuthenticationForTesting() const {
    return HZCredentialRequestConfirmButtonTestOptions::shouldOverrideLocalAuthenticationForTesting(testOptions_);
}

// Asks afresh at each call, whereas the choice between prompt and password button uses the answer
// stored at construction; the two can differ if availability changes in between.
bool SubPane::isBiometricAuthenticationAvailable() const {
    return HZCredentialRequestConfirmButtonTestOptions::isBiometricAuthenticationAvailable(testOptions_);
}

// Answers in one of three ways: with an empty context at once when the test options stand in for
// the user, with a failure at once when there is no prompt, or through the prompt, which takes
// over the completion. In the first two cases `completion` runs before this method returns, so a
// caller must be ready for that.
void SubPane::performBiometricAuthentication(const BiometricPrompt& prompt, LocalAuthenticationCompletion completion) const {
    if (shouldOverrideLocalAuthenticationForTesting())
        return completion(std::make_shared<JWXLocalAuthenticationContext>(outside::Data{}), std::nullopt);
    if (!prompt) return completion(nullptr, HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "No biometric prompt can be shown."));
    prompt(std::move(completion));
}

// Goes through the views now in the stack, in their order, and looks up the kind of each. Notes
// about views removed earlier match nothing and are passed over. The first note with an identifier
// wins, so identifiers must not repeat within the pane.
std::vector<SubPane::Arranged> SubPane::arrangedKinds() const {
    std::vector<Arranged> kinds;
    for (const auto& arranged : mainStackView_->arrangedSubviews()) {
        const auto found = std::find_if(mainStackKinds_.begin(), mainStackKinds_.end(), [&](const auto& k) { return k.first == arranged.identifier; });
        if (found != mainStackKinds_.end()) kinds.push_back(found->second);
    }
    return kinds;
}

// Empty before the first label is made. Afterwards it gives the last label's text, even if that
// label has left the stack.
std::string SubPane::biometricLabelText() const { return biometricLabel_ ? biometricLabel_->stringValue.get() : std::string(); }
bool SubPane::isShowingActivityIndicator() const { return authorizationButtonContainerView_->showsActivityIndicator.get(); }
std::shared_ptr<outside::auth::AuthenticationSheetController> SubPane::presentedAuthenticationSheet() const { return model_->sheet.get(); }
Element SubPane::withAuthenticationSheet(Context& cx, Element content) const { return withSheet(cx, model_, std::move(content)); }
const std::shared_ptr<HZViewLayer>& SubPane::biometricsViewLayer() const { return model_->biometricsLayer; }

void SubPane::log(outside::log::Level level, std::string_view format, const std::optional<outside::Error>* error) const {
    const auto& handle = KRTLog::authorization();
    // Nothing is described when the level is off.
    if (!outside::log::isEnabled(handle, level)) return;
    auto write = [&] {
        // Two kinds of absence differ here: a null pointer means the message has no place for an
        // error, while a pointer to an empty optional fills the place with "(null)". The
        // description goes out as public text, so it is the privacy-preserving one that is used.
        if (error) {
            handle.log(level, format, {outside::log::Pub(*error ? lumora_privacyPreservingDescription(**error) : std::string("(null)"))});
        } else {
            handle.log(level, format);
        }
    };
    // Run inside the pane's activity when it was given one, so that the message is logged under
    // it; otherwise it is written directly.
    if (activity_) {
        activity_->run(write);
    } else {
        write();
    }
}

void SubPane::addToStackView(const std::shared_ptr<HZCredentialRequestStackView>& stack, double spacing, HZCredentialRequestPaneContext& context) {
    HZCredentialRequestSubPane::addToStackView(stack, spacing, context);
    // Kept weakly, so the pane does not hold its context alive. `setUpButtonInPaneContext` notes
    // it too, so either call is enough on its own.
    paneContext_ = context.weak_from_this();
}

void SubPane::setUpButtonInPaneContext(HZCredentialRequestPaneContext& context, std::optional<std::string> buttonTitle) {
    paneContext_ = context.weak_from_this();
    model_->fillsPaneStackWidth.set(true);
    setUpButtonWithTitle(std::move(buttonTitle));
}

void SubPane::setUpButtonWithTitle(std::optional<std::string> buttonTitle) {
    // Only a missing title becomes "Continue"; an empty string is taken as given.
    authorizationButton_->setButtonText(buttonTitle.value_or(text("Continue")));
    std::weak_ptr<SubPane> weak = weak_from_this();
    // The stored availability decides what a press does. With biometrics it only asks the owner to
    // check readiness, as the prompt in the pane does the authenticating; without them it opens
    // the password sheet after that check.
    if (canPerformBiometricAuthentication_) {
        authorizationButton_->addTarget([weak] {
            if (auto self = weak.lock()) self->selectBiometric();
        });
    } else {
        log(outside::log::Level::Info, "Biometric authentication not available. Falling back to passcode.");
        authorizationButton_->addTarget([weak] {
            if (auto self = weak.lock()) self->selectPasscodeOrPassword();
        });
    }
}

// Builds the line under the fingerprint symbol. In English, using a passkey gives "Fingerprint to
// Use Passkey" and the general case gives "Continue with Fingerprint", with the brand last. The
// button and icon states have no caption and give an empty string.
std::string SubPane::captionForVisibility(std::int64_t visibility) {
    const std::string brand = text(fingerprintName);
    switch (visibility) {
    case HZAuthenticationViewVisibilityUsePasskey: return brand + text(" to Use Passkey");
    case HZAuthenticationViewVisibilitySavePasskey: return brand + text(" to Save Passkey");
    case HZAuthenticationViewVisibilityUsePassword: return brand + text(" to Use Password");
    case HZAuthenticationViewVisibilityContinue: return text("Continue with ") + brand;
    default: return {};
    }
}

void SubPane::setAuthorizationCapabilityEnabled(bool enabled, const JWXLoginChoicePtr& loginChoice) {
    selectedLoginChoice_ = loginChoice;
    // Only a touch sensor gets the prompt from here. Other devices, and those whose biometrics
    // were not available at construction, get the button, whose action was set beforehand.
    if (deviceBiometryType() == HZBiometryType::touch && canPerformBiometricAuthentication_) {
        auto visibility = HZAuthenticationViewVisibilityContinue;
        // No choice is treated like a kind without a caption of its own and keeps the general
        // "Continue with" form.
        const auto kind = loginChoice ? loginChoice->loginChoiceKind() : JWXLoginChoiceKind::ZanticID;
        if (kind == JWXLoginChoiceKind::PlatformPublicKeyCredential) {
            // The cast yields null if the object is not of the class its kind suggests; the
            // caption is then the one for using a passkey, not for saving one.
            const auto* passkey = dynamic_cast<const JWXPlatformPublicKeyCredentialLoginChoice*>(loginChoice.get());
            visibility = passkey && passkey->isRegistrationRequest() ? HZAuthenticationViewVisibilitySavePasskey : HZAuthenticationViewVisibilityUsePasskey;
        } else if (kind == JWXLoginChoiceKind::Password) {
            visibility = HZAuthenticationViewVisibilityUsePassword;
        }
        switchToBiometricsView(visibility, true, false, {});
        return;
    }
    switchToBiometricsView(HZAuthenticationViewVisibilityContinueButton, enabled, false, {});
}

void SubPane::showContinueButton() { showContinueButtonWithTitle(text("Continue")); }

// Wraps a call to the owner as a button action. The pane owns the button and the button owns its
// action, so a strong pointer here would close a circle and keep the pane alive for ever. During
// the call `self` holds the pane, so the owner may let go of it from within. The owner is looked
// up at the press, not when the action is made.
std::function<void()> SubPane::tellOwner(std::function<void(HZCredentialRequestSubPaneConfirmButtonDelegate&, SubPane&)> call) {
    std::weak_ptr<SubPane> weak = weak_from_this();
    return [weak, call = std::move(call)] {
        auto self = weak.lock();
        if (!self) return;
        if (auto d = self->owner()) call(*d, *self);
    };
}

void SubPane::showContinueButtonWithTitle(std::string title) {
    authorizationButton_->setButtonText(std::move(title));
    // Replaces the action from `setUpButtonWithTitle`: the press now only informs the owner, and
    // neither a readiness check nor a sheet follows from the pane.
    authorizationButton_->addTarget(tellOwner([](auto& d, auto&) { d.userTappedContinueButton(); }));
    switchToBiometricsView(HZAuthenticationViewVisibilityContinueButton, true, false, {});
}

void SubPane::showContinueWithPasswordButtonWithTitle(std::string title) {
    authorizationButton_->setButtonText(std::move(title));
    // Here the owner carries out the password step itself. The button set by
    // `switchToPasswordButton` differs: it opens this pane's own sheet.
    authorizationButton_->addTarget(tellOwner([](auto& d, auto& self) { d.performPasswordAuthentication(self); }));
    switchToBiometricsView(HZAuthenticationViewVisibilityContinueButton, true, false, {});
}

void SubPane::showAuthenticationMechanismForExternalPasswordCredential() {
    // With biometrics the prompt is put in the pane and its result arrives by
    // `authenticationResult`. Without them the sheet opens at once, with no press of the button
    // and no readiness check; on success the owner gets the sheet's context.
    if (canPerformBiometricAuthentication_) {
        switchToBiometricsView(HZAuthenticationViewVisibilityUsePassword, true, false, {});
        return;
    }
    std::weak_ptr<SubPane> weak = weak_from_this();
    performPasscodeOrPasswordValidation([weak](bool success, auto context) {
        auto self = weak.lock();
        if (!self || !success) return;
        if (auto d = self->owner()) d->performAuthorization(*self, std::move(context));
    });
}

// Runs in two steps on the main queue: first the alert takes the stack, then, `alertDuration`
// seconds after it appeared, the button returns enabled. With `continueWithPassword` the button
// comes back with a new title and action; otherwise it keeps those it had.
void SubPane::showAlertContinuingWithPassword(bool continueWithPassword) {
    std::weak_ptr<SubPane> weak = weak_from_this();
    Queue::main()->async([weak, continueWithPassword] {
        auto self = weak.lock();
        if (!self) return;
        self->switchToBiometricsView(HZAuthenticationViewVisibilityContinueButton, false, true, text("Sign Up Not Completed"));
        Queue::main()->after(seconds(alertDuration), [weak, continueWithPassword] {
            // Looked up again because the pane may have gone while the alert was up; the timer
            // does not keep it.
            auto later = weak.lock();
            if (!later) return;
            if (continueWithPassword) {
                later->authorizationButton_->setButtonText(text("Sign in with Password"));
                later->authorizationButton_->addTarget(later->tellOwner([](auto& d, auto& pane) { d.performPasswordAuthentication(pane); }));
            }
            later->switchToBiometricsView(HZAuthenticationViewVisibilityContinueButton, true, false, {});
        });
    });
}

void SubPane::biometricAuthenticationFailureWithAlertString(std::string alert) {
    // The visibility names the button and `enabled` is false, so the shortcut for an existing
    // prompt is not taken and the alert replaces it. The button itself returns only with the
    // second switch below.
    switchToBiometricsView(HZAuthenticationViewVisibilityContinueButton, false, true, alert);
    std::weak_ptr<SubPane> weak = weak_from_this();
    Queue::main()->after(seconds(alertDuration), [weak] {
        if (auto self = weak.lock()) self->switchToBiometricsView(HZAuthenticationViewVisibilityContinueButton, true, false, {});
    });
}

// Takes down the prompt if there is one; repeated calls do nothing. View and container are dropped
// together, so the next prompt starts from an empty container and does not add its symbol and
// caption to old ones.
void SubPane::disableBiometricView() {
    if (!biometricsView_) return;
    // Cut off first, so that the view being turned off reports nothing further to this pane.
    biometricsView_->delegate.reset();
    std::weak_ptr<SubPane> weak = weak_from_this();
    biometricsView_->disableMechanism(biometricMechanism, [this, weak](bool success, std::optional<outside::Error> error) {
        if (success || weak.expired()) return;
        log(outside::log::Level::Error, "Error disabling biometrics UI: {}", &error);
    });
    biometricsView_.reset();
    biometricsContainerView_.reset();
}

void SubPane::showActivityIndicator() {
    authorizationButton_->isHidden.set(true);
    authorizationButtonContainerView_->showsActivityIndicator.set(true);
}

void SubPane::setMainIconForLoginChoice(const JWXLoginChoicePtr& loginChoice) {
    std::optional<std::pair<std::string, std::string>> content;
    // Only password and passkey choices have an icon. For any other kind, or for no choice, the
    // stack is still emptied and the prompt taken down, which leaves the pane blank until the next
    // switch.
    const auto kind = loginChoice ? loginChoice->loginChoiceKind() : JWXLoginChoiceKind::ZanticID;
    if (kind == JWXLoginChoiceKind::Password) content = std::make_pair(std::string("key.dots.fill"), text("Password (icon label)", "Password"));
    if (kind == JWXLoginChoiceKind::PlatformPublicKeyCredential) content = std::make_pair(std::string("person.badge.key.fill"), text("Passkey"));
    mainStackView_->removeAllArrangedSubviews();
    lastVisibility_ = HZAuthenticationViewVisibilityMainIcon;
    disableBiometricView();
    if (!content) return;
    // The stack is made from the first choice and kept.
    if (!iconStack_) {
        auto label = std::make_shared<TextLabel>();
        label->font = Font::system(14);
        label->textColor = Color::secondary();
        label->setText(content->second, false);
        iconStack_ = std::make_shared<HZCredentialRequestStackView>();
        iconStack_->translatesAutoresizingMaskIntoConstraints = false;
        iconStack_->spacing = 0;
        iconStack_->alignment = HZCredentialRequestStackView::Alignment::centerX;
        iconStack_->accessibilityIdentifier = "HZCredentialRequestConfirmButtonSubPane.icon";
        iconStack_->addArrangedSubview(Image(content->first).font(Font::system(32, Font::Weight::bold)).frame(44, 44));
        iconStack_->addArrangedSubview(Element(ConfirmButtonLabel{label, {}}));
    }
    appendToMainStack(Arranged::iconStack, Element(HZCredentialRequestStack{iconStack_}));
}

// Puts the control for `visibility` in the main stack. An alert comes before everything else, then
// the button, and what remains is the biometric prompt. Every path except the shortcut at the top
// empties the stack first, so each branch adds all it needs to show. `enabled` sets the button's
// state in the alert and button branches.
void SubPane::switchToBiometricsView(HZAuthenticationViewVisibility visibility, bool enabled, bool showAlert, const std::string& alert) {
    lastVisibility_ = visibility;
    // A prompt that is already up is kept and only has its mechanism enabled. So the first request
    // builds the prompt, and a second one, while it is still there, enables it. The caption stays
    // as built, even if the second request names another visibility.
    if (visibility != HZAuthenticationViewVisibilityContinueButton && enabled && biometricsView_) {
        enableBiometricMechanism();
        return;
    }
    // The activity indicator stands in the button's container, which is kept: once it spins,
    // it goes on spinning (and the button stays hidden) when the container comes back.
    mainStackView_->removeAllArrangedSubviews();
    if (showAlert) {
        disableBiometricView();
        appendToMainStack(Arranged::spacer, _HZStackSpacerView().frame(std::nullopt, 12));
        appendToMainStack(Arranged::alertIcon, Image("exclamationmark.circle")
                                                   .font(Font::system(44))
                                                   .style("imageScale", std::string("medium"))
                                                   .foregroundStyle(Color::red())
                                                   .frame(44, 44)
                                                   .accessibilityIdentifier("HZCredentialRequestConfirmButtonSubPane.alert"));
        appendToMainStack(Arranged::label, makeBiometricLabel(alert, true));
        // The button is not in the stack during an alert, but it keeps this state until a later
        // switch sets it again.
        authorizationButton_->isEnabled.set(enabled);
    } else if (visibility == HZAuthenticationViewVisibilityContinueButton) {
        disableBiometricView();
        appendToMainStack(Arranged::buttonContainer, Element(ConfirmButtonContainer{authorizationButtonContainerView_, authorizationButton_}));
        authorizationButton_->isEnabled.set(enabled);
    } else if (shouldOverrideLocalAuthenticationForTesting()) {
        // The test options stand in for the user: the prompt succeeds without being shown.
        authenticationResult(std::nullopt, std::nullopt, std::make_shared<outside::auth::AuthenticatedContext>());
    } else {
        if (!biometricsContainerView_) {
            biometricsContainerView_ = std::make_shared<HZCredentialRequestStackView>();
            biometricsContainerView_->translatesAutoresizingMaskIntoConstraints = false;
            biometricsContainerView_->spacing = 12;
            biometricsContainerView_->alignment = HZCredentialRequestStackView::Alignment::centerX;
        }
        // Added while still empty; the symbol and caption put in below show up because the shown
        // stack works on this same object.
        appendToMainStack(Arranged::biometricsContainer, Element(HZCredentialRequestStack{biometricsContainerView_}));
        biometricsView_ = std::make_shared<outside::auth::EmbeddedBiometricView>(biometricMechanism);
        biometricsView_->delegate = std::static_pointer_cast<EmbeddedBiometricViewDelegate>(shared_from_this());
        biometricsView_->usesFastAnimations = true;
        biometricsContainerView_->addArrangedSubview(Image("touchid").frame(44, 44).accessibilityIdentifier("HZCredentialRequestConfirmButtonSubPane.biometrics"));
        // Chooses the caption only, as the symbol is the same for all types. Face recognition
        // fades in its brand name, and a fingerprint sensor shows the sentence for the visibility.
        // With no sensor there is just the symbol, and the error is logged.
        const auto type = deviceBiometryType();
        if (type == HZBiometryType::face) {
            biometricsContainerView_->addArrangedSubview(makeBiometricLabel(text(faceRecognitionName), true));
        } else if (type != HZBiometryType::none) {
            // The fingerprint's caption shows at once.
            biometricsContainerView_->addArrangedSubview(makeBiometricLabel(captionForVisibility(visibility), false));
        } else {
            log(outside::log::Level::Error, "Asked to show biometric view without any biometrics available.");
        }
    }
}

// Enabling waits for the next turn of the main queue, and the prompt is checked again there, since
// `disableBiometricView` may have dropped it in between. A failure is only logged: the prompt
// stays in the stack and the owner is not told.
void SubPane::enableBiometricMechanism() {
    std::weak_ptr<SubPane> weak = weak_from_this();
    Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self || !self->biometricsView_) return;
        // The flag is read at each enabling, as the system's feature flags may change at any time.
        const unsigned set = outside::desktop::isFeatureEnabled(watchFeatureDomain, watchFeature) ? biometricMechanismsWithWatch
                                                                                               : biometricMechanism;
        self->biometricsView_->enableMechanism(set, [weak](bool success, std::optional<outside::Error> error) {
            auto pane = weak.lock();
            if (success || !pane) return;
            pane->log(outside::log::Level::Error, "Error enabling biometrics in credential picker: {}", &error);
        });
    });
}

void SubPane::selectBiometric() {
    // The in-place prompt does the work; the owner only hears that the user is ready.
    if (auto d = owner()) d->validateReadyForAuthorization(*this);
}

void SubPane::selectPasscodeOrPassword() {
    auto d = owner();
    // An owner that is not ready stops the sheet from opening. Without an owner there is nobody to
    // ask, so the sheet opens all the same.
    if (d && !d->validateReadyForAuthorization(*this)) return;
    std::weak_ptr<SubPane> weak = weak_from_this();
    performPasscodeOrPasswordValidation([weak](bool success, auto context) {
        auto self = weak.lock();
        if (!self || !success) return;
        if (auto owner = self->owner()) owner->performAuthorization(*self, std::move(context));
    });
}

// Shows the password sheet with the owner's texts and reports how it ended. The readiness check is
// the caller's task, as is ignoring the context when `success` is false.
void SubPane::performPasscodeOrPasswordValidation(
    std::function<void(bool success, HZCredentialRequestSubPaneConfirmButtonDelegate::AuthenticatedContext)> completion) {
    auto d = owner();
    // Without an owner the details are the default ones: empty texts and mechanism 0, which offers
    // biometrics or the password.
    const auto details = d ? d->authenticationSheetDetailsForConfirmButtonSubPane(*this) : HZCredentialRequestAuthenticationSheetDetails{};
    auto sheet = outside::auth::AuthenticationSheetController::make(details.mechanisms());
    sheet->title = details.authenticationTitle;
    sheet->message = details.authenticationMessage;
    sheet->callerName = details.callerName;
    sheet->callerIconPath = details.callerIconPath;
    sheet->companionPrompt = details.companionPrompt;
    // Both are weak, as the sheet's callbacks may outlast the pane. Showing the sheet needs only
    // the model; the pane is needed just for logging.
    std::weak_ptr<Model> model = model_;
    std::weak_ptr<SubPane> weak = weak_from_this();
    sheet->authenticate(
        [model](std::shared_ptr<outside::auth::AuthenticationSheetController> shown) {
            if (auto m = model.lock()) m->sheet.set(std::move(shown));
        },
        [weak, sheet, completion = std::move(completion)](std::optional<std::int64_t> result, std::optional<outside::Error> error) {
            auto self = weak.lock();
            if (error && self) self->log(outside::log::Level::Error, "Error in authentication sheet: {}", &error);
            // Success means that there is a result; its value is not looked at. The completion
            // runs even when the pane has gone, so callers hold their own weak pointer and check
            // it. The callback holds `sheet` so that its context can still be read here.
            if (completion) completion(result.has_value(), sheet->context());
        });
}

void SubPane::switchToPasswordButton() {
    authorizationButton_->setButtonText(text("Sign in with Password"));
    std::weak_ptr<SubPane> weak = weak_from_this();
    // Goes through the readiness check and the pane's own sheet, just as the button does on a
    // device without biometrics.
    authorizationButton_->addTarget([weak] {
        if (auto self = weak.lock()) self->selectPasscodeOrPassword();
    });
    switchToBiometricsView(HZAuthenticationViewVisibilityContinueButton, true, false, {});
}

// Sorts the prompt's outcome into three: success goes to the owner with the context, a failed
// match or a lockout changes the pane to the password button, and any other error is logged and
// reported to the owner.
void SubPane::authenticationResult(std::optional<std::int64_t>, std::optional<outside::Error> error,
                                   std::shared_ptr<outside::auth::AuthenticatedContext> context) {
    std::weak_ptr<SubPane> weak = weak_from_this();
    if (!error) {
        // Deferred because `switchToBiometricsView` calls this method itself under the test
        // options; the switch is then finished before the owner hears of the success and changes
        // the pane in turn.
        Queue::main()->async([weak, context] {
            auto self = weak.lock();
            if (!self) return;
            if (auto d = self->owner()) d->confirmButtonSubPaneDidEnterProcessingState(*self, context);
        });
        return;
    }
    // The domain is compared along with the code, since the same number may mean something else in
    // another domain. The owner is not told of these two: the user can go on with the password.
    if (error->domain == outside::auth::kBiometricErrorDomain &&
        (error->code == outside::auth::kBiometricErrorAuthenticationFailed || error->code == outside::auth::kBiometricErrorLockout)) {
        log(outside::log::Level::Info, "Biometric auth failed or locked out. Switching to passcode authentication.");
        Queue::main()->async([weak] {
            if (auto self = weak.lock()) self->switchToPasswordButton();
        });
        return;
    }
    log(outside::log::Level::Error, "Biometric auth failed with error: {}", &error);
    // Unlike the other two outcomes, this one reaches the owner directly, before the method
    // returns and on the caller's queue.
    if (auto d = owner()) d->confirmButtonSubPaneDidFailBiometry(*this, true);
}

// Starts the processing state after a match. The order matters: `beginProcessing` makes the group
// that `addMinimumWait` then joins, and without a group the wait would be skipped. If the pane has
// gone by the time this runs, `completion` is not called.
void SubPane::processBiometricMatchWithCompletionHandler(std::function<void()> completion) {
    std::weak_ptr<SubPane> weak = weak_from_this();
    Queue::main()->async([weak, completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        if (self->biometricLabel_) self->biometricLabel_->setText(text("Signing in"), true);
        self->beginProcessing(std::move(completion));
        // Every match joins its own wait, so a later match keeps "Signing in" up the full time
        // from that match too.
        if (self->deviceBiometryType() == HZBiometryType::touch) self->addMinimumWait(fingerprintMinimumProcessingTime);
    });
}

void SubPane::biometricNoMatch() { hz_shakeHorizontally(model_->biometricsLayer); }

// With no owner the name is empty, and the same holds for the watch prompt below.
std::string SubPane::localizedCallerName() {
    auto d = owner();
    return d ? d->localizedCallerNameForGlintstrip() : std::string();
}

std::string SubPane::localizedAuthWatchPrompt() {
    auto d = owner();
    return d ? d->localizedAuthWatchPrompt() : std::string();
}

std::string SubPane::callerIconBundlePath() {
    const auto& path = HZPasswordManagerIconBundlePath();
    return path ? path->string() : std::string();
}

void SubPane::beginProcessing(std::function<void()> completion) {
    // A second start keeps the first group and the first stored handler. Its own completion runs
    // at once and is not stored, so no caller waits for a handler that would never come.
    if (isProcessing()) {
        log(outside::log::Level::Info, "HZCredentialRequestConfirmButtonSubPane already in processing state, ignoring attempt.");
        if (completion) completion();
        return;
    }
    processingStateGroup_ = outside::dispatch::Group::make();
    processingStateCompletionHandler_ = std::move(completion);
}

void SubPane::addMinimumWait(double waitSeconds) {
    if (!processingStateGroup_) return;
    // The timer holds the group itself, not the pane. Each `enter` thus gets its `leave` even if
    // the pane goes or drops the group first. With waits of 1 second begun at 0 and at 0.4, the
    // group empties at 1.4.
    auto group = processingStateGroup_;
    group->enter();
    Queue::main()->after(seconds(waitSeconds), [group] { group->leave(); });
}

// Ends the processing state in a fixed order: the label says "Done", the stored handler runs, the
// remaining minimum waits pass, and then `completion` runs. The stored handler is therefore not
// held back by the waits; only `completion` is.
void SubPane::finishProcessingWithCompletionHandler(std::function<void()> completion) {
    std::weak_ptr<SubPane> weak = weak_from_this();
    Queue::main()->async([weak, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!self) return;
        // Nothing was begun, so there is nothing to wait for and the label keeps its text.
        if (!self->processingStateGroup_ && !self->processingStateCompletionHandler_) {
            if (completion) completion();
            return;
        }
        if (self->biometricLabel_) self->biometricLabel_->setText(text("Done"), true);
        // Taken out of the member before it is called, so a second finish, or one started from
        // within the handler, does not run it again.
        if (auto stored = std::exchange(self->processingStateCompletionHandler_, nullptr)) stored();
        if (!self->processingStateGroup_) {
            if (completion) completion();
            return;
        }
        // Once every wait has ended, on the main queue.
        self->processingStateGroup_->notify(Queue::main(), [weak, completion] {
            // The pane may go during the waits; `completion` is called even so. Clearing is put
            // off by one more turn of the main queue, so `completion` still runs with the group in
            // place.
            if (auto pane = weak.lock()) pane->invalidateProcessingState();
            if (completion) completion();
        });
    });
}

void SubPane::invalidateProcessingState() {
    std::weak_ptr<SubPane> weak = weak_from_this();
    // Clears in a later turn, not at once, so code already running on the main queue sees the
    // state unchanged. The handler is dropped without being called, so one that must run has to be
    // run before this, as finishing does.
    Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->processingStateGroup_.reset();
        self->processingStateCompletionHandler_ = nullptr;
    });
}
