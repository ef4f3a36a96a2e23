#include <gtest/gtest.h>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountTextSearch.h"

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(SavedAccountTextSearchTest, MarksEachWordTheTextHoldsInCharacters) {
    struct Case {
        const char* name;
        std::string text, pattern;
        std::optional<Ranges> ranges;
    };
    const Case cases[] = {
        {"no words", "Mail Example", "  ", std::nullopt},
        {"a word the text does not hold", "Mail Example", "bank", std::nullopt},
        {"case is ignored", "Mail Example", "EXAMPLE", Ranges{{5, 12}}},
        {"only the words the text holds", "Mail Example", "bank mail", Ranges{{0, 4}}},
        {"a word start is preferred", "gamma mail", "ma", Ranges{{6, 8}}},
        {"inside a word when no word starts with it", "gamma", "mm", Ranges{{2, 4}}},
        {"an emoji counts one character", "\U0001F600 shop", "shop", Ranges{{2, 6}}},
        {"a combined accent belongs to its letter", "Cafe\xCC\x81 noir", "noir", Ranges{{5, 9}}},
        {"the empty text", "", "mail", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto match = KRTSavedAccountSearchMatchInText(c.text, c.pattern, 1);
        ASSERT_EQ(match.has_value(), c.ranges.has_value());
        if (match) EXPECT_EQ(match->matchingRanges, *c.ranges);
    }
}
