#include "Panemoor/WebViewHelpers/WebView/WebViewPanemoorExtras.h"

#include <deque>
#include <map>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Log/Log.h"

using namespace outside;
using namespace outside::webengine;

namespace {

const log::Handle& autoFillLog() {
    static const log::Handle handle("com.zantic.Marrowin", "AutoFill");
    return handle;
}

// The tree of the page's frames, from the engine's list (main frame first, parents before
// their children).
std::optional<KRTFrameTreeNode> buildTree(const std::vector<FrameInfo>& frames) {
    if (frames.empty()) return std::nullopt;
    std::map<std::string, std::vector<const FrameInfo*>> childrenOf;
    const FrameInfo* root = nullptr;
    for (const auto& f : frames) {
        if (f.parentFrameID.empty()) {
            if (!root) root = &f;
        } else {
            childrenOf[f.parentFrameID].push_back(&f);
        }
    }
    if (!root) return std::nullopt;
    std::function<KRTFrameTreeNode(const FrameInfo&, int)> build = [&](const FrameInfo& f, int depth) {
        KRTFrameTreeNode node{f, {}};
        if (depth < 64)  // a malformed list cannot recurse forever
            for (const auto* child : childrenOf[f.frameID]) node.children.push_back(build(*child, depth + 1));
        return node;
    };
    return build(*root, 0);
}

void withFrameTree(WebView& webView, std::function<void(std::optional<KRTFrameTreeNode>)> body) {
    webView.frames([body = std::move(body)](Result<std::vector<FrameInfo>> frames) {
        auto tree = frames ? buildTree(*frames) : std::nullopt;
        if (!tree) autoFillLog().error("No frame tree for the web view");
        body(std::move(tree));
    });
}

// Breadth first from the root; `visit` returns true to stop.
void walk(const KRTFrameTreeNode& root, const std::function<bool(const KRTFrameTreeNode&)>& visit) {
    std::deque<const KRTFrameTreeNode*> queue{&root};
    while (!queue.empty()) {
        const KRTFrameTreeNode* node = queue.front();
        queue.pop_front();
        if (visit(*node)) return;
        for (const auto& child : node->children) queue.push_back(&child);
    }
}

bool refuseWhenBusy(WebView& webView, const std::function<void(std::optional<Error>)>& completion) {
    if (!webView.isLoading()) return false;
    completion(Error::withDescription(std::string(kPOSIXErrorDomain), 16, "WebView is already processing a request"));
    return true;
}

}  // namespace

Rect lumora_visibleBounds(const WebView& webView) { return {0, 0, webView.frame().width, webView.frame().height}; }

void lumora_getFrameTreeNodeForFrameWithHandle(WebView& webView, const std::string& frameHandle,
                                               std::function<void(std::optional<KRTFrameTreeNode>)> completionHandler) {
    withFrameTree(webView, [frameHandle, completionHandler](std::optional<KRTFrameTreeNode> tree) {
        if (!tree) return completionHandler(std::nullopt);
        std::optional<KRTFrameTreeNode> found;
        walk(*tree, [&](const KRTFrameTreeNode& node) {
            if (node.info.frameID != frameHandle) return false;
            found = node;
            return true;
        });
        if (!found) autoFillLog().error("Couldn't find frameInfo for frameHandle {}", {log::Pub(frameHandle)});
        completionHandler(std::move(found));
    });
}

void lumora_getFrameInfoForFrameWithHandle(WebView& webView, const std::string& frameHandle,
                                           std::function<void(std::optional<FrameInfo>)> completionHandler) {
    lumora_getFrameTreeNodeForFrameWithHandle(webView, frameHandle, [completionHandler](std::optional<KRTFrameTreeNode> node) {
        completionHandler(node ? std::optional<FrameInfo>(node->info) : std::nullopt);
    });
}

void lumora_enumerateAllFramesAsynchronously(WebView& webView, std::function<void(const FrameInfo&, bool& stop)> visitor,
                                             std::function<void()> completionHandler) {
    withFrameTree(webView, [visitor, completionHandler](std::optional<KRTFrameTreeNode> tree) {
        if (tree) {
            walk(*tree, [&](const KRTFrameTreeNode& node) {
                bool stop = false;
                visitor(node.info, stop);
                return stop;
            });
        }
        if (completionHandler) completionHandler();
    });
}

void lumora_getAllFrameInfos(WebView& webView, std::function<void(std::vector<FrameInfo>)> completionHandler) {
    withFrameTree(webView, [completionHandler](std::optional<KRTFrameTreeNode> tree) {
        std::vector<FrameInfo> infos;
        if (tree) walk(*tree, [&](const KRTFrameTreeNode& node) {
            infos.push_back(node.info);
            return false;
        });
        completionHandler(std::move(infos));
    });
}

void lumora_loadURLRequest(WebView& webView, const std::string& url, std::function<void(std::optional<Error>)> completionHandler) {
    if (refuseWhenBusy(webView, completionHandler)) return;
    webView.load(url, [completionHandler](Status status) {
        completionHandler(status ? std::nullopt : std::optional<Error>(status.error()));
    });
}

void lumora_loadHTMLString(WebView& webView, const std::string& html, const std::optional<std::string>& baseURL,
                           std::function<void(std::optional<Error>)> completionHandler) {
    std::string document = html;
    if (baseURL && !baseURL->empty()) {
        // A base element first in the document: relative links resolve against the base URL.
        std::string escaped;
        for (char c : *baseURL) escaped += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : std::string(1, c);
        document = "<base href=\"" + escaped + "\">" + document;
    }
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
    lumora_loadURLRequest(webView, "data:text/html;charset=utf-8;base64," + base64Encode(bytes), std::move(completionHandler));
}
