// AES-256-GCM sealed boxes.
//
// Layout of a sealed box (all lengths in bytes):
//
//     nonce (12) || ciphertext (same length as the plaintext) || tag (16)
//
// The nonce is fresh from the secure random generator for every seal, so callers never
// manage nonces. Additional authenticated data is bound into the tag but not stored in the
// box; open() must be given the same bytes. Stateless; safe to call from any thread.
#pragma once

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Crypto/SecureBytes.h"

namespace outside::crypto {

class AesGcm {
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kNonceSize = 12;
    static constexpr std::size_t kTagSize = 16;
    static constexpr std::size_t kOverhead = kNonceSize + kTagSize;

    // A fresh random 256-bit key.
    static Result<SecureBytes> generateKey();

    // Encrypts `plaintext` under `key` (32 bytes) into a sealed box.
    // Fails with invalidArgument for a key of another length, randomUnavailable when no
    // nonce can be drawn.
    static Result<Data> seal(ByteView key, ByteView plaintext, ByteView additionalData = {});

    // The plaintext of a sealed box. Fails with authenticationFailed when the box is shorter
    // than nonce and tag or when any byte of the box or of `additionalData` differs from what
    // was sealed (or the key is another); no partial plaintext is ever returned.
    static Result<SecureBytes> open(ByteView key, ByteView sealedBox, ByteView additionalData = {});
};

}  // namespace outside::crypto
