// Feeds arbitrary bytes to every decoder of outside key, signature and sealed-box bytes.
#include <cstddef>
#include <cstdint>

#include "Outside/Crypto/AesGcm.h"
#include "Outside/Crypto/EcdsaSignature.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Crypto/RsaPrivateKey.h"

using namespace outside::crypto;

// Results are discarded: refusing the input is a normal outcome, and what counts is that no
// decoder crashes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(data, size);
    if (auto raw = ecdsa::derToRaw(bytes)) (void)ecdsa::rawToDer(*raw);
    (void)ecdsa::rawToDer(bytes);
    // The same bytes serve as point, message and signature, so verify() runs only on input that
    // parsed as a point.
    if (auto key = P256PublicKey::fromUncompressedPoint(bytes)) (void)key->verify(bytes, bytes);
    (void)P256PrivateKey::fromRawScalar(bytes);
    (void)P256PrivateKey::fromPkcs8Der(bytes);
    (void)RsaPublicKey::fromDer(bytes);
    (void)RsaPrivateKey::fromPkcs8Der(bytes);
    // One fixed key, so a replayed input takes the same path.
    static const std::uint8_t key[AesGcm::kKeySize] = {};
    (void)AesGcm::open(key, bytes, bytes.first(size / 4));
    return 0;
}
