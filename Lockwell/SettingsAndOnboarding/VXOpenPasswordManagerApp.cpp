#include "Lockwell/SettingsAndOnboarding/VXOpenPasswordManagerApp.h"

#include "Outside/Base/URL.h"
#include "Outside/Desktop/Workspace.h"
#include "Plinthor/Associations/XJPasswordManagerURL.h"

std::map<std::string, std::string> VXPasswordManagerAppLaunchEnvironment() {
    // Libraries inserted into every program, library search path, and auditing libraries.
    return {{"LD_AUDIT", ""}, {"LD_LIBRARY_PATH", ""}, {"LD_PRELOAD", ""}};
}

void VXOpenPasswordManagerApp() {
    outside::desktop::OpenConfiguration configuration;
    configuration.environment = VXPasswordManagerAppLaunchEnvironment();
    outside::desktop::Workspace::shared()->openURLWithConfiguration(XJPasswordManagerURL::passwordManagerURL().absoluteString(), configuration);
}
