/*
 * Turns a number into text through ICU's number formatter and falls back to plain C formatting
 * when ICU reports an error.
 */
#include "Panemoor/TabClustering/TabClusteringStrings.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <cstdio>


namespace panemoor::tab_clustering {

std::string formattedNumber(double value, int fractionDigits, const char* localeName) {
    const icu::Locale locale = localeName ? icu::Locale(localeName) : icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    // One `status` runs through the whole chain: an ICU call handed a failed status does nothing,
    // so a single check at the end covers both steps.
    const auto text = icu::number::NumberFormatter::withLocale(locale)
                          .precision(icu::number::Precision::fixedFraction(fractionDigits))
                          .formatDouble(value, status)
                          .toString(status);
    std::string out;
    if (U_SUCCESS(status)) return text.toUTF8String(out);
    char fallback[64];
    // The fallback does no digit grouping and ignores `locale`.
    std::snprintf(fallback, sizeof fallback, "%.*f", fractionDigits, value);
    return fallback;
}

}  // namespace panemoor::tab_clustering
