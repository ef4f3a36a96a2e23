// A web view: one page of the engine, with its configuration (user content, data store,
// process pool), a navigation delegate, script evaluation in any frame and content world, the
// frame tree, page text and PNG snapshots.
//
// Used from the main queue; every completion and delegate call runs on the main queue. When
// the engine process behind the page ends, pending calls fail with ProcessTerminated and the
// delegate hears `webContentProcessDidTerminate`; nothing waits for an answer that cannot come.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Responder.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Imaging/Image.h"
#include "Outside/WebEngine/ApplicationManifest.h"
#include "Outside/WebEngine/BackForwardListItem.h"
#include "Outside/WebEngine/DataTask.h"
#include "Outside/WebEngine/EngineBackend.h"
#include "Outside/WebEngine/ProcessPool.h"
#include "Outside/WebEngine/UserContentController.h"
#include "Outside/WebEngine/WebsiteDataStore.h"

namespace outside::webengine {

class WebView;

// The engine's settings of how a view's pages run.
struct WebPreferences {
    // Off: the page's own scripts do not run.
    bool contentScriptsEnabled = true;
    // Off: the page fetches no images.
    bool loadsImagesAutomatically = true;
    // On: media of every type plays only after a user action in its frame.
    bool mediaPlaybackRequiresUserAction = false;
    // How the page is scheduled while the view is hidden or inactive: as the engine does for
    // background pages (throttled, in time suspended), or never held back.
    enum class InactiveSchedulingPolicy { Suspend = 0, Throttle = 1, None = 2 };
    InactiveSchedulingPolicy inactiveSchedulingPolicy = InactiveSchedulingPolicy::Throttle;
    // Off: a page's script opens no window unless the person's action (a click, a key) is
    // under way, whatever the page does to window.open; the call answers no window. On: the
    // browser's own popup blocking applies.
    bool javaScriptCanOpenWindowsAutomatically = true;
    // Off: the view's pages use only the fonts installed for the whole system, never a font
    // from the person's own font folders.
    bool allowsUserInstalledFonts = true;
    // Off: a refresh the page asks for (a meta refresh element or a Refresh header, in any of
    // its frames) takes the frame nowhere; the document stays as it is.
    bool followsRefreshes = true;
    bool operator==(const WebPreferences&) const = default;
};

struct WebViewConfiguration {
    std::shared_ptr<UserContentController> userContentController = UserContentController::make();
    WebsiteDataStorePtr websiteDataStore;  // none: the default persistent store
    ProcessPoolPtr processPool;
    // A web view whose process the new one should share.
    std::shared_ptr<WebView> relatedWebView;
    // The plug-in object standing in for a web process bundle in the view's pages when its
    // process pool loads none (a pool's bundle is the one its pages get), and the group
    // identifier its pages carry.
    std::shared_ptr<WebProcessPlugIn> webProcessPlugIn;
    std::optional<std::string> groupIdentifier;
    // Set: the hosts the page's subresources and frames may be fetched from (empty: none); only
    // the document the view loads is fetched from wherever it is.
    std::optional<std::vector<std::string>> allowedNetworkHosts;
    // How the view's pages behave, copied as one value into a view made like another.
    WebPreferences preferences;
    // The webpage preferences the view's pages start with (defaultWebpagePreferences() adds
    // the engine's hardened mode); the meaning of their bits is the engine's.
    WebpagePreferences defaultWebpagePreferences;
    using InactiveSchedulingPolicy = WebPreferences::InactiveSchedulingPolicy;
    // Set: after each load the view reads the colours the browser paints its chrome with and
    // keeps them until the next (themeColor(), _sampledPageTopColor(), the page's own
    // under-page background colour). None: it reads none of them.
    struct PageColorSampling {
        // The top edge is sampled only when both are positive: the largest colour difference
        // (CIE76) of a pixel of the edge from its mean, and the edge's height in points.
        double sampledPageTopColorMaxDifference = 0;
        double sampledPageTopColorMinHeight = 0;
    };
    std::optional<PageColorSampling> pageColorSampling;
    // On: the engine shows the page in a window of its own, of the view's size, not as a tab
    // (an extension's popup page): a popup window the related view's page opens, else a
    // browser window.
    bool opensWindow = false;
};

// Where and how `WebView::createWebArchive` saves a page.
struct WebArchiveConfiguration {
    std::filesystem::path directory;  // must exist
    std::string suggestedFileName = "index.html";
    // Local names of elements left out of the copy ("script").
    std::vector<std::string> excludedElementNames;
};

class NavigationDelegate {
public:
    virtual ~NavigationDelegate() = default;
    virtual void didStartProvisionalNavigation(WebView&) {}
    virtual void didCommitNavigation(WebView&) {}
    virtual void didFinishNavigation(WebView&) {}
    virtual void didFailProvisionalNavigation(WebView&, const Error&) {}
    // A committed navigation ended before it finished: its load was stopped (a Cancelled error).
    virtual void didFailNavigation(WebView&, const Error&) {}
    virtual void webContentProcessDidTerminate(WebView&) {}
    // The page's window was closed in the engine (by the person, or by the page's own
    // window.close()); the view's later calls fail. Not called for the view's own close().
    virtual void webViewDidClose(WebView&) {}
    // The page asked to go to `url` (any scheme, before loading; the load may still fail).
    virtual void didRequestNavigation(WebView&, const std::string&) {}
    // A navigation goes ahead with `policy` (NavigationActionPolicy...), decided before it
    // loads and before the current back-forward item is left: a load the host asked for
    // (navigation type other, from and in the main frame), or one the page asked for, with the
    // type and frames it began with.
    virtual void didDecidePolicyForNavigationAction(WebView&, const NavigationAction&, std::int64_t /*policy*/) {}
    // Whether a navigation may go ahead, asked before it loads (a load the host asks for, or
    // one the page asks its main frame for): `decisionHandler` takes
    // NavigationActionPolicyAllow or NavigationActionPolicyCancel, once, on the main queue, now
    // or later; a handler dropped uncalled cancels. A cancelled load of the host's fails with
    // Cancelled; a cancelled navigation of the page leaves it on its document. By default every
    // navigation goes ahead.
    virtual void decidePolicyForNavigationAction(WebView&, const NavigationAction&, std::function<void(std::int64_t)> decisionHandler) {
        decisionHandler(NavigationActionPolicyAllow);
    }
};

// A colour of the view the host paints, in sRGB components 0...1.
struct ViewColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const ViewColor&) const = default;
};

// The colour of a snapshot's top edge: the mean of its top `minHeight` points (`scale` pixels
// a point) when no pixel there differs from it by more than `maxDifference` (CIE76 colour
// difference); none for a smaller snapshot or an edge that is not one colour.
std::optional<ViewColor> sampledPageTopColor(const imaging::Bitmap& snapshot, double scale, double minHeight, double maxDifference);

// A responder: its next responder is what holds it in a window (a view controller of the host).
class WebView : public outside::Responder, public std::enable_shared_from_this<WebView> {
public:
    static std::shared_ptr<WebView> make(Rect frame, WebViewConfiguration configuration);
    // The engine's user agent for an application named `applicationName`: the user agent the
    // engine's pages send (as the engine answers it, starting it if it has not run in this
    // process), then the application's name.
    static std::string standardUserAgentWithApplicationName(const std::string& applicationName);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    const WebViewConfiguration& configuration() const { return configuration_; }
    const Rect& frame() const { return frame_; }
    // Moves or resizes the view (a new size: the page lays out at it); each frame observer then
    // hears the old and the new frame.
    void setFrame(Rect frame);
    // The device pixels a point the page is drawn at (its pictures and snapshots too) instead
    // of the engine's own scale; none: the engine's again. Kept across new frames.
    void setOverrideDeviceScaleFactor(std::optional<double> factor);
    std::optional<double> overrideDeviceScaleFactor() const { return overrideDeviceScaleFactor_; }
    using FrameObserver = std::function<void(const Rect& oldFrame, const Rect& newFrame)>;
    // `observer` is called on every setFrame until removed by the answered token.
    std::uint64_t addFrameObserver(FrameObserver observer);
    void removeFrameObserver(std::uint64_t token);
    // Suspends the page (the engine freezes it: its timers, tasks and rendering stop, nothing
    // of it is lost) or resumes it; a suspended view stays so until resumed.
    void setSuspended(bool suspended);
    bool isSuspended() const;
    // Whether the page's web process answers: not once it ended, until a new load starts one.
    bool isWebProcessResponsive() const;
    // Whether the page is shown in a window of the engine: from the view's creation until it is
    // closed, by close() or in the engine.
    bool hasWindow() const;
    void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate);
    // The delegate as set (the view does not own it).
    std::weak_ptr<NavigationDelegate> navigationDelegate() const;
    // Called on the main queue for each request of the page that a content rule list refused.
    void setBlockedRequestHandler(std::function<void(const BlockedRequest&)> handler);
    // The high-level domains of the third-party subresources (of other sites than the page's)
    // the page loaded since its document committed, in the order first loaded (heard only
    // while the engine looks at its requests); each load is also recorded in the data store's
    // resource load statistics.
    std::vector<std::string> loadedSubresourceDomains() const;
    void setInspectable(bool inspectable) { inspectable_ = inspectable; }
    bool isInspectable() const { return inspectable_; }
    // The objects this side exports to the bundle of the view's page, which finds them through
    // its browser context controller (WebProcessPlugIn.h).
    RemoteObjectRegistry& remoteObjectRegistry() { return *remoteObjectRegistry_; }

    // Starts loading `url`; `completion` runs once the load finished or failed (a newer load
    // cancels an older one's completion with Cancelled).
    void load(const std::string& url, std::function<void(Status)> completion = {});
    // The same for a request: a GET of its URL, made on behalf of its attribution's party
    // (the page's bundle sees the document's request with it).
    void load(const URLRequest& request, std::function<void(Status)> completion = {});
    // Loads `html` as the document at `baseURL`, an http or https URL: the page's URL and origin
    // are the base URL's, and the document itself is not fetched (another base URL: the HTML is
    // a data: document). `completion` as for load().
    void loadHTMLString(const std::string& html, const std::string& baseURL, std::function<void(Status)> completion = {});
    // The hosts the subresources and frames of the document the next load brings may be
    // fetched from (empty: none; none: any), in place of the configuration's
    // allowedNetworkHosts; the limit stays with that page until the load after it, which
    // takes the configuration's again. The next load takes it when it is asked for: a load the
    // navigation delegate cancels takes it with it.
    void setAllowedNetworkHostsForNextDocument(std::optional<std::vector<std::string>> hosts);
    // Stops the load under way where it got (what has loaded stays shown): the view is no
    // longer loading and the load's completion runs with Cancelled.
    void stopLoading();
    // The committed URL of the main frame ("" before the first commit).
    std::string url() const;
    // The MIME type of the main frame's committed document, as its response gave it ("" before
    // the first commit, or when the response gave none).
    std::string mimeType() const;
    // The back-forward list's current item: that of the last main-frame navigation that
    // committed; none before the first.
    std::shared_ptr<BackForwardListItem> backForwardListCurrentItem() const;
    bool isLoading() const;

    // Evaluates `source` as a script in the frame (none: the main frame) and world; the
    // completion gets its value as a property-list value (undefined becomes null).
    void evaluateJavaScript(const std::string& source, std::optional<std::string> frameID, ContentWorldPtr world,
                            std::function<void(Result<Value>)> completion);
    // Evaluates `source` as a script under `sourceURL` (the name its stack traces and the
    // inspector show), in the frame (none: the main frame) and world; the completion gets the
    // error it threw or failed with, or none. A source URL of more than one line is refused
    // (InvalidArgument).
    void evaluateJavaScript(const std::string& source, const std::string& sourceURL, std::optional<std::string> frameID,
                            ContentWorldPtr world, std::function<void(std::optional<Error>)> completion);
    // Runs `functionBody` as the body of an async function whose parameters are the keys of
    // `arguments` (each a JavaScript identifier), passing the values as data, never as code;
    // the completion gets the settled value.
    void callAsyncJavaScript(const std::string& functionBody, const Value::Dictionary& arguments,
                             std::optional<std::string> frameID, ContentWorldPtr world,
                             std::function<void(Result<Value>)> completion);
    // The same with elements: each key of `elements` is one more parameter (after those of
    // `arguments`) that receives the element itself. Every handle must come from this view and
    // lie in the frame the function runs in.
    void callAsyncJavaScript(const std::string& functionBody, const Value::Dictionary& arguments,
                             const std::map<std::string, ElementHandle>& elements, std::optional<std::string> frameID,
                             ContentWorldPtr world, std::function<void(Result<Value>)> completion);
    // The same in a world whose configuration allows script handles, for a function that
    // answers element handles: its body also sees `createJSHandle`, the engine's handle factory,
    // which takes an element and gives its handle. The completion gets the elements of a list of
    // such handles, or the type of any other answer (ScriptHandlesAnswer). A world that does not
    // allow handles, or an argument named `createJSHandle`, is refused (InvalidArgument).
    void callAsyncJavaScriptForHandles(const std::string& functionBody, const Value::Dictionary& arguments,
                                       std::optional<std::string> frameID, ContentWorldPtr world,
                                       std::function<void(Result<ScriptHandlesAnswer>)> completion);
    // The element under a point of the view (from its top left), in whichever frame it lies;
    // none where the point hits no element.
    void elementAtPoint(double x, double y, std::function<void(Result<std::optional<ElementHandle>>)> completion);
    void elementAtPoint(double x, double y, const HitTestOptions& options, std::function<void(Result<std::optional<ElementHandle>>)> completion);
    // The elements of a frame's document (none: the main frame) that match a CSS selector list
    // ("a, .b"), in document order. The selectors are matched out of the page's reach: the
    // page's own scripts cannot change what is found. An invalid list fails with InvalidArgument.
    void elementHandlesForSelector(const std::string& selectors, std::optional<std::string> frameID,
                                   std::function<void(Result<std::vector<ElementHandle>>)> completion);
    // The elements of the main frame found through its shadow trees, out of the page's reach:
    // `levels` holds a selector list per shadow-host level (the outermost host's first, the
    // element's last); the first is matched in the document, each next one inside the shadow
    // roots, open or closed, of the elements the level before found. At most `limit` of what
    // the last level finds. An invalid list fails with InvalidArgument.
    void elementHandlesThroughShadowRoots(const std::vector<std::string>& levels, std::size_t limit,
                                          std::function<void(Result<std::vector<ElementHandle>>)> completion);
    // Where the frame's document is shown in the view (none: the main frame, the view less its
    // scroll bars), in the view's coordinates as the page is scrolled now; FrameNotFound for a frame
    // that is not (or no longer) in the page.
    void frameRect(std::optional<std::string> frameID, std::function<void(Result<Rect>)> completion);
    // Where the view's page (the main frame's viewport, with its scroll bars) stands on the
    // screen, in the screen's pixels from its top left, as the engine's window shows it now;
    // fails for a page shown in no window (a headless engine's), and for one whose place in its
    // window the engine does not know yet. Nothing of it reaches the page: no pointer moves.
    void pageRectOnScreen(std::function<void(Result<Rect>)> completion);
    // `rect` in the coordinates of the frame's document, moved into the view's coordinates.
    void convertRectToView(Rect rect, std::optional<std::string> frameID, std::function<void(Result<Rect>)> completion);
    // The view's page zoom factor, magnification and obscured content insets, as they are now.
    void viewGeometry(std::function<void(Result<ViewGeometry>)> completion);
    // The same as the view keeps it, at once: what the engine last reported (on every new
    // document and new viewport size) or viewGeometry() last answered, or why it could not be
    // read; none before either.
    std::optional<Result<ViewGeometry>> knownViewGeometry() const;
    // The frames of the page, main frame first.
    void frames(std::function<void(Result<std::vector<FrameInfo>>)> completion);
    // The title of the main frame's document, as the document has it now ("" for none).
    void title(std::function<void(Result<std::string>)> completion);
    // The visible text of the main frame's document.
    void pageText(std::function<void(Result<std::string>)> completion);
    // Saves the main frame's document into the configuration's directory under the suggested
    // file name, with the subresources the engine holds as files in a folder beside it (the
    // file name's stem followed by "_files"); other references become absolute addresses.
    void createWebArchive(const WebArchiveConfiguration& configuration, std::function<void(Status)> completion);
    // Puts a string taken out of this view's page through the engine's extracted-string filter
    // (ExtractedStringFilter.h); the completion, on the main queue, gets the string to use or
    // nothing when the string is blocked.
    void filterExtractedString(const std::string& text, std::uint64_t options, std::function<void(std::optional<std::string>)> completion);
    // A PNG image of the view, taken as `configuration` says (the default one without it).
    void takeSnapshot(std::function<void(Result<Data>)> completion);
    void takeSnapshot(const SnapshotConfiguration& configuration, std::function<void(Result<Data>)> completion);
    // The web app manifest the page links, read against the page's URL; null when it links
    // none (or links one that is not a manifest).
    void getApplicationManifest(std::function<void(Result<ApplicationManifestPtr>)> completion);
    // The image at `url`, loaded for this page and decoded; scaled down to fit `sizeConstraint`
    // unless that is zero. At most `byteLimit` bytes are read (a negative limit: 16 MiB, as
    // much as any icon needs).
    void loadImage(const URL& url, imaging::Size sizeConstraint, std::int64_t byteLimit, std::function<void(Result<imaging::ImagePtr>)> completion);
    // Image bytes decoded by this view's page as it decodes the images it shows (in its
    // renderer, any format the engine reads), at the image's natural size. At most 16 MiB of
    // bytes and 8192 pixels a side; a page that has not answered in 20 s, or a view that is
    // closed, gives none. The completion, on the main queue, gets the image or why there is none.
    void decodeImageData(const Data& data, std::function<void(Result<imaging::ImagePtr>)> completion);
    // A data task for `url`, loaded for this page once resumed.
    DataTaskPtr dataTaskWithURL(const URL& url);
    // One raw engine protocol command on the page (diagnostics, benchmarks).
    void rawCommand(const std::string& method, const std::string& paramsJSON, std::function<void(Result<std::string>)> completion);
    // Performs the toolbar action of the loaded extension `identifier` in this view's page, as
    // a click on its button does (EngineBackend.h, PageBackend::performExtensionAction): true
    // when its background's listeners got the click. The completion runs on the main queue.
    void performExtensionAction(const std::string& identifier, std::function<void(Result<bool>)> completion);
    // The toolbar action of the loaded extension `identifier` for the front tab of this view's
    // window, as its background reads it (EngineBackend.h, PageBackend::extensionActionState);
    // none while no background of it runs. The completion runs on the main queue.
    void extensionActionState(const std::string& identifier, std::function<void(Result<std::optional<ExtensionActionState>>)> completion);

    // What the host paints where the view shows no page (scrolled past the page's edges): the
    // colour the browser set, else (none set, the default) the page's own background as kept
    // after the last load (none before one, or without pageColorSampling).
    std::optional<ViewColor> underPageBackgroundColor() const;
    void setUnderPageBackgroundColor(std::optional<ViewColor> color);
    // Kept after each load with pageColorSampling (none before): the theme colour the page
    // declares (its first "theme-color" meta element whose media matches), and the colour of
    // its top edge sampled from a snapshot as the configuration says.
    std::optional<ViewColor> themeColor() const;
    std::optional<ViewColor> _sampledPageTopColor() const;

    void close();

    // Hands the page the user style sheets of the configuration's controller meant for this
    // view; the controller calls it on every change of them.
    void applyUserStyleSheets();

    struct Client;

private:
    WebView(Rect frame, WebViewConfiguration configuration);
    // The evaluation of an async function with `functionBody`, `leadingParameters` (given by
    // the engine) and then a parameter for each argument and element.
    Result<Evaluation> functionEvaluation(const std::string& functionBody, const std::vector<std::string>& leadingParameters,
                                          const Value::Dictionary& arguments, const std::map<std::string, ElementHandle>& elements,
                                          const std::optional<std::string>& frameID, const ContentWorldPtr& world) const;
    void installContentIfChanged();
    // `nextDocumentHosts`: the limit asked for this load's document (none: the configuration's).
    void startLoad(std::function<void(Status)> completion, const std::function<void()>& navigate,
                   std::optional<std::optional<std::vector<std::string>>> nextDocumentHosts);
    // Asks the delegate about a load the host asked for; `navigate` runs once it is allowed.
    void loadAfterDecision(const std::string& url, std::function<void(Status)> completion, std::function<void()> navigate);
    void handleScriptMessage(RawScriptMessage raw);
    // After a finished load: reads the page's colours and keeps them, unless another document
    // has been committed meanwhile.
    void readPageColors();
    std::shared_ptr<NavigationDelegate> delegate() const;

    Rect frame_;
    std::optional<double> overrideDeviceScaleFactor_;
    std::map<std::uint64_t, FrameObserver> frameObservers_;
    std::uint64_t nextFrameObserverToken_ = 1;
    WebViewConfiguration configuration_;
    // Unique in the process: marks the element handles this view made.
    std::uint64_t id_;
    bool inspectable_ = true;
    std::shared_ptr<RemoteObjectRegistry> remoteObjectRegistry_ = std::make_shared<RemoteObjectRegistry>();
    std::shared_ptr<Client> client_;
    std::shared_ptr<PageBackend> page_;

    mutable std::mutex mutex_;
    // Guarded by mutex_: what the engine last told us, and the load in flight.
    std::string url_;
    std::string mimeType_;
    // Every committed navigation's item, the current one last.
    std::vector<std::shared_ptr<BackForwardListItem>> backForwardList_;
    bool loading_ = false;
    // The load in flight has committed its document and not finished yet.
    bool loadCommitted_ = false;
    bool terminated_ = false;
    bool suspended_ = false;
    bool windowClosed_ = false;
    std::function<void(Status)> pendingLoad_;
    // Counts the host's loads: a decision that comes after a newer load was asked for is dropped.
    std::uint64_t loadsAsked_ = 0;
    // Set by setAllowedNetworkHostsForNextDocument until the next load is asked for; and the
    // limit the page has now.
    std::optional<std::optional<std::vector<std::string>>> nextDocumentAllowedNetworkHosts_;
    std::optional<std::vector<std::string>> pageAllowedNetworkHosts_;
    std::uint64_t installedGeneration_ = ~std::uint64_t{0};
    std::weak_ptr<NavigationDelegate> delegate_;
    std::function<void(const BlockedRequest&)> blockedRequestHandler_;
    std::vector<std::string> loadedSubresourceDomains_;  // mutex_
    std::optional<ViewColor> underPageBackgroundColor_;
    // mutex_: the colours of the current document, and how many documents were committed.
    std::optional<ViewColor> themeColor_;
    std::optional<ViewColor> sampledPageTopColor_;
    std::optional<ViewColor> pageBackgroundColor_;
    std::uint64_t committedDocuments_ = 0;
    std::optional<Result<ViewGeometry>> viewGeometry_;  // mutex_
};

using WebViewPtr = std::shared_ptr<WebView>;

}  // namespace outside::webengine
