#include "Outside/Crypto/AesGcm.h"

#include <algorithm>
#include <climits>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "Outside/Crypto/OpenSslSupport.h"
#include "Outside/Crypto/Random.h"

namespace outside::crypto {

using detail::CipherCtxPtr;
using detail::opensslError;

namespace {

Status checkKey(ByteView key) {
    if (key.size() != AesGcm::kKeySize)
        return makeError(CryptoErrorCode::invalidArgument, "An AES-256-GCM key must be 32 bytes");
    return {};
}

bool fitsInt(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

// The cipher, fetched from the providers once: the implicit fetch that EVP_aes_256_gcm() makes
// at every initialisation costs more than opening a small box.
const EVP_CIPHER* aes256Gcm() {
    static const EVP_CIPHER* const cipher = [] {
        const EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
        return fetched ? fetched : EVP_aes_256_gcm();
    }();
    return cipher;
}

// Each thread's decryption context: set up for the cipher once, then given the key and nonce of
// every box, so opening many boxes allocates no context and looks up no cipher. Between boxes it
// holds an all-zero key, never the last one used. Null when it cannot be set up.
EVP_CIPHER_CTX* decryptionContext() {
    thread_local CipherCtxPtr ctx;
    if (!ctx) {
        CipherCtxPtr made(EVP_CIPHER_CTX_new());
        if (!made || EVP_DecryptInit_ex(made.get(), aes256Gcm(), nullptr, nullptr, nullptr) != 1) return nullptr;
        ctx = std::move(made);
    }
    return ctx.get();
}

// Replaces the key in the thread's context by zeros; when that fails, the context's state is
// wiped and set up for the cipher again.
void forgetKey(EVP_CIPHER_CTX* ctx) {
    static const std::uint8_t zeros[AesGcm::kKeySize] = {};
    if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, zeros, nullptr) == 1) return;
    EVP_CIPHER_CTX_reset(ctx);
    (void)EVP_DecryptInit_ex(ctx, aes256Gcm(), nullptr, nullptr, nullptr);
    ERR_clear_error();
}

}  // namespace

Result<SecureBytes> AesGcm::generateKey() {
    SecureBytes key(kKeySize);
    if (auto status = fillRandom(key); !status) return std::move(status).error();
    return key;
}

Result<Data> AesGcm::seal(ByteView key, ByteView plaintext, ByteView additionalData) {
    if (auto status = checkKey(key); !status) return std::move(status).error();
    if (!fitsInt(plaintext.size()) || !fitsInt(additionalData.size()))
        return makeError(CryptoErrorCode::invalidArgument, "The input is too large to seal");

    Data box(kNonceSize + plaintext.size() + kTagSize);
    std::uint8_t* nonce = box.data();
    std::uint8_t* ciphertext = nonce + kNonceSize;
    std::uint8_t* tag = ciphertext + plaintext.size();
    if (auto status = fillRandom({nonce, kNonceSize}); !status) return std::move(status).error();

    CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), aes256Gcm(), nullptr, key.data(), nonce) != 1 ||
        (!additionalData.empty() &&
         EVP_EncryptUpdate(ctx.get(), nullptr, &length, additionalData.data(), static_cast<int>(additionalData.size())) != 1) ||
        (!plaintext.empty() &&
         EVP_EncryptUpdate(ctx.get(), ciphertext, &length, plaintext.data(), static_cast<int>(plaintext.size())) != 1) ||
        EVP_EncryptFinal_ex(ctx.get(), ciphertext + plaintext.size(), &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1)
        return opensslError(CryptoErrorCode::internal, "AES-256-GCM encryption failed");
    return box;
}

Result<SecureBytes> AesGcm::open(ByteView key, ByteView sealedBox, ByteView additionalData) {
    if (auto status = checkKey(key); !status) return std::move(status).error();
    if (sealedBox.size() < kOverhead)
        return makeError(CryptoErrorCode::authenticationFailed, "The sealed box is too short");
    if (!fitsInt(sealedBox.size()) || !fitsInt(additionalData.size()))
        return makeError(CryptoErrorCode::invalidArgument, "The input is too large to open");

    const std::size_t textSize = sealedBox.size() - kOverhead;
    const std::uint8_t* nonce = sealedBox.data();
    const std::uint8_t* ciphertext = nonce + kNonceSize;
    // OpenSSL's tag setter takes a non-const pointer but only reads it.
    std::uint8_t tag[kTagSize];
    std::copy_n(ciphertext + textSize, kTagSize, tag);

    SecureBytes plaintext(textSize);
    EVP_CIPHER_CTX* ctx = decryptionContext();
    if (!ctx) return opensslError(CryptoErrorCode::internal, "AES-256-GCM decryption failed");
    int length = 0;
    const bool decrypted =
        EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce) == 1 &&
        (additionalData.empty() ||
         EVP_DecryptUpdate(ctx, nullptr, &length, additionalData.data(), static_cast<int>(additionalData.size())) == 1) &&
        (textSize == 0 || EVP_DecryptUpdate(ctx, plaintext.data(), &length, ciphertext, static_cast<int>(textSize)) == 1) &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1;
    if (!decrypted) {
        auto error = opensslError(CryptoErrorCode::internal, "AES-256-GCM decryption failed");
        forgetKey(ctx);
        return error;
    }
    const bool authentic = EVP_DecryptFinal_ex(ctx, plaintext.data() + textSize, &length) == 1;
    forgetKey(ctx);
    if (!authentic) {
        // The plaintext buffer is wiped as it goes; nothing unauthenticated leaves this call.
        ERR_clear_error();
        return makeError(CryptoErrorCode::authenticationFailed,
                         "The sealed box failed authentication (tampered, truncated or another key)");
    }
    return plaintext;
}

}  // namespace outside::crypto
