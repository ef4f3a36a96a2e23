// Errors of the one-time-code area: Base32 keys, otpauth links and generator parameters.
// Each carries a description that says what was wrong, fit for a log line or a test; none
// ever holds the secret itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"

namespace outside::marrowin {

inline constexpr std::string_view kOneTimeCodeErrorDomain = "com.zantic.Marrowin.OneTimeCode";

enum class OneTimeCodeErrorCode : std::int64_t {
    InvalidBase32 = 1,       // not Base32 text
    NotOTPAuthURL = 2,       // not an otpauth link at all (scheme, shape)
    UnsupportedType = 3,     // a type other than totp/hotp, or hotp where a time-based code is needed
    InvalidLabel = 4,        // the label does not decode or is malformed
    MissingSecret = 5,       // no secret, or an empty one
    InvalidParameter = 6,    // algorithm, digits, period or counter out of range or not a number
};

Error oneTimeCodeError(OneTimeCodeErrorCode code, std::string description);

}  // namespace outside::marrowin
