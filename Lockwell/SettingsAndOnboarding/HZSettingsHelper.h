// Asking to turn the password manager on as an AutoFill source. The desktop has no system
// prompt for this: the user's press of "Turn On AutoFill" is the consent, so the request turns
// the password manager's AutoFill switch on (unless a managed configuration holds the
// switch) and answers whether it is on afterwards.
//
// Main queue only; the completion runs on the main queue, once.
#pragma once

#include <functional>

class HZSettingsHelper {
public:
    static void requestToTurnOnCredentialProviderExtensionWithCompletionHandler(std::function<void(bool)> completionHandler);
};
