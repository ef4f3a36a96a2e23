/*
 * Fills a localized text in up to three steps: the translation as the format, then the English
 * key, then the bare key when neither can be filled.
 */
#include "Plinthor/OneTimeCodes/PlinthorLocalizedFormat.h"

#include "Outside/Base/LocalizedFormat.h"
#include "Plinthor/ProviderExtensions/PlinthorLocalizedString.h"

namespace outside::plinthor {

std::string localizedFormat(std::string_view key, std::initializer_list<outside::Value> arguments) {
    auto filled = outside::formatLocalized(localizedString(key), arguments);
    if (filled) return std::move(*filled);
    auto english = outside::formatLocalized(key, arguments);
    return english ? std::move(*english) : std::string(key);
}

}  // namespace outside::plinthor
