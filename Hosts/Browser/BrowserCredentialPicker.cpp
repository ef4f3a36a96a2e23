#include "Hosts/Browser/BrowserCredentialPicker.h"

#include "Keystile/RequestPanes/HZNavigationController.h"
#include "Lockwell/BrowserPanels/VXAuthorizationViewController.h"
#include "Lockwell/BrowserPanels/VXCredentialPickerViewController.h"
#include "Lockwell/SettingsAndOnboarding/HZSettingsHelper.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/LocalAuthentication/LocalAuthenticator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXLocalAuthenticationContext.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/UI/Observe.h"

namespace ui = outside::ui;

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
    bool operator==(const PanelView&) const = default;
    ui::Element body(ui::Context& cx) const { return panel ? panel->body(cx) : ui::EmptyView(); }
};

}  // namespace

std::shared_ptr<BrowserCredentialPicker> BrowserCredentialPicker::make(std::shared_ptr<KRTSavedAccountStore> store) {
    return std::shared_ptr<BrowserCredentialPicker>(new BrowserCredentialPicker(std::move(store)));
}

ui::Scene BrowserCredentialPicker::scene() {
    std::weak_ptr<BrowserCredentialPicker> weak = weak_from_this();
    return ui::Scene::WindowGroup("Sign In", kSceneID, [weak] {
        auto self = weak.lock();
        return self && self->panel_ ? ui::Element(PanelView{self->panel_}) : ui::Element();
    });
}

bool BrowserCredentialPicker::presentPasskeyRequest(const std::string& host) {
    JWXAuthorizationPresentationContext context;
    context.requestTypes = JWXAuthorizationRequestTypePasskeyAssertion | JWXAuthorizationRequestTypePassword;
    context.isPasskeyRequest = true;
    context.platformUserVerificationPreference = "preferred";
    context.serviceType = JWXAuthorizationServiceTypeWebsite;
    context.serviceName = host;
    for (const auto& account : store_->savedAccounts()) {
        if (!isForHost(*account, host)) continue;
        const std::string user = account->user().value_or("");
        if (account->passkeyRelyingPartyID()) {
            context.loginChoices.push_back(std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(
                JWXPlatformPublicKeyCredentialLoginChoice::Fields{host, user, "Tallykeep", std::nullopt, std::nullopt, false}));
        } else if (account->hasPasswordCredential()) {
            context.loginChoices.push_back(std::make_shared<JWXPasswordLoginChoice>(JWXPasswordLoginChoice::Fields{host, user, std::nullopt}));
        }
    }
    if (context.loginChoices.empty()) {
        report("Passkeys: nothing saved for " + host + " to offer");
        return false;
    }
    context.localAccountLoginChoices = context.loginChoices;
    chosenUser_.reset();
    finished_ = false;
    panel_ = VXAuthorizationViewController::make(std::move(context));
    std::weak_ptr<BrowserCredentialPicker> weak = weak_from_this();
    panel_->configurePicker = [weak](VXCredentialPickerViewController& picker) {
        picker.passcodeOrPasswordValidation = [weak](VXCredentialPickerViewController::LocalAuthenticationCompletion done) {
            auto self = weak.lock();
            if (self) self->checkAccountPassword(std::move(done));
        };
        picker.openSettingsURL = [](const std::string& url) { outside::desktop::Workspace::shared()->openURL(url); };
        // Sync goes on for a user whose account allows it (the pane then reloads on the sync
        // notice); for anyone else the pane opens the service's settings and ends.
        picker.enableVaultringSync = [](std::function<void(bool)> done) { HZSettingsHelper::requestToTurnOnVaultringSyncWithCompletionHandler(std::move(done)); };
    };
    panel_->delegate = shared_from_this();
    panel_->loadView();
    report("Passkeys: the credential picker offers " + std::to_string(panel_->presentationContext().loginChoices.size()) + " saved credential(s) for " +
           host);
    panels_.open(kSceneID, static_cast<int>(VXAuthorizationViewController::panelWidth), 360);
    panel_->viewDidAppear();
    if (auto picker = std::dynamic_pointer_cast<VXCredentialPickerViewController>(panel_->navigationController()->topViewController())) picker->viewDidAppear();
    return true;
}

void BrowserCredentialPicker::checkAccountPassword(VXCredentialPickerViewController::LocalAuthenticationCompletion done) {
    const auto cancelled = outside::Error(std::string(outside::auth::kErrorDomain), static_cast<std::int64_t>(outside::auth::ErrorCode::UserCancel));
    if (!askAccountPassword) return done(nullptr, cancelled);
    askAccountPassword([done, cancelled](std::optional<std::string> password) {
        if (!password) return done(nullptr, cancelled);
        auto authenticator = outside::auth::LocalAuthenticator::makeDefault();
        authenticator->authenticate(std::move(*password), [done, authenticator](bool success, std::optional<outside::Error> error) {
            if (success) return done(std::make_shared<JWXLocalAuthenticationContext>(outside::Data{}), std::nullopt);
            done(nullptr, error ? error : std::optional(outside::Error(std::string(outside::auth::kErrorDomain),
                                                                        static_cast<std::int64_t>(outside::auth::ErrorCode::AuthenticationFailed))));
        });
    });
}

void BrowserCredentialPicker::authorizationViewControllerDidRequestCredentialForLoginChoice(HZAuthorizationPanel&, JWXLoginChoicePtr loginChoice,
                                                                                           std::shared_ptr<JWXLocalAuthenticationContext>,
                                                                                           CredentialCompletion completion) {
    std::string user;
    if (const auto* password = dynamic_cast<const JWXPasswordLoginChoice*>(loginChoice.get())) user = password->username();
    else if (const auto* passkey = dynamic_cast<const JWXPlatformPublicKeyCredentialLoginChoice*>(loginChoice.get())) user = passkey->userVisibleName();
    chosenUser_ = user;
    const auto host = panel_ ? panel_->presentationContext().serviceName.value_or("") : std::string();
    // A password comes from the store; a passkey's signature is the authentication agent's,
    // which this host does not run: the choice itself is the answer.
    std::shared_ptr<const JWXCredentialProtocol> credential;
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
    finish(error && !chosenUser_ ? Outcome{std::nullopt, error} : Outcome{chosenUser_, std::nullopt});
}

void BrowserCredentialPicker::authorizationViewControllerValidateUserEnteredPIN(HZAuthorizationPanel&, const std::string&,
                                                                               std::function<void(bool, std::optional<outside::Error>)> completion) {
    // No security key is attached through this host.
    if (completion) completion(false, outside::Error(std::string(JWXAuthorizationErrorDomain), 1));
}

void BrowserCredentialPicker::authorizationViewControllerDeliverCredentialToClient(HZAuthorizationPanel&, std::shared_ptr<const JWXCredentialProtocol>,
                                                                                  std::optional<outside::Error>) {}

void BrowserCredentialPicker::authorizationViewControllerDismiss(HZAuthorizationPanel&) { finish(Outcome{chosenUser_, std::nullopt}); }

void BrowserCredentialPicker::finish(Outcome outcome) {
    if (!panel_ || finished_) return;
    finished_ = true;
    // Closed from the main queue: the report may come from inside a button of the window.
    std::weak_ptr<BrowserCredentialPicker> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak] {
        auto self = weak.lock();
        if (!self || !self->finished_) return;
        self->panels_.close(kSceneID);
        self->panel_.reset();
    });
    if (outcome.chosenUser) report("Passkeys: the credential \"" + *outcome.chosenUser + "\" was chosen");
    else report("Passkeys: the request ended without a credential");
    if (onFinished) onFinished(outcome);
}

}  // namespace lumora::browser
