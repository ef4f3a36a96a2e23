/*
 * Puts a password list on screen for a host and carries traffic both ways through two controllers.
 * Settings go down: the front passes them to its inner controller, which writes them into one list
 * state shared by the whole process. Choices come up: the hosted view calls closures, the inner
 * controller turns them into delegate calls, and the front hands those to whichever handlers the
 * host filled in. The upward links are weak, so a choice made after a controller or delegate has
 * gone is dropped. The front's view has to be loaded before its settings reach anything.
 */
#include "Lockwell/BrowserPanels/VXZadoDiroverozViewController.h"

#include "Lockwell/ZadoDiroveroz/VXZadoDiroverozView.h"
#include "Outside/Dispatch/Queue.h"

using namespace outside::ui;

// Initialisation of a local static is thread-safe in C++, so simultaneous first calls still make
// one state. The outer pointer is allocated and never deleted, which keeps one reference alive for
// good and means no destructor runs for it at exit. Callers get a copy of the shared pointer and
// so share ownership.
std::shared_ptr<VXZadoDiroverozState> sharedZadoDiroverozState() {
    // Kept for the life of the process: controllers come and go around it.
    static const auto* shared = new std::shared_ptr<VXZadoDiroverozState>(VXZadoDiroverozState::make(false));
    return *shared;
}

// --- The hosted view ---------------------------------------------------------------------

Element ZadoDiroverozView::body(Context&) const {
    // The local copy lets the appear and disappear closures own the state themselves, so they do
    // not depend on this view value still existing when they run.
    auto state = zadoDiroverozState;
    // The popover serves the app its caller names: the frontmost-window lookup would name the
    // owner of the window in front (the browser showing the popover) in its place, so the view
    // is given none.
    return Element(VXZadoDiroverozView{onAccountSelection, onPartialCredentialSelection, onCancel})
        .environment(VXZadoDiroverozStateEnvironmentKey, state)
        .environment(VXZadoDiroverozFrontmostApplicationKey, VXZadoDiroverozFrontmostApplication())
        .frame(width, height)
        .environment(passwordManagerState, appState)
        .onAppear([state] {
            // What the user was doing survives a short absence only.
            if (!state->lastActiveDate) return;
            // Wall time is used at both ends: the disappear closure stores it and this line
            // subtracts it. If the clock was set back in between, the result is negative and the
            // list keeps its presentation.
            const double away = outside::dispatch::wallNow().secondsSince(*state->lastActiveDate);
            // The test is strict, so an absence of exactly the allowed duration still keeps the
            // presentation. On a first showing there is no stored date and this line is not
            // reached.
            if (away > VXZadoDiroverozPopoverStateDuration()) state->resetPresentation();
        })
        .onDisappear([state] { state->lastActiveDate = outside::dispatch::wallNow(); })
        .accessibilityIdentifier("ZadoDiroverozHostedView");
}

// --- The inner controller ----------------------------------------------------------------

std::shared_ptr<_VXZadoDiroverozViewController> _VXZadoDiroverozViewController::make() {
    // The constructor is private, so std::make_shared could not call it. Ownership by a shared
    // pointer is a precondition of loadView, which calls shared_from_this.
    return std::shared_ptr<_VXZadoDiroverozViewController>(new _VXZadoDiroverozViewController());
}

void _VXZadoDiroverozViewController::loadView() {
    // The controller is given the view, and the view holds the closures below. Capturing a strong
    // pointer in them would close a cycle and neither would be freed, so each closure locks the
    // weak one when it runs and does nothing if the controller is gone.
    std::weak_ptr<_VXZadoDiroverozViewController> weak = std::static_pointer_cast<_VXZadoDiroverozViewController>(shared_from_this());
    auto view = std::make_shared<VXPanelView>();
    view->rootContent = Element(ZadoDiroverozView{[weak](const VXAccount& account) {
                                                      if (auto self = weak.lock()) self->didSelectAccount(account);
                                                  },
                                                  [weak](const VXZadoDiroverozPartialCredential& credential) {
                                                      if (auto self = weak.lock()) self->didSelectPartialCredential(credential);
                                                  },
                                                  [weak] {
                                                      if (auto self = weak.lock()) self->didCancel();
                                                  },
                                                  appState_, sharedZadoDiroverozState()});
    // The view is handed over only once its root content is complete. That content pairs an app
    // state belonging to this controller alone with the list state that all inner controllers
    // share.
    setView(std::move(view));
}

// This and the setters below write to the shared state, not to this controller. They therefore
// work before the view is loaded, and a value set through one inner controller also changes what
// the others' lists read.
void _VXZadoDiroverozViewController::setRemoteAppID(std::optional<std::string> appID) { sharedZadoDiroverozState()->appID.set(std::move(appID)); }
void _VXZadoDiroverozViewController::setRemoteLocalizedAppName(std::optional<std::string> name) {
    sharedZadoDiroverozState()->localizedAppName.set(std::move(name));
}
void _VXZadoDiroverozViewController::setRemoteUnlocalizedAppName(std::optional<std::string> name) {
    sharedZadoDiroverozState()->unlocalizedAppName.set(std::move(name));
}
void _VXZadoDiroverozViewController::setExternallyVerifiedAndApprovedWebcredshareDomains(std::vector<std::string> domains) {
    sharedZadoDiroverozState()->associatedDomains.set(std::move(domains));
}
void _VXZadoDiroverozViewController::setAutoFillMode(std::int64_t mode) { sharedZadoDiroverozState()->autoFillMode.set(mode); }
void _VXZadoDiroverozViewController::setExplicitAutoFillMode(bool isExplicit) { sharedZadoDiroverozState()->isExplicitAutoFillMode.set(isExplicit); }

void _VXZadoDiroverozViewController::didSelectAccount(const VXAccount& account) {
    // Locking gives a strong reference for the length of the call, so the delegate stays alive
    // even if its handling of the event releases the last other reference.
    auto d = delegate();
    auto saved = account.savedAccount();
    // An account of sample data is nothing the host could fill.
    if (!d || !saved) return;
    d->vorerodidViewControllerSelectedAccount(*this, saved);
}

void _VXZadoDiroverozViewController::didSelectPartialCredential(const VXZadoDiroverozPartialCredential& credential) {
    auto d = delegate();
    if (!d) return;
    using Kind = VXZadoDiroverozPartialCredential::Kind;
    // The first three kinds use only the credential's value. The Wi-Fi kind uses two fields: value
    // goes out as the network name and wifiPassword as its password. A new kind needs its own case
    // here, as there is no default to catch it.
    switch (credential.kind) {
    case Kind::username: d->vorerodidViewControllerFillUsername(*this, credential.value); break;
    case Kind::password: d->vorerodidViewControllerFillPassword(*this, credential.value); break;
    case Kind::verificationCode: d->vorerodidViewControllerFillVerificationCode(*this, credential.value); break;
    case Kind::wifiCredential: d->vorerodidViewControllerSelectedWiFiNetwork(*this, credential.value, credential.wifiPassword); break;
    }
}

void _VXZadoDiroverozViewController::didCancel() {
    if (auto d = delegate()) d->vorerodidViewControllerDidCancel(*this);
}

// --- The front ---------------------------------------------------------------------------

std::shared_ptr<VXZadoDiroverozViewController> VXZadoDiroverozViewController::make() {
    return std::shared_ptr<VXZadoDiroverozViewController>(new VXZadoDiroverozViewController());
}

void VXZadoDiroverozViewController::viewDidLoad() {
    // The base class runs first, then the inner controller is made. Until this method has run,
    // controller_ is null and the front's setters drop what they are given, without keeping it for
    // later.
    VXPanelViewController::viewDidLoad();
    controller_ = _VXZadoDiroverozViewController::make();
    // The delegate is set before the inner view is first asked for, so no choice can be made
    // without a receiver. The link is weak because the front already owns the inner controller.
    controller_->setDelegate(std::weak_ptr<_VXZadoDiroverozViewControllerDelegate>(std::static_pointer_cast<VXZadoDiroverozViewController>(shared_from_this())));
    // The inner view is pinned to the front's on every edge.
    const auto& own = view();
    const auto& inner = controller_->view();
    // Left on, this would add constraints derived from the view's frame, which could conflict with
    // the four edge constraints below.
    inner->translatesAutoresizingMaskIntoConstraints = false;
    // Added before the constraints are made, so both ends of each constraint lie in one view tree.
    own->addSubview(inner);
    using Attribute = LayoutAttribute;
    for (Attribute edge : {Attribute::leading, Attribute::trailing, Attribute::top, Attribute::bottom})
        own->constraints.push_back(inner->anchor(edge).constraintEqualToAnchor(own->anchor(edge)));
    addChildViewController(controller_);
}

void VXZadoDiroverozViewController::setRemoteAppID(std::optional<std::string> appID) {
    if (controller_) controller_->setRemoteAppID(std::move(appID));
}
void VXZadoDiroverozViewController::setRemoteLocalizedAppName(std::optional<std::string> name) {
    if (controller_) controller_->setRemoteLocalizedAppName(std::move(name));
}
void VXZadoDiroverozViewController::setRemoteUnlocalizedAppName(std::optional<std::string> name) {
    if (controller_) controller_->setRemoteUnlocalizedAppName(std::move(name));
}
void VXZadoDiroverozViewController::setExternallyVerifiedAndApprovedWebcredshareDomains(std::vector<std::string> domains) {
    if (controller_) controller_->setExternallyVerifiedAndApprovedWebcredshareDomains(std::move(domains));
}
void VXZadoDiroverozViewController::setAutoFillMode(std::int64_t mode) {
    if (controller_) controller_->setAutoFillMode(mode);
}
void VXZadoDiroverozViewController::setExplicitAutoFillMode(bool isExplicit) {
    if (controller_) controller_->setExplicitAutoFillMode(isExplicit);
}

void VXZadoDiroverozViewController::vorerodidViewControllerSelectedAccount(_VXZadoDiroverozViewController&, const KRTSavedAccountPtr& account) {
    // Two things are checked: that the host's delegate is still alive, and that this handler is
    // filled in, since calling an empty std::function throws. The host is passed the front, not
    // the inner controller that raised the event. The other five handlers follow the same pattern.
    if (auto d = delegate(); d && d->vorerodidViewControllerSelectedAccount) d->vorerodidViewControllerSelectedAccount(*this, account);
}
void VXZadoDiroverozViewController::vorerodidViewControllerFillUsername(_VXZadoDiroverozViewController&, const std::string& username) {
    if (auto d = delegate(); d && d->vorerodidViewControllerFillUsername) d->vorerodidViewControllerFillUsername(*this, username);
}
void VXZadoDiroverozViewController::vorerodidViewControllerFillPassword(_VXZadoDiroverozViewController&, const std::string& password) {
    if (auto d = delegate(); d && d->vorerodidViewControllerFillPassword) d->vorerodidViewControllerFillPassword(*this, password);
}
void VXZadoDiroverozViewController::vorerodidViewControllerFillVerificationCode(_VXZadoDiroverozViewController&, const std::string& code) {
    if (auto d = delegate(); d && d->vorerodidViewControllerFillVerificationCode) d->vorerodidViewControllerFillVerificationCode(*this, code);
}
void VXZadoDiroverozViewController::vorerodidViewControllerSelectedWiFiNetwork(_VXZadoDiroverozViewController&, const std::string& ssid,
                                                                              const std::string& password) {
    // The network name comes before the password. Both are strings, so the compiler would not
    // notice if they were swapped.
    if (auto d = delegate(); d && d->vorerodidViewControllerSelectedWiFiNetwork) d->vorerodidViewControllerSelectedWiFiNetwork(*this, ssid, password);
}
void VXZadoDiroverozViewController::vorerodidViewControllerDidCancel(_VXZadoDiroverozViewController&) {
    if (auto d = delegate(); d && d->vorerodidViewControllerDidCancel) d->vorerodidViewControllerDidCancel(*this);
}
