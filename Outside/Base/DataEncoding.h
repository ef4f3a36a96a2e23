// Text forms of binary data: Base64 and Base64URL (RFC 4648) and hexadecimal.
//
// Decoders take outside input and are strict: anything but the canonical encoding of some
// bytes is refused with an Error (domain outside::kCodingErrorDomain, code Malformed) naming
// the offending position. Strict Base64 means padding present and correct, no characters
// outside the alphabet, no whitespace (unless asked to skip it) and zero unused trailing bits,
// so each byte string has exactly one accepted text.
// Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside {

enum class Base64Padding {
    Required,  // the text length is a multiple of four, with "=" as needed
    Absent,    // no "=" at all
    Optional,  // either of the above, decided by the text
};

struct Base64DecodeOptions {
    // Skip spaces, tabs, CR and LF anywhere (as in wrapped PEM or MIME text).
    bool ignoreWhitespace = false;
    Base64Padding padding = Base64Padding::Required;
};

std::string base64Encode(std::span<const std::uint8_t> bytes);
Result<Data> base64Decode(std::string_view text, const Base64DecodeOptions& options = {});

// The URL- and file-name-safe alphabet ("-" and "_" for "+" and "/").
std::string base64URLEncode(std::span<const std::uint8_t> bytes, bool padded = false);
Result<Data> base64URLDecode(std::string_view text, Base64Padding padding = Base64Padding::Optional);

// Lower-case hex out; either case in; an odd length or a non-hex character is an error.
std::string hexEncode(std::span<const std::uint8_t> bytes);
Result<Data> hexDecode(std::string_view text);

}  // namespace outside
