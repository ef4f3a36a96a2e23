// Asking to turn the password manager on as an AutoFill source. The desktop has no system
// prompt for this: the user's press of "Turn On AutoFill" is the consent, so the request turns
// the password manager's AutoFill switch on (unless a managed configuration holds the
// switch) and answers whether it is on afterwards.
//
// Asking to turn vaultring sync on, likewise: the user's press is the consent. Sync goes on
// only for a user of the cloud service whose account lets it be switched on (else the answer
// is no and nothing changes); when it goes on, everyone who shows something that depends on
// it hears the sync status notice. The answer is whether sync is on afterwards.
//
// Opening the settings of the credential providers, or of the verification codes, opens the
// password manager app at its AutoFill options or at its verification codes, through the
// desktop's URL opener. The opener reports no failure, so the completion (when given) gets
// no error; it runs on the main queue.
//
// Main queue only; the completion runs on the main queue, once.
#pragma once

#include <functional>
#include <optional>

#include "Outside/Base/Error.h"

class HZSettingsHelper {
public:
    using OpenCompletion = std::function<void(std::optional<outside::Error>)>;
    static void openCredentialProviderAppSettingsWithCompletionHandler(OpenCompletion completionHandler);
    static void openVerificationCodeAppSettingsWithCompletionHandler(OpenCompletion completionHandler);
    static void requestToTurnOnCredentialProviderExtensionWithCompletionHandler(std::function<void(bool)> completionHandler);
    static void requestToTurnOnVaultringSyncWithCompletionHandler(std::function<void(bool)> completionHandler);
};
