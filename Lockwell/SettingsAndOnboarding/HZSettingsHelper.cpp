#include "Lockwell/SettingsAndOnboarding/HZSettingsHelper.h"

#include "Lockwell/SettingsAndOnboarding/VXOpenPasswordManagerApp.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/URLSchemeHandlerRegistry.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"
#include "Plinthor/Preferences/XJAutoFillFeatureManager.h"
#include "Plinthor/ProviderExtensions/XJCredentialProviderExtensionManager.h"

namespace {
void openPasswordManagerResource(std::string_view resource, HZSettingsHelper::OpenCompletion completionHandler);
}  // namespace

void HZSettingsHelper::requestToTurnOnCredentialProviderExtensionWithCompletionHandler(std::function<void(bool)> completionHandler) {
    auto answer = [completionHandler = std::move(completionHandler)](bool isOn) {
        outside::dispatch::Queue::main()->async([completionHandler, isOn] {
            if (completionHandler) completionHandler(isOn);
        });
    };
    const auto caller = outside::desktop::ApplicationRegistry::recordOfRunningProgram();
    if (!caller || caller->bundleIdentifier == KRTTallykeepAppBundleIdentifier) {
        // The password manager (or its library in a host that is no app of its own): its
        // provider is its AutoFill switch. A setting forced by a managed configuration is left.
        outside::dispatch::Queue::main()->async([answer] {
            auto manager = XJAutoFillFeatureManager::sharedFeatureManager();
            if (manager->isUserAllowedToTogglePasswordAutoFillEnabledState()) manager->setShouldAutoFillVorerodidFromZanticTallykeep(true);
            answer(manager->shouldAutoFillVorerodidFromZanticTallykeep());
        });
        return;
    }
    // Another app asks for its own extension. Nothing here may switch a provider on for it
    // unasked, so the user is shown the AutoFill options, where they turn it on themselves;
    // the answer is whether it is on now.
    XJCredentialProviderExtensionManager::sharedManager()->getAllExtensionsForContainingApp(
        caller->applicationIdentifier(), [answer](XJCredentialProviderExtensionManager::ExtensionList extensions) {
            for (const auto& extension : extensions)
                if (extension && XJCredentialProviderExtensionManager::extensionIsEnabled(*extension)) return answer(true);
            if (extensions.empty()) return answer(false);
            openPasswordManagerResource(KRTPasswordManagerResourcePasswordOptions, nullptr);
            answer(false);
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
    const auto url = KRTPasswordManagerURL::passwordManagerURLWithParameters({{std::string(KRTPasswordManagerURLResourceKey), std::string(resource)}});
    // The desktop opens the link with no word on how it went, so what can be known is asked
    // first: whether any application opens the password manager's links at all.
    std::optional<outside::Error> error;
    if (auto handler = outside::desktop::URLSchemeHandlerRegistry::shared()->defaultApplication(url.scheme()); !handler) {
        error = handler.error();
    } else {
        outside::desktop::OpenConfiguration configuration;
        configuration.environment = VXPasswordManagerAppLaunchEnvironment();
        outside::desktop::Workspace::shared()->openURLWithConfiguration(url.absoluteString(), configuration);
    }
    if (!completionHandler) return;
    outside::dispatch::Queue::main()->async([completionHandler = std::move(completionHandler), error] { completionHandler(error); });
}
}  // namespace

void HZSettingsHelper::openCredentialProviderAppSettingsWithCompletionHandler(OpenCompletion completionHandler) {
    openPasswordManagerResource(KRTPasswordManagerResourcePasswordOptions, std::move(completionHandler));
}

void HZSettingsHelper::openVerificationCodeAppSettingsWithCompletionHandler(OpenCompletion completionHandler) {
    openPasswordManagerResource(KRTPasswordManagerResourceVerificationCodes, std::move(completionHandler));
}
