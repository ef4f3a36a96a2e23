// The public key credential manager's assertions through the panel: beginning the request,
// handing the requester's choice back to the panel, building the credential, and the AutoFill
// lookups of running requests.
#include "Keyminder/KeyminderLog.h"
#include "Outside/IPC/ArchivedArguments.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/PublicKeyCredentialTestEntryPoints.h"
#include "Keyminder/WebAuthenticationErrors.h"
#include "Keyminder/WebAuthenticationManager.h"
#include "Outside/Base/DataEncoding.h"
#include "Keyminder/WevOptionConversion.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialRequestParameters.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/Pinhallow/RequestModel/HZDevice.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialDescriptor.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace outside::keyminder {
std::int64_t PublicKeyCredentialManager::mediationRequirementForRequestStyle(std::int64_t requestStyle) {
    switch (requestStyle) {
    case 0:
    case 2: return 1;
    case 1: return 3;
    default: return 0;
    }
}

std::optional<UUID> PublicKeyCredentialManager::beginAssertionsWithOptions(
    std::vector<std::shared_ptr<JWXPublicKeyCredentialAssertionOptions>> options, std::optional<std::string> applicationIdentifier,
    std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate, std::int64_t requestStyle,
    std::optional<HZGlobalFrameIdentifier> webFrameIdentifier, std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
    std::optional<log::Activity> parentActivity) {
    // A request without options has nothing to ask for (the caller promises a non-empty list;
    // an empty one is answered, not dereferenced); no operation exists yet to log inside.
    std::erase(options, nullptr);
    if (options.empty()) {
        auto unexpected = [] { authorizationLog().error("Received unexpected assertion options.", {}); };
        if (parentActivity) parentActivity->run(unexpected);
        else unexpected();
        return std::nullopt;
    }
    const auto first = options.front();
    computeClientDataIfNeededForAssertionOptions(*first);
    const auto clientDataHash = first->clientDataHash;

    std::vector<wev::WevRequestOptions> converted;
    std::optional<std::string> appID;
    for (const auto& one : options) {
        converted.push_back(hzToWevCredentialAssertionOptions(*one));
        if (!appID && one->appIDForSecurityKeys) appID = one->appIDForSecurityKeys;
    }
    computeUserVerificationForAssertionOptions(options);

    auto& request = converted.front();
    auto operation = newOperation(request.relyingPartyIdentifier, delegate, applicationIdentifier, webFrameIdentifier,
                                  request.userVerification == wev::kWevUserVerificationRequired, parentActivity, testOptions);
    operation->assertionOptions = first;
    const auto& activity = operation->activity();

    std::optional<std::vector<wev::WevCredentialDescriptor>> allowList;
    bool platform = false, crossPlatform = false;
    for (const auto& one : converted) {
        if (one.attachment == wev::kWevAttachmentPlatform) platform = true;
        else if (one.attachment == wev::kWevAttachmentCrossPlatform) crossPlatform = true;
        else continue;
        if (!one.allowCredentials) continue;
        if (!allowList) allowList.emplace();
        allowList->insert(allowList->end(), one.allowCredentials->begin(), one.allowCredentials->end());
    }
    operation->requestUsedNonEmptyAllowList = allowList && !allowList->empty();
    if (!platform && !crossPlatform) {
        activity.run([] { authorizationLog().error("Received unexpected assertion options.", {}); });
        return std::nullopt;
    }
    if (appID) {
        request.encodedExtensions.clear();
        request.extensions = wev::WevExtensionInputs{};
        request.extensions.appid = appID;
    }
    request.attachment = platform && crossPlatform ? wev::kWevAttachmentAny
                         : platform                ? wev::kWevAttachmentPlatform
                                                   : wev::kWevAttachmentCrossPlatform;
    if (operation->requestUsedNonEmptyAllowList) request.allowCredentials = std::move(allowList);
    else request.allowCredentials.reset();
    operation->clientDataJSONForApps = first->clientDataJSON;

    auto weakSelf = weak_from_this();
    dispatch::Queue::main()->async([weakSelf, operation, request, requestStyle, hash = clientDataHash.value_or(Data{})] {
        if (auto self = weakSelf.lock()) self->startAssertionOnPanel(operation, request, requestStyle, hash);
    });

    if (platform) {
        if (!wev::WevWebAuthenticationPanel::isUserVerifyingPlatformAuthenticatorAvailable()) {
            activity.run([] { authorizationLog().info("Platform authenticator not available.", {}); });
            queryExternalLoginChoicesForOperation(operation, [operation](std::optional<std::vector<HZOperationLoginChoice>> choices) {
                if (auto d = operation->delegate()) d->didFetchPlatformLoginChoices(std::move(choices));
            });
        }
    } else {
        activity.run([] { authorizationLog().info("Not requesting platform credentials.", {}); });
        // A requester that offers no platform passkeys would otherwise wait for them.
        if (!KRTFeatureAvailability::shouldUsePasskeysInKeystile()) {
            if (auto d = operation->delegate()) d->didFetchPlatformLoginChoices(std::nullopt);
        }
    }
    return operation->uuid();
}

void PublicKeyCredentialManager::startAssertionOnPanel(const OperationPtr& operation, wev::WevRequestOptions panelOptions,
                                                       std::int64_t requestStyle, Data clientDataHash) {
    const auto relyingParty = operation->relyingPartyIdentifier();
    const auto clientDataJSON = operation->assertionOptions ? operation->assertionOptions->clientDataJSON : std::nullopt;
    const auto delegate = operation->delegate();
    std::weak_ptr<HZPublicKeyCredentialManagerDelegate> weakDelegate = delegate;
    // The end of the request: logs, the override error of a cancellation, the delegate. It
    // holds the operation: a cancellation removes it from the registry before the panel (or
    // the test authenticator) answers, and its override error must still be read then.
    auto deliver = [operation, weakDelegate](std::shared_ptr<JWXCredentialProtocol> credential, std::optional<Error> error) {
        inActivityOf(*operation, [&] {
            if (credential) {
                authorizationLog().info("Assertion completed: {}.", {log::Pub(credential->archiveClassName())});
            } else {
                authorizationLog().error("Assertion failed: {}", {log::Pub(error ? error->debugDescription() : "(null)")});
                error = replacedByOverrideError(*operation, std::move(error));
            }
        });
        if (auto d = weakDelegate.lock()) d->didCompleteAssertionWithCredential(std::move(credential), std::move(error));
    };
    if (operation->testOptions) {
        auto finish = endingOperationWhenAnswered(operation->uuid(), deliver);
#if LUMORA_INTERNAL_BUILD
        test_getAssertionWithMediationRequirement(mediationRequirementForRequestStyle(requestStyle), clientDataJSON, std::move(panelOptions),
                                                  operation, finish);
#else
        authorizationLog().error("Refusing a test assertion: this build has no test authenticator.", {});
        finish(nullptr, makeError(WebAuthenticationError::invalidRequest));
#endif
        return;
    }

    auto panel = newPanelForOperation(operation);
    auto weakSelf = weak_from_this();
    const auto options = operation->assertionOptions;
    panel->getAssertion(
        mediationRequirementForRequestStyle(requestStyle), std::move(clientDataHash), std::move(panelOptions),
        [weakSelf, deliver, options, relyingParty, clientDataJSON](Result<std::shared_ptr<wev::WevAssertionResponse>> result) {
            if (!result) return deliver(nullptr, result.error());
            const auto& response = result.value();
            std::shared_ptr<JWXPublicKeyCredentialAssertion> assertion;
            if (response && response->attachment < wev::kWevAttachmentCrossPlatform)
                assertion = std::make_shared<JWXPlatformPublicKeyCredentialAssertion>();
            else if (response && response->attachment == wev::kWevAttachmentCrossPlatform) {
                auto key = std::make_shared<JWXSecurityKeyPublicKeyCredentialAssertion>();
                if (!response->extensionOutputsCBOR.empty()) key->extensionOutputsCBOR = response->extensionOutputsCBOR;
                assertion = std::move(key);
            }
            if (!assertion) return deliver(nullptr, std::nullopt);
            assertion->relyingPartyIdentifier = relyingParty;
            assertion->authenticatorData = response->authenticatorData;
            assertion->signature = response->signature;
            assertion->userHandle = response->userHandle.value_or(Data{});
            assertion->credentialID = response->rawId;
            assertion->rawClientDataJSON = clientDataJSON.value_or(Data{});
            assertion->attachment = fidoAttachmentForWevAttachment(response->attachment);
            auto self = weakSelf.lock();
            if (!self) return deliver(assertion, std::nullopt);
            self->handleExtensionsIfNeededForCredential(assertion, options, response, [deliver, assertion] { deliver(assertion, std::nullopt); });
        });
}

void PublicKeyCredentialManager::finishAssertionForOperationWithUUID(const UUID& uuid, const KRTPublicKeyCredentialIdentifier& identifier,
                                                                     std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                                     std::shared_ptr<KRTSavedAccountContext> savedAccountContext) {
    auto operation = operationForUUID(uuid);
    if (!operation) return;
    auto map = operation->identifiersToAssertionResponses();
    auto found = map ? map->find(identifier) : decltype(map->end()){};
    if (!map || found == map->end()) {
        inActivityOf(*operation, [&] { authorizationLog().fault("Could not find assertion for identifier: {}", {log::Pub(identifier.credentialID)}); });
        return;
    }
    const auto& response = found->second;
    // The vendor account's own passkeys keep a last-used date only once they are ordinary
    // passkeys of the saved accounts.
    const bool isAccountPasskey = lumora_isZanticAccountPasskeyRPID(operation->relyingPartyIdentifier());
    if (!isAccountPasskey || KRTFeatureAvailability::isZanticAccountVanillaPasskeysEnabled())
        updateLastUsedDateForPasskeySavedAccountWithAssertion(*response, operation->relyingPartyIdentifier(),
                                                              savedAccountContext ? savedAccountContext : KRTSavedAccountContext::defaultContext());
    response->setLAContext(std::move(authenticatedContext));
    operation->selectPlatformAssertion(response);
}

void PublicKeyCredentialManager::updateLastUsedDateForPasskeySavedAccountWithAssertion(const WebAuthenticationAssertionResponse& response,
                                                                                       const std::string& relyingParty,
                                                                                       const std::shared_ptr<KRTSavedAccountContext>& context) {
    if (!vaultringCoordinator_) return;
    vaultringCoordinator_->setLastUsedDate(dispatch::wallNow(), base64Encode(response.userHandle().value_or(Data{})), relyingParty,
                                           response.group(), context);
}

void PublicKeyCredentialManager::assertUsingPlatformCredentialForLoginChoice(const HZOperationLoginChoice& choice,
                                                                             std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext) {
    auto uuid = UUID::fromString(choice.operationUUID);
    if (!uuid || !choice.identifier) return;
    finishAssertionForOperationWithUUID(*uuid, *choice.identifier, std::move(authenticatedContext), KRTSavedAccountContext::defaultContext());
}

void PublicKeyCredentialManager::assertUsingAutoFillPasskeyWithIdentifier(const KRTPublicKeyCredentialIdentifier& identifier,
                                                                          std::shared_ptr<JWXLocalAuthenticationContext> authenticatedContext,
                                                                          std::shared_ptr<KRTSavedAccountContext> savedAccountContext,
                                                                          const UUID& operationUUID) {
    finishAssertionForOperationWithUUID(operationUUID, identifier, std::move(authenticatedContext), std::move(savedAccountContext));
}

void PublicKeyCredentialManager::assertUsingSecurityKeyCredentialForLoginChoice(const HZOperationLoginChoice& choice) {
    auto uuid = UUID::fromString(choice.operationUUID);
    if (!uuid || !choice.identifier) return;
    auto operation = operationForUUID(*uuid);
    if (!operation) return;
    auto map = operation->identifiersToAssertionResponses();
    if (!map || !map->count(*choice.identifier)) {
        inActivityOf(*operation, [&] {
            authorizationLog().fault("Could not find assertion for identifier: {}", {log::Pub(choice.identifier->credentialID)});
        });
        return;
    }
    operation->selectSecurityKeyAssertion(map->at(*choice.identifier));
}

std::optional<UUID> PublicKeyCredentialManager::autoFillOperationUUIDForApplicationIdentifier(
    const std::optional<std::string>& applicationIdentifier) {
    if (!applicationIdentifier) return std::nullopt;
    auto operation = operationForApplicationIdentifierIfExists(*applicationIdentifier);
    if (!operation) return std::nullopt;
    auto delegate = operation->delegate();
    if (!delegate || !delegate->isAutoFillOperation()) return std::nullopt;
    return operation->uuid();
}

std::optional<UUID> PublicKeyCredentialManager::autoFillOperationUUIDForWebFrameIdentifier(const std::optional<HZGlobalFrameIdentifier>& frame) {
    if (!frame) {
        authorizationLog().error("Passkey AutoFill request for invalid frame identifier: {}", {log::Pub("(null)")});
        return std::nullopt;
    }
    auto operation = operationForWebFrameIdentifier(*frame);
    if (!operation) return std::nullopt;
    return operation->uuid();
}

PublicKeyCredentialManager::AutoFillPasskeys PublicKeyCredentialManager::autoFillPasskeysForOperationUUID(
    const UUID& operationUUID, const std::optional<URL>& webPageURL) {
    auto operation = operationForUUIDIfExists(operationUUID);
    if (!operation) return {};
    auto delegate = operation->delegate();
    if (webPageURL) {
        if (!delegate || !delegate->urlMatchesRequestOrigin(*webPageURL)) return {};
    }
    if (operation->hasSelectedAssertion()) {
        inActivityOf(*operation, [&] {
            authorizationLog().info("Requested AutoFill passkeys for operation {} after already selecting an assertion. Ignoring.",
                                    {log::Pub(operationUUID.uuidString())});
        });
        return {};
    }
    if (!isDeviceConfiguredForPasskeys()) return {};
    // The extensions are asked first: the switch is read only when it can matter.
    if (credentialProviderExtensionManager()->atLeastOneEnabledExtensionSupportsPasskeys() &&
        !autoFillFeatureManager()->shouldAutoFillVorerodidFromZanticTallykeep()) {
        return {};
    }
    AutoFillPasskeys answer;
    auto responses = operation->identifiersToAssertionResponses();
    if (responses) {
        const auto& relyingParty = operation->relyingPartyIdentifier();
        for (const auto& [identifier, response] : *responses) {
            if (!response->synchronizable()) continue;
            const auto userHandle = base64Encode(response->userHandle().value_or(Data{}));
            auto title = vaultringCoordinator_
                             ? vaultringCoordinator_->customTitleForPasskeyWithUserHandle(userHandle, relyingParty, response->group())
                             : std::nullopt;
            answer.first.push_back(KRTAutoFillPasskey{response->name(), std::move(title), relyingParty, identifier, operationUUID,
                                                      operation->shouldRequireUserVerification, operation->requestUsedNonEmptyAllowList});
        }
    }
    if (_HZDevice::isCABLEClient()) {
        answer.second = KRTPasskeyAutoFillFromNearbyDeviceOptions{delegate ? delegate->viewServiceListenerEndpoint() : std::string(),
                                                                  operationUUID, Value()};
    }
    return answer;
}

void PublicKeyCredentialManager::getPasskeyAssertionRequestParametersForWebFrameIdentifier(const KRTGlobalFrameIdentifier& frame,
                                                                                           RequestParametersCompletion completion) {
    getPasskeyAssertionRequestParametersForOperation(operationForWebFrameIdentifier(HZGlobalFrameIdentifier::initWithCoreFrameIdentifier(frame)),
                                                     std::move(completion));
}

void PublicKeyCredentialManager::getPasskeyAssertionRequestParametersForApplicationIdentifier(const std::string& applicationIdentifier,
                                                                                              RequestParametersCompletion completion) {
    getPasskeyAssertionRequestParametersForOperation(operationForApplicationIdentifierIfExists(applicationIdentifier),
                                                     std::move(completion));
}

namespace {

PublicKeyCredentialManager::RequestParametersCompletion archiving(HZPublicKeyCredentialManagerInterface::ArchivedRequestParametersCompletion completion) {
    return [completion = std::move(completion)](std::shared_ptr<const HZPasskeyCredentialRequestParameters> parameters) {
        if (!parameters) return completion(std::nullopt);
        auto archived = ipc::archiveArgument(*parameters);
        if (!archived) {
            authorizationLog().error("Could not encode passkey request parameters: {}", {log::Pub(archived.error().debugDescription())});
            return completion(std::nullopt);
        }
        completion(std::move(*archived));
    };
}

}  // namespace

void PublicKeyCredentialManager::getArchivedPasskeyAssertionRequestParametersForWebFrameIdentifier(
    const KRTGlobalFrameIdentifier& frame, ArchivedRequestParametersCompletion completion) {
    getPasskeyAssertionRequestParametersForWebFrameIdentifier(frame, archiving(std::move(completion)));
}

void PublicKeyCredentialManager::getArchivedPasskeyAssertionRequestParametersForApplicationIdentifier(
    const std::string& applicationIdentifier, ArchivedRequestParametersCompletion completion) {
    getPasskeyAssertionRequestParametersForApplicationIdentifier(applicationIdentifier, archiving(std::move(completion)));
}

void PublicKeyCredentialManager::getArchivedPasskeyAssertionRequestParametersForCABLE(ArchivedRequestParametersCompletion completion) {
    getPasskeyAssertionRequestParametersForCABLE(archiving(std::move(completion)));
}

void PublicKeyCredentialManager::getPasskeyAssertionRequestParametersForCABLE(RequestParametersCompletion completion) {
    OperationPtr found;
    {
        std::lock_guard lock(operationsLock_);
        for (const auto& [uuid, operation] : uuidToOperation_) {
            auto delegate = operation->delegate();
            if (delegate && delegate->isCABLEAuthenticatorRequest()) {
                found = operation;
                break;
            }
        }
    }
    getPasskeyAssertionRequestParametersForOperation(found, std::move(completion));
}

std::shared_ptr<XJCredentialProviderExtensionManager> PublicKeyCredentialManager::credentialProviderExtensionManager() const {
    return extensionManager_ ? extensionManager_ : XJCredentialProviderExtensionManager::sharedManager();
}

std::shared_ptr<XJAutoFillFeatureManager> PublicKeyCredentialManager::autoFillFeatureManager() const {
    return autoFillFeatures_ ? autoFillFeatures_ : XJAutoFillFeatureManager::sharedFeatureManager();
}

void PublicKeyCredentialManager::getPasskeyAssertionRequestParametersForOperation(const OperationPtr& operation,
                                                                                  RequestParametersCompletion completion) {
    if (!credentialProviderExtensionManager()->atLeastOneEnabledExtensionSupportsPasskeys()) {
        authorizationLog().error("no enabled credential provider extensions supports passkeys", {});
        return completion(nullptr);
    }
    if (!operation) {
        authorizationLog().error("operation not found", {});
        return completion(nullptr);
    }
    const auto options = operation->assertionOptions;
    if (!options) {
        authorizationLog().error("assertion options not found", {});
        return completion(nullptr);
    }
    std::vector<Data> allowed;
    for (const auto& descriptor : options->allowedCredentials.value_or(JWXPublicKeyCredentialDescriptorList{}))
        if (descriptor) allowed.push_back(descriptor->credentialID());
    auto input = options->extensions ? std::make_shared<HZPasskeyAssertionCredentialExtensionInput>(options->extensions) : nullptr;
    completion(std::make_shared<const HZPasskeyCredentialRequestParameters>(operation->relyingPartyIdentifier(), options->clientDataHash.value_or(Data{}),
                                                                            options->userVerificationPreference.value_or("preferred"),
                                                                            std::move(allowed), std::move(input)));
}

bool PublicKeyCredentialManager::isPasskeyAssertionRequestRunning(const std::optional<HZGlobalFrameIdentifier>& frame,
                                                                  const std::optional<std::string>& applicationIdentifier) {
    if (frame) return operationForWebFrameIdentifier(*frame) != nullptr;
    return applicationIdentifier && operationForApplicationIdentifierIfExists(*applicationIdentifier) != nullptr;
}

void PublicKeyCredentialManager::getIsPasskeyAssertionRequestRunningForWebFrameIdentifier(
    const std::optional<HZGlobalFrameIdentifier>& frame, const std::optional<std::string>& applicationIdentifier,
    std::function<void(bool)> completion) {
    completion(isPasskeyAssertionRequestRunning(frame, applicationIdentifier));
}

}  // namespace outside::keyminder
