// Whether the user has breach detection on: the Boolean "KRTPasswordBreachDetectionEnabled" in
// the browser's defaults, on unless turned off; and the breached-password list the person
// pointed the app to (a file in the form KRTBreachedPasswordList reads), the string
// "KRTBreachedPasswordListPath" there, none until one is chosen. Thread-safe.
#pragma once

#include <filesystem>
#include <optional>

class KRTPasswordBreachSettings {
public:
    static bool isPasswordBreachDetectionEnabled();
    static void setPasswordBreachDetectionEnabled(bool enabled);

    // Whether passwords are checked against known leaks: detection is on and there is a list
    // to check them against.
    static bool isCheckingPasswordsAgainstBreaches();

    static std::optional<std::filesystem::path> breachedPasswordListPath();
    // None (or an empty path) forgets the list.
    static void setBreachedPasswordListPath(const std::optional<std::filesystem::path>& path);
};
