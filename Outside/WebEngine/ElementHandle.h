// An element of a page addressed from native code: the element a hit test found under a point,
// or one a selector matched. A handle names the element, not a copy of it: passed as a named
// argument to `WebView::callAsyncJavaScript` the function receives the element itself, in the
// world it runs in. The same element gives equal handles for as long as it lives; once it left
// its document, using the handle fails with ElementNotFound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace outside::webengine {

struct ElementHandle {
    // The web view that made the handle; another view refuses it.
    std::uint64_t webViewID = 0;
    // The frame whose document holds the element.
    std::string frameID;
    bool isInMainFrame = false;
    // The engine's own id of the element, stable while the element lives.
    std::int64_t nodeID = 0;
    // The element's local name ("div", "input").
    std::string localName;

    bool operator==(const ElementHandle& other) const { return webViewID == other.webViewID && nodeID == other.nodeID; }
};

// How a hit test treats elements styled `pointer-events: none`: by default (none) as the page's
// own clicks do, passing through them; true hits them as well, so an overlay that lets clicks
// through can still be found; false always passes through them.
struct HitTestOptions {
    std::optional<bool> ignorePointerEventsNone;
};

}  // namespace outside::webengine
