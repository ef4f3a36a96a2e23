/*
 * Converts script categories between names and a bit set, and renders a script entry as text. Both
 * conversions walk the same name table, so a name and its bit always agree, and description() uses
 * the second one to list the allowed categories.
 */
#include "Cloakwise/UQFingerprintingScript.h"

#include <array>
#include <string_view>

namespace {
// A name's index is its bit number, so the order must match UQScriptCategory: "speech" at index 9
// is 0x200. Inserting a name in the middle would shift the later ones.
constexpr std::array<std::string_view, 11> kCategoryNames = {
    "audio", "canvas", "cookies", "hardwareconcurrency", "localstorage", "payments",
    "queryparameters", "referrer", "screenorviewport", "speech", "formcontrols",
};
}  // namespace

std::uint64_t scriptCategoriesFromNames(const std::vector<std::string>& names) {
    std::uint64_t set = 0;
    for (const std::string& name : names)
        for (std::size_t bit = 0; bit < kCategoryNames.size(); ++bit)
            if (name == kCategoryNames[bit]) set |= std::uint64_t(1) << bit;
    return set;
}

std::vector<std::string> namesFromScriptCategories(std::uint64_t categories) {
    std::vector<std::string> names;
    for (std::size_t bit = 0; bit < kCategoryNames.size(); ++bit)
        if (categories & (std::uint64_t(1) << bit)) names.emplace_back(kCategoryNames[bit]);
    return names;
}

std::string UQFingerprintingScript::description() const {
    std::string text = topDomain_ ? "(*.)" : "";
    text += host();
    text += firstParty_ ? " (1p)" : " (3p)";
    // An empty set leaves the "allowed=" part out altogether.
    if (allowedCategories_ != 0) {
        text += " allowed=";
        bool first = true;
        for (const std::string& name : namesFromScriptCategories(allowedCategories_)) {
            if (!first) text += ",";
            text += name;
            first = false;
        }
    }
    return text;
}
