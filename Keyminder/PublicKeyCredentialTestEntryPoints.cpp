#include "Keyminder/PublicKeyCredentialTestEntryPoints.h"

#if LUMORA_INTERNAL_BUILD

#include "Keyminder/AuthenticatorDataEncoding.h"
#include "Keyminder/TestAuthenticatorRules.h"
#include "Keyminder/WebAuthenticationErrors.h"
#include "Outside/Crypto/CoseKey.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionOutputs.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthenticatorMakeCredentialResponse.h"

namespace outside::keyminder {
namespace {

using Keys = KRTVaultringPasskey::Metadata;

Result<std::shared_ptr<JWXPlatformPublicKeyCredentialRegistration>> makeCredential(KRTPasskeyStore& store,
                                                                                  const wev::WevCreationOptions& options,
                                                                                  const std::optional<Data>& clientDataJSON) {
    if (options.attachment != wev::kWevAttachmentPlatform || options.relyingPartyIdentifier.empty()) {
        return makeError(WebAuthenticationError::invalidRequest);
    }
    auto created = store.createPasskey(options.userName, options.userDisplayName, options.relyingPartyIdentifier, options.userHandle,
                                       KRTOngoingSharingGroupIDNone);
    if (!created) return created.error();
    auto publicKey = store.getPublicKey(created->credentialID);
    if (!publicKey) return publicKey.error();
    const Data coseKey = crypto::CoseKey::fromP256(*publicKey).encoded();
    if (coseKey.empty()) return makeError(WebAuthenticationManagerError::invalidState);
    const AttestedCredential attested{{}, created->credentialID, coseKey};
    const Data authenticatorData = encodeAuthenticatorData(options.relyingPartyIdentifier, testRegistrationFlags(), 0, attested);

    auto registration = std::make_shared<JWXPlatformPublicKeyCredentialRegistration>();
    registration->relyingPartyIdentifier = options.relyingPartyIdentifier;
    registration->attestationObject = JWXTAPAuthenticatorMakeCredentialResponse::encodeNoneAttestation(authenticatorData);
    registration->rawClientDataJSON = clientDataJSON.value_or(Data{});
    registration->credentialID = created->credentialID;
    registration->transports = std::vector<std::string>{std::string(JWXAuthenticatorTransportInternal),
                                                        std::string(JWXAuthenticatorTransportHybrid)};
    registration->extensions = std::make_shared<JWXPublicKeyCredentialRegistrationExtensionOutputs>();
    registration->attachment = std::string(HZFIDOAuthenticatorAttachmentPlatform);
    registration->isExternal = false;
    return registration;
}

}  // namespace

void test_makeCredential(std::shared_ptr<KRTPasskeyStore> store, wev::WevCreationOptions options, std::optional<Data> clientDataJSON,
                         TestCredentialCompletion completion) {
    dispatch::Queue::global()->async([store, options = std::move(options), clientDataJSON = std::move(clientDataJSON), completion] {
        auto registration = makeCredential(*store, options, clientDataJSON);
        if (!registration) return completion(nullptr, registration.error());
        completion(std::move(*registration), std::nullopt);
    });
}

void test_getBrowserPasskeysForRelyingParty(std::shared_ptr<KRTPasskeyStore> store, std::optional<std::string> relyingParty,
                                            std::function<void(std::vector<KRTWebBrowserPasskey>)> completion) {
    dispatch::Queue::global()->async([store, relyingParty = relyingParty.value_or(""), completion] {
        std::vector<KRTWebBrowserPasskey> listed;
        auto passkeys = store->allPasskeys();
        if (passkeys) {
            for (const auto& passkey : *passkeys) {
                if (!browserPasskeyMatchesRelyingParty(passkey.relyingPartyIdentifier, relyingParty)) continue;
                auto name = passkey.metadata.string(Keys::StringKeys::name);
                auto userHandle = passkey.metadata.data(Keys::DataKeys::userHandle);
                if (!name || !userHandle) continue;
                listed.push_back(KRTWebBrowserPasskey{*name, "", passkey.relyingPartyIdentifier, passkey.credentialID, *userHandle,
                                                      "Zantic Tallykeep"});
            }
        }
        completion(std::move(listed));
    });
}

}  // namespace outside::keyminder

#endif
