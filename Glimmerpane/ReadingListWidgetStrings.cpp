/*
 * Upper-cases text through ICU by the rules of the first preferred language, so that Turkish turns
 * "i" into a dotted capital; with no preferred language, or a tag ICU rejects, the root locale's
 * rules apply.
 */
#include "Glimmerpane/ReadingListWidgetStrings.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Outside/Base/Bundle.h"

std::string glimmerpaneUppercased(std::string_view text) {
    const auto languages = outside::Bundle::preferredLanguages();
    icu::Locale locale = icu::Locale::getRoot();
    if (!languages.empty()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale preferred = icu::Locale::forLanguageTag(languages.front(), status);
        if (U_SUCCESS(status)) locale = preferred;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toUpper(locale).toUTF8String(out);
    return out;
}
