/*
 * Passes the key as its own fallback, so a missing entry and a missing bundle give the same text.
 */
#include "Plinthor/ProviderExtensions/PlinthorLocalizedString.h"

#include "Outside/Base/Bundle.h"

namespace outside::plinthor {

std::string localizedString(std::string_view key) {
    auto bundle = Bundle::named("Plinthor");
    if (!bundle) return std::string(key);
    return bundle->localizedString(key, key);
}

}  // namespace outside::plinthor
