// Plural categories and the rule choosing one for a count in a language.
//
// English ("en" and any "en-…" tag) is built in: "one" for 1, "other" for anything else.
// Other languages use the CLDR rules shipped with ICU, loaded on first use; a language ICU
// does not know (or every language, where ICU cannot be loaded) is treated as English. Safe
// to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace outside {

enum class PluralCategory { zero, one, two, few, many, other };

// "zero", "one", "two", "few", "many", "other".
std::string_view pluralCategoryName(PluralCategory category);
std::optional<PluralCategory> pluralCategoryFromName(std::string_view name);

// The category `count` falls in for `language` (a tag such as "de", "pt-BR", "ru").
PluralCategory pluralCategoryFor(std::string_view language, std::uint64_t count);

}  // namespace outside
