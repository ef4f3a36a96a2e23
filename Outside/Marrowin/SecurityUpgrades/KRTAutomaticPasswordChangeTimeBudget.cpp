/*
 * Holds the time limits as fixed numbers of seconds, two of them chosen by how a one-time code may
 * arrive.
 */
#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticPasswordChangeTimeBudget.h"

double KRTAutomaticPasswordChangeTimeBudget::maximumTimePerAutomaticUpgrade() { return 300; }

// Three changes give 900 seconds, none gives 0.
double KRTAutomaticPasswordChangeTimeBudget::idealDuration(std::uint64_t forAutomaticUpgrades) {
    return static_cast<double>(forAutomaticUpgrades) * maximumTimePerAutomaticUpgrade();
}

double KRTAutomaticPasswordChangeTimeBudget::autoFillWatchdogTimeout(bool mayWaitForOneTimeCode, bool supportsManualOneTimeCodes) {
    // Without a wait for a code the second flag has no effect.
    if (!mayWaitForOneTimeCode) return 15;
    return supportsManualOneTimeCodes ? 180 : 75;
}

// Each limit exceeds the AutoFill watchdog for the same flags (60 over 15, 90 over 75, 200 over
// 180), which leaves the call time to outlast its AutoFill.
double KRTAutomaticPasswordChangeTimeBudget::maximumToolCall(bool mayWaitForOneTimeCode, bool supportsManualOneTimeCodes) {
    if (!mayWaitForOneTimeCode) return 60;
    return supportsManualOneTimeCodes ? 200 : 90;
}

double KRTAutomaticPasswordChangeTimeBudget::oneTimeCodeDeliveryTimeout() { return 60; }
double KRTAutomaticPasswordChangeTimeBudget::automaticOneTimeCodeDeliveryTimeout() { return 30; }
double KRTAutomaticPasswordChangeTimeBudget::manualOneTimeCodeEntryTimeout() { return 120; }
double KRTAutomaticPasswordChangeTimeBudget::oneTimeCodeStaleWaitTimeout() { return 10; }

double KRTAutomaticPasswordChangeTimeBudget::maximumConnectionTime() { return 600; }
