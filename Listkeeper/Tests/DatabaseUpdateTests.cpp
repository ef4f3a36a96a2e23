/*
 * Checks how a batch of removed positions and added rules changes a stored rule list. Each table
 * case fills an update through its append calls, applies it to a copy of the stored rules in
 * place, and compares the list afterwards. The other tests cover which rules are refused, the text
 * an update gives of itself, and what a move carries over.
 */
#include <gtest/gtest.h>

#include "Listkeeper/DatabaseUpdate.h"

namespace {

using Backend::DatabaseUpdate;
using Rules = std::vector<std::string>;

// When succeeds is false, result is not compared, so failing cases leave it empty.
struct ApplyCase {
    const char* name;
    Rules stored;
    std::vector<std::uint32_t> indexes;
    Rules added;
    bool succeeds;
    Rules result;
};

TEST(DatabaseUpdate, AppliesRemovalsAndAdditionsInByteOrder) {
    // Positions refer to the list as stored, whatever their order: {2, 0} on a, b, c takes out c
    // and a, and the new d and a then sort in around b to give a, b, d. An index equal to the
    // list's size already fails.
    const ApplyCase cases[] = {
        {"remove by stored position", {"a", "b", "c"}, {2, 0}, {"d", "a"}, true, {"a", "b", "d"}},
        {"index past the end", {"a", "b"}, {2}, {}, false, {}},
        {"no stored list, an index", {}, {0}, {"x"}, false, {}},
        {"no stored list, additions", {}, {}, {"c", "a", "b"}, true, {"a", "b", "c"}},
        {"same index twice", {"a", "b"}, {0, 0}, {}, true, {"b"}},
        {"duplicates stay", {"a"}, {}, {"a"}, true, {"a", "a"}},
        {"bytes, not locale", {"b", "ab"}, {}, {"B", "abc", "\xc3\xa9"}, true, {"B", "ab", "abc", "b", "\xc3\xa9"}},
        {"an added empty rule stays and sorts first", {"a"}, {}, {"#c", ""}, true, {"", "#c", "a"}},
        {"a stored empty rule stays unless named", {"", "", "a"}, {2}, {"b"}, true, {"", "", "b"}},
        {"a stored empty rule named goes", {"", "#c", "a"}, {0, 1}, {}, true, {"a"}},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseUpdate update;
        for (auto i : c.indexes) update.appendIndexToRemove(i);
        for (const auto& r : c.added) ASSERT_TRUE(update.appendNewRule(r));
        Rules rules = c.stored;
        ASSERT_EQ(update.apply(rules), c.succeeds);
        if (c.succeeds) {
            EXPECT_EQ(rules, c.result);
            EXPECT_TRUE(update.newRules.empty());
        } else {
            EXPECT_EQ(update.newRules, c.added);  // a failure leaves the update as it was
        }
    }
}

TEST(DatabaseUpdate, RefusesRulesThatCannotBeReadBackAsOneLine) {
    DatabaseUpdate update;
    EXPECT_FALSE(update.appendNewRule("a\nb"));
    // The explicit length 3 keeps the NUL and the b; built from the bare literal, the string would
    // end after a.
    EXPECT_FALSE(update.appendNewRule(std::string("a\0b", 3)));
    for (const char* good : {"", "#comment", "a#b", " leading space"}) EXPECT_TRUE(update.appendNewRule(good)) << good;
    EXPECT_EQ(update.newRules.size(), 4u);
    // A rule that slipped past appendNewRule is refused when applied.
    update.newRules.push_back("a\nb");
    Rules rules = {"x"};
    EXPECT_FALSE(update.apply(rules));
}

TEST(DatabaseUpdate, DescribesItselfAndMovesOut) {
    DatabaseUpdate update;
    for (std::uint32_t i : {1u, 2u, 3u}) update.appendIndexToRemove(i);
    ASSERT_TRUE(update.appendNewRule("a"));
    ASSERT_TRUE(update.appendNewRule("b"));
    update.header.state = {};
    EXPECT_EQ(update.description(), "Update(3 removed; 2 added; new state := AAAAAAAAAAAAAAAAAAA=)");

    update.header.remoteList = 4;
    update.header.reserved.fill(9);
    DatabaseUpdate moved(std::move(update));
    EXPECT_EQ(moved.header.remoteList, 4);
    // The reserved bytes were filled with 9 but arrive as zeros: a move carries the header's list
    // number, not these.
    EXPECT_EQ(moved.header.reserved, (std::array<std::uint8_t, 16>{}));
    EXPECT_EQ(moved.newRules.size(), 2u);
    EXPECT_EQ(update.header.remoteList, 0);  // NOLINT(bugprone-use-after-move): moved-from state is specified
    EXPECT_TRUE(update.newRules.empty());
    EXPECT_TRUE(update.indexesToRemove.empty());
}

}  // namespace

