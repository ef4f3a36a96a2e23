// Reads arbitrary text as a saved scene storage; whatever decodes must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Outside/UI/SceneStorage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = outside::ui::SceneStorage::decode(text);
    if (!decoded.ok()) return 0;
    auto again = outside::ui::SceneStorage::decode(decoded.value()->encoded());
    if (!again.ok() || again.value()->values() != decoded.value()->values()) std::abort();
    return 0;
}
