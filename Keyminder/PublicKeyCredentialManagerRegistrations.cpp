// The public key credential manager's registrations through the panel: passkeys and security
// key credentials, from the request to the credential the requester receives.
#include "Keyminder/KeyminderLog.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Keystile/RequestPanes/HZCredentialAuthenticationViewController.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/PublicKeyCredentialTestEntryPoints.h"
#include "Keyminder/WebAuthenticationErrors.h"
#include "Keyminder/WevOptionConversion.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXAuthorizationError.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"
#include "Plinthor/ProviderExtensions/XJExtensionExtras.h"

namespace outside::keyminder {

UUID PublicKeyCredentialManager::createNewPlatformCredentialWithOptions(
    std::shared_ptr<JWXPublicKeyCredentialCreationOptions> options, std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
    std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate, std::optional<HZGlobalFrameIdentifier> webFrameIdentifier,
    bool isConditionalRegistration, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
    std::optional<log::Activity> parentActivity) {
    return createCredentialOfKind(kCredentialKindPlatform, std::move(options), std::move(authenticatedContext), std::move(delegate),
                                  webFrameIdentifier, std::move(parentActivity), isConditionalRegistration, std::move(testOptions));
}

UUID PublicKeyCredentialManager::beginCreatingNewSecurityKeyCredentialIfAvailableWithOptions(
    std::shared_ptr<JWXPublicKeyCredentialCreationOptions> options, std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate,
    std::optional<HZGlobalFrameIdentifier> webFrameIdentifier, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
    std::optional<log::Activity> parentActivity) {
    return createCredentialOfKind(kCredentialKindSecurityKey, std::move(options), nullptr, std::move(delegate), webFrameIdentifier,
                                  std::move(parentActivity), false, std::move(testOptions));
}

void PublicKeyCredentialManager::inActivityOf(const PublicKeyCredentialOperation& operation, const std::function<void()>& work) {
    operation.activity().run(work);
}

UUID PublicKeyCredentialManager::createCredentialOfKind(std::int64_t kind, std::shared_ptr<JWXPublicKeyCredentialCreationOptions> options,
                                                        std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                        std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate,
                                                        std::optional<HZGlobalFrameIdentifier> webFrameIdentifier,
                                                        std::optional<log::Activity> parentActivity, bool isConditionalRegistration,
                                                        std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions) {
    computeClientDataIfNeededForCreationOptions(*options);
    auto converted = hzToWevCredentialCreationOptions(*options, kind);
    auto operation = newOperation(options->relyingPartyIdentifier, delegate, std::nullopt, webFrameIdentifier,
                                  converted.userVerification == wev::kWevUserVerificationRequired, parentActivity, std::move(testOptions));
    operation->authenticatedLAContext = std::move(authenticatedContext);
    operation->creationOptions = options;

    auto weakSelf = weak_from_this();
    dispatch::Queue::main()->async([weakSelf, operation, options, converted, kind, isConditionalRegistration] {
        if (auto self = weakSelf.lock()) self->startRegistrationOnPanel(operation, options, converted, kind, isConditionalRegistration);
    });
    return operation->uuid();
}

void PublicKeyCredentialManager::startRegistrationOnPanel(const OperationPtr& operation,
                                                          std::shared_ptr<const JWXPublicKeyCredentialCreationOptions> options,
                                                          wev::WevCreationOptions converted, std::int64_t kind,
                                                          bool isConditionalRegistration) {
    std::weak_ptr<HZPublicKeyCredentialManagerDelegate> weakDelegate = operation->delegate();
    // The end of the request: logs, the override error of a cancellation, the delegate. It
    // holds the operation: a cancellation removes it from the registry before the panel (or
    // the test authenticator) answers, and its override error must still be read then.
    auto deliver = [operation, weakDelegate, kind](std::shared_ptr<JWXCredentialProtocol> registration, std::optional<Error> error) {
        inActivityOf(*operation, [&] {
            if (registration) {
                authorizationLog().notice("Completed registration: {}.", {log::Pub(kind)});
            } else {
                authorizationLog().error("Registration error: {}.", {log::Pub(error ? error->debugDescription() : "(null)")});
                error = replacedByOverrideError(*operation, std::move(error));
            }
        });
        if (auto d = weakDelegate.lock()) d->didCompleteRegistrationWithCredential(std::move(registration), std::move(error));
    };
    const auto mediation = isConditionalRegistration ? 3 : 1;

    // The panel exists in test mode as well; the test authenticator, not the panel, serves it.
    auto panel = newPanelForOperation(operation);
    if (operation->testOptions) {
        auto finish = endingOperationWhenAnswered(operation->uuid(), deliver);
#if LUMORA_INTERNAL_BUILD
        test_makeCredentialWithMediationRequirement(mediation, options->clientDataHash, std::move(converted), operation->testOptions,
                                                    options->clientDataJSON, finish);
#else
        // Only the internal variant carries the software test authenticator; elsewhere a test
        // request is an unusable one.
        authorizationLog().error("Refusing a test registration: this build has no test authenticator.", {});
        finish(nullptr, makeError(WebAuthenticationError::invalidRequest));
#endif
        return;
    }

    auto weakSelf = weak_from_this();
    const auto clientDataJSON = options->clientDataJSON;
    const auto relyingParty = options->relyingPartyIdentifier;
    panel->makeCredential(
        mediation, options->clientDataHash.value_or(Data{}), std::move(converted),
        [weakSelf, deliver, options, kind, clientDataJSON, relyingParty](Result<std::shared_ptr<wev::WevRegistrationResponse>> result) {
            if (!result) return deliver(nullptr, result.error());
            const auto& response = result.value();
            if (!response) return deliver(nullptr, std::nullopt);
            std::shared_ptr<JWXPublicKeyCredentialRegistration> registration;
            if (kind == kCredentialKindSecurityKey) {
                auto key = std::make_shared<JWXSecurityKeyPublicKeyCredentialRegistration>();
                if (!response->extensionOutputsCBOR.empty()) key->extensionOutputsCBOR = response->extensionOutputsCBOR;
                registration = std::move(key);
            } else {
                registration = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
            }
            registration->relyingPartyIdentifier = relyingParty;
            registration->attestationObject = response->attestationObject;
            registration->rawClientDataJSON = clientDataJSON;
            registration->credentialID = response->rawId;
            registration->transports = hzTransportsFromWevTransports(response->transports);
            registration->attachment = fidoAttachmentForWevAttachment(response->attachment);
            registration->isExternal = false;
            auto self = weakSelf.lock();
            if (!self) return deliver(registration, std::nullopt);
            // The requester hears of the credential only once its extension outputs are complete.
            self->handleExtensionsIfNeededForCredential(registration, options, response,
                                                        [deliver, registration] { deliver(registration, std::nullopt); });
        });
}

void PublicKeyCredentialManager::performConditionalRegistrationForExternalProviderWithLoginChoice(
    const HZOperationLoginChoice& choice, std::shared_ptr<HZPublicKeyCredentialManagerDelegate> delegate) {
    {
        std::lock_guard lock(operationsLock_);
        delegateForExternalConditionalRegistration_ = std::move(delegate);
    }
    const auto extensions = credentialProviderExtensionManager();
    const auto* platformChoice = dynamic_cast<const JWXPlatformPublicKeyCredentialLoginChoice*>(choice.choice.get());
    const auto provider = platformChoice ? platformChoice->externalCredentialProviderBundleID() : std::nullopt;
    desktop::ExtensionPtr found;
    if (provider && extensions) {
        for (auto& extension : extensions->getEnabledExtensionsSynchronously()) {
            if (extension && xj_bundleIdentifierForContainingApp(*extension) == provider) found = std::move(extension);
        }
    }
    if (!found || !extensions->extensionSupportsPasskeys(*found)) {
        authorizationLog().fault("Tried to perform conditional registration with unsupported provider.", {});
        return;
    }
    auto request = HZPasskeyCredentialRequest::initWithLoginChoice(*platformChoice, std::shared_ptr<HZPasskeyRegistrationCredentialExtensionInput>());
    auto controller = _HZCredentialAuthenticationViewController::initWithExtensionPasskeyRegistrationRequest(found, *request, true);
    if (!controller) return;
    {
        // Kept before it can report: its report comes on the main queue, perhaps at once.
        std::lock_guard lock(operationsLock_);
        conditionalRegistrationViewController_ = controller;
    }
    controller->setDelegate(weak_from_this());
}

std::shared_ptr<_HZCredentialAuthenticationViewController> PublicKeyCredentialManager::conditionalRegistrationViewController() {
    std::lock_guard lock(operationsLock_);
    return conditionalRegistrationViewController_;
}

void PublicKeyCredentialManager::credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(
    _HZCredentialAuthenticationViewController& controller, std::shared_ptr<const HZPasskeyRegistrationCredential> credential,
    std::optional<Error> error, std::function<void()> completion) {
    auto registration = HZPasskeyRegistrationCredential::externalRegistration(credential.get());
    std::shared_ptr<HZPublicKeyCredentialManagerDelegate> delegate;
    std::shared_ptr<_HZCredentialAuthenticationViewController> finished;
    {
        std::lock_guard lock(operationsLock_);
        delegate = delegateForExternalConditionalRegistration_;
        // The controller is let go once its completion has run (below), outside the lock.
        if (conditionalRegistrationViewController_.get() == &controller) finished = std::move(conditionalRegistrationViewController_);
    }
    if (delegate) delegate->didCompleteRegistrationWithCredential(std::move(registration), std::move(error));
    if (completion) completion();
}

void PublicKeyCredentialManager::credentialAuthenticationViewControllerDidFinishWithCredential(
    _HZCredentialAuthenticationViewController& controller, std::shared_ptr<const HZPasswordCredential>, std::optional<Error> error,
    std::function<void()> completion) {
    if (!error)
        error = JWXMakeAuthorizationError(JWXAuthorizationErrorCode::requestCannotBePerformed,
                                          "The credential provider did not register a passkey.");
    credentialAuthenticationViewControllerDidFinishWithPasskeyRegistrationCredential(controller, nullptr, std::move(error),
                                                                                    std::move(completion));
}

std::optional<Error> PublicKeyCredentialManager::replacedByOverrideError(const PublicKeyCredentialOperation& operation,
                                                                        std::optional<Error> error) {
    if (!error || !operation.overrideError) return error;
    authorizationLog().info("Replacing error {} with {}",
                            {log::Pub(error->debugDescription()), log::Pub(operation.overrideError->debugDescription())});
    return operation.overrideError;
}

PublicKeyCredentialManager::CredentialCompletion PublicKeyCredentialManager::endingOperationWhenAnswered(const UUID& uuid,
                                                                                                     CredentialCompletion deliver) {
    // No panel is shown for a test request, so none is dismissed: the request ends once it
    // is answered, as a dismissal would end it.
    return [deliver = std::move(deliver), weakSelf = weak_from_this(), uuid](std::shared_ptr<JWXCredentialProtocol> credential,
                                                                            std::optional<Error> error) {
        deliver(std::move(credential), std::move(error));
        if (auto self = weakSelf.lock()) self->cancelOperationIfNecessaryWithUUID(uuid, std::nullopt);
    };
}

}  // namespace outside::keyminder
