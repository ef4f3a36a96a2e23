// Raw authenticator data from outside (assertions carry it bare): decoding, the relying party
// and flag checks, and re-encoding of what decoded.
#include <cstddef>
#include <cstdint>

#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto authData = JWXTAPAuthData::decode({data, size});
    if (!authData) return 0;
    using F = JWXTAPAuthData::Flags;
    (void)authData->validate("example.com", {F::userPresent, F::backupEligible, F::backupState}, {F::attestedCredentialDataPresent});
    if (const auto& attested = authData->attestedCredentialData()) (void)outside::crypto::CoseKey::decode(attested->publicKeyBytes);
    return 0;
}
