#include "Lockwell/SharedComponents/VXLowercased.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

std::string VXLowercased(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::string lowered;
    unicode.toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    return lowered;
}
