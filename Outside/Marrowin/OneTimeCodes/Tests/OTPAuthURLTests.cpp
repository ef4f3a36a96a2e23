/*
 * Checks the reading of otpauth links into parameters, the building of generators from them and
 * the writing of links back out. Tables of links drive parseOTPAuthURL directly, once for accepted
 * forms and once for refusals with their error codes. The remaining tests go through
 * KRTTOTPGenerator, where a link is read, exported and read again, so that reader and writer are
 * held to the same format. Links are put together around one shared secret, which also lets the
 * tests look for it in error texts.
 */
#include <gtest/gtest.h>

#include <string>

#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/OneTimeCodes/OTPAuthURL.h"
#include "Outside/Marrowin/OneTimeCodes/OneTimeCodeError.h"
#include "Outside/Marrowin/OneTimeCodes/Tests/TestKeys.h"

using outside::Data;
using outside::Date;
using outside::URL;
using namespace outside::marrowin;
using outside::marrowin::test::bytesOf;

namespace {

// Base32 of the 20-byte key "12345678901234567890", whose 160 bits fill 32 characters exactly and
// so need no padding.
constexpr const char* kSecret = test::kRFCKeyBase32;

}  // namespace

// Each row gives a link and every field it must yield. Where a link leaves out algorithm, digits
// or period, the row expects SHA1, 6 and 30.
TEST(OTPAuthURL, KeyURIFormatLinks) {
    struct Case {
        std::string link;
        OTPAuthParameters::Type type;
        std::optional<std::string> issuer;
        std::optional<std::string> account;
        OTPAlgorithm algorithm;
        int digits;
        std::int64_t period;
        // Set for counter-based links only; a time-based link must leave it empty, not zero.
        std::optional<std::uint64_t> counter;
    };
    // A std::string, so that + joins it to the literals in the tables.
    const std::string s = kSecret;
    // The second-to-last row shows that a hotp link still reports the default period of 30 next to
    // its counter. The last one has another accepted scheme and an empty label, which must give no
    // issuer and no account rather than empty strings.
    const Case cases[] = {
        {"otpauth://totp/Example:alice@google.com?secret=" + s + "&issuer=Example", OTPAuthParameters::Type::TOTP,
         "Example", "alice@google.com", OTPAlgorithm::SHA1, 6, 30, std::nullopt},
        {"otpauth://totp/ACME%20Co:john.doe@email.com?secret=" + s +
             "&issuer=ACME%20Co&algorithm=SHA256&digits=8&period=60",
         OTPAuthParameters::Type::TOTP, "ACME Co", "john.doe@email.com", OTPAlgorithm::SHA256, 8, 60, std::nullopt},
        // Account only; the issuer parameter alone names the issuer.
        {"otpauth://totp/alice?secret=" + s + "&issuer=Big%20Corp", OTPAuthParameters::Type::TOTP, "Big Corp", "alice",
         OTPAlgorithm::SHA1, 6, 30, std::nullopt},
        // Issuer from the label when there is no parameter; spaces before the account are dropped.
        {"otpauth://totp/Provider1:%20%20Alice%20Smith?secret=" + s, OTPAuthParameters::Type::TOTP, "Provider1",
         "Alice Smith", OTPAlgorithm::SHA1, 6, 30, std::nullopt},
        // An encoded ":" separates as well; parameter names, type and scheme in any case.
        {"OTPAUTH://TOTP/Example%3Abob?SECRET=" + s + "&Algorithm=sha512", OTPAuthParameters::Type::TOTP, "Example",
         "bob", OTPAlgorithm::SHA512, 6, 30, std::nullopt},
        // Lower-case secret without padding, unknown items ignored, first of a repeated item counts.
        {"otpauth://totp/x?secret=gezdgnbvgy3tqojqgezdgnbvgy3tqojq&image=https%3A%2F%2Fa%2Fb.png&digits=8&digits=6",
         OTPAuthParameters::Type::TOTP, std::nullopt, "x", OTPAlgorithm::SHA1, 8, 30, std::nullopt},
        {"otpauth://hotp/Example:alice?secret=" + s + "&counter=42", OTPAuthParameters::Type::HOTP, "Example", "alice",
         OTPAlgorithm::SHA1, 6, 30, 42},
        {"zantic-otpauth://totp/?secret=" + s, OTPAuthParameters::Type::TOTP, std::nullopt, std::nullopt,
         OTPAlgorithm::SHA1, 6, 30, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        auto parsed = parseOTPAuthURL(c.link);
        ASSERT_TRUE(parsed.ok()) << parsed.error().localizedDescription();
        EXPECT_EQ(parsed->type, c.type);
        // The same for all rows, as they carry the one secret in upper or lower case.
        EXPECT_EQ(parsed->secret, bytesOf("12345678901234567890"));
        EXPECT_EQ(parsed->issuer, c.issuer);
        EXPECT_EQ(parsed->accountName, c.account);
        EXPECT_EQ(parsed->algorithm, c.algorithm);
        EXPECT_EQ(parsed->digits, c.digits);
        EXPECT_EQ(parsed->period, c.period);
        EXPECT_EQ(parsed->counter, c.counter);
    }
}

// Each link must fail with one particular code, which also fixes what counts as a wrong link, a
// wrong label or a wrong parameter. A row has a single defect, so that the order of the parser's
// checks matters little.
TEST(OTPAuthURL, MalformedLinksSayWhatIsWrong) {
    struct Case {
        std::string link;
        OneTimeCodeErrorCode code;
    };
    const std::string s = kSecret;
    // Some rows are less plain than others. "otpauth:totp/x" lacks the "//", and the
    // 9010-character link must be refused as no otpauth link rather than for its unknown type. In
    // the labels, "%2" is a cut-off escape, "%00" a NUL, "%FF" never valid UTF-8, and "%C3" the
    // first half of a two-byte character whose second half is missing. The period of twenty nines
    // exceeds even an unsigned 64-bit integer, "+6" has a sign where only digits are accepted, and
    // a hotp link needs a counter.
    const Case cases[] = {
        {"", OneTimeCodeErrorCode::NotOTPAuthURL},
        {"https://example.com/totp?secret=" + s, OneTimeCodeErrorCode::NotOTPAuthURL},
        {"otpauth:totp/x?secret=" + s, OneTimeCodeErrorCode::NotOTPAuthURL},
        {"otpauth-migration://offline?data=abc", OneTimeCodeErrorCode::NotOTPAuthURL},
        {"otpauth://" + std::string(9000, 'a'), OneTimeCodeErrorCode::NotOTPAuthURL},
        {"otpauth://motp/x?secret=" + s, OneTimeCodeErrorCode::UnsupportedType},
        {"otpauth:///x?secret=" + s, OneTimeCodeErrorCode::UnsupportedType},
        {"otpauth://totp/x%2?secret=" + s, OneTimeCodeErrorCode::InvalidLabel},
        {"otpauth://totp/a:b:c?secret=" + s, OneTimeCodeErrorCode::InvalidLabel},
        {"otpauth://totp/a%00b?secret=" + s, OneTimeCodeErrorCode::InvalidLabel},
        {"otpauth://totp/a%FFb?secret=" + s, OneTimeCodeErrorCode::InvalidLabel},
        {"otpauth://totp/Shop%C3:ann?secret=" + s, OneTimeCodeErrorCode::InvalidLabel},
        {"otpauth://totp/x", OneTimeCodeErrorCode::MissingSecret},
        {"otpauth://totp/x?secret=", OneTimeCodeErrorCode::MissingSecret},
        {"otpauth://totp/x?issuer=a", OneTimeCodeErrorCode::MissingSecret},
        {"otpauth://totp/x?secret=ABC1", OneTimeCodeErrorCode::InvalidBase32},
        {"otpauth://totp/x?secret=" + s + "&algorithm=MD5", OneTimeCodeErrorCode::InvalidParameter},
        {"otpauth://totp/x?secret=" + s + "&digits=4", OneTimeCodeErrorCode::InvalidParameter},
        {"otpauth://totp/x?secret=" + s + "&digits=six", OneTimeCodeErrorCode::InvalidParameter},
        {"otpauth://totp/x?secret=" + s + "&digits=+6", OneTimeCodeErrorCode::InvalidParameter},
        {"otpauth://totp/x?secret=" + s + "&period=0", OneTimeCodeErrorCode::InvalidParameter},
        {"otpauth://totp/x?secret=" + s + "&period=-30", OneTimeCodeErrorCode::InvalidParameter},
        {"otpauth://totp/x?secret=" + s + "&period=30s", OneTimeCodeErrorCode::InvalidParameter},
        {"otpauth://totp/x?secret=" + s + "&period=99999999999999999999", OneTimeCodeErrorCode::InvalidParameter},
        {"otpauth://totp/x?secret=" + s + "&issuer=%zz", OneTimeCodeErrorCode::InvalidParameter},
        {"otpauth://totp/x?secret=" + s + "&issuer=a%00b", OneTimeCodeErrorCode::InvalidParameter},
        {"otpauth://totp/x?secret=" + s + "&issuer=%FE%FF", OneTimeCodeErrorCode::InvalidParameter},
        {"otpauth://hotp/x?secret=" + s, OneTimeCodeErrorCode::InvalidParameter},
        {"otpauth://hotp/x?secret=" + s + "&counter=-1", OneTimeCodeErrorCode::InvalidParameter},
    };
    for (const auto& c : cases) {
        // Cuts the trace short for the link of about 9000 characters; on the empty link substr(0,
        // 80) is still valid and gives an empty string.
        SCOPED_TRACE(c.link.substr(0, 80));
        auto parsed = parseOTPAuthURL(c.link);
        // Must stop the test on success, since the lines below read the error.
        ASSERT_FALSE(parsed.ok());
        EXPECT_TRUE(parsed.error().is(kOneTimeCodeErrorDomain, static_cast<std::int64_t>(c.code)))
            << parsed.error().debugDescription();
        EXPECT_FALSE(parsed.error().localizedDescription().empty());
        // The secret never shows in an error.
        EXPECT_EQ(parsed.error().debugDescription().find(kSecret), std::string::npos);
    }
}

// Follows one link with no default values through reading, export and reading again. Every
// parameter differs from its default, so one that was dropped on the way would show.
TEST(OTPAuthURL, GeneratorFromLinkAndExportableURL) {
    const auto link = URL::parse(std::string("otpauth://totp/ACME%20Co:john@example.com?secret=") + kSecret +
                                 "&issuer=ACME%20Co&algorithm=SHA256&digits=8&period=60");
    ASSERT_TRUE(link);
    auto generator = KRTTOTPGenerator::fromOTPAuthURL(*link);
    ASSERT_TRUE(generator.ok()) << generator.error().localizedDescription();
    EXPECT_EQ(generator->issuer(), "ACME Co");
    EXPECT_EQ(generator->accountName(), "john@example.com");
    // The raw code of SHA256.
    EXPECT_EQ(generator->algorithm(), 1);
    EXPECT_EQ(generator->numberOfDigitsInCode(), 8);
    EXPECT_EQ(generator->codeGenerationPeriod(), 60);
    EXPECT_EQ(generator->initialDate(), Date::fromUnixSeconds(0));
    // The link is kept as it was given, apart from the values read from it.
    EXPECT_EQ(generator->originalURL(), link);

    const auto exported = generator->exportableURL();
    ASSERT_TRUE(exported);
    // Compared as text, which fixes the order of the items and the escaping as well: the space
    // becomes "%20" while the "@" stays as it is.
    EXPECT_EQ(exported->absoluteString(),
              std::string("otpauth://totp/ACME%20Co:john@example.com?secret=") + kSecret +
                  "&issuer=ACME%20Co&algorithm=SHA256&digits=8&period=60");
    // Reading the export back gives an equal generator.
    auto reread = KRTTOTPGenerator::fromOTPAuthURL(*exported);
    ASSERT_TRUE(reread.ok());
    EXPECT_EQ(*reread, *generator);
}

TEST(OTPAuthURL, ExportableURLOfDefaultsAndOddNames) {
    auto plain = KRTTOTPGenerator::initWithKeyData(bytesOf("12345678901234567890"), Date::fromUnixSeconds(0), 30, 6, 0,
                                                   "Example", "alice@example.com", std::nullopt);
    ASSERT_TRUE(plain);
    ASSERT_TRUE(plain->exportableURL());
    // SHA1, six digits and 30 seconds are left out of the link, as a reader assumes them anyway.
    // The issuer stands both in the label and as a parameter.
    EXPECT_EQ(plain->exportableURL()->absoluteString(),
              std::string("otpauth://totp/Example:alice@example.com?secret=") + kSecret + "&issuer=Example");

    // A ":" or "&" inside a name must not change the link's structure.
    auto odd = KRTTOTPGenerator::initWithKeyData(bytesOf("12345678901234567890"), Date::fromUnixSeconds(0), 30, 6, 0,
                                                 "A:B&C", "x:y?z", std::nullopt);
    ASSERT_TRUE(odd && odd->exportableURL());
    // Reading the link back is the check that counts: the reader refuses a label such as "a:b:c"
    // and takes the encoded ":" in "Example%3Abob" for a separator, yet both names must come back
    // whole.
    auto reread = KRTTOTPGenerator::fromOTPAuthURL(*odd->exportableURL());
    ASSERT_TRUE(reread.ok()) << reread.error().localizedDescription();
    EXPECT_EQ(reread->issuer(), "A:B&C");
    EXPECT_EQ(reread->accountName(), "x:y?z");

    // Codes that do not count from the Unix epoch cannot be written as a link.
    auto shifted = KRTTOTPGenerator::initWithKeyData(bytesOf("12345678901234567890"), Date::fromUnixSeconds(5), 30, 6,
                                                     0, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(shifted);
    // A generator read from a link starts at the epoch, so an exported link would give other
    // codes: at t=30 a start of 5 is still at counter 0, a start of 0 already at counter 1.
    EXPECT_EQ(shifted->exportableURL(), std::nullopt);
}

TEST(OTPAuthURL, CounterLinksMakeNoTimeBasedGenerator) {
    // The link is well formed and has its counter, so the refusal is about the type alone;
    // parseOTPAuthURL accepts such links, and the generator is what needs a time-based one.
    auto made = KRTTOTPGenerator::fromOTPAuthURL(std::string("otpauth://hotp/x?secret=") + kSecret + "&counter=1");
    ASSERT_FALSE(made.ok());
    EXPECT_TRUE(made.error().is(kOneTimeCodeErrorDomain, static_cast<std::int64_t>(OneTimeCodeErrorCode::UnsupportedType)));
}

// The hints are the names a link gives for its service, with the issuer parameter before the
// label's issuer. A name found in both places is listed once, and a link that names no issuer
// gives no list at all rather than an empty one.
TEST(OTPAuthURL, ServiceNameHints) {
    const std::string s = kSecret;
    struct Case {
        std::string link;
        std::optional<std::vector<std::string>> hints;
    };
    const Case cases[] = {
        {"otpauth://totp/Example:alice?secret=" + s + "&issuer=Example", std::vector<std::string>{"Example"}},
        {"otpauth://totp/Old%20Name:alice?secret=" + s + "&issuer=New", std::vector<std::string>{"New", "Old Name"}},
        {"otpauth://totp/Label:alice?secret=" + s, std::vector<std::string>{"Label"}},
        {"otpauth://totp/alice?secret=" + s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        auto generator = KRTTOTPGenerator::fromOTPAuthURL(c.link);
        // Stops here on failure, because the next line reads the generator.
        ASSERT_TRUE(generator.ok());
        EXPECT_EQ(generator->heuristicallyDeterminedServiceNameHints(), c.hints);
    }
}
