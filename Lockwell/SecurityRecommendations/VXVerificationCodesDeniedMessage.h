// Why the screens that change passwords automatically cannot use verification codes, and the
// buttons of the alert that tells the user: "Turn On AutoFill" (when the app is not turned on
// as AutoFill provider) and "Cancel"; when the user denied access, the alert keeps its default
// button only.
//
// Main queue only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Keystile/AgentServices/HZDeliveredVerificationCodesManager.h"
#include "Outside/Base/Error.h"
#include "Outside/UI/UI.h"

// Numbered as the verification codes service's errors (HZDeliveredVerificationCodesManager's
// VerificationError) whose message each is.
enum class VXVerificationCodesDeniedMessage { userPermissionDenied = 1, appIsNotEnabledCredentialProvider = 2 };

// The domain of the errors a refused access to delivered verification codes is reported in:
// the verification codes service's; the code is the message's number.
inline constexpr std::string_view VXDeliveredVerificationCodesErrorDomain = HZDeliveredVerificationCodesManager::VerificationError::errorDomain;

// Asks for the app to be turned on as AutoFill provider; the answer says whether it is.
using VXTurnOnCredentialProviderRequest = std::function<void(std::function<void(bool)> completion)>;

// The alert's message.
std::string messageText(VXVerificationCodesDeniedMessage message);

// What a failure to start an automatic change is shown as, when it is a refused access to
// verification codes.
std::optional<VXVerificationCodesDeniedMessage> deniedMessage(const outside::Error& error);

// The alert's buttons for `message`; each closes the alert through `presenting` first.
// `request` turns the app on (by default: the password manager's own AutoFill, unless a
// managed configuration forbids the user to change it).
std::vector<outside::ui::Element> alertActions(VXVerificationCodesDeniedMessage message,
                                               outside::ui::Binding<std::optional<VXVerificationCodesDeniedMessage>> presenting,
                                               VXTurnOnCredentialProviderRequest request = nullptr);

// `content` with the alert, shown while `message` holds one and cleared when dismissed.
outside::ui::Element verificationCodesDeniedAlert(outside::ui::Element content,
                                                  outside::ui::Binding<std::optional<VXVerificationCodesDeniedMessage>> message);
