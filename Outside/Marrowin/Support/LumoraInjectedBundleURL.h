// Where the browser's injected web-process bundle is: the shared object the browser ships
// (LumoraWebProcessPlugIn.so, its principal object the browser's web process plug-in) in the lib
// folder of the installation this code runs from (<prefix>/lib), or of the build tree when run
// from there (outside::installationPrefixes()).
// Site metadata managers name it for the web views their providers borrow, and the engine loads
// it into those views' pages (Outside/WebEngine/ProcessPool.h). Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/URL.h"

inline constexpr std::string_view kLumoraInjectedBundleFileName = "LumoraWebProcessPlugIn.so";

// The bundle's file URL; nothing when the folder of this library cannot be told.
std::optional<outside::URL> lumora_lumoraInjectedBundleURL();
// The same as the text a site metadata manager is made with.
inline std::optional<std::string> lumora_lumoraInjectedBundleURLString() {
    const auto url = lumora_lumoraInjectedBundleURL();
    return url ? std::optional(url->absoluteString()) : std::nullopt;
}
