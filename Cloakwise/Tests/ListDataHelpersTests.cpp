/*
 * Checks the two halves of list data: the fixed 72-byte header and the rule text after it, which
 * is split into lines. The walking test builds data with listData(), runs it through
 * enumerateListRules() in both modes and compares whole vectors, so order and count matter as well
 * as content. The header tests write a header with bytes() and read it back, either in place with
 * getHeader() or as a parsed copy with ListHeader::read().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/Tests/ListDataFixture.h"

namespace {

using namespace std::string_literals;
using Cloakwise::IncludeCommentsAndBlankLines;
using cloakwise_test::listData;
using cloakwise_test::view;

// Copies each line into its own string, because the callback gets a view into the data and not an
// owner of it.
std::vector<std::string> walk(const std::string& data, IncludeCommentsAndBlankLines include) {
    std::vector<std::string> lines;
    Cloakwise::enumerateListRules(
        view(data), [&](Platform::ByteView line) { lines.emplace_back(Platform::toStringView(line)); }, include);
    return lines;
}

struct WalkCase {
    const char* name;
    // A std::string and not a C string, so that rows with the s suffix keep the text after a NUL.
    std::string ruleText;
    std::vector<std::string> rules;     // comments and blank lines skipped
    std::vector<std::string> allLines;  // with comments and blank lines
};

TEST(ListDataHelpers, WalksRuleLines) {
    const WalkCase cases[] = {
        {"comments and blanks", "a\n\n#c\nb", {"a", "b"}, {"a", "", "#c", "b"}},
        {"NUL ends the text", "a\nb\0c\nd"s, {"a", "b"}, {"a", "b"}},
        {"NUL after a line", "a\0"s, {"a"}, {"a"}},
        {"NUL first", "\0a"s, {}, {""}},
        {"final newline adds nothing", "a\nb\n", {"a", "b"}, {"a", "b"}},
        {"carriage return stays", "a\r\nb", {"a\r", "b"}, {"a\r", "b"}},
        {"only a newline", "\n", {}, {""}},
        {"hash inside a rule", "a#b", {"a#b"}, {"a#b"}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data = listData(c.ruleText);
        // Both modes walk the same data. For "\0a" the text before the NUL is one empty line, so
        // the first gives nothing and the second gives one "".
        EXPECT_EQ(walk(data, IncludeCommentsAndBlankLines::No), c.rules);
        EXPECT_EQ(walk(data, IncludeCommentsAndBlankLines::Yes), c.allLines);
    }
}

TEST(ListDataHelpers, HeaderNeedsRuleText) {
    std::string headerOnly = listData("");
    ASSERT_EQ(headerOnly.size(), 72u);
    EXPECT_FALSE(Cloakwise::getHeader(view(headerOnly)));
    EXPECT_TRUE(walk(headerOnly, IncludeCommentsAndBlankLines::Yes).empty());
    // The header is read in place: a pointer to the start of the data, at any alignment.
    std::string shifted = " " + listData("a");
    // Starts one byte into the string, past the added space, so the header does not begin at the
    // buffer's own alignment.
    const Platform::ByteView data(view(shifted).data + 1, shifted.size() - 1);
    const Cloakwise::ListHeaderBytes* header = Cloakwise::getHeader(data);
    ASSERT_TRUE(header);
    EXPECT_EQ(static_cast<const void*>(header), static_cast<const void*>(data.data));
    auto parsed = Cloakwise::ListHeader::read(data);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(header->state, parsed->state);
    EXPECT_EQ(header->checksum, parsed->checksum);
    EXPECT_EQ(header->remoteList, parsed->remoteList);
    EXPECT_EQ(header->expiry(), parsed->expiry);
    EXPECT_EQ(header->bytes(), parsed->bytes());
    // read() needs just the 72 header bytes, while getHeader() also wants text after them. 71
    // bytes are one too few for either.
    EXPECT_TRUE(Cloakwise::ListHeader::read(view(headerOnly)));
    EXPECT_FALSE(Cloakwise::ListHeader::read(view(headerOnly.substr(0, 71))));
}

TEST(ListDataHelpers, HeaderLayoutRoundTrips) {
    Cloakwise::ListHeader header;
    header.remoteList = 7;
    for (std::size_t i = 0; i < header.checksum.size(); ++i) header.checksum[i] = static_cast<std::uint8_t>(i);
    for (std::size_t i = 0; i < header.state.size(); ++i) header.state[i] = static_cast<std::uint8_t>(0xA0 + i);
    header.expiry = 1.5;
    header.reserved.fill(0xFF);  // never written
    auto bytes = header.bytes();
    EXPECT_EQ(bytes[0], 7);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[2 + 31], 31);
    // The state follows the checksum: 2 + 32 = 34. Its 14 bytes end where the expiry begins, at
    // 48.
    EXPECT_EQ(bytes[34], 0xA0);
    // 1.5 is 0x3FF8000000000000, little-endian at offset 48.
    EXPECT_EQ(bytes[54], 0xF8);
    EXPECT_EQ(bytes[55], 0x3F);
    for (std::size_t i = 56; i < 72; ++i) EXPECT_EQ(bytes[i], 0) << i;

    auto read = Cloakwise::ListHeader::read(Platform::ByteView(bytes.data(), bytes.size()));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->remoteList, 7);
    EXPECT_EQ(read->checksum, header.checksum);
    EXPECT_EQ(read->state, header.state);
    EXPECT_EQ(read->expiry, 1.5);
    EXPECT_EQ(read->reserved, (std::array<std::uint8_t, 16>{}));
}

TEST(ListDataHelpers, HeaderKeepsAnyExpiryBitPattern) {
    Cloakwise::ListHeader header;
    header.expiry = std::numeric_limits<double>::quiet_NaN();
    auto bytes = header.bytes();
    auto read = Cloakwise::ListHeader::read(Platform::ByteView(bytes.data(), bytes.size()));
    ASSERT_TRUE(read);
    EXPECT_TRUE(std::isnan(read->expiry));
    // NaN is not equal to itself as a double, so this passes only if header equality does not
    // compare expiry with plain ==.
    EXPECT_EQ(*read, header);
}

}  // namespace
