// The conditional-registration requester's view of the credential provider extension manager:
// the enabled extensions as the registry hands them out, whether one of them creates passkeys,
// and the host that runs the chosen one.
//
// Thread-safe as the manager is: its synchronous queries run on its own queue.
#pragma once

#include <memory>

#include "Keystile/Authorization/_HZConditionalRegistrationRequester.h"

class XJCredentialProviderExtensionManager;

namespace outside::keystile {

// Over `manager`, or over the process's shared manager when it is null.
std::shared_ptr<HZConditionalRegistrationExtensionSource> conditionalRegistrationExtensions(
    std::shared_ptr<XJCredentialProviderExtensionManager> manager = nullptr);

// Starts the extension with the passkey registration request; null without an extension or a
// request.
_HZConditionalRegistrationRequester::HostFactory conditionalRegistrationHosts();

// A requester whose extensions and hosts both come from `manager` (the shared one when null).
std::shared_ptr<_HZConditionalRegistrationRequester> conditionalRegistrationRequester(
    std::shared_ptr<XJCredentialProviderExtensionManager> manager = nullptr);

}  // namespace outside::keystile
