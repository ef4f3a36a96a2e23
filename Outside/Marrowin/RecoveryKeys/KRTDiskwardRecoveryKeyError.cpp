/*
 * Builds the service's errors from a code and a fixed text.
 */
#include "Outside/Marrowin/RecoveryKeys/KRTDiskwardRecoveryKeyError.h"

#include <string>

// The code's number goes into the error unchanged, so invalidRequest yields code 2; a code without
// a text of its own gets the general failure text.
outside::Error KRTDiskwardRecoveryKeyErrorMake(KRTDiskwardRecoveryKeyError code) {
    const char* text = code == KRTDiskwardRecoveryKeyError::invalidEntitlement ? "The caller is not entitled to recovery keys."
                       : code == KRTDiskwardRecoveryKeyError::invalidRequest   ? "The recovery key request is incomplete."
                                                                               : "The recovery key operation failed.";
    return outside::Error::withDescription(std::string(KRTDiskwardRecoveryKeyErrorDomain), static_cast<std::int64_t>(code), text);
}
