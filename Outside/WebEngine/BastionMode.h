// The engine's hardened browsing mode, a setting of the whole engine as the user's system
// setting would be: web views made while it is on report it in their default webpage
// preferences, and browsers started while it is on run their scripts without the just-in-time
// compiler (Chromium's `--js-flags=--jitless`, the nearest hardening it offers). A browser
// already running keeps the mode it started with. Off by default.
//
// Thread-safe.
#pragma once

#include "Outside/WebEngine/NavigationAction.h"

namespace outside::webengine {

struct WebViewConfiguration;

void setBastionModeEnabled(bool enabled);
bool bastionModeEnabled();

// The preferences a page of a web view with this configuration starts with: the
// configuration's own, in the hardened mode while it is on.
WebpagePreferences defaultWebpagePreferences(const WebViewConfiguration& configuration);

}  // namespace outside::webengine
