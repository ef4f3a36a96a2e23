#include <gtest/gtest.h>

#include <string>

#include "Outside/Marrowin/OneTimeCodes/Base32.h"
#include "Outside/Marrowin/OneTimeCodes/OneTimeCodeError.h"
#include "Outside/Marrowin/OneTimeCodes/Tests/TestKeys.h"

using namespace outside::marrowin;
using outside::marrowin::test::bytesOf;

namespace {

std::string asText(const outside::Data& data) {
    return std::string(data.begin(), data.end());
}

// RFC 4648, section 10.
struct Vector {
    const char* plain;
    const char* encoded;
};
const Vector kRFC4648Vectors[] = {
    {"", ""},
    {"f", "MY======"},
    {"fo", "MZXQ===="},
    {"foo", "MZXW6==="},
    {"foob", "MZXW6YQ="},
    {"fooba", "MZXW6YTB"},
    {"foobar", "MZXW6YTBOI======"},
};

}  // namespace

TEST(Base32, RFC4648VectorsBothWays) {
    for (const auto& v : kRFC4648Vectors) {
        SCOPED_TRACE(v.plain);
        EXPECT_EQ(base32Encode(bytesOf(v.plain)), v.encoded);
        auto strict = base32Decode(v.encoded);
        ASSERT_TRUE(strict.ok()) << strict.error().localizedDescription();
        EXPECT_EQ(asText(*strict), v.plain);
        auto typed = base32DecodeUserTyped(v.encoded);
        ASSERT_TRUE(typed.ok());
        EXPECT_EQ(asText(*typed), v.plain);
    }
}

TEST(Base32, EveryByteValueRoundTrips) {
    outside::Data all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    for (std::size_t length = 0; length <= all.size(); length += 17) {
        const outside::Data slice(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
        auto decoded = base32Decode(base32Encode(slice));
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(*decoded, slice);
    }
}

TEST(Base32, UserTypedTextIsToleratedWhereStrictRefuses) {
    struct Case {
        const char* text;
        const char* plain;
    };
    const Case cases[] = {
        {"mzxw6ytboi", "foobar"},          // lower case, no padding
        {"MZXW 6YTB OI", "foobar"},        // groups separated by spaces
        {"mzxw-6ytb-oi", "foobar"},        // or by hyphens
        {" MZXW6YTBOI====== ", "foobar"},  // surrounding spaces and padding
        {"MZXW6YR=", "foob"},              // stray unused bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto typed = base32DecodeUserTyped(c.text);
        ASSERT_TRUE(typed.ok()) << typed.error().localizedDescription();
        EXPECT_EQ(asText(*typed), c.plain);
        EXPECT_FALSE(base32Decode(c.text).ok());
    }
    // Strict decoding accepts a key without padding (as links carry them), in upper case.
    auto unpadded = base32Decode("MZXW6YQ");
    ASSERT_TRUE(unpadded.ok());
    EXPECT_EQ(asText(*unpadded), "foob");
}

TEST(Base32, MalformedTextIsRefusedByBoth) {
    const char* cases[] = {
        "MZXW6YT1",    // "1" is not in the alphabet
        "MZXW6YT8",    // neither is "8"
        "MZ=XW6YQ",    // padding in the middle
        "M",           // one character is not a byte
        "MZX",         // three characters leave a partial byte
        "MZXW6Y",      // so do six
        "MY=====",     // padding that does not complete the group
        "MZXW6YTB========",  // padding after a complete group
        "MZXW6YQ\xc3\xa9",   // non-ASCII
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        auto strict = base32Decode(text);
        ASSERT_FALSE(strict.ok());
        EXPECT_TRUE(strict.error().is(kOneTimeCodeErrorDomain, static_cast<std::int64_t>(OneTimeCodeErrorCode::InvalidBase32)));
        EXPECT_FALSE(base32DecodeUserTyped(text).ok());
    }
}
