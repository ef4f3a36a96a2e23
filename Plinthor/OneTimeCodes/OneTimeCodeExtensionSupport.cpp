/*
 * Forwards the question to the shared extension manager without keeping the answer; with no
 * manager, the answer is false.
 */
#include "Plinthor/OneTimeCodes/OneTimeCodeExtensionSupport.h"

#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace outside::plinthor {

bool atLeastOneEnabledExtensionSupportsOneTimeCodes() {
    auto manager = XJCredentialProviderExtensionManager::sharedManager();
    return manager && manager->atLeastOneEnabledExtensionSupportsOneTimeCodes();
}

}  // namespace outside::plinthor
