#include "Keyminder/PublicKeyCredentialTestEntryPoints.h"

#if LUMORA_INTERNAL_BUILD

#include <atomic>
#include <set>

#include "Keyminder/AuthenticatorDataEncoding.h"
#include "Keyminder/KeyminderLog.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/TestAuthenticatorRules.h"
#include "Keyminder/WebAuthenticationErrors.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentials.h"
#include "Outside/Crypto/CoseKey.h"
#include "Outside/Crypto/Sha256.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionOutputs.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthenticatorMakeCredentialResponse.h"

namespace outside::keyminder {
namespace {

using Keys = KRTVaultringPasskey::Metadata;

Result<std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration>> makeCredential(KRTPasskeyStore& store,
                                                                                  const wev::WevCreationOptions& options,
                                                                                  const std::optional<Data>& clientDataJSON) {
    // The test authenticator is a platform one: a registration for any other attachment, or
    // without a relying party, is an unusable test request.
    if (options.attachment != wev::kWevAttachmentPlatform || options.relyingPartyIdentifier.empty()) {
        return makeError(WebAuthenticationError::invalidRequest);
    }
    auto created = store.createPasskey(options.userName, options.userDisplayName, options.relyingPartyIdentifier, options.userHandle,
                                       KRTOngoingSharingGroupIDNone);
    if (!created) return created.error();
    auto publicKey = store.getPublicKey(created->credentialID);
    if (!publicKey) return publicKey.error();
    const Data coseKey = crypto::CoseKey::fromP256(*publicKey).encoded();
    if (coseKey.empty()) {
        // The manager's own registrations fail the same way on the same condition.
        authorizationLog().fault("Could not encode public key for new passkey", {});
        return makeError(WebAuthenticationManagerError::invalidState);
    }
    const AttestedCredential attested{{}, created->credentialID, coseKey};
    const Data authenticatorData = encodeAuthenticatorData(options.relyingPartyIdentifier, testRegistrationFlags(), 0, attested);

    auto registration = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
    registration->relyingPartyIdentifier = options.relyingPartyIdentifier;
    registration->attestationObject = JWXTAPAuthenticatorMakeCredentialResponse::encodeNoneAttestation(authenticatorData);
    registration->rawClientDataJSON = clientDataJSON.value_or(Data{});
    registration->credentialID = created->credentialID;
    registration->transports = HZPasskeyRegistrationCredential::defaultTransports();
    registration->extensions = std::make_shared<JWXPublicKeyCredentialRegistrationExtensionOutputs>();
    registration->attachment = std::string(HZFIDOAuthenticatorAttachmentPlatform);
    registration->isExternal = false;
    return registration;
}

Error cancelled() { return Error(std::string(wev::kWevErrorDomain), wev::kWevErrorCancelled); }

Error notFound() {
    return Error::withDescription(std::string(KRTPasskeyStoreErrorDomain), static_cast<std::int64_t>(KRTPasskeyStoreErrorCode::notFound),
                                  "No test passkey matches the request.");
}

// The stored passkeys the request may use, in the store's order.
Result<std::vector<std::shared_ptr<WebAuthenticationAssertionResponse>>> candidates(KRTPasskeyStore& store,
                                                                                   const wev::WevRequestOptions& options) {
    auto passkeys = store.passkeys(options.relyingPartyIdentifier, false);
    if (!passkeys) return passkeys.error();
    // A present allow list keeps only the passkeys it names (an empty one keeps none); without
    // one every passkey of the relying party is kept.
    std::optional<std::set<Data>> allowed;
    if (options.allowCredentials) {
        allowed.emplace();
        for (const auto& descriptor : *options.allowCredentials) allowed->insert(descriptor.identifier);
    }
    std::vector<std::shared_ptr<WebAuthenticationAssertionResponse>> out;
    for (const auto& passkey : *passkeys) {
        if (allowed && !allowed->count(passkey.credentialID)) continue;
        if (auto response = WebAuthenticationAssertionResponse::fromVaultringPasskey(passkey)) out.push_back(std::move(response));
    }
    return out;
}

Result<std::shared_ptr<JWXPlatformPublicKeyCredentialAssertion>> signAssertion(KRTPasskeyStore& store, const std::string& relyingParty,
                                                                              const WebAuthenticationAssertionResponse& chosen,
                                                                              const Data& clientDataJSON, const Data& clientDataHash) {
    const Data authenticatorData = encodeAuthenticatorData(relyingParty, testAssertionFlags(chosen.laContext() != nullptr), 0);
    Data message = authenticatorData;
    message.insert(message.end(), clientDataHash.begin(), clientDataHash.end());
    auto signature = store.sign(message, chosen.credentialID(), false);
    if (!signature) return signature.error();
    auto assertion = std::make_shared<JWXPlatformPublicKeyCredentialAssertion>();
    assertion->relyingPartyIdentifier = relyingParty;
    assertion->authenticatorData = authenticatorData;
    assertion->signature = std::move(*signature);
    assertion->userHandle = chosen.userHandle().value_or(Data{});
    assertion->rawClientDataJSON = clientDataJSON;
    assertion->credentialID = chosen.credentialID();
    assertion->attachment = std::string(HZFIDOAuthenticatorAttachmentPlatform);
    return assertion;
}

}  // namespace

void PublicKeyCredentialManager::test_makeCredentialWithMediationRequirement(
    std::int64_t /*mediationRequirement*/, std::optional<Data> /*clientDataHash*/, wev::WevCreationOptions options,
    std::shared_ptr<const JWXCredentialRequestTestOptions> /*testOptions*/, std::optional<Data> clientDataJSON,
    TestCredentialCompletion completion) {
    dispatch::Queue::global()->async([store = testPasskeyStore(), options = std::move(options), clientDataJSON = std::move(clientDataJSON),
                                      completion = std::move(completion)] {
        auto registration = makeCredential(*store, options, clientDataJSON);
        if (!registration) return completion(nullptr, registration.error());
        completion(std::move(*registration), std::nullopt);
    });
}

void PublicKeyCredentialManager::test_getAssertionWithMediationRequirement(std::int64_t /*mediationRequirement*/,
                                                                           std::optional<Data> clientDataJSON,
                                                                           wev::WevRequestOptions options, OperationPtr operation,
                                                                           TestCredentialCompletion completion) {
    // The hash signed is the one the request's options carry (the beginning of the assertion
    // completed it from the JSON when there was none), as the panel signs it. A hash of the JSON
    // argument alone would not verify for a requester that gave only a hash: there is no JSON
    // then, and the relying party checks the hash it made.
    std::optional<Data> clientDataHash = operation && operation->assertionOptions ? operation->assertionOptions->clientDataHash : std::nullopt;
    if (!clientDataHash) {
        const auto digest = crypto::Sha256::hash(clientDataJSON.value_or(Data{}));
        clientDataHash = Data(digest.begin(), digest.end());
    }
    dispatch::Queue::global()->async([store = testPasskeyStore(), clientDataJSON = clientDataJSON.value_or(Data{}),
                                      clientDataHash = std::move(*clientDataHash), options = std::move(options), operation,
                                      manager = weak_from_this(), completion = std::move(completion)] {
        if (options.relyingPartyIdentifier.empty()) return completion(nullptr, makeError(WebAuthenticationError::invalidRequest));
        auto responses = candidates(*store, options);
        if (!responses) return completion(nullptr, responses.error());
        auto self = manager.lock();
        if (!self) return completion(nullptr, cancelled());
        if (responses->empty()) {
            self->operationUpdate(operation, wev::kUpdateLocalAuthenticatorUnavailable);
            return completion(nullptr, notFound());
        }
        // The choice comes back on the main queue, or never when the operation was torn down
        // before it could be offered; either way the request is answered exactly once.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto finish = [store, relyingParty = options.relyingPartyIdentifier, clientDataJSON, clientDataHash, completion,
                       answered](std::shared_ptr<WebAuthenticationAssertionResponse> chosen) {
            if (answered->exchange(true)) return;
            if (!chosen) return completion(nullptr, cancelled());
            dispatch::Queue::global()->async([store, relyingParty, clientDataJSON, clientDataHash, completion, chosen] {
                auto assertion = signAssertion(*store, relyingParty, *chosen, clientDataJSON, clientDataHash);
                if (!assertion) return completion(nullptr, assertion.error());
                completion(std::move(*assertion), std::nullopt);
            });
        };
        self->operationSelectAssertionResponse(operation, std::move(*responses), wev::kSourceLocalAuthenticator, finish);
        if (operation->hasTornDown()) finish(nullptr);
    });
}

void PublicKeyCredentialManager::test_getBrowserPasskeysForRelyingParty(std::optional<std::string> relyingParty,
                                                                        std::function<void(std::vector<KRTWebBrowserPasskey>)> completion) {
    dispatch::Queue::global()->async([store = testPasskeyStore(), relyingParty = relyingParty.value_or(""), completion = std::move(completion)] {
        std::vector<KRTWebBrowserPasskey> listed;
        auto passkeys = store->allPasskeys();
        if (passkeys) {
            for (const auto& passkey : *passkeys) {
                if (!browserPasskeyMatchesRelyingParty(passkey.relyingPartyIdentifier, relyingParty)) continue;
                auto name = passkey.metadata.string(Keys::StringKeys::name);
                auto userHandle = passkey.metadata.data(Keys::DataKeys::userHandle);
                if (!name || !userHandle) continue;
                // The listing's value has no absent title: the empty string says it has none.
                listed.push_back(KRTWebBrowserPasskey{*name, "", passkey.relyingPartyIdentifier, passkey.credentialID, *userHandle,
                                                      std::string(kOwnPasskeyProviderName)});
            }
        }
        completion(std::move(listed));
    });
}

}  // namespace outside::keyminder

#endif
