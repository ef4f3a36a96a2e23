#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"

#include "Keystile/Authorization/HZAuthorizationError.h"
#include "Outside/Base/NotificationCenter.h"

void HZAuthorizationZanticIDProvider::getCredentialStateForUserID(
    const std::string&, std::function<void(std::int64_t, std::optional<outside::Error>)> completion) const {
    completion(2, HZMakeFailureReasonError(HZAuthorizationErrorCode::failed, "Vendor-account sign-in is not available on this system."));
}

void HZAuthorizationZanticIDProvider::credentialStateDidChange(const std::optional<outside::Value>& changeReport,
                                                               const std::function<void(bool, std::optional<outside::Error>)>& completion) {
    if (changeReport) return completion(false, std::nullopt);
    outside::NotificationCenter::defaultCenter().post(std::string(HZAuthorizationZanticIDProviderCredentialRevokedNotification));
    completion(true, std::nullopt);
}
