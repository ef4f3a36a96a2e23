#include "Outside/Crypto/Sha1.h"

#include <cstdlib>

#include <openssl/evp.h>

namespace outside::crypto {

Sha1Digest sha1(ByteView data) {
    Sha1Digest digest{};
    unsigned int size = 0;
    // The default provider always has SHA-1; a failure means the library itself is broken.
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha1(), nullptr) != 1 || size != kSha1DigestSize)
        std::abort();
    return digest;
}

}  // namespace outside::crypto
