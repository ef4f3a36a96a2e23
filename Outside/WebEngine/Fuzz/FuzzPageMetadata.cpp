// Reads arbitrary bytes as a page whose metadata a link preview shows (title, summary, site
// name, canonical address, images and icons), parsed as a browser parses HTML. Nothing may
// crash or hang, and every icon found keeps the order promised: largest first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Outside/WebEngine/LinkMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace outside;
    static const URL page = *URL::parse("https://news.example.test/a/story.html?id=7");
    auto metadata = webengine::parsePageMetadata(std::string_view(reinterpret_cast<const char*>(data), size), page);
    for (std::size_t i = 1; i < metadata.iconURLs.size(); ++i)
        if (metadata.iconURLs[i - 1].size < metadata.iconURLs[i].size) std::abort();
    return 0;
}
