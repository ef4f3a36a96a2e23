/*
 * Runs searches against a small hand-made store, where the exact order of results can be
 * predicted, and then against the system library, where just the first hit is checked. Results are
 * compared by name.
 */
#include <gtest/gtest.h>

#include "Outside/Imaging/SymbolStore.h"

namespace {

using outside::imaging::SymbolMetadata;
using outside::imaging::SymbolMetadataQuery;
using outside::imaging::SymbolStore;

SymbolMetadataQuery query(std::string text) {
    SymbolMetadataQuery q;
    q.searchString = std::move(text);
    return q;
}

std::vector<std::string> names(const std::vector<SymbolMetadata>& symbols) {
    std::vector<std::string> found;
    for (const auto& symbol : symbols) found.push_back(symbol.name);
    return found;
}

TEST(SymbolStoreTest, RanksWholeNameThenNamePartThenKeyword) {
    SymbolStore store({{1, "star.circle", {"favorite"}}, {2, "heart", {"star rating"}}, {3, "star", {}}, {4, "starburst", {}}});
    // The query is trimmed and its case ignored. The whole name "star" comes first although it is
    // stored third, the two names with a part starting in "star" follow, and "heart" matches by
    // keyword alone.
    EXPECT_EQ(names(store.symbols(query("  STAR "))), (std::vector<std::string>{"star", "star.circle", "starburst", "heart"}));
    EXPECT_EQ(names(store.symbols(query("circle"))), (std::vector<std::string>{"star.circle"}));
    EXPECT_TRUE(store.symbols(query("   ")).empty());
    EXPECT_TRUE(store.symbols(query("ircle")).empty()) << "parts and keywords match from their start";
    // The key filter drops symbols but keeps the ranking: 4 comes before 2.
    SymbolMetadataQuery filtered{"star", true, false, std::set<outside::imaging::SymbolKey>{2, 4}};
    EXPECT_EQ(names(store.symbols(filtered)), (std::vector<std::string>{"starburst", "heart"}));
    EXPECT_EQ(store.keyForSystemName("heart"), 2u);
    // Unlike a search, a lookup by system name respects case.
    EXPECT_FALSE(store.keyForSystemName("Heart"));
}

TEST(SymbolStoreTest, SystemLibraryKnowsCommonSymbols) {
    EXPECT_EQ(names(SymbolStore::system().symbols(query("gear"))).front(), "gearshape");
    EXPECT_EQ(names(SymbolStore::system().symbols(query("moon"))).front(), "moon");
}

}  // namespace
