/*
 * Tells whether the browser hosts this process by passing the bundle identifier of the registry's
 * record, if there is one, to the core library's test.
 */
#include "Lockwell/Model/VXRunningProgram.h"

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"

bool vxIsLumoraFamilyApplication(std::string_view bundleIdentifier) { return lumora_isLumoraFamilyBundleIdentifier(bundleIdentifier); }

bool vxRunsInsideBrowser() {
    const auto program = outside::desktop::ApplicationRegistry::recordOfRunningProgram();
    return program && vxIsLumoraFamilyApplication(program->bundleIdentifier);
}
