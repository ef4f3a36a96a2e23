// Asking to turn AutoFill on turns on the calling app's own credential provider. For the
// password manager (or its library in a host with no record of its own) that is the password
// manager's AutoFill switch: the user's press of "Turn On AutoFill" is the consent, so the
// switch goes on (unless a managed configuration holds it). Another app's extension is never
// switched on unasked: the desktop has no system prompt for it, so the user is shown the
// AutoFill options, where they turn it on themselves. The answer is whether the caller's
// provider is on now (no for an app without an extension).
//
// Asking to turn vaultring sync on, likewise: the user's press is the consent. Sync goes on
// only for a user of the cloud service whose account lets it be switched on (else the answer
// is no and nothing changes); when it goes on, everyone who shows something that depends on
// it hears the sync status notice. The answer is whether sync is on afterwards.
//
// Opening the settings of the credential providers, or of the verification codes, opens the
// password manager app at its AutoFill options or at its verification codes, through the
// desktop's URL opener. The opener reports nothing back, so the one failure that can be known
// is asked first: when no application opens the password manager's links, nothing is opened
// and the completion gets the desktop's error; otherwise it gets no error.
//
// All of this is done in this process rather than by the authentication agent: the agent
// serves no settings requests (it has no way to open the password manager or to show such a
// question), and the caller is the program this process runs. It lives here, beside the
// password manager's settings pages it opens, whose views are its only callers.
//
// Main queue only (its callers are the password manager's views); the completion runs on the
// main queue, once.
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
