// The public key credential manager's registry of operations, its panels and their callbacks,
// cancellation and the login choices made from candidate responses and provider extensions.
#include "Keyminder/AgentCredentialSources.h"
#include "Keyminder/KeyminderLog.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/WevOptionConversion.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Pinhallow/RequestModel/JWXPlatformPublicKeyCredentialLoginChoice.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialDescriptor.h"
#include "Outside/Pinhallow/RequestModel/JWXSecurityKeyPublicKeyCredentialLoginChoice.h"

namespace outside::keyminder {
namespace {

// The security key login choice of an assertion.
constexpr std::int64_t kSecurityKeyAssertionKind = 2;

std::string pointerText(const void* p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    return buffer;
}

// Update values of the panel mapped to the core library's presenter error kinds.
std::optional<std::int64_t> errorKindForUpdate(std::int64_t update) {
    switch (update) {
    case 0: return 4;
    case 1: return 5;
    case 2: return 10;
    case 3: return 9;
    case 4: return 8;
    case 5: return 6;
    case 6: return 7;
    case 8: return 13;
    case 9: return 20;
    case 10: return 21;
    default: return std::nullopt;
    }
}

}  // namespace

const std::set<std::string>& PublicKeyCredentialManager::allowedPasskeyAccessGroups(bool testing) {
    static const std::set<std::string> production{"com.zantic.fennic.webauthn"};
    static const std::set<std::string> testingGroups = [] {
        std::set<std::string> out;
        for (const auto& group : production) out.insert(group + ".testing");
        return out;
    }();
    return testing ? testingGroups : production;
}

void PublicKeyCredentialManager::setPasskeyAutoFillManagerDelegate(std::shared_ptr<HZPasskeyAutoFillManagerDelegate> delegate) {
    std::lock_guard lock(operationsLock_);
    passkeyAutoFillManagerDelegate_ = std::move(delegate);
}

std::shared_ptr<HZPasskeyAutoFillManagerDelegate> PublicKeyCredentialManager::passkeyAutoFillManagerDelegate() {
    std::lock_guard lock(operationsLock_);
    return passkeyAutoFillManagerDelegate_;
}

void PublicKeyCredentialManager::notifyAutoFill(const std::optional<std::string>& applicationIdentifier) {
    if (auto delegate = passkeyAutoFillManagerDelegate()) delegate->newPasskeysAvailableForApplicationIdentifier(applicationIdentifier);
}

PublicKeyCredentialManager::OperationPtr PublicKeyCredentialManager::newOperation(
    std::string relyingPartyIdentifier, std::weak_ptr<HZPublicKeyCredentialManagerDelegate> delegate,
    std::optional<std::string> sourceApplicationIdentifier, std::optional<HZGlobalFrameIdentifier> webFrameIdentifier,
    bool shouldRequireUserVerification, const std::optional<log::Activity>& parentActivity,
    std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions) {
    auto operation = std::make_shared<PublicKeyCredentialOperation>(std::move(relyingPartyIdentifier), std::move(delegate), parentActivity);
    operation->sourceApplicationIdentifier = sourceApplicationIdentifier;
    operation->shouldRequireUserVerification = shouldRequireUserVerification;
    operation->testOptions = std::move(testOptions);
    inActivityOf(*operation, [&] {
        authorizationLog().notice("Beginning operation {} for {}.", {log::Pub(operation->uuid().uuidString()),
                                                                     log::Pub(sourceApplicationIdentifier.value_or("(null)"))});
    });
    std::lock_guard lock(operationsLock_);
    uuidToOperation_[operation->uuid()] = operation;
    if (webFrameIdentifier) webFrameIdentifierToWeakOperation_[*webFrameIdentifier] = operation;
    if (sourceApplicationIdentifier) applicationIdentifierToWeakOperation_[*sourceApplicationIdentifier] = operation;
    return operation;
}

PublicKeyCredentialManager::PanelPtr PublicKeyCredentialManager::newPanelForOperation(const OperationPtr& operation) {
    auto panel = panelFactory_ ? panelFactory_() : wev::WevWebAuthenticationPanel::make();
    panel->setDelegate(weak_from_this());
    operation->panel = panel;
    inActivityOf(*operation, [&] {
        authorizationLog().notice("Creating panel {} for {}.", {log::Pub(pointerText(panel.get())), log::Pub(operation->uuid().uuidString())});
    });
    std::lock_guard lock(operationsLock_);
    // Entries whose operation is gone release their panel here.
    std::erase_if(panelToWeakOperation_, [](const auto& entry) { return entry.second.second.expired(); });
    panelToWeakOperation_[panel.get()] = {panel, operation};
    return panel;
}

void PublicKeyCredentialManager::tearDownOperationWithUUID(const UUID& uuid) {
    std::lock_guard lock(operationsLock_);
    auto found = uuidToOperation_.find(uuid);
    if (found == uuidToOperation_.end()) return;
    inActivityOf(*found->second, [&] { authorizationLog().notice("Tearing down operation {}.", {log::Pub(uuid.uuidString())}); });
    found->second->tearDownIfNecessary();  // only schedules its work
    uuidToOperation_.erase(found);
}

PublicKeyCredentialManager::OperationPtr PublicKeyCredentialManager::operationForUUIDIfExists(const UUID& uuid) {
    std::lock_guard lock(operationsLock_);
    auto found = uuidToOperation_.find(uuid);
    return found == uuidToOperation_.end() ? nullptr : found->second;
}

PublicKeyCredentialManager::OperationPtr PublicKeyCredentialManager::operationForPanelIfExists(const wev::WevWebAuthenticationPanel& panel) {
    std::lock_guard lock(operationsLock_);
    auto found = panelToWeakOperation_.find(&panel);
    return found == panelToWeakOperation_.end() ? nullptr : found->second.second.lock();
}

PublicKeyCredentialManager::OperationPtr PublicKeyCredentialManager::operationForApplicationIdentifierIfExists(
    const std::string& applicationIdentifier) {
    std::lock_guard lock(operationsLock_);
    auto found = applicationIdentifierToWeakOperation_.find(applicationIdentifier);
    return found == applicationIdentifierToWeakOperation_.end() ? nullptr : found->second.lock();
}

PublicKeyCredentialManager::OperationPtr PublicKeyCredentialManager::operationForWebFrameIdentifier(const HZGlobalFrameIdentifier& frame) {
    std::lock_guard lock(operationsLock_);
    auto found = webFrameIdentifierToWeakOperation_.find(frame);
    return found == webFrameIdentifierToWeakOperation_.end() ? nullptr : found->second.lock();
}

PublicKeyCredentialManager::OperationPtr PublicKeyCredentialManager::operationForUUID(const UUID& uuid) {
    auto operation = operationForUUIDIfExists(uuid);
    if (!operation) authorizationLog().fault("Unexpectedly tried to read operation for unknown UUID: {}", {log::Pub(uuid.uuidString())});
    return operation;
}

PublicKeyCredentialManager::OperationPtr PublicKeyCredentialManager::operationForPanel(const wev::WevWebAuthenticationPanel& panel) {
    auto operation = operationForPanelIfExists(panel);
    if (!operation) authorizationLog().fault("Unexpectedly tried to read operation for unknown panel: {}", {log::Pub(pointerText(&panel))});
    return operation;
}

void PublicKeyCredentialManager::cancelOperationIfNecessaryWithUUID(const UUID& uuid, std::optional<Error> overrideError) {
    auto operation = operationForUUIDIfExists(uuid);
    if (!operation) return;
    // The error's details may carry what a requester or the person gave: only its domain and
    // code are logged.
    inActivityOf(*operation, [&] {
        authorizationLog().notice("Asked to cancel operation {}, override error: {}",
                                  {log::Pub(uuid.uuidString()),
                                   log::Pub(overrideError ? overrideError->domain + " " + std::to_string(overrideError->code) : "(null)")});
    });
    if (overrideError) operation->overrideError = std::move(overrideError);
    tearDownOperationWithUUID(uuid);
    inActivityOf(*operation, [&] { notifyAutoFill(operation->sourceApplicationIdentifier); });
}

void PublicKeyCredentialManager::panelUpdate(wev::WevWebAuthenticationPanel& panel, std::int64_t update) {
    if (auto operation = operationForPanel(panel)) operationUpdate(operation, update);
}

void PublicKeyCredentialManager::operationUpdate(const OperationPtr& operation, std::int64_t update) {
    auto delegate = operation->delegate();
    if (update == 6) inActivityOf(*operation, [] { authorizationLog().info("Exclude credentials matched.", {}); });
    if (auto kind = errorKindForUpdate(update)) {
        if (delegate) delegate->didReceiveError(*kind);
    } else if (update == 7) {
        queryExternalLoginChoicesForOperation(operation, [delegate](std::optional<std::vector<HZOperationLoginChoice>> choices) {
            if (delegate) delegate->didFetchPlatformLoginChoices(std::move(choices));
        });
    } else if (update == 11) {
        if (delegate) delegate->didEnterCorrectPIN();
    }
}

void PublicKeyCredentialManager::panelSelectAssertionResponse(wev::WevWebAuthenticationPanel& panel,
                                                              std::vector<std::shared_ptr<wev::WevAssertionResponse>> responses,
                                                              std::int64_t source,
                                                              std::function<void(std::shared_ptr<wev::WevAssertionResponse>)> completion) {
    auto operation = operationForPanel(panel);
    if (!operation) return completion(nullptr);
    std::vector<std::shared_ptr<WebAuthenticationAssertionResponse>> wrapped;
    for (auto& response : responses) wrapped.push_back(std::make_shared<WebAuthenticationAssertionResponse>(std::move(response)));
    operationSelectAssertionResponse(operation, std::move(wrapped), source,
                                     [completion](std::shared_ptr<WebAuthenticationAssertionResponse> chosen) {
                                         completion(chosen ? chosen->wevResponse() : nullptr);
                                     });
}

void PublicKeyCredentialManager::panelDismiss(wev::WevWebAuthenticationPanel& panel, std::int64_t result) {
    auto operation = operationForPanelIfExists(panel);
    if (!operation) {
        authorizationLog().info("Operation for panel {} already dismissed.", {log::Pub(pointerText(&panel))});
        return;
    }
    inActivityOf(*operation, [&] {
        authorizationLog().notice("Dismissing operation {} with result {}.", {log::Pub(operation->uuid().uuidString()), log::Pub(result)});
    });
    cancelOperationIfNecessaryWithUUID(operation->uuid(), std::nullopt);
}

void PublicKeyCredentialManager::panelRequestLAContext(wev::WevWebAuthenticationPanel& panel,
                                                       std::function<void(std::shared_ptr<JWXLocalAuthenticationContext>)> completion) {
    auto operation = operationForPanel(panel);
    if (!operation) return completion(nullptr);
    inActivityOf(*operation, [&] {
        authorizationLog().info("Providing LAContext {} for operation {}.",
                                {log::Pub(pointerText(operation->authenticatedLAContext.get())), log::Pub(operation->uuid().uuidString())});
    });
    completion(operation->authenticatedLAContext);
}

void PublicKeyCredentialManager::panelRequestPIN(wev::WevWebAuthenticationPanel& panel, std::uint64_t remainingRetries,
                                                 std::function<void(std::string)> completion) {
    auto operation = operationForPanel(panel);
    if (!operation) return completion("");
    inActivityOf(*operation, [&] {
        authorizationLog().info("Requesting PIN for security key for operation {}.", {log::Pub(operation->uuid().uuidString())});
    });
    auto delegate = operation->delegate();
    // A requester that is gone cannot answer: the panel hears an empty PIN instead of waiting.
    if (!delegate) return completion("");
    delegate->requestPINWithRemainingRetries(remainingRetries, std::move(completion));
}

void PublicKeyCredentialManager::panelRequestNewPIN(wev::WevWebAuthenticationPanel& panel, std::uint64_t minLength,
                                                    std::function<void(std::string)> completion) {
    auto operation = operationForPanel(panel);
    if (!operation) return completion("");
    inActivityOf(*operation, [&] {
        authorizationLog().info("Requesting New PIN for security key for operation {}.", {log::Pub(operation->uuid().uuidString())});
    });
    auto delegate = operation->delegate();
    if (!delegate) return completion("");
    delegate->requestNewPINWithMinLength(minLength, std::move(completion));
}

void PublicKeyCredentialManager::operationSelectAssertionResponse(
    const OperationPtr& operation, std::vector<std::shared_ptr<WebAuthenticationAssertionResponse>> responses, std::int64_t source,
    std::function<void(std::shared_ptr<WebAuthenticationAssertionResponse>)> completion) {
    if (source != wev::kSourceLocalAuthenticator && source != wev::kSourceSecurityKey) return;
    auto shared = std::make_shared<decltype(completion)>(std::move(completion));
    auto callback = [shared](std::shared_ptr<WebAuthenticationAssertionResponse> chosen) {
        dispatch::Queue::main()->async([shared, chosen] { (*shared)(chosen); });
    };
    const auto uuid = operation->uuid().uuidString();
    PublicKeyCredentialOperation::ResponseMap map;
    std::vector<HZOperationLoginChoice> choices;

    if (source == wev::kSourceSecurityKey) {
        for (const auto& response : responses) {
            KRTPublicKeyCredentialIdentifier identifier{base64Encode(response->credentialID()), response->group()};
            map[identifier] = response;
            choices.push_back({std::make_shared<JWXSecurityKeyPublicKeyCredentialLoginChoice>(kSecurityKeyAssertionKind), identifier,
                               uuid, response->name(), response->displayName()});
        }
        operation->mergeIdentifiersToAssertionResponses(map);
        operation->setSecurityKeyAssertionSelectionCallback(callback);
        if (auto delegate = operation->delegate()) delegate->didFetchSecurityKeyLoginChoices(std::move(choices));
        return;
    }

    const auto& allowed = allowedPasskeyAccessGroups(isForTesting_ || operation->testOptions != nullptr);
    std::set<std::string> seen;
    for (const auto& response : responses) {
        if (!allowed.count(response->accessGroup())) continue;
        auto credentialID = base64Encode(response->credentialID());
        if (!seen.insert(credentialID).second) continue;
        KRTPublicKeyCredentialIdentifier identifier{credentialID, response->group()};
        map[identifier] = response;
        const auto userHandle = base64Encode(response->userHandle().value_or(Data{}));
        JWXPlatformPublicKeyCredentialLoginChoice::Fields fields;
        fields.relyingPartyIdentifier = operation->relyingPartyIdentifier();
        auto title = vaultringCoordinator_ ? vaultringCoordinator_->customTitleForPasskeyWithUserHandle(
                                                 userHandle, operation->relyingPartyIdentifier(), response->group())
                                           : std::nullopt;
        fields.userVisibleName = title.value_or(response->name());
        fields.customTitle = std::move(title);
        // The name of the sharing group that holds the passkey, as the provider has it cached.
        if (auto group = KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroupWithID(response->group()))
            fields.groupName = group->displayName;
        JWXPlatformPublicKeyCredentialLoginChoice::ProviderRequest request;
        request.name = response->name();
        request.credentialID = credentialID;
        request.userHandle = userHandle;
        choices.push_back({std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(std::move(fields), std::move(request)),
                           identifier, uuid, response->name(), response->displayName()});
    }
    operation->mergeIdentifiersToAssertionResponses(map);
    operation->setPlatformAssertionSelectionCallback(callback);
    auto weakSelf = weak_from_this();
    queryExternalLoginChoicesForOperation(operation, [weakSelf, operation, choices = std::move(choices)](auto external) mutable {
        std::vector<HZOperationLoginChoice> all = external.value_or(std::vector<HZOperationLoginChoice>{});
        for (auto& choice : choices) all.push_back(std::move(choice));
        if (auto delegate = operation->delegate()) delegate->didFetchPlatformLoginChoices(std::move(all));
        if (auto self = weakSelf.lock()) inActivityOf(*operation, [&] { self->notifyAutoFill(operation->sourceApplicationIdentifier); });
    });
}

void PublicKeyCredentialManager::queryExternalLoginChoicesForOperation(
    const OperationPtr& operation, std::function<void(std::optional<std::vector<HZOperationLoginChoice>>)> completion) {
    const auto options = operation->assertionOptions;
    if (!options) {
        authorizationLog().error("Attempted to query external login choices for nil operation", {});
        return completion(std::nullopt);
    }
    std::set<std::string> allowList;
    for (const auto& descriptor : options->allowedCredentials.value_or(JWXPublicKeyCredentialDescriptorList{}))
        if (descriptor) allowList.insert(base64Encode(descriptor->credentialID()));
    const Data clientDataHash = clientDataHashOfOptions(*options).value_or(Data{});
    std::vector<std::int64_t> algorithms;
    if (operation->creationOptions) algorithms = operation->creationOptions->supportedAlgorithmIdentifiers;
    const auto uuid = operation->uuid().uuidString();
    const auto preference = options->userVerificationPreference.value_or("preferred");
    fetchProviderPasskeys(operation->relyingPartyIdentifier(),
                        [allowList, clientDataHash, algorithms, uuid, preference, completion](std::vector<ExternalPasskeyIdentity> identities) {
                            std::vector<HZOperationLoginChoice> choices;
                            for (const auto& identity : identities) {
                                if (!allowList.empty() && !allowList.count(identity.credentialID)) continue;
                                JWXPlatformPublicKeyCredentialLoginChoice::Fields fields;
                                fields.relyingPartyIdentifier = identity.relyingPartyIdentifier;
                                fields.userVisibleName = identity.userName;
                                fields.localizedCredentialProviderName = identity.providerName;
                                fields.externalCredentialProviderName = identity.providerName;
                                fields.externalCredentialProviderBundleID = identity.providerBundleIdentifier;
                                fields.isExternal = true;
                                JWXPlatformPublicKeyCredentialLoginChoice::ProviderRequest request{
                                    identity.userName, identity.credentialID, identity.userHandle, identity.recordIdentifier,
                                    clientDataHash,    preference,            algorithms,          {}};
                                choices.push_back({std::make_shared<JWXPlatformPublicKeyCredentialLoginChoice>(std::move(fields),
                                                                                                              std::move(request)),
                                                   std::nullopt, uuid, identity.userName, identity.userName});
                            }
                            completion(std::move(choices));
                        },
                        providerIdentitySource_);
}

}  // namespace outside::keyminder
