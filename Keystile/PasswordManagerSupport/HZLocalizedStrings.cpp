#include "Keystile/PasswordManagerSupport/HZLocalizedStrings.h"

#include "Outside/Base/Bundle.h"
#include "Outside/Base/LocalizedFormat.h"

std::string hz_localizedString(std::string_view key) {
    static const auto bundle = outside::Bundle::named("Keystile");
    return bundle ? bundle->localizedString(key, key) : std::string(key);
}

std::string hz_localizedFormat(std::string_view key, std::initializer_list<outside::Value> arguments) {
    const std::string text = hz_localizedString(key);
    auto filled = outside::formatLocalized(text, arguments);
    return filled.ok() ? std::move(filled).value() : text;
}
