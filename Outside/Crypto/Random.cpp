/*
 * Fills buffers with random bytes from two sources: OpenSSL's generator for secrets, and the
 * non-repeating reserve for nonces. randomBytes is fillRandom over a new buffer. Failures come
 * back as randomUnavailable, and an empty span succeeds without drawing from OpenSSL.
 */
#include "Outside/Crypto/Random.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <openssl/rand.h>

#include "Outside/Base/RandomReserve.h"
#include "Outside/Crypto/CryptoError.h"
#include "Outside/Crypto/OpenSslSupport.h"

namespace outside::crypto {

Status fillRandom(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // RAND_bytes counts in int, so a 3 GiB request goes as 2147483647 bytes, then 1073741825.
        const std::size_t chunk = std::min<std::size_t>(out.size() - done, INT_MAX);
        if (RAND_bytes(out.data() + done, static_cast<int>(chunk)) != 1) {
            // Clears the whole span, including chunks already filled.
            if (!out.empty()) std::memset(out.data(), 0, out.size());
            return detail::opensslError(CryptoErrorCode::randomUnavailable,
                                        "The secure random generator could not deliver bytes");
        }
        done += chunk;
    }
    return {};
}

Status fillNonce(std::span<std::uint8_t> out) {
    if (!fillNonRepeatingRandom(out))
        return makeError(CryptoErrorCode::randomUnavailable, "The secure random generator could not deliver bytes");
    return {};
}

Result<Data> randomBytes(std::size_t count) {
    Data bytes(count);
    if (auto status = fillRandom(bytes); !status) return std::move(status).error();
    return bytes;
}

}  // namespace outside::crypto
