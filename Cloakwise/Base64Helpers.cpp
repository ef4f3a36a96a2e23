/*
 * Both encoders hand the bytes straight to Outside's codec; the decoder turns a failed decode into
 * nullopt and moves the decoded data out.
 */
#include "Cloakwise/Base64Helpers.h"

#include "Outside/Base/DataEncoding.h"

namespace Platform {

std::string dataToBase64String(ByteView bytes) { return outside::base64Encode(bytes.span()); }

std::string dataToBase64String(const outside::Data& data) { return outside::base64Encode(data); }

std::optional<outside::Data> base64StringToData(std::string_view text) {
    auto decoded = outside::base64Decode(text);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

}  // namespace Platform
