#include <gtest/gtest.h>

#include <unicode/brkiter.h>

#include <memory>

#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

namespace {

std::unique_ptr<icu::BreakIterator> wordTokenizer() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getDefault(), status));
    EXPECT_TRUE(U_SUCCESS(status));
    return words;
}

}  // namespace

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
    auto words = wordTokenizer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (icu::BreakIterator* tokenizer : {words.get(), static_cast<icu::BreakIterator*>(nullptr)}) {
            SCOPED_TRACE(tokenizer ? "with a tokenizer" : "without a tokenizer");
            const auto match = KRTSavedAccount::searchMatchWithTokenizer(tokenizer, c.text, c.pattern, 1);
            ASSERT_EQ(match.has_value(), c.ranges.has_value());
            if (!match) continue;
            EXPECT_EQ(match->matchingRanges, *c.ranges);
            EXPECT_EQ(match->score, static_cast<int>(c.ranges->size()));
        }
    }
}

TEST(SavedAccountTextSearchTest, TheTokenizerSaysWhereTheTextsWordsStart) {
    // The tokenizer knows "Caf\xC3\xA9ma" for one word; without it the byte before "ma", part
    // of a letter that is not ASCII, looks like the end of a word.
    const std::string text = "Caf\xC3\xA9ma ma";
    auto words = wordTokenizer();
    const auto withWords = KRTSavedAccount::searchMatchWithTokenizer(words.get(), text, "ma", 4);
    ASSERT_TRUE(withWords);
    EXPECT_EQ(withWords->matchingRanges, (Ranges{{7, 9}}));
    const auto without = KRTSavedAccount::searchMatchWithTokenizer(nullptr, text, "ma", 4);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->matchingRanges, (Ranges{{4, 6}}));
    // The same tokenizer serves the next text.
    const auto next = KRTSavedAccount::searchMatchWithTokenizer(words.get(), "gamma mail", "ma", 0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->matchingRanges, (Ranges{{6, 8}}));
}
