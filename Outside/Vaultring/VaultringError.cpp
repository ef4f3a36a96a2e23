/*
 * Turns an ErrorCode into an Error under kErrorDomain; StoreBusy, for example, carries code 9.
 */
#include "Outside/Vaultring/VaultringError.h"

namespace outside::vaultring {

Error makeError(ErrorCode code, std::string description) {
    return Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(code), std::move(description));
}

}  // namespace outside::vaultring
