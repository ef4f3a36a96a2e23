#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

#include "Outside/Base/Bundle.h"

std::string KRTLookUpLocalizedString(std::string_view englishText, std::optional<std::string_view> key) {
    // The library's bundle is looked for once; without one, the English text is the answer.
    static const std::optional<outside::Bundle> bundle = []() -> std::optional<outside::Bundle> {
        auto found = outside::Bundle::named("Marrowin");
        if (!found) return std::nullopt;
        return *found;
    }();
    if (!bundle) return std::string(englishText);
    return bundle->localizedString(key.value_or(englishText), englishText);
}
