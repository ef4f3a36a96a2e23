/*
 * Makes, imports and exports RSA private keys and decrypts RSA-OAEP ciphertexts through OpenSSL's
 * EVP interface. Both ways in, generation and PKCS#8 import, enforce the 2048-bit minimum before a
 * key is wrapped, so the other methods use key_ without checking it again. Each decryption builds
 * its own context, so calls on copies of one key share only the key itself.
 */
#include "Outside/Crypto/RsaPrivateKey.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

#include "Outside/Crypto/OpenSslSupport.h"
#include "Outside/Crypto/RsaOaep.h"

namespace outside::crypto {

using namespace detail;

Result<RsaPrivateKey> RsaPrivateKey::generate(unsigned bits) {
    if (bits < kMinimumBits)
        return makeError(CryptoErrorCode::invalidArgument, "RSA keys shorter than 2048 bits are refused");
    // The key size travels as a variadic argument that OpenSSL reads as size_t, so the cast is
    // required.
    PKeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits)));
    if (!key) return opensslError(CryptoErrorCode::internal, "RSA key generation failed");
    return RsaPrivateKey(share(std::move(key)));
}

Result<RsaPrivateKey> RsaPrivateKey::fromPkcs8Der(ByteView der) {
    auto key = decodeDer(der, EVP_PKEY_KEYPAIR, "PrivateKeyInfo", "RSA");
    if (!key) return std::move(key).error();
    if (EVP_PKEY_get_bits(key->get()) < static_cast<int>(kMinimumBits))
        return makeError(CryptoErrorCode::invalidKey, "RSA keys shorter than 2048 bits are refused");
    // Decoding proves only the structure; this checks that the private and public parts belong
    // together.
    PKeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key->get(), nullptr));
    if (!check || EVP_PKEY_pairwise_check(check.get()) != 1)
        return opensslError(CryptoErrorCode::invalidKey, "The RSA key components are inconsistent");
    return RsaPrivateKey(share(std::move(*key)));
}

SecureBytes RsaPrivateKey::pkcs8Der() const {
    auto der = encodeDer(key_.get(), EVP_PKEY_KEYPAIR, "PrivateKeyInfo");
    // A failed export shows up as an empty buffer, not an error.
    return der ? std::move(*der) : SecureBytes{};
}

RsaPublicKey RsaPrivateKey::publicKey() const {
    // A handle of its own holding only the public components, so that handing out the public
    // half never hands out the private exponent with it.
    auto der = encodeDer(key_.get(), EVP_PKEY_PUBLIC_KEY, "SubjectPublicKeyInfo");
    if (der) {
        if (auto key = RsaPublicKey::fromDer(*der)) return std::move(*key);
    }
    return RsaPublicKey(key_);
}

Result<SecureBytes> RsaPrivateKey::decrypt(ByteView ciphertext) const {
    PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    std::size_t size = 0;
    if (!setUpOaep(ctx.get(), EVP_PKEY_decrypt_init) ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &size, ciphertext.data(), ciphertext.size()) != 1)
        return opensslError(CryptoErrorCode::internal, "RSA-OAEP decryption failed");
    // The first call gave only an upper bound for the plaintext; the second sets size to the real
    // length, and the resize below cuts the buffer to it.
    SecureBytes plaintext(size);
    if (ciphertext.empty() ||
        EVP_PKEY_decrypt(ctx.get(), plaintext.data(), &size, ciphertext.data(), ciphertext.size()) != 1) {
        // One answer for every refusal, so the error says nothing about the padding check.
        ERR_clear_error();
        return makeError(CryptoErrorCode::decryptionFailed, "The ciphertext could not be decrypted with this key");
    }
    plaintext.resize(size);
    return plaintext;
}

}  // namespace outside::crypto
