// Texts and numbers of the tab clustering views: strings from Panemoor's own string tables and
// numbers in the user's locale.
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace panemoor::tab_clustering {

// The text under `key` (the English text when no key is given) in Panemoor's default string
// table, in the user's languages; the English text when no table has it or the bundle is not
// installed.
std::string localizedString(std::string_view englishText, std::optional<std::string_view> key = std::nullopt);

// `value` in the locale's number format with exactly `fractionDigits` digits after its decimal
// separator (0: an integer, with the locale's grouping). The locale is the process's current one
// ("de_DE" and the like for a given one), read at each call.
std::string formattedNumber(double value, int fractionDigits, const char* localeName = nullptr);

}  // namespace panemoor::tab_clustering
