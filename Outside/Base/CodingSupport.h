// Helpers shared by the value codings (JSON, property lists, CBOR): coding errors with the
// place they were found, UTF-8 checks and conversions, Base64 and shortest float rendering.
// Internal to OutsideBase: not for callers outside Outside/Base. Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Coding.h"

namespace outside::coding {

// An error in kCodingErrorDomain whose description reads "<format>: <what> at byte <offset>".
Error error(CodingErrorCode code, std::string_view format, std::string_view what,
            std::optional<std::size_t> offset = std::nullopt);

// The Unsupported error of an encoder given a value of a type its format cannot carry.
Error unrepresentable(std::string_view format, Value::Type type);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF). On failure `badOffset` (when given) receives the offset of the first bad byte.
bool isValidUTF8(std::string_view text, std::size_t* badOffset = nullptr);

// Appends the UTF-8 form of a Unicode scalar value (the caller checked it is one).
void appendUTF8(std::string& out, std::uint32_t codePoint);

std::string base64Encode(const std::uint8_t* bytes, std::size_t size);
// Strict Base64 with padding. When `skipWhitespace` is set, ASCII white space between
// characters is ignored (property lists wrap their data). Nothing on any other deviation.
std::optional<Data> base64Decode(std::string_view text, bool skipWhitespace = false);

// The value of an IEEE half-precision float.
double halfToDouble(std::uint16_t half);

// The shortest decimal form that reads back as the same double.
std::string formatDouble(double value);

}  // namespace outside::coding

namespace outside::plist::detail {
Result<Data> encodeXML(const Value& value);
Result<Value> decodeXML(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
Result<Data> encodeBinary(const Value& value);
Result<Value> decodeBinary(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
}  // namespace outside::plist::detail
