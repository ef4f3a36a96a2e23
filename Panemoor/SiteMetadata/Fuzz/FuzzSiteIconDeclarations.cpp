// Reads arbitrary bytes as a page, a web app manifest, the markup of an SVG picture's page and a
// template icon record: whatever is found must be an http(s) URL, and nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Panemoor/SiteMetadata/KRTSVGImageRenderingProvider.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconCache.h"
#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto base = *outside::URL::parse("https://example.test/a/b.html");
    auto httpFamily = [](const outside::URL& url) { return url.scheme() == "http" || url.scheme() == "https"; };
    auto icons = KRTTouchIconFetchOperation::iconsDeclaredInPage(text, base);
    for (const auto& url : icons.touchIconURLs) if (!httpFamily(url)) std::abort();
    for (const auto& url : icons.faviconURLs) if (!httpFamily(url)) std::abort();
    for (const auto& url : KRTTouchIconFetchOperation::iconsDeclaredInManifest(text, base)) if (!httpFamily(url)) std::abort();
    (void)KRTSVGImageRenderingFetchOperation::htmlForSVGContent(text, {16, 16});
    (void)KRTTemplateIconCacheRecord::fromData(outside::Data(data, data + size));
    return 0;
}
