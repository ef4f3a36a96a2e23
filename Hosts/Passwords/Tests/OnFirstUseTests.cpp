// The program's definitions of ICU's and libcrypto's functions (OnFirstUse.h), linked as the
// program links them: each library is loaded by the first call that needs it, and the calls
// answer what the library's own do.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <unicode/uvernum.h>

#include <string>

#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Crypto/RsaPrivateKey.h"
#include "Outside/Crypto/SecureBytes.h"
#include "Outside/Crypto/ShortRun.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"

namespace {

#define TEXT_OF_EXPANDED(name) #name
#define TEXT_OF(name) TEXT_OF_EXPANDED(name)

bool isLoaded(const char* soname) {
    void* library = ::dlopen(soname, RTLD_NOLOAD | RTLD_LAZY);
    if (library) ::dlclose(library);
    return library != nullptr;
}

outside::crypto::ByteView bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(LibrariesOnFirstUse, ICUIsLoadedByTheFirstCallAndAnswersAsItself) {
    const char* icu = "libicuuc.so." TEXT_OF(U_ICU_VERSION_MAJOR_NUM);
    ASSERT_FALSE(isLoaded(icu)) << "the program links ICU";
    EXPECT_EQ(lumora_lowercasedString("\xC3\x84PFEL \xC4\xB0"), "\xC3\xA4pfel i\xCC\x87");
    EXPECT_TRUE(isLoaded(icu));
    // Character boundaries: the accented letter is one character of two bytes.
    const auto match = KRTSavedAccount::searchMatchWithTokenizer(nullptr, "Caf\xC3\xA9 au lait", "au", 0);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->matchingRanges, (std::vector<std::pair<std::size_t, std::size_t>>{{5, 7}}));
    EXPECT_EQ(lumora_stringByTrimmingWhitespace("\xE2\x80\x83 Mail \xC2\xA0"), "Mail");
}

TEST(LibrariesOnFirstUse, LibcryptoIsLoadedByTheFirstCallThatNeedsItAndStartsAsAskedBefore) {
    ASSERT_FALSE(isLoaded("libcrypto.so.3")) << "the program links libcrypto";
    // Starting it, wiping and comparing in constant time load nothing.
    outside::crypto::leaveCleanupToProcessExit(outside::crypto::ShortRunUse::openingOnly);
    std::string secret = "secret";
    OPENSSL_cleanse(secret.data(), secret.size());
    EXPECT_EQ(secret, std::string(6, '\0'));
    EXPECT_TRUE(outside::crypto::constantTimeEqual(bytes("same"), bytes("same")));
    EXPECT_FALSE(outside::crypto::constantTimeEqual(bytes("same"), bytes("sane")));
    EXPECT_EQ(CRYPTO_memcmp("ab", "ab", 2), 0);
    EXPECT_NE(CRYPTO_memcmp("ab", "aB", 2), 0);
    EXPECT_FALSE(isLoaded("libcrypto.so.3"));

    // An elliptic-curve key and an RSA key: generation takes each type's own argument.
    auto ec = outside::crypto::P256PrivateKey::generate();
    ASSERT_TRUE(ec);
    EXPECT_TRUE(isLoaded("libcrypto.so.3"));
    auto signature = ec->sign(bytes("message"));
    ASSERT_TRUE(signature);
    EXPECT_TRUE(ec->publicKey().verify(bytes("message"), *signature));
    EXPECT_FALSE(ec->publicKey().verify(bytes("massage"), *signature));
    auto rsa = outside::crypto::RsaPrivateKey::generate(outside::crypto::RsaPrivateKey::kMinimumBits);
    ASSERT_TRUE(rsa);
    auto sealed = rsa->publicKey().encrypt(bytes("key"));
    ASSERT_TRUE(sealed);
    auto opened = rsa->decrypt(*sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(opened->begin(), opened->end()), "key");
    // Once it is loaded, starting it goes to the library itself.
    EXPECT_EQ(OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr), 1);
}

}  // namespace
