#include "Outside/Base/CodingSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using outside::coding::isValidUTF8;

// The checker reads runs of ASCII a word at a time: faults before, inside and after such runs,
// and runs that end in the middle of a word, are all found where they are.
TEST(CodingSupport, UTF8IsCheckedAcrossASCIIRuns) {
    const std::string ascii16 = "abcdefghijklmnop";
    struct Case {
        std::string text;
        std::optional<std::size_t> badOffset;  // none: valid
    };
    const Case cases[] = {
        {"", std::nullopt},
        {ascii16, std::nullopt},
        {ascii16 + "\xC3\xA9" + ascii16, std::nullopt},
        {"\xF0\x9F\x98\x80" + ascii16 + "x", std::nullopt},
        {"abc\x80" + ascii16, 3},
        {ascii16 + "\xC3\x28" + ascii16, 16},
        {ascii16 + "abc" + "\xE2\x82", 19},          // cut short at the end
        {ascii16 + std::string(1, '\xFF'), 16},
        {ascii16.substr(0, 9) + "\xED\xA0\x80", 9},  // a surrogate
        {ascii16 + "\xC0\xAF", 16},                  // an overlong form
        {std::string("a\0b", 3) + ascii16, std::nullopt},
        {"sel", std::nullopt},                       // shorter than a word
        {"abcdefg\xC3\xA9", std::nullopt},
        {"abcdefg\xE2\x82", 7},
        {"ab\xC3\xA9" "cd\xFF", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::size_t offset = 12345;
        EXPECT_EQ(isValidUTF8(c.text, &offset), !c.badOffset);
        if (c.badOffset) {
            EXPECT_EQ(offset, *c.badOffset);
        }
    }
}
