// Whether two URLs share an origin: scheme, host and port (the scheme's default when none is
// written). With `relaxingWWW` a leading "www." label of either host is ignored, so
// "https://www.example.com" and "https://example.com" count as one site. URLs without a host
// (opaque or "file:" URLs) share no origin with anything. Pure; thread-safe.
#pragma once

#include "Outside/Base/URL.h"

bool lumora_hasSameOriginAsURL(const outside::URL& url, const outside::URL& other, bool relaxingWWW);
