#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionsColorAndIconPicker.h"

namespace icon_picker_tests {

namespace Categories = KRTVimbleExtensionsIconCategories;
using Sections = std::vector<KRTVimbleExtensionsIconCategory>;

// A catalogue of the test's own: categories in order, each with its symbols.
struct MadeCatalogue : outside::imaging::SymbolCatalogue {
    std::vector<std::pair<std::string, std::vector<std::string>>> table;
    std::vector<outside::imaging::SymbolCategory> categories() const override {
        std::vector<outside::imaging::SymbolCategory> result;
        for (const auto& [key, symbols] : table) result.push_back({key, "Title " + key});
        return result;
    }
    std::vector<std::string> symbols(const std::string& key) const override {
        for (const auto& [k, symbols] : table)
            if (k == key) return symbols;
        return {};
    }
};

TEST(IconCategories, SectionsFollowTheCatalogueWithTheRestOfTheCuratedSymbolsUnderOtherLast) {
    MadeCatalogue catalogue;
    catalogue.table = {{"all", {"star", "bolt", "leaf", "moon"}},
                       {"weather", {"moon", "bolt", "cloud"}},
                       {"empty", {"cloud"}},
                       {"shapes", {"star", "bolt"}},
                       {"whatsnew", {"leaf"}}};
    const auto sections = Categories::make(catalogue, {"star", "bolt", "leaf", "moon", "pencil"});
    const Sections expected{{"weather", "Title weather", {"moon", "bolt"}},
                            {"shapes", "Title shapes", {"star", "bolt"}},
                            {"other", "Other", {"leaf", "pencil"}}};
    EXPECT_EQ(sections, expected);

    // Every curated symbol shown: no "Other"; no catalogue: "Other" alone; nothing curated: nothing.
    EXPECT_EQ(Categories::make(catalogue, {"moon", "star"}).size(), 2u);
    MadeCatalogue none;
    EXPECT_EQ(Categories::make(none, {"star", "bolt"}), (Sections{{"other", "Other", {"star", "bolt"}}}));
    EXPECT_TRUE(Categories::make(catalogue, {}).empty());
}

TEST(IconCategories, SearchFindsEachSymbolOnceInSectionOrderWithoutCaseOrDiacritics) {
    const Sections sections{{"a", "A", {"star.fill", "bolt"}}, {"b", "B", {"star", "star.fill", "sparkles"}}};
    struct Case {
        std::string query;
        std::vector<std::string> found;
    } cases[] = {{"STAR", {"star.fill", "star"}}, {"  s\t", {"star.fill", "star", "sparkles"}}, {"   ", {}}, {"cloud", {}},
                 {"STÁR", {"star.fill", "star"}}, {"spärk", {"sparkles"}}};
    for (const auto& c : cases) EXPECT_EQ(Categories::filteredSymbols(sections, c.query), c.found) << "'" << c.query << "'";
    const Sections accented{{"a", "A", {"café.fill", "cafeteria", "cup"}}};
    for (const char* query : {"CAFE", "café", "Café"})
        EXPECT_EQ(Categories::filteredSymbols(accented, query), (std::vector<std::string>{"café.fill", "cafeteria"})) << query;
    EXPECT_FALSE(Categories::isSearching(" \t "));
    EXPECT_TRUE(Categories::isSearching(" star "));
}

TEST(IconCategories, EqualSectionsHashAlikeAndTheSymbolsOrderAndTheirSplitCount) {
    const KRTVimbleExtensionsIconCategory weather{"weather", "Weather", {"moon", "cloud"}};
    const std::hash<KRTVimbleExtensionsIconCategory> hash;
    EXPECT_EQ(hash(weather), hash(KRTVimbleExtensionsIconCategory{"weather", "Weather", {"moon", "cloud"}}));
    const KRTVimbleExtensionsIconCategory others[] = {
        {"weather", "Weather", {"cloud", "moon"}},
        {"weather", "Weather", {"mooncloud"}},
        {"weather", "Weather", {"moon"}},
        {"weather", "Other", {"moon", "cloud"}},
        {"other", "Weather", {"moon", "cloud"}},
        {"weatherWeather", "", {"moon", "cloud"}},
    };
    for (const auto& other : others) EXPECT_NE(hash(weather), hash(other)) << other.id << " " << other.title << " " << other.symbols.size();
}

TEST(IconCategories, TheSystemCatalogueGivesEveryCuratedSymbolASection) {
    std::map<std::string, int> seen;
    for (const auto& section : Categories::shared()) {
        EXPECT_FALSE(section.symbols.empty()) << section.id;
        EXPECT_FALSE(Categories::isExcludedKey(section.id)) << section.id;
        for (const auto& symbol : section.symbols) ++seen[symbol];
    }
    for (const auto& symbol : KRTVimbleExtension::curatedSymbols()) EXPECT_TRUE(seen.count(symbol)) << symbol;
}

}  // namespace icon_picker_tests
