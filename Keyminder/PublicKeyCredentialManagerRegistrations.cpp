// The public key credential manager's registrations through the panel: passkeys and security
// key credentials, from the request to the credential the requester receives.
#include "Keyminder/KeyminderLog.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/WevOptionConversion.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"

namespace outside::keyminder {

UUID PublicKeyCredentialManager::createNewPlatformCredentialWithOptions(
    std::shared_ptr<JWXPublicKeyCredentialCreationOptions> options, std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
    std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate, std::optional<KRTGlobalFrameIdentifier> webFrameIdentifier,
    bool isConditionalRegistration, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions) {
    return createCredentialOfKind(kCredentialKindPlatform, std::move(options), std::move(authenticatedContext), std::move(delegate),
                                  webFrameIdentifier, isConditionalRegistration, std::move(testOptions));
}

UUID PublicKeyCredentialManager::beginCreatingNewSecurityKeyCredentialWithOptions(
    std::shared_ptr<JWXPublicKeyCredentialCreationOptions> options, std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate,
    std::optional<KRTGlobalFrameIdentifier> webFrameIdentifier, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions) {
    return createCredentialOfKind(kCredentialKindSecurityKey, std::move(options), nullptr, std::move(delegate), webFrameIdentifier, false,
                                  std::move(testOptions));
}

UUID PublicKeyCredentialManager::createCredentialOfKind(std::int64_t kind, std::shared_ptr<JWXPublicKeyCredentialCreationOptions> options,
                                                        std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                        std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate,
                                                        std::optional<KRTGlobalFrameIdentifier> webFrameIdentifier,
                                                        bool isConditionalRegistration,
                                                        std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions) {
    computeClientDataIfNeeded(*options);
    auto converted = hzToWevCredentialCreationOptions(*options, kind);
    auto operation = newOperation(options->relyingPartyIdentifier, delegate, std::nullopt, webFrameIdentifier,
                                  converted.userVerification == wev::kWevUserVerificationRequired, std::move(testOptions));
    operation->authenticatedLAContext = std::move(authenticatedContext);
    operation->creationOptions = options;

    auto weakSelf = weak_from_this();
    dispatch::Queue::main()->async([weakSelf, operation, options, converted, kind, isConditionalRegistration] {
        auto self = weakSelf.lock();
        if (!self) return;
        auto panel = self->newPanelForOperation(operation);
        std::weak_ptr<PublicKeyCredentialOperation> weakOperation = operation;
        std::weak_ptr<HZPublicKeyCredentialManagerDelegate> weakDelegate = operation->delegate();
        const auto clientDataJSON = options->clientDataJSON;
        const auto relyingParty = options->relyingPartyIdentifier;
        panel->makeCredential(
            isConditionalRegistration ? 3 : 1, options->clientDataHash.value_or(Data{}), converted,
            [weakOperation, weakDelegate, kind, clientDataJSON, relyingParty](Result<std::shared_ptr<wev::WevRegistrationResponse>> result) {
                std::shared_ptr<JWXPublicKeyCredentialRegistration> registration;
                std::optional<Error> error;
                if (!result) {
                    error = result.error();
                } else if (const auto& response = result.value()) {
                    if (kind == kCredentialKindSecurityKey) registration = std::make_shared<JWXSecurityKeyPublicKeyCredentialRegistration>();
                    else registration = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
                    registration->relyingPartyIdentifier = relyingParty;
                    registration->attestationObject = response->attestationObject;
                    registration->rawClientDataJSON = clientDataJSON.value_or(Data{});
                    registration->credentialID = response->rawId;
                    registration->transports = hzTransportsFromWevTransports(response->transports);
                    registration->attachment = fidoAttachmentForWevAttachment(response->attachment);
                }
                if (registration) {
                    authorizationLog().notice("Completed registration: {}.", {log::Pub(kind)});
                } else {
                    authorizationLog().error("Registration error: {}.", {log::Pub(error ? error->debugDescription() : "(null)")});
                    auto operation = weakOperation.lock();
                    if (error && operation && operation->overrideError) {
                        authorizationLog().info("Replacing error {} with {}", {log::Pub(error->debugDescription()),
                                                                             log::Pub(operation->overrideError->debugDescription())});
                        error = operation->overrideError;
                    }
                }
                if (auto d = weakDelegate.lock()) d->didCompleteRegistrationWithCredential(std::move(registration), std::move(error));
            });
    });
    return operation->uuid();
}

}  // namespace outside::keyminder
