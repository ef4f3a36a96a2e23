/*
 * Builds the errors of this domain, storing the enum's number as the error code.
 */
#include "Outside/SealedRecords/SealedRecordsError.h"

namespace outside::sealedrecords {

Error makeError(SealedRecordsErrorCode code, std::string message) {
    return Error::withDescription(std::string(kErrorDomain), static_cast<std::int64_t>(code), std::move(message));
}

}  // namespace outside::sealedrecords
