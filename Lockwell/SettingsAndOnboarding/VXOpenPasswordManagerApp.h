// Opens the password manager app at its general link from a pane that another program hosts
// (the browser's settings, the system settings). The app is started without the host's
// dynamic-loader variables, so nothing the host was started with is loaded into it. The result
// of the open is not observed. Any thread.
#pragma once

#include <map>
#include <string>

// The loader variables the app is started without, each set to the empty value.
std::map<std::string, std::string> VXPasswordManagerAppLaunchEnvironment();

void VXOpenPasswordManagerApp();
