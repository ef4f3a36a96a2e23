/*
 * Splits UTF-8 text into user-perceived characters with an ICU break iterator that reads the
 * caller's bytes in place.
 */
#include "Panemoor/WebViewHelpers/Interface/_Graphemes.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

std::optional<std::vector<std::size_t>> lumora_graphemeBoundaries(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        utext_close(utext);
        return std::nullopt;
    }
    breaks->setText(utext, status);
    std::vector<std::size_t> boundaries;
    // The first boundary is 0 even for empty text. An "e" with a combining acute accent followed
    // by "a" gives {0, 3, 4}.
    for (std::int32_t b = breaks->first(); b != icu::BreakIterator::DONE; b = breaks->next()) boundaries.push_back(static_cast<std::size_t>(b));
    utext_close(utext);
    return boundaries;
}
