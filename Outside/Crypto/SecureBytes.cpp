#include "Outside/Crypto/SecureBytes.h"

#include <openssl/crypto.h>

#include "Outside/Base/Value.h"

namespace outside::crypto {

void secureWipe(void* p, std::size_t size) {
    if (p != nullptr && size != 0) OPENSSL_cleanse(p, size);
}

void secureWipe(outside::Value& value) {
    if (auto* dictionary = value.asDictionary()) {
        for (auto& entry : *dictionary) secureWipe(entry.second);
    } else if (auto* array = value.asArray()) {
        for (auto& item : *array) secureWipe(item);
    } else if (const outside::Data* bytes = value.asData()) {
        // The shared vector is const, its elements are not: they were made by its allocator.
        secureWipe(const_cast<std::uint8_t*>(bytes->data()), bytes->size());
        value = outside::Value();
    }
}

bool constantTimeEqual(ByteView a, ByteView b) {
    // The length is not secret; only the content comparison must not leak where it differs.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace outside::crypto
