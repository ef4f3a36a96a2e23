// Decodes arbitrary bytes as a property list (either format); whatever decodes must survive a
// round trip through both formats.
#include <cmath>
#include <cstdlib>

#include "Outside/Base/Coding.h"

namespace {
bool hasNaN(const outside::Value& v) {
    if (auto d = v.asDouble(); d && v.type() == outside::Value::Type::Real) return std::isnan(*d);
    if (auto a = v.asArray())
        for (const auto& e : *a)
            if (hasNaN(e)) return true;
    if (auto d = v.asDictionary())
        for (const auto& [k, e] : *d)
            if (hasNaN(e)) return true;
    return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    outside::DecodeLimits limits{.maxDepth = 64, .maxInputBytes = 1u << 20, .maxElements = 1u << 16};
    auto value = outside::plist::decode(std::span(data, size), limits);
    if (!value || hasNaN(*value)) return 0;  // NaN never compares equal to itself
    for (auto format : {outside::plist::Format::XML, outside::plist::Format::Binary}) {
        auto bytes = outside::plist::encode(*value, format);
        if (!bytes) continue;  // text XML cannot carry (control characters)
        auto again = outside::plist::decode(*bytes, {.maxDepth = 64, .maxInputBytes = 64u << 20, .maxElements = 1u << 20});
        if (!again) std::abort();
        // XML dates keep milliseconds only.
        if (format == outside::plist::Format::Binary && !(*again == *value)) std::abort();
    }
    return 0;
}
