/*
 * Checks how a format string and its arguments become text, and which inputs are refused with an
 * error instead. The tests are tables: a row's format and values go through formatLocalized, whose
 * result holds either the text or an error, so success is asserted before the text is read. Plain
 * formats come first, then the same call with a locale, then the mismatches. The last two tests
 * pass a plural entry, where a count first picks a form and the form is then filled with that
 * count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Outside/Base/BundleError.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/LocalizedPluralFormat.h"

using outside::formatLocalized;
using outside::Value;

// Arguments carry their own kind, so the length letters in %zu, %ld or %lld do not decide how a
// value is read: a plain int fills any of them. %@ takes numbers as well as text, and %f takes an
// integer, so 1 prints as 1.000000. A numbered position may be used out of order or twice, and
// arguments left over are ignored.
TEST(LocalizedFormat, FillsPlaceholders) {
    struct Case {
        const char* format;
        std::vector<Value> arguments;
        const char* expected;
    };
    // Some rows pin down finer points. Width counts the sign, so -42 under %05d is -0042, five
    // characters. %.0f of 2.5 gives 2, since a tie goes to the even digit. A precision on %@ cuts
    // text, so %.3@ of abcdef is abc. The two limit rows would lose digits if integers passed
    // through a double or a narrower type.
    const Case cases[] = {
        {"Tab Opened on “%@”", {"Laptop"}, "Tab Opened on “Laptop”"},
        {"%lu Networks Selected", {std::uint64_t{3}}, "3 Networks Selected"},
        {"Export %lu items to “%@”?", {2, "Files"}, "Export 2 items to “Files”?"},
        {"%2$@ before %1$@", {"one", "two"}, "two before one"},
        {"%1$@ and again %1$@", {"x"}, "x and again x"},
        {"%d%% done", {50}, "50% done"},
        {"%zu / %ld / %lld / %i", {1, -2, 3, 4}, "1 / -2 / 3 / 4"},
        {"%@ then %d", {7, 8}, "7 then 8"},
        {"%x %X %o", {255, 255, 8}, "ff FF 10"},
        {"%05d|%-4d|%4d|%+d", {42, 7, 7, 7}, "00042|7   |   7|+7"},
        {"%05d", {-42}, "-0042"},
        {"%.2f %.0f %f", {3.14159, 2.5, 1}, "3.14 2 1.000000"},
        {"%@", {1.5}, "1.5"},
        {"%.3@", {"abcdef"}, "abc"},
        {"%s", {"text"}, "text"},
        {"%d", {std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
        {"%llu", {std::numeric_limits<std::uint64_t>::max()}, "18446744073709551615"},
        {"no placeholders", {}, "no placeholders"},
        {"unused arguments", {1, 2}, "unused arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        auto text = formatLocalized(c.format, c.arguments);
        // ASSERT leaves the test at the first row that fails, before the dereference below could
        // touch a result that holds no text.
        ASSERT_TRUE(text.ok()) << text.error().localizedDescription();
        EXPECT_EQ(*text, c.expected);
    }
}

// Given a locale, numbers carry its digits, grouping and decimal separator; what has no
// locale form (other bases, zero padding, text) and an empty locale stay as they were.
TEST(LocalizedFormat, WritesNumbersAsTheLocaleDoes) {
    struct Case {
        const char* locale;
        const char* format;
        std::vector<Value> arguments;
        const char* expected;
    };
    // Grouping applies to %@ only when the argument is a number: 5678 becomes 5.678, while the
    // text "1234" passes through untouched. %x of 4096 is 1000 without a separator, and %05d keeps
    // its zeros ungrouped.
    const Case cases[] = {
        {"de-DE", "%zu Tage, %@ von %d", {std::uint64_t{1234}, 5678, -9012}, "1.234 Tage, 5.678 von -9.012"},
        {"en-US", "%lu items", {std::uint64_t{1234567}}, "1,234,567 items"},
        {"fa-IR", "%zu", {std::uint64_t{30}}, "۳۰"},
        {"de-DE", "%.2f|%+d", {1234.5, 7}, "1.234,50|+7"},
        {"de-DE", "%05d|%x|%@", {42, 4096, "1234"}, "00042|1000|1234"},
        {"de-DE", "%llu", {std::numeric_limits<std::uint64_t>::max()}, "18.446.744.073.709.551.615"},
        {"", "%zu", {std::uint64_t{1234}}, "1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.format);
        auto text = formatLocalized(c.format, c.arguments, c.locale);
        ASSERT_TRUE(text.ok()) << text.error().localizedDescription();
        EXPECT_EQ(*text, c.expected);
    }
}

// All these rows must give the one code invalidFormat, whether the fault lies in the format or in
// the arguments. Kinds are strict in one direction: %@ accepts a number, but %d refuses text and
// %x refuses 1.5. Positions count from 1, so %0$@ is out of range just as %3$@ is with two
// arguments.
TEST(LocalizedFormat, RefusesMismatchesInsteadOfGuessing) {
    struct Case {
        const char* format;
        std::vector<Value> arguments;
    };
    const Case cases[] = {
        {"%@", {}},               // missing argument
        {"%@ %@", {"a"}},
        {"%3$@", {"a", "b"}},     // position out of range
        {"%0$@", {"a"}},
        {"%d", {"text"}},         // wrong kind
        {"%x", {1.5}},
        {"%f", {"text"}},
        {"%n", {1}},              // writes memory in printf; never supported
        {"%p", {1}},
        {"%c", {65}},
        {"%*d", {3, 4}},          // widths from arguments are not supported
        {"trailing %", {}},
        {"trailing %l", {1}},
        {"%99999d", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        auto text = formatLocalized(c.format, c.arguments);
        ASSERT_FALSE(text.ok());
        EXPECT_TRUE(text.error().is(outside::kBundleErrorDomain,
                                    static_cast<std::int64_t>(outside::BundleErrorCode::invalidFormat)));
    }
}

// The forms are indexed by plural category, and a category left unset falls back to the "other"
// form.
TEST(LocalizedPluralFormat, APluralVariableBecomesItsFormForTheCountItStandsFor) {
    outside::LocalizedPluralFormat::Forms duplicates;
    duplicates[static_cast<int>(outside::PluralCategory::one)] = "Delete %zu Duplicate";
    duplicates[static_cast<int>(outside::PluralCategory::other)] = "Delete %zu Duplicates";
    // Copied before the zero form is added, so the two sets differ in that alone. With English
    // rules a count of 0 gives "Delete 0 Duplicates" from the first set and "Nothing to Delete"
    // from the second: an explicit zero form wins over the language's own choice.
    outside::LocalizedPluralFormat::Forms withZero = duplicates;
    withZero[static_cast<int>(outside::PluralCategory::zero)] = "Nothing to Delete";
    struct Case {
        const char* format;
        const char* language;
        outside::LocalizedPluralFormat::Forms forms;
        std::vector<Value> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"%#@n@", "en", duplicates, {1}, "Delete 1 Duplicate"},
        {"%#@n@", "en", duplicates, {3}, "Delete 3 Duplicates"},
        {"%#@n@", "en", duplicates, {0}, "Delete 0 Duplicates"},
        {"%#@n@", "en", withZero, {0}, "Nothing to Delete"},
        {"%#@n@", "en", duplicates, {1234}, "Delete 1234 Duplicates"},
        {"%#@n@", "en", duplicates, {-1}, "Delete -1 Duplicates"},
        {"Now: %#@n@!", "en", duplicates, {std::uint64_t{1}}, "Now: Delete 1 Duplicate!"},
        // The language's rules choose: in French 0 takes the "one" form.
        {"%#@n@", "fr", duplicates, {0}, "Delete 0 Duplicate"},
    };
    for (const auto& c : cases) {
        // The name between %#@ and @ in the format is the key looked up in this map, here n. The
        // chosen form then takes the same argument through its own %zu.
        const outside::LocalizedPluralFormat entry{c.format, c.language, {{"n", c.forms}}};
        const auto filled = formatLocalized(entry, c.arguments);
        ASSERT_TRUE(filled.ok()) << c.format << " " << c.language;
        EXPECT_EQ(*filled, c.expected) << c.format << " " << c.language;
    }
}

TEST(LocalizedPluralFormat, AVariableWithoutFormsOrCountFailsRatherThanPrintingIt) {
    outside::LocalizedPluralFormat::Forms forms;
    forms[static_cast<int>(outside::PluralCategory::other)] = "%lu Selected";
    const outside::LocalizedPluralFormat entry{"%#@n@", "en", {{"n", forms}}};
    const outside::LocalizedPluralFormat unknown{"%#@m@", "en", {{"n", forms}}};
    const outside::LocalizedPluralFormat unclosed{"%#@n", "en", {{"n", forms}}};
    // The four pairs fail for different reasons: no argument to count, an argument that is not a
    // number, a variable m that has no forms, and a variable whose closing @ is absent.
    for (const auto& [e, args] : std::vector<std::pair<outside::LocalizedPluralFormat, std::vector<Value>>>{
             {entry, {}}, {entry, {"three"}}, {unknown, {3}}, {unclosed, {3}}}) {
        const auto filled = formatLocalized(e, args);
        ASSERT_FALSE(filled.ok()) << e.format;
        EXPECT_TRUE(filled.error().is(outside::kBundleErrorDomain,
                                      static_cast<std::int64_t>(outside::BundleErrorCode::invalidFormat))) << e.format;
    }
}
