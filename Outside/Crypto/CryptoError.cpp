/*
 * Builds errors of the crypto domain, carrying the enum code as its integer value.
 */
#include "Outside/Crypto/CryptoError.h"

namespace outside::crypto {

Error makeError(CryptoErrorCode code, std::string message) {
    return Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(code),
                                  std::move(message));
}

}  // namespace outside::crypto
