// Errors of the recovery-key service, in KRTDiskwardRecoveryKeyErrorDomain.
#pragma once

#include <cstdint>
#include <string_view>

#include "Outside/Base/Error.h"

inline constexpr std::string_view KRTDiskwardRecoveryKeyErrorDomain = "KRTDiskwardRecoveryKeyErrorDomain";

enum class KRTDiskwardRecoveryKeyError : std::int64_t {
    unknown = 0,
    invalidEntitlement = 1,
    // A save request without a volume identifier, serial number or key.
    invalidRequest = 2,
};

outside::Error KRTDiskwardRecoveryKeyErrorMake(KRTDiskwardRecoveryKeyError code);
