// The seam between the web engine's public types (WebView, WebsiteDataStore) and the engine
// that runs pages: the Chromium engine driven over its DevTools pipe, or the fake engine of the
// unit tests. One EngineBackend serves one website data store; it makes PageBackends.
//
// Backends call their callbacks and their PageClient on any thread; the public types move to
// the main queue themselves.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/ContentRules/ContentRuleList.h"
#include "Outside/WebEngine/NavigationAction.h"
#include "Outside/WebEngine/ElementHandle.h"
#include "Outside/WebEngine/HTTPCookie.h"
#include "Outside/WebEngine/ScriptMessage.h"
#include "Outside/WebEngine/WebProcessPlugIn.h"

namespace outside::webengine {

// The details of an extension's runtime error (EngineBackend::extensionRuntimeErrors).
inline constexpr std::string_view kExtensionErrorSourceKey = "extensionSourcePath";
inline constexpr std::string_view kExtensionErrorLineKey = "lineNumber";
inline constexpr std::string_view kExtensionErrorColumnKey = "columnNumber";

// One script the page runs at the start of every new document, in one world.
struct PageScript {
    std::string worldName;  // empty: the page world
    std::string source;     // already wrapped: guards for frames, URLs and injection time
};

// Everything a page installs for the next documents it loads.
struct PageContent {
    std::vector<PageScript> scripts;
    // Worlds (names; "" for the page world) whose scripts may post script messages.
    std::vector<std::string> messageWorlds;
    // Worlds (names) with named script buffers, whose scripts may have the engine evaluate a
    // script under a source URL.
    std::vector<std::string> evaluationWorlds;
    std::vector<std::shared_ptr<const contentrules::ContentRuleList>> ruleLists;
};

// One user style sheet as a page applies it: to the documents it shows and to those it loads.
struct PageStyleSheet {
    std::string source;
    bool forMainFrameOnly = true;
    std::vector<std::string> includeMatchPatternStrings;
    std::vector<std::string> excludeMatchPatternStrings;
    bool userLevel = true;  // the user cascade level; otherwise the author's
    bool operator==(const PageStyleSheet&) const = default;
};

// A script message as it left the page: not yet parsed or checked.
struct RawScriptMessage {
    std::string worldName;  // of the context that posted it; "" for the page world
    FrameInfo frame;
    std::string payload;
    std::int64_t contextID = 0;
};

struct Evaluation {
    std::string frameID;    // empty: the main frame
    std::string worldName;  // empty: the page world
    std::string source;     // an expression, or with `isFunction` a function declaration
    bool isFunction = false;
    std::string argumentsJSON;  // with `isFunction`: a JSON array of argument values
    // With `isFunction`: elements passed after the values, each as the element itself.
    std::vector<std::int64_t> elementArguments;
};

// What a script run for handles answered: the elements, when it answered a list of handles its
// world's handle factory made; otherwise the JavaScript type of what it answered ("undefined",
// "null", "array" for any other list, or the value's typeof).
struct ScriptHandlesAnswer {
    std::optional<std::vector<ElementHandle>> handles;
    std::string answeredType;
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// How a snapshot of a view is taken.
struct SnapshotConfiguration {
    // Wait for the page to draw what it has pending (its next rendered frame) before the
    // capture; otherwise the frame drawn last is captured at once.
    bool afterScreenUpdates = false;
    // An element of the view, in its main frame or in a frame: the image is of that element
    // alone, its own painting and its descendants' over its border box where the view shows
    // it, without what covers it or lies behind it (the page's other boxes, in every document
    // above the element's, are left out while the picture is taken). None: the view.
    std::optional<ElementHandle> element;
    // The width, in points, the captured area (the view's visible area, or the element's box)
    // is drawn at; its height follows in the same proportion. The image is drawn at the view's
    // device scale, so it is that width times the scale in pixels. None: the area at its own
    // size. A width that is not a positive number is refused.
    std::optional<double> width;
    // A rectangle of the view, in its points from the top left of what it shows: the image is
    // of that part alone (drawn at `width` when set). Not with an element; a rectangle without
    // a positive width and height is refused.
    std::optional<Rect> rect;
    // On: where the page paints no background of its own, the image is transparent instead of
    // the view's default white.
    bool transparentBackground = false;
};

// The main frame's document as files: its HTML, with the subresources it refers to rewritten
// to files in `resourceFolder` beside it, and those files' contents.
struct PageArchive {
    struct Resource {
        std::string fileName;  // one path component, inside the resource folder
        Data data;
    };
    std::string html;
    std::vector<Resource> resources;
};

// A page's web app manifest as the page links it: the JSON text and the manifest's URL.
struct ManifestSource {
    std::string json;
    std::string manifestURL;
};

// How the view shows its page: the page zoom factor (CSS pixels to the view's points), the
// magnification (a pinch's scale), the insets of the view that the window's own parts cover
// (none where nothing lies over the page), and where a pinch has panned what the view shows:
// the shown part's top left within the page's viewport, in CSS pixels.
struct ViewGeometry {
    double pageZoom = 1, magnification = 1;
    double obscuredTop = 0, obscuredLeft = 0, obscuredBottom = 0, obscuredRight = 0;
    double magnifiedOffsetX = 0, magnifiedOffsetY = 0;
    bool operator==(const ViewGeometry&) const = default;
};

// A request of a page that one of its content rule lists refused.
struct BlockedRequest {
    std::string url;
    // The page's main frame document when the request was refused; the request's own URL when
    // it was that document.
    std::string mainDocumentURL;
    std::string ruleListIdentifier;  // of the list whose rule refused it
    bool operator==(const BlockedRequest&) const = default;
};

// A subresource or frame request of a page that the engine let go to the network.
struct LoadedSubresource {
    std::string url;
    // The page's main frame document when the request was made.
    std::string mainDocumentURL;
    bool operator==(const LoadedSubresource&) const = default;
};

class PageClient {
public:
    virtual ~PageClient() = default;
    virtual void pageDidStartProvisionalNavigation() = 0;
    // The main frame committed the document at `url`, of the MIME type its response gave (""
    // when it gave none).
    virtual void pageDidCommitNavigation(const std::string& url, const std::string& mimeType) = 0;
    virtual void pageDidFinishNavigation() = 0;
    virtual void pageDidFailProvisionalNavigation(const Error& error) = 0;
    virtual void pageDidReceiveScriptMessage(RawScriptMessage message) = 0;
    virtual void pageProcessDidTerminate() = 0;
    // The page's window or tab was closed in the engine (by the person, or by the page's own
    // window.close()), not by the host: the page is gone.
    virtual void pageDidClose() {}
    virtual void pageDidBlockRequest(BlockedRequest) {}
    // Heard only while the engine looks at the page's requests (while content rule lists or
    // network limits apply to it).
    virtual void pageDidLoadSubresource(LoadedSubresource) {}
    // The page asked its main frame to go to `url` (a link, a script, a form), whatever its
    // scheme, before any loading: custom-scheme navigations are seen only here.
    virtual void pageDidRequestNavigation(const std::string&) {}
    // The engine let a navigation the page asked for go ahead with `policy`
    // (NavigationActionPolicy...), before loading: `action` says how it began (a link, a form,
    // a script) and where (no target frame: a new window).
    virtual void pageDidDecidePolicyForNavigationAction(const NavigationAction&, std::int64_t /*policy*/) {}
    // Whether a navigation the page asked its main frame for may go ahead, asked before it
    // loads: `decide` takes NavigationActionPolicyAllow or NavigationActionPolicyCancel, once, on
    // any thread. Without a client that decides, every navigation goes ahead.
    virtual void pageDecidePolicyForNavigationAction(const NavigationAction&, std::function<void(std::int64_t)> decide) {
        decide(NavigationActionPolicyAllow);
    }
    // The page's zoom, magnification or obscured insets may have changed (a new document, a
    // new viewport size): as they are now, or why they could not be read.
    virtual void pageDidChangeViewGeometry(Result<ViewGeometry>) {}
};

// An extension's toolbar action as its background reads it.
struct ExtensionActionState {
    std::string badgeText;
    // Red, green, blue, alpha (0...255); none when the extension set no colour.
    std::optional<std::array<std::uint8_t, 4>> badgeBackgroundColor;
    std::string title;
    bool enabled = true;
    // The popup page's path in the extension; empty: the action has none.
    std::string popup;
    bool operator==(const ExtensionActionState&) const = default;
};

class PageBackend {
public:
    virtual ~PageBackend() = default;
    virtual void setContent(PageContent content) = 0;
    // Replaces the page's user style sheets, in its documents now and in those it loads.
    virtual void setUserStyleSheets(std::vector<PageStyleSheet> sheets) = 0;
    virtual void navigate(const std::string& url) = 0;
    // The same for a load made on behalf of `attribution`'s party: the page's bundle sees the
    // main frame's document request with it. By default the attribution goes nowhere.
    virtual void navigateWithAttribution(const std::string& url, URLRequest::Attribution /*attribution*/) { navigate(url); }
    // The hosts the page's requests other than its main frame's document may go to, from the
    // next navigation on (none: any host). A page made with allowedNetworkHosts starts with those.
    virtual void setAllowedNetworkHosts(std::optional<std::vector<std::string>> hosts) = 0;
    // Navigates the main frame to `url` (http or https) and answers its document request with
    // `html` instead of fetching it: the document's URL and origin are `url`'s. By default the
    // HTML is loaded as a data: document (no base URL).
    virtual void navigateWithDocument(const std::string& url, const std::string& html);
    virtual void evaluate(Evaluation evaluation, std::function<void(Result<Value>)> completion) = 0;
    virtual void frames(std::function<void(Result<std::vector<FrameInfo>>)> completion) = 0;
    // Stops the page's loading where it got: what has loaded stays shown.
    virtual void stopLoading() = 0;
    // The view took a new size: the page lays out at it from now on.
    virtual void setViewSize(double /*width*/, double /*height*/) {}
    // The same, the page drawn at `deviceScaleFactor` device pixels a point instead of the
    // engine's own scale.
    virtual void setViewMetrics(double width, double height, double /*deviceScaleFactor*/) { setViewSize(width, height); }
    // Freezes the page (its timers, tasks and rendering stop; nothing of it is lost) or wakes
    // it again.
    virtual void setSuspended(bool /*suspended*/) {}
    // Runs the function `evaluation` declares with the handle factory `createJSHandle` (it takes
    // an element) as its first argument and the evaluation's values after it; the answer as
    // ScriptHandlesAnswer says. A script error fails with the engine's JavaScriptException.
    virtual void evaluateForHandles(Evaluation evaluation, std::function<void(Result<ScriptHandlesAnswer>)> completion) = 0;
    virtual void snapshot(const SnapshotConfiguration& configuration, std::function<void(Result<Data>)> completion) = 0;
    // The element under a point of the view (CSS pixels from its top left), in whichever frame
    // it lies; none where the point hits no element. Handles come without their web view's id.
    virtual void elementAtPoint(double x, double y, const HitTestOptions& options,
                                std::function<void(Result<std::optional<ElementHandle>>)> completion) = 0;
    // The elements of a frame's document (empty: the main frame) that match a selector list,
    // in document order, found from world `worldName`.
    virtual void elementsMatching(const std::string& frameID, const std::string& worldName, const std::string& selectors,
                                  std::function<void(Result<std::vector<ElementHandle>>)> completion) = 0;
    // The elements of the main frame's document found through its shadow trees: a selector
    // list per shadow-host level, the first matched in the document and each next one in the
    // shadow roots, open or closed, of the elements the level before found. At most `limit` of
    // what the last level finds, in the order of their roots, then of each root's document.
    virtual void elementsThroughShadowRoots(const std::vector<std::string>& levels, std::size_t limit,
                                            std::function<void(Result<std::vector<ElementHandle>>)> completion) = 0;
    // The main frame's document without elements of the excluded local names, its subresources
    // referred to as files in `resourceFolder` (one path component). A subresource the engine
    // no longer holds keeps its web address.
    virtual void archive(const std::vector<std::string>& excludedElementNames, const std::string& resourceFolder,
                         std::function<void(Result<PageArchive>)> completion) = 0;
    // Settles the promise of message `replyID` in context `contextID`: with a value, or
    // rejected with an error message.
    virtual void reply(std::int64_t contextID, std::int64_t replyID, Result<Value> reply) = 0;
    // The manifest the main frame's document links; none when it links none.
    virtual void applicationManifest(std::function<void(Result<std::optional<ManifestSource>>)> completion) = 0;
    // The body at `url`, loaded for the main frame (without its cookies); failing when it is
    // not a success or is longer than `maxBytes`.
    virtual void loadResource(const std::string& url, std::size_t maxBytes, std::function<void(Result<Data>)> completion) = 0;
    // The image `bytes` hold, decoded by the page's renderer as it decodes the images it shows
    // (so any format the engine reads), answered as a PNG of the image at its natural size.
    // Fails when the bytes are no image the engine decodes, or when either side of the image is
    // more than `largestSide` pixels.
    virtual void decodeImage(const Data& bytes, int largestSide, std::function<void(Result<Data>)> completion) = 0;
    // The box a frame's document is shown in, in CSS pixels of the view from its top left as the
    // page is scrolled now: the content box of the element that shows the frame, through every
    // frame around it; the main frame's is the part of the view its document shows (without
    // scroll bars). An engine without frame geometry fails with FrameNotFound.
    virtual void frameRect(const std::string& frameID, std::function<void(Result<Rect>)> completion);
    // Where the page's viewport stands on the screen, in the screen's pixels from its top left,
    // found through a trusted pointer move to (x, y) of the view; an engine that shows the page
    // in no window fails with InvalidArgument.
    virtual void pageRectOnScreen(std::function<void(Result<Rect>)> completion);
    // The view's page zoom, magnification and obscured insets as they are now. An engine
    // without them answers a view shown as it is (zoom and magnification 1, no insets).
    virtual void viewGeometry(std::function<void(Result<ViewGeometry>)> completion);
    // Performs the toolbar action of the loaded extension `identifier` in this page, as a click
    // on its button does: the page becomes its window's front tab and the listeners of the
    // extension's background for the action's clicks get it. The completion says whether they
    // did: nothing happens for an extension without a background running (one may still be
    // starting), without an action, or whose action shows a popup (the host presents popups).
    // Engines without extensions refuse.
    virtual void performExtensionAction(const std::string& identifier, std::function<void(Result<bool>)> completion);
    // Reads the toolbar action of the loaded extension `identifier` as it stands for the front
    // tab of this page's window (the badge, title, enabled state and popup the extension set
    // there, else its defaults), from the extension's background. None when no background of
    // the extension runs: only the extension changes its action, so nothing changed since its
    // background last ran. Engines without extensions refuse.
    virtual void extensionActionState(const std::string& identifier, std::function<void(Result<std::optional<ExtensionActionState>>)> completion);
    // Sends one raw protocol command to the page's session (diagnostics and benchmarks).
    virtual void rawCommand(const std::string& method, const std::string& paramsJSON,
                            std::function<void(Result<std::string>)> completion) = 0;
    virtual void close() = 0;
};

struct PageOptions {
    int width = 800;
    int height = 600;
    // On: the page opens in a browser window of its own, of that size, not as a tab.
    bool opensWindow = false;
    // A page whose engine process the new page should share when it can.
    std::shared_ptr<PageBackend> related;
    // The bundle standing in for the page's content process: it gets a browser context
    // controller for the page, whose load delegate sees and may change or cancel each request.
    std::shared_ptr<WebProcessPlugIn> plugIn;
    std::optional<std::string> groupIdentifier;
    // The web view's registry, which the page's browser context controller answers from.
    std::shared_ptr<RemoteObjectRegistry> remoteObjectRegistry;
    // Off: the page's own scripts never run (scripts of named worlds and evaluations still do).
    bool pageScriptsEnabled = true;
    // Set: network requests of the page go only to these hosts; the main frame's document is
    // still fetched, wherever it is.
    std::optional<std::vector<std::string>> allowedNetworkHosts;
    // Off: the page fetches no images (image elements, style images, icons).
    bool loadsImagesAutomatically = true;
    // On: audio and video play only while their frame has a user's activation; playback that
    // starts without one (autoplay, a script's play()) is paused at once.
    bool mediaPlaybackRequiresUserAction = false;
    // On: the page runs as a focused, visible page even while it is no window's front tab, so
    // its timers and rendering are never throttled or suspended.
    bool runsWhenInactive = false;
    // Off: window.open from the page's scripts answers no window unless the person's
    // activation is under way.
    bool scriptsOpenWindowsAutomatically = true;
    // Off: the page uses only the fonts installed for the whole system, none of the person's
    // own font folders.
    bool allowsUserInstalledFonts = true;
    // Off: the navigation of a frame's refresh (meta element or Refresh header) is dropped.
    bool followsRefreshes = true;
};

class EngineBackend {
public:
    virtual ~EngineBackend() = default;
    virtual std::shared_ptr<PageBackend> createPage(const PageOptions& options, std::weak_ptr<PageClient> client) = 0;
    // The user agent the engine's pages send, as the engine answers it (starting the engine if
    // it has not run in this process); empty when the engine cannot start.
    virtual std::string userAgent() = 0;
    virtual void getAllCookies(std::function<void(Result<std::vector<HTTPCookie>>)> completion) = 0;
    virtual void setCookie(HTTPCookie cookie, std::function<void(Status)> completion) = 0;
    virtual void deleteCookie(HTTPCookie cookie, std::function<void(Status)> completion) = 0;
    // Cookies, storage and caches of every site the store has seen.
    virtual void removeAllData(std::function<void(Status)> completion) = 0;
    // Loads the unpacked web extension in `directory` into the store's browser; the completion
    // gets the engine's identifier of the extension. Engines without extensions refuse.
    virtual void loadUnpackedExtension(const std::string& directory, std::function<void(Result<std::string>)> completion);
    // Removes an extension loaded that way.
    virtual void uninstallExtension(const std::string& identifier, std::function<void(Status)> completion);
    // The runtime errors of the loaded extension `identifier`, oldest first: uncaught exceptions
    // and console errors of its background worker (since it started), of its own pages and of
    // its scripts in the store's pages (since each page's document loaded). Each is a
    // JavaScriptException error whose description names the error and where it happened
    // ("Uncaught TypeError: x is null (background.js:3:9)"), with the details kExtensionErrorSourceKey
    // (the script's path inside the extension), kExtensionErrorLineKey and kExtensionErrorColumnKey
    // (from 1). Engines without extensions refuse.
    virtual void extensionRuntimeErrors(const std::string& identifier, std::function<void(Result<std::vector<Error>>)> completion);
    // Performs the toolbar action of the loaded extension `identifier` as a click on its button
    // does, in no page of the caller's: the default action, which the extension's background
    // gets with the front tab of the browser's last focused window. The completion says whether
    // its listeners got the click, as PageBackend::performExtensionAction's does. Engines
    // without extensions refuse.
    virtual void performExtensionAction(const std::string& identifier, std::function<void(Result<bool>)> completion);
    // Ends the engine for good, within a few seconds: a browser of the store's own is asked to
    // close (so its profile records a clean exit) and killed if it does not; later calls fail.
    virtual void shutDown() {}
};

}  // namespace outside::webengine
