/*
 * Looks up a bundle's shown name on a copy of its record, so that clearing localizedName leaves
 * the caller's untouched.
 */
#include "Outside/Marrowin/Support/BundleExtras.h"

#include "Outside/Base/Bundle.h"

std::string lumora_localizedDisplayName(const outside::desktop::BundleRecord& bundle) {
    outside::desktop::BundleRecord named = bundle;
    if (!named.hasLocalizedName) named.localizedName.clear();
    const auto languages = outside::Bundle::preferredLanguages();
    return languages.empty() ? named.localizedName : named.localizedNameForLanguage(languages.front());
}
