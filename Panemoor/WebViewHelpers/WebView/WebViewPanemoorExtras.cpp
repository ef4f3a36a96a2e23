/*
 * Saves a page with its capture and metadata, looks up frames in a web view's frame tree, and
 * loads content with a completion that fires once. Saving and frame lookups are chains of
 * callbacks that report failure through the caller's completion. Frame functions rebuild the tree
 * from the engine's flat list on each call and walk it breadth first. For loads, a proxy is put in
 * front of the view's navigation delegate, forwards what it hears, and when the navigation ends
 * puts the earlier delegate back before calling the completion.
 */
#include "Panemoor/WebViewHelpers/WebView/WebViewPanemoorExtras.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <set>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Base/URL.h"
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

// Turns the flat list into a tree by grouping frames under their parent's ID. The first frame
// without a parent becomes the root. Frames that cannot be reached from it are left out: with A as
// root, B under A and D under an unlisted Z, the result is A with child B. No frames, or no
// parentless frame, gives nothing.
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
    // Each frame once: a frame listed again under its own descendant (a list taken while frames
    // move can have it) would otherwise be placed again below itself, level after level, and every
    // walk of the tree would meet it many times.
    std::set<std::string> placed{root->frameID};
    std::function<KRTFrameTreeNode(const FrameInfo&)> build = [&](const FrameInfo& f) {
        KRTFrameTreeNode node{f, {}};
        // Looking up a leaf inserts an empty entry, and the recursion does so while this vector is
        // being iterated. That works because std::map keeps references to its elements valid
        // across insertions.
        for (const auto* child : childrenOf[f.frameID])
            if (placed.insert(child->frameID).second) node.children.push_back(build(*child));
        return node;
    };
    return build(*root);
}

// Calls body even when there is no tree, after logging it, so that callers can still complete.
void withFrameTree(WebView& webView, std::function<void(std::optional<KRTFrameTreeNode>)> body) {
    webView.frames([body = std::move(body)](Result<std::vector<FrameInfo>> frames) {
        auto tree = frames ? buildTree(*frames) : std::nullopt;
        if (!tree) autoFillLog().error("No frame tree for the web view");
        body(std::move(tree));
    });
}

// Breadth first from the root; `visit` returns true to stop.
void walk(const KRTFrameTreeNode& root, const std::function<bool(const KRTFrameTreeNode&)>& visit) {
    // The queue holds pointers into the tree, so the tree must stay alive and unchanged during the
    // walk. For A with children B and C, and D under B, the order is A, B, C, D.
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
    // Closing before the last check makes a failed flush of buffered bytes count as a failed
    // write.
    if (out) out.close();
    // A stream need not set errno, so EIO stands in when it is zero and the error always carries a
    // nonzero code.
    if (!out) return posixError(errno ? errno : EIO, "write", path);
    return Status::success();
}

// How a web view appears in the log: its kind and address, nothing of its page.
std::string describe(const WebView& webView) {
    char text[48];
    // Prints the object's memory address, not the page's URL. snprintf cuts the text to the buffer
    // if a pointer prints longer than expected.
    std::snprintf(text, sizeof text, "<WebView: %p>", static_cast<const void*>(&webView));
    return text;
}

// Returns true when the view is loading, having already called the completion before returning;
// the caller must then not use it again.
bool refuseWhenBusy(WebView& webView, const std::function<void(std::optional<Error>)>& completion) {
    if (!webView.isLoading()) return false;
    completion(Error::withDescription(std::string(kPOSIXErrorDomain), 16, "WebView is already processing a request"));
    return true;
}

}  // namespace

// Runs archive, snapshot, title read and metadata in turn, each started from the callback of the
// one before. A failure ends the chain there with an error, and files already written stay in the
// folder. Success gives metadata when a screen capture was asked for, and neither metadata nor
// error when it was not.
void lumora_saveWebpageCompleteToURL(WebView& webView, const std::filesystem::path& folder, std::uint64_t collectionMethod,
                                     std::uint64_t collectionOptions,
                                     std::function<void(std::optional<KRTPageCollectionMetadata>, std::optional<Error>)> completionHandler) {
    auto fail = [completionHandler](const Error& error) { completionHandler(std::nullopt, error); };
    // Copied at the start, so the metadata keeps the address that was being saved even if the view
    // navigates while the steps run.
    std::string url = webView.url();
    downloadsLog().notice("Saving Page Complete for {} with options {}", {log::Hashed(url), log::Pub(collectionOptions)});
    std::error_code ec;
    // An existing folder is not an error, so saving into it again goes ahead.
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
    // Weak, so a save in progress does not keep a closed web view alive. Each later stage that
    // needs the view locks it again and ends with Cancelled if it has gone.
    std::weak_ptr<WebView> weak = webView.weak_from_this();
    webView.createWebArchive(configuration, [weak, folder, url, collectionMethod, collectionOptions, completionHandler, fail](Status archived) {
        if (!archived) {
            downloadsLog().error("Failed to save web page: {}", {log::Priv(archived.error().localizedDescription())});
            return fail(archived.error());
        }
        // Without the capture option the save is complete here: no capture.png and no metadata
        // file are written.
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
                // Points into `read`, so it is valid only inside this callback. The checks that
                // follow run in order and rely on that: a failed read gives null, which stops the
                // size and element tests from being reached.
                const Value::Array* pair = read ? read->asArray() : nullptr;
                if (!pair || pair->size() != 2 || !(*pair)[0].asString() || !(*pair)[1].asString()) {
                    // A read that succeeded but did not give two strings has no error of its own,
                    // so one is made for it.
                    Error error = read ? makeWebEngineError(WebEngineError::Unknown, "The page's title could not be read") : read.error();
                    downloadsLog().error("Failed to read the page's title and user agent: {}", {log::Priv(error.localizedDescription())});
                    return fail(error);
                }
                auto view = weak.lock();
                if (!view) return fail(makeWebEngineError(WebEngineError::Cancelled, "The web view was closed"));
                // Only the size is used, so the recorded viewport leaves out the areas covered by
                // the view's insets.
                Rect bounds = lumora_visibleBounds(*view);
                KRTPageCollectionMetadata metadata;
                metadata.setUrl(url);
                metadata.setPageTitle(*(*pair)[0].asString());
                metadata.setUserAgent(*(*pair)[1].asString());
                metadata.setViewportSize({bounds.width, bounds.height});
                metadata.setIndexFileName("index.html");
                metadata.setScreenCaptureFileName("capture.png");
                metadata.setCollectionMethod(collectionMethod);
                // Written last, once the archive and the capture are already in the folder.
                if (auto written = metadata.writeMetadataJSONToURL(folder / "lumora_collection_metadata.json"); !written) {
                    downloadsLog().error("Failed to write collection metadata with error: {}", {log::Priv(written.error().localizedDescription())});
                    return fail(written.error());
                }
                completionHandler(std::move(metadata), std::nullopt);
            });
        });
    });
}

// Takes the obscured edges off the view's frame. A 1000 × 800 frame with 50 obscured at the top
// and 20 at the bottom gives origin (0, 50) and size 1000 × 730. When no geometry is known,
// default-constructed insets are used.
Rect lumora_visibleBounds(const WebView& webView) {
    Rect bounds{0, 0, webView.frame().width, webView.frame().height};
    ViewGeometry insets;
    if (auto known = webView.knownViewGeometry(); known && *known) insets = **known;
    // A web view's coordinates run down from its top edge (flipped), as its page's do, so the
    // top inset moves the origin; in unflipped coordinates the bottom one would.
    constexpr bool flipped = true;
    return {bounds.x + insets.obscuredLeft, bounds.y + (flipped ? insets.obscuredTop : insets.obscuredBottom),
            bounds.width - (insets.obscuredLeft + insets.obscuredRight), bounds.height - (insets.obscuredTop + insets.obscuredBottom)};
}

std::optional<KRTFrameTreeNode> lumora_frameTree(const std::vector<FrameInfo>& frames) { return buildTree(frames); }

void lumora_getFrameTree(WebView& webView, std::function<void(std::optional<KRTFrameTreeNode>)> completionHandler) {
    // Asks for the frames directly rather than through withFrameTree, so a missing tree is passed
    // on without an error in the log.
    webView.frames([completionHandler = std::move(completionHandler)](Result<std::vector<FrameInfo>> frames) {
        completionHandler(frames ? buildTree(*frames) : std::nullopt);
    });
}

void lumora_getFrameTreeNodeForFrameWithHandle(WebView& webView, const std::string& frameHandle,
                                               std::function<void(std::optional<KRTFrameTreeNode>)> completionHandler) {
    // The description is made now, as text, so the later log line does not need the web view to be
    // alive.
    withFrameTree(webView, [frameHandle, completionHandler, view = describe(webView)](std::optional<KRTFrameTreeNode> tree) {
        if (!tree) return completionHandler(std::nullopt);
        std::optional<KRTFrameTreeNode> found;
        walk(*tree, [&](const KRTFrameTreeNode& node) {
            if (node.info.frameID != frameHandle) return false;
            // Copies the node with its whole subtree, because the tree is gone once this callback
            // returns.
            found = node;
            return true;
        });
        if (!found) autoFillLog().error("Couldn't find frameInfo for frameHandle {} in {}", {log::Pub(frameHandle), log::Pub(view)});
        completionHandler(std::move(found));
    });
}

void lumora_getFrameInfoForFrameWithHandle(WebView& webView, const std::string& frameHandle,
                                           std::function<void(std::optional<FrameInfo>)> completionHandler) {
    lumora_getFrameTreeNodeForFrameWithHandle(webView, frameHandle, [completionHandler](std::optional<KRTFrameTreeNode> node) {
        completionHandler(node ? std::optional<FrameInfo>(node->info) : std::nullopt);
    });
}

// Setting `stop` ends the walk after the current frame. The completion runs after a full walk,
// after a stop and when there was no tree, and may be empty; the visitor must be callable.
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

// Lists the frames breadth first with the root at the front. A failed query and a missing root
// both give an empty list, which the caller cannot tell apart.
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

void KRTUIWevNavigationDelegateProxy::didStartProvisionalNavigation(WebView& webView) {
    if (delegate_) delegate_->didStartProvisionalNavigation(webView);
}

void KRTUIWevNavigationDelegateProxy::didCommitNavigation(WebView& webView) {
    if (delegate_) delegate_->didCommitNavigation(webView);
}

void KRTUIWevNavigationDelegateProxy::didFinishNavigation(WebView& webView) {
    if (delegate_) delegate_->didFinishNavigation(webView);
    // Comes after forwarding, so the wrapped delegate hears of the finish before the completion
    // runs and before it is put back on the view.
    end(&webView, std::nullopt);
}

void KRTUIWevNavigationDelegateProxy::didFailProvisionalNavigation(WebView& webView, const Error& error) {
    if (delegate_) delegate_->didFailProvisionalNavigation(webView, error);
}

void KRTUIWevNavigationDelegateProxy::didFailNavigation(WebView& webView, const Error& error) {
    if (delegate_) delegate_->didFailNavigation(webView, error);
    end(&webView, error);
}

void KRTUIWevNavigationDelegateProxy::webContentProcessDidTerminate(WebView& webView) {
    if (delegate_) delegate_->webContentProcessDidTerminate(webView);
    // The engine gives no error with this call, so one is made to let the completion tell it from
    // a finished load.
    end(&webView, makeWebEngineError(WebEngineError::ProcessTerminated, "The web content process ended"));
}

void KRTUIWevNavigationDelegateProxy::webViewDidClose(WebView& webView) {
    if (delegate_) delegate_->webViewDidClose(webView);
    end(&webView, makeWebEngineError(WebEngineError::Cancelled, "The page's window was closed"));
}

// For a web view that no longer exists: there is nothing to put a delegate back on, so only the
// completion runs.
void KRTUIWevNavigationDelegateProxy::webViewDidClose(const Error& error) { end(nullptr, error); }

void KRTUIWevNavigationDelegateProxy::didRequestNavigation(WebView& webView, const std::string& url) {
    if (delegate_) delegate_->didRequestNavigation(webView, url);
}

void KRTUIWevNavigationDelegateProxy::didDecidePolicyForNavigationAction(WebView& webView, const NavigationAction& action, std::int64_t policy) {
    if (delegate_) delegate_->didDecidePolicyForNavigationAction(webView, action, policy);
}

void KRTUIWevNavigationDelegateProxy::decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                                                      std::function<void(std::int64_t)> decisionHandler) {
    // The engine waits for an answer, so with no wrapped delegate the proxy must give one itself,
    // and it allows the navigation.
    if (!delegate_) return decisionHandler(NavigationActionPolicyAllow);
    delegate_->decidePolicyForNavigationAction(webView, action, std::move(decisionHandler));
}

void KRTUIWevNavigationDelegateProxy::end(WebView* webView, std::optional<Error> error) {
    // An empty block means the proxy is spent. Later endings return here, so the completion runs
    // at most once.
    if (!block_) return;
    if (webView) {
        // A proxy it wraps that is spent too hands back the delegate it wrapped.
        auto restored = delegate_;
        // If this proxy wraps a spent proxy that wraps D, the view gets D back. A wrapped proxy
        // that is still armed stops the loop and is restored itself, since its own completion is
        // still owed.
        while (auto inner = std::dynamic_pointer_cast<KRTUIWevNavigationDelegateProxy>(restored)) {
            if (inner->isArmed()) break;
            restored = inner->navigationDelegate();
        }
        // Must come before the block runs: the block may start another load, which installs a new
        // proxy that a later restore would overwrite.
        webView->setNavigationDelegate(restored);
    }
    // The block may hold the last reference to this proxy.
    Block block = std::exchange(block_, nullptr);
    // Taken out of the member first, the block stays alive as a local while it runs, and a nested
    // call to end finds nothing to do. No member may be touched after this call, as the proxy may
    // be gone.
    block(std::move(error));
}

// Returns false for a busy view, whose completion has then been called and whose delegate is
// untouched. True means the proxy is installed, and the caller is expected to start the load.
bool _lumora_prepareLoadWithCompletionHandler(WebView& webView, std::function<void(std::optional<Error>)> completionHandler) {
    if (refuseWhenBusy(webView, completionHandler)) return false;
    // The view holds its delegate weakly: the proxy lives through its own block until it is spent.
    auto holder = std::make_shared<std::shared_ptr<KRTUIWevNavigationDelegateProxy>>();
    // The proxy's block holds `holder` and `holder` holds the proxy, a cycle that keeps the proxy
    // alive while the load runs. Resetting `holder` when the block runs breaks it; without that
    // reset neither would ever be freed.
    auto proxy = std::make_shared<KRTUIWevNavigationDelegateProxy>(webView.navigationDelegate().lock(),
                                                                   [holder, completionHandler](std::optional<Error> error) {
                                                                       holder->reset();
                                                                       completionHandler(std::move(error));
                                                                   });
    *holder = proxy;
    webView.setNavigationDelegate(proxy);
    return true;
}

namespace {

// Arms the one-shot completion, then starts the load with `load`, handing it the completion of
// the load itself. A busy view has already answered with its error; the load still starts, and
// nothing follows it.
void loadOnce(WebView& webView, std::function<void(std::optional<Error>)> completionHandler,
              const std::function<void(std::function<void(Status)>)>& load) {
    if (!_lumora_prepareLoadWithCompletionHandler(webView, std::move(completionHandler))) return load([](Status) {});
    // Gets back the proxy just installed. Weak here, so the load's callback does not extend its
    // life after it is spent.
    std::weak_ptr<KRTUIWevNavigationDelegateProxy> proxy =
        std::dynamic_pointer_cast<KRTUIWevNavigationDelegateProxy>(webView.navigationDelegate().lock());
    std::weak_ptr<WebView> view = webView.weak_from_this();
    // A view destroyed before any navigation ended sends no delegate call: its load's own
    // end tells the proxy, which would otherwise wait for ever.
    load([proxy, view](Status status) {
        // Both conditions are needed: while the view exists its delegate calls report the end, and
        // a status without an error has nothing to pass on. If the proxy is already spent, this
        // does nothing.
        if (view.expired() && !status)
            if (auto p = proxy.lock()) p->webViewDidClose(status.error());
    });
}

}  // namespace

void lumora_loadURLRequest(WebView& webView, const std::string& url, std::function<void(std::optional<Error>)> completionHandler) {
    // Capturing by reference works because loadOnce calls this lambda before it returns; only
    // `ended` is kept for later.
    loadOnce(webView, std::move(completionHandler), [&](std::function<void(Status)> ended) { webView.load(url, std::move(ended)); });
}

void lumora_loadHTMLString(WebView& webView, const std::string& html, const std::optional<std::string>& baseURL,
                           std::function<void(std::optional<Error>)> completionHandler) {
    // A base URL that does not parse is treated like one with another scheme and takes the base
    // element path below.
    auto base = baseURL ? URL::parse(*baseURL) : std::nullopt;
    if (base && (base->scheme() == "http" || base->scheme() == "https")) {
        // The document at the base URL itself: its URL and origin are the base URL's.
        return loadOnce(webView, std::move(completionHandler),
                        [&](std::function<void(Status)> ended) { webView.loadHTMLString(html, *baseURL, std::move(ended)); });
    }
    std::string document = html;
    if (baseURL && !baseURL->empty()) {
        // Another kind of base URL (the engine serves documents at http and https addresses
        // only): a base element, so relative links resolve against it. It goes after the
        // doctype, so the doctype stays the document's first token and keeps its mode.
        std::string escaped;
        // Escapes what would end or alter the quoted attribute: a?x=1&y="2" becomes
        // a?x=1&amp;y=&quot;2&quot;. Working one character at a time keeps the ampersands of the
        // inserted entities from being escaped again.
        for (char c : *baseURL) escaped += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : std::string(1, c);
        document.insert(_lumora_baseElementInsertionOffset(document), "<base href=\"" + escaped + "\">");
    }
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
    // Base64 keeps characters such as # and % in the document from being read as part of the URL.
    // Going through lumora_loadURLRequest gives this path the same completion handling.
    lumora_loadURLRequest(webView, "data:text/html;charset=utf-8;base64," + base64Encode(bytes), std::move(completionHandler));
}

// Returns the byte offset just past the doctype, or 0 when there is none or it is not closed. For
// "<!DOCTYPE html><p>" that is 15.
std::size_t _lumora_baseElementInsertionOffset(std::string_view html) {
    auto startsWithFolded = [&](std::size_t at, std::string_view lower) {
        // The subtraction is unsigned, so `at` must not pass the end of the text; the steps below
        // stop at the end at the latest.
        if (html.size() - at < lower.size()) return false;
        // Only the document's side is lowered, so `lower` must be given in lower case. The cast
        // matters because tolower is undefined for negative char values, which UTF-8 bytes can be.
        for (std::size_t i = 0; i < lower.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(html[at + i])) != lower[i]) return false;
        return true;
    };
    // Steps over a UTF-8 byte order mark, which would otherwise hide the doctype from the
    // comparison.
    std::size_t at = html.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    // What the parser reads before the doctype without leaving its first state: white space and
    // comments.
    for (;;) {
        while (at < html.size() && (html[at] == ' ' || html[at] == '\t' || html[at] == '\n' || html[at] == '\f' || html[at] == '\r')) ++at;
        if (!startsWithFolded(at, "<!--")) break;
        // Starting at the first dash lets the opening dashes also close the comment: in "<!-->"
        // the match is at 2 and the scan goes on from 5.
        std::size_t end = html.find("-->", at + 2);  // "<!-->" ends at once
        // A comment that never closes swallows the rest of the text, so there is no doctype to go
        // after.
        if (end == std::string_view::npos) return 0;
        at = end + 3;
    }
    if (!startsWithFolded(at, "<!doctype")) return 0;
    // With a newline and "<!-- a -->" in front of "<!DOCTYPE html>", the doctype starts at 11, its
    // ">" is at 25 and the result is 26.
    std::size_t close = html.find('>', at);
    return close == std::string_view::npos ? 0 : close + 1;
}
