// The credential picker's provider extension flows: which choices an extension serves, the
// host started for each, and how the host's answer ends the request or returns the pane to
// its idle state.
#include <algorithm>

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Keystile/Authorization/ProviderData/HZCredentialServiceIdentifier.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"
#include "Lockwell/BrowserPanels/VXCredentialPickerViewController.h"
#include "Outside/Dispatch/Date.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTGlobalFrameIdentifier.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTKeyminderProxy.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProviderExtensionLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPasskeyAccountRegistrationLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPasswordLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"
#include "Outside/Desktop/ExtensionRegistry.h"
#include "Outside/UI/ForeignWindow.h"
#include "Outside/UI/Observe.h"
#include "Plinthor/ProviderExtensions/XJExtensionExtras.h"

using PickerPane = VXCredentialPickerViewController;
using outside::dispatch::Queue;

namespace {

// What a password extension answers when the user cancelled it, and when the password it has
// matches a credential the request excludes.
constexpr std::int64_t extensionErrorUserCanceled = 1;
// Unlike a cancel, this code ends the request whether or not the registration is conditional, and
// the caller gets the error itself.
constexpr std::int64_t extensionErrorMatchedExcludedCredential = 102;

// An extension's password as the core library hands it on: the service record it answers, the
// site, now, and the provider app and extension that hold it.
std::shared_ptr<const JWXPasswordCredential> extensionPassword(const HZPasswordCredential& credential, const JWXExternalCredentialIdentity& identity,
                                                               std::string site) {
    // The record goes into the credential along with the user name and password. Nothing is
    // checked here, so callers must have made sure that the choice has its external identity
    // before they dereference it for this call.
    JWXPasswordCredential::ExternalProvider external;
    external.serviceIdentifierType = identity.krtServiceIdentifierType();
    external.serviceIdentifier = identity.serviceIdentifier;
    external.site = std::move(site);
    // This is the moment of the hand-over in seconds since the reference date, not the time the
    // extension first stored the password.
    external.creationDate = outside::Date::now().secondsSinceReferenceDate;
    // The owner is resolved once, so both bundle identifiers below come from the same answer.
    const auto owner = identity.owningExtensionState();
    external.externalProviderBundleIdentifier = owner.providerBundleID;
    external.externalProviderExtensionBundleIdentifier = owner.providerExtensionBundleID;
    return std::make_shared<JWXPasswordCredential>(credential.user(), credential.password(), std::move(external));
}

// Domain and code must both match: code 1 from another domain is not a cancel and is handled as an
// ordinary error. No error at all gives false.
bool isExtensionError(const std::optional<outside::Error>& error, std::int64_t code) {
    return error && error->domain == HZExtensionErrorDomain && error->code == code;
}

// Copies the extension's assertion field by field into the type the request is answered with. It
// does not validate: callers pass credential->validate() beside the result to
// finishWithExtensionPasskey, which decides whether the copy leaves the pane.
std::shared_ptr<JWXPlatformPublicKeyCredentialAssertion> assertion(const HZPasskeyAssertionCredential& credential) {
    auto converted = std::make_shared<JWXPlatformPublicKeyCredentialAssertion>();
    converted->relyingPartyIdentifier = credential.relyingParty();
    converted->authenticatorData = credential.authenticatorData();
    converted->signature = credential.signature();
    converted->userHandle = credential.userHandle();
    converted->credentialID = credential.credentialID();
    converted->extensions = credential.coreExtensions();
    // The attachment is set to the platform value here and not read from the credential.
    converted->attachment = std::string(HZFIDOAuthenticatorAttachmentPlatform);
    converted->isExternal = true;
    return converted;
}

// The registration counterpart of the assertion conversion, equally without validation. The result
// is either handed on by itself or wrapped by accountRegistration when an account is being
// created.
std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration> registration(const HZPasskeyRegistrationCredential& credential) {
    auto converted = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
    converted->relyingPartyIdentifier = credential.relyingParty();
    converted->attestationObject = credential.attestationObject();
    converted->credentialID = credential.credentialID();
    // The transports are the credential class's defaults, since this conversion takes none from
    // the credential at hand.
    converted->transports = HZPasskeyRegistrationCredential::defaultTransports();
    converted->extensions = credential.coreExtensions();
    converted->attachment = std::string(HZFIDOAuthenticatorAttachmentPlatform);
    converted->isExternal = true;
    return converted;
}

// The person's name as the account registration carries it: its parts that are given.
outside::Value nameValue(const JWXPersonNameComponents& name) {
    outside::Value::Dictionary parts;
    // An absent part and an empty one are treated alike and leave no key. With givenName set and
    // familyName "", the dictionary holds givenName alone; with no part given it is an empty
    // dictionary, not a missing value.
    const auto put = [&parts](const char* key, const std::optional<std::string>& part) {
        if (part && !part->empty()) parts.emplace(key, outside::Value(*part));
    };
    put("givenName", name.givenName);
    put("familyName", name.familyName);
    put("namePrefix", name.namePrefix);
    put("middleName", name.middleName);
    put("nameSuffix", name.nameSuffix);
    put("nickname", name.nickname);
    return outside::Value(std::move(parts));
}

// Wraps a converted passkey together with the contact details held in the choice's user state, so
// that one credential object carries both back to the caller.
std::shared_ptr<JWXPlatformPublicKeyAccountRegistration> accountRegistration(const JWXPasskeyAccountRegistrationUserState& state,
                                                                            std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration> credential) {
    auto account = std::make_shared<JWXPlatformPublicKeyAccountRegistration>();
    account->emailIdentifier = state.emailAddress;
    // Phone number and name are optional: without them their fields keep their defaults. The
    // number is passed on in its unformatted international form, not as it was displayed.
    if (state.phoneNumber) account->phoneIdentifier = state.phoneNumber->unformattedInternationalStringValue();
    if (state.name) account->name = nameValue(*state.name);
    // The wrapper takes over the caller's reference to the passkey, which must be the concrete
    // registration type and not the general credential protocol.
    account->credentialRegistration = std::move(credential);
    return account;
}

// The extension's interface in the sheet: the window slot the extension shows it in, once the
// request has connected; empty before.
struct ExtensionInterfaceView {
    // Must not be null, because body dereferences it without a check. withExtensionPresentation
    // creates the view after it has ruled null out.
    std::shared_ptr<_HZExtensionViewController> viewController;
    bool operator==(const ExtensionInterfaceView&) const = default;
    outside::ui::Element body(outside::ui::Context& cx) const {
        using namespace outside::ui;
        // The remote controller is read as a plain value below, so the revision is what is
        // observed. Without this line the sheet would stay empty when the extension's window
        // connects after the first build.
        observe(cx, viewController->remoteViewControllerRevision());
        const auto& remote = viewController->remoteViewController();
        // Before the connection an empty stack stands in for the slot. Both carry the same
        // accessibility identifier, so the element can be found in either state.
        return (remote ? windowSlot(remote->windowSlot()) : ZStack({})).accessibilityIdentifier("CredentialProviderExtensionInterface");
    }
};

// Asks the agent through `proxy` for the parameters of the passkey assertion the request runs:
// a hybrid-transport request's, else its web frame's ("<page>.<frame>"), else its application's.
// None when the agent has none or cannot be reached. `completion` runs on the thread the
// agent's answer arrives on.
void askForPasskeyAssertionRequestParameters(const std::shared_ptr<KRTKeyminderProxy>& proxy, const JWXAuthorizationPresentationContext& context,
                                             std::function<void(std::shared_ptr<const HZPasskeyCredentialRequestParameters>)> completion) {
    // The proxy is kept until the agent has answered.
    auto answered = [proxy, completion = std::move(completion)](std::optional<outside::Value> archive) {
        // Stays null when the agent sent nothing, sent something other than data, or sent data
        // that does not decode. Of these, the decoding failure is the one that is logged.
        std::shared_ptr<const HZPasskeyCredentialRequestParameters> parameters;
        if (archive && archive->asData()) {
            // The list names the extension input's class beside the parameters' own, because the
            // archived parameters can hold such an object inside them.
            auto decoded = outside::KeyedUnarchiver::unarchivedObjectOfClasses<HZPasskeyCredentialRequestParameters>(
                *archive->asData(), {HZPasskeyCredentialRequestParameters::kClassName, HZPasskeyAssertionCredentialExtensionInput::kClassName});
            if (decoded.ok()) parameters = *decoded;
            else KRTLog::authorization().error("Failed to decode passkey assertion request parameters: {}", {outside::log::Pub(loggerDescription(decoded.error()))});
        }
        // Reached on success and on failure alike, so the caller can go on without parameters and
        // need not wait for a second signal.
        completion(std::move(parameters));
    };
    // The hybrid-transport case is tested first: such a request takes this path even when its
    // context also has a frame identifier.
    if (context.isCABLEAuthenticatorRequest) return proxy->getPasskeyAssertionRequestParametersForCABLE(std::move(answered));
    if (context.frameIdentifier) {
        // The frame comes from the requesting page's process: a text that names no frame asks for nothing.
        const auto& text = *context.frameIdentifier;
        // The text is split at its first dot: "12.7" gives page 12 and frame 7. In "12.7.1" the
        // second part is "7.1", which the digit check refuses.
        const auto dot = text.find('.');
        KRTGlobalFrameIdentifier frame;
        const auto number = [](std::string_view digits, std::uint64_t& out) {
            // Nineteen digits at most keep the sum below from overflowing: the largest,
            // 9999999999999999999, is under the 64-bit limit of 18446744073709551615. Twenty-digit
            // numbers are refused even where they would fit. An empty part, as in "12.", is
            // refused too.
            if (digits.empty() || digits.size() > 19) return false;
            out = 0;
            for (char c : digits) {
                if (c < '0' || c > '9') return false;
                // Builds the number digit by digit: for "12", 0 * 10 + 1 gives 1, then 1 * 10 + 2
                // gives 12. A sign, a space or a letter has already ended the parse.
                out = out * 10 + static_cast<std::uint64_t>(c - '0');
            }
            return true;
        };
        // The test for a missing dot must come first. With npos, dot + 1 wraps round to 0 and both
        // halves would be the whole text, so "12" would pass as page 12, frame 12. A refused text
        // is answered at once on the calling thread, and the agent is not contacted.
        if (dot == std::string::npos || !number(std::string_view(text).substr(0, dot), frame.webPageID) ||
            !number(std::string_view(text).substr(dot + 1), frame.frameID))
            return answered(std::nullopt);
        return proxy->getPasskeyAssertionRequestParametersForWebFrameIdentifier(frame, std::move(answered));
    }
    // Reached when the request is neither hybrid nor tied to a web frame; the application
    // identifier then stands for the requester.
    proxy->getPasskeyAssertionRequestParametersForApplicationIdentifier(context.appIdentifier, std::move(answered));
}

}  // namespace

// The options each authentication host in this code is started with. A test's machinery replaces
// that one member, while the other options keep their platform values.
_HZCredentialAuthenticationViewController::Options PickerPane::authenticationHostOptions() const {
    auto options = _HZCredentialAuthenticationViewController::Options::platform();
    if (extensionMachineryForTesting_) options.machinery = *extensionMachineryForTesting_;
    return options;
}

// The list host takes its machinery directly instead of inside options, so the same test override
// is applied here a second time. A change to one of the two should be matched in the other.
_HZExtensionViewController::Machinery PickerPane::listHostMachinery() const {
    return extensionMachineryForTesting_ ? *extensionMachineryForTesting_ : _HZExtensionViewController::Machinery::platform();
}

// The way out for choices that no extension can serve. The external password, external passkey and
// account registration flows all fall back to it, and the agent's answer then goes straight to
// dismissWith.
void PickerPane::requestCredentialFromAgent(const JWXLoginChoicePtr& choice) {
    auto target = delegate.lock();
    // The lock also holds the delegate for the length of the call below.
    if (!target) return;
    // The agent's answer ends the request on the thread it arrives on.
    target->requestPaneViewControllerDidRequestCredentialForLoginChoice(
        *this, choice, nullptr, [weak = std::weak_ptr<PickerPane>(sharedPicker())](std::shared_ptr<const JWXCredentialProtocol> credential, std::optional<outside::Error> error) {
            // The closure holds the pane weakly, so an outstanding request does not keep a closed
            // pane alive. An answer that arrives after the pane is gone is dropped.
            if (auto self = weak.lock()) self->dismissWith(std::move(credential), std::move(error));
        });
}

void PickerPane::startAuthenticationHost(std::shared_ptr<_HZCredentialAuthenticationViewController> viewController) {
    // A newer host replaces the one before it.
    credentialAuthenticationViewController_ = std::move(viewController);
    // As delegate, the pane receives the host's answers in the DidFinish methods further down. A
    // null host clears the earlier one and gets no delegate.
    if (credentialAuthenticationViewController_) credentialAuthenticationViewController_->setDelegate(sharedPicker());
}

// Three outcomes are possible: a choice that is not a password, or whose extension is not enabled,
// ends the request; one without provider details goes to the agent; the rest start an
// authentication host for the stored identity.
void PickerPane::userTappedContinueButtonForExternalPassword(const JWXLoginChoicePtr& choice) {
    const auto* password = dynamic_cast<const JWXPasswordLoginChoice*>(choice.get());
    // The cast of a null pointer gives null, so a missing choice and one of another kind are both
    // caught here.
    if (!password) return failRequest();
    const auto& provider = password->providerBundleIdentifier();
    const auto& identity = password->externalCredentialIdentity();
    // A password saved here, or one without the extension's record of it: the agent serves it.
    if (!provider || !identity) return requestCredentialFromAgent(choice);
    // The lookup goes by the bundle identifier of the app that contains the extension, not by the
    // extension's own.
    auto extension = XJCredentialProviderExtensionManager::sharedManager()->enabledExtensionWithContainingAppBundleID(*provider);
    if (!extension) {
        KRTLog::authorization().error("No credential provider extension available");
        return failRequest();
    }
    startAuthenticationHost(_HZCredentialAuthenticationViewController::initWithExtensionCredentialIdentity(
        std::move(extension), HZPasswordCredentialIdentity::initWithFoundationCredentialIdentity(*identity), authenticationHostOptions()));
}

// Serves both sign-in and registration, told apart by the choice itself.
// forConditionalRegistration reaches the host for registrations; the assertion path does not use
// it.
void PickerPane::userTappedContinueButtonForExternalPasskey(const JWXLoginChoicePtr& choice, bool forConditionalRegistration) {
    const auto* passkey = dynamic_cast<const JWXPlatformPublicKeyCredentialLoginChoice*>(choice.get());
    if (!passkey) return failRequest();
    const auto provider = passkey->externalCredentialProviderBundleID();
    if (!provider) return requestCredentialFromAgent(choice);
    const auto manager = XJCredentialProviderExtensionManager::sharedManager();
    ExtensionPtr extension;
    // The provider is the containing app's identifier, so each extension is compared through its
    // app. Null entries are skipped and the first match wins: of two enabled extensions in one
    // app, the one listed earlier is used.
    for (auto& candidate : manager->getEnabledExtensionsSynchronously())
        if (candidate && xj_bundleIdentifierForContainingApp(*candidate) == *provider) {
            extension = candidate;
            break;
        }
    if (!extension) {
        KRTLog::authorization().error("Extension for bundle {} not found", {outside::log::Pub(*provider)});
        return failRequest();
    }
    // An extension that exists but does not handle passkeys sends the choice to the agent, whereas
    // an extension that cannot be found ends the request above.
    if (!manager->extensionSupportsPasskeys(*extension)) return requestCredentialFromAgent(choice);
    const auto& context = presentationContext();
    if (passkey->isRegistrationRequest()) {
        const auto& options = context.passkeyCreationOptionsForExternalProvider;
        // The input is created even when the context has no creation options; it then carries null
        // extensions, so the request is built the same way in both cases.
        auto input = std::make_shared<HZPasskeyRegistrationCredentialExtensionInput>(options ? options->extensions : nullptr);
        const auto request = HZPasskeyCredentialRequest::initWithLoginChoice(*passkey, std::move(input));
        // A choice no request can be made of would leave the request waiting: it ends instead.
        if (!request) return failRequest();
        return startAuthenticationHost(_HZCredentialAuthenticationViewController::initWithExtensionPasskeyRegistrationRequest(
            std::move(extension), *request, forConditionalRegistration, authenticationHostOptions()));
    }
    // Assertions read their own options from the context. The creation options used above belong
    // to registrations and are not consulted here.
    const auto& options = context.passkeyAssertionOptionsForExternalProvider;
    auto input = std::make_shared<HZPasskeyAssertionCredentialExtensionInput>(options ? options->extensions : nullptr);
    const auto request = HZPasskeyCredentialRequest::initWithLoginChoice(*passkey, std::move(input));
    if (!request) return failRequest();
    startAuthenticationHost(
        _HZCredentialAuthenticationViewController::initWithExtensionPasskeyAssertionRequest(std::move(extension), *request, authenticationHostOptions()));
}

void PickerPane::userTappedContinueButtonForCredentialProvider(const JWXLoginChoicePtr& choice) {
    const auto* provider = dynamic_cast<const JWXCredentialProviderExtensionLoginChoice*>(choice.get());
    if (!provider) {
        // Both cases end the request alike; they are told apart for the log alone, since a null
        // choice has no kind to print.
        if (choice)
            KRTLog::authorization().error("Called userTappedContinueButtonForCredentialProvider but selected login choice was type {}",
                                          {outside::log::Pub(std::to_string(static_cast<std::int64_t>(choice->loginChoiceKind())))});
        else
            KRTLog::authorization().error("Called userTappedContinueButtonForCredentialProvider but selected login chocie was nil");
        return failRequest();
    }
    // A choice without an identifier names no extension: it is looked up as the empty one.
    const auto& identifier = provider->providerExtensionBundleID();
    // An empty identifier goes straight to the not-found branch below without a query to the
    // registry.
    auto extension = identifier.empty() ? nullptr : outside::desktop::ExtensionRegistry::shared()->extensionWithIdentifier(identifier);
    if (!extension) {
        KRTLog::authorization().error("Extension not found: {}", {outside::log::Pub(identifier)});
        return failRequest();
    }
    std::weak_ptr<PickerPane> weak = sharedPicker();
    // The proxy has no other owner: the answer closure inside the function keeps it alive until
    // the agent replies. The list is presented even if the parameters come back null. The
    // extension is captured strongly, the pane weakly.
    askForPasskeyAssertionRequestParameters(std::make_shared<KRTKeyminderProxy>(), presentationContext(),
                                            [weak, extension](std::shared_ptr<const HZPasskeyCredentialRequestParameters> parameters) {
                                                if (auto self = weak.lock()) self->presentCredentialList(std::move(parameters), extension);
                                            });
}

void PickerPane::presentCredentialList(std::shared_ptr<const HZPasskeyCredentialRequestParameters> requestParameters, ExtensionPtr extension) {
    // A newer list replaces the one before it.
    credentialListViewController_ = _HZCredentialListViewController::initWithExtension(std::move(extension), {}, std::move(requestParameters), listHostMachinery());
    // The pane must be the list's delegate for the prepared interface and the chosen credential to
    // come back to it.
    credentialListViewController_->setDelegate(sharedPicker());
    credentialListViewController_->setDismissOnBackground(true);
}

void PickerPane::userTappedContinueButtonForPasskeyAccountRegistration(const JWXLoginChoicePtr& choice) {
    // The shared cast keeps the choice alive through this method, which the reference to its user
    // state below relies on.
    const auto registrationChoice = std::dynamic_pointer_cast<const JWXPasskeyAccountRegistrationLoginChoice>(choice);
    if (!registrationChoice) return;
    const auto& state = *registrationChoice->userState();
    // The password manager itself as the place to save: no extension serves it.
    const auto& selected = state.selectedCredentialProvider;
    // The extension object is asked for when the provider is a third party. Any other kind, and a
    // third party without an extension object, leaves null and ends the request below.
    auto extension = selected.kind() == HZCredentialProvider::Case::thirdParty ? selected.extensionObject() : nullptr;
    if (!extension) {
        KRTLog::authorization().error("Extension for bundle {} not found",
                                      {outside::log::Pub(state.selectedCredentialProviderExtensionIdentifier().value_or(std::string()))});
        return failRequest();
    }
    // Same rule as for an external passkey: without passkey support in the extension, the agent
    // gets the choice.
    if (!XJCredentialProviderExtensionManager::sharedManager()->extensionSupportsPasskeys(*extension)) return requestCredentialFromAgent(choice);
    std::weak_ptr<PickerPane> weak = sharedPicker();
    // The request is made asynchronously; the pane goes on with it on the main queue.
    HZPasskeyCredentialRequest::initWithLoginChoice(*registrationChoice, [weak, extension](std::shared_ptr<HZPasskeyCredentialRequest> request) {
        // The pane is locked inside the main queue block and not before the hop, so a pane closed
        // in between is noticed there and the request is dropped.
        Queue::main()->async([weak, extension, request] {
            auto self = weak.lock();
            if (!self) return;
            if (!request) {
                KRTLog::authorization().error("Failed to create passkey credential request from passkey account creation login choice.");
                return self->failRequest();
            }
            // The false says that creating an account is not a conditional registration. The
            // options are asked for here, on the main queue, when the host is really started.
            self->startAuthenticationHost(_HZCredentialAuthenticationViewController::initWithExtensionPasskeyRegistrationRequest(
                extension, *request, false, self->authenticationHostOptions()));
        });
    });
}

// The extension's interface.

void PickerPane::presentUIForPasswordCredentialAuthenticationViewController(_HZCredentialAuthenticationViewController& viewController) {
    // Setting the observable is what opens the sheet: withExtensionPresentation observes it and
    // builds the pane again with the extension's interface.
    presentedExtensionViewController_.set(viewController.shared_from_this());
}

void PickerPane::credentialListViewControllerDidPrepareInterface(_HZCredentialListViewController& viewController) {
    // Pane and list are both held weakly across the hop. If either is gone when the block runs, no
    // sheet opens.
    std::weak_ptr<PickerPane> weak = sharedPicker();
    std::weak_ptr<_HZExtensionViewController> shown = viewController.shared_from_this();
    Queue::main()->async([weak, shown] {
        auto self = weak.lock();
        auto list = shown.lock();
        if (self && list) self->presentedExtensionViewController_.set(std::move(list));
    });
}

void PickerPane::dismissPresentedExtensionViewController(const _HZExtensionViewController& viewController) {
    // Compared by address, so a late dismissal from an earlier host does not close the sheet of
    // the one shown now.
    if (presentedExtensionViewController_.get().get() == &viewController) presentedExtensionViewController_.set(nullptr);
}

outside::ui::Element PickerPane::withExtensionPresentation(outside::ui::Context& cx, outside::ui::Element pane) const {
    using namespace outside::ui;
    // The copy taken here is captured by the sheet's content, which keeps the controller alive
    // while its interface is built.
    const auto shown = observe(cx, presentedExtensionViewController_);
    if (!shown) return pane;
    // The extension ends its own interface (its answer or its cancel); the sheet is not closed
    // from outside it.
    Binding<bool> isPresented([] { return true; }, [](bool) {});
    // The binding reads true and ignores writes, so the sheet cannot be closed through it. It goes
    // away when presentedExtensionViewController_ becomes null and the next build returns the
    // plain pane.
    return pane.sheet(isPresented, [shown] {
        // The window slot the extension shows its interface in, once the request has connected.
        return Element(ExtensionInterfaceView{shown});
    });
}

// The hosts' answers.

void PickerPane::credentialAuthenticationViewControllerDidFinishWithCredential(_HZCredentialAuthenticationViewController& viewController,
                                                                               std::shared_ptr<const HZPasswordCredential> credential,
                                                                               std::optional<outside::Error> error, std::function<void()> completion) {
    // The member may hold the last reference to the host. Without this one, the reset below could
    // destroy viewController while the method still uses it.
    const auto keepAlive = viewController.shared_from_this();
    if (credential) {
        // The request ends with the password; the host stays until the sheet closes.
        const auto* password = dynamic_cast<const JWXPasswordLoginChoice*>(selectedLoginChoice().get());
        if (password && password->externalCredentialIdentity())
            dismissWith(extensionPassword(*credential, *password->externalCredentialIdentity(), password->site().value_or("")), std::nullopt);
        if (completion) completion();
        return;
    }
    // Noted before the host is let go. The dismissal at the end compares again, so if another
    // interface has been presented by then, that one stays.
    const bool wasPresented = presentedExtensionViewController_.get().get() == &viewController;
    // The host is released before the button is refreshed, so the refresh already works on a pane
    // without a running host.
    credentialAuthenticationViewController_.reset();
    refreshConfirmButton();
    // With the extension domain, code 102 ends the request at once. Code 1 and other errors are
    // logged and end it for a conditional registration; otherwise the pane stays open. With
    // neither credential nor error, nothing is logged and the pane is just back to idle.
    if (isExtensionError(error, extensionErrorMatchedExcludedCredential)) {
        dismissWith(nullptr, error);
    } else if (error) {
        // A cancel is an ordinary outcome and is logged as a notice; apart from the log it is
        // treated like the other errors in this branch.
        if (isExtensionError(error, extensionErrorUserCanceled))
            KRTLog::authorization().notice("Did not receive any external password credential because user canceled");
        else
            KRTLog::authorization().error("Did not receive any external password credential because of error: {}",
                                          {outside::log::Pub(lumora_privacyPreservingDescription(*error))});
        // Outside a conditional registration the person may choose again.
        if (presentationContext().isConditionalRegistrationRequest) dismissWith(nullptr, error);
    }
    // The extension hears that its answer was taken before its sheet is removed.
    if (completion) completion();
    if (wasPresented) dismissPresentedExtensionViewController(viewController);
}

// The common end for passkeys from the authentication host and from the list. The validity is that
// of the extension's own credential, checked by the caller, not of the converted copy.
void PickerPane::finishWithExtensionPasskey(std::shared_ptr<const JWXCredentialProtocol> converted, const outside::Status& validity,
                                            std::optional<outside::Error> error) {
    // For a failed check, an error the extension sent along takes precedence over the check's own.
    // Either way the converted credential is discarded.
    if (!validity) {
        // An extension's passkey that fails its check never leaves the pane.
        KRTLog::authorization().error("Returned credential failed validation: {}", {outside::log::Pub(loggerDescription(validity.error()))});
        // Without the extension's own error the request still ends with the reason the check gave:
        // neither a credential nor an error would tell the caller nothing of the failure.
        return dismissWith(nullptr, error ? std::move(error) : std::optional<outside::Error>(validity.error()));
    }
    // A credential that passed its check wins over an error delivered with it: the error is
    // dropped here.
    dismissWith(std::move(converted), std::nullopt);
}

void PickerPane::credentialAuthenticationViewControllerDidFinishWithPasskeyAssertionCredential(_HZCredentialAuthenticationViewController& viewController,
                                                                                               std::shared_ptr<const HZPasskeyAssertionCredential> credential,
                                                                                               std::optional<outside::Error> error,
                                                                                               std::function<void()> completion) {
    // Needed because the next line may give up the last reference to the host that is making this
    // call.
    const auto keepAlive = viewController.shared_from_this();
    credentialAuthenticationViewController_.reset();
    // Without a credential the request ends with the host's error, a cancel included. This differs
    // from the password answer, after which the person can usually choose again.
    if (credential) finishWithExtensionPasskey(assertion(*credential), credential->validate(), std::move(error));
    else dismissWith(nullptr, std::move(error));
    if (completion) completion();
}

void PickerPane::credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(
    _HZCredentialAuthenticationViewController& viewController, std::shared_ptr<const HZPasskeyRegistrationCredential> credential,
    std::optional<outside::Error> error, std::function<void()> completion) {
    const auto keepAlive = viewController.shared_from_this();
    credentialAuthenticationViewController_.reset();
    if (!credential) {
        dismissWith(nullptr, std::move(error));
    } else {
        // Held as the general protocol type, so that the plain registration and the account
        // registration can end through the same call.
        std::shared_ptr<const JWXCredentialProtocol> converted = registration(*credential);
        // An account being created gets its passkey with the details the person gave.
        if (const auto* account = dynamic_cast<const JWXPasskeyAccountRegistrationLoginChoice*>(selectedLoginChoice().get()))
            converted = accountRegistration(*account->userState(), registration(*credential));
        // The check covers the passkey alone. For an account registration the contact details
        // around it are not part of what is validated.
        finishWithExtensionPasskey(std::move(converted), credential->validate(), std::move(error));
    }
    if (completion) completion();
}

void PickerPane::credentialListViewControllerDidFinishWithPasskeyAssertionCredential(_HZCredentialListViewController& viewController,
                                                                                     std::shared_ptr<const HZPasskeyAssertionCredential> credential,
                                                                                     std::function<void()> completion) {
    const auto keepAlive = viewController.shared_from_this();
    // The list is done after one answer. keepAlive carries it through the rest of the method,
    // including the completion.
    credentialListViewController_.reset();
    // The list reports no error of its own, so null is passed: an invalid passkey ends the request
    // with the reason its check gave, and a missing one ends it through failRequest.
    if (credential) finishWithExtensionPasskey(assertion(*credential), credential->validate(), std::nullopt);
    else failRequest();
    if (completion) completion();
}

void PickerPane::credentialListViewControllerDidFinishWithCredential(_HZCredentialListViewController& viewController,
                                                                     std::shared_ptr<const HZPasswordCredential> credential,
                                                                     std::function<void()> completion) {
    const auto keepAlive = viewController.shared_from_this();
    const auto* password = dynamic_cast<const JWXPasswordLoginChoice*>(selectedLoginChoice().get());
    // The site recorded is the context's service name, not the choice's site as in the
    // authentication host's answer. All four conditions must hold: a credential that arrives while
    // the context has no service name still ends in failRequest.
    if (credential && presentationContext().serviceName && password && password->externalCredentialIdentity())
        dismissWith(extensionPassword(*credential, *password->externalCredentialIdentity(), *presentationContext().serviceName), std::nullopt);
    else
        failRequest();
    // Released after the request has ended, on both paths; keepAlive still holds the list while
    // the completion runs.
    credentialListViewController_.reset();
    if (completion) completion();
}
