#include "Lockwell/Model/VXComposedText.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

std::string vxComposedText(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    // Decoding puts U+FFFD in place of broken bytes, which would make different broken texts
    // equal: only text that decodes back to the same bytes is valid UTF-8 and is composed.
    const icu::UnicodeString decoded = icu::UnicodeString::fromUTF8(text);
    std::string roundTrip;
    decoded.toUTF8String(roundTrip);
    if (roundTrip != text) return text;
    icu::UnicodeString result = nfc->normalize(decoded, status);
    if (U_FAILURE(status)) return text;
    std::string out;
    result.toUTF8String(out);
    return out;
}
