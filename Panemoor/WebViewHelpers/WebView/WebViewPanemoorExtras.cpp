#include "Panemoor/WebViewHelpers/WebView/WebViewPanemoorExtras.h"

#include <cerrno>
#include <deque>
#include <fstream>
#include <map>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Log/Log.h"
#include "Outside/WebEngine/WebEngineError.h"

using namespace outside;
using namespace outside::webengine;

namespace {

const log::Handle& downloadsLog() {
    static const log::Handle handle("com.zantic.Marrowin", "Downloads");
    return handle;
}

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

// A plain write, like the archive's own files: a saved page is a copy, not a store to guard.
Status writePlainFile(const std::filesystem::path& path, const Data& bytes) {
    std::ofstream out(path, std::ofstream::binary | std::ofstream::trunc);
    if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (out) out.close();
    if (!out) return posixError(errno ? errno : EIO, "write", path);
    return Status::success();
}

bool refuseWhenBusy(WebView& webView, const std::function<void(std::optional<Error>)>& completion) {
    if (!webView.isLoading()) return false;
    completion(Error::withDescription(std::string(kPOSIXErrorDomain), 16, "WebView is already processing a request"));
    return true;
}

}  // namespace

void lumora_saveWebpageCompleteToURL(WebView& webView, const std::filesystem::path& folder, std::uint64_t collectionMethod,
                                     std::uint64_t collectionOptions,
                                     std::function<void(std::optional<KRTPageCollectionMetadata>, std::optional<Error>)> completionHandler) {
    auto fail = [completionHandler](const Error& error) { completionHandler(std::nullopt, error); };
    std::string url = webView.url();
    downloadsLog().notice("Saving Page Complete for {} with options {}", {log::Hashed(url), log::Pub(collectionOptions)});
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        Error error = posixError(ec.value(), "mkdir", folder);
        downloadsLog().error("Failed to create directory at {}: {}", {log::Priv(folder.string()), log::Priv(error.localizedDescription())});
        return fail(error);
    }
    WebArchiveConfiguration configuration;
    configuration.directory = folder;
    configuration.suggestedFileName = "index.html";
    if (collectionOptions & KRTPageCollectionOptionExcludeScripts) configuration.excludedElementNames = {"script", "noscript"};
    std::weak_ptr<WebView> weak = webView.weak_from_this();
    webView.createWebArchive(configuration, [weak, folder, url, collectionMethod, collectionOptions, completionHandler, fail](Status archived) {
        if (!archived) {
            downloadsLog().error("Failed to save web page: {}", {log::Priv(archived.error().localizedDescription())});
            return fail(archived.error());
        }
        if (!(collectionOptions & KRTPageCollectionOptionScreenCapture)) return completionHandler(std::nullopt, std::nullopt);
        auto view = weak.lock();
        if (!view) return fail(makeWebEngineError(WebEngineError::Cancelled, "The web view was closed"));
        view->takeSnapshot([weak, folder, url, collectionMethod, completionHandler, fail](Result<Data> png) {
            if (!png) {
                downloadsLog().error("Failed to snapshot webpage: {}", {log::Priv(png.error().localizedDescription())});
                return fail(png.error());
            }
            if (auto written = writePlainFile(folder / "capture.png", *png); !written) {
                downloadsLog().error("Failed to write page snapshot with error: {}", {log::Priv(written.error().localizedDescription())});
                return fail(written.error());
            }
            auto view = weak.lock();
            if (!view) return fail(makeWebEngineError(WebEngineError::Cancelled, "The web view was closed"));
            // The title and user agent as the page has them now, read out of the page's reach.
            view->evaluateJavaScript("[document.title, navigator.userAgent]", std::nullopt, ContentWorld::defaultClientWorld(),
                                     [weak, folder, url, collectionMethod, completionHandler, fail](Result<Value> read) {
                const Value::Array* pair = read ? read->asArray() : nullptr;
                if (!pair || pair->size() != 2 || !(*pair)[0].asString() || !(*pair)[1].asString())
                    return fail(read ? makeWebEngineError(WebEngineError::Unknown, "The page's title could not be read") : read.error());
                auto view = weak.lock();
                if (!view) return fail(makeWebEngineError(WebEngineError::Cancelled, "The web view was closed"));
                Rect bounds = lumora_visibleBounds(*view);
                KRTPageCollectionMetadata metadata;
                metadata.setUrl(url);
                metadata.setPageTitle(*(*pair)[0].asString());
                metadata.setUserAgent(*(*pair)[1].asString());
                metadata.setViewportSize({bounds.width, bounds.height});
                metadata.setIndexFileName("index.html");
                metadata.setScreenCaptureFileName("capture.png");
                metadata.setCollectionMethod(collectionMethod);
                if (auto written = metadata.writeMetadataJSONToURL(folder / "lumora_collection_metadata.json"); !written) {
                    downloadsLog().error("Failed to write collection metadata with error: {}", {log::Priv(written.error().localizedDescription())});
                    return fail(written.error());
                }
                completionHandler(std::move(metadata), std::nullopt);
            });
        });
    });
}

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
