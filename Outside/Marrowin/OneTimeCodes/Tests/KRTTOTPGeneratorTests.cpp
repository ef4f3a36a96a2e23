/*
 * Checks code generation from the bare HOTP function up to the generator built on it. The
 * published RFC vectors pin the code values; the other tests cover interval arithmetic, the clock,
 * refused parameters, equality, typed keys and the texts shown to people. Most generators come
 * from makeGenerator, which picks the seed that belongs to the algorithm, so expected codes can be
 * compared across tests. Codes are asked for at explicit dates except where the dispatch clock
 * itself is under test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unordered_set>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/OneTimeCodes/OneTimeCodeError.h"
#include "Outside/Marrowin/OneTimeCodes/Tests/TestKeys.h"
#include "Outside/Marrowin/OneTimeCodes/OneTimePassword.h"

using outside::Data;
using outside::Date;
using outside::URL;
using namespace outside::marrowin;
using outside::marrowin::test::bytesOf;

namespace {

// RFC 6238 Appendix B: the seed is the ASCII text "12345678901234567890" repeated to the
// hash's length.
Data rfc6238Seed(OTPAlgorithm algorithm) {
    // The seeds are 20, 32 and 64 bytes long, the output sizes of the three hashes. The SHA-1 seed
    // used for all three would not give the SHA-256 and SHA-512 columns of the vectors.
    switch (algorithm) {
        case OTPAlgorithm::SHA1: return bytesOf("12345678901234567890");
        case OTPAlgorithm::SHA256: return bytesOf("12345678901234567890123456789012");
        case OTPAlgorithm::SHA512:
            return bytesOf("1234567890123456789012345678901234567890123456789012345678901234");
    }
    return {};
}

// The defaults are those of the RFC 6238 vectors: eight digits, 30 seconds, counting from the Unix
// epoch. The algorithm goes in as its raw number, since initWithKeyData takes the stored code and
// not the enum.
KRTTOTPGenerator makeGenerator(OTPAlgorithm algorithm, std::int64_t digits = 8, std::int64_t period = 30,
                               Date initial = Date::fromUnixSeconds(0)) {
    auto generator = KRTTOTPGenerator::initWithKeyData(rfc6238Seed(algorithm), initial, period, digits,
                                                       static_cast<std::int64_t>(algorithm), "Example", "alice@example.com",
                                                       std::nullopt);
    EXPECT_TRUE(generator.has_value());
    return *generator;
}

const Data kKey = bytesOf(test::kRFCKey);

}  // namespace

// Calls hotpCode directly, without dates, so a failure here points to the HMAC or the truncation
// rather than to the time arithmetic.
TEST(OneTimePassword, RFC4226AppendixDVectors) {
    const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                              "254676", "287922", "162583", "399871", "520489"};
    // The counter doubles as the index into the expected codes, so their order matters.
    for (std::uint64_t counter = 0; counter < 10; ++counter)
        EXPECT_EQ(hotpCode(OTPAlgorithm::SHA1, kKey, counter, 6), expected[counter]) << "counter " << counter;
}

TEST(KRTTOTPGenerator, RFC6238AppendixBVectors) {
    struct Vector {
        double unixTime;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    };
    // The counter is the time divided by 30, rounded down: 59 gives 1, while 1111111109 and
    // 1111111111 give 37037036 and 37037037, two seconds apart but on either side of a boundary.
    // 20000000000 does not fit in 32 bits, so it also catches a narrowed time value.
    const Vector vectors[] = {
        {59, "94287082", "46119246", "90693936"},
        {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"},
        {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"},
        {20000000000, "65353130", "77737706", "47863826"},
    };
    const auto sha1 = makeGenerator(OTPAlgorithm::SHA1);
    const auto sha256 = makeGenerator(OTPAlgorithm::SHA256);
    const auto sha512 = makeGenerator(OTPAlgorithm::SHA512);
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.unixTime);
        const Date date = Date::fromUnixSeconds(v.unixTime);
        EXPECT_EQ(sha1.codeForDate(date), v.sha1);
        EXPECT_EQ(sha256.codeForDate(date), v.sha256);
        EXPECT_EQ(sha512.codeForDate(date), v.sha512);
    }
}

TEST(KRTTOTPGenerator, SixDigitsPeriodsAndInitialDate) {
    // Six digits are the last six of the eight-digit code.
    EXPECT_EQ(makeGenerator(OTPAlgorithm::SHA1, 6).codeForDate(Date::fromUnixSeconds(59)), "287082");
    // A 60-second period at t=119 uses counter 1, as a 30-second period at t=59 does.
    EXPECT_EQ(makeGenerator(OTPAlgorithm::SHA1, 8, 60).codeForDate(Date::fromUnixSeconds(119)), "94287082");
    // Codes count from the initial date; before it there is none.
    const auto shifted = makeGenerator(OTPAlgorithm::SHA1, 8, 30, Date::fromUnixSeconds(1000));
    // 59 seconds after the start is counter 1 again, hence the same code as at t=59 in the
    // vectors.
    EXPECT_EQ(shifted.codeForDate(Date::fromUnixSeconds(1059)), "94287082");
    EXPECT_EQ(shifted.codeForDate(Date::fromUnixSeconds(999)), std::nullopt);
}

// Interval starts are aligned to the initial date, not to the epoch: with a start of 100 the
// boundaries are 70, 100, 130 and so on. The start belongs to its interval and the end to the next
// one.
TEST(KRTTOTPGenerator, IntervalStartsIncludingBeforeTheInitialDate) {
    const auto generator = makeGenerator(OTPAlgorithm::SHA1, 6, 30, Date::fromUnixSeconds(100));
    EXPECT_EQ(generator.startDateOfIntervalContainingDate(Date::fromUnixSeconds(100)), Date::fromUnixSeconds(100));
    EXPECT_EQ(generator.startDateOfIntervalContainingDate(Date::fromUnixSeconds(129.9)), Date::fromUnixSeconds(100));
    EXPECT_EQ(generator.startDateOfIntervalContainingDate(Date::fromUnixSeconds(130)), Date::fromUnixSeconds(130));
    // One second before the start must round down to interval -1, which begins at 100 - 30 = 70.
    // Division that truncates towards zero would give 100, a start later than the date asked
    // about.
    EXPECT_EQ(generator.startDateOfIntervalContainingDate(Date::fromUnixSeconds(99)), Date::fromUnixSeconds(70));
}

TEST(KRTTOTPGenerator, CurrentCodeFollowsTheDispatchClock) {
    // The scheduler is not passed to the generator; it has to exist before currentCode() is
    // called, because the expected codes depend on its time being the one read.
    outside::dispatch::TestScheduler scheduler(Date::fromUnixSeconds(1111111109));
    const auto generator = makeGenerator(OTPAlgorithm::SHA1);
    EXPECT_EQ(generator.currentCode(), "07081804");
    // The interval that holds 1111111109 ends at 1111111110, so one second is left. Two seconds
    // later the next one, ending at 1111111140, has 29 left.
    EXPECT_DOUBLE_EQ(generator.timeRemainingInCurrentInterval(), 1.0);
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_EQ(generator.currentCode(), "14050471");
    EXPECT_DOUBLE_EQ(generator.timeRemainingInCurrentInterval(), 29.0);
}

TEST(KRTTOTPGenerator, InvalidParametersMakeNoGenerator) {
    struct Case {
        const char* what;
        Data key;
        std::int64_t period;
        std::int64_t digits;
        std::int64_t algorithm;
    };
    // Each row spoils one argument of an otherwise valid set, so a refusal can only come from that
    // argument. The digit counts 4 and 11 lie just outside the accepted 5 to 10, and algorithm 3
    // is one past SHA512.
    const Case cases[] = {
        {"empty key", {}, 30, 6, 0},
        {"zero period", kKey, 0, 6, 0},
        {"negative period", kKey, -30, 6, 0},
        {"too few digits", kKey, 30, 4, 0},
        {"too many digits", kKey, 30, 11, 0},
        {"unknown algorithm", kKey, 30, 6, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The two factories must agree: the optional form gives nothing where the other gives an
        // error in the one-time-code domain.
        EXPECT_FALSE(KRTTOTPGenerator::initWithKeyData(c.key, Date::fromUnixSeconds(0), c.period, c.digits, c.algorithm,
                                                       std::nullopt, std::nullopt, std::nullopt));
        auto made = KRTTOTPGenerator::fromKeyData(c.key, Date::fromUnixSeconds(0), c.period, c.digits, c.algorithm,
                                                  std::nullopt, std::nullopt, std::nullopt);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().domain, kOneTimeCodeErrorDomain);
    }
}

TEST(KRTTOTPGenerator, EqualityAndHashing) {
    const auto a = makeGenerator(OTPAlgorithm::SHA1);
    const auto sameParameters = makeGenerator(OTPAlgorithm::SHA1);
    EXPECT_EQ(a, sameParameters);
    EXPECT_EQ(a.hash(), sameParameters.hash());
    EXPECT_NE(a, makeGenerator(OTPAlgorithm::SHA256));
    EXPECT_NE(a, makeGenerator(OTPAlgorithm::SHA1, 6));
    EXPECT_NE(a, makeGenerator(OTPAlgorithm::SHA1, 8, 60));
    auto otherKey = rfc6238Seed(OTPAlgorithm::SHA1);
    // Changes a single bit of the last byte, so a comparison that looked only at the key's length
    // or its beginning would be caught.
    otherKey.back() ^= 1;
    EXPECT_NE(a, *KRTTOTPGenerator::initWithKeyData(otherKey, Date::fromUnixSeconds(0), 30, 8, 0, "Example",
                                                    "alice@example.com", std::nullopt));
    // The original link takes no part.
    EXPECT_EQ(a, *KRTTOTPGenerator::initWithKeyData(rfc6238Seed(OTPAlgorithm::SHA1), Date::fromUnixSeconds(0), 30, 8,
                                                    0, "Example", "alice@example.com", URL::parse("otpauth://totp/x")));
    // Two of the three are equal, so the set keeps two. This needs the hash and the equality to
    // agree; equal generators with different hashes could both be stored.
    std::unordered_set<KRTTOTPGenerator> set{a, sameParameters, makeGenerator(OTPAlgorithm::SHA512)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(KRTTOTPGenerator, UserProvidedStrings) {
    // A key as sites show it: lower case, in groups, without padding.
    auto typed = KRTTOTPGenerator::fromUserProvidedString("  gezd gnbv gy3t qojq gezd gnbv gy3t qojq \n");
    ASSERT_TRUE(typed.ok()) << typed.error().localizedDescription();
    // The 32 letters and digits left after the spaces and the newline are dropped carry 160 bits,
    // the 20 bytes of the key.
    EXPECT_EQ(typed->keyData(), kKey);
    // A bare key says nothing about period, digits or algorithm, so these are the defaults: 30
    // seconds, six digits, SHA1.
    EXPECT_EQ(typed->codeGenerationPeriod(), 30);
    EXPECT_EQ(typed->numberOfDigitsInCode(), 6);
    EXPECT_EQ(typed->algorithm(), 0);
    EXPECT_EQ(typed->initialDate(), Date::fromUnixSeconds(0));
    EXPECT_EQ(typed->codeForDate(Date::fromUnixSeconds(59)), "287082");

    // A pasted link works too.
    auto link = KRTTOTPGenerator::initWithUserProvidedString(
        "otpauth://totp/ACME:bob?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&digits=8");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->numberOfDigitsInCode(), 8);
    EXPECT_EQ(link->issuer(), "ACME");

    // "GEZDGNBV" is well-formed Base32 for the five bytes "12345" and must still be refused, so
    // decoding successfully is not enough for typed text. The last entry is a link whose secret
    // holds "1", which is outside the Base32 alphabet.
    for (const char* bad : {"", "   ", "not a key!", "GEZDGNBV", "otpauth://totp/x?secret=1"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(KRTTOTPGenerator::initWithUserProvidedString(bad));
    }
}

TEST(KRTTOTPGenerator, Base32ClassOperations) {
    // The class operation leaves off the padding that base32Encode writes ("MZXW6YQ="), and the
    // decoding side takes lower case.
    EXPECT_EQ(KRTTOTPGenerator::base32EncodedStringForKeyData(bytesOf("foob")), "MZXW6YQ");
    EXPECT_EQ(KRTTOTPGenerator::keyDataForBase32EncodedString("mzxw6yq"), bytesOf("foob"));
    EXPECT_EQ(KRTTOTPGenerator::keyDataForBase32EncodedString("MZXW6YQ1"), std::nullopt);
    auto fromKey = KRTTOTPGenerator::initWithBase32EncodedKey("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    ASSERT_TRUE(fromKey);
    EXPECT_EQ(fromKey->keyData(), kKey);
    // The empty string is valid Base32 for no bytes, but no generator may have an empty key.
    EXPECT_FALSE(KRTTOTPGenerator::initWithBase32EncodedKey(""));
    EXPECT_FALSE(KRTTOTPGenerator::initWithBase32EncodedKey("%%%"));
}

// Looks for the beginning of the key both as raw text and as Base32, so a shortened key would be
// noticed too. Finding the issuer first shows that the description has real content.
TEST(KRTTOTPGenerator, DescriptionNeverHoldsTheKey) {
    const auto generator = makeGenerator(OTPAlgorithm::SHA1);
    const std::string description = generator.description();
    EXPECT_NE(description.find("Example"), std::string::npos);
    EXPECT_EQ(description.find("1234567890"), std::string::npos);
    EXPECT_EQ(description.find("GEZDGNBV"), std::string::npos);
}

TEST(KRTTOTPGenerator, TheCountdownStringSaysTheSecondsLeft) {
    // One takes the singular, zero the plural, and a negative count is shown as zero.
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {{30, "30 seconds remaining"}, {1, "1 second remaining"}, {0, "0 seconds remaining"}, {-4, "0 seconds remaining"}};
    for (const auto& c : cases) EXPECT_EQ(KRTTOTPGenerator::countdownStringForSecondsRemaining(c.seconds), c.text) << c.seconds;
}
