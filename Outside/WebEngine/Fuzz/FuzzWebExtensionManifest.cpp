// Reads arbitrary bytes as the manifest.json of an extension package (in a scratch folder of
// its own, as an installed package is read) and asks the extension what the rest of the
// browser asks: permissions, match patterns, background and action, pages and icons. A
// manifest of any shape must load or fail with an error, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Outside/WebEngine/WebExtension.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace outside;
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-fuzz-extension-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    {
        std::ofstream out(folder / "manifest.json", std::ofstream::binary | std::ofstream::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto extension = webengine::WebExtension::make(folder);
    if (!extension) return 0;
    const auto& e = **extension;
    (void)e.manifestVersion();
    (void)e.version();
    (void)e.displayName();
    for (const auto& pattern : e.requestedPermissionMatchPatterns()) (void)pattern->string();
    for (const auto& pattern : e.injectedContentMatchPatterns()) (void)pattern->matchesURL("https://a.example.test/x");
    (void)e.hasBackgroundContent();
    (void)e.backgroundContentIsServiceWorker();
    (void)e.backgroundContentIsPersistent();
    (void)e.hasCommands();
    (void)e.hasContentModificationRules();
    (void)e.newTabOverridePath();
    (void)e.optionsPagePath();
    (void)e.actionDictionary();
    (void)e.iconForSize(32);
    return 0;
}
