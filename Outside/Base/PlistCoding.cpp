// Property-list entry points: pick the XML or binary coding.
#include <cstring>

#include "Outside/Base/Coding.h"
#include "Outside/Base/CodingSupport.h"

namespace outside::plist {

// Any format other than Binary is written as XML.
Result<Data> encode(const Value& value, Format format) {
    return format == Format::Binary ? detail::encodeBinary(value) : detail::encodeXML(value);
}

Result<Value> decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    static constexpr char kBinaryMagic[] = "bplist";
    // The size test runs first so memcmp never reads past a short input. Input without the
    // six-byte mark, even empty input, goes to the XML reader.
    if (bytes.size() >= 6 && std::memcmp(bytes.data(), kBinaryMagic, 6) == 0) return detail::decodeBinary(bytes, limits);
    return detail::decodeXML(bytes, limits);
}

}  // namespace outside::plist
