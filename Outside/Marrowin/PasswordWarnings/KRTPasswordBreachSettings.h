// Whether the user has breach detection on: the Boolean "KRTPasswordBreachDetectionEnabled" in
// the browser's defaults, on unless turned off. Thread-safe.
#pragma once

class KRTPasswordBreachSettings {
public:
    static bool isPasswordBreachDetectionEnabled();
    static void setPasswordBreachDetectionEnabled(bool enabled);
};
