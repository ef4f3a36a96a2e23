// A localised format as a string table keeps it: its text, which may name plural variables
// ("%#@numberOfAccounts@"), and each variable's forms with the language whose plural rules
// choose among them. formatLocalized() puts in place of each variable its form for the count
// argument it stands for, then fills the result as LocalizedFormat.h does. Stateless; safe
// from any thread.
#pragma once

#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Outside/Base/PluralRules.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside {

struct LocalizedPluralFormat {
    // The forms of one variable, indexed by PluralCategory; "other" is always present.
    using Forms = std::array<std::optional<std::string>, 6>;

    std::string format;
    std::string language;
    std::map<std::string, Forms, std::less<>> variables;
};

// The n-th plural variable of the format takes its count from the n-th argument, which also
// fills the count's placeholder in the chosen form. A variable the entry has no forms of, or
// whose argument is not an integer, fails with BundleErrorCode::invalidFormat.
Result<std::string> formatLocalized(const LocalizedPluralFormat& entry, std::span<const Value> arguments);
// The entry's format with each plural variable replaced by its form for its argument, as
// formatLocalized() chooses it, the placeholders left to fill.
Result<std::string> resolvingPluralVariables(const LocalizedPluralFormat& entry, std::span<const Value> arguments);

inline Result<std::string> formatLocalized(const LocalizedPluralFormat& entry, std::initializer_list<Value> arguments) {
    return formatLocalized(entry, std::span<const Value>(arguments.begin(), arguments.size()));
}

}  // namespace outside
