// PRF (the WebAuthn form of hmac-secret) for the agent's own passkeys: a secret is the
// HMAC-SHA-256 of a salt under the passkey's random key, which the passkey store keeps and
// creates on first use. The salts are the ones the core library derives from the request's
// inputs (InputValues::salt1 and salt2), used as they are.
//
// Also the two process-wide passkey stores of the public key credential manager and the test
// entry points, each made once on first use.
//
// Stateless functions; any thread. The store serialises its own calls.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include "Outside/Base/Result.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Pinhallow/RequestModel/JWXPublicKeyCredentialAssertionExtensionInputs.h"

class KRTPasskeyStore;

namespace outside::keyminder {

struct PRFSecretPair {
    crypto::SecureBytes secret1;
    std::optional<crypto::SecureBytes> secret2;
};

using PRFInputValues = JWXPublicKeyCredentialAssertionExtensionInputs::PRF::InputValues;

// Nothing when the store has no random key or no salts apply; the store's error unchanged.
Result<std::optional<PRFSecretPair>> prfSecrets(const Data& credentialID, const std::optional<PRFInputValues>& inputValues,
                                                const std::optional<std::map<Data, PRFInputValues>>& perCredentialInputValues,
                                                KRTPasskeyStore& passkeyStore);

std::shared_ptr<KRTPasskeyStore> sharedPasskeyStore();
std::shared_ptr<KRTPasskeyStore> sharedTestPasskeyStore();

}  // namespace outside::keyminder
