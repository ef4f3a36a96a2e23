// Texts of the password manager's own string table (the "Lockwell" bundle), for texts that
// views compute before they show them: the English text when the bundle or the key is
// missing. Thread-safe.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// `value` with the digit grouping of a locale ("1,000" in English, "1.000" in German): the
// ICU locale `localeName`, the process's default locale when null.
std::string VXLocalizedInteger(long long value, const char* localeName = nullptr);

// The text under `key` (the English text itself when no key is given).
std::string VXLocalizedString(std::string_view english, std::optional<std::string_view> key = std::nullopt);
// The plural entry under `key` chosen for `count` and filled with it in the default locale's
// digit grouping ("%lu Items Selected").
std::string VXLocalizedCountString(std::string_view key, std::uint64_t count);

// One plural variable of a text with several counts: its name in the format ("numberOfItems"),
// its count, and the English forms for one and for any other count.
struct VXPluralVariable {
    std::string_view name;
    std::uint64_t count;
    std::string_view one;
    std::string_view other;
};
// A text with several counts ("%lu Items, %lu Selected"). The table's text under `key` is a
// format naming its variables ("%#@numberOfItems@, %#@numberOfSelectedItems@", English
// `englishFormat` when missing); each variable is the plural entry "<key>#<name>" chosen for
// its count (its English forms when missing), filled with the count as VXLocalizedInteger
// writes it.
std::string VXLocalizedPluralString(std::string_view key, std::string_view englishFormat, std::initializer_list<VXPluralVariable> variables);
