// Codings of outside::Value: JSON, XML and binary property lists, and CBOR.
//
// Every decoder takes outside input: it returns an Error (domain outside::kCodingErrorDomain)
// on malformed, truncated, hostile or over-limit input and never crashes, hangs or reads out
// of bounds. A decoding error's description names the format, the fault and, where there is
// one, the byte offset ("CBOR: duplicate map key at byte 12"); the offset is also in the
// details under "byteOffset". Encoders refuse what the format cannot carry (a descriptor outside CBOR, a NaN in
// JSON, a null in a property list) with an Error.
// Stateless and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// decoding yields strings for both. Unsigned integers above INT64_MAX stay unsigned. Keys are
// always written sorted (Value dictionaries are ordered), whatever `sortedKeys` says.
Result<std::string> encode(const Value& value, bool pretty = false, bool sortedKeys = true);
// Write `value`, or the member `key` with `value`, into a Writer (JSONWriter.h) as encode()
// writes it, for text that is built a piece at a time; an error when it cannot be written
// (`out` then holds unusable text).
class Writer;
Status write(const Value& value, Writer& out);
Status writeMember(std::string_view key, const Value& value, Writer& out);
Result<Value> decode(std::string_view text, const DecodeLimits& limits = {});
}  // namespace json

namespace plist {
enum class Format { XML, Binary };
Result<Data> encode(const Value& value, Format format);
// Detects the format from the first bytes.
Result<Value> decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
}  // namespace plist

namespace cbor {
// Deterministic output: definite lengths, shortest heads and floats, map keys in the Value's
// order. Private tags (4-byte heads, 0xDA 6F 75 00 0n):
//   0x6F750001 date: float, seconds since the reference date (tag 1, epoch seconds, is read too)
//   0x6F750002 descriptor: unsigned index into the descriptors sent beside the bytes
//   0x6F750003 error: map {"code": int, "domain": text, "userInfo": map}
// A descriptor is written as a tagged index into `descriptors`, to which the encoder appends
// the raw descriptor numbers, one entry per occurrence in the value (not dup()ed: the caller
// keeps the Value alive until they are sent). Passing null refuses descriptors. On failure
// `descriptors` is left as it was.
Result<Data> encode(const Value& value, std::vector<int>* descriptors = nullptr);
// The size encode() would give, without building the bytes (descriptors are collected as
// encode() would). With encodeInto() it writes a value straight into memory sized for it.
Result<std::size_t> encodedSize(const Value& value, std::vector<int>* descriptors = nullptr);
// Writes the encoding into `out`, which must have exactly the value's encoded size.
Status encodeInto(const Value& value, std::span<std::uint8_t> out, std::vector<int>* descriptors = nullptr);
// Hands the encoding to `out` in pieces, in order (long strings straight from the value);
// stops at the first piece `out` fails.
Status encodeTo(const Value& value, const std::function<Status(std::span<const std::uint8_t>)>& out,
                std::vector<int>* descriptors = nullptr);
// `descriptors` are the descriptors received with the bytes; a tagged index takes ownership of
// the one it names (each at most once), leaving its slot empty. An index out of range or used
// twice, or descriptors passed as null while the bytes name one, is an error. On any failure
// no descriptor is taken; the caller still owns them all. Slots not named stay with the caller.
Result<Value> decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {},
                     std::vector<OwnedFd>* descriptors = nullptr);
}  // namespace cbor

}  // namespace outside
