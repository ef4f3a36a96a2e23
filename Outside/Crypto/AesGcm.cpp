#include "Outside/Crypto/AesGcm.h"

#include <climits>

#include <nettle/gcm.h>

#include "Outside/Crypto/CryptoError.h"
#include "Outside/Crypto/Random.h"

namespace outside::crypto {

namespace {

Status checkKey(ByteView key) {
    if (key.size() != AesGcm::kKeySize)
        return makeError(CryptoErrorCode::invalidArgument, "An AES-256-GCM key must be 32 bytes");
    return {};
}

// Boxes stay well under GCM's own limit of about 64 GiB per nonce.
bool fitsInt(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

// The state of one box: the key schedule and the hash key derived from it, both as secret as
// the key, so wiped as soon as the box is sealed or opened. Set up on the stack for each box:
// nothing to look up or allocate first, and nothing kept between boxes.
class BoxCipher {
public:
    BoxCipher(ByteView key, const std::uint8_t* nonce, ByteView additionalData) {
        gcm_aes256_set_key(&ctx_, key.data());
        gcm_aes256_set_iv(&ctx_, AesGcm::kNonceSize, nonce);
        if (!additionalData.empty()) gcm_aes256_update(&ctx_, additionalData.size(), additionalData.data());
    }
    ~BoxCipher() { secureWipe(&ctx_, sizeof ctx_); }
    BoxCipher(const BoxCipher&) = delete;
    BoxCipher& operator=(const BoxCipher&) = delete;

    void encrypt(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
        if (size != 0) gcm_aes256_encrypt(&ctx_, size, out, in);
    }
    void decrypt(const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
        if (size != 0) gcm_aes256_decrypt(&ctx_, size, out, in);
    }
    void tag(std::uint8_t* out) { gcm_aes256_digest(&ctx_, AesGcm::kTagSize, out); }

private:
    gcm_aes256_ctx ctx_;
};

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
    if (auto status = fillNonce({nonce, kNonceSize}); !status) return std::move(status).error();

    BoxCipher cipher(key, nonce, additionalData);
    cipher.encrypt(plaintext.data(), plaintext.size(), ciphertext);
    cipher.tag(ciphertext + plaintext.size());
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

    SecureBytes plaintext(textSize);
    std::uint8_t tag[kTagSize];
    {
        BoxCipher cipher(key, nonce, additionalData);
        cipher.decrypt(ciphertext, textSize, plaintext.data());
        cipher.tag(tag);
    }
    if (!constantTimeEqual({tag, kTagSize}, {ciphertext + textSize, kTagSize})) {
        // The buffer wipes itself as it goes; nothing unauthenticated leaves this call.
        return makeError(CryptoErrorCode::authenticationFailed,
                         "The sealed box failed authentication (tampered, truncated or another key)");
    }
    return plaintext;
}

}  // namespace outside::crypto
