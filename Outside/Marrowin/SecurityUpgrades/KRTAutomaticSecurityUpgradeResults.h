// What a session of automatic password changes came to, counted: how many succeeded, the codes
// of those that failed and how many are still to come; and the sentence that sums it up.
//
// A plain value; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeInfo.h"

struct KRTAutomaticSecurityUpgradeResults {
    // Where the summary is read.
    enum class Context { inApp };

    std::uint64_t numberOfSuccesses = 0;
    std::vector<KRTAutomaticPasswordChangeErrorCode> failures;
    std::uint64_t pendingCount = 0;

    // None while nothing has succeeded or failed.
    std::optional<std::string> message(Context context) const;
    friend bool operator==(const KRTAutomaticSecurityUpgradeResults&, const KRTAutomaticSecurityUpgradeResults&) = default;
};
