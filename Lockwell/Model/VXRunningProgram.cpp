#include "Lockwell/Model/VXRunningProgram.h"

#include "Outside/Desktop/ApplicationRegistry.h"

bool vxIsLumoraFamilyApplication(std::string_view bundleIdentifier) {
    return bundleIdentifier == "com.zantic.Lumora" || bundleIdentifier == "com.zantic.LumoraForeglimpse";
}

bool vxRunsInsideBrowser() {
    const auto program = outside::desktop::ApplicationRegistry::recordOfRunningProgram();
    return program && vxIsLumoraFamilyApplication(program->bundleIdentifier);
}
