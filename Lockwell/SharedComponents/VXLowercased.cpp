#include "Lockwell/SharedComponents/VXLowercased.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

std::string VXLowercased(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (unicode.isBogus() || unicode.indexOf(static_cast<UChar>(0xFFFD)) >= 0) return std::string(text);
    unicode.toLower(icu::Locale::getDefault());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}
