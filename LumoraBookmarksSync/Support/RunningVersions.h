// The versions this process runs with: the browser's (normalised, as its main bundle gives
// it) and the operating system's. The service sets them once at start; until then they are
// "0" and the kernel release's leading number.
//
// Thread-safe.
#pragma once

#include <string>

struct LumoraRunningVersions {
    std::string browserVersion;
    std::string operatingSystemVersion;
};

LumoraRunningVersions lumora_runningVersions();
void lumora_setRunningVersions(LumoraRunningVersions versions);
