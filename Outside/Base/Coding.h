// Codings of outside::Value: JSON, XML and binary property lists, and CBOR.
//
// Every decoder takes outside input: it returns an Error (domain outside::kCodingErrorDomain)
// on malformed, truncated, hostile or over-limit input and never crashes, hangs or reads out
// of bounds. Encoders refuse what the format cannot carry (a descriptor outside CBOR, a NaN in
// JSON, a null in a property list) with an Error.
// Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside {

inline constexpr std::string_view kCodingErrorDomain = "com.zantic.outside.CodingError";
enum class CodingErrorCode : std::int64_t {
    Malformed = 1,       // not valid in the format, or truncated
    Unsupported = 2,     // valid in the format but not representable here (or the reverse)
    LimitExceeded = 3,   // deeper, larger or longer than the limits allow
    TypeMismatch = 4,    // well-formed, but not the type the caller asked for
};

struct DecodeLimits {
    std::size_t maxDepth = 128;
    std::size_t maxInputBytes = 64u << 20;
    std::size_t maxElements = 4u << 20;   // total array elements + dictionary entries
};

namespace json {
// Dates are written as ISO 8601 strings and data as strict Base64 strings (JSON has neither);
// decoding yields strings for both. Unsigned integers above INT64_MAX stay unsigned.
Result<std::string> encode(const Value& value, bool pretty = false, bool sortedKeys = true);
Result<Value> decode(std::string_view text, const DecodeLimits& limits = {});
}  // namespace json

namespace plist {
enum class Format { XML, Binary };
Result<Data> encode(const Value& value, Format format);
// Detects the format from the first bytes.
Result<Value> decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
}  // namespace plist

namespace cbor {
// Errors travel as a tagged map (domain, code, details). A descriptor is written as a tagged
// index into `descriptors`, to which the encoder appends the raw descriptor numbers (not
// duplicated; the caller keeps the Value alive until they are sent). Passing null refuses
// descriptors.
Result<Data> encode(const Value& value, std::vector<int>* descriptors = nullptr);
// `descriptors` are the descriptors received with the bytes; a tagged index takes ownership of
// the one it names (each at most once). An index out of range, or descriptors passed as null
// while the bytes name one, is an error.
Result<Value> decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {},
                     std::vector<OwnedFd>* descriptors = nullptr);
}  // namespace cbor

}  // namespace outside
