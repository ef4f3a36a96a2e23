#include <gtest/gtest.h>

#include <string>

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/PseudoLocale.h"

using outside::pseudoLocalized;

namespace {

std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

TEST(PseudoLocale, LengthensEveryTextByFortyPercentBetweenBrackets) {
    struct Case {
        std::string text;
        std::size_t expectedCharacters;
    };
    const Case cases[] = {
        {"OK", 4},                             // the brackets alone are more than 40%
        {"Unlock", 9},                         // 6 + 40% rounded up
        {"Saved passwords and passkeys", 40},  // 28 + 12
        {"Wi‑Fi-Netzwerk für café", 33},      // characters, not bytes
    };
    for (const Case& c : cases) {
        const std::string longer = pseudoLocalized(c.text);
        EXPECT_EQ(longer.rfind("[" + c.text, 0), 0u) << longer;
        EXPECT_EQ(longer.back(), ']') << longer;
        EXPECT_EQ(characters(longer), c.expectedCharacters) << longer;
        EXPECT_GE(characters(longer) * 10, characters(c.text) * 14) << longer;
    }
    // The padding has spaces, so a long text can still wrap.
    EXPECT_NE(pseudoLocalized("Saved passwords and passkeys").find(' ', 29), std::string::npos);
}

TEST(PseudoLocale, KeepsFormatsFillableAndLeavesEmptyTextsAndAddressesAlone) {
    auto filled = outside::formatLocalized(pseudoLocalized("Kept here for %@ days, %lu items"), {"30", std::uint64_t{2}});
    ASSERT_TRUE(filled.ok());
    EXPECT_EQ(filled.value().rfind("[Kept here for 30 days, 2 items", 0), 0u) << filled.value();
    EXPECT_EQ(pseudoLocalized(""), "");
    EXPECT_EQ(pseudoLocalized("https://support.example/passkeys"), "https://support.example/passkeys");
}
