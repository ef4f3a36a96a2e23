#include "Keyminder/AuthenticatorDataEncoding.h"

#include "Outside/Crypto/Sha256.h"
#include "Outside/Pinhallow/WebAuthn/HZCTAPAuthData.h"

namespace outside::keyminder {

Data encodeAuthenticatorData(std::string_view rp, std::uint8_t flags, std::uint32_t signCount,
                             const std::optional<AttestedCredential>& attested, const std::optional<Data>& extensions) {
    std::optional<HZCTAPCredentialData> credential;
    if (attested) credential = HZCTAPCredentialData{attested->aaguid, attested->credentialID, attested->coseKey};
    return HZCTAPAuthData::encode(crypto::Sha256::hash(crypto::asBytes(rp)), flags, signCount, credential ? &*credential : nullptr,
                                  extensions ? &*extensions : nullptr);
}

Data hmacSecretEnabledExtensionMap() {
    HZCTAPExtensionOutput outputs;
    outputs.prf = HZCTAPPRFExtensionOutput(true, std::nullopt, std::nullopt);
    return outputs.cborEncoded();
}

}  // namespace outside::keyminder
