/*
 * Builds errors in the identity-store domain from a numeric code; an empty reason leaves the
 * failure-reason key unset, so an absent reason is not stored as blank text.
 */
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreError.h"

const char* const XJExternalCredentialIdentityStoreErrorDomain = "XJExternalCredentialIdentityStoreErrorDomain";

namespace outside::plinthor {

outside::Error identityStoreError(std::int64_t code, std::string failureReason) {
    outside::Error error(XJExternalCredentialIdentityStoreErrorDomain, code);
    if (!failureReason.empty()) error.set(outside::ErrorKey::localizedFailureReason, outside::Value(std::move(failureReason)));
    return error;
}

}  // namespace outside::plinthor
