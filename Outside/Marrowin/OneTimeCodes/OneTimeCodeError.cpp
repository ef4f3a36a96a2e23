/*
 * Builds the area's errors by pairing the shared domain with the enum's number and the caller's
 * text.
 */
#include "Outside/Marrowin/OneTimeCodes/OneTimeCodeError.h"

namespace outside::marrowin {

Error oneTimeCodeError(OneTimeCodeErrorCode code, std::string description) {
    return Error::withDescription(std::string(kOneTimeCodeErrorDomain), static_cast<std::int64_t>(code),
                                  std::move(description));
}

}  // namespace outside::marrowin
