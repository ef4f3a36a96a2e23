#include "Keyminder/AuthenticatorDataEncoding.h"

#include "Outside/Crypto/Sha256.h"

namespace outside::keyminder {

Data encodeAuthenticatorData(std::string_view rp, std::uint8_t flags, std::uint32_t signCount,
                             const std::optional<AttestedCredential>& attested, const std::optional<Data>& extensions) {
    flags &= static_cast<std::uint8_t>(~(AuthenticatorFlags::attestedCredentialData | AuthenticatorFlags::extensionData));
    if (attested) flags |= AuthenticatorFlags::attestedCredentialData;
    if (extensions) flags |= AuthenticatorFlags::extensionData;
    const auto hash = crypto::Sha256::hash(crypto::asBytes(rp));
    Data out(hash.begin(), hash.end());
    out.push_back(flags);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(signCount >> shift));
    if (attested) {
        out.insert(out.end(), attested->aaguid.begin(), attested->aaguid.end());
        const auto length = static_cast<std::uint16_t>(attested->credentialID.size());
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), attested->credentialID.begin(), attested->credentialID.end());
        out.insert(out.end(), attested->coseKey.begin(), attested->coseKey.end());
    }
    if (extensions) out.insert(out.end(), extensions->begin(), extensions->end());
    return out;
}

Data encodeAuthenticatorExtensions(const AuthenticatorExtensionOutputs& outputs) {
    if (outputs.prf && outputs.prf->enabled) return hmacSecretEnabledExtensionMap();
    return Data{0xa0};  // map(0)
}

Data hmacSecretEnabledExtensionMap() {
    // map(1) { text(11) "hmac-secret": true }
    Data out{0xa1, 0x6b};
    const std::string_view key = "hmac-secret";
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0xf5);
    return out;
}

}  // namespace outside::keyminder
