/*
 * Expands the plural variables of a localised format and hands the result to the ordinary
 * formatter. resolvingPluralVariables() walks the format once and asks formFor() for each
 * variable's form; formatLocalized() then fills the placeholders from the same arguments. With the
 * single form "%d files" under "other", the format "%#@n@ in %@" given 2 and "Docs" becomes "%d
 * files in %@" and then "2 files in Docs".
 */
#include "Outside/Base/LocalizedPluralFormat.h"

#include "Outside/Base/BundleError.h"
#include "Outside/Base/LocalizedFormat.h"

namespace outside {

namespace {

Error invalidPlural(std::string_view format, const std::string& why) {
    return makeBundleError(BundleErrorCode::invalidFormat, "The format \"" + std::string(format) + "\" cannot be filled: " + why);
}

// An explicit "zero" form for 0 (in any language), else the count's category in the entry's
// language, else "other" (as StringTable::pluralText chooses).
const std::string& formFor(const LocalizedPluralFormat::Forms& forms, std::string_view language, std::uint64_t count) {
    if (count == 0 && forms[static_cast<int>(PluralCategory::zero)]) return *forms[static_cast<int>(PluralCategory::zero)];
    if (const auto& form = forms[static_cast<int>(pluralCategoryFor(language, count))]) return *form;
    // Dereferenced directly, so a caller must first make sure that "other" is present, as
    // resolvingPluralVariables() does.
    return *forms[static_cast<int>(PluralCategory::other)];
}

}  // namespace

Result<std::string> resolvingPluralVariables(const LocalizedPluralFormat& entry, std::span<const Value> arguments) {
    static constexpr std::string_view opening = "%#@";
    std::string resolved = entry.format;
    std::size_t variable = 0;
    for (std::size_t at = resolved.find(opening); at != std::string::npos; at = resolved.find(opening, at), ++variable) {
        const std::size_t nameStart = at + opening.size();
        const std::size_t closing = resolved.find('@', nameStart);
        if (closing == std::string::npos) return invalidPlural(entry.format, "a plural variable is not closed");
        // A view into resolved, good only until the replace below changes that string. The chosen
        // form lives in entry, so the replace leaves it alone.
        const std::string_view name = std::string_view(resolved).substr(nameStart, closing - nameStart);
        const auto forms = entry.variables.find(name);
        if (forms == entry.variables.end() || !forms->second[static_cast<int>(PluralCategory::other)])
            return invalidPlural(entry.format, "no forms of the plural variable " + std::string(name));
        if (variable >= arguments.size() || !arguments[variable].isInteger())
            return invalidPlural(entry.format, "the plural variable " + std::string(name) + " has no integer argument");
        // A negative count chooses as the unsigned count it was given did (the "other" form); its
        // form still writes it signed.
        const auto& argument = arguments[variable];
        // For -1 the count becomes 18446744073709551615.
        const std::uint64_t count = argument.asUInt64() ? *argument.asUInt64() : static_cast<std::uint64_t>(*argument.asInt64());
        const std::string& form = formFor(forms->second, entry.language, count);
        resolved.replace(at, closing + 1 - at, form);
        // The search goes on after the inserted form, so a "%#@" inside a form is not expanded and
        // cannot keep the loop going.
        at += form.size();
    }
    return resolved;
}

Result<std::string> formatLocalized(const LocalizedPluralFormat& entry, std::span<const Value> arguments) {
    auto resolved = resolvingPluralVariables(entry, arguments);
    if (!resolved) return resolved.error();
    // No locale is passed on, so the numbers come out in plain ASCII digits.
    return formatLocalized(*resolved, arguments);
}

}  // namespace outside
