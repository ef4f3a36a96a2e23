/*
 * Tests Base64, its URL-safe variant and hex in both directions. Known vectors come first,
 * followed by the differences between the alphabets, the texts a strict decoder refuses, the
 * options that relax it, and the offsets given in error messages. The decoders return a result
 * that is either the bytes or an error, so a refusal is checked as a false result and, in places,
 * by its code or message.
 */
#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"

using namespace outside;

namespace {

Data bytes(std::string_view s) { return Data(s.begin(), s.end()); }

}  // namespace

TEST(DataEncoding, MatchesTheRFC4648TestVectors) {
    struct Case { const char* plain; const char* base64; const char* hex; };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "66"},
        {"fo", "Zm8=", "666f"},
        {"foo", "Zm9v", "666f6f"},
        {"foob", "Zm9vYg==", "666f6f62"},
        {"fooba", "Zm9vYmE=", "666f6f6261"},
        {"foobar", "Zm9vYmFy", "666f6f626172"},
    };
    for (const auto& c : cases) {
        Data plain = bytes(c.plain);
        EXPECT_EQ(base64Encode(plain), c.base64);
        EXPECT_EQ(base64URLEncode(plain, true), c.base64);
        std::string unpadded = c.base64;
        // Strips the padding: "Zg==" becomes "Zg". For the empty text find_last_not_of gives npos,
        // and adding one wraps to 0, so the erase is still valid.
        unpadded.erase(unpadded.find_last_not_of('=') + 1);
        EXPECT_EQ(base64URLEncode(plain), unpadded);
        EXPECT_EQ(hexEncode(plain), c.hex);

        auto decoded = base64Decode(c.base64);
        ASSERT_TRUE(decoded) << c.base64;
        EXPECT_EQ(*decoded, plain);
        // By default the URL decoder takes text with or without padding, unlike base64Decode,
        // which requires it.
        EXPECT_EQ(*base64URLDecode(c.base64), plain);
        EXPECT_EQ(*base64URLDecode(unpadded), plain);
        EXPECT_EQ(*base64URLDecode(unpadded, Base64Padding::Absent), plain);
        EXPECT_EQ(*hexDecode(c.hex), plain);
    }
}

TEST(DataEncoding, UsesTheAlphabetOfEachVariant) {
    // Split into groups of six bits these bytes are 62, 63, 62, 63, the two symbols in which the
    // alphabets differ.
    Data high = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(base64Encode(high), "+/+/");
    EXPECT_EQ(base64URLEncode(high), "-_-_");
    EXPECT_EQ(*base64URLDecode("-_-_"), high);
    EXPECT_FALSE(base64URLDecode("+/+/"));
    EXPECT_FALSE(base64Decode("-_-_"));
    EXPECT_EQ(hexEncode(high), "fbffbf");
    EXPECT_EQ(*hexDecode("FbfFBF"), high);
}

TEST(DataEncoding, StrictBase64RefusesNonCanonicalText) {
    // Each byte sequence has a single accepted spelling. "Zg==" is the letter f with four unused
    // zero bits; "Zh==" would give the same byte with the last of those bits set, and so is
    // refused.
    const char* rejected[] = {
        "Zg",        // padding missing
        "Zg=",       // padding short
        "Zg===",     // padding long
        "Zm9v=",     // padding where none belongs
        "Z===",      // a lone symbol cannot carry a byte
        "Z",         // truncated
        "Zh==",      // unused bits set
        "Zm9=",      // unused bits set
        "Zg==Zg==",  // data after padding
        "Zm=9",      // padding inside
        "Zm9v\n",    // whitespace
        " Zm9v",     // whitespace
        "Zm9v*",     // outside the alphabet
        "Zm9\xc3\xa9",
        "=",
        "====",
    };
    for (const char* text : rejected) {
        auto r = base64Decode(text);
        ASSERT_FALSE(r) << text;
        EXPECT_TRUE(r.error().is(kCodingErrorDomain, std::int64_t(CodingErrorCode::Malformed))) << text;
    }
}

TEST(DataEncoding, OptionsRelaxWhitespaceAndPadding) {
    Base64DecodeOptions wrapped;
    wrapped.ignoreWhitespace = true;
    EXPECT_EQ(*base64Decode(" Zm9v\r\nYmE=\t\n", wrapped), bytes("fooba"));
    EXPECT_FALSE(base64Decode("Zm9v Y*E=", wrapped));
    // Ignoring whitespace does not loosen anything else: padding is still required and foreign
    // characters are still refused.
    EXPECT_FALSE(base64Decode("Zm9vYmE", wrapped));

    Base64DecodeOptions unpadded;
    unpadded.padding = Base64Padding::Absent;
    EXPECT_EQ(*base64Decode("Zm9vYmE", unpadded), bytes("fooba"));
    EXPECT_FALSE(base64Decode("Zm9vYmE=", unpadded));
    EXPECT_FALSE(base64URLDecode("Zm9vYmE=", Base64Padding::Absent));
    EXPECT_FALSE(base64URLDecode("Zm9vYmE", Base64Padding::Required));
    // Five symbols leave one over after a group of four, and its six bits cannot make a byte
    // whatever the padding rule.
    EXPECT_FALSE(base64URLDecode("Zm9vY"));
    EXPECT_FALSE(base64URLDecode("Zm9vYmF"));  // unused bits set
}

TEST(DataEncoding, Base64ErrorsNameTheOffsetInTheTextAsGiven) {
    Base64DecodeOptions wrapped;
    wrapped.ignoreWhitespace = true;
    const struct {
        const char* text;
        bool wrapped;
        const char* message;
    } cases[] = {
        {"Zm9v\r\nZh==", true, "non-zero trailing bits in Base64 text at offset 7"},
        {"Zm9vZh==", false, "non-zero trailing bits in Base64 text at offset 5"},
        {"Zm9v\n====", true, "too much Base64 padding at offset 5"},
        {"Zm9v \tZ*==", true, "character outside the Base64 alphabet at offset 7"},
        {"Zg==\nZg==", true, "data after Base64 padding at offset 5"},
        {"Zm9vY", false, "missing Base64 padding at offset 5"},
    };
    for (const auto& c : cases) {
        auto r = c.wrapped ? base64Decode(c.text, wrapped) : base64Decode(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_NE(r.error().localizedDescription().find(c.message), std::string::npos) << r.error().localizedDescription();
    }
    // Long text, whole groups and a tail, with and without whitespace between them.
    std::vector<std::uint8_t> long_(1000);
    // The factor 37 is odd, so the low byte runs through all 256 values before it repeats.
    for (std::size_t i = 0; i < long_.size(); ++i) long_[i] = std::uint8_t(i * 37 + 11);
    // The sizes cover the three endings: 999 divides by three and needs no padding, 1000 leaves
    // one byte over (two signs), 998 leaves two (one sign).
    for (std::size_t size : {999u, 1000u, 998u}) {
        const std::vector<std::uint8_t> plain(long_.begin(), long_.begin() + static_cast<std::ptrdiff_t>(size));
        std::string text = base64Encode(plain);
        EXPECT_EQ(*base64Decode(text), plain);
        // Breaks the text into lines of 76 symbols; the step is 77 because each inserted newline
        // shifts the rest by one.
        for (std::size_t at = 76; at < text.size(); at += 77) text.insert(at, "\n");
        EXPECT_EQ(*base64Decode(text, wrapped), plain);
    }
}

TEST(DataEncoding, HexRefusesOddLengthsAndOtherCharacters) {
    // Odd lengths are refused, and so is a bad character in either half of a pair. A "0x" prefix
    // gets no special treatment: its x is simply not a hex digit.
    for (const char* text : {"0", "abc", "0g", "g0", " 00", "0x00"}) EXPECT_FALSE(hexDecode(text)) << text;
}
