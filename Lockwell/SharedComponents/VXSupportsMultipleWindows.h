// Whether the scene can open windows beyond its own (item windows). Views that offer to open
// items in new windows leave those commands out where it cannot. Hosts that cannot show item
// windows set it to false; the desktop default is true.
//
// An environment key; read while a view is evaluated on the main queue.
#pragma once

#include "Outside/UI/Environment.h"

inline const outside::ui::EnvironmentKey<bool> VXSupportsMultipleWindows{"supportsMultipleWindows", true};
