#include "Outside/Crypto/Md5.h"

#include <cstdlib>

#include <openssl/evp.h>

namespace outside::crypto {

Md5Digest md5(ByteView data) {
    Md5Digest digest{};
    unsigned int size = 0;
    // The default provider always has MD5; a failure means the library itself is broken.
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_md5(), nullptr) != 1 || size != kMd5DigestSize)
        std::abort();
    return digest;
}

}  // namespace outside::crypto
