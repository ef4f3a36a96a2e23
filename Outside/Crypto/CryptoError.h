// The error domain and codes of the cryptographic primitives. Messages never carry key
// material or plaintext; at most OpenSSL's own reason text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"

namespace outside::crypto {

inline constexpr std::string_view kErrorDomain = "com.zantic.outside.Crypto";

enum class CryptoErrorCode : std::int64_t {
    // A size or parameter outside what the primitive accepts (wrong key length, short input).
    invalidArgument = 1,
    // Bytes that do not form a key of the asked kind (bad encoding, point not on the curve).
    invalidKey = 2,
    // A sealed box that fails authentication: tampered, truncated or opened with another key.
    authenticationFailed = 3,
    // An RSA-OAEP ciphertext that does not decrypt under this key.
    decryptionFailed = 4,
    // A signature encoding that cannot be parsed or converted.
    invalidSignature = 5,
    // The random generator could not deliver; no weak bytes are returned instead.
    randomUnavailable = 6,
    // OpenSSL failed where it should not (out of memory, missing algorithm).
    internal = 7,
};

// An error of this domain whose description is `message`.
Error makeError(CryptoErrorCode code, std::string message);

}  // namespace outside::crypto
