#include "Keystile/Authorization/HZAuthorizationZanticIDProvider.h"

#include <mutex>

#include "Keystile/Authorization/HZZanticIDFrameworkConversion.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/VendorAccounts/CredentialStateNotifications.h"

HZAuthorizationZanticIDProvider::HZAuthorizationZanticIDProvider() {
    // Once per process, when the first provider is made: the library is the app's handler.
    static std::once_flag registered;
    std::call_once(registered, [] {
        outside::vendoraccounts::CredentialStateNotifications::shared().registerHandler(
            [](const std::optional<outside::Value>& report, outside::vendoraccounts::CredentialStateNotifications::Completion completion) {
                credentialStateDidChange(report, completion);
            });
    });
}

void HZAuthorizationZanticIDProvider::getCredentialStateForUserID(
    const std::string& userID, std::function<void(std::int64_t, std::optional<outside::Error>)> completion) const {
    outside::vendoraccounts::AuthorizationController::make({})->getCredentialState(
        userID, [completion = std::move(completion)](outside::vendoraccounts::CredentialState state, std::optional<outside::Error> error) {
            auto [mapped, mappedError] = outside::keystile::zanticid::credentialStateFromFramework(static_cast<std::int64_t>(state), error.has_value());
            completion(mapped, std::move(mappedError));
        });
}

void HZAuthorizationZanticIDProvider::credentialStateDidChange(const std::optional<outside::Value>& changeReport,
                                                               const std::function<void(bool, std::optional<outside::Error>)>& completion) {
    if (changeReport) return completion(false, std::nullopt);
    outside::NotificationCenter::defaultCenter().post(std::string(HZAuthorizationZanticIDProviderCredentialRevokedNotification));
    completion(true, std::nullopt);
}
