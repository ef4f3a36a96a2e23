#include "Outside/Marrowin/Support/LumoraInjectedBundleURL.h"

#include "Outside/Base/InstallationPrefix.h"

std::optional<outside::URL> lumora_lumoraInjectedBundleURL() {
    // An absolute path in the installation this code runs from, never a bare name the loader
    // would look up through a search path the environment sets.
    const auto prefixes = outside::installationPrefixes();
    if (prefixes.empty() || !prefixes.front().is_absolute()) return std::nullopt;
    return outside::URL::fileURL(prefixes.front() / "lib" / kLumoraInjectedBundleFileName);
}
