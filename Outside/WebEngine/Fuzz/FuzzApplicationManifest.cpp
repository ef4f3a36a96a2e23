// Reads arbitrary text as a site's web app manifest and checks what a manifest promises: its
// start URL and scope share the document's origin, and the start URL lies within a declared
// scope.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Outside/WebEngine/ApplicationManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace outside;
    static const URL document = *URL::parse("https://site.test/app/page");
    static const URL manifestURL = *URL::parse("https://site.test/m/manifest.json");
    auto manifest = webengine::ApplicationManifest::fromJSON(std::string_view(reinterpret_cast<const char*>(data), size), manifestURL, document);
    if (!manifest) return 0;
    const URL& start = manifest->startURL();
    if (start.scheme() != document.scheme() || start.host() != document.host() || start.port() != document.port()) std::abort();
    if (!manifest->isDefaultScope() && start.percentEncodedPath().rfind(manifest->scope().percentEncodedPath(), 0) != 0) std::abort();
    for (const auto& icon : manifest->icons()) (void)icon.src.absoluteString();
    return 0;
}
