// Where the Chromium engine is found: $LUMORA_CHROMIUM, else Debian's binary. None when no
// executable exists (tests that need a real page skip then).
#pragma once

#include <filesystem>
#include <cstddef>
#include <optional>

namespace outside::webengine {

std::optional<std::filesystem::path> chromiumExecutable();

// Whether browsers started from now on run headless (the default) or show their windows.
void setChromiumHeadless(bool headless);

// Whether browsers of persistent stores started from now on accept unpacked web extensions
// (the extensions controller turns this on before its store's browser starts).
void setChromiumExtensionsEnabled(bool enabled);

// How many browser processes this process has started (tests keep the number small).
std::size_t chromiumLaunchCount();

}  // namespace outside::webengine
