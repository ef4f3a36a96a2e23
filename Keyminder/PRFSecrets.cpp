/*
 * Computes the PRF secrets of one passkey and owns the process's two passkey stores. prfSecrets()
 * takes the random key from the store it is given, picks the salts that apply to the credential
 * and MACs each one. The two accessors each build their store on the first call and return the
 * same one afterwards.
 */
#include "Keyminder/PRFSecrets.h"

#include "Keyminder/KeyminderLog.h"
#include "Outside/Crypto/HmacSha256.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"

namespace outside::keyminder {

Result<std::optional<PRFSecretPair>> prfSecrets(const Data& credentialID, const std::optional<PRFInputValues>& inputValues,
                                                const std::optional<std::map<Data, PRFInputValues>>& perCredentialInputValues,
                                                KRTPasskeyStore& passkeyStore) {
    // The key is fetched before the salts are looked at, so a store error is reported even for a
    // request without salts.
    auto random = passkeyStore.getCredRandomValue(credentialID, KRTOngoingSharingGroupIDNone, true, false);
    if (!random) return random.error();
    if (!random->has_value()) {
        authorizationLog().error("Could not get or create credRandom for PRF", {});
        return std::optional<PRFSecretPair>();
    }
    // Points into the caller's arguments, nothing is copied. An entry for this credential wins
    // over the general inputs: with entries for A alone, A uses its entry, while B uses
    // inputValues, or yields nothing when those are absent.
    const PRFInputValues* salts = nullptr;
    if (perCredentialInputValues && !perCredentialInputValues->empty()) {
        if (auto it = perCredentialInputValues->find(credentialID); it != perCredentialInputValues->end()) salts = &it->second;
    }
    if (salts == nullptr && inputValues) salts = &*inputValues;
    if (salts == nullptr) return std::optional<PRFSecretPair>();

    const crypto::SecureBytes& key = **random;
    auto secret = [&](const Data& salt) {
        auto mac = crypto::HmacSha256::mac(key, salt);
        crypto::SecureBytes out(mac.begin(), mac.end());
        // The MAC lands in an ordinary buffer first, which is wiped once its bytes are in
        // SecureBytes.
        crypto::secureWipe(mac.data(), mac.size());
        return out;
    };
    PRFSecretPair pair{secret(salts->salt1()), std::nullopt};
    if (auto salt2 = salts->salt2()) pair.secret2 = secret(*salt2);
    return std::optional<PRFSecretPair>(std::move(pair));
}

std::shared_ptr<KRTPasskeyStore> sharedPasskeyStore() {
    // Initialisation of a local static is thread-safe, so racing first callers get one store and
    // one queue.
    static const auto store = std::make_shared<KRTPasskeyStore>(
        false, dispatch::Queue::makeSerial("com.zantic.Keyminder.PublicKeyCredentialManager"));
    return store;
}

std::shared_ptr<KRTPasskeyStore> sharedTestPasskeyStore() {
    static const auto store = std::make_shared<KRTPasskeyStore>(
        true, dispatch::Queue::makeSerial("com.zantic.Keyminder.PublicKeyCredentialManager.testing"));
    return store;
}

}  // namespace outside::keyminder
