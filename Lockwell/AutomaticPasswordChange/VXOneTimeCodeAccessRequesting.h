// How the automatic password change manager obtains access to delivered verification codes
// for the length of a session, once the manager found the password manager turned on as a
// credential provider. The app's is `VXDeliveredVerificationCodesAccess`: the verification codes
// service's own confirmation (`HZAgentVerificationCodesService::confirmUserPermissions`, the
// desktop alert the person answers), asked at each request, so that a refusal stands for that
// request only.
//
// Main queue only; `done` runs on the main queue, with the service's VerificationError when
// access is not granted.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Lockwell/SecurityRecommendations/VXVerificationCodesDeniedMessage.h"
#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Date.h"

// A refused access as the screens read it: the verification codes service's error of that
// message's number.
outside::Error makeDeliveredVerificationCodesError(VXVerificationCodesDeniedMessage reason);

class VXOneTimeCodeAccessRequesting {
public:
    virtual ~VXOneTimeCodeAccessRequesting() = default;
    // Asks whether `appName` may read delivered codes from `start` for `duration` seconds.
    virtual void confirmUserPermissions(const std::string& appName, outside::Date start, double duration,
                                        std::function<void(outside::Result<void>)> done) = 0;
};

class VXDeliveredVerificationCodesAccess final : public VXOneTimeCodeAccessRequesting {
public:
    // The alert blocks its thread: it is asked on a global queue.
    void confirmUserPermissions(const std::string& appName, outside::Date start, double duration,
                                std::function<void(outside::Result<void>)> done) override;
};
