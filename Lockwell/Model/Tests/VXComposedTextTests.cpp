#include <gtest/gtest.h>

#include <string>

#include "Lockwell/Model/VXComposedText.h"

TEST(ComposedText, EquivalentTextsComposeAlikeAndBrokenTextStaysAsItIs) {
    struct Case {
        const char* name;
        std::string text;
        std::string composed;
    };
    const Case cases[] = {
        {"a combining accent joins its letter", "Cafe\xcc\x81", "Caf\xc3\xa9"},
        {"already composed", "Caf\xc3\xa9", "Caf\xc3\xa9"},
        {"plain text", "ada", "ada"},
        {"empty", "", ""},
        // Broken bytes are not replaced: two different broken texts never compare equal.
        {"a stray continuation byte", "a\x80" "b", "a\x80" "b"},
        {"a lone lead byte", "\xff", "\xff"},
        {"an over-long encoding", "\xc0\xaf", "\xc0\xaf"},
        {"broken bytes after a combining accent", "e\xcc\x81\xfe", "e\xcc\x81\xfe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vxComposedText(c.text), c.composed);
    }
}
