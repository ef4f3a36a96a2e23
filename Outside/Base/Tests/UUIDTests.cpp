/*
 * Pins down how UUID reads and prints text and what its generated identifiers hold, using only the
 * public interface. The same byte layout is seen from three sides: the text, the raw bytes and the
 * ordering.
 */
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>
#include <vector>

#include "Outside/Base/UUID.h"

using outside::UUID;

TEST(UUID, ParsesAndFormatsTheCanonicalForm) {
    auto u = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(u->bytes()[0], 0xE6);
    EXPECT_EQ(u->bytes()[15], 0x5F);
    // Output is upper case while the input above was lower case, so this shows that reading
    // ignores letter case.
    EXPECT_EQ(UUID::fromString(u->uuidString()), u);
    EXPECT_EQ(UUID().uuidString(), "00000000-0000-0000-0000-000000000000");
}

TEST(UUID, RefusesOtherForms) {
    const char* rejected[] = {
        "",
        "E621E1F8C36C495A93FC0C247A3E6E5F",
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",
        "E621E1F8-C36C-495A93FC-0C247A3E6E5F0",
        "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
        "E621E1F8 C36C 495A 93FC 0C247A3E6E5F",
        "+621E1F8-C36C-495A-93FC-0C247A3E6E5F",
    };
    for (const char* text : rejected) EXPECT_FALSE(UUID::fromString(text)) << text;
}

TEST(UUID, RandomIdentifiersAreVersion4AndDistinct) {
    std::unordered_set<UUID> seen;
    std::set<UUID> ordered;
    // One at a time and two at once.
    std::vector<UUID> drawn;
    for (int i = 0; i < 50; ++i) {
        drawn.push_back(UUID::random());
        auto [first, second] = UUID::randomPair();
        drawn.push_back(first);
        drawn.push_back(second);
    }
    for (const UUID& u : drawn) {
        EXPECT_EQ(u.bytes()[6] >> 4, 4);
        // The top two bits of byte 8 must be binary 10, so 0x80 to 0xBF pass.
        EXPECT_EQ(u.bytes()[8] >> 6, 2);
        // Eight digits, a dash, four digits and a dash come first, so index 14 is the high half of
        // byte 6.
        EXPECT_EQ(u.uuidString()[14], '4');
        seen.insert(u);
        ordered.insert(u);
    }
    // 50 rounds of one single and one pair give 150; a repeat would shrink the set.
    EXPECT_EQ(seen.size(), 150u);
    EXPECT_EQ(ordered.size(), 150u);
    // The first byte outweighs the last: 0x00 against 0x10 decides before the final 0x01 is looked
    // at.
    EXPECT_LT(*UUID::fromString("00000000-0000-0000-0000-000000000001"),
              *UUID::fromString("10000000-0000-0000-0000-000000000000"));
}
