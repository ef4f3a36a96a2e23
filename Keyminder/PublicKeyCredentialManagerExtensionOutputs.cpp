// The public key credential manager's completion of assertion extension outputs for
// credentials that came through the panel.
#include "Keyminder/KeyminderLog.h"
#include "Keyminder/PRFSecrets.h"
#include "Keyminder/PublicKeyCredentialManager.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionOutputs.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionOptions.h"

namespace outside::keyminder {
namespace {

using Outputs = JWXPublicKeyCredentialAssertionExtensionOutputs;

crypto::SecureBytes secure(const Data& bytes) { return crypto::SecureBytes(bytes.begin(), bytes.end()); }

std::shared_ptr<Outputs> outputsOf(JWXPublicKeyCredentialAssertion& credential) {
    return credential.extensions ? credential.extensions : std::make_shared<Outputs>();
}

}  // namespace

void PublicKeyCredentialManager::handleExtensionsIfNeededForCredential(std::shared_ptr<JWXCredentialProtocol> credential,
                                                                       std::shared_ptr<const JWXPublicKeyCredentialAssertionOptions> options,
                                                                       std::shared_ptr<wev::WevAssertionResponse> response,
                                                                       std::function<void()> completion) {
    auto store = store_;
    dispatch::Queue::global()->async([credential, options, response, completion, store] {
        const auto* client = response ? &response->clientExtensionOutputs : nullptr;
        if (auto key = std::dynamic_pointer_cast<JWXSecurityKeyPublicKeyCredentialAssertion>(credential)) {
            if (client && client->isDictionary()) {
                auto outputs = outputsOf(*key);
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
        const auto* inputs = options ? options->extensions.get() : nullptr;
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
