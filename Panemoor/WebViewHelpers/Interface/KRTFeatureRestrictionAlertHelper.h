// Explains, in a modal alert, why private browsing or clearing the history is refused: with a
// way to the usage restrictions settings when a restrictions passcode is set, else with a plain
// "OK" (an app or device management set it). One denial alert is shown at a time in the
// process; a request while one is up is refused and logged.
//
// Main queue: each display call runs its alert modally and returns once it was dismissed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct KRTModalAlert {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;  // the first is the default
    std::string style = "informational";
};

// Shows `alert` with the desktop's modal alert and waits until it is dismissed; answers the
// index of the button chosen. An alert the desktop cannot show, or one dismissed without a
// button, answers the last button (the one that opens nothing).
std::size_t KRTRunDesktopModalAlert(const KRTModalAlert& alert);

class KRTFeatureRestrictionAlertHelper {
public:
    // What the helper needs of the host and the system.
    struct Environment {
        // Shows the alert and answers the index of the button chosen; none: the desktop's
        // modal alert (`KRTRunDesktopModalAlert`).
        std::function<std::size_t(const KRTModalAlert&)> runModalAlert;
        // Whether a restrictions passcode is set; none: the system keeps no usage restrictions.
        std::function<bool()> restrictionsPasscodeIsSet;
        // The features' availability, for the log only.
        std::function<bool()> isPrivateBrowsingEnabled;
        std::function<bool()> isHistoryClearingEnabled;
    };

    explicit KRTFeatureRestrictionAlertHelper(Environment environment = {});

    void displayPrivateBrowsingDenialAlert();
    void displayHistoryClearingDenialAlert();

    const std::string& fallbackAlertMessage() const { return fallbackAlertMessage_; }
    const std::string& hourveilSettingsURLString() const { return hourveilSettingsURLString_; }

private:
    void showDenialAlert(const char* what, const char* title, const char* passcodeMessage);

    Environment environment_;
    std::string fallbackAlertMessage_;
    std::string hourveilSettingsURLString_;
};
