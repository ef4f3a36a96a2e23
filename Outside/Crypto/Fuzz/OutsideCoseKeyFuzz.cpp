// COSE keys from outside: strict decoding, and re-encoding of what decoded must decode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Outside/Crypto/CoseKey.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto key = outside::crypto::CoseKey::decode({data, size});
    if (!key) return 0;
    if (!outside::crypto::CoseKey::decode(key->encoded())) std::abort();
    return 0;
}
