/*
 * Exercises the password rules parser from text to rule set and back, then the merging of two rule
 * sets and the set operations on a single rule. The parsing tests walk tables of inputs: accepted
 * texts are compared with one canonical spelling and parsed again, rejected ones with a piece of
 * their error message. Merging starts from parsed sets too, so a parser fault can show up there as
 * well.
 */
#include <gtest/gtest.h>

#include <string>

#include "Outside/Marrowin/PasswordRules/PasswordRuleSet.h"

using namespace outside::marrowin;

TEST(PasswordRules, ParsesIntoCanonicalRules) {
    struct Case {
        const char* rules;
        const char* canonical;
    };
    // Canonical text puts required rules first, then allowed, max-consecutive, minlength and
    // maxlength. Classes come out in a fixed order, so "LOWER, Upper" becomes "upper, lower", and
    // custom characters in ASCII order except "-", which leads because it counts nowhere else.
    // Required classes join the allowed ones: with upper, lower and digit required, "allowed:
    // [-_]" reads back as "upper, lower, digit, [-_]".
    const Case cases[] = {
        {"required: upper; required: digit; allowed: [-().&@?'#,/\"+]; max-consecutive: 2; minlength: 8; maxlength: 20;",
         "required: upper; required: digit; allowed: upper, digit, [-\"#&'()+,./?@]; max-consecutive: 2; minlength: 8; "
         "maxlength: 20;"},
        {"", "allowed: ascii-printable;"},
        {"minlength: 12", "allowed: ascii-printable; minlength: 12;"},
        // Classes ignore case; white space around rules; the last ";" is optional.
        {"required: LOWER, Upper;required:digit ; allowed: [-_]",
         "required: upper, lower; required: digit; allowed: upper, lower, digit, [-_];"},
        // The strictest of repeated limits counts.
        {"minlength: 8; minlength: 10; maxlength: 30; maxlength: 24; max-consecutive: 3; max-consecutive: 2;",
         "allowed: ascii-printable; max-consecutive: 2; minlength: 10; maxlength: 24;"},
        // A custom class covering every special character is "special"; with the rest, everything.
        {"allowed: [- !\"#$%&'()*+,./:;<=>?@[\\^_`{|}~]]", "allowed: special;"},
        {"allowed: upper, lower, digit, [- !\"#$%&'()*+,./:;<=>?@[\\^_`{|}~]]", "allowed: ascii-printable;"},
        {"allowed: upper, lower, digit, special", "allowed: ascii-printable;"},
        // "-" counts only in first place; "]]" is a "]".
        {"allowed: [-a-c]", "allowed: [-ac];"},
        {"allowed: [x]]", "allowed: [x]];"},
        {"allowed: [-]]", "allowed: [-]];"},
        // Members of a named class in a custom class fold into it.
        {"allowed: lower, [abcXYZ]", "allowed: lower, [XYZ];"},
        {"required: unicode; allowed: digit", "required: unicode; allowed: unicode;"},
        {"allowed: digit, ascii-printable, [x]", "allowed: ascii-printable;"},
        // Empty values and zero limits say nothing.
        {"required: ; minlength: 0; allowed: []; maxlength:;", "allowed: ascii-printable;"},
        {"minlength: 8 ; maxlength: 16\t", "allowed: ascii-printable; minlength: 8; maxlength: 16;"},
        {";; minlength: 8;;", "allowed: ascii-printable; minlength: 8;"},
    };
    for (const auto& c : cases) {
        // All rows fail at the same source lines, so the trace is what tells which input broke.
        SCOPED_TRACE(c.rules);
        auto parsed = parsePasswordRules(c.rules);
        ASSERT_TRUE(parsed.ok()) << parsed.error().localizedDescription();
        EXPECT_EQ(parsed->rulesText(), c.canonical);
        // The canonical text reads back to the same rules.
        auto reread = parsePasswordRules(parsed->rulesText());
        ASSERT_TRUE(reread.ok()) << reread.error().localizedDescription();
        // Compares the rule sets themselves, so a detail that rulesText() dropped would show here
        // even when the text matched.
        EXPECT_EQ(*reread, *parsed);
    }
}

TEST(PasswordRules, MalformedRulesSayWhatIsWrong) {
    struct Case {
        // An owning string, since the last row builds its 5000 characters at run time and a
        // pointer into that temporary would dangle.
        std::string rules;
        const char* mentions;
    };
    // A dangling comma is an error although a wholly empty value is accepted. "8x" and "8 9" fail
    // after the number, "-8" before it, and the twenty nines exceed the largest 64-bit value,
    // 18446744073709551615.
    const Case cases[] = {
        {"required upper", "expected \":\""},
        {"required : upper", "expected \":\""},
        {"minlength: 8; maxlenght: 20", "unknown rule \"maxlenght\""},
        {"required: capitals", "unknown character class \"capitals\""},
        {"allowed: [abc", "unterminated custom character class"},
        {"required: upper lower", "expected \",\" or \";\""},
        {"required: upper,", "expected a character class"},
        {"required: upper, ; minlength: 3", "expected a character class"},
        {"minlength: eight", "expected a number"},
        {"minlength: -8", "expected a number"},
        {"minlength: 8 9", "expected \";\""},
        {"minlength: 8x", "expected \";\""},
        {"minlength: 99999999999999999999", "number out of range"},
        {"123: upper", "expected a rule name"},
        {"minlength: 8; !", "expected a rule name"},
        {std::string(5000, 'a'), "too long"},
    };
    for (const auto& c : cases) {
        // Cut to 60 characters to keep the 5000-character row from flooding the output.
        SCOPED_TRACE(c.rules.substr(0, 60));
        auto parsed = parsePasswordRules(c.rules);
        ASSERT_FALSE(parsed.ok()) << parsed->rulesText();
        // Every row yields the same domain and code, so only the message text checked next tells
        // the causes apart.
        EXPECT_TRUE(parsed.error().is(kPasswordRulesErrorDomain, static_cast<std::int64_t>(PasswordRulesErrorCode::Malformed)));
        EXPECT_NE(parsed.error().localizedDescription().find(c.mentions), std::string::npos)
            << parsed.error().localizedDescription();
    }
}

TEST(PasswordRules, MergingPasswordAndConfirmationRules) {
    auto password = parsePasswordRules("required: upper; allowed: lower, digit, [-_]; minlength: 8; maxlength: 30;");
    auto confirmation = parsePasswordRules("required: digit; allowed: lower, upper, digit; max-consecutive: 3; maxlength: 20;");
    ASSERT_TRUE(password.ok() && confirmation.ok());
    // The first set allows upper (by its requirement), lower, digit and [-_], the second upper,
    // lower and digit, so [-_] drops out. Both requirements stay, the smaller maxlength of 30 and
    // 20 wins, and limits given on one side only carry over.
    const auto merged = mergePasswordRuleSet(*password, *confirmation);
    // Allowed: what both allow, widened again by every required class.
    EXPECT_EQ(merged.rulesText(),
              "required: upper; required: digit; allowed: upper, lower, digit; max-consecutive: 3; minlength: 8; "
              "maxlength: 20;");
    // Merging with rules that say nothing changes nothing.
    auto open = parsePasswordRules("");
    ASSERT_TRUE(open.ok());
    // Empty rules parse to "allowed: ascii-printable", which contains all that the password rules
    // allow, so the intersection takes nothing away.
    EXPECT_EQ(mergePasswordRuleSet(*password, *open), *password);
}

TEST(PasswordRule, IntersectionKeepsSharedCharactersOfPartlyCoveredClasses) {
    PasswordRule upper;
    upper.addCharacterClass(PasswordCharacterClass::Upper);
    PasswordRule someLetters;
    someLetters.addCustomCharacters("ABCxyz");
    // A class covered only in part breaks up into its shared characters. The union keeps the class
    // whole instead and absorbs A, B and C, leaving x, y and z as custom characters.
    EXPECT_EQ(upper.intersectionWith(someLetters).rulesText(), "[ABC]");
    EXPECT_EQ(upper.unionWith(someLetters).rulesText(), "upper, [xyz]");
    PasswordRule unicode;
    unicode.addCharacterClass(PasswordCharacterClass::Unicode);
    EXPECT_EQ(unicode.intersectionWith(someLetters), someLetters);
    EXPECT_TRUE(unicode.contains(U'é'));
    // Upper means A to Z only; an accented capital belongs to unicode alone.
    EXPECT_FALSE(upper.contains(U'É'));
}
