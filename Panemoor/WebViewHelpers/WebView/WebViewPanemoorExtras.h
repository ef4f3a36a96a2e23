// Operations the library adds to web views: visible bounds, finding frames by handle (a frame's
// id), walking every frame breadth first, and loads whose completion fires once for that load.
// Main queue; callbacks on the main queue.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Velloway/PageCollection/KRTPageCollectionMetadata.h"
#include "Outside/WebEngine/WebView.h"

struct KRTFrameTreeNode {
    outside::webengine::FrameInfo info;
    std::vector<KRTFrameTreeNode> children;
};

// The view's bounds less its obscured insets (a web view here has none).
outside::webengine::Rect lumora_visibleBounds(const outside::webengine::WebView& webView);

void lumora_getFrameTreeNodeForFrameWithHandle(outside::webengine::WebView& webView, const std::string& frameHandle,
                                               std::function<void(std::optional<KRTFrameTreeNode>)> completionHandler);
void lumora_getFrameInfoForFrameWithHandle(outside::webengine::WebView& webView, const std::string& frameHandle,
                                           std::function<void(std::optional<outside::webengine::FrameInfo>)> completionHandler);
// The visitor sees each frame, main frame first, breadth first, until it sets `stop`; the
// completion runs once afterwards.
void lumora_enumerateAllFramesAsynchronously(outside::webengine::WebView& webView,
                                             std::function<void(const outside::webengine::FrameInfo&, bool& stop)> visitor,
                                             std::function<void()> completionHandler);
void lumora_getAllFrameInfos(outside::webengine::WebView& webView,
                             std::function<void(std::vector<outside::webengine::FrameInfo>)> completionHandler);

// Collection options of a page save (other bits are ignored).
inline constexpr std::uint64_t KRTPageCollectionOptionScreenCapture = 2;  // "capture.png" and the metadata file
inline constexpr std::uint64_t KRTPageCollectionOptionExcludeScripts = 4;  // no "script" or "noscript" elements

// Saves the current page complete into `folder` (made with its parents): "index.html" with its
// subresources beside it, and with the screen capture option a PNG capture and the metadata,
// which the completion then receives. On failure the completion gets the error of the step
// that failed alone; what was written before stays.
void lumora_saveWebpageCompleteToURL(outside::webengine::WebView& webView, const std::filesystem::path& folder,
                                     std::uint64_t collectionMethod, std::uint64_t collectionOptions,
                                     std::function<void(std::optional<KRTPageCollectionMetadata>, std::optional<outside::Error>)> completionHandler);

// Loads and calls back once, when this load finished or failed (a failure before the page
// committed included: a caller is never left waiting). A web view already loading answers at
// once with POSIX error 16 "WebView is already processing a request" and loads nothing.
void lumora_loadURLRequest(outside::webengine::WebView& webView, const std::string& url,
                           std::function<void(std::optional<outside::Error>)> completionHandler);
// The HTML is loaded as a document of its own; with a base URL its relative links resolve
// against that URL.
void lumora_loadHTMLString(outside::webengine::WebView& webView, const std::string& html, const std::optional<std::string>& baseURL,
                           std::function<void(std::optional<outside::Error>)> completionHandler);
