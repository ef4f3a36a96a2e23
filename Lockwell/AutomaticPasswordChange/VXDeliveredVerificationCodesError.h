// A refused access to delivered verification codes, as the screens read it: the verification
// codes service's error of that message's number.
#pragma once

#include "Lockwell/SecurityRecommendations/VXVerificationCodesDeniedMessage.h"
#include "Outside/Base/Error.h"

outside::Error makeDeliveredVerificationCodesError(VXVerificationCodesDeniedMessage reason);
