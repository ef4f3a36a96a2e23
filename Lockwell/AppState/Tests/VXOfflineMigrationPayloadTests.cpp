/*
 * Checks migration payloads on the whole way from a link through base64 and the binary form to
 * entries and code generators, and back to bytes. The input is built by small writers for the
 * protobuf wire format defined here, not by the payload's own serializer, so reading and writing
 * are each held against independent bytes. Further tests cover damaged input, equality and
 * hashing, the enumerations and the debug text, which must not show a secret.
 */
#include <gtest/gtest.h>

#include "Lockwell/AppState/VXOfflineMigrationPayload.h"
#include "Lockwell/Links/VXInboundTOTPMigrationCodes.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/URL.h"

namespace {

using Bytes = outside::Data;

// Seven bits go into a byte, the lowest first, and the high bit says that more follow: 300 becomes
// ac 02. The loop tests at its end so that 0 still writes one byte.
void varint(Bytes& out, std::uint64_t v) {
    do {
        std::uint8_t b = v & 0x7f;
        v >>= 7;
        out.push_back(b | (v ? 0x80 : 0));
    } while (v);
}
// The tag is the field number shifted by three, with wire type 0 in the low bits: field 2 gives 10
// hex. Zero is written too, unlike in the payload's own output, so tests can send explicit
// defaults.
void number(Bytes& out, std::uint32_t field, std::uint64_t v) {
    varint(out, field << 3);
    varint(out, v);
}
// Wire type 2 puts a length before the contents: field 1 gives 0a, the length and the bytes.
// Strings, secrets and nested entries share this form.
void bytes(Bytes& out, std::uint32_t field, const Bytes& v) {
    varint(out, (field << 3) | 2);
    varint(out, v.size());
    out.insert(out.end(), v.begin(), v.end());
}
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Writes fields 1 to 6 of an entry; the issuer is the same for all, and the counter, field 7, is
// left out. The enumerations are taken as plain numbers so that unknown ones can be written.
Bytes entry(std::string_view secret, std::string_view name, std::int64_t algorithm, std::int64_t digits, std::int64_t type) {
    Bytes e;
    bytes(e, 1, text(secret));
    bytes(e, 2, text(name));
    bytes(e, 3, text("Example"));
    number(e, 4, static_cast<std::uint64_t>(algorithm));
    number(e, 5, static_cast<std::uint64_t>(digits));
    number(e, 6, static_cast<std::uint64_t>(type));
    return e;
}

// Base64 may contain characters with a meaning of their own in a query, so it is percent-encoded
// as a query item. The scheme can be replaced to test other spellings.
std::string link(const Bytes& payload, std::string scheme = "otpauth-migration") {
    return scheme + "://offline?data=" + outside::percentEncode(outside::base64Encode(payload), outside::URLCharacterSet::QueryItem);
}

}  // namespace

// An export of three codes: a time-based one (the RFC 6238 test key, 8 digits), a counter-based
// one and an MD5 one; only the first can be used here.
TEST(OfflineMigrationPayloadTest, AnExportOffersItsCodesAndMarksTheUnsupportedOnes) {
    Bytes payload;
    // The last three numbers are algorithm, digits and type. Digits 2 is the enumeration's case
    // for eight digits, not a count of two.
    bytes(payload, 1, entry("12345678901234567890", "ada@example.com", 1, 2, 2));
    bytes(payload, 1, entry("abcdefghij", "counter", 1, 1, 1));
    bytes(payload, 1, entry("abcdefghij", "md5", 4, 1, 2));
    number(payload, 2, 1);
    number(payload, 3, 3);
    number(payload, 4, 1);
    number(payload, 5, 99);

    // The upper-case scheme is deliberate: letter case must not matter in it.
    auto decoded = VXOfflineMigrationPayload::fromMigrationURL(link(payload, "OTPAUTH-MIGRATION"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->version, 1);
    EXPECT_EQ(decoded->batchSize, 3u);
    EXPECT_EQ(decoded->batchIndex, 1u);
    EXPECT_EQ(decoded->batchID, 99u);

    auto codes = migrationCodesForURL(link(payload));
    ASSERT_TRUE(codes);
    // Unsupported entries keep their place in the result and merely lack a generator, so the count
    // is that of the export.
    ASSERT_EQ(codes->size(), 3u);
    EXPECT_EQ((*codes)[0].otpParameters.name, "ada@example.com");
    ASSERT_TRUE((*codes)[0].generator);
    EXPECT_FALSE((*codes)[1].generator);
    EXPECT_FALSE((*codes)[2].generator);
    for (const auto& code : *codes) EXPECT_EQ(&code.id(), &code.otpParameters) << "a code is identified by its parameters";
    // RFC 6238, SHA-1, T = 59 s.
    EXPECT_EQ((*codes)[0].generator->codeForDate(outside::Date::fromUnixSeconds(59)), "94287082");
}

TEST(OfflineMigrationPayloadTest, DigitsAndAlgorithmDefaults) {
    using P = VXOfflineMigrationPayload::OTPParameters;
    struct Case {
        std::int32_t algorithm, digits;
        bool usable;
        std::size_t length;
    };
    // Digits 0 and 1 mean six and 2 means eight; a literal 6 or 8 is taken as the count itself,
    // and -1 or 3 falls back to six. Algorithms get no such fallback: 4 and 7 give no generator,
    // since codes made with another algorithm would be wrong.
    for (const Case& c : {Case{0, 0, true, 6}, Case{1, 1, true, 6}, Case{2, 2, true, 8}, Case{3, 0, true, 6}, Case{4, 1, false, 0},
                          Case{7, 1, false, 0}, Case{1, 8, true, 8}, Case{1, 6, true, 6}, Case{1, -1, true, 6}, Case{1, 3, true, 6}}) {
        SCOPED_TRACE(std::to_string(c.algorithm) + "/" + std::to_string(c.digits));
        P entry;
        entry.secret = text("12345678901234567890");
        entry.algorithm.rawValue = c.algorithm;
        entry.digits.rawValue = c.digits;
        entry.type.rawValue = P::OTPType::totp;
        auto generator = totpGeneratorForMigrationEntry(entry);
        ASSERT_EQ(generator.has_value(), c.usable);
        if (generator) {
            EXPECT_EQ(generator->codeForDate(outside::Date::fromUnixSeconds(59))->size(), c.length);
        }
    }
}

TEST(OfflineMigrationPayloadTest, KeepsWhatItDoesNotKnow) {
    Bytes inner = entry("k", "n", 7, 0, 2);
    number(inner, 8, 5);
    Bytes payload;
    bytes(payload, 1, inner);
    number(payload, 9, 1);
    auto decoded = VXOfflineMigrationPayload::decode(payload);
    ASSERT_TRUE(decoded);
    // Unknown fields are kept as the bytes that arrived, tag included: field 9 with value 1 is 72,
    // 1.
    EXPECT_EQ(decoded->unknownFields, (Bytes{9 << 3, 1}));
    EXPECT_EQ(decoded->otpParameters[0].unknownFields, (Bytes{8 << 3, 5}));
    // The number survives although no case has it; kind() reports it as unrecognized without
    // replacing it.
    EXPECT_EQ(decoded->otpParameters[0].algorithm.rawValue, 7);
    EXPECT_EQ(decoded->otpParameters[0].algorithm.kind(), VXOfflineMigrationPayload::OTPParameters::Algorithm::UNRECOGNIZED);
    EXPECT_EQ(decoded->otpParameters[0].type.kind(), VXOfflineMigrationPayload::OTPParameters::OTPType::totp);
    // Two payloads that differ only in unknown fields are not equal.
    auto without = *decoded;
    without.unknownFields.clear();
    EXPECT_FALSE(without == *decoded);

    Bytes negative;
    Bytes e;
    number(e, 4, ~std::uint64_t{0});  // -1 as a ten-byte varint
    bytes(negative, 1, e);
    const auto minusOne = VXOfflineMigrationPayload::decode(negative)->otpParameters[0].algorithm;
    // The 64 set bits are cut down to a signed 32-bit number, which gives -1.
    EXPECT_EQ(minusOne.rawValue, -1);
    EXPECT_EQ(minusOne.kind(), VXOfflineMigrationPayload::OTPParameters::Algorithm::UNRECOGNIZED);
}

// The binary form puts the fields in ascending number whatever order they arrived in, leaves
// out the defaults, writes each entry as its own field 1 and the kept unknown fields last.
TEST(OfflineMigrationPayloadTest, WritesFieldsInNumberOrderWithoutDefaultsAndUnknownFieldsLast) {
    Bytes scrambledEntry;
    number(scrambledEntry, 8, 5);  // unknown, arrives first
    number(scrambledEntry, 6, 2);
    number(scrambledEntry, 4, ~std::uint64_t{0});  // -1
    bytes(scrambledEntry, 2, text("n"));
    bytes(scrambledEntry, 3, text(""));  // the default: not written again
    number(scrambledEntry, 7, 0);
    Bytes scrambled;
    number(scrambled, 9, 1);
    number(scrambled, 5, 7);
    bytes(scrambled, 1, scrambledEntry);
    // An explicit zero is the default of the version and must be gone from the output.
    number(scrambled, 2, 0);
    // An entry without fields, which is still an element of the list.
    bytes(scrambled, 1, {});
    const auto decoded = VXOfflineMigrationPayload::decode(scrambled);
    ASSERT_TRUE(decoded);

    Bytes entryInOrder;
    bytes(entryInOrder, 2, text("n"));
    number(entryInOrder, 4, ~std::uint64_t{0});
    number(entryInOrder, 6, 2);
    number(entryInOrder, 8, 5);
    Bytes inOrder;
    bytes(inOrder, 1, entryInOrder);
    // Leaving out defaults does not extend to list elements: the empty entry is written as 0a 00,
    // or the number of entries would change.
    bytes(inOrder, 1, {});
    number(inOrder, 5, 7);
    number(inOrder, 9, 1);
    EXPECT_EQ(decoded->serializedData(), inOrder);
    EXPECT_EQ(decoded->otpParameters[0].serializedData(), entryInOrder);
    EXPECT_TRUE(VXOfflineMigrationPayload{}.serializedData().empty());
}

TEST(OfflineMigrationPayloadTest, WhatIsWrittenReadsBackEqual) {
    using P = VXOfflineMigrationPayload::OTPParameters;
    // Every known field differs from its default, so one that was not written would show. The
    // secret holds 0 and ff to prove that it is handled as bytes and not as text.
    P full;
    full.secret = {0, 1, 0xff};
    full.name = "ada@example.com";
    full.issuer = "Example \xc3\xa9";
    full.algorithm = {P::Algorithm::sha512};
    full.digits = {P::DigitCount::eight};
    full.type = {P::OTPType::hotp};
    full.counter = ~std::uint64_t{0};
    P unrecognized;
    unrecognized.algorithm = {-7};
    unrecognized.digits = {1000};
    unrecognized.type = {P::OTPType::UNRECOGNIZED};
    // Written out as they stand and parsed again, so these bytes must be a well-formed field with
    // a number the entry does not know.
    unrecognized.unknownFields = {8 << 3, 5};
    VXOfflineMigrationPayload batch;
    // The default entry sits between the others, so losing it would also shift the one after it.
    batch.otpParameters = {full, P{}, unrecognized};
    batch.version = -1;
    batch.batchSize = 3;
    batch.batchIndex = 1;
    batch.batchID = 0xffffffff;
    batch.unknownFields = {9 << 3, 1};
    // The empty payload writes no bytes at all, and no bytes must decode to it again.
    for (const auto& payload : {VXOfflineMigrationPayload{}, batch}) {
        const auto decoded = VXOfflineMigrationPayload::decode(payload.serializedData());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, payload);
    }
    for (const auto& entry : {full, P{}, unrecognized}) {
        const auto decoded = P::decode(entry.serializedData());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, entry);
    }
}

TEST(OfflineMigrationPayloadTest, RefusesMalformedInputAndLinks) {
    Bytes good;
    bytes(good, 1, entry("k", "n", 1, 1, 2));
    // In order: the entry's length promises one byte more than is there; 7f announces 127 bytes
    // and one follows; c3 needs a continuation byte, which 28 is not; 10 opens field 2, but ff
    // says that its number goes on; and tag 00 names field 0, which the format does not allow.
    const std::vector<std::pair<std::string, Bytes>> malformed = {
        {"truncated", Bytes(good.begin(), good.end() - 1)},
        {"length past the end", Bytes{0x0a, 0x7f, 0x01}},
        {"name not UTF-8", [] {
             Bytes e, p;
             bytes(e, 2, Bytes{0xc3, 0x28});
             bytes(p, 1, e);
             return p;
         }()},
        {"unfinished varint", Bytes{0x10, 0xff}},
        {"field zero", Bytes{0x00, 0x01}},
    };
    for (const auto& [name, input] : malformed) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(VXOfflineMigrationPayload::decode(input));
    }

    const std::string encoded = outside::base64Encode(good);
    // The zantic- scheme is accepted as well, and the name of the query item does not matter.
    EXPECT_TRUE(VXOfflineMigrationPayload::fromMigrationURL("zantic-otpauth-migration://offline?anything=" +
                                                            outside::percentEncode(encoded, outside::URLCharacterSet::QueryItem)));
    EXPECT_FALSE(VXOfflineMigrationPayload::fromMigrationURL("otpauth://offline?data=" + encoded));
    // The links from here on have the right scheme but no query, an item without a value,
    // characters of the URL-safe base64 alphabet, and broken percent escapes.
    EXPECT_FALSE(VXOfflineMigrationPayload::fromMigrationURL("otpauth-migration://offline"));
    EXPECT_FALSE(VXOfflineMigrationPayload::fromMigrationURL("otpauth-migration://offline?data"));
    EXPECT_FALSE(VXOfflineMigrationPayload::fromMigrationURL("otpauth-migration://offline?data=ab_-"));
    EXPECT_FALSE(VXOfflineMigrationPayload::fromMigrationURL("otpauth-migration://offline?data=%%%%"));
    auto empty = VXOfflineMigrationPayload::fromMigrationURL("otpauth-migration://offline?data=");
    ASSERT_TRUE(empty);  // no characters: no bytes, a valid payload without entries
    EXPECT_TRUE(empty->otpParameters.empty());
    // The same link decodes, but with no entries there are no codes to offer, so the result is
    // none and not an empty list.
    EXPECT_FALSE(migrationCodesForURL("otpauth-migration://offline?data="));
}

TEST(OfflineMigrationPayloadTest, HashingCoversEveryFieldUnknownOnesIncluded) {
    Bytes payload;
    bytes(payload, 1, entry("k", "n", 1, 1, 2));
    number(payload, 2, 1);
    const auto base = *VXOfflineMigrationPayload::decode(payload);
    // Both sides are decoded separately, so equal contents must hash alike in different objects.
    EXPECT_EQ(std::hash<VXOfflineMigrationPayload>{}(base), std::hash<VXOfflineMigrationPayload>{}(*VXOfflineMigrationPayload::decode(payload)));
    using Change = void (*)(VXOfflineMigrationPayload&);
    // Each change touches one field, in the entry or in the batch. A field left out of the hash
    // would give exactly the hash of `base`.
    const Change changes[] = {
        [](VXOfflineMigrationPayload& p) { p.otpParameters[0].secret.push_back(1); },
        [](VXOfflineMigrationPayload& p) { p.otpParameters[0].name = "m"; },
        [](VXOfflineMigrationPayload& p) { p.otpParameters[0].counter = 3; },
        [](VXOfflineMigrationPayload& p) { p.otpParameters[0].unknownFields = {8 << 3, 5}; },
        [](VXOfflineMigrationPayload& p) { p.batchID = 7; },
        [](VXOfflineMigrationPayload& p) { p.unknownFields = {9 << 3, 1}; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        auto changed = base;
        changes[i](changed);
        // The index names the change that was not noticed.
        EXPECT_NE(changed.hash(), base.hash()) << i;
    }
}

TEST(OfflineMigrationPayloadTest, EachEnumerationListsItsCasesInNumberOrder) {
    using P = VXOfflineMigrationPayload::OTPParameters;
    std::vector<std::int32_t> algorithms, digits, types;
    for (auto value : P::Algorithm::allCases()) algorithms.push_back(value.rawValue);
    for (auto value : P::DigitCount::allCases()) digits.push_back(value.rawValue);
    for (auto value : P::OTPType::allCases()) types.push_back(value.rawValue);
    // UNRECOGNIZED is not among the listed cases; 4 is the MD5 value that gets no generator.
    EXPECT_EQ(algorithms, (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(digits, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(types, (std::vector<std::int32_t>{0, 1, 2}));
}

TEST(OfflineMigrationPayloadTest, TheDebugDescriptionNamesFieldsAndValuesButNotTheSecret) {
    Bytes payload;
    // The newline in the name must come out as the octal escape 012, and digits 9, which has no
    // case, as a bare number.
    bytes(payload, 1, entry("hunter2-secret", "ann\n", 1, 9, 2));
    number(payload, 3, 2);
    number(payload, 9, 1);
    const std::string description = VXOfflineMigrationPayload::decode(payload)->debugDescription();
    EXPECT_EQ(description,
              "VXOfflineMigrationPayload:\n"
              "otp_parameters {\n"
              "  # secret: 14 bytes, not shown\n"
              "  name: \"ann\\012\"\n"
              "  issuer: \"Example\"\n"
              "  algorithm: ALGORITHM_SHA1\n"
              "  digits: 9\n"
              "  type: OTP_TYPE_TOTP\n"
              "}\n"
              "batch_size: 2\n"
              "# 2 bytes of unknown fields\n");
    // Stands apart from the comparison above, so that an edit of the expected text cannot let the
    // secret through.
    EXPECT_EQ(description.find("hunter2"), std::string::npos);
}

TEST(OfflineMigrationPayloadTest, AnEntryDescribesItselfUnderItsOwnName) {
    Bytes payload;
    bytes(payload, 1, entry("hunter2-secret", "ann", 3, 1, 1));
    const auto decoded = VXOfflineMigrationPayload::decode(payload);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->otpParameters.size(), 1u);
    // On its own an entry is written without braces or indentation. The counter is 0 here and gets
    // no line, even for a counter-based code.
    EXPECT_EQ(decoded->otpParameters[0].debugDescription(),
              "VXOfflineMigrationPayload.OTPParameters:\n"
              "# secret: 14 bytes, not shown\n"
              "name: \"ann\"\n"
              "issuer: \"Example\"\n"
              "algorithm: ALGORITHM_SHA512\n"
              "digits: DIGIT_COUNT_SIX\n"
              "type: OTP_TYPE_HOTP\n");
}
