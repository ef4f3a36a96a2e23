/*
 * Checks the bytes in place and copies them into an owned string only once they pass as UTF-8.
 */
#include "Cloakwise/ArrayView.h"

#include "Outside/Base/CodingSupport.h"

namespace Platform {

std::optional<std::string> toUTF8String(ByteView view) {
    std::string_view text = toStringView(view);
    if (!outside::coding::isValidUTF8(text)) return std::nullopt;
    return std::string(text);
}

}  // namespace Platform
