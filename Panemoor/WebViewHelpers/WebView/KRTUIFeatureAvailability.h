// Which engine features the browser's interface may offer. Thread-safe.
#pragma once

class KRTUIFeatureAvailability {
public:
    // Whether web views run in the engine's hardened browsing mode: read from the default
    // webpage preferences of a web view configuration made once per process.
    static bool isBastionModeEnabledForLumora();
};
