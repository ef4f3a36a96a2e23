/*
 * Derives a bundle's application identifier, shown name and yes-or-no attributes from the fields
 * of its record, which stays unchanged.
 */
#include "Outside/Desktop/BundleRecord.h"

namespace outside::desktop {

std::string BundleRecord::applicationIdentifier() const {
    if (!teamIdentifier) return bundleIdentifier;
    return *teamIdentifier + "." + bundleIdentifier;
}

std::string BundleRecord::localizedNameForLanguage(std::string_view language) const {
    if (auto it = localizedNames.find(std::string(language)); it != localizedNames.end()) return it->second;
    // "de_CH" and "de-CH" both give "de"; a tag without a separator stays whole, so the second
    // lookup misses as the first did.
    const auto base = language.substr(0, language.find_first_of("-_"));
    if (auto it = localizedNames.find(std::string(base)); it != localizedNames.end()) return it->second;
    return localizedName;
}

bool BundleRecord::boolAttribute(std::string_view name) const {
    auto it = attributes.find(name);
    if (it == attributes.end()) return false;
    auto b = it->second.asBool();
    return b.value_or(false);
}

}  // namespace outside::desktop
