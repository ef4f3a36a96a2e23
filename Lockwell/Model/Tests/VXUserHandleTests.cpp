/*
 * Pins what a user handle promises its callers: two handles are equal exactly when their text
 * agrees letter for letter, case included, and the debug form is the text in double quotes with
 * quotes, backslashes and line breaks escaped.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Lockwell/Model/VXUserHandle.h"

namespace {

TEST(VXUserHandle, HandlesAreTheSameExactlyWhenTheirTextIsInEveryLetter) {
    const VXUserHandle literal{"ann@mail.example"};
    const VXUserHandle made{std::string("ann@mail.example")};
    EXPECT_EQ(literal, made);
    // Equal handles have to hash alike, or a hashed set would miss one.
    EXPECT_EQ(std::hash<VXUserHandle>()(literal), std::hash<VXUserHandle>()(made));
    EXPECT_NE(literal, VXUserHandle{"Ann@mail.example"});
}

TEST(VXUserHandle, ItsDescriptionIsItsTextAndItsDebugDescriptionQuotesAndEscapesIt) {
    const struct {
        const char* raw;
        const char* debug;
    } cases[] = {
        {"+15550100", "\"+15550100\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"two\nlines", "\"two\\nlines\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const VXUserHandle handle{c.raw};
        EXPECT_EQ(handle.description(), c.raw);
        EXPECT_EQ(handle.debugDescription(), c.debug);
    }
}

}  // namespace
