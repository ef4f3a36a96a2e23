// Decodes arbitrary bytes as JSON; whatever decodes must encode and decode to the same value.
#include <cstdlib>
#include <string_view>

#include "Outside/Base/Coding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    outside::DecodeLimits limits{.maxDepth = 64, .maxInputBytes = 1u << 20, .maxElements = 1u << 16};
    auto value = outside::json::decode(std::string_view(reinterpret_cast<const char*>(data), size), limits);
    if (!value) return 0;
    auto text = outside::json::encode(*value);
    if (!text) return 0;  // e.g. a real too large for the writer: refused, not crashed
    auto again = outside::json::decode(*text, limits);
    if (!again || !(*again == *value)) std::abort();
    return 0;
}
