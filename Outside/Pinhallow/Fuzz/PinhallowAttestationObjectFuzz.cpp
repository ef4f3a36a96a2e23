// Attestation objects from outside: the CBOR envelope, then the authenticator data inside it
// and its checks, as a relying party or the agent would run them.
#include <cstddef>
#include <cstdint>

#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthData.h"
#include "Outside/Pinhallow/WebAuthn/JWXTAPAuthenticatorMakeCredentialResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto response = JWXTAPAuthenticatorMakeCredentialResponse::decode({data, size});
    if (!response) return 0;
    auto authData = JWXTAPAuthData::decode(response->authenticatorData());
    if (!authData) return 0;
    using F = JWXTAPAuthData::Flags;
    (void)authData->validate("example.com", {F::userPresent, F::attestedCredentialDataPresent}, {});
    if (const auto& attested = authData->attestedCredentialData()) (void)attested->publicKey.p256PublicKey();
    return 0;
}
