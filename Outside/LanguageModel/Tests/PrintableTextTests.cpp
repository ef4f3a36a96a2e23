/*
 * Checks that printableText keeps ordinary text, UTF-8 beyond ASCII included, and turns control
 * characters, backslashes, invisible formatting characters and invalid bytes into visible escapes.
 * Each Case runs through one parameterised test, which names the case when it fails.
 */
#include <gtest/gtest.h>

#include "Outside/LanguageModel/PrintableText.h"

using outside::lm::printableText;

namespace {

struct Case {
    std::string_view what;
    std::string_view text;
    std::string_view printed;
};

class PrintableTextTest : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(PrintableTextTest, ShowsWhatATerminalWouldActOnAsEscapes) {
    EXPECT_EQ(printableText(GetParam().text), GetParam().printed) << GetParam().what;
}

// The NUL case gives its length, 4, because a view made from the bare literal would end at the
// NUL. Literals are split where a hex escape would otherwise swallow the next letter or digit, as
// in "\x9F" "e".
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintableTextTest,
    ::testing::Values(Case{"plain words", "The star turned red.", "The star turned red."},
                      Case{"text beyond ASCII", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x9C\x93"},
                      Case{"a forged second line", "x\npassed\tappliedOnLoad", "x\\npassed\\tappliedOnLoad"},
                      Case{"a carriage return", "ok\rfail", "ok\\rfail"},
                      Case{"a terminal escape", "\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
                      Case{"a NUL and DEL", std::string_view("a\0b\x7F", 4), "a\\x00b\\x7F"},
                      Case{"a backslash", "C:\\n", "C:\\\\n"},
                      Case{"bytes that are not UTF-8", "\xFF\xC3(\xED\xA0\x80", "\\xFF\\xC3(\\xED\\xA0\\x80"},
                      Case{"a C1 control", "\xC2\x9B" "31m", "\\u{009B}31m"},
                      Case{"a right-to-left override", "abc\xE2\x80\xAE" "fed", "abc\\u{202E}fed"},
                      Case{"a line separator", "one\xE2\x80\xA8two", "one\\u{2028}two"}));
