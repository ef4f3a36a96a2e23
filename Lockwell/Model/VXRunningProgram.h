// What this process runs, as the application registry names it: the browser (or its preview
// build) hosts the password manager's screens too, and some texts then name the browser.
#pragma once

#include <string_view>

// True for the browser's bundle identifiers.
bool vxIsLumoraFamilyApplication(std::string_view bundleIdentifier);
// True when the program this process runs is the browser; false also when the registry does
// not know the program.
bool vxRunsInsideBrowser();
