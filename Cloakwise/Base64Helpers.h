// Standard Base64 (RFC 4648, "=" padding, one line) both ways, over Outside's strict codec.
// Decoding refuses any character outside the alphabet, white space included. Stateless.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Cloakwise/ArrayView.h"
#include "Outside/Base/Value.h"

namespace Platform {

std::string dataToBase64String(ByteView bytes);
std::string dataToBase64String(const outside::Data& data);
// Nothing when `text` is not valid Base64.
std::optional<outside::Data> base64StringToData(std::string_view text);

}  // namespace Platform
