/*
 * Checks that the writing direction follows the language tag, and that without a tag it follows
 * the first language in the LANGUAGE environment variable, which the test changes and then puts
 * back.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Outside/Base/WritingDirection.h"

namespace {

TEST(WritingDirectionTest, LanguagesWrittenRightToLeftAndTheUsersLanguageForNone) {
    using outside::WritingDirection;
    struct Case {
        const char* language;
        WritingDirection direction;
    };
    // "FA_ir" covers upper case and an underscore; "arn" begins with "ar" but is another language,
    // so matching a prefix is not enough.
    for (const auto& c : {Case{"ar", WritingDirection::RightToLeft}, Case{"he-IL", WritingDirection::RightToLeft},
                          Case{"FA_ir", WritingDirection::RightToLeft}, Case{"en", WritingDirection::LeftToRight},
                          Case{"arn", WritingDirection::LeftToRight}, Case{"", WritingDirection::LeftToRight}}) {
        EXPECT_EQ(outside::defaultWritingDirectionForLanguage(std::string(c.language)), c.direction) << c.language;
    }
    const char* saved = std::getenv("LANGUAGE");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string before = saved ? saved : "";
    ::setenv("LANGUAGE", "ur:en", 1);
    EXPECT_EQ(outside::defaultWritingDirectionForLanguage(std::nullopt), WritingDirection::RightToLeft);
    ::setenv("LANGUAGE", "de:ar", 1);
    EXPECT_EQ(outside::defaultWritingDirectionForLanguage(std::nullopt), WritingDirection::LeftToRight);
    if (saved) ::setenv("LANGUAGE", before.c_str(), 1);
    else ::unsetenv("LANGUAGE");
}

}  // namespace
