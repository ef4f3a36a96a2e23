/*
 * Imports and exports RSA public keys, encrypts with RSA-OAEP, and holds the padding setup that
 * decryption uses too. Keeping that setup in one function makes both directions agree on the
 * padding and hashes; a mismatch would make every ciphertext undecryptable.
 */
#include "Outside/Crypto/RsaPublicKey.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

#include "Outside/Crypto/OpenSslSupport.h"
#include "Outside/Crypto/RsaOaep.h"

namespace outside::crypto {

using namespace detail;

namespace detail {

// The init call must come first, because the padding and hash settings apply to an operation
// already begun. A null context gives false, so callers can pass the result of a failed allocation
// straight in.
bool setUpOaep(EVP_PKEY_CTX* ctx, int (*init)(EVP_PKEY_CTX*)) {
    return ctx != nullptr && init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
           EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1;
}

}  // namespace detail

Result<RsaPublicKey> RsaPublicKey::fromDer(ByteView der) {
    auto key = decodeDer(der, EVP_PKEY_PUBLIC_KEY, "SubjectPublicKeyInfo", "RSA");
    if (!key) return std::move(key).error();
    if (EVP_PKEY_get_bits(key->get()) < 2048)
        return makeError(CryptoErrorCode::invalidKey, "RSA keys shorter than 2048 bits are refused");
    return RsaPublicKey(share(std::move(*key)));
}

Data RsaPublicKey::der() const {
    auto der = encodeDer(key_.get(), EVP_PKEY_PUBLIC_KEY, "SubjectPublicKeyInfo");
    return der ? Data(der->begin(), der->end()) : Data{};
}

std::size_t RsaPublicKey::bits() const { return static_cast<std::size_t>(EVP_PKEY_get_bits(key_.get())); }

std::size_t RsaPublicKey::maxPlaintextSize() const {
    // OAEP spends two 32-byte hashes and two more bytes: a 2048-bit key has a 256-byte modulus and
    // leaves 190. The minimum size checked on import keeps the subtraction from wrapping.
    return static_cast<std::size_t>(EVP_PKEY_get_size(key_.get())) - 2 * 32 - 2;
}

Result<Data> RsaPublicKey::encrypt(ByteView plaintext) const {
    if (plaintext.size() > maxPlaintextSize())
        return makeError(CryptoErrorCode::invalidArgument, "The plaintext is too long for RSA-OAEP with this key");
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    // A null output buffer makes the first call report only the size needed.
    std::size_t size = 0;
    if (!setUpOaep(ctx.get(), EVP_PKEY_encrypt_init) ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &size, plaintext.data(), plaintext.size()) != 1)
        return opensslError(CryptoErrorCode::internal, "RSA-OAEP encryption failed");
    Data ciphertext(size);
    if (EVP_PKEY_encrypt(ctx.get(), ciphertext.data(), &size, plaintext.data(), plaintext.size()) != 1)
        return opensslError(CryptoErrorCode::internal, "RSA-OAEP encryption failed");
    ciphertext.resize(size);
    return ciphertext;
}

}  // namespace outside::crypto
