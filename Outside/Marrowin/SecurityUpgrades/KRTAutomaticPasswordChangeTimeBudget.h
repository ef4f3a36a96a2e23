// How long the pieces of an automatic password change may take, in seconds.
#pragma once

#include <cstdint>

class KRTAutomaticPasswordChangeTimeBudget {
public:
    // The whole change, the initial page load included.
    static double maximumTimePerAutomaticUpgrade();
    // How long a session of `count` changes may take: each its whole budget.
    static double idealDuration(std::uint64_t forAutomaticUpgrades);
    // One page-level AutoFill; longer when it may have to wait for a one-time code, and longer
    // still when the user may type one.
    static double autoFillWatchdogTimeout(bool mayWaitForOneTimeCode, bool supportsManualOneTimeCodes);
    // One call of the agent's interaction tool, by the same two conditions.
    static double maximumToolCall(bool mayWaitForOneTimeCode, bool supportsManualOneTimeCodes);
    // Waiting for a delivered one-time code, for one the system may fill by itself, for the
    // user to type one, and for a code newer than the last click to replace a stale one.
    static double oneTimeCodeDeliveryTimeout();
    static double automaticOneTimeCodeDeliveryTimeout();
    static double manualOneTimeCodeEntryTimeout();
    static double oneTimeCodeStaleWaitTimeout();
    // The longest an app may receive delivered one-time codes in one stream.
    static double maximumConnectionTime();
};
