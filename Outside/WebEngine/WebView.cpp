// g++ 12 reports the variant inside Result<> as maybe-uninitialized at -O2 where it is not
// (fixed in g++ 13).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "Outside/WebEngine/WebView.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <set>

#include "Outside/Base/Coding.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/POSIXError.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/EncodedImageSize.h"
#include "Outside/Log/Log.h"
#include "Outside/WebEngine/ExtractedStringFilter.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/WebEngine/_PageScripts.h"

namespace outside::webengine {
namespace {

// The handle is built on first use, which the language makes safe across threads, and then shared
// by all callers.
const log::Handle& webLog() {
    static const log::Handle handle("com.zantic.outside.WebEngine", "WebView");
    return handle;
}

using detail::kEngineWorldName;

// Wraps a completion so that it runs in a later block of the main queue, whichever thread calls
// the wrapper. An empty completion becomes a function that does nothing, so callers can call the
// result without a check. Each call copies the completion into its block, so the wrapper itself
// stays callable.
template <typename T>
std::function<void(T)> onMain(std::function<void(T)> completion) {
    if (!completion) return [](T) {};
    return [completion = std::move(completion)](T value) mutable {
        dispatch::Queue::main()->async([completion, value = std::move(value)]() mutable { completion(std::move(value)); });
    };
}

// A null world and the page's own world both become "". Script messages are routed by comparing
// this form with the world name they arrive with, so evaluation and routing must use the same
// mapping.
std::string worldName(const ContentWorldPtr& world) {
    return !world || world->isPageWorld() ? std::string() : world->name();
}

// Settles a page's reply promise exactly once; a reply dropped uncalled rejects it.
class ReplyOnce {
public:
    // The page is held weakly: a handler that keeps its reply function for long does not keep the
    // page alive, and a reply that comes after the page has gone is dropped.
    ReplyOnce(std::weak_ptr<PageBackend> page, std::int64_t contextID, std::int64_t replyID)
        : page_(std::move(page)), contextID_(contextID), replyID_(replyID) {}
    // Runs when the last copy of the reply function goes. After a real reply this call does
    // nothing, because `done_` is already set.
    ~ReplyOnce() { settle(makeWebEngineError(WebEngineError::Cancelled, "The handler did not reply")); }
    void settle(Result<Value> reply) {
        // The exchange is atomic, so of two replies on different threads exactly one sees false
        // and goes on to the page.
        if (done_.exchange(true)) return;
        if (auto page = page_.lock()) page->reply(contextID_, replyID_, std::move(reply));
    }

private:
    std::weak_ptr<PageBackend> page_;
    std::int64_t contextID_;
    std::int64_t replyID_;
    std::atomic<bool> done_{false};
};

// A navigation's decision handler: the first call counts, and one dropped uncalled cancels.
class PolicyDecision {
public:
    explicit PolicyDecision(std::function<void(std::int64_t)> decide) : decide_(std::move(decide)) {}
    ~PolicyDecision() { decide(NavigationActionPolicyCancel); }
    // A copy would have a `done_` of its own, and its destructor would cancel a navigation that
    // the other copy had allowed.
    PolicyDecision(const PolicyDecision&) = delete;
    PolicyDecision& operator=(const PolicyDecision&) = delete;
    void decide(std::int64_t policy) {
        if (done_.exchange(true)) return;
        decide_(policy);
    }

private:
    std::function<void(std::int64_t)> decide_;
    std::atomic<bool> done_{false};
};

// A std::function has to be copyable while PolicyDecision is not, so the copies share one decision
// through the shared pointer. Cancelling on drop therefore happens only when the last copy is
// destroyed and none was called.
std::function<void(std::int64_t)> decidingOnce(std::function<void(std::int64_t)> decide) {
    auto decision = std::make_shared<PolicyDecision>(std::move(decide));
    return [decision](std::int64_t policy) { decision->decide(policy); };
}

}  // namespace

// Receives the page's events and carries them to the view on the main queue. The view owns its
// client, so the reference back is weak; a strong one would keep both alive for good. The events
// change the view's state under its mutex and call delegates and completions after releasing it.
struct WebView::Client : PageClient {
    std::weak_ptr<WebView> view;

    template <typename F>
    void onMainWithView(F f) {
        // The block captures the weak view and not the client, so it can still run after the
        // client has gone. The view is held strongly only while `f` runs; if it has gone by then,
        // the event is dropped.
        dispatch::Queue::main()->async([weak = view, f = std::move(f)]() mutable {
            if (auto v = weak.lock()) f(*v);
        });
    }
    void pageDidStartProvisionalNavigation() override {
        onMainWithView([](WebView& v) {
            if (auto d = v.delegate()) d->didStartProvisionalNavigation(v);
        });
    }
    void pageDidCommitNavigation(const std::string& url, const std::string& mimeType) override {
        onMainWithView([url, mimeType](WebView& v) {
            {
                std::lock_guard lock(v.mutex_);
                v.url_ = url;
                v.mimeType_ = mimeType;
                // `loading_` becomes true in `startLoad`, so a commit that follows from a link or
                // a script while no host load is pending leaves this false. `stopLoading` uses the
                // flag to tell a load stopped after its commit from one stopped before.
                v.loadCommitted_ = v.loading_;
                // The list belongs to one document: `pageDidLoadSubresource` fills it again for
                // the new one.
                v.loadedSubresourceDomains_.clear();
                v.backForwardList_.push_back(std::make_shared<BackForwardListItem>(url));
                // A new document: the colours of the last are no longer its.
                ++v.committedDocuments_;
                v.themeColor_.reset();
                v.sampledPageTopColor_.reset();
                v.pageBackgroundColor_.reset();
            }
            // Called after the block above has let go of the mutex: `delegate()` locks it itself,
            // and the delegate may ask the view for its URL or loading state, which lock it too.
            if (auto d = v.delegate()) d->didCommitNavigation(v);
        });
    }
    void pageDidFinishNavigation() override {
        onMainWithView([](WebView& v) {
            std::function<void(Status)> done;
            {
                std::lock_guard lock(v.mutex_);
                v.loading_ = false;
                v.loadCommitted_ = false;
                // Taking the completion out under the lock makes it run once. A close, a stop or a
                // newer load that comes at the same time finds nullptr and has nothing to settle.
                done = std::exchange(v.pendingLoad_, nullptr);
            }
            v.readPageColors();
            if (auto d = v.delegate()) d->didFinishNavigation(v);
            // The delegate hears first. `startLoad` already wrapped this completion with `onMain`,
            // so calling it here only queues it for a later block.
            if (done) done(Status::success());
        });
    }
    void pageDidFailProvisionalNavigation(const Error& error) override {
        onMainWithView([error](WebView& v) {
            std::function<void(Status)> done;
            {
                std::lock_guard lock(v.mutex_);
                v.loading_ = false;
                v.loadCommitted_ = false;
                // As on finishing, the completion is taken out so that no later event settles it
                // again; this time it receives the page's error after the delegate did.
                done = std::exchange(v.pendingLoad_, nullptr);
            }
            if (auto d = v.delegate()) d->didFailProvisionalNavigation(v, error);
            if (done) done(error);
        });
    }
    void pageDidRequestNavigation(const std::string& url) override {
        onMainWithView([url](WebView& v) {
            if (auto d = v.delegate()) d->didRequestNavigation(v, url);
        });
    }
    void pageDidDecidePolicyForNavigationAction(const NavigationAction& action, std::int64_t policy) override {
        onMainWithView([action = NavigationAction(action), policy](WebView& v) mutable {
            // The frames get weak references to the view, so a delegate that keeps the action does
            // not keep the view alive.
            action.sourceFrame.webView = v.weak_from_this();
            if (action.targetFrame) action.targetFrame->webView = v.weak_from_this();
            if (auto d = v.delegate()) d->didDecidePolicyForNavigationAction(v, action, policy);
        });
    }
    void pageDecidePolicyForNavigationAction(const NavigationAction& action, std::function<void(std::int64_t)> decide) override {
        // `onMainWithView` is not used here because it skips its function when the view has gone,
        // and an unanswered decision counts as cancel. In this block a missing view or delegate
        // answers allow. A delegate that drops `decide` without calling it still cancels, through
        // `decidingOnce`.
        dispatch::Queue::main()->async([weak = view, action = NavigationAction(action), decide = decidingOnce(std::move(decide))]() mutable {
            auto v = weak.lock();
            auto d = v ? v->delegate() : nullptr;
            if (!d) return decide(NavigationActionPolicyAllow);
            action.sourceFrame.webView = v->weak_from_this();
            if (action.targetFrame) action.targetFrame->webView = v->weak_from_this();
            d->decidePolicyForNavigationAction(*v, action, decide);
        });
    }
    void pageDidChangeViewGeometry(Result<ViewGeometry> geometry) override {
        onMainWithView([geometry = std::move(geometry)](WebView& v) {
            std::lock_guard lock(v.mutex_);
            // Failures are stored as well, so `knownViewGeometry` answers the latest outcome and
            // not the last good one.
            v.viewGeometry_ = geometry;
        });
    }
    void pageDidReceiveScriptMessage(RawScriptMessage message) override {
        onMainWithView([message = std::move(message)](WebView& v) mutable { v.handleScriptMessage(std::move(message)); });
    }
    void pageProcessDidTerminate() override {
        onMainWithView([](WebView& v) {
            std::function<void(Status)> done;
            {
                std::lock_guard lock(v.mutex_);
                // Reports the end of a process once. `pageDidClose` sets the same flag, so a
                // process that ends after its window closed raises no second event. `startLoad`
                // clears the flag, and from then on another termination is reported again.
                if (v.terminated_) return;
                v.terminated_ = true;
                v.loading_ = false;
                done = std::exchange(v.pendingLoad_, nullptr);
            }
            if (auto d = v.delegate()) d->webContentProcessDidTerminate(v);
            if (done) done(makeWebEngineError(WebEngineError::ProcessTerminated, "The web content process ended"));
        });
    }
    void pageDidClose() override {
        onMainWithView([](WebView& v) {
            std::function<void(Status)> done;
            {
                std::lock_guard lock(v.mutex_);
                v.terminated_ = true;
                v.windowClosed_ = true;
                v.loading_ = false;
                // A load still pending when the window closes would get no finish event, so its
                // completion is settled here with Cancelled.
                done = std::exchange(v.pendingLoad_, nullptr);
            }
            if (auto d = v.delegate()) d->webViewDidClose(v);
            if (done) done(makeWebEngineError(WebEngineError::Cancelled, "The page's window was closed"));
        });
    }
    void pageDidLoadSubresource(LoadedSubresource loaded) override {
        onMainWithView([loaded = std::move(loaded)](WebView& v) {
            // The data store is told of each subresource, before the checks below; only those of
            // another domain go on into the view's own list.
            v.configuration_.websiteDataStore->recordSubresourceLoad(loaded.url, loaded.mainDocumentURL, dispatch::wallNow());
            const auto domainOf = [](const std::string& url) -> std::optional<std::string> {
                auto parsed = URL::parse(url);
                return parsed && parsed->host() ? highLevelDomain(*parsed->host()) : std::nullopt;
            };
            const auto domain = domainOf(loaded.url);
            // A URL that does not parse or has no host gives no domain and is left out. When it is
            // the main document that has none, as with a page loaded without a host, the
            // comparison is unequal and the resource's domain is listed.
            if (!domain || domain == domainOf(loaded.mainDocumentURL)) return;
            std::lock_guard lock(v.mutex_);
            // Keeps each domain once, in the order in which they were first seen.
            if (std::find(v.loadedSubresourceDomains_.begin(), v.loadedSubresourceDomains_.end(), *domain) == v.loadedSubresourceDomains_.end())
                v.loadedSubresourceDomains_.push_back(*domain);
        });
    }
    void pageDidBlockRequest(BlockedRequest request) override {
        onMainWithView([request = std::move(request)](WebView& v) {
            std::function<void(const BlockedRequest&)> handler;
            {
                std::lock_guard lock(v.mutex_);
                // Copied out so that it runs without the lock; a handler may then call
                // `setBlockedRequestHandler` itself.
                handler = v.blockedRequestHandler_;
            }
            if (handler) handler(request);
        });
    }
};

std::shared_ptr<WebView> WebView::make(Rect frame, WebViewConfiguration configuration) {
    std::shared_ptr<WebView> view(new WebView(frame, std::move(configuration)));
    view->client_ = std::make_shared<Client>();
    // The weak reference needs a shared pointer that already exists, so it is set here and not in
    // the constructor, and before `createPage` hands the client to the engine. Events that came
    // earlier would find no view and be lost.
    view->client_->view = view;
    PageOptions options;
    // The page's size is whole pixels and at least 1 by 1: a frame of 300.7 by 0 makes a page of
    // 300 by 1.
    options.width = std::max(1, static_cast<int>(frame.width));
    options.height = std::max(1, static_cast<int>(frame.height));
    if (view->configuration_.relatedWebView) options.related = view->configuration_.relatedWebView->page_;
    // The pool's bundle, when it loads one, is what the page runs with.
    if (view->configuration_.processPool) options.plugIn = view->configuration_.processPool->webProcessPlugIn();
    if (!options.plugIn) options.plugIn = view->configuration_.webProcessPlugIn;
    options.remoteObjectRegistry = view->remoteObjectRegistry_;
    options.groupIdentifier = view->configuration_.groupIdentifier;
    options.pageScriptsEnabled = view->configuration_.preferences.contentScriptsEnabled;
    options.allowedNetworkHosts = view->configuration_.allowedNetworkHosts;
    // Remembers what the page was given. `startLoad` compares against it and tells the page only
    // when a load needs another limit.
    view->pageAllowedNetworkHosts_ = options.allowedNetworkHosts;
    options.loadsImagesAutomatically = view->configuration_.preferences.loadsImagesAutomatically;
    options.mediaPlaybackRequiresUserAction = view->configuration_.preferences.mediaPlaybackRequiresUserAction;
    options.runsWhenInactive = view->configuration_.preferences.inactiveSchedulingPolicy == WebViewConfiguration::InactiveSchedulingPolicy::None;
    options.scriptsOpenWindowsAutomatically = view->configuration_.preferences.javaScriptCanOpenWindowsAutomatically;
    options.allowsUserInstalledFonts = view->configuration_.preferences.allowsUserInstalledFonts;
    options.followsRefreshes = view->configuration_.preferences.followsRefreshes;
    options.opensWindow = view->configuration_.opensWindow;
    view->page_ = view->configuration_.websiteDataStore->engine()->createPage(options, view->client_);
    // Needs `page_`, so it follows `createPage`; it runs before the view is handed out, so the
    // first load already has the controller's scripts and handlers.
    view->installContentIfChanged();
    view->configuration_.userContentController->addStyleSheetObserver(view);
    view->applyUserStyleSheets();
    return view;
}

WebView::WebView(Rect frame, WebViewConfiguration configuration) : frame_(frame), configuration_(std::move(configuration)) {
    // Counts from 1 and is atomic, so views made on different threads get different ids. The id is
    // stamped on element handles and compared when a handle comes back, which is how a handle of
    // another view is recognised.
    static std::atomic<std::uint64_t> nextID{1};
    id_ = nextID++;
    // Fills in what the caller left out, because the rest of the class uses both without a null
    // check.
    if (!configuration_.userContentController) configuration_.userContentController = UserContentController::make();
    if (!configuration_.websiteDataStore) configuration_.websiteDataStore = WebsiteDataStore::defaultDataStore();
}

// By now the client's weak reference has expired, so no page event can settle a pending load any
// more; `close` does it instead.
WebView::~WebView() { close(); }

void WebView::close() {
    std::function<void(Status)> done;
    {
        std::lock_guard lock(mutex_);
        windowClosed_ = true;
        // Closing again, as the destructor does after an explicit close, finds no completion left
        // here and so settles nothing twice.
        done = std::exchange(pendingLoad_, nullptr);
    }
    if (done) onMain(std::move(done))(makeWebEngineError(WebEngineError::Cancelled, "The web view was closed"));
    // `page_` is null until `make` has created the page, and a view can be destroyed before that
    // if creation throws.
    if (page_) page_->close();
}

std::vector<std::string> WebView::loadedSubresourceDomains() const {
    std::lock_guard lock(mutex_);
    return loadedSubresourceDomains_;
}

void WebView::setBlockedRequestHandler(std::function<void(const BlockedRequest&)> handler) {
    std::lock_guard lock(mutex_);
    blockedRequestHandler_ = std::move(handler);
}

void WebView::setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::weak_ptr<NavigationDelegate> WebView::navigationDelegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

std::shared_ptr<NavigationDelegate> WebView::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void WebView::installContentIfChanged() {
    // The generation is read before the content. If the controller changes while the content is
    // being gathered, its generation no longer equals the stored one and the next load installs
    // again; reading it afterwards could miss that change.
    auto generation = configuration_.userContentController->generation();
    if (generation == installedGeneration_) return;
    installedGeneration_ = generation;
    page_->setContent(detail::pageContent(*configuration_.userContentController));
}

void WebView::applyUserStyleSheets() {
    std::vector<PageStyleSheet> sheets;
    for (const auto& sheet : configuration_.userContentController->userStyleSheets()) {
        // The list is built anew on each call from the sheets that apply to this view, so a
        // removed sheet disappears by being absent from it.
        if (!sheet->appliesTo(this)) continue;
        const auto& o = sheet->options();
        sheets.push_back({sheet->source(), o.forMainFrameOnly, o.includeMatchPatternStrings, o.excludeMatchPatternStrings,
                          o.level == UserStyleLevel::User});
    }
    page_->setUserStyleSheets(std::move(sheets));
}

// Makes a load the current one and starts it. The outer optional of `nextDocumentHosts` tells
// whether a limit was asked for this load at all; the inner one is the limit, which may itself be
// none. With a configuration of {a.example} and a load asking for {b.example}, the page is given
// b.example, and the next plain load gives it a.example again.
void WebView::startLoad(std::function<void(Status)> completion, const std::function<void()>& navigate,
                        std::optional<std::optional<std::vector<std::string>>> nextDocumentHosts) {
    std::function<void(Status)> superseded;
    std::optional<std::optional<std::vector<std::string>>> hostsChanged;
    {
        std::lock_guard lock(mutex_);
        // The new completion takes the old one's place in a single step under the lock, so the old
        // one cannot be settled by an event of the new load as well.
        superseded = std::exchange(pendingLoad_, completion ? onMain(std::move(completion)) : nullptr);
        loading_ = true;
        loadCommitted_ = false;
        if (terminated_) terminated_ = false;  // a new load starts a new process
        // The limit asked for the next document is this load's; every other load has the
        // configuration's.
        auto hosts = nextDocumentHosts ? std::move(*nextDocumentHosts) : configuration_.allowedNetworkHosts;
        // Only a real change is passed on; two loads in a row with the same limit send nothing to
        // the page.
        if (hosts != pageAllowedNetworkHosts_) hostsChanged = hosts;
        pageAllowedNetworkHosts_ = std::move(hosts);
    }
    if (superseded) superseded(makeWebEngineError(WebEngineError::Cancelled, "A newer load replaced this one"));
    // Content and network limit are set before `navigate`, so that they are in force when the new
    // document starts. All of it happens outside the lock, since these calls go to the page.
    installContentIfChanged();
    if (hostsChanged) page_->setAllowedNetworkHosts(std::move(*hostsChanged));
    navigate();
}

void WebView::setAllowedNetworkHostsForNextDocument(std::optional<std::vector<std::string>> hosts) {
    // Kept until the next load is asked for: `loadAfterDecision` takes the value and clears it. A
    // second call before that replaces the first.
    std::lock_guard lock(mutex_);
    nextDocumentAllowedNetworkHosts_ = std::move(hosts);
}

// A load the host asks for goes ahead as a navigation of type other in the main frame once the
// delegate allows it; the delegate hears of the decision on the main queue, before anything the
// load itself reports.
void WebView::loadAfterDecision(const std::string& url, std::function<void(Status)> completion, std::function<void()> navigate) {
    // The page does not know of this navigation yet, so the action for the delegate is put
    // together here. Source and target are the same main frame, still with the URL of the document
    // shown now.
    NavigationAction action;
    action.navigationType = NavigationType::Other;
    action.requestURL = url;
    action.sourceFrame.isMainFrame = true;
    action.sourceFrame.url = this->url();
    action.sourceFrame.webView = weak_from_this();
    action.targetFrame = action.sourceFrame;
    std::uint64_t asked;
    // The limit asked for the next document goes with this load, whatever is decided: a load
    // that is cancelled or replaced leaves none behind for a later one.
    std::optional<std::optional<std::vector<std::string>>> nextDocumentHosts;
    {
        std::lock_guard lock(mutex_);
        // Numbers the requests so that an answer can be matched to the latest. If load A gets 1
        // and load B gets 2 while the delegate is still thinking about A, then allowing A finds 2
        // and not 1, and A ends as Cancelled.
        asked = ++loadsAsked_;
        nextDocumentHosts = std::exchange(nextDocumentAllowedNetworkHosts_, std::nullopt);
    }
    auto decided = [weak = weak_from_this(), asked, action, completion = std::move(completion), navigate = std::move(navigate),
                    nextDocumentHosts = std::move(nextDocumentHosts)](std::int64_t policy) mutable {
        // The delegate may answer much later, so the decision holds the view weakly. The strong
        // `self` then keeps it alive through `startLoad`.
        auto self = weak.lock();
        if (!self) return;
        bool superseded;
        {
            std::lock_guard lock(self->mutex_);
            superseded = self->loadsAsked_ != asked;
        }
        if (superseded) {
            if (completion) onMain(std::move(completion))(makeWebEngineError(WebEngineError::Cancelled, "A newer load replaced this one"));
            return;
        }
        // Until here the state of an earlier load is untouched. A cancelled navigation therefore
        // leaves a load that is already running alone, with its completion still pending.
        if (policy == NavigationActionPolicyCancel) {
            const Error error = makeWebEngineError(WebEngineError::Cancelled, "The navigation's policy cancelled it");
            if (auto d = self->delegate()) d->didFailProvisionalNavigation(*self, error);
            if (completion) onMain(std::move(completion))(error);
            return;
        }
        // Goes through the client so that the event is queued on the main queue before `startLoad`
        // sends the page anything; reports of the load come behind it.
        self->client_->pageDidDecidePolicyForNavigationAction(action, policy);
        self->startLoad(std::move(completion), navigate, std::move(nextDocumentHosts));
    };
    auto d = delegate();
    // Without a delegate the load starts at once, inside the caller's call.
    if (!d) return decided(NavigationActionPolicyAllow);
    d->decidePolicyForNavigationAction(*this, action, decidingOnce(std::move(decided)));
}

void WebView::load(const std::string& url, std::function<void(Status)> completion) {
    // The raw `this` is enough: `navigate` is called only from `startLoad`, while the decision
    // above holds the view by a strong pointer.
    loadAfterDecision(url, std::move(completion), [this, url] { page_->navigate(url); });
}

void WebView::load(const URLRequest& request, std::function<void(Status)> completion) {
    const std::string url = request.url.absoluteString();
    loadAfterDecision(url, std::move(completion), [this, url, attribution = request.attribution] { page_->navigateWithAttribution(url, attribution); });
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL, std::function<void(Status)> completion) {
    // The delegate is asked about `baseURL`, as the markup has no address of its own.
    loadAfterDecision(baseURL, std::move(completion), [this, html, baseURL] { page_->navigateWithDocument(baseURL, html); });
}

void WebView::stopLoading() {
    std::function<void(Status)> stopped;
    bool committed = false;
    {
        std::lock_guard lock(mutex_);
        loading_ = false;
        // Read and cleared under one lock together with the completion, so a finish event that
        // comes in later finds nothing pending and settles nothing.
        committed = std::exchange(loadCommitted_, false);
        stopped = std::exchange(pendingLoad_, nullptr);
    }
    page_->stopLoading();
    const Error error = makeWebEngineError(WebEngineError::Cancelled, "The load was stopped");
    // A document that was committed and stopped before it finished is a failed navigation.
    if (committed)
        if (auto d = delegate()) d->didFailNavigation(*this, error);
    // A load stopped before its commit is reported through its completion alone; the delegate call
    // above is for committed ones.
    if (stopped) stopped(error);
}

std::string WebView::url() const {
    std::lock_guard lock(mutex_);
    return url_;
}

void WebView::setSuspended(bool suspended) {
    {
        std::lock_guard lock(mutex_);
        // Repeating the current state is ignored, so the page hears only of changes. The page is
        // called after the lock is released.
        if (suspended_ == suspended) return;
        suspended_ = suspended;
    }
    page_->setSuspended(suspended);
}

bool WebView::isSuspended() const {
    std::lock_guard lock(mutex_);
    return suspended_;
}

bool WebView::isWebProcessResponsive() const {
    std::lock_guard lock(mutex_);
    // False from the process's end, or the window's closing, until the next load starts.
    return !terminated_;
}

bool WebView::hasWindow() const {
    std::lock_guard lock(mutex_);
    return !windowClosed_;
}

void WebView::setFrame(Rect frame) {
    // The old frame is kept for the comparison and for the observers. A frame that only moves does
    // not touch the page, but observers still hear of it.
    const Rect old = std::exchange(frame_, frame);
    if (old.width != frame.width || old.height != frame.height) {
        // With a scale override in place the size has to go out together with the scale, as plain
        // `setViewSize` stands for the engine's own scale.
        if (overrideDeviceScaleFactor_) page_->setViewMetrics(frame.width, frame.height, *overrideDeviceScaleFactor_);
        else page_->setViewSize(frame.width, frame.height);
    }
    // A copy: an observer may add or remove observers.
    auto observers = frameObservers_;
    for (const auto& [token, observer] : observers) observer(old, frame);
}

std::uint64_t WebView::addFrameObserver(FrameObserver observer) {
    // Tokens count up and are not handed out again after a removal, so an old token cannot remove
    // a newer observer. Removing an unknown token does nothing.
    const auto token = nextFrameObserverToken_++;
    frameObservers_.emplace(token, std::move(observer));
    return token;
}

void WebView::removeFrameObserver(std::uint64_t token) {
    frameObservers_.erase(token);
}

std::string WebView::mimeType() const {
    std::lock_guard lock(mutex_);
    return mimeType_;
}

std::shared_ptr<BackForwardListItem> WebView::backForwardListCurrentItem() const {
    std::lock_guard lock(mutex_);
    return backForwardList_.empty() ? nullptr : backForwardList_.back();
}

std::optional<ViewColor> WebView::underPageBackgroundColor() const {
    std::lock_guard lock(mutex_);
    // The host's own colour wins; setting it to none brings the page's colour back, if one is
    // known.
    return underPageBackgroundColor_ ? underPageBackgroundColor_ : pageBackgroundColor_;
}

void WebView::setUnderPageBackgroundColor(std::optional<ViewColor> color) {
    std::lock_guard lock(mutex_);
    underPageBackgroundColor_ = color;
}

bool WebView::isLoading() const {
    std::lock_guard lock(mutex_);
    return loading_;
}

void WebView::filterExtractedString(const std::string& text, std::uint64_t options,
                                    std::function<void(std::optional<std::string>)> completion) {
    // The filter runs right here on the caller's thread; only its answer is sent through the main
    // queue.
    onMain(std::move(completion))(outside::webengine::filterExtractedString(text, options));
}

void WebView::evaluateJavaScript(const std::string& source, std::optional<std::string> frameID, ContentWorldPtr world,
                                 std::function<void(Result<Value>)> completion) {
    Evaluation e;
    // An empty frame identifier stands for the main frame, here and in the other calls that take
    // an optional frame.
    e.frameID = frameID.value_or("");
    e.worldName = worldName(world);
    e.source = source;
    page_->evaluate(std::move(e), onMain(std::move(completion)));
}

void WebView::evaluateJavaScript(const std::string& source, const std::string& sourceURL, std::optional<std::string> frameID,
                                 ContentWorldPtr world, std::function<void(std::optional<Error>)> completion) {
    auto done = onMain(std::move(completion));
    // The URL closes the script as a comment: a line break in it would end the comment and run
    // the rest as code.
    if (sourceURL.find_first_of("\r\n") != std::string::npos || sourceURL.find("\xE2\x80\xA8") != std::string::npos ||
        sourceURL.find("\xE2\x80\xA9") != std::string::npos)
        return done(makeWebEngineError(WebEngineError::InvalidArgument, "A source URL is one line"));
    // For the source "f()" and the URL "a.js" the page gets "f()", a line "//# sourceURL=a.js" and
    // a line ";null". The break after the source matters: a source that ends in a line comment
    // would otherwise swallow what follows.
    Evaluation e;
    e.frameID = frameID.value_or("");
    e.worldName = worldName(world);
    // The script's own completion value is of no interest: the evaluation ends with null.
    e.source = source + "\n//# sourceURL=" + sourceURL + "\n;null";
    // Turns the result round for this form of the call: no error means that the script ran, and
    // its value is dropped.
    page_->evaluate(std::move(e), [done](Result<Value> result) { done(result ? std::nullopt : std::optional<Error>(result.error())); });
}

void WebView::callAsyncJavaScript(const std::string& functionBody, const Value::Dictionary& arguments,
                                  std::optional<std::string> frameID, ContentWorldPtr world,
                                  std::function<void(Result<Value>)> completion) {
    callAsyncJavaScript(functionBody, arguments, {}, std::move(frameID), std::move(world), std::move(completion));
}

void WebView::callAsyncJavaScript(const std::string& functionBody, const Value::Dictionary& arguments,
                                  const std::map<std::string, ElementHandle>& elements, std::optional<std::string> frameID,
                                  ContentWorldPtr world, std::function<void(Result<Value>)> completion) {
    auto done = onMain(std::move(completion));
    auto e = functionEvaluation(functionBody, {}, arguments, elements, frameID, world);
    if (!e) return done(e.error());
    page_->evaluate(std::move(*e), std::move(done));
}

void WebView::callAsyncJavaScriptForHandles(const std::string& functionBody, const Value::Dictionary& arguments,
                                            std::optional<std::string> frameID, ContentWorldPtr world,
                                            std::function<void(Result<ScriptHandlesAnswer>)> completion) {
    auto done = onMain(std::move(completion));
    // Handles are given out only in a world whose configuration allows them. A null world, which
    // elsewhere means the page's own, is refused too.
    if (!world || !world->configuration().allowJSHandleCreation)
        return done(makeWebEngineError(WebEngineError::InvalidArgument, "The content world does not allow script handles"));
    // `createJSHandle` becomes the function's first parameter. It is passed as a leading name so
    // that an argument called the same is refused instead of hiding it.
    auto e = functionEvaluation(functionBody, {"createJSHandle"}, arguments, {}, frameID, world);
    if (!e) return done(e.error());
    // The id is captured by value and not through `this`, as the answer may come after the view
    // has gone.
    page_->evaluateForHandles(std::move(*e), [done, id = id_](Result<ScriptHandlesAnswer> answer) {
        if (answer && answer->handles)
            for (auto& element : *answer->handles) element.webViewID = id;
        done(std::move(answer));
    });
}

// Builds the source and the arguments of an async function call. Names are joined in the order
// leading, arguments, elements, and the values are gathered in the same loops, because they are
// matched by position. Leading createJSHandle, an argument a = 1 and an element el with node 7
// give the parameters "createJSHandle,a,el", the JSON [1] and the element list [7].
Result<Evaluation> WebView::functionEvaluation(const std::string& functionBody, const std::vector<std::string>& leadingParameters,
                                               const Value::Dictionary& arguments, const std::map<std::string, ElementHandle>& elements,
                                               const std::optional<std::string>& frameID, const ContentWorldPtr& world) const {
    std::string parameters;
    std::set<std::string> taken(leadingParameters.begin(), leadingParameters.end());
    auto addParameter = [&](const std::string& name) {
        // Names are pasted into the source text, so one that is no identifier could end the
        // parameter list and become code. A refused name adds nothing to `parameters`.
        if (!isValidScriptMessageHandlerName(name)) return false;
        if (!parameters.empty()) parameters += ",";
        parameters += name;
        return true;
    };
    for (const auto& name : leadingParameters) addParameter(name);
    Value::Array values;
    for (const auto& [name, value] : arguments) {
        if (taken.count(name) || !addParameter(name))
            return makeWebEngineError(WebEngineError::InvalidArgument, "An argument name is not a JavaScript identifier");
        values.push_back(value);
    }
    Evaluation e;
    for (const auto& [name, element] : elements) {
        // An element's name must differ from the leading names and from the arguments, since two
        // equal parameters would hide one of the values.
        if (arguments.count(name) || taken.count(name) || !addParameter(name))
            return makeWebEngineError(WebEngineError::InvalidArgument, "An element's name is not a JavaScript identifier of its own");
        // A handle of another view, or of another frame, would name some other page's node.
        bool sameFrame = frameID ? element.frameID == *frameID : element.isInMainFrame;
        if (element.webViewID != id_ || !sameFrame)
            return makeWebEngineError(WebEngineError::InvalidArgument, "An element is not of this web view's frame");
        e.elementArguments.push_back(element.nodeID);
    }
    auto encoded = json::encode(Value(std::move(values)));
    if (!encoded) return makeWebEngineError(WebEngineError::InvalidArgument, "An argument cannot be passed to a script");
    e.frameID = frameID.value_or("");
    e.worldName = worldName(world);
    // The line break before the closing brace keeps a body that ends in a line comment from
    // commenting the brace out.
    e.source = "async function(" + parameters + "){\n" + functionBody + "\n}";
    e.isFunction = true;
    e.argumentsJSON = std::move(*encoded);
    return e;
}

void WebView::elementAtPoint(double x, double y, std::function<void(Result<std::optional<ElementHandle>>)> completion) {
    elementAtPoint(x, y, HitTestOptions{}, std::move(completion));
}

void WebView::elementAtPoint(double x, double y, const HitTestOptions& options, std::function<void(Result<std::optional<ElementHandle>>)> completion) {
    auto done = onMain(std::move(completion));
    page_->elementAtPoint(x, y, options, [done, id = id_](Result<std::optional<ElementHandle>> found) {
        // Finding nothing at the point is a success with an empty optional; only a real element
        // gets the view's id, without which later calls would refuse it as belonging to another
        // view.
        if (found && *found) (*found)->webViewID = id;
        done(std::move(found));
    });
}

void WebView::elementHandlesForSelector(const std::string& selectors, std::optional<std::string> frameID,
                                        std::function<void(Result<std::vector<ElementHandle>>)> completion) {
    auto done = onMain(std::move(completion));
    // The selector is run in the engine's world and not in the page's, so globals that the page's
    // scripts have changed are not what it meets there.
    page_->elementsMatching(frameID.value_or(""), kEngineWorldName, selectors, [done, id = id_](Result<std::vector<ElementHandle>> found) {
        if (found)
            for (auto& element : *found) element.webViewID = id;
        done(std::move(found));
    });
}

void WebView::elementHandlesThroughShadowRoots(const std::vector<std::string>& levels, std::size_t limit,
                                               std::function<void(Result<std::vector<ElementHandle>>)> completion) {
    auto done = onMain(std::move(completion));
    page_->elementsThroughShadowRoots(levels, limit, [done, id = id_](Result<std::vector<ElementHandle>> found) {
        if (found)
            for (auto& element : *found) element.webViewID = id;
        done(std::move(found));
    });
}

void WebView::frameRect(std::optional<std::string> frameID, std::function<void(Result<Rect>)> completion) {
    page_->frameRect(frameID.value_or(""), onMain(std::move(completion)));
}

void WebView::pageRectOnScreen(std::function<void(Result<Rect>)> completion) {
    page_->pageRectOnScreen(onMain(std::move(completion)));
}

void WebView::convertRectToView(Rect rect, std::optional<std::string> frameID, std::function<void(Result<Rect>)> completion) {
    frameRect(std::move(frameID), [rect, completion = std::move(completion)](Result<Rect> frame) {
        if (!frame) return completion(frame.error());
        // Only shifts the rectangle by the frame's origin and keeps its size. A rectangle at 5,5
        // of 50 by 20 in a frame at 10,200 becomes 15,205 of 50 by 20.
        completion(Rect{frame->x + rect.x, frame->y + rect.y, rect.width, rect.height});
    });
}

void WebView::viewGeometry(std::function<void(Result<ViewGeometry>)> completion) {
    std::weak_ptr<WebView> weak = weak_from_this();
    page_->viewGeometry(onMain<Result<ViewGeometry>>([weak, completion = std::move(completion)](Result<ViewGeometry> geometry) {
        // The answer is stored only if the view still exists, but the caller is answered either
        // way. The lock ends with this block, so the completion may call the view.
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->viewGeometry_ = geometry;
        }
        completion(std::move(geometry));
    }));
}

std::optional<Result<ViewGeometry>> WebView::knownViewGeometry() const {
    std::lock_guard lock(mutex_);
    // None means that no geometry has been asked for or reported yet; an error inside the result
    // means that the last attempt failed.
    return viewGeometry_;
}

void WebView::frames(std::function<void(Result<std::vector<FrameInfo>>)> completion) {
    // The wrapper below calls `completion` without a check, so an empty one is handed to `onMain`,
    // which replaces it with a function that does nothing.
    if (!completion) return page_->frames(onMain(std::move(completion)));
    page_->frames(onMain<Result<std::vector<FrameInfo>>>([weak = weak_from_this(), completion = std::move(completion)](Result<std::vector<FrameInfo>> frames) {
        if (frames)
            for (auto& frame : *frames) frame.webView = weak;
        completion(std::move(frames));
    }));
}

namespace {

// A text the main frame's document gives the engine's world (none: "").
void documentText(PageBackend& page, std::string source, std::function<void(Result<std::string>)> completion) {
    Evaluation e;
    e.worldName = kEngineWorldName;
    e.source = std::move(source);
    auto done = onMain(std::move(completion));
    page.evaluate(std::move(e), [done](Result<Value> value) {
        if (!value) return done(value.error());
        // A document can answer something other than text, null for example; that counts as an
        // empty text and not as an error.
        const std::string* text = value->asString();
        done(text ? *text : std::string());
    });
}

}  // namespace

void WebView::title(std::function<void(Result<std::string>)> completion) { documentText(*page_, "document.title", std::move(completion)); }

void WebView::pageText(std::function<void(Result<std::string>)> completion) {
    // A document without a body, such as plain XML, falls back to the root element's text, and one
    // without a root gives ''.
    documentText(*page_, "document.body ? document.body.innerText : (document.documentElement ? document.documentElement.textContent : '')",
                 std::move(completion));
}

namespace {

// One plain path component: never a way out of the folder it is written in.
bool isPlainFileName(const std::string& name) {
    // "page.html" and "a..b" pass; "..", "a/b" and "" do not. A NUL is refused because system
    // calls end a path there, so the file written would have another name than the one checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

Status writeFile(const std::filesystem::path& path, const void* bytes, std::size_t size) {
    std::ofstream out(path, std::ofstream::binary | std::ofstream::trunc);
    if (out) out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    // Closing flushes what is still buffered, so a full disk may show only here; the stream is
    // therefore tested after it. Existing files are overwritten, and a failure can leave a partly
    // written one behind. EIO stands in when the failed stream set no errno.
    if (out) out.close();
    if (!out) return posixError(errno ? errno : EIO, "write", path);
    return Status::success();
}

}  // namespace

void WebView::createWebArchive(const WebArchiveConfiguration& configuration, std::function<void(Status)> completion) {
    auto done = onMain(std::move(completion));
    if (!isPlainFileName(configuration.suggestedFileName))
        return done(makeWebEngineError(WebEngineError::InvalidArgument, "The file name is not a plain file name"));
    std::filesystem::path mainFile = configuration.directory / configuration.suggestedFileName;
    // For "page.html" the folder is "page_files". The engine gets this name along with the
    // request, and the same name is used below when the resources are written.
    std::string folder = mainFile.stem().string() + "_files";
    std::filesystem::path directory = configuration.directory;
    page_->archive(configuration.excludedElementNames, folder, [done, directory, mainFile, folder](Result<PageArchive> archive) {
        if (!archive) return done(archive.error());
        // Written off the engine's thread and off the main queue.
        dispatch::Queue::global()->async([done, directory, mainFile, folder, archive = std::move(*archive)] {
            // All names are checked before the first write, so one bad name leaves nothing on
            // disk.
            for (const auto& resource : archive.resources)
                if (!isPlainFileName(resource.fileName))
                    return done(makeWebEngineError(WebEngineError::Unknown, "The engine named a subresource file badly"));
            // The main file comes first, and the folder is made only when there are resources to
            // put in it.
            if (auto s = writeFile(mainFile, archive.html.data(), archive.html.size()); !s) return done(s);
            if (archive.resources.empty()) return done(Status::success());
            std::error_code ec;
            // A folder that is already there is no error, so an archive can be saved again over an
            // earlier one.
            std::filesystem::create_directory(directory / folder, ec);
            if (ec) return done(posixError(ec.value(), "mkdir", directory / folder));
            // Stops at the first file that fails; those written before it stay.
            for (const auto& resource : archive.resources)
                if (auto s = writeFile(directory / folder / resource.fileName, resource.data.data(), resource.data.size()); !s) return done(s);
            done(Status::success());
        });
    });
}

void WebView::setOverrideDeviceScaleFactor(std::optional<double> factor) {
    // A scale that is not a positive number would leave the page undrawable: the engine's own.
    if (factor && !(std::isfinite(*factor) && *factor > 0)) factor.reset();
    // Remembered for `setFrame`, which has to repeat the scale whenever the size changes. A factor
    // of 0, -1 or NaN has become none above, which takes an earlier override off.
    overrideDeviceScaleFactor_ = factor;
    if (factor) page_->setViewMetrics(frame_.width, frame_.height, *factor);
    else page_->setViewSize(frame_.width, frame_.height);
}

void WebView::takeSnapshot(std::function<void(Result<Data>)> completion) { takeSnapshot(SnapshotConfiguration{}, std::move(completion)); }

void WebView::takeSnapshot(const SnapshotConfiguration& configuration, std::function<void(Result<Data>)> completion) {
    // A handle of another view would name some other page's node.
    if (configuration.element && configuration.element->webViewID != id_)
        return onMain(std::move(completion))(makeWebEngineError(WebEngineError::InvalidArgument, "An element is not of this web view"));
    // The checks before the page is asked also refuse NaN and infinity. A comparison such as `> 0`
    // would let infinity through on its own, hence `isfinite`.
    if (configuration.width && !(std::isfinite(*configuration.width) && *configuration.width > 0))
        return onMain(std::move(completion))(makeWebEngineError(WebEngineError::InvalidArgument, "A snapshot's width is not a positive number"));
    if (configuration.rect && configuration.element)
        return onMain(std::move(completion))(makeWebEngineError(WebEngineError::InvalidArgument, "A snapshot is of a rectangle or of an element"));
    if (const auto& rect = configuration.rect;
        rect && !(std::isfinite(rect->x) && std::isfinite(rect->y) && std::isfinite(rect->width) && std::isfinite(rect->height) &&
                  rect->width > 0 && rect->height > 0))
        return onMain(std::move(completion))(makeWebEngineError(WebEngineError::InvalidArgument, "A snapshot's rectangle is empty"));
    page_->snapshot(configuration, onMain(std::move(completion)));
}

void WebView::getApplicationManifest(std::function<void(Result<ApplicationManifestPtr>)> completion) {
    auto done = onMain(std::move(completion));
    // Read before the page is asked, so the manifest is parsed against the document of the moment
    // of the call, even if another one commits meanwhile.
    std::optional<URL> document = URL::parse(url());
    page_->applicationManifest([done, document](Result<std::optional<ManifestSource>> source) mutable {
        if (!source) return done(source.error());
        // A page without a manifest is a success with a null pointer, which callers must tell
        // apart from an error.
        if (!*source) return done(ApplicationManifestPtr());
        done(ApplicationManifest::fromJSON((*source)->json, URL::parse((*source)->manifestURL), document));
    });
}

void WebView::loadImage(const URL& url, imaging::Size sizeConstraint, std::int64_t byteLimit, std::function<void(Result<imaging::ImagePtr>)> completion) {
    constexpr std::size_t kLargestImage = 16 << 20;
    auto done = onMain(std::move(completion));
    // A negative limit means the largest, 16 << 20 or 16,777,216 bytes, and a greater one is cut
    // to that. Testing the sign first matters, as -1 turned into a size_t would be a huge number.
    std::size_t limit = byteLimit < 0 ? kLargestImage : std::min<std::size_t>(std::size_t(byteLimit), kLargestImage);
    page_->loadResource(url.absoluteString(), limit, [done, sizeConstraint](Result<Data> body) mutable {
        if (!body) return done(body.error());
        auto image = imaging::Image::withData(*body);
        if (!image) return done(makeWebEngineError(WebEngineError::Unknown, "The resource is not an image"));
        imaging::Size size = image->size();
        // The constraint counts only when both of its sides are positive, and it only shrinks: an
        // image that already fits is returned as it was decoded.
        if (sizeConstraint.width > 0 && sizeConstraint.height > 0 && (size.width > sizeConstraint.width || size.height > sizeConstraint.height)) {
            // The smaller ratio keeps the proportions. A 400 by 200 image under 100 by 100 has
            // ratios 0.25 and 0.5 and becomes 100 by 50. For 1000 by 2 the height would round down
            // to 0, so each side is kept at 1 or more.
            double scale = std::min(sizeConstraint.width / size.width, sizeConstraint.height / size.height);
            int w = std::max(1, int(size.width * scale)), h = std::max(1, int(size.height * scale));
            image = imaging::Image::withBitmap(imaging::unpremultiplied(imaging::drawScaled(*image->decodedBitmap(), w, h)));
        }
        done(std::move(image));
    });
}

namespace {

// Image bytes a page is given to decode, at most: as much as `loadImage` reads.
constexpr std::size_t kLargestEncodedImage = std::size_t{16} << 20;
// Either side of a decoded image, at most: the page answers the whole image, which this process
// then reads, so a larger one is refused.
constexpr int kLargestDecodedSide = 8192;
// A renderer that is busy or hung answers no image after this.
constexpr auto kImageDecodingDeadline = std::chrono::seconds(20);

}  // namespace

void WebView::decodeImageData(const Data& data, std::function<void(Result<imaging::ImagePtr>)> completion) {
    auto done = onMain(std::move(completion));
    // Both refusals come before the timer is set and before the page is given anything.
    if (data.empty()) return done(makeWebEngineError(WebEngineError::Unknown, "The data is not an image"));
    if (data.size() > kLargestEncodedImage) return done(makeWebEngineError(WebEngineError::InvalidArgument, "The image data is too large"));
    // The page's answer or the deadline, whichever comes first; the completion (and what it
    // holds) is let go as soon as one of them came.
    struct Pending {
        std::mutex mutex;
        std::function<void(Result<imaging::ImagePtr>)> done;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    auto finish = [pending](Result<imaging::ImagePtr> image) {
        std::function<void(Result<imaging::ImagePtr>)> answer;
        {
            std::lock_guard lock(pending->mutex);
            // The first caller takes the completion and the later one finds nullptr. It is called
            // after the lock is released, so that no caller's code runs under it.
            answer = std::exchange(pending->done, nullptr);
        }
        if (answer) answer(std::move(image));
    };
    // The timer is not cancelled when the page answers in time. It still fires, finds the
    // completion gone and does nothing; until then it keeps only the small `Pending` object alive.
    dispatch::Queue::main()->after(kImageDecodingDeadline, [finish] {
        finish(makeWebEngineError(WebEngineError::TimedOut, "The page did not decode the image in time"));
    });
    page_->decodeImage(data, kLargestDecodedSide, [finish](Result<Data> png) {
        if (!png) return finish(png.error());
        // The PNG comes from the renderer that read outside bytes: its size is checked before
        // this process reads it.
        auto size = imaging::encodedPixelSize(*png);
        // A size that cannot be read, a side above 8192 and bytes that do not decode all end as a
        // null image and share the error below.
        auto image = size && size->width <= kLargestDecodedSide && size->height <= kLargestDecodedSide ? imaging::Image::withData(*png) : nullptr;
        if (!image) return finish(makeWebEngineError(WebEngineError::Unknown, "The page answered no decoded image"));
        finish(std::move(image));
    });
}

std::string WebView::standardUserAgentWithApplicationName(const std::string& applicationName) {
    std::string agent = WebsiteDataStore::nonPersistentDataStore()->engine()->userAgent();
    // With one part empty the other is returned alone, without a stray space. "Engine/1" and
    // "App/2" give "Engine/1 App/2".
    if (agent.empty() || applicationName.empty()) return agent.empty() ? applicationName : agent;
    return agent + " " + applicationName;
}

DataTaskPtr WebView::dataTaskWithURL(const URL& url) { return std::make_shared<DataTask>(page_, url); }

void WebView::rawCommand(const std::string& method, const std::string& paramsJSON, std::function<void(Result<std::string>)> completion) {
    page_->rawCommand(method, paramsJSON, onMain(std::move(completion)));
}

void WebView::performExtensionAction(const std::string& identifier, std::function<void(Result<bool>)> completion) {
    page_->performExtensionAction(identifier, onMain(std::move(completion)));
}

void WebView::extensionActionState(const std::string& identifier, std::function<void(Result<std::optional<ExtensionActionState>>)> completion) {
    page_->extensionActionState(identifier, onMain(std::move(completion)));
}

void WebView::handleScriptMessage(RawScriptMessage raw) {
    // The envelope comes from a page: untrusted. It is parsed as data with tight limits and
    // routed only to a handler registered in the very world that posted it.
    if (raw.payload.size() > kMaxScriptMessageBytes) {
        webLog().error("Dropped a script message of {} bytes", {log::Pub(raw.payload.size())});
        return;
    }
    DecodeLimits limits;
    limits.maxDepth = 64;
    limits.maxInputBytes = kMaxScriptMessageBytes;
    limits.maxElements = 100000;
    auto decoded = json::decode(raw.payload, limits);
    const Value* handlerName = decoded ? decoded->find("h") : nullptr;
    const Value* replyID = decoded ? decoded->find("i") : nullptr;
    const Value* body = decoded ? decoded->find("b") : nullptr;
    // The envelope needs a handler name "h", a positive reply id "i" and a body "b", which may be
    // null but has to be present. {"h":"save","i":3,"b":{"x":1}} goes to the handler "save" and
    // answers reply 3. Without a valid id there is no promise to reject, so the message is only
    // logged.
    if (!handlerName || !handlerName->asString() || !replyID || !replyID->asInt64() || *replyID->asInt64() <= 0 || !body) {
        webLog().error("Dropped a malformed script message");
        return;
    }
    // Created before routing, so that each path below either settles it or drops it, and a drop
    // rejects the page's promise.
    auto reply = std::make_shared<ReplyOnce>(page_, raw.contextID, *replyID->asInt64());
    if (handlerName->asString()->empty()) {
        // The empty name is the engine's own submit notification, posted only by the AutoFill
        // button script of a world told of submissions; no handler can have that name.
        reply->settle(Value());
        for (auto& entry : configuration_.userContentController->formSubmissionHandlers()) {
            // Handlers registered for other worlds are passed over. Several of the same world may
            // be called, unlike below, where one handler takes the message.
            if (worldName(entry.world) != raw.worldName) continue;
            raw.frame.webView = weak_from_this();
            entry.handler->willSubmitForm({*body, entry.world, raw.frame, weak_from_this()});
        }
        return;
    }
    std::optional<UserContentController::HandlerEntry> entry;
    for (auto& candidate : configuration_.userContentController->scriptMessageHandlers()) {
        // Name and world must both match, so a page script cannot reach a handler of an isolated
        // world by knowing its name. The entry is copied, and the callback below works on that
        // copy.
        if (candidate.name == *handlerName->asString() && worldName(candidate.world) == raw.worldName) entry = candidate;
    }
    if (!entry) {
        reply->settle(makeWebEngineError(WebEngineError::InvalidArgument, "No such message handler"));
        return;
    }
    raw.frame.webView = weak_from_this();
    ScriptMessage message{entry->name, *body, entry->world, raw.frame, weak_from_this()};
    if (entry->handler) {
        // A plain handler has no say in the reply: once it returns, the promise settles with an
        // empty value.
        entry->handler->didReceiveScriptMessage(message);
        reply->settle(Value());
    } else {
        // A reply handler may keep this function and answer later from any thread. Its first
        // answer counts, and letting the function go unused rejects the promise.
        entry->replyHandler->didReceiveScriptMessage(message, [reply](Result<Value> r) { reply->settle(std::move(r)); });
    }
}

}  // namespace outside::webengine
