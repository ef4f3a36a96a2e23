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
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeTask.h"

struct KRTAutomaticSecurityUpgradeResults {
    // Where the summary is read.
    enum class Context { inApp };

    KRTAutomaticSecurityUpgradeResults() = default;
    KRTAutomaticSecurityUpgradeResults(std::uint64_t numberOfSuccesses, std::vector<KRTAutomaticPasswordChangeErrorCode> failures,
                                       std::uint64_t pendingCount)
        : numberOfSuccesses(numberOfSuccesses), failures(std::move(failures)), pendingCount(pendingCount) {}
    // The tasks counted, in their order: a success; a failure, staged or complete, with its
    // code; anything else still to come.
    explicit KRTAutomaticSecurityUpgradeResults(const std::vector<KRTSavedAccountSecurityUpgradeTask>& tasks);

    std::uint64_t numberOfSuccesses = 0;
    std::vector<KRTAutomaticPasswordChangeErrorCode> failures;
    std::uint64_t pendingCount = 0;

    // None while nothing has succeeded or failed.
    std::optional<std::string> message(Context context) const;
    friend bool operator==(const KRTAutomaticSecurityUpgradeResults&, const KRTAutomaticSecurityUpgradeResults&) = default;
};
