// A URL without its query. Pure; thread-safe.
#pragma once

#include <optional>

#include "Outside/Base/URL.h"

// The URL with its query (and the "?" that begins it) removed, the fragment kept; nothing when
// what is left does not read as a URL again.
std::optional<outside::URL> lumora_URLByRemovingQuery(const outside::URL& url);
