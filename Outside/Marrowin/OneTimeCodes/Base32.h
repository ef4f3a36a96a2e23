// Base32 (RFC 4648, section 6): the text form of one-time-code keys.
//
// Two decoders: a strict one for keys that travel between programs (upper-case alphabet,
// canonical padding or none, zero unused bits), and a tolerant one for keys a person typed
// or copied from a web page (spaces and hyphens between groups, lower case, missing padding,
// stray unused bits). Both refuse text that cannot be whole bytes.
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::marrowin {

// Upper-case Base32 with "=" padding to a multiple of eight characters.
std::string base32Encode(std::span<const std::uint8_t> bytes);

// Strict: upper-case letters and digits 2-7, padding either absent or complete and correct,
// unused trailing bits zero. Errors are OneTimeCodeErrorCode::InvalidBase32.
Result<Data> base32Decode(std::string_view text);

// Tolerant of what people type: white space and "-" anywhere, either case, padding absent
// or present, unused trailing bits ignored. Still refuses characters outside the alphabet,
// padding in the middle, and lengths that cannot be whole bytes.
Result<Data> base32DecodeUserTyped(std::string_view text);

}  // namespace outside::marrowin
