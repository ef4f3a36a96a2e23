/*
 * Runs an authorization request's panel: it picks a first pane from the request types and login
 * choices, keeps the panes on a navigation stack, and turns what they ask for into further panes
 * or calls to the delegate. loadView makes the stack, and the methods that push or replace panes
 * do nothing before that; viewDidAppear then starts the nearby-device client or raises the account
 * alert if the context calls for it. Panes report back through the delegate methods, and results,
 * errors and cancellation leave through completeWith. The context is shared between threads under
 * contextLock_ and read as a copy, while deferred work holds the panel weakly and runs on the main
 * queue.
 */
#include "Lockwell/BrowserPanels/VXAuthorizationViewController.h"

#include <algorithm>
#include <chrono>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/RequestPanes/HZCredentialRequestPaneHeaderConfiguration.h"
#include "Keystile/RequestPanes/HZCredentialRequestSecurityKeyViewController.h"
#include "Keystile/RequestPanes/HybridTransport/HZCredentialRequestCABLEPanes.h"
#include "Lockwell/BrowserPanels/VXCredentialPickerViewController.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXSecurityKeyPublicKeyCredentialLoginChoice.h"
#include "Outside/UI/Observe.h"
#include "Outside/WiFiConfiguration/WirelessSettingsController.h"

using namespace outside::ui;

namespace {

// The wait between the answer to a PIN and the pane that follows it. A PIN request that arrives
// within it raises pinEntryAttempt_, which lets the delayed work notice that a rejection has been
// overtaken.
constexpr auto pinAnswerDelay = std::chrono::milliseconds(200);

// The English text is both the lookup key and the fallback, so a missing bundle or translation
// still gives readable text. The bundle is looked up once, at the first call.
std::string localized(const char* english) {
    static const auto bundle = outside::Bundle::named("Lockwell");
    return bundle ? bundle->localizedString(english, english) : std::string(english);
}

// Replaces the first "%@" and no later one; text without a placeholder comes back unchanged. The
// argument is not scanned again, so a "%@" inside a service name stays as it is.
std::string formatted(std::string text, const std::string& argument) {
    if (const auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, argument);
    return text;
}

// Gives -1 for a null choice or one of another type, which matches none of the kinds 0, 1 and 2
// that the callers test for.
std::int64_t credentialKindOf(const JWXLoginChoicePtr& choice) {
    const auto* key = dynamic_cast<const JWXSecurityKeyPublicKeyCredentialLoginChoice*>(choice.get());
    return key ? key->credentialKind() : -1;
}

// Goes by the choice's type, so a null choice or a registration choice counts as not external.
bool isExternalPasskey(const JWXLoginChoicePtr& choice) {
    const auto* passkey = dynamic_cast<const JWXPlatformPublicKeyCredentialLoginChoice*>(choice.get());
    return passkey && passkey->isExternal();
}

// The QR code pane for a cross-device choice; a choice that carries no link shows no code.
std::shared_ptr<HZCredentialRequestPaneViewController> makeCABLEClient(const JWXAuthorizationPresentationContext& context, const JWXLoginChoicePtr& choice,
                                                                       const outside::log::Activity& activity) {
    return std::make_shared<HZCredentialRequestCABLEClientViewController>(context, std::dynamic_pointer_cast<const HZCABLELoginChoice>(choice), activity);
}

std::size_t externalPasskeyLoginChoiceCount(const JWXAuthorizationPresentationContext& context) {
    return static_cast<std::size_t>(std::count_if(context.loginChoices.begin(), context.loginChoices.end(), isExternalPasskey));
}

}  // namespace

// Both closures share one controller, which lives as long as either of them does.
VXAuthorizationViewController::WirelessSettings VXAuthorizationViewController::WirelessSettings::system() {
    auto controller = std::make_shared<const outside::wifi::WirelessSettingsController>();
    return {[controller] { return controller->isBluetoothEnabled(); }, [controller] { controller->enableBluetooth(); }};
}

// The panel has to be owned by a shared pointer, because its queued work and callbacks take weak
// references from sharedPanel() and give up once the panel is gone.
std::shared_ptr<VXAuthorizationViewController> VXAuthorizationViewController::make(JWXAuthorizationPresentationContext presentationContext,
                                                                                   std::shared_ptr<outside::log::Activity> activity) {
    return std::make_shared<VXAuthorizationViewController>(std::move(presentationContext), std::move(activity));
}

namespace {

// The authorization service finds the panel by its name once this library is loaded.
const HZAuthorizationViewControllerClass kPanelClass{
    [](const JWXAuthorizationPresentationContext& context, const outside::log::Activity& activity) -> std::shared_ptr<HZAuthorizationPanel> {
        // The activity arrives by reference, so the panel is given an object of its own that can
        // outlive this call.
        return VXAuthorizationViewController::make(context, std::make_shared<outside::log::Activity>(activity));
    }};
// Keep this below kPanelClass: objects at namespace scope in one source file are initialized in
// order, so the class object is complete when its address is registered. The string is the lookup
// name, and renaming the C++ class does not change it.
const outside::runtime::ClassRegistrar kPanelClassRegistrar("VXAuthorizationViewController", &kPanelClass);

}  // namespace

// A null activity is replaced by a new one, so authorizationActivity_ can be dereferenced without
// a test everywhere else.
VXAuthorizationViewController::VXAuthorizationViewController(JWXAuthorizationPresentationContext presentationContext,
                                                             std::shared_ptr<outside::log::Activity> activity)
    : presentationContext_(std::move(presentationContext)),
      authorizationActivity_(activity ? std::move(activity) : std::make_shared<outside::log::Activity>("Authorization panel")) {}

// Returns a copy made under the lock, so a caller sees one consistent state while
// updateInterfaceWithLoginChoices may be replacing the choices. Two calls can give different
// choices; code that needs several fields together should take one copy and read from that.
JWXAuthorizationPresentationContext VXAuthorizationViewController::presentationContext() const {
    std::lock_guard guard(contextLock_);
    return presentationContext_;
}

bool VXAuthorizationViewController::_shouldPresentSignInWithZanticForkingAlertForLoginChoice(const JWXLoginChoiceProtocol& loginChoice) const {
    // By type, not by kind: a subclass of the registration choice counts, a choice that only
    // claims the kind does not carry the flag.
    const auto* registration = dynamic_cast<const JWXPasskeyAccountRegistrationLoginChoice*>(&loginChoice);
    return registration && registration->userHasSignInWithZanticAccountForService();
}

// Titles and cancel items.

std::optional<std::string> VXAuthorizationViewController::_presentationContextControllerTitle() const {
    const auto context = presentationContext();
    if (const auto header = context.overrideHeader) return header;
    // An exact comparison, not a bit test: a request that combines Zantic ID with another type
    // gets no title unless the context overrides the header.
    if (context.requestTypes == JWXAuthorizationRequestTypeZanticID) return localized("Sign in with Zantic");
    return std::nullopt;
}

// Replaces the pane's right items with its own cancel item; a controller that is not a request
// pane is left alone. Callers run adopt first, so loading the view is over before the items are
// set.
void VXAuthorizationViewController::setRightCancel(const std::shared_ptr<HZViewController>& pane) {
    if (auto request = std::dynamic_pointer_cast<HZCredentialRequestPaneViewController>(pane))
        pane->hz_navigationItem()->rightBarButtonItems = {request->cancelBarButtonItem()};
}

// The left-hand counterpart of setRightCancel, used for the security key panes and for the
// nearby-device panes shown after the first one. The same order applies: adopt first, then this.
void VXAuthorizationViewController::_setCancelButton(const std::shared_ptr<HZViewController>& pane) {
    if (auto request = std::dynamic_pointer_cast<HZCredentialRequestPaneViewController>(pane))
        pane->hz_navigationItem()->leftBarButtonItems = {request->cancelBarButtonItem()};
}

// Every pane needs this before it goes on the stack. The delegate is set before loading, so the
// pane can already reach the panel while its view is built. With withTitle the title is assigned
// even when there is none, which clears the pane's own; without it the pane keeps what it has.
void VXAuthorizationViewController::adopt(HZCredentialRequestPaneViewController& pane, bool withTitle) {
    pane.delegate = paneDelegate();
    if (withTitle) pane.title = _presentationContextControllerTitle();
    // Loaded before it is shown: its bar button items exist when the stack shows them.
    pane.loadView();
}

// The first pane.

bool VXAuthorizationViewController::_shouldPresentCABLEAsInitialViewControllerForRequestTypes(std::uint64_t requestTypes,
                                                                                             bool shouldAllowSecurityKeysFromCABLEView) {
    // Both comparisons are exact. Nearby device alone gives true, and nearby device with security
    // key assertion depends on the flag. One more bit, such as passkey assertion, gives false, and
    // the request goes to the picker instead.
    if (requestTypes == JWXAuthorizationRequestTypeCABLE) return true;
    if (requestTypes == (JWXAuthorizationRequestTypeCABLE | JWXAuthorizationRequestTypeSecurityKeyAssertion)) return shouldAllowSecurityKeysFromCABLEView;
    return false;
}

// May return null, which callers must test before adopting the result. configurePicker runs before
// adopt loads the view, so what it sets is in place by then.
std::shared_ptr<VXCredentialPickerViewController> VXAuthorizationViewController::makePicker(const JWXAuthorizationPresentationContext& context, bool expand) {
    auto picker = VXCredentialPickerViewController::make(context, expand, uiContextOverrides, *authorizationActivity_);
    if (picker && configurePicker) configurePicker(*picker);
    return picker;
}

// Tries the panes from the most specific to the most general: security key, nearby device, manual
// password, then the picker. The filtering below works on local copies and decides which pane is
// chosen; the picker still receives the context as it was passed in. The result is null only when
// the picker cannot be made.
std::shared_ptr<HZViewController> VXAuthorizationViewController::_initialViewControllerForPresentationContext(const JWXAuthorizationPresentationContext& context,
                                                                                                            bool expand) {
    auto requestTypes = context.requestTypes;
    auto choices = context.loginChoices;
    const auto monitor = KRTVaultringSyncingMonitor::sharedMonitor();
    // An override that is set wins over the monitor, even when it says false. The same holds for
    // canSync on the next line.
    const bool syncs = uiContextOverrides && uiContextOverrides->isVaultringSyncEnabled ? *uiContextOverrides->isVaultringSyncEnabled : monitor->isVaultringSyncEnabled();
    const bool canSync = uiContextOverrides && uiContextOverrides->canVaultringSyncBeEnabled ? *uiContextOverrides->canVaultringSyncBeEnabled
                                                                                           : monitor->canVaultringSyncBeEnabled();
    // Applies only when syncing is off and cannot be turned on either. If it could be turned on,
    // the choices stay, so that a passkey can still be offered.
    if (!syncs && !canSync) {
        // Without a syncing vaultring this device keeps no passkeys of its own.
        std::erase_if(choices, [](const JWXLoginChoicePtr& choice) {
            return choice->loginChoiceKind() == JWXLoginChoiceKind::PasskeyAccountRegistration ||
                   (choice->loginChoiceKind() == JWXLoginChoiceKind::PlatformPublicKeyCredential && !isExternalPasskey(choice));
        });
        // The passkey bits go too once no external passkey is left, because the tests below
        // compare the types exactly. For example, passkey assertion with security key assertion
        // becomes security key assertion alone and can reach the security key pane. With one
        // external passkey the bits stay and none of those tests match.
        if (externalPasskeyLoginChoiceCount(context) == 0)
            requestTypes &= ~static_cast<std::uint64_t>(JWXAuthorizationRequestTypePasskeyRegistration | JWXAuthorizationRequestTypePasskeyAssertion);
    }
    std::shared_ptr<HZCredentialRequestPaneViewController> pane;
    if (requestTypes == JWXAuthorizationRequestTypeSecurityKeyAssertion) {
        // An assertion skips the picker only for a single security key choice of kind 2. With no
        // choice, several choices, or one of kind 0 or 1, pane stays null and the code further
        // down decides.
        if (choices.size() == 1 && choices.front()->loginChoiceKind() == JWXLoginChoiceKind::SecurityKeyPublicKeyCredential && credentialKindOf(choices.front()) == 2)
            pane = HZCredentialRequestSecurityKeyViewController::make(presentationContext());
    } else if (requestTypes == JWXAuthorizationRequestTypeSecurityKeyRegistration) {
        // Registration goes straight to the security key pane, whatever choices are listed.
        pane = HZCredentialRequestSecurityKeyViewController::make(presentationContext());
    } else if (_shouldPresentCABLEAsInitialViewControllerForRequestTypes(requestTypes, context.shouldAllowSecurityKeysFromCABLEView) && !choices.empty()) {
        // The condition tests the filtered list, not the context's, because the filter may have
        // removed the last choice and front() needs one.
        pane = makeCABLEClient(presentationContext(), choices.front(), *authorizationActivity_);
    }
    if (!pane) {
        const auto own = presentationContext();
        // A proxied request with no choices has nothing to list, so the user types a password
        // instead.
        if (own.loginChoices.empty() && own.isProxiedRequest) {
            auto manual = std::make_shared<HZPasswordAuthenticationPaneViewController>(
                HZPasswordAuthenticationPaneViewControllerConfiguration(HZPasswordAuthenticationPaneViewControllerPersonaPassword, own));
            // Set in addition to the delegate that adopt assigns: the typed password comes back
            // through authenticationDelegate, other pane events through delegate.
            manual->authenticationDelegate = sharedPanel();
            pane = manual;
        } else {
            pane = makePicker(context, expand);
            // Returns before adopt, which dereferences the pane. Each caller handles null in its
            // own way.
            if (!pane) return nullptr;
        }
    }
    adopt(*pane, true);
    // Tested after adopt has loaded the pane, so a pane that set up right items of its own while
    // loading keeps them.
    if (pane->hz_navigationItem()->rightBarButtonItems.empty()) setRightCancel(pane);
    return pane;
}

// Runs work within the panel's activity, so that log lines belong to this request.
// _startCABLEClientWithLoginChoice passes a lambda that captures a local by reference, so the work
// must be finished when this returns.
void VXAuthorizationViewController::inActivity(const std::function<void()>& work) const { authorizationActivity_->run(work); }

// Logs the failure and also ends the request with requestCannotBePerformed, so the requester gets
// an answer. updateInterfaceWithLoginChoices does not use this, because a usable pane is still on
// screen there.
void VXAuthorizationViewController::reportNoViewController() {
    inActivity([] { KRTLog::authorization().error("Unable to create VXCredentialPickerViewController for credential request."); });
    completeWith(nullptr, outside::Error(std::string(JWXAuthorizationErrorDomain), static_cast<std::int64_t>(JWXAuthorizationErrorCode::requestCannotBePerformed),
                                         {{std::string(outside::ErrorKey::localizedFailureReason), outside::Value(std::string(noViewControllerFailureReason))}}));
}

void VXAuthorizationViewController::loadView() {
    // Once the view is loaded a further call changes nothing, so the panes already on the stack
    // are not replaced by a new first pane.
    if (isViewLoaded()) return;
    auto initial = _initialViewControllerForPresentationContext(presentationContext(), false);
    navigationController_ = HZNavigationController::make(initial);
    // The picker is made before the stack that holds it, so it learns of the stack only here.
    if (auto picker = std::dynamic_pointer_cast<VXCredentialPickerViewController>(initial)) picker->setNavigationController(navigationController_);
    if (!initial) reportNoViewController();
}

// These steps wait until the panel is on screen, because the first may push the Bluetooth pane
// onto the stack and the second raises an alert over the panel.
void VXAuthorizationViewController::viewDidAppear() {
    if (setWindowAccessibilityIdentifier) setWindowAccessibilityIdentifier(windowAccessibilityIdentifier);
    _startCABLEClientForSingleLoginChoiceIfNeeded();
    _presentSignInWithZanticForkingAlertIfNeeded();
}

namespace {
// 486 points wide, at most 520 high.
Frame panelFrame() {
    Frame frame;
    frame.width = VXAuthorizationViewController::panelWidth;
    frame.maxHeight = VXAuthorizationViewController::maximumPanelHeight;
    return frame;
}
}  // namespace

Element VXAuthorizationViewController::body(Context& cx) const {
    if (!navigationController_) return EmptyView();
    // Ties the body to the stack's revision, so that pushing or replacing a pane draws the panel
    // again.
    observe(cx, navigationController_->revision);
    Element content = Element(HZViewControllerView{navigationController_})
                          .frame(panelFrame())
                          .accessibilityIdentifier(windowAccessibilityIdentifier);
    // The panel's own alert, drawn over it unless its host draws alerts itself.
    const auto alert = observe(cx, presentedAlert);
    if (!alert) return content;
    std::vector<Element> actions;
    // Each action holds its own copy of respond and of its index. Answering clears presentedAlert,
    // which destroys the alert and the function stored in it, so an action must not reach back
    // into the alert.
    for (std::size_t i = 0; i < alert->buttons.size(); ++i)
        actions.push_back(Button(alert->buttons[i], [respond = alert->respond, i] {
            if (respond) respond(i);
        }));
    // Dismissed without a button, the request goes on in the pane, as the last button does.
    const std::size_t goOn = alert->buttons.empty() ? 0 : alert->buttons.size() - 1;
    // The getter can say true because this point is reached only with an alert present; the alert
    // disappears when respond clears presentedAlert and the body is built again. With the two
    // buttons of the account alert goOn is 1, the second button. With no buttons it is 0, since 0
    // - 1 would wrap around in an unsigned type.
    Binding<bool> shown([] { return true; }, [respond = alert->respond, goOn](bool on) {
        if (!on && respond) respond(goOn);
    });
    if (alert->iconFile) content = content.dialogIcon("file:" + alert->iconFile->string());
    return content.alert(alert->messageText, shown, std::move(actions), Text(alert->informativeText));
}

// The delegate is held weakly; if it is gone, the result is dropped and nothing else happens.
void VXAuthorizationViewController::completeWith(std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<outside::Error> error) {
    if (auto target = delegate.lock()) target->authorizationViewControllerDidCompleteWithCredential(*this, std::move(credential), std::move(error));
}

// If the delegate is gone nothing is asked, and completion is not run.
void VXAuthorizationViewController::askDelegate(JWXLoginChoicePtr choice, std::shared_ptr<JWXLocalAuthenticationContext> context, CredentialCompletion completion) {
    if (auto target = delegate.lock())
        target->authorizationViewControllerDidRequestCredentialForLoginChoice(*this, std::move(choice), std::move(context), std::move(completion));
}

// New login choices.

void VXAuthorizationViewController::updateInterfaceWithLoginChoices(const std::vector<JWXLoginChoicePtr>& loginChoices) {
    // An empty list is refused before anything changes, so the current choices and pane stay.
    if (loginChoices.empty()) {
        inActivity([] { KRTLog::authorization().error("Rejecting update with no login choices."); });
        return;
    }
    {
        // The lock covers the replacement alone. The interface is rebuilt later on the main queue
        // from the choices current at that time, so after two quick updates both rebuilds may
        // already show the second list.
        std::lock_guard guard(contextLock_);
        presentationContext_.updateLoginChoices(loginChoices);
    }
    std::weak_ptr<VXAuthorizationViewController> weak = sharedPanel();
    outside::dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self || !self->navigationController_) return;
        // The picker is asked for in its expanded form here, where loadView asks for the plain
        // one.
        auto pane = self->_initialViewControllerForPresentationContext(self->presentationContext(), true);
        if (!pane) {
            self->inActivity([] {
                KRTLog::authorization().error(
                    "Couldn't update interface because a new request view controller could not be created for the new login choices.");
            });
            return;
        }
        // Replaces the whole stack, so the user cannot go back to a pane built for the old
        // choices.
        self->navigationController_->setViewControllers({pane}, true);
    });
}

// Login choices chosen in a pane.

void VXAuthorizationViewController::requestPaneViewControllerDidRequestCredentialForLoginChoice(HZCredentialRequestPaneViewController&,
                                                                                               JWXLoginChoicePtr loginChoice,
                                                                                               std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                                                               CredentialCompletion completion) {
    if (!loginChoice) return;
    // Security key choices are handled by credential kind, a nearby-device choice starts the
    // client, and any other kind goes straight to the delegate with the pane's context and
    // completion.
    switch (loginChoice->loginChoiceKind()) {
    case JWXLoginChoiceKind::SecurityKeyPublicKeyCredential:
        switch (credentialKindOf(loginChoice)) {
        case 0:
            // Pushed before the delegate is asked, so that a PIN or error pane resulting from the
            // request lands above it.
            _pushSecurityKeyViewController();
            askDelegate(std::move(loginChoice), std::move(authenticatedContext), std::move(completion));
            return;
        // Kind 1 is asked for like kind 0, but the current pane stays on screen.
        case 1: askDelegate(std::move(loginChoice), std::move(authenticatedContext), std::move(completion)); return;
        case 2:
            _pushSecurityKeyViewController();
            // For kind 2 the delegate is asked only when the context allows security keys from the
            // nearby-device view. Otherwise the completion runs with neither a credential nor an
            // error, and the pane just pushed stays.
            if (presentationContext().shouldAllowSecurityKeysFromCABLEView)
                askDelegate(std::move(loginChoice), std::move(authenticatedContext), std::move(completion));
            else if (completion)
                completion(nullptr, std::nullopt);
            return;
        default: return;
        }
    case JWXLoginChoiceKind::SecurityKeyOtherAccounts:
        // The QR code pane goes first, so that the Bluetooth pane, if it is needed, is pushed
        // above it. The pane's context and completion are not used on this path.
        _pushCABLEClientViewControllerForCABLELoginChoice(loginChoice);
        _startCABLEClientWithLoginChoice(loginChoice);
        return;
    default: askDelegate(std::move(loginChoice), std::move(authenticatedContext), std::move(completion)); return;
    }
}

void VXAuthorizationViewController::requestPaneViewControllerDismissWithCredential(HZCredentialRequestPaneViewController&,
                                                                                 std::shared_ptr<const JWXCredentialProtocol> credential,
                                                                                 std::optional<outside::Error> error) {
    completeWith(std::move(credential), std::move(error));
}

// Returns true whether or not a delegate was there to take the credential; the dismissal below
// does the same.
bool VXAuthorizationViewController::requestPaneViewControllerDeliverCredentialToClient(HZCredentialRequestPaneViewController&,
                                                                                     std::shared_ptr<const JWXCredentialProtocol> credential,
                                                                                     std::optional<outside::Error> error) {
    if (auto target = delegate.lock()) target->authorizationViewControllerDeliverCredentialToClient(*this, std::move(credential), std::move(error));
    return true;
}

bool VXAuthorizationViewController::requestPaneViewControllerDismiss(HZCredentialRequestPaneViewController&) {
    if (auto target = delegate.lock()) target->authorizationViewControllerDismiss(*this);
    return true;
}

// What a pane asks for is done at once, while presentPINEntryInterface and
// presentNewPINEntryInterface go through the main queue first.
void VXAuthorizationViewController::requestPaneViewControllerRequiresPINEntryInterface(HZCredentialRequestPaneViewController&) { _presentPINEntryInterface(); }
void VXAuthorizationViewController::requestPaneViewControllerRequiresNewPINEntryInterface(HZCredentialRequestPaneViewController&) { _presentNewPINEntryInterface(); }
void VXAuthorizationViewController::requestPaneViewControllerPresentManualPasswordEntryInterface(HZCredentialRequestPaneViewController&) {
    _presentManualPasswordEntryInterface();
}
void VXAuthorizationViewController::requestPaneViewControllerPresentExpandedLoginChoiceInterface(HZCredentialRequestPaneViewController&) {
    _pushRequestPaneViewControllerWithExpandedLoginChoiceList(true);
}
void VXAuthorizationViewController::requestPaneViewControllerNeedsReload(HZCredentialRequestPaneViewController&) {
    _pushRequestPaneViewControllerWithExpandedLoginChoiceList(false);
}
void VXAuthorizationViewController::requestPaneViewControllerPresentSecurityKeyView(HZCredentialRequestPaneViewController&) { _pushSecurityKeyViewController(); }

void VXAuthorizationViewController::_cancelButtonSelected() {
    completeWith(nullptr, outside::Error(std::string(JWXAuthorizationErrorDomain), static_cast<std::int64_t>(JWXAuthorizationErrorCode::userCanceled)));
}

// Security keys.

void VXAuthorizationViewController::_pushSecurityKeyViewController() { _pushSecurityKeyViewController(HZCredentialRequestSecurityKeyViewController::make(presentationContext())); }

// An error pane takes the same path as an ordinary security key pane, so it gets the same
// delegate, title and cancel item.
void VXAuthorizationViewController::_pushSecurityKeyViewControllerWithError(std::int64_t code) {
    _pushSecurityKeyViewController(HZCredentialRequestSecurityKeyViewController::makePresentingError(presentationContext(), code));
}

// The common end of the security key paths. A null pane is ignored, and adopt comes before the
// cancel item, which exists once the pane is loaded.
void VXAuthorizationViewController::_pushSecurityKeyViewController(const std::shared_ptr<HZCredentialRequestPaneViewController>& pane) {
    if (!pane || !navigationController_) return;
    adopt(*pane, true);
    _setCancelButton(pane);
    navigationController_->pushViewController(pane, true);
}

void VXAuthorizationViewController::_pushActivateSecurityKeyAgainViewController() {
    _pushSecurityKeyViewController(HZCredentialRequestSecurityKeyViewController::make(presentationContext(), true));
}

// PIN entry.

void VXAuthorizationViewController::presentPINEntryInterface() {
    // Goes through the main queue, where the attempt counter and the stack change. The weak
    // reference lets the panel close while the work is waiting.
    std::weak_ptr<VXAuthorizationViewController> weak = sharedPanel();
    outside::dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) self->_presentPINEntryInterface();
    });
}

void VXAuthorizationViewController::presentNewPINEntryInterface() {
    std::weak_ptr<VXAuthorizationViewController> weak = sharedPanel();
    outside::dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) self->_presentNewPINEntryInterface();
    });
}

// Each call counts as one more attempt. Attempt 1 pushes a new pane. Attempt 2 or later turns a
// password pane that is already on top into its retry form, so that retries do not pile up on the
// stack. The counter is raised before the stack is tested, which also marks any rejection still
// waiting as outdated.
void VXAuthorizationViewController::_presentPINEntryInterface() {
    isPresentingNewPINEntryView_ = false;
    ++pinEntryAttempt_;
    if (!navigationController_) return;
    const auto context = presentationContext();
    if (pinEntryAttempt_ >= 2) {
        if (auto top = std::dynamic_pointer_cast<HZPasswordAuthenticationPaneViewController>(navigationController_->topViewController())) {
            top->updateWithConfiguration(HZPasswordAuthenticationPaneViewControllerConfiguration(HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyPINRetry, context));
            return;
        }
    }
    // Attempt 1 uses persona 0. A later attempt gets here only when the top pane is not a password
    // pane, and then a new pane opens directly in the retry form.
    const std::uint64_t persona = pinEntryAttempt_ > 1 ? static_cast<std::uint64_t>(HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyPINRetry) : 0;
    auto pane = std::make_shared<HZPasswordAuthenticationPaneViewController>(HZPasswordAuthenticationPaneViewControllerConfiguration(persona, context));
    adopt(*pane, true);
    pane->authenticationDelegate = sharedPanel();
    navigationController_->pushViewController(pane, false);
}

void VXAuthorizationViewController::_presentNewPINEntryInterface() {
    // Remembers which kind of PIN is being entered, because both kinds come back through the same
    // completion method. The attempt counter is left alone.
    isPresentingNewPINEntryView_ = true;
    if (!navigationController_) return;
    auto pane = std::make_shared<HZPasswordAuthenticationPaneViewController>(
        HZPasswordAuthenticationPaneViewControllerConfiguration(HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyNewPIN, presentationContext()));
    adopt(*pane, true);
    pane->authenticationDelegate = sharedPanel();
    setRightCancel(pane);
    navigationController_->pushViewController(pane, false);
}

void VXAuthorizationViewController::_presentManualPasswordEntryInterface() {
    if (!navigationController_) return;
    auto pane = std::make_shared<HZPasswordAuthenticationPaneViewController>(
        HZPasswordAuthenticationPaneViewControllerConfiguration(HZPasswordAuthenticationPaneViewControllerPersonaPassword, presentationContext()));
    // No panel title is set, so the pane keeps its own. The typed password returns through
    // authenticationDelegate and ends the request.
    adopt(*pane, false);
    pane->authenticationDelegate = sharedPanel();
    navigationController_->pushViewController(pane, false);
}

void VXAuthorizationViewController::passwordAuthenticationViewControllerCompletedWithUserEnteredPIN(HZPasswordAuthenticationPaneViewController&,
                                                                                                  const std::string& pin) {
    // After a new PIN the user is sent back to the security key at once, without waiting for the
    // delegate's answer.
    if (isPresentingNewPINEntryView_) _pushActivateSecurityKeyAgainViewController();
    auto target = delegate.lock();
    if (!target) return;
    std::weak_ptr<VXAuthorizationViewController> weak = sharedPanel();
    target->authorizationViewControllerValidateUserEnteredPIN(*this, pin, [weak](bool valid, std::optional<outside::Error> error) {
        // The answer may come on any thread; the attempt is read on the main queue, where it
        // changes.
        outside::dispatch::Queue::main()->async([weak, valid, error] {
            auto self = weak.lock();
            if (!self) return;
            // Remembered now and compared after the delay. If a PIN is rejected at attempt 1 and a
            // new request raises the counter to 2 during the wait, the numbers differ and the
            // rejection is dropped, leaving the retry pane in place.
            const auto attempt = self->pinEntryAttempt_;
            outside::dispatch::Queue::main()->after(pinAnswerDelay, [weak, valid, error, attempt] {
                auto panel = weak.lock();
                if (!panel || !panel->navigationController_) return;
                // An accepted PIN is acted on without comparing attempts.
                if (valid) {
                    // With a picker on top, for instance because new login choices replaced the
                    // stack during the wait, nothing is pushed over it.
                    if (!std::dynamic_pointer_cast<VXCredentialPickerViewController>(panel->navigationController_->topViewController()))
                        panel->_pushActivateSecurityKeyAgainViewController();
                    return;
                }
                // A newer PIN request overtook this rejection: it shows instead.
                if (panel->pinEntryAttempt_ != attempt) return;
                // Once a rejection is shown the count starts over, so the next PIN request is
                // attempt 1 again and gets a new pane. A rejection without an error is shown with
                // code 0.
                panel->pinEntryAttempt_ = 0;
                panel->_pushSecurityKeyViewControllerWithError(error ? error->code : 0);
            });
        });
    });
}

void VXAuthorizationViewController::passwordAuthenticationViewControllerCompletedWithManuallyEnteredPasswordCredential(
    HZPasswordAuthenticationPaneViewController&, std::shared_ptr<const JWXCredentialProtocol> credential) {
    completeWith(std::move(credential), std::nullopt);
}

// Error panes.

void VXAuthorizationViewController::pushOrUpdateBasicPaneViewControllerWithError(std::int64_t errorCode,
                                                                               const std::optional<std::string>& overrideUserVisibleErrorMessage) {
    const auto code = static_cast<std::uint64_t>(errorCode);
    std::weak_ptr<VXAuthorizationViewController> weak = sharedPanel();
    auto later = [](std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); };
    // Codes 4, 5, 9 and 10 push a security key pane that shows the code. Codes 6, 7 and 13 replace
    // the stack with a failure pane that uses the built-in description. Code 16 uses the caller's
    // message, which is ignored for the others. Any other code, negative ones included, changes
    // nothing.
    switch (code) {
    case 4:
    case 5:
    case 9:
    case 10:
        later([weak, errorCode] {
            if (auto self = weak.lock()) self->_pushSecurityKeyViewControllerWithError(errorCode);
        });
        return;
    case 6:
    case 7:
    case 13: {
        auto subtitle = descriptionForErrorCode(errorCode);
        later([weak, subtitle] {
            if (auto self = weak.lock()) self->_pushPlatformKeyViewControllerWithSubtitle(subtitle);
        });
        return;
    }
    case 16:
        // The message is captured by value: the parameter is a reference that may no longer be
        // valid when the main queue runs the work. Without a message the pane has no subtitle.
        later([weak, overrideUserVisibleErrorMessage] {
            if (auto self = weak.lock()) self->_pushPlatformKeyViewControllerWithSubtitle(overrideUserVisibleErrorMessage);
        });
        return;
    default: return;
    }
}

// Replaces the whole stack, unlike the security key errors, which are pushed on top: there is no
// way back from here to the pane that failed.
void VXAuthorizationViewController::_pushPlatformKeyViewControllerWithSubtitle(std::optional<std::string> subtitle) {
    if (!navigationController_) return;
    auto pane = std::make_shared<HZCredentialRequestBasicPaneViewController>(HZCredentialRequestPaneHeaderConfiguration::signInFailedErrorWithSubtitle(std::move(subtitle)));
    adopt(*pane, false);
    setRightCancel(pane);
    navigationController_->setViewControllers({pane}, true);
}

// A nearby device.

std::shared_ptr<HZCredentialRequestPaneViewController> VXAuthorizationViewController::_cableClientViewControllerWithLoginChoice(const JWXLoginChoicePtr& choice) {
    // The result is never null, even for a choice without a link, so it can be adopted and pushed
    // without a test.
    auto pane = makeCABLEClient(presentationContext(), choice, *authorizationActivity_);
    adopt(*pane, false);
    _setCancelButton(pane);
    return pane;
}

void VXAuthorizationViewController::_pushCABLEClientViewControllerForCABLELoginChoice(const JWXLoginChoicePtr& choice) {
    if (!navigationController_) return;
    navigationController_->pushViewController(_cableClientViewControllerWithLoginChoice(choice), true);
}

// When Bluetooth is off its pane is shown, but the delegate is asked right away all the same, so
// the request is already under way when the user turns Bluetooth on.
void VXAuthorizationViewController::_startCABLEClientWithLoginChoice(const JWXLoginChoicePtr& choice) {
    // An unset query counts as Bluetooth being on, so no Bluetooth pane appears.
    const bool bluetoothEnabled = !wirelessSettingsController.isBluetoothEnabled || wirelessSettingsController.isBluetoothEnabled();
    inActivity([&] { KRTLog::authorization().notice("Starting caBLE client: bluetoothEnabled: {}", {outside::log::Pub(bluetoothEnabled)}); });
    if (!bluetoothEnabled) _showEnableBluetoothViewControllerForCABLEClientWithLoginChoice(choice);
    // The completion does nothing, so whatever the delegate passes to it is not used by the panel.
    askDelegate(choice, nullptr, [](std::shared_ptr<const JWXCredentialProtocol>, std::optional<outside::Error>) {});
}

void VXAuthorizationViewController::_showEnableBluetoothViewControllerForCABLEClientWithLoginChoice(const JWXLoginChoicePtr& choice) {
    if (!navigationController_) return;
    auto pane = std::make_shared<HZCredentialRequestEnableBluetoothViewController>(presentationContext(), *authorizationActivity_);
    std::weak_ptr<VXAuthorizationViewController> weak = sharedPanel();
    // The panel is captured weakly because it owns the stack that holds this pane; a strong
    // reference would form a cycle. The choice is kept by value for the QR code pane that follows.
    pane->enableBluetoothHandler = [weak, choice] {
        if (auto self = weak.lock()) self->_enableBluetoothAndShowCABLEClientViewControllerWithLoginChoice(choice);
    };
    adopt(*pane, false);
    navigationController_->pushViewController(pane, true);
}

// Shows the QR code and turns Bluetooth on, but does not ask the delegate again:
// _startCABLEClientWithLoginChoice has already done that.
void VXAuthorizationViewController::_enableBluetoothAndShowCABLEClientViewControllerWithLoginChoice(const JWXLoginChoicePtr& choice) {
    _pushCABLEClientViewControllerForCABLELoginChoice(choice);
    inActivity([] { KRTLog::authorization().notice("Enabling Bluetooth"); });
    if (wirelessSettingsController.enableBluetooth) wirelessSettingsController.enableBluetooth();
}

// Works on the stack directly, so it must be called on the main queue. The stack is replaced,
// which removes the QR code once a device is connecting; cableClientWillAuthenticate replaces this
// pane in the same way.
void VXAuthorizationViewController::cableClientWillConnect() {
    if (!navigationController_) return;
    auto pane = std::make_shared<HZCredentialRequestCABLEConnectingViewController>();
    adopt(*pane, false);
    _setCancelButton(pane);
    navigationController_->setViewControllers({pane}, true);
}

void VXAuthorizationViewController::cableClientWillAuthenticate() {
    if (!navigationController_) return;
    auto pane = std::make_shared<HZCredentialRequestCABLEAuthenticatingViewController>(presentationContext());
    adopt(*pane, false);
    _setCancelButton(pane);
    navigationController_->setViewControllers({pane}, true);
}

// loadView has already put up the first pane for such a request, so the client is started here
// without pushing another. The first nearby-device choice is used, and without one nothing starts.
void VXAuthorizationViewController::_startCABLEClientForSingleLoginChoiceIfNeeded() {
    const auto context = presentationContext();
    if (!_shouldPresentCABLEAsInitialViewControllerForRequestTypes(context.requestTypes, context.shouldAllowSecurityKeysFromCABLEView)) return;
    const auto found = std::find_if(context.loginChoices.begin(), context.loginChoices.end(),
                                    [](const JWXLoginChoicePtr& c) { return c->loginChoiceKind() == JWXLoginChoiceKind::SecurityKeyOtherAccounts; });
    if (found != context.loginChoices.end()) _startCABLEClientWithLoginChoice(*found);
}

// The picker again.

void VXAuthorizationViewController::_pushRequestPaneViewControllerWithExpandedLoginChoiceList(bool expand) {
    auto picker = makePicker(presentationContext(), expand);
    // Failing to make the picker ends the whole request with an error, even if another pane is
    // still showing.
    if (!picker) return reportNoViewController();
    adopt(*picker, false);
    setRightCancel(picker);
    if (!navigationController_) return;
    // The expanded list goes on top, so the pane below it stays on the stack. A reload replaces
    // the stack.
    if (expand) navigationController_->pushViewController(picker, true);
    else navigationController_->setViewControllers({picker}, false);
}

void VXAuthorizationViewController::performConditionalRegistrationIfPossible() {
    // Only a picker can register conditionally; another first pane leaves the request as it is.
    auto pane = _initialViewControllerForPresentationContext(presentationContext(), false);
    // This picker is not put on the stack, so the member is what keeps it alive while it
    // registers. A first pane of another type sets the member to null, which also lets go of an
    // earlier picker.
    conditionalRegistrationViewController_ = std::dynamic_pointer_cast<VXCredentialPickerViewController>(pane);
    if (!conditionalRegistrationViewController_) return;
    conditionalRegistrationViewController_->delegate = paneDelegate();
    conditionalRegistrationViewController_->performConditionalRegistrationIfPossible();
}

// The sign-in-service conflict.

void VXAuthorizationViewController::_presentSignInWithZanticForkingAlertIfNeeded() {
    const auto context = presentationContext();
    // The size is tested first, so front() is read only when there is exactly one choice. With
    // several choices no alert is raised, even if one of them carries the flag.
    if (context.loginChoices.size() != 1 || !_shouldPresentSignInWithZanticForkingAlertForLoginChoice(*context.loginChoices.front())) return;
    std::weak_ptr<VXAuthorizationViewController> weak = sharedPanel();
    Alert alert;
    alert.messageText = localized("You Already Have an Account");
    // Without a service name the quotation marks in the text stay empty.
    alert.informativeText = formatted(localized("You have an account for “%@” that uses Sign in with Zantic."), context.serviceName.value_or(""));
    // The first location found supplies the icon; if the app is not found the alert has none.
    const auto locations = outside::desktop::Workspace::shared()->urlsForApplicationsWithBundleIdentifier(KRTTallykeepAppBundleIdentifier);
    if (!locations.empty()) alert.iconFile = locations.front();
    alert.buttons = {localized("Use Sign in with Zantic"), localized("Create New Account")};
    // Clears the alert before anything else, so it closes whichever way it is answered. Button 0
    // then ends the request with zanticSignInChosenErrorCode. Button 1, or a dismissal, which the
    // body passes on as the last button, leaves the pane in use. The weak capture avoids a cycle,
    // because the panel can hold this alert itself.
    alert.respond = [weak](std::size_t button) {
        auto self = weak.lock();
        if (!self) return;
        self->presentedAlert.set(std::nullopt);
        // The first button ends the request; any other goes on in the pane.
        if (button == 0) self->completeWith(nullptr, outside::Error(std::string(HZAuthorizationErrorDomain), zanticSignInChosenErrorCode));
    };
    // A host that sets presentAlert draws the alert itself; presentedAlert then stays empty, so
    // the body does not draw a second one.
    if (presentAlert) presentAlert(alert);
    else presentedAlert.set(std::move(alert));
}
