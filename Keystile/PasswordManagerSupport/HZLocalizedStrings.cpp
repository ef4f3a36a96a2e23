#include "Keystile/PasswordManagerSupport/HZLocalizedStrings.h"

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

// Through the core library's look-up, in this library's own bundle.
std::string hz_localizedString(std::string_view key) { return KRTLookUpLocalizedString(key, std::nullopt, std::nullopt, KRTLibraryHandle{"Keystile"}); }

std::string hz_localizedFormat(std::string_view key, std::initializer_list<outside::Value> arguments) {
    const std::string text = hz_localizedString(key);
    auto filled = outside::formatLocalized(text, arguments);
    return filled.ok() ? std::move(filled).value() : text;
}
