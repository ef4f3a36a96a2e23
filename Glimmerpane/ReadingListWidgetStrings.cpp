#include "Glimmerpane/ReadingListWidgetStrings.h"

#include "Outside/Base/Bundle.h"

std::string glimmerpaneLocalizedString(std::string_view englishText, std::optional<std::string_view> key) {
    static const std::optional<outside::Bundle> bundle = []() -> std::optional<outside::Bundle> {
        auto found = outside::Bundle::named("Glimmerpane");
        if (!found) return std::nullopt;
        return *found;
    }();
    if (!bundle) return std::string(englishText);
    return bundle->localizedString(key.value_or(englishText), englishText);
}
