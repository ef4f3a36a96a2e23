// .desktop entries are outside input (any package or the user may write one): reading one
// must never crash, and only entries with a main group count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Outside/Desktop/URLSchemeHandlerRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto entry = outside::desktop::parseDesktopEntry(text);
    if (entry && text.find("[Desktop Entry]") == std::string_view::npos) std::abort();
    if (entry) {
        for (const auto& type : entry->mimeTypes) {
            if (type.empty() || type.find(';') != std::string::npos) std::abort();
        }
    }
    return 0;
}
