// The icon files a site is expected to keep at its root when its pages link none: the favicon
// and the touch icons (plain and precomposed), and which URLs a page may declare as its favicon.
// Pure functions; thread-safe.
#pragma once

#include <optional>

#include "Outside/Base/URL.h"

// None for a URL without a host or of a scheme other than http and https.
std::optional<outside::URL> lumora_fallbackFaviconURL(const outside::URL& url);
std::optional<outside::URL> lumora_fallbackTouchIconURL(const outside::URL& url);
std::optional<outside::URL> lumora_fallbackPrecomposedTouchIconURL(const outside::URL& url);

// A favicon is loaded from the web or from a file the page may already reference: an http or
// https URL with a host, or a file URL. Inline data and script URLs are not icons a store can
// keep.
bool lumora_isAcceptableFaviconURL(const outside::URL& url);
