/*
 * Checks four text helpers with tables of input and expected output: lowercasing, stripping host
 * prefixes, canonical composition and HTML escaping. Text outside ASCII is written as UTF-8 bytes,
 * so that malformed input can be given too. Lowercasing and composition treat such input
 * differently: the first replaces the broken bytes, the second leaves the whole text alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "Outside/Marrowin/Support/KRTStringRoutines.h"

namespace {

TEST(KRTStringRoutines, LowercasingFollowsTheRootLocaleAndReplacesMalformedText) {
    struct Case {
        const char* name;
        std::string text;
        std::string lowered;
    };
    // A literal is split after a \x escape where the next character is a hex digit, as in "A\xFF"
    // "B"; the escape would otherwise take in the B as well.
    const Case cases[] = {
        {"empty", "", ""},
        {"ASCII", "Mail.Example.COM", "mail.example.com"},
        {"accented Latin", "\xC3\x84PFEL \xC3\x96L", "\xC3\xA4pfel \xC3\xB6l"},
        // One capital becomes two characters: the result is longer than the text.
        {"capital I with a dot", "\xC4\xB0STANBUL", "i\xCC\x87stanbul"},
        // The last sigma of a word takes its final form.
        {"Greek sigma in context", "\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},
        {"outside the Basic Multilingual Plane", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
        {"a malformed byte becomes the replacement character", "A\xFF" "B", "a\xEF\xBF\xBD" "b"},
        {"a text cut inside a character", "Z\xC3", "z\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora_lowercasedString(c.text), c.lowered) << c.name;
}

TEST(KRTStringRoutines, APatternsHostLosesItsLeadingWwwAndWildcardLabels) {
    struct Case {
        std::string host;
        std::string domain;
    };
    const Case cases[] = {
        {"www.example.com", "example.com"},  {"WWW.Example.com", "Example.com"}, {"*.example.com", "example.com"},
        {"www.*.example.com", "example.com"}, {"example.com", "example.com"},     {"wwwexample.com", "wwwexample.com"},
        {"mail.www.example.com", "mail.www.example.com"}, {"*", "*"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora_stringByRemovingWwwAndWildcardDotPrefixes(c.host), c.domain) << c.host;
}

TEST(KRTStringRoutines, EquivalentTextsComposeAlikeAndBrokenTextStaysAsItIs) {
    struct Case {
        const char* name;
        std::string text;
        std::string composed;
    };
    // One broken byte stops composition for the whole text: in the last case the accent before
    // \xfe is not joined to its letter.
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
        EXPECT_EQ(lumora_canonicallyComposedString(c.text), c.composed);
    }
}

}  // namespace

TEST(KRTStringRoutines, AmpersandsAndAngleBracketsBecomeTheirHTMLEntities) {
    // An entity already in the text has its ampersand escaped again, so a text must go through the
    // function only once. Quotation marks are left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"https://a.test/x?a=1&b=<2>", "https://a.test/x?a=1&amp;b=&lt;2&gt;"},
        {"&amp;", "&amp;amp;"},
        {"\"quoted\" 'text'", "\"quoted\" 'text'"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(lumora_stringBySubstitutingHTMLEntitiesForAmpersandAndAngleBrackets(text), expected) << text;
}
