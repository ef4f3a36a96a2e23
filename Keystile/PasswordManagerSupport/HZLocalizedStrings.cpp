#include "Keystile/PasswordManagerSupport/HZLocalizedStrings.h"

#include "Outside/Base/Bundle.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

// Through the core library's look-up, in this library's own bundle.
std::string hz_localizedString(std::string_view key) { return KRTLookUpLocalizedString(key, std::nullopt, std::nullopt, KRTLibraryHandle{"Keystile"}); }

std::string hz_localizedFormat(std::string_view key, std::initializer_list<outside::Value> arguments) {
    // A faulty translation (placeholders that do not fit the arguments) is not shown with its
    // placeholders: the English text, the key, is filled instead. The keys themselves fit their
    // arguments; should one not, nothing is better than "%@" in a sentence.
    const std::string locale = outside::Bundle::formattingLocale().value_or(std::string());
    auto filled = outside::formatLocalized(hz_localizedString(key), arguments, locale);
    if (filled.ok()) return std::move(filled).value();
    auto english = outside::formatLocalized(key, arguments, locale);
    return english.ok() ? std::move(english).value() : std::string();
}
