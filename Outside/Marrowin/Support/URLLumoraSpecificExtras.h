// Whether a URL is one of the browser's own pages or commands (the "lumora" scheme), which only
// the browser itself, never a page's frame, may open. Pure; thread-safe.
#pragma once

#include "Outside/Base/URL.h"

inline bool lumora_isLumoraSpecificURL(const outside::URL& url) { return url.scheme() == "lumora"; }
