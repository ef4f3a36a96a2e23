/*
 * Runs one credential request against a provider extension and reports the outcome to the
 * controller's delegate. Each starter makes a controller, records the request object if it has
 * one, and hands the inherited begin methods a block that sends the matching message once the
 * extension's remote object arrives. Requests begin without interface, except an ordinary passkey
 * registration, which has the extension prepare its interface from the start. Answers come back
 * through the prepareToComplete methods, which hop to the main queue and then to the _finish
 * method for that kind of credential; failures take the password route with no credential.
 */
#include "Keystile/RequestPanes/HZCredentialAuthenticationViewController.h"

#include "Keystile/Authorization/ProviderData/HZOneTimeCodeCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"
#include "Keystile/RequestPanes/HZExtensionRequestExtras.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Enabled.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Plinthor/IdentityStore/XJBrokerwellProxy.h"
#include "Plinthor/IdentityStore/XJCredentialIdentityStoreIdentifier.h"
#include "Plinthor/ProviderExtensions/XJExtensionExtras.h"

using outside::dispatch::Queue;
using AuthenticationController = _HZCredentialAuthenticationViewController;

// Supplies the two outside services as replaceable functions. The class tests each for empty
// before calling it, so Options without them still work: with no store lookup a password identity
// is refused, and with no remover a failure is reported without any removal.
_HZCredentialAuthenticationViewController::Options _HZCredentialAuthenticationViewController::Options::platform() {
    Options options;
    options.extensionStoreIdentifier = [](const outside::desktop::ExtensionPtr& extension, const std::string& requestIdentifier) {
        // The identifier is derived from the connection that serves this request, so the lookup
        // needs both the extension and the request identifier.
        return XJCredentialIdentityStoreIdentifierCreateWithConnectionToExtension(_hz_connectionForRequestIdentifier(extension, requestIdentifier));
    };
    options.removeIdentityStore = [](std::string bundleIdentifier, std::function<void(bool, std::optional<outside::Error>)> completion) {
        auto proxy = XJBrokerwellProxy::make();
        // The reply block captures the proxy too, which keeps it alive after this function has
        // returned and its local pointer is gone.
        proxy->removeCredentialIdentityStoreForApplication(std::move(bundleIdentifier),
                                                           [proxy, completion = std::move(completion)](bool success, auto error) {
                                                               completion(success, std::move(error));
                                                               // Comes after the caller's completion, as the last
                                                               // use of a proxy made for this single call.
                                                               proxy->invalidate();
                                                           });
    };
    return options;
}

// Puts the new controller under a shared_ptr before any request starts. Later steps call
// shared_from_this, which throws for an object that no shared_ptr owns.
std::shared_ptr<AuthenticationController> AuthenticationController::make(outside::desktop::ExtensionPtr extension, Options options) {
    return std::shared_ptr<AuthenticationController>(new AuthenticationController(std::move(extension), std::move(options)));
}

// Asks for a password by a stored identity. Unlike the other starters, its block does not send
// directly: sendCheckedIdentity first compares the identity's store with the extension's.
std::shared_ptr<AuthenticationController> AuthenticationController::initWithExtensionCredentialIdentity(outside::desktop::ExtensionPtr extension,
                                                                            std::shared_ptr<const HZPasswordCredentialIdentity> identity,
                                                                            Options options) {
    auto controller = make(std::move(extension), std::move(options));
    // Must be set before the request begins: sendCheckedIdentity reads it when the block runs, and
    // _nonUIRequestDidRequireUserInteraction sends the same request again.
    controller->credentialRequest_ = std::make_shared<HZPasswordCredentialRequest>(std::move(identity));
    std::weak_ptr<AuthenticationController> weak = controller;
    controller->_beginNonUIRequestAllowingRequestingUI(true, [weak](RemoteObject remote) {
        // The block holds the controller weakly, so a waiting request does not extend its life; if
        // the controller is gone when the remote arrives, nothing is sent.
        if (auto self = weak.lock()) self->sendCheckedIdentity(remote);
    });
    return controller;
}

// Sends the password request only when the identity and the extension name the same store. With
// "A" on both sides the request goes out; with "A" and "B", or with either side missing, the
// refusal is logged and the extension's process is ended.
void AuthenticationController::sendCheckedIdentity(const RemoteObject& remote) {
    // The cast yields null for an identity that does not implement the private interface, and for
    // a null identity. identityStore then stays empty, which ends in a refusal.
    const auto* identity =
        credentialRequest_ ? dynamic_cast<const HZCredentialIdentityPrivate*>(credentialRequest_->credentialIdentity()) : nullptr;
    std::optional<std::string> identityStore = identity ? identity->credentialIdentityStoreIdentifier() : std::nullopt;
    // Stays empty when there is no request identifier or no lookup function. The comparison below
    // tests both optionals for a value first, because two empty optionals compare equal: without
    // those tests, an identity with no store would match an extension with none.
    std::optional<std::string> extensionStore;
    if (nonUIRequestIdentifier() && options_.extensionStoreIdentifier) {
        extensionStore = options_.extensionStoreIdentifier(extension(), *nonUIRequestIdentifier());
    }
    // An identity without a store, or a connection whose program has none, matches nothing.
    if (identityStore && extensionStore && *identityStore == *extensionStore) {
        if (remote) remote->provideCredentialWithoutUserInteractionForRequest(credentialRequest_);
        return;
    }
    const auto& log = KRTOSLogCredentialProviderExtension();
    // Testing the level first avoids building the two strings when errors are not logged.
    if (outside::log::isEnabled(log, outside::log::Level::Error))
        log.error("Refusing to send credential identity with store identifier [{}] to to extension with store identifier [{}]",
                  {outside::log::Pub(identityStore.value_or("(null)")), outside::log::Pub(extensionStore.value_or("(null)"))});
    endExtensionProcess();
}

std::shared_ptr<AuthenticationController> AuthenticationController::initWithExtensionPasskeyAssertionRequest(outside::desktop::ExtensionPtr extension,
                                                                                 const HZPasskeyCredentialRequest& request, Options options) {
    auto controller = make(std::move(extension), std::move(options));
    // The request comes in by reference and may not outlive this call, while the block can run
    // later. The copy gives the block and credentialRequest_ an object they own together.
    auto copy = request.copy();
    controller->credentialRequest_ = copy;
    controller->_beginNonUIRequestAllowingRequestingUI(true, [copy](RemoteObject remote) {
        if (remote) remote->provideCredentialWithoutUserInteractionForRequest(copy);
    });
    return controller;
}

// The request is already shared and const, so the controller and the block keep the caller's
// object instead of copying it as the passkey starters do.
std::shared_ptr<AuthenticationController> AuthenticationController::initWithExtensionOneTimeCodeCredentialRequest(outside::desktop::ExtensionPtr extension,
                                                                                      std::shared_ptr<const HZOneTimeCodeCredentialRequest> request,
                                                                                      Options options) {
    auto controller = make(std::move(extension), std::move(options));
    controller->credentialRequest_ = request;
    controller->_beginNonUIRequestAllowingRequestingUI(true, [request](RemoteObject remote) {
        if (remote) remote->provideCredentialWithoutUserInteractionForRequest(request);
    });
    return controller;
}

// Takes one of two routes. A conditional registration is tried without interface and passes false,
// so it does not allow the extension to ask for one. An ordinary registration skips the attempt
// without interface: the extension prepares its interface, and the delegate is then asked to
// present it.
std::shared_ptr<AuthenticationController> AuthenticationController::initWithExtensionPasskeyRegistrationRequest(outside::desktop::ExtensionPtr extension,
                                                                                    const HZPasskeyCredentialRequest& request,
                                                                                    bool forConditionalRegistration, Options options) {
    auto controller = make(std::move(extension), std::move(options));
    auto copy = request.copy();
    controller->credentialRequest_ = copy;
    if (forConditionalRegistration) {
        controller->_beginNonUIRequestAllowingRequestingUI(false, [copy](RemoteObject remote) {
            if (remote) remote->performPasskeyRegistrationWithoutUserInteractionIfPossible(copy);
        });
        // Returning here keeps a conditional registration away from the interface route below.
        return controller;
    }
    std::weak_ptr<AuthenticationController> weak = controller;
    controller->_beginRequestWithConnectionHandler([weak, copy](RemoteObject remote) {
        // Without a remote there is nothing to prepare the interface, so presentUI is not reached
        // from here.
        if (!remote) return;
        remote->prepareInterfaceForPasskeyRegistration(copy, [weak] {
            // The extension's reply is moved to the main queue before the delegate is asked to
            // show anything. The controller is locked only after the hop, so one released in the
            // meantime presents nothing.
            Queue::main()->async([weak] {
                if (auto self = weak.lock()) self->presentUI();
            });
        });
    });
    return controller;
}

// Tells the extension of a passkey's new name. Like the three report starters after it, this
// leaves credentialRequest_ unset and passes false for requesting interface, as there is no
// credential request that could be repeated with one.
std::shared_ptr<AuthenticationController> AuthenticationController::initWithExtensionUpdatePasskeyRequest(outside::desktop::ExtensionPtr extension, std::string relyingParty,
                                                                              outside::Data userHandle, std::string newName, Options options) {
    auto controller = make(std::move(extension), std::move(options));
    // Capturing by value gives the block its own strings and data, since the parameters are gone
    // once this function returns. The controller is not among the captures.
    controller->_beginNonUIRequestAllowingRequestingUI(false, [=](RemoteObject remote) {
        if (remote) remote->reportPublicKeyCredentialUpdateForRelyingParty(relyingParty, userHandle, newName);
    });
    return controller;
}

std::shared_ptr<AuthenticationController> AuthenticationController::initWithExtensionUnknownPasskeyRequest(outside::desktop::ExtensionPtr extension, std::string relyingParty,
                                                                               outside::Data credentialID, Options options) {
    auto controller = make(std::move(extension), std::move(options));
    controller->_beginNonUIRequestAllowingRequestingUI(false, [=](RemoteObject remote) {
        if (remote) remote->reportUnknownPublicKeyCredentialForRelyingParty(relyingParty, credentialID);
    });
    return controller;
}

std::shared_ptr<AuthenticationController> AuthenticationController::initWithExtensionAcceptedPasskeysRequest(outside::desktop::ExtensionPtr extension,
                                                                                 std::string relyingParty, outside::Data userHandle,
                                                                                 std::vector<outside::Data> acceptedCredentialIDs,
                                                                                 Options options) {
    auto controller = make(std::move(extension), std::move(options));
    controller->_beginNonUIRequestAllowingRequestingUI(false, [=](RemoteObject remote) {
        // The list goes out as given, an empty one included; nothing here treats it as a reason to
        // skip the message.
        if (remote) remote->reportAllAcceptedPublicKeyCredentialsForRelyingParty(relyingParty, userHandle, acceptedCredentialIDs);
    });
    return controller;
}

std::shared_ptr<AuthenticationController> AuthenticationController::initWithExtensionUnusedPasswordRequest(outside::desktop::ExtensionPtr extension, std::string domain,
                                                                               std::string username, Options options) {
    auto controller = make(std::move(extension), std::move(options));
    controller->_beginNonUIRequestAllowingRequestingUI(false, [=](RemoteObject remote) {
        if (remote) remote->reportUnusedPasswordCredentialForDomain(domain, username);
    });
    return controller;
}

// Reached once the extension has prepared its interface, for a registration or after a request
// that turned out to need the user. Both paths call it on the main queue. Without a delegate it
// does nothing.
void AuthenticationController::presentUI() {
    if (auto d = delegate()) d->presentUIForPasswordCredentialAuthenticationViewController(*this);
}

// Second stage of a request that began without interface: the same credentialRequest_ is sent
// again, this time with a message that has the extension prepare its interface, and presentUI
// follows from the reply.
void AuthenticationController::_nonUIRequestDidRequireUserInteraction() {
    std::weak_ptr<AuthenticationController> weak = std::static_pointer_cast<AuthenticationController>(shared_from_this());
    // Captured by itself, so the block can send the request without needing the controller to be
    // alive.
    auto request = credentialRequest_;
    _beginRequestWithConnectionHandler([weak, request](RemoteObject remote) {
        if (!remote) return;
        remote->prepareInterfaceToProvideCredentialForRequest(request, [weak] {
            Queue::main()->async([weak] {
                if (auto self = weak.lock()) self->presentUI();
            });
        });
    });
}

// Reports a failure of any starter's request through the password route, with a null credential
// and the error, so a delegate can receive a passkey failure there too. One error has a side
// effect first: when the extension does not know the identity, the stored identities of its
// containing app are out of step and are removed.
void AuthenticationController::_requestDidFailWithError(std::optional<outside::Error> error, Completion completion) {
    if (error && error->is(HZExtensionErrorDomain, HZExtensionErrorCodeCredentialIdentityNotFound)) {
        KRTOSLogCredentialProviderExtension().notice(
            "Extension did not find a credential corresponding the identity. Invalidating the identity store.");
        // A missing extension, or one whose containing app has no bundle identifier, leaves this
        // empty. The removal is then skipped, but the failure is still reported below.
        auto app = extension() ? xj_bundleIdentifierForContainingApp(*extension()) : std::nullopt;
        if (app && options_.removeIdentityStore) {
            // The failure is reported at once; the removal finishes on its own.
            options_.removeIdentityStore(*app, [](bool success, std::optional<outside::Error> removalError) {
                if (success) return;
                const auto& log = KRTOSLogCredentialProviderExtension();
                if (!outside::log::isEnabled(log, outside::log::Level::Error)) return;
                log.error("Failed to remove credential identity store with error: {}",
                          {outside::log::Pub(removalError ? lumora_privacyPreservingDescription(*removalError) : std::string("(null)"))});
            });
        }
    }
    // Runs for every error, whether or not a removal was started. The removal's own result reaches
    // only the log, never the delegate.
    _finishWithCredential(nullptr, std::move(error), std::move(completion));
}

namespace {

// Swaps an empty completion for one that does nothing. Calling an empty std::function throws, and
// the _finish methods either call the completion themselves or hand it to a delegate that will.
_HZExtensionHostContextDelegate::Completion orEmpty(_HZExtensionHostContextDelegate::Completion completion) {
    return completion ? std::move(completion) : [] {};
}

}  // namespace

// Carries a password or a failure to the delegate, which takes over the completion. With no
// delegate left, the completion runs here, so whoever waits on it is still released. The three
// _finish methods below keep the same rule for their credential types.
void AuthenticationController::_finishWithCredential(std::shared_ptr<const HZPasswordCredential> credential, std::optional<outside::Error> error,
                                       Completion completion) {
    completion = orEmpty(std::move(completion));
    if (auto d = delegate()) {
        d->credentialAuthenticationViewControllerDidFinishWithCredential(*this, std::move(credential), std::move(error), std::move(completion));
    } else {
        completion();
    }
}

void AuthenticationController::_finishWithPasskeyAssertionCredential(std::shared_ptr<const HZPasskeyAssertionCredential> credential,
                                                       std::optional<outside::Error> error, Completion completion) {
    completion = orEmpty(std::move(completion));
    if (auto d = delegate()) {
        d->credentialAuthenticationViewControllerDidFinishWithPasskeyAssertionCredential(*this, std::move(credential), std::move(error),
                                                                                          std::move(completion));
    } else {
        completion();
    }
}

void AuthenticationController::_finishWithPasskeyRegistrationCredential(std::shared_ptr<const HZPasskeyRegistrationCredential> credential,
                                                          std::optional<outside::Error> error, Completion completion) {
    completion = orEmpty(std::move(completion));
    if (auto d = delegate()) {
        d->credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(*this, std::move(credential), std::move(error),
                                                                                             std::move(completion));
    } else {
        completion();
    }
}

void AuthenticationController::_finishWithOneTimeCodeCredential(std::shared_ptr<const HZOneTimeCodeCredential> credential,
                                                  std::optional<outside::Error> error, Completion completion) {
    completion = orEmpty(std::move(completion));
    if (auto d = delegate()) {
        d->credentialAuthenticationViewControllerDidFinishWithOneTimeCodeCredential(*this, std::move(credential), std::move(error),
                                                                                     std::move(completion));
    } else {
        completion();
    }
}

// Receives the extension's password answer. The overloads are told apart by credential type, and
// each passes no error, because failures arrive through _requestDidFailWithError instead.
void AuthenticationController::prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                         std::shared_ptr<const HZPasswordCredential> credential, Completion completion) {
    // A strong reference, unlike the weak ones around presentUI: the controller must last until
    // the queued block runs, or the answer and its completion would be lost.
    auto self = std::static_pointer_cast<AuthenticationController>(shared_from_this());
    Queue::main()->async([self, credential = std::move(credential), completion = std::move(completion)] {
        self->_finishWithCredential(credential, std::nullopt, completion);
    });
}

void AuthenticationController::prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                         std::shared_ptr<const HZPasskeyAssertionCredential> credential, Completion completion) {
    auto self = std::static_pointer_cast<AuthenticationController>(shared_from_this());
    Queue::main()->async([self, credential = std::move(credential), completion = std::move(completion)] {
        // The block is not mutable, so its captures are const here and are copied into the call
        // rather than moved.
        self->_finishWithPasskeyAssertionCredential(credential, std::nullopt, completion);
    });
}

void AuthenticationController::prepareToCompleteRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                         std::shared_ptr<const HZPasskeyRegistrationCredential> credential,
                                                         Completion completion) {
    auto self = std::static_pointer_cast<AuthenticationController>(shared_from_this());
    Queue::main()->async([self, credential = std::move(credential), completion = std::move(completion)] {
        self->_finishWithPasskeyRegistrationCredential(credential, std::nullopt, completion);
    });
}

// Has a name of its own instead of being a further overload, but follows the same path: strong
// reference, main queue, then the matching _finish method.
void AuthenticationController::prepareToCompleteOneTimeCodeRequestWithHostContext(_HZCredentialProviderExtensionHostContext&,
                                                                    std::shared_ptr<const HZOneTimeCodeCredential> credential,
                                                                    Completion completion) {
    auto self = std::static_pointer_cast<AuthenticationController>(shared_from_this());
    Queue::main()->async([self, credential = std::move(credential), completion = std::move(completion)] {
        self->_finishWithOneTimeCodeCredential(credential, std::nullopt, completion);
    });
}
