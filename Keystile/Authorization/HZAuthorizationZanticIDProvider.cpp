#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"

#include "Keystile/Authorization/HZAuthorizationError.h"

void HZAuthorizationZanticIDProvider::getCredentialStateForUserID(
    const std::string&, std::function<void(std::int64_t, std::optional<outside::Error>)> completion) const {
    completion(2, HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "Vendor-account sign-in is not available on this system."));
}
