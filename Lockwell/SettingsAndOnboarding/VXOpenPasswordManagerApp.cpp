#include "Lockwell/SettingsAndOnboarding/VXOpenPasswordManagerApp.h"

#include "Outside/Base/URL.h"
#include "Outside/Desktop/Workspace.h"
#include "Plinthor/Associations/XJPasswordManagerURL.h"

std::map<std::string, std::string> VXPasswordManagerAppLaunchEnvironment() {
    // The app's loader variables that bring in code the host chose: the libraries inserted into
    // every program (LD_PRELOAD) and the library search path (LD_LIBRARY_PATH). This loader has
    // no framework search path, so that variable has nothing to clear here. Its place is taken by
    // LD_AUDIT, the loader's other way of running a library of the host's choosing inside every
    // program it starts: left set, the host's environment would still run its code inside the
    // password manager, which is what clearing the other two keeps out.
    return {{"LD_AUDIT", ""}, {"LD_LIBRARY_PATH", ""}, {"LD_PRELOAD", ""}};
}

void VXOpenPasswordManagerApp() {
    outside::desktop::OpenConfiguration configuration;
    configuration.environment = VXPasswordManagerAppLaunchEnvironment();
    outside::desktop::Workspace::shared()->openURLWithConfiguration(XJPasswordManagerURL::passwordManagerURL().absoluteString(), configuration);
}
