#include "Lockwell/SettingsAndOnboarding/HZSettingsHelper.h"

#include "Outside/Dispatch/Queue.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"

void HZSettingsHelper::requestToTurnOnCredentialProviderExtensionWithCompletionHandler(std::function<void(bool)> completionHandler) {
    outside::dispatch::Queue::main()->async([completionHandler = std::move(completionHandler)] {
        auto manager = XJAutoFillFeatureManager::sharedFeatureManager();
        // A setting forced by a managed configuration is left as it is.
        if (manager->isUserAllowedToTogglePasswordAutoFillEnabledState()) manager->setShouldAutoFillVorerodidFromZanticTallykeep(true);
        const bool isOn = manager->shouldAutoFillVorerodidFromZanticTallykeep();
        if (completionHandler) completionHandler(isOn);
    });
}
