#include "Outside/Crypto/SecureBytes.h"

#include <openssl/crypto.h>

namespace outside::crypto {

void secureWipe(void* p, std::size_t size) {
    if (p != nullptr && size != 0) OPENSSL_cleanse(p, size);
}

bool constantTimeEqual(ByteView a, ByteView b) {
    // The length is not secret; only the content comparison must not leak where it differs.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace outside::crypto
