// The public key credential manager's completion of assertion and registration extension
// outputs for credentials that came through the panel.
#include "Keyminder/AccountPasskeyToken.h"
#include "Keyminder/KeyminderLog.h"
#include "Keyminder/PRFSecrets.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Keyminder/WebAuthenticationManager.h"
#include "Keyminder/WevOptionConversion.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionOutputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialCreationOptions.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialRegistrationExtensionOutputs.h"
#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthData.h"

namespace outside::keyminder {
namespace {

using Outputs = JWXPublicKeyCredentialAssertionExtensionOutputs;

crypto::SecureBytes secure(const Data& bytes) { return crypto::SecureBytes(bytes.begin(), bytes.end()); }

std::shared_ptr<Outputs> outputsOf(JWXPublicKeyCredentialAssertion& credential) {
    return credential.extensions ? credential.extensions : std::make_shared<Outputs>();
}

using RegistrationOutputs = JWXPublicKeyCredentialRegistrationExtensionOutputs;

std::shared_ptr<RegistrationOutputs> outputsOf(JWXPublicKeyCredentialRegistration& credential) {
    return credential.extensions ? credential.extensions : std::make_shared<RegistrationOutputs>();
}

std::optional<JWXSymmetricKey> secretOf(const Value& client, std::string_view key) {
    const auto* value = client.find(key);
    if (!value || !value->asData()) return std::nullopt;
    return secure(*value->asData());
}

// The blob of a largeBlob read of the vendor account's relying party: the account's passkey
// token for the options' client data hash (the beginning of an assertion completed it; a hash
// is never made up here from the JSON).
Data accountServiceLargeBlob(const JWXPublicKeyCredentialAssertionOptions& options, const std::shared_ptr<AccountPasskeyService>& service) {
    if (!options.clientDataHash) {
        authorizationLog().error("Could not find clientDataHash", {});
        return accountPasskeyErrorBlob("Missing clientDataHash. This should not be reachable.");
    }
    return fetchZanticIDPasskeyToken(*options.clientDataHash, *options.extensions, service);
}

}  // namespace

void PublicKeyCredentialManager::handleExtensionsIfNeededForCredential(std::shared_ptr<JWXCredentialProtocol> credential,
                                                                       std::shared_ptr<const JWXPublicKeyCredentialCreationOptions> options,
                                                                       std::shared_ptr<const wev::WevRegistrationResponse> response,
                                                                       std::function<void()> completion) {
    auto store = store_;  // the mode's store: the testing one for a test manager
    dispatch::Queue::global()->async([credential, options, response, completion, store] {
        const auto* client = response && response->clientExtensionOutputs.isDictionary() ? &response->clientExtensionOutputs : nullptr;
        if (auto key = std::dynamic_pointer_cast<JWXSecurityKeyPublicKeyCredentialRegistration>(credential); key && client) {
            auto outputs = outputsOf(*key);
            const auto* enabled = client->find("prfEnabled");
            if (enabled && enabled->asBool().value_or(false)) {
                outputs->prf = RegistrationOutputs::PRF{true, secretOf(*client, "prfFirst"), secretOf(*client, "prfSecond")};
            }
            key->extensions = outputs;
            return completion();
        }
        auto passkey = std::dynamic_pointer_cast<JWXPlatformPublicKeyCredentialRegistration>(credential);
        if (!passkey) return completion();
        auto outputs = outputsOf(*passkey);
        if (client) {
            // The panel's largeBlob output always answers: support it does not report is none.
            if (const auto* largeBlob = client->find("largeBlob"); largeBlob && largeBlob->isDictionary()) {
                const auto* supported = largeBlob->find("supported");
                outputs->largeBlob = RegistrationOutputs::LargeBlob{supported && supported->asBool().value_or(false)};
            }
        }
        if (!outputs->largeBlob && response && !response->extensionOutputsCBOR.empty()) {
            auto decoded = HZCTAPExtensionOutput::decode(response->extensionOutputsCBOR);
            if (!decoded) {
                authorizationLog().error("Could not decode Fennic extension output: {}", {log::Pub(decoded.error().debugDescription())});
            } else if (decoded->largeBlob) {
                outputs->largeBlob = decoded->largeBlob->toJWXRegistration();
            }
        }
        const auto* inputs = options ? options->extensions.get() : nullptr;
        if (inputs && inputs->prf && inputs->prf->shouldCheckForSupport) {
            if (!store) {
                authorizationLog().error("Failed to perform PRF: {}", {log::Pub("no passkey store")});
            } else if (auto secrets = prfSecrets(passkey->credentialID, inputs->prf->inputValues, inputs->prf->perCredentialInputValues, *store);
                       !secrets) {
                authorizationLog().error("Failed to perform PRF: {}", {log::Pub(secrets.error().debugDescription())});
            } else if (*secrets) {
                outputs->prf = RegistrationOutputs::PRF{true, std::move((*secrets)->secret1), std::move((*secrets)->secret2)};
            } else {
                outputs->prf = RegistrationOutputs::PRF{true, std::nullopt, std::nullopt};
            }
        }
        passkey->extensions = outputs;
        completion();
    });
}

void PublicKeyCredentialManager::handleExtensionsIfNeededForCredential(std::shared_ptr<JWXCredentialProtocol> credential,
                                                                       std::shared_ptr<const JWXPublicKeyCredentialAssertionOptions> options,
                                                                       std::shared_ptr<wev::WevAssertionResponse> response,
                                                                       std::function<void()> completion) {
    auto store = store_;  // the mode's store: the testing one for a test manager
    auto accountService = accountPasskeyService_;
    dispatch::Queue::global()->async([credential, options, response, completion, store, accountService] {
        const auto* client = response ? &response->clientExtensionOutputs : nullptr;
        if (auto key = std::dynamic_pointer_cast<JWXSecurityKeyPublicKeyCredentialAssertion>(credential)) {
            if (client && client->isDictionary()) {
                auto outputs = outputsOf(*key);
                // The panel's answer is taken as it stands, false included.
                const auto* appid = client->find("appid");
                key->appID = appid && appid->asBool().value_or(false);
                const auto* first = client->find("prfFirst");
                if (first && first->asData()) {
                    const auto* second = client->find("prfSecond");
                    std::optional<crypto::SecureBytes> secret2;
                    if (second && second->asData()) secret2 = secure(*second->asData());
                    outputs->prf = Outputs::PRF{secure(*first->asData()), std::move(secret2)};
                }
                key->extensions = outputs;
            }
            return completion();
        }
        auto passkey = std::dynamic_pointer_cast<JWXPlatformPublicKeyCredentialAssertion>(credential);
        if (!passkey) return completion();
        auto outputs = outputsOf(*passkey);
        if (client && client->isDictionary()) {
            if (const auto* largeBlob = client->find("largeBlob"); largeBlob && largeBlob->isDictionary()) {
                const auto* written = largeBlob->find("written");
                if (written && written->asBool().value_or(false)) {
                    outputs->largeBlob = Outputs::LargeBlob{Outputs::LargeBlob::Write{true}};
                } else {
                    const auto* blob = largeBlob->find("blob");
                    std::optional<Data> data;
                    if (blob && blob->asData()) data = *blob->asData();
                    outputs->largeBlob = Outputs::LargeBlob{Outputs::LargeBlob::Read{std::move(data)}};
                }
            }
        }
        if (!outputs->largeBlob && response && !response->extensionOutputsCBOR.empty()) {
            auto decoded = HZCTAPExtensionOutput::decode(response->extensionOutputsCBOR);
            if (!decoded) {
                authorizationLog().error("Could not decode Fennic extension output: {}", {log::Pub(decoded.error().debugDescription())});
            } else if (decoded->largeBlob) {
                outputs->largeBlob = decoded->largeBlob->toJWXAssertion();
            }
        }
        const auto* inputs = options ? options->extensions.get() : nullptr;
        // A largeBlob read of the vendor account's own relying party is answered with the
        // account's passkey token, whatever the authenticator reported.
        if (options && inputs && options->relyingPartyIdentifier == WebAuthenticationManager::kAccountServiceRelyingPartyIdentifier &&
            inputs->largeBlob && std::holds_alternative<JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob::Read>(inputs->largeBlob->operation)) {
            outputs->largeBlob = Outputs::LargeBlob{Outputs::LargeBlob::Read{accountServiceLargeBlob(*options, accountService)}};
        }
        if (inputs && inputs->prf && store) {
            auto secrets = prfSecrets(passkey->credentialID, inputs->prf->inputValues, inputs->prf->perCredentialInputValues, *store);
            if (!secrets) {
                authorizationLog().error("Failed to perform PRF: {}", {log::Pub(secrets.error().debugDescription())});
            } else if (*secrets) {
                outputs->prf = Outputs::PRF{std::move((*secrets)->secret1), std::move((*secrets)->secret2)};
            } else {
                outputs->prf.reset();
            }
        }
        passkey->extensions = outputs;
        completion();
    });
}

}  // namespace outside::keyminder
