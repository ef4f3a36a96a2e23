// AES-256-GCM and HMAC against OpenSSL's EVP implementation of the same algorithms: every
// box either side seals opens on the other to the same bytes, and every MAC is the same, over
// lengths around the block sizes.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <optional>
#include <random>

#include "Outside/Crypto/AesGcm.h"
#include "Outside/Crypto/Hmac.h"
#include "Outside/Crypto/HmacSha256.h"
#include "Outside/Crypto/Tests/TestBytes.h"

using namespace outside::crypto;
using outside::Data;
using test::toHex;

namespace {

// Fills a buffer with the low byte of successive draws. The generator is passed by reference and
// moves on with each call, so the inputs depend on its seed and on the order of calls; adding a
// call changes the data that follows it.
Data patterned(std::mt19937& random, std::size_t size) {
    Data out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// A box in our layout, sealed by OpenSSL under the given nonce.
Data evpSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad) {
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Data box(nonce.begin(), nonce.end());
    // The box is nonce, then ciphertext, then tag. It gets its full size first, because OpenSSL
    // writes into the last two parts directly.
    box.resize(nonce.size() + plaintext.size() + AesGcm::kTagSize);
    int length = 0;
    // The order is fixed by GCM: key and nonce, additional data, plaintext, the final call, and
    // only then the tag. The chain stops at the first failure. Empty inputs are skipped because
    // their data pointer may be null. No call sets a nonce length, so OpenSSL's default of 12
    // bytes applies.
    const bool sealed =
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
        (aad.empty() || EVP_EncryptUpdate(ctx.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1) &&
        (plaintext.empty() || EVP_EncryptUpdate(ctx.get(), box.data() + nonce.size(), &length, plaintext.data(),
                                                static_cast<int>(plaintext.size())) == 1) &&
        EVP_EncryptFinal_ex(ctx.get(), nullptr, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, AesGcm::kTagSize, box.data() + nonce.size() + plaintext.size()) == 1;
    EXPECT_TRUE(sealed);
    return box;
}

// The plaintext OpenSSL finds in a box of our layout, or nothing when it fails authentication.
std::optional<Data> evpOpen(ByteView key, ByteView box, ByteView aad) {
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The box must hold at least kOverhead bytes, since this unsigned subtraction would wrap for a
    // shorter one.
    const std::size_t textSize = box.size() - AesGcm::kOverhead;
    // The spare byte keeps data() a real pointer even for an empty text, and is cut off again at
    // the end.
    Data plaintext(textSize + 1);
    // Copied because the control call takes a pointer to non-const data, while the box is a
    // read-only view.
    Data tag(box.end() - AesGcm::kTagSize, box.end());
    int length = 0;
    // A failure here is an error in the setup and fails the test, unlike a wrong tag, which is
    // reported as an empty result. The expected tag must be in place before the final call, which
    // checks it.
    const bool set =
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), box.data()) == 1 &&
        (aad.empty() || EVP_DecryptUpdate(ctx.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1) &&
        (textSize == 0 || EVP_DecryptUpdate(ctx.get(), plaintext.data(), &length, box.data() + AesGcm::kNonceSize,
                                            static_cast<int>(textSize)) == 1) &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, AesGcm::kTagSize, tag.data()) == 1;
    EXPECT_TRUE(set);
    // Until this call succeeds the decrypted bytes are unauthenticated, so they are handed out
    // only after it.
    if (EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + textSize, &length) != 1) return std::nullopt;
    plaintext.resize(textSize);
    return plaintext;
}

// Empty inputs are passed as a pointer to one real byte with length zero, so OpenSSL never sees a
// null key or message. HMAC reports the digest's length in size, and only that much of the buffer
// is returned.
Data evpHmac(const EVP_MD* md, ByteView key, ByteView data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    static const unsigned char none = 0;
    EXPECT_NE(HMAC(md, key.empty() ? &none : key.data(), static_cast<int>(key.size()), data.empty() ? &none : data.data(),
                   data.size(), mac, &size),
              nullptr);
    return Data(mac, mac + size);
}

}  // namespace

TEST(AesGcmAgreesWithOpenSsl, BoxesOpenBothWaysOverManyLengths) {
    // The fixed seed gives the same keys, texts and nonces on each run, so a failing length pair
    // can be reproduced.
    std::mt19937 random(20261219);
    for (std::size_t textSize : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 255u, 256u, 1000u, 4097u}) {
        for (std::size_t aadSize : {0u, 1u, 16u, 20u, 70u}) {
            SCOPED_TRACE(testing::Message() << textSize << " bytes, " << aadSize << " of additional data");
            const Data key = patterned(random, AesGcm::kKeySize);
            const Data text = patterned(random, textSize);
            const Data aad = patterned(random, aadSize);

            // No nonce is passed to seal, so there is no expected box to compare with; the check
            // is that OpenSSL opens it. An empty optional never equals text, so failed
            // authentication fails the comparison too.
            const Data ours = AesGcm::seal(key, text, aad).value();
            EXPECT_EQ(evpOpen(key, ours, aad), text);

            const Data nonce = patterned(random, AesGcm::kNonceSize);
            const Data theirs = evpSeal(key, nonce, text, aad);
            auto opened = AesGcm::open(key, theirs, aad);
            ASSERT_TRUE(opened.ok()) << opened.error().debugDescription();
            EXPECT_EQ(Data(opened->begin(), opened->end()), text);

            // Every single flipped bit of the box is refused by both.
            for (std::size_t at : {std::size_t{0}, AesGcm::kNonceSize - 1, AesGcm::kNonceSize, theirs.size() / 2,
                                   theirs.size() - AesGcm::kTagSize, theirs.size() - 1}) {
                // Each flip starts from a fresh copy, so exactly one bit is wrong. The positions
                // touch both ends of the nonce, the byte after it, the middle, and both ends of
                // the tag. With an empty text some of them fall in the tag, but they stay inside
                // the box.
                Data tampered = theirs;
                tampered[at] ^= 0x20;
                EXPECT_FALSE(AesGcm::open(key, tampered, aad).ok()) << "byte " << at;
                EXPECT_FALSE(evpOpen(key, tampered, aad)) << "byte " << at;
            }
        }
    }
}

TEST(HmacAgreesWithOpenSsl, EveryDigestOverKeyAndMessageLengths) {
    std::mt19937 random(4231);
    struct Digest {
        HmacDigest ours;
        const EVP_MD* theirs;
    };
    const Digest digests[] = {{HmacDigest::Sha1, EVP_sha1()}, {HmacDigest::Sha256, EVP_sha256()}, {HmacDigest::Sha512, EVP_sha512()}};
    // Lengths sit on and beside the block sizes, 64 bytes for SHA-1 and SHA-256 and 128 for
    // SHA-512, where a key goes from being padded to being hashed.
    for (std::size_t keySize : {0u, 1u, 20u, 32u, 63u, 64u, 65u, 127u, 128u, 129u, 200u}) {
        // SHA-256 padding needs at least 9 bytes, so 55 bytes still fit one block (55 + 9 = 64)
        // and 56 spill into another. SHA-512 needs 17, which puts the same edge between 111 and
        // 112.
        for (std::size_t dataSize : {0u, 1u, 55u, 56u, 64u, 111u, 112u, 128u, 1000u}) {
            SCOPED_TRACE(testing::Message() << keySize << "-byte key, " << dataSize << "-byte message");
            const Data key = patterned(random, keySize);
            const Data data = patterned(random, dataSize);
            for (const auto& d : digests) EXPECT_EQ(toHex(hmac(d.ours, key, data).view()), toHex(evpHmac(d.theirs, key, data)));

            // The incremental form, fed in three pieces and reused once.
            const std::string expected = toHex(evpHmac(EVP_sha256(), key, data));
            HmacSha256 running(key);
            const ByteView all(data);
            for (int round = 0; round < 2; ++round) {
                // The last piece takes the remainder: 1000 bytes go in as 333, 333 and 334, and a
                // single byte as 0, 0 and 1, which also tries empty updates. The second round
                // passes only if finish returned the object to its freshly keyed state.
                running.update(all.first(dataSize / 3)).update(all.subspan(dataSize / 3, dataSize / 3)).update(all.subspan(2 * (dataSize / 3)));
                EXPECT_EQ(toHex(running.finish()), expected);
            }
            EXPECT_EQ(toHex(HmacSha256::mac(key, data)), expected);
        }
    }
}
