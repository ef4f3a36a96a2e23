#include <gtest/gtest.h>

#include "Outside/Marrowin/Support/KRTFuzzyStringMatch.h"

namespace {

TEST(FuzzyStringMatch, ScoresTheKindOfMatchPlusTheWeight) {
    struct Case {
        const char* candidate;
        const char* query;
        std::optional<int> score;  // with weight 0
    };
    const Case cases[] = {
        {"Home", "HOME", 5},
        {"Home Wi-Fi", "home", 4},
        {"Home Wi-Fi", "fi", 3},
        {"Caf\u00e9 Stra\u00dfe", "STRASSE", 3},
        {"Office", "fic", 2},
        {"Home Wi-Fi", "hwf", 1},
        {"WPA2 Personal", "wp", 4},
        {"WPA2 Personal", "wl", std::nullopt},
        {"Home Wi-Fi", "wh", std::nullopt},
        {"Home", "homes", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto plain = KRTFuzzyStringMatch::match(c.candidate, c.query, 0, false);
        ASSERT_EQ(plain.has_value(), c.score.has_value()) << c.candidate << " / " << c.query;
        if (!plain) continue;
        EXPECT_EQ(plain->score, *c.score) << c.candidate << " / " << c.query;
        EXPECT_EQ(KRTFuzzyStringMatch::match(c.candidate, c.query, 4, false)->score, *c.score + 4) << c.candidate;
    }
    EXPECT_EQ(KRTFuzzyStringMatch::weightedMatch(7).score, 7);
}

// Text written without spaces has its words found by the dictionaries only when that is allowed:
// the station of a Japanese name begins a word then, and is only inside the text otherwise.
TEST(FuzzyStringMatch, DictionaryWordsBeginWordsOnlyWhenAllowed) {
    const char* name = "\u6771\u4eac\u99c5";  // Tokyo station
    EXPECT_EQ(KRTFuzzyStringMatch::match(name, "\u99c5", 0, false)->score, 2);
    EXPECT_EQ(KRTFuzzyStringMatch::match(name, "\u99c5", 0, true)->score, 3);
    EXPECT_EQ(KRTFuzzyStringMatch::match("Office", "fic", 0, true)->score, 2) << "a dictionary finds no word inside a word";
}

}  // namespace
