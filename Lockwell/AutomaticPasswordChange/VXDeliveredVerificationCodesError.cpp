/*
 * Casts the denial message's number straight to the service's error code, so the two types must
 * keep matching numbers.
 */
#include "Lockwell/AutomaticPasswordChange/VXDeliveredVerificationCodesError.h"

#include "Keyminder/AgentServices/HZAgentVerificationCodesService.h"

outside::Error makeDeliveredVerificationCodesError(VXVerificationCodesDeniedMessage reason) {
    return HZDeliveredVerificationCodesManager::VerificationError(
               static_cast<HZDeliveredVerificationCodesManager::VerificationError::Code>(reason))
        .error();
}
