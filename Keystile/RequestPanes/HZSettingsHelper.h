// Asks the authentication agent to open the settings of credential provider apps or of the
// verification-code app, or to ask the user to turn on the calling app's own credential
// provider extension. What is done belongs to the agent, which knows the caller from its
// connection; each operation makes its own agent proxy, kept alive until the agent answers.
//
// The agent's answer reaches the completion unchanged (an error or nothing; whether the
// extension is on afterwards). Without a completion the request is still sent and the answer
// dropped. Any thread; completions run on the agent proxy's reply queue.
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
};
