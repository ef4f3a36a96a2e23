// Errors the guided-browsing service reports, in the domain KRTGuidedBrowsingErrorDomain with
// codes 0 to 7. Stateless helpers; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"

inline constexpr std::string_view KRTGuidedBrowsingErrorDomain = "KRTGuidedBrowsingErrorDomain";

enum class KRTGuidedBrowsingErrorCode : std::int64_t {
    noConfiguration = 0,
    noSuchTab = 1,
    noBrowser = 2,
    internalError = 3,
    invalidFilter = 4,
    unavailable = 5,
    noSession = 6,
    invalidArgument = 7,
};

// The error of a code, with its description (any code; unknown ones get a generic text).
outside::Error KRTGuidedBrowsingErrorMake(std::int64_t code);
std::string KRTGuidedBrowsingErrorDescription(std::int64_t code);
