/*
 * Offers a site's saved passwords and passkeys, and optionally a security key, in one sign-in
 * window and reports a single outcome for each request. presentPasskeyRequest builds the list of
 * choices, opens the panel and makes the picker its delegate. A saved choice is answered from the
 * account store, while a security key choice starts a ceremony whose PIN requests pass between the
 * key and the panel through pinAnswer_ and pinVerdict_. Success, dismissal and completion by the
 * panel converge on finish, which lets only the first of them through. A failed key ceremony
 * leaves the panel open so that another can start.
 */
#include "Hosts/Browser/BrowserCredentialPicker.h"

#include "Keystile/RequestPanes/HZNavigationController.h"
#include "Keystile/RequestPanes/HZPasswordAuthenticationPaneViewController.h"
#include "Lockwell/BrowserPanels/VXAuthorizationViewController.h"
#include "Lockwell/BrowserPanels/VXCredentialPickerViewController.h"
#include "Outside/Crypto/Random.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXSecurityKeyPublicKeyCredentialLoginChoice.h"
#include "Outside/UI/Observe.h"

namespace ui = outside::ui;
namespace wev = outside::wev;

namespace lumora::browser {

namespace {

bool isForHost(const KRTSavedAccount& account, const std::string& host) {
    if (account.isRecentlyDeleted() || account.userIsNeverSaveMarker()) return false;
    if (const auto& party = account.passkeyRelyingPartyID(); party && party->rawValue == host) return true;
    for (const auto& site : account.sites())
        if (site == host) return true;
    return false;
}

// The panel, drawn again whenever its stack changes.
struct PanelView {
    std::shared_ptr<VXAuthorizationViewController> panel;
    // Equality is that of the pointer: two views are equal when they show the same panel object,
    // whatever pane that panel has on top.
    bool operator==(const PanelView&) const = default;
    ui::Element body(ui::Context& cx) const { return panel ? panel->body(cx) : ui::EmptyView(); }
};

// A security key choice: a key not read yet, to sign in with.
constexpr std::int64_t kSecurityKeyToSignInWith = 2;

// The authorization panel, which tells the host when it brings up its security key pane, from
// the picker's choice or its other options: the ceremony with the keys starts then.
class BrowserAuthorizationPanel final : public VXAuthorizationViewController {
public:
    // securityKeyChosen is called without a check, so it must not be empty. It can run more than
    // once for a request, since both overrides below call it; startSecurityKeyCeremony ignores
    // repeats while a ceremony is under way.
    BrowserAuthorizationPanel(JWXAuthorizationPresentationContext context, std::function<void()> securityKeyChosen)
        : VXAuthorizationViewController(std::move(context)), securityKeyChosen_(std::move(securityKeyChosen)) {}

    void requestPaneViewControllerDidRequestCredentialForLoginChoice(HZCredentialRequestPaneViewController& pane, JWXLoginChoicePtr loginChoice,
                                                                    std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                                    CredentialCompletion completion) override {
        // The kind is read before the call below, because loginChoice is moved into it and is null
        // afterwards.
        const bool securityKey = loginChoice && loginChoice->loginChoiceKind() == JWXLoginChoiceKind::SecurityKeyPublicKeyCredential;
        VXAuthorizationViewController::requestPaneViewControllerDidRequestCredentialForLoginChoice(pane, std::move(loginChoice), std::move(authenticatedContext),
                                                                                                   std::move(completion));
        if (securityKey) securityKeyChosen_();
    }
    void requestPaneViewControllerPresentSecurityKeyView(HZCredentialRequestPaneViewController& pane) override {
        VXAuthorizationViewController::requestPaneViewControllerPresentSecurityKeyView(pane);
        securityKeyChosen_();
    }

private:
    std::function<void()> securityKeyChosen_;
};

// What the person sees after a wrong PIN: the pane's own words and the retries the key has left.
std::string wrongPINSubtitle(std::uint64_t remainingRetries) {
    // With 1 retry the text ends in "1 attempt left.", with 3 in "3 attempts left."; with 0 no
    // count is added.
    std::string text = HZPasswordAuthenticationPaneViewControllerConfiguration::defaultSubtitle(HZPasswordAuthenticationPaneViewControllerPersonaSecurityKeyPINRetry)
                           .value_or("The PIN you entered was incorrect.");
    if (remainingRetries == 0) return text;  // the key does not tell
    return text + " " + std::to_string(remainingRetries) + (remainingRetries == 1 ? " attempt left." : " attempts left.");
}

void wipe(std::string& secret) {
    // Wipes the whole capacity, not just the size: a moved-from or shortened string can have size
    // 0 and still hold old characters in its buffer. clear() alone would leave those bytes in
    // memory.
    outside::crypto::secureWipe(secret.data(), secret.capacity());
    secret.clear();
}

}  // namespace

// The delegate of one ceremony of the web authentication panel, which hands its requests to
// the picker on the main queue.
class BrowserCredentialPicker::SecurityKeyCeremony final : public wev::WevWebAuthenticationPanelDelegate {
public:
    // The picker owns the ceremony, so the ceremony refers back weakly; a strong pointer would
    // keep both alive for good.
    explicit SecurityKeyCeremony(std::weak_ptr<BrowserCredentialPicker> picker) : picker_(std::move(picker)) {}
    std::shared_ptr<wev::WevWebAuthenticationPanel> panel;

    // Updates are only noted here. securityKeyCeremonyEnded reads the two flags once the key has
    // failed, to choose which error the panel shows; other updates are ignored.
    void panelUpdate(wev::WevWebAuthenticationPanel&, std::int64_t update) override {
        auto picker = picker_.lock();
        if (!picker) return;
        if (update == wev::kUpdatePINBlocked) picker->pinBlocked_ = true;
        if (update == wev::kUpdateNoCredentialsFound) picker->noCredentialOnKey_ = true;
    }
    void panelSelectAssertionResponse(wev::WevWebAuthenticationPanel&, std::vector<std::shared_ptr<wev::WevAssertionResponse>> responses, std::int64_t,
                                      std::function<void(std::shared_ptr<wev::WevAssertionResponse>)> completion) override {
        // The key's first credential for the site.
        completion(responses.empty() ? nullptr : responses.front());
    }
    void panelDismiss(wev::WevWebAuthenticationPanel&, std::int64_t) override {}
    void panelRequestLAContext(wev::WevWebAuthenticationPanel&, std::function<void(std::shared_ptr<JWXLocalAuthenticationContext>)> completion) override {
        completion(nullptr);
    }
    // With the picker gone nobody can type a PIN, so the completion gets an empty one at once
    // rather than being left uncalled.
    void panelRequestPIN(wev::WevWebAuthenticationPanel&, std::uint64_t remainingRetries, std::function<void(std::string)> completion) override {
        auto picker = picker_.lock();
        if (!picker) return completion(std::string());
        picker->askForPIN(remainingRetries, std::move(completion));
    }
    // An assertion never sets a PIN: an empty answer ends that ceremony.
    void panelRequestNewPIN(wev::WevWebAuthenticationPanel&, std::uint64_t, std::function<void(std::string)> completion) override { completion(std::string()); }

private:
    std::weak_ptr<BrowserCredentialPicker> picker_;
};

// The picker has to be owned by a shared_ptr: its callbacks rely on weak_from_this, and
// shared_from_this throws when there is no such owner.
std::shared_ptr<BrowserCredentialPicker> BrowserCredentialPicker::make(std::shared_ptr<KRTSavedAccountStore> store) {
    return std::shared_ptr<BrowserCredentialPicker>(new BrowserCredentialPicker(std::move(store)));
}

ui::Scene BrowserCredentialPicker::scene() {
    // The scene's closure may outlive the picker, so it holds it weakly. It gives an empty element
    // when the picker is gone or no request has a panel.
    std::weak_ptr<BrowserCredentialPicker> weak = weak_from_this();
    return ui::Scene::WindowGroup("Sign In", kSceneID, [weak] {
        auto self = weak.lock();
        return self && self->panel_ ? ui::Element(PanelView{self->panel_}) : ui::Element();
    });
}

// Returns false, before any state of an earlier request is touched, when there is neither a saved
// account nor permission to use a security key. Otherwise it replaces the earlier request and
// returns true once the panel is up; the result follows later through onFinished.
bool BrowserCredentialPicker::presentPasskeyRequest(const std::string& host, PasskeyRequest request) {
    JWXAuthorizationPresentationContext context;
    context.requestTypes = JWXAuthorizationRequestTypePasskeyAssertion | JWXAuthorizationRequestTypePassword;
    context.isPasskeyRequest = true;
    context.platformUserVerificationPreference = "preferred";
    context.serviceType = JWXAuthorizationServiceTypeWebsite;
    context.serviceName = host;
    for (const auto& account : store_->savedAccounts()) {
        if (!isForHost(*account, host)) continue;
        const std::string user = account->user().value_or("");
        // The passkey is tested first and the password only in the else branch, so an account with
        // both adds one choice, the passkey. An account with neither adds none.
        if (account->passkeyRelyingPartyID()) {
            context.loginChoices.push_back(std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(
                JWXPlatformPublicKeyCredentialLoginChoice::Fields{host, user, "Tallykeep", std::nullopt, std::nullopt, false}));
        } else if (account->hasPasswordCredential()) {
            context.loginChoices.push_back(std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{host, user, std::nullopt}));
        }
    }
    // Counted before the security key choice is appended, so it covers saved accounts alone. With
    // two accounts and security keys allowed, saved is 2 while loginChoices ends up with 3
    // entries.
    const std::size_t saved = context.loginChoices.size();
    if (saved == 0 && !request.allowsSecurityKeys) {
        report("Passkeys: nothing saved for " + host + " to offer");
        return false;
    }
    // Copied at this point so that the local account list leaves out the security key choice added
    // below.
    context.localAccountLoginChoices = context.loginChoices;
    if (request.allowsSecurityKeys) {
        // With nothing saved the security key is all there is: its pane comes first.
        context.requestTypes = saved ? context.requestTypes | JWXAuthorizationRequestTypeSecurityKeyAssertion : JWXAuthorizationRequestTypeSecurityKeyAssertion;
        context.loginChoices.push_back(std::make_shared<JWXSecurityKeyPublicKeyCredentialLoginChoice>(kSecurityKeyToSignInWith));
    }
    // Clears what the previous request left. Without this an old chosenUser_ would be reported for
    // the new request, and a finished_ still true would make finish and startSecurityKeyCeremony
    // return at once.
    chosenUser_.reset();
    finished_ = false;
    if (ceremony_ && ceremony_->panel) ceremony_->panel->cancel();
    ceremony_.reset();
    // The old PIN callbacks are dropped without being called, as they belong to the request being
    // replaced.
    pinAnswer_ = nullptr;
    pinVerdict_ = nullptr;
    std::weak_ptr<BrowserCredentialPicker> weak = weak_from_this();
    // The picker owns the panel, so the closures stored in the panel capture the picker weakly to
    // avoid an ownership cycle.
    panel_ = std::make_shared<BrowserAuthorizationPanel>(std::move(context), [weak] {
        if (auto self = weak.lock()) self->startSecurityKeyCeremony();
    });
    panel_->configurePicker = [](VXCredentialPickerViewController& picker) {
        // The vendor sign-in's provider shows its view for the panel's window.
        picker.windowIdentifier = std::string(kSceneID);
    };
    panel_->delegate = shared_from_this();
    panel_->setWindowAccessibilityIdentifier = [weak](const std::string& identifier) {
        if (auto self = weak.lock()) self->panels_.name(kSceneID, identifier);
    };
    panel_->loadView();
    report("Passkeys: the credential picker offers " + std::to_string(saved) + " saved credential(s) for " + host +
           (request.allowsSecurityKeys ? " and a security key" : ""));
    panels_.open(kSceneID, static_cast<int>(VXAuthorizationViewController::panelWidth), 360);
    panel_->viewDidAppear();
    if (auto picker = std::dynamic_pointer_cast<VXCredentialPickerViewController>(panel_->navigationController()->topViewController())) picker->viewDidAppear();
    // With a key as the only choice there is nothing to pick, so the ceremony starts right away.
    // If the panel has already started it, this call does nothing.
    if (request.allowsSecurityKeys && saved == 0) startSecurityKeyCeremony();
    return true;
}

void BrowserCredentialPicker::authorizationViewControllerDidRequestCredentialForLoginChoice(HZAuthorizationPanel&, JWXLoginChoicePtr loginChoice,
                                                                                           std::shared_ptr<JWXLocalAuthenticationContext>,
                                                                                           CredentialCompletion completion) {
    // Stays empty for a choice that is neither a password nor a passkey, and for a null choice,
    // since dynamic_cast of null gives null.
    std::string user;
    if (const auto* password = dynamic_cast<const JWXPasswordLoginChoice*>(loginChoice.get())) user = password->username();
    else if (const auto* passkey = dynamic_cast<const JWXPlatformPublicKeyCredentialLoginChoice*>(loginChoice.get())) user = passkey->userVisibleName();
    chosenUser_ = user;
    const auto host = panel_ ? panel_->presentationContext().serviceName.value_or("") : std::string();
    // A password comes from the store; a passkey's signature is the authentication agent's,
    // which this host does not run: the choice itself is the answer.
    std::shared_ptr<const JWXCredentialProtocol> credential;
    // Takes the first account for the host that has this user name and a stored password. An
    // account without a user name counts as "", the same value its choice was given in
    // presentPasskeyRequest. If none fits, the completion receives a null credential and no error.
    for (const auto& account : store_->savedAccounts()) {
        if (isForHost(*account, host) && account->user().value_or("") == user && account->password()) {
            credential = std::make_shared<JWXPasswordCredential>(user, *account->password());
            break;
        }
    }
    if (completion) completion(credential, std::nullopt);
}

void BrowserCredentialPicker::authorizationViewControllerDidCompleteWithCredential(HZAuthorizationPanel&, std::shared_ptr<const JWXCredentialProtocol>,
                                                                                  std::optional<outside::Error> error) {
    // An error is reported only if nothing was chosen. Once a choice was made it stands as the
    // result, even if the panel completes with an error because no credential came with it.
    finish(error && !chosenUser_ ? Outcome{std::nullopt, error, nullptr} : Outcome{chosenUser_, std::nullopt, nullptr});
}

// Runs one ceremony at a time: a call while ceremony_ is set is ignored. After a failure
// securityKeyCeremonyEnded resets ceremony_, and choosing the key again starts a new one with a
// new challenge.
void BrowserCredentialPicker::startSecurityKeyCeremony() {
    if (!panel_ || finished_ || ceremony_) return;
    const auto host = panel_->presentationContext().serviceName.value_or("");
    // Reset for each ceremony, or a blocked PIN noted in an earlier attempt would be shown as the
    // reason for this one's failure.
    pinBlocked_ = false;
    noCredentialOnKey_ = false;
    ceremony_ = std::make_shared<SecurityKeyCeremony>(weak_from_this());
    // Uses the picker's securityKeys when it is set, and otherwise the panel's own default.
    ceremony_->panel = securityKeys ? wev::WevWebAuthenticationPanel::make(securityKeys) : wev::WevWebAuthenticationPanel::make();
    ceremony_->panel->setDelegate(ceremony_);
    // The client data of this request, with a fresh challenge, as the key signs it.
    auto challenge = outside::crypto::randomBytes(32);
    if (!challenge) {
        securityKeyCeremonyEnded(challenge.error());
        return;
    }
    const auto clientData = wev::WevWebAuthenticationPanel::clientDataJSON(1, *challenge, "https://" + host);
    // In web authentication the key signs over the SHA-256 digest of the client data, so the
    // 32-byte digest is passed on and not the JSON.
    const auto digest = outside::crypto::Sha256::hash(clientData);
    wev::WevRequestOptions options;
    options.relyingPartyIdentifier = host;
    options.userVerification = wev::kWevUserVerificationPreferred;
    report("Passkeys: asking the security key for a credential for " + host);
    std::weak_ptr<BrowserCredentialPicker> weak = weak_from_this();
    // Held weakly so that the callback can tell its own ceremony from a later one: after a
    // replacement, ceremony_ is set but is a different object.
    const std::weak_ptr<SecurityKeyCeremony> ceremony = ceremony_;
    ceremony_->panel->getAssertion(0, outside::Data(digest.begin(), digest.end()), std::move(options),
                                   [weak, ceremony](outside::Result<std::shared_ptr<wev::WevAssertionResponse>> result) {
                                       auto self = weak.lock();
                                       // A request ended or replaced meanwhile hears nothing of it.
                                       if (!self || !self->ceremony_ || self->ceremony_ != ceremony.lock()) return;
                                       self->securityKeyCeremonyEnded(std::move(result));
                                   });
}

// Called for each PIN the key wants. On the first request pinVerdict_ is null and the panel just
// shows its PIN pane. Once a PIN has been submitted, pinVerdict_ holds the panel's completion, so
// a second request, say with 7 retries, means that PIN was refused: the panel is told false, the
// pane is presented again and its subtitle then ends in "7 attempts left."
void BrowserCredentialPicker::askForPIN(std::uint64_t remainingRetries, std::function<void(std::string)> answer) {
    // The answer is still called, with an empty PIN, so that the ceremony is not left waiting for
    // a window that is no longer in use.
    if (!panel_ || finished_) return answer(std::string());
    pinAnswer_ = std::move(answer);
    // Asked again after a PIN was typed: that one was wrong. The verdict goes first, so that the
    // panel's new PIN pane follows it instead of its error pane.
    const bool wrong = pinVerdict_ != nullptr;
    if (auto verdict = std::exchange(pinVerdict_, nullptr)) verdict(false, std::nullopt);
    panel_->presentPINEntryInterface();
    report(wrong ? "Passkeys: the PIN was wrong; the security key has " + std::to_string(remainingRetries) + " attempt(s) left"
                 : "Passkeys: the security key asks for its PIN");
    if (!wrong) return;
    // The PIN pane shows the retries once it has been told the PIN was wrong (queued above).
    std::weak_ptr<BrowserCredentialPicker> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak, remainingRetries] {
        auto self = weak.lock();
        if (!self || !self->panel_ || !self->panel_->navigationController()) return;
        // The pane is looked up when the block runs, not when it is queued, since the panel may
        // have changed its stack in between. If another pane is on top, the subtitle is left
        // alone.
        auto pane = std::dynamic_pointer_cast<HZPasswordAuthenticationPaneViewController>(self->panel_->navigationController()->topViewController());
        if (pane && pane->headerConfiguration()) pane->headerConfiguration()->setSubtitle(wrongPINSubtitle(remainingRetries));
    });
}

// Both PIN callbacks are cleared first, whatever the result. On success the waiting verdict is
// dropped uncalled, because finish ends the request and closes the window.
void BrowserCredentialPicker::securityKeyCeremonyEnded(outside::Result<std::shared_ptr<wev::WevAssertionResponse>> result) {
    auto verdict = std::exchange(pinVerdict_, nullptr);
    pinAnswer_ = nullptr;
    if (!panel_ || finished_) return;
    if (result && *result) {
        const auto& assertion = **result;
        // The name shown falls back from the credential's name to its display name and then to a
        // fixed text, so chosenUser_ is never empty here.
        chosenUser_ = !assertion.name.empty() ? assertion.name : !assertion.displayName.empty() ? assertion.displayName : std::string("security key");
        finish(Outcome{chosenUser_, std::nullopt, *result});
        return;
    }
    // A result without an error can still hold a null assertion, for instance when
    // panelSelectAssertionResponse had no response to pick. It is treated as "not allowed", so the
    // code below always has an error to report.
    const auto error = result ? outside::Error(std::string(wev::kWevErrorDomain), wev::kWevErrorNotAllowed) : result.error();
    report("Passkeys: the security key gave no credential (" + error.domain + " " + std::to_string(error.code) + ")");
    // The ceremony is over; the panel shows why, and the person may cancel or try again.
    ceremony_.reset();
    // A blocked PIN takes precedence over a missing credential, and the general code is used when
    // neither was noted. If the panel still waits for a verdict on a PIN, the error goes through
    // that completion; otherwise an error pane is shown directly.
    const std::int64_t shown = pinBlocked_ ? 6 : noCredentialOnKey_ ? 5 : 1;
    if (verdict) verdict(false, outside::Error(std::string(JWXAuthorizationErrorDomain), shown));
    else panel_->pushOrUpdateBasicPaneViewControllerWithError(noCredentialOnKey_ ? 5 : 9);
}

void BrowserCredentialPicker::authorizationViewControllerValidateUserEnteredPIN(HZAuthorizationPanel&, const std::string& pin,
                                                                               std::function<void(bool, std::optional<outside::Error>)> completion) {
    // Taken out before use, so one request from the key gets one answer. Submitting again before
    // the key has asked again takes the error branch below.
    auto answer = std::exchange(pinAnswer_, nullptr);
    if (!answer) {
        // No security key asked for a PIN.
        if (completion) completion(false, outside::Error(std::string(JWXAuthorizationErrorDomain), 1));
        return;
    }
    // Stored before answer is called: the key may ask again or finish from within that call, and
    // askForPIN and securityKeyCeremonyEnded both look for the verdict here.
    pinVerdict_ = std::move(completion);
    std::string entered(pin);
    answer(std::move(entered));
    wipe(entered);  // a short PIN leaves its bytes behind in the moved-from text
}

// Does nothing, as the outcome reaches the client through onFinished.
void BrowserCredentialPicker::authorizationViewControllerDeliverCredentialToClient(HZAuthorizationPanel&, std::shared_ptr<const JWXCredentialProtocol>,
                                                                                  std::optional<outside::Error>) {}

void BrowserCredentialPicker::authorizationViewControllerDismiss(HZAuthorizationPanel&) { finish(Outcome{chosenUser_, std::nullopt, nullptr}); }

// Ends the request once: finished_ is set before anything else, so later calls, such as a
// dismissal following a completion, return at once. onFinished is called directly, before the
// window is closed by the queued block.
void BrowserCredentialPicker::finish(Outcome outcome) {
    if (!panel_ || finished_) return;
    finished_ = true;
    pinAnswer_ = nullptr;
    pinVerdict_ = nullptr;
    // ceremony_ is emptied before the cancel, so a result delivered by the cancel finds no current
    // ceremony in the getAssertion callback and is ignored.
    if (const auto ceremony = std::exchange(ceremony_, nullptr); ceremony && ceremony->panel) ceremony->panel->cancel();
    // Closed from the main queue: the report may come from inside a button of the window.
    std::weak_ptr<BrowserCredentialPicker> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        // A new request may be presented before this block runs, for example from onFinished. It
        // sets finished_ back to false, and the check then keeps this block from closing the new
        // request's window.
        if (!self || !self->finished_) return;
        self->panels_.close(kSceneID);
        self->panel_.reset();
    });
    if (outcome.chosenUser) report("Passkeys: the credential \"" + *outcome.chosenUser + "\" was chosen");
    else report("Passkeys: the request ended without a credential");
    if (onFinished) onFinished(outcome);
}

}  // namespace lumora::browser
