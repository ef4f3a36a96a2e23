// How the automatic password change manager obtains access to delivered verification codes
// for the length of a session, once the manager found the password manager turned on as a
// credential provider. The app's is `VXDeliveredVerificationCodesAccess`: the user's consent
// to the app reading delivered codes is asked through the desktop's privacy-consent store (the
// service `deliveredVerificationCodesConsentService`); a consent given once stands, a refusal
// too.
//
// Main queue only; `done` runs on the main queue, with an error of
// VXDeliveredVerificationCodesErrorDomain when access is not granted.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Lockwell/SecurityRecommendations/VXVerificationCodesDeniedMessage.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Date.h"

namespace outside::desktop {
class PrivacyConsentStore;
}

// A refused access as the screens read it: VXDeliveredVerificationCodesErrorDomain with the
// message's number as code.
outside::Error makeDeliveredVerificationCodesError(VXVerificationCodesDeniedMessage reason);

class VXOneTimeCodeAccessRequesting {
public:
    virtual ~VXOneTimeCodeAccessRequesting() = default;
    // Asks whether `appName` may read delivered codes from `start` for `duration` seconds.
    virtual void confirmUserPermissions(const std::string& appName, outside::Date start, double duration,
                                        std::function<void(outside::Result<void>)> done) = 0;
};

inline constexpr std::string_view deliveredVerificationCodesConsentService = "delivered-verification-codes";

class VXDeliveredVerificationCodesAccess final : public VXOneTimeCodeAccessRequesting {
public:
    // Over the process's consent store when none is given.
    explicit VXDeliveredVerificationCodesAccess(std::shared_ptr<outside::desktop::PrivacyConsentStore> consent = nullptr);
    void confirmUserPermissions(const std::string& appName, outside::Date start, double duration,
                                std::function<void(outside::Result<void>)> done) override;

private:
    std::shared_ptr<outside::desktop::PrivacyConsentStore> consent_;
};
