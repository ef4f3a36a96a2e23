#include "Panemoor/TabClustering/TabClusteringStrings.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <cstdio>

#include "Outside/Base/Bundle.h"

namespace panemoor::tab_clustering {

std::string localizedString(std::string_view englishText, std::optional<std::string_view> key) {
    // Looked for at each call: the bundle keeps its tables, and a host may register its own.
    auto bundle = outside::Bundle::named("Panemoor");
    if (!bundle) return std::string(englishText);
    return bundle->localizedString(key.value_or(englishText), englishText);
}

std::string formattedNumber(double value, int fractionDigits, const char* localeName) {
    const icu::Locale locale = localeName ? icu::Locale(localeName) : icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    const auto text = icu::number::NumberFormatter::withLocale(locale)
                          .precision(icu::number::Precision::fixedFraction(fractionDigits))
                          .formatDouble(value, status)
                          .toString(status);
    std::string out;
    if (U_SUCCESS(status)) return text.toUTF8String(out);
    char fallback[64];
    std::snprintf(fallback, sizeof fallback, "%.*f", fractionDigits, value);
    return fallback;
}

}  // namespace panemoor::tab_clustering
