// The conditional-registration requester's view of the credential provider extension manager:
// the enabled extensions as bundle records, and whether one of them creates passkeys.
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

}  // namespace outside::keystile
