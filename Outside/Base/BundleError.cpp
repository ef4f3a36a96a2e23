/*
 * Builds an Error in the bundle domain, taking the enum's numeric value as its code.
 */
#include "Outside/Base/BundleError.h"

namespace outside {

Error makeBundleError(BundleErrorCode code, std::string message) {
    return Error::withDescription(std::string(kBundleErrorDomain), static_cast<std::int64_t>(code),
                                  std::move(message));
}

}  // namespace outside
