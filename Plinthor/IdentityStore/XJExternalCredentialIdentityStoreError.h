// The error domain of identity stores, shared by the store manager, the identity service and
// its proxy. Codes: 0 no store available (no identifier, no directory, the file could not be
// opened, or the service could not be reached); 1 the calling app's provider extension is not
// enabled; 2 opening the database reported the file damaged (status 2).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"

extern const char* const XJExternalCredentialIdentityStoreErrorDomain;

enum XJExternalCredentialIdentityStoreErrorCode : std::int64_t {
    XJExternalCredentialIdentityStoreErrorNoStore = 0,
    XJExternalCredentialIdentityStoreErrorExtensionNotEnabled = 1,
    XJExternalCredentialIdentityStoreErrorDamaged = 2,
};

namespace outside::plinthor {
// An error of the domain; with a failure reason when one is given.
outside::Error identityStoreError(std::int64_t code, std::string failureReason = {});
}  // namespace outside::plinthor
