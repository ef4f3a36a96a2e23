// Where the Chromium engine is found: $LUMORA_CHROMIUM, else Debian's binary. None when no
// executable exists (tests that need a real page skip then).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"

namespace outside::webengine {

std::optional<std::filesystem::path> chromiumExecutable();

// Whether browsers started from now on run headless (the default) or show their windows.
void setChromiumHeadless(bool headless);

// Whether browsers with a window started from now on show their first page in a window of its
// own, without the browser's tab strip and toolbar (a standalone web app's window); off by
// default.
void setChromiumStandaloneWindow(bool standalone);

// Whether browsers of persistent stores started from now on accept unpacked web extensions
// (the extensions controller turns this on before its store's browser starts).
void setChromiumExtensionsEnabled(bool enabled);

// How many browser processes this process has started (tests keep the number small).
std::size_t chromiumLaunchCount();

// A wait's bound set in the environment: its length, and its seconds as messages say them.
struct EnvironmentDeadline {
    std::chrono::milliseconds length;
    std::string seconds;
};
// The seconds in `variable` (a positive number, fractions allowed); `fallbackSeconds` when it is
// unset or empty. Anything else is an error that names the variable.
Result<EnvironmentDeadline> deadlineFromEnvironment(const char* variable, int fallbackSeconds);
// The engine's deadlines: LUMORA_WEBENGINE_START_DEADLINE, for a browser started to answer on
// its pipe, and LUMORA_WEBENGINE_CALL_DEADLINE, for each call (30 s each). A browser is not
// started while either is set wrong; this says which, for a host to tell at its start.
Status chromiumDeadlinesAreValid();

}  // namespace outside::webengine
