// Operations the library adds to web views: visible bounds, finding frames by handle (a frame's
// id), walking every frame breadth first, and loads whose completion fires once for that load.
// Main queue; callbacks on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Velloway/PageCollection/KRTPageCollectionMetadata.h"
#include "Outside/WebEngine/WebView.h"

struct KRTFrameTreeNode {
    outside::webengine::FrameInfo info;
    std::vector<KRTFrameTreeNode> children;
};

// The view's bounds less the obscured content insets the engine last reported for it (none
// before any report).
outside::webengine::Rect lumora_visibleBounds(const outside::webengine::WebView& webView);

// The tree of the page's frames from the engine's list (main frame first, parents before their
// children), each frame once; none for a list without a main frame.
std::optional<KRTFrameTreeNode> lumora_frameTree(const std::vector<outside::webengine::FrameInfo>& frames);
// The view's frame tree, rooted at the main frame; none when the engine gives no frames.
void lumora_getFrameTree(outside::webengine::WebView& webView, std::function<void(std::optional<KRTFrameTreeNode>)> completionHandler);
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

// Stands in as a web view's navigation delegate for one load: every delegate call reaches the
// delegate it wraps unchanged, and the first navigation that finishes or fails after its commit
// puts the wrapped delegate back and calls the block once, with the navigation's error if any.
// A navigation that fails before its commit is only passed on: the proxy stays armed. A page
// whose content process ended, or whose window closed, ends the load as well (with that error):
// no navigation of that page can finish or fail any more, so an armed proxy would otherwise
// keep its caller waiting for good.
class KRTUIWevNavigationDelegateProxy : public outside::webengine::NavigationDelegate {
public:
    using Block = std::function<void(std::optional<outside::Error>)>;
    KRTUIWevNavigationDelegateProxy(std::shared_ptr<outside::webengine::NavigationDelegate> navigationDelegate, Block block)
        : delegate_(std::move(navigationDelegate)), block_(std::move(block)) {}

    const std::shared_ptr<outside::webengine::NavigationDelegate>& navigationDelegate() const { return delegate_; }
    // Armed until its block was called.
    bool isArmed() const { return bool(block_); }

    void didStartProvisionalNavigation(outside::webengine::WebView& webView) override;
    void didCommitNavigation(outside::webengine::WebView& webView) override;
    void didFinishNavigation(outside::webengine::WebView& webView) override;
    void didFailProvisionalNavigation(outside::webengine::WebView& webView, const outside::Error& error) override;
    void didFailNavigation(outside::webengine::WebView& webView, const outside::Error& error) override;
    void webContentProcessDidTerminate(outside::webengine::WebView& webView) override;
    void webViewDidClose(outside::webengine::WebView& webView) override;
    void didRequestNavigation(outside::webengine::WebView& webView, const std::string& url) override;
    void didDecidePolicyForNavigationAction(outside::webengine::WebView& webView, const outside::webengine::NavigationAction& action,
                                            std::int64_t policy) override;
    // The wrapped delegate decides; without one every navigation goes ahead.
    void decidePolicyForNavigationAction(outside::webengine::WebView& webView, const outside::webengine::NavigationAction& action,
                                         std::function<void(std::int64_t)> decisionHandler) override;

    // The web view went away before any navigation ended: the block hears `error`.
    void webViewDidClose(const outside::Error& error);

private:
    void end(outside::webengine::WebView* webView, std::optional<outside::Error> error);

    std::shared_ptr<outside::webengine::NavigationDelegate> delegate_;
    Block block_;
};

// Arms a one-shot completion for the view's next navigation: a proxy around its navigation
// delegate (KRTUIWevNavigationDelegateProxy), kept alive by its own block. A web view already
// loading answers at once with POSIX error 16 "WebView is already processing a request";
// false then, and nothing changed.
bool _lumora_prepareLoadWithCompletionHandler(outside::webengine::WebView& webView,
                                              std::function<void(std::optional<outside::Error>)> completionHandler);

// Loads and calls back once, when the next navigation finished or failed after it committed (a
// failure before the commit goes to the wrapped delegate and leaves the completion armed for
// the next navigation), or when the view's page ends. A web view already loading answers
// at once with POSIX error 16 "WebView is already processing a request"; the load is still
// issued, and that navigation calls back nobody.
void lumora_loadURLRequest(outside::webengine::WebView& webView, const std::string& url,
                           std::function<void(std::optional<outside::Error>)> completionHandler);
// The HTML is loaded as a document of its own. With an http or https base URL it is the document
// at that URL (its URL and origin); with another base URL it is a data: document whose relative
// links resolve against the base URL (a base element after the doctype, so the doctype stays
// first).
void lumora_loadHTMLString(outside::webengine::WebView& webView, const std::string& html, const std::optional<std::string>& baseURL,
                           std::function<void(std::optional<outside::Error>)> completionHandler);
// Where a base element goes in `html`: after a doctype (behind any white space and comments
// before it), else at the start.
std::size_t _lumora_baseElementInsertionOffset(std::string_view html);
