#include "Lockwell/SettingsAndOnboarding/HZSettingsHelper.h"

#include "Lockwell/SettingsAndOnboarding/VXOpenPasswordManagerApp.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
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

void HZSettingsHelper::requestToTurnOnVaultringSyncWithCompletionHandler(std::function<void(bool)> completionHandler) {
    outside::dispatch::Queue::main()->async([completionHandler = std::move(completionHandler)] {
        const auto monitor = KRTVaultringSyncingMonitor::sharedMonitor();
        if (!monitor->isVaultringSyncEnabled() && monitor->canVaultringSyncBeEnabled() &&
            outside::marrowin::setNimbraAccountFlag("isVaultringSyncEnabled", true))
            outside::NotificationCenter::defaultCenter().post(KRTVaultringSyncStatusMayHaveChangedNotification);
        const bool isOn = monitor->isVaultringSyncEnabled();
        if (completionHandler) completionHandler(isOn);
    });
}

namespace {
void openPasswordManagerResource(std::string_view resource, HZSettingsHelper::OpenCompletion completionHandler) {
    outside::desktop::OpenConfiguration configuration;
    configuration.environment = VXPasswordManagerAppLaunchEnvironment();
    const auto url = KRTPasswordManagerURL::passwordManagerURLWithParameters({{std::string(KRTPasswordManagerURLResourceKey), std::string(resource)}});
    outside::desktop::Workspace::shared()->openURLWithConfiguration(url.absoluteString(), configuration);
    if (!completionHandler) return;
    outside::dispatch::Queue::main()->async([completionHandler = std::move(completionHandler)] { completionHandler(std::nullopt); });
}
}  // namespace

void HZSettingsHelper::openCredentialProviderAppSettingsWithCompletionHandler(OpenCompletion completionHandler) {
    openPasswordManagerResource(KRTPasswordManagerResourcePasswordOptions, std::move(completionHandler));
}

void HZSettingsHelper::openVerificationCodeAppSettingsWithCompletionHandler(OpenCompletion completionHandler) {
    openPasswordManagerResource(KRTPasswordManagerResourceVerificationCodes, std::move(completionHandler));
}
