/*
 * Tests RSA-OAEP encryption with 2048-bit keys, along with the DER import and export of those
 * keys. The fixture generates two key pairs before the first test and shares them through static
 * pointers, so the tests must leave them unchanged. Data is encrypted with a public key and
 * decrypted with the matching private one; the failure tests then vary the key, the ciphertext or
 * the encoding and look at the error code.
 */
#include <gtest/gtest.h>

#include "Outside/Crypto/CryptoError.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Crypto/RsaPrivateKey.h"
#include "Outside/Crypto/Tests/TestBytes.h"

using namespace outside::crypto;
using outside::Data;
using test::fromHex;

namespace {

bool isCode(const outside::Error& e, CryptoErrorCode code) {
    return e.is(kErrorDomain, static_cast<std::int64_t>(code));
}

// Key generation is the slow part; two keys are made once for the whole suite.
class RsaOaep : public ::testing::Test {
protected:
    // The keys are copied to the heap because a and b end with this function. If generation fails,
    // the assertion returns early and both pointers stay null, which the deletes in the teardown
    // accept.
    static void SetUpTestSuite() {
        auto a = RsaPrivateKey::generate(2048);
        auto b = RsaPrivateKey::generate(2048);
        ASSERT_TRUE(a.ok() && b.ok());
        keyA = new RsaPrivateKey(*a);
        keyB = new RsaPrivateKey(*b);
    }
    static void TearDownTestSuite() {
        delete keyA;
        delete keyB;
    }
    // Static because googletest builds a new fixture object for each test, and ordinary members
    // would not outlive one.
    static inline RsaPrivateKey* keyA = nullptr;
    static inline RsaPrivateKey* keyB = nullptr;
};

}  // namespace

TEST_F(RsaOaep, RoundTripUpToTheLargestPlaintext) {
    const RsaPublicKey publicKey = keyA->publicKey();
    EXPECT_EQ(publicKey.bits(), 2048u);
    // OAEP takes two hash lengths plus two bytes from the 256-byte modulus. With a 32-byte hash
    // that is 2 × 32 + 2 = 66, leaving 190 bytes for plaintext.
    EXPECT_EQ(publicKey.maxPlaintextSize(), 256u - 66u);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{32}, publicKey.maxPlaintextSize()}) {
        SCOPED_TRACE(size);
        const Data plaintext(size, 0x5a);
        auto ciphertext = publicKey.encrypt(plaintext);
        ASSERT_TRUE(ciphertext.ok()) << ciphertext.error().debugDescription();
        // The ciphertext is as long as the modulus whatever the plaintext size, even for an empty
        // one.
        EXPECT_EQ(ciphertext->size(), 256u);
        auto decrypted = keyA->decrypt(*ciphertext);
        ASSERT_TRUE(decrypted.ok()) << decrypted.error().debugDescription();
        EXPECT_EQ(Data(decrypted->begin(), decrypted->end()), plaintext);
    }
    // One byte past the limit, 191, must be refused with an error and not cut short.
    auto tooLong = publicKey.encrypt(Data(publicKey.maxPlaintextSize() + 1, 0));
    ASSERT_FALSE(tooLong.ok());
    EXPECT_TRUE(isCode(tooLong.error(), CryptoErrorCode::invalidArgument));
}

TEST_F(RsaOaep, WrongKeyOrAlteredCiphertextFails) {
    auto ciphertext = keyA->publicKey().encrypt(asBytes("wrapped key"));
    ASSERT_TRUE(ciphertext.ok());
    Data altered = *ciphertext;
    altered[100] ^= 1;
    // A wrong key, a flipped bit, a ciphertext of 255 bytes and an empty one must all give the
    // same code, so callers can't tell from it which of these went wrong.
    const std::pair<const RsaPrivateKey*, Data> cases[] = {
        {keyB, *ciphertext},
        {keyA, altered},
        {keyA, Data(ciphertext->begin(), ciphertext->end() - 1)},
        {keyA, Data{}},
    };
    for (const auto& [key, bytes] : cases) {
        auto decrypted = key->decrypt(bytes);
        ASSERT_FALSE(decrypted.ok());
        EXPECT_TRUE(isCode(decrypted.error(), CryptoErrorCode::decryptionFailed)) << decrypted.error().debugDescription();
    }
}

TEST_F(RsaOaep, DerExportsRoundTrip) {
    auto privateKey = RsaPrivateKey::fromPkcs8Der(keyA->pkcs8Der());
    ASSERT_TRUE(privateKey.ok()) << privateKey.error().debugDescription();
    auto publicKey = RsaPublicKey::fromDer(keyA->publicKey().der());
    ASSERT_TRUE(publicKey.ok()) << publicKey.error().debugDescription();
    EXPECT_EQ(publicKey->der(), keyA->publicKey().der());

    // Encrypting with the imported public key and decrypting with the imported private key shows
    // that the two exports still belong together.
    auto ciphertext = publicKey->encrypt(asBytes("secret"));
    ASSERT_TRUE(ciphertext.ok());
    auto decrypted = privateKey->decrypt(*ciphertext);
    ASSERT_TRUE(decrypted.ok());
    EXPECT_EQ(std::string(decrypted->begin(), decrypted->end()), "secret");
}

TEST_F(RsaOaep, RefusesOtherKeysAndGarbage) {
    auto ec = P256PrivateKey::generate();
    ASSERT_TRUE(ec.ok());
    Data publicDer = keyA->publicKey().der();
    // One extra byte after a complete encoding: the importer has to check that it used up all the
    // input.
    publicDer.push_back(0);
    const SecureBytes privateDer = keyA->pkcs8Der();

    // This is well-formed PKCS#8 holding an elliptic curve key, so it can only be refused by
    // looking at the key type.
    EXPECT_FALSE(RsaPrivateKey::fromPkcs8Der(ec->pkcs8Der()).ok());
    EXPECT_FALSE(RsaPrivateKey::fromPkcs8Der(SecureBytes(privateDer.begin(), privateDer.end() - 3)).ok());
    EXPECT_FALSE(RsaPrivateKey::fromPkcs8Der(fromHex("3000")).ok());
    EXPECT_FALSE(RsaPublicKey::fromDer(publicDer).ok());
    EXPECT_FALSE(RsaPublicKey::fromDer({}).ok());
    // A private key is not a public key encoding.
    auto mixed = RsaPublicKey::fromDer(privateDer);
    ASSERT_FALSE(mixed.ok());
    EXPECT_TRUE(isCode(mixed.error(), CryptoErrorCode::invalidKey));

    // Too small a size is a bad argument and not a bad key, hence the different code from the one
    // above.
    auto small = RsaPrivateKey::generate(1024);
    ASSERT_FALSE(small.ok());
    EXPECT_TRUE(isCode(small.error(), CryptoErrorCode::invalidArgument));
}
