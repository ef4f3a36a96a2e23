/*
 * Runs apps' sign-ins as web pages and hands the callback URL or an error back through the
 * request. The two handler entry points hop to the main queue, where begin() records a Session in
 * sessions_ and loads its page, and end() takes it out again. A matched callback, a cancel and a
 * failed load all meet in end(), keyed by the request's UUID. serveAuthenticationSessions()
 * installs the handler and runs the main loop, using onChange to leave it when idle.
 */
#include "Hosts/Browser/BrowserAuthenticationSessions.h"

#include <iostream>

#include "Keystile/Authorization/HZWebAuthenticationSession.h"
#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/WebEngine/WebsiteDataStore.h"

namespace lumora::browser {

using outside::webengine::WebView;

namespace {

outside::Error controllerError(std::int64_t code, std::string description) {
    return outside::Error::withDescription(std::string(HZAuthenticationSessionControllerErrorDomain), code, std::move(description));
}

// How long the browser started for sessions stays after the last one ended, or without one.
constexpr auto kIdleExit = std::chrono::seconds(20);

}  // namespace

// One open sign-in: the request, its page and the page's navigation delegate. sessions_ owns it,
// so the way back to the owner is weak; a strong one would make a cycle.
struct BrowserAuthenticationSessions::Session : outside::webengine::NavigationDelegate {
    HZWebAuthenticationSessionRequest::Ref request;
    std::shared_ptr<WebView> view;
    std::weak_ptr<BrowserAuthenticationSessions> owner;

    // Ends the session if the address matches the callback; text that does not parse, or an owner
    // that is gone, changes nothing. end() may drop the last reference to this Session, so nothing
    // here may run after that call.
    void consider(const std::string& text) {
        auto url = outside::URL::parse(text);
        auto self = owner.lock();
        if (!url || !self || !request->callback()->matchesURL(*url)) return;
        self->end(request->UUID(), *url, std::nullopt);
    }
    // The address is checked when it is requested, before it commits, so a callback address need
    // not load to be matched.
    void didRequestNavigation(WebView&, const std::string& url) override { consider(url); }
    void didCommitNavigation(WebView& v) override { consider(v.url()); }
};

std::shared_ptr<BrowserAuthenticationSessions> BrowserAuthenticationSessions::make(std::filesystem::path profile) {
    return std::shared_ptr<BrowserAuthenticationSessions>(new BrowserAuthenticationSessions(std::move(profile)));
}

// A request without a callback is refused, and a callback of another type than CustomScheme passes
// without a look at the schemes. A custom scheme must equal a registered one, ignoring ASCII case:
// "MyApp" passes for an app that registered "myapp".
bool BrowserAuthenticationSessions::acceptsCallbackOf(const HZWebAuthenticationSessionRequest& request) {
    const auto& callback = request.callback();
    if (!callback) return false;
    if (callback->callbackType() != HZWebAuthenticationSessionCallback::CustomScheme) return true;
    if (!callback->customScheme()) return false;
    for (const auto& scheme : request.requestingAppSupportedSchemes()) {
        if (outside::equalsIgnoringASCIICase(scheme, *callback->customScheme())) return true;
    }
    return false;
}

void BrowserAuthenticationSessions::beginHandlingWebAuthenticationSessionRequest(const HZWebAuthenticationSessionRequest::Ref& request) {
    std::weak_ptr<BrowserAuthenticationSessions> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak, request] {
        if (auto self = weak.lock()) self->begin(request);
    });
}

// Posted to the same queue as the begin, so a cancel that follows its request finds the session
// there. If the session has ended already, end() does nothing.
void BrowserAuthenticationSessions::cancelWebAuthenticationSessionRequest(const HZWebAuthenticationSessionRequest::Ref& request) {
    std::weak_ptr<BrowserAuthenticationSessions> weak = weak_from_this();
    outside::dispatch::Queue::main()->async([weak, request] {
        if (auto self = weak.lock()) self->end(request->UUID(), std::nullopt, controllerError(kCanceledCode, "The sign-in page was closed."));
    });
}

void BrowserAuthenticationSessions::begin(const HZWebAuthenticationSessionRequest::Ref& request) {
    // A second begin for an open UUID is dropped; storing it would replace the first session,
    // whose page end() could then no longer close.
    if (sessions_.contains(request->UUID())) return;
    // A refused request is answered here and never enters sessions_, so onChange does not run for
    // it.
    if (!acceptsCallbackOf(*request)) {
        std::cerr << "lumora-browser: refusing a sign-in whose callback scheme the app has not registered\n";
        request->cancelWithError(controllerError(kSchemeNotRegisteredCode, "The app has not registered the callback's scheme."));
        return;
    }
    auto session = std::make_shared<Session>();
    session->request = request;
    session->owner = weak_from_this();
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = request->shouldUseEphemeralSession() ? outside::webengine::WebsiteDataStore::nonPersistentDataStore()
                                                                          : outside::webengine::WebsiteDataStore::persistentDataStore(profile_ / "WebsiteData");
    session->view = WebView::make({0, 0, 1024, 768}, std::move(configuration));
    session->view->setNavigationDelegate(session);
    // Recorded before the load starts, because consider() and the load's failure both reach the
    // session through end(), which looks it up here.
    sessions_[request->UUID()] = session;
    if (onChange) onChange(sessions_.size());
    // Single sign-on loads of this page act for the app that asked, when a single sign-on
    // extension process asked on its behalf.
    if (const auto& caller = request->callerAuditTokenData()) HZWebAuthenticationSession::handleSSOExtensionIdentifier(*caller);
    else HZWebAuthenticationSession::resetSSOExtensionIdentifier();
    std::weak_ptr<BrowserAuthenticationSessions> weak = weak_from_this();
    const auto uuid = request->UUID();
    auto view = session->view;
    // Holds the view strongly but the handler weakly, and names the session by UUID, so a status
    // that arrives after end() finds nothing to end.
    auto load = [weak, uuid, view, start = request->URL().absoluteString()] {
        view->load(start, [weak, uuid](outside::Status status) {
        auto self = weak.lock();
        if (!self || status.ok()) return;
        // A cancelled load does not count as a failure: the session stays open for its callback or
        // a cancel.
        if (status.error().is(outside::webengine::kWebEngineErrorDomain, static_cast<std::int64_t>(outside::webengine::WebEngineError::Cancelled))) return;
        auto error = controllerError(kLoadFailedCode, "The sign-in page could not be loaded.");
        error.setUnderlyingError(status.error());
        self->end(uuid, std::nullopt, error);
        });
    };
    if (request->additionalHeaderFields().empty()) return load();
    // The app's header fields go with every request of the page (the session checked them
    // against the forbidden names before sending them).
    outside::Value::Dictionary headers;
    for (const auto& [name, value] : request->additionalHeaderFields()) headers[name] = outside::Value(value);
    // A field X-App with the value 1 becomes {"headers":{"X-App":"1"}}. If the encoding fails, the
    // page loads without the fields.
    auto parameters = outside::json::encode(outside::Value(outside::Value::Dictionary{{"headers", outside::Value(std::move(headers))}}));
    if (!parameters) return load();
    // The load waits for the replies to both commands, so that the page's first request already
    // carries the fields. A failure to set them is logged and the page loads all the same.
    view->rawCommand("Network.enable", "{}", [view, parameters = *parameters, load](outside::Result<std::string>) {
        view->rawCommand("Network.setExtraHTTPHeaders", parameters, [load](outside::Result<std::string> set) {
            if (!set) std::cerr << "lumora-browser: the sign-in page loads without the app's header fields: " << set.error().localizedDescription() << "\n";
            load();
        });
    });
}

// A URL takes precedence over an error, and with neither the request is cancelled with
// kCanceledCode.
void BrowserAuthenticationSessions::end(const outside::UUID& uuid, std::optional<outside::URL> url, std::optional<outside::Error> error) {
    auto found = sessions_.find(uuid);
    if (found == sessions_.end()) return;  // ended already: only the first result counts
    // This copy keeps the session alive past the erase. Erasing comes before closing the page and
    // answering the request, so a call that comes back into end() for the same UUID stops at the
    // lookup.
    auto session = found->second;
    sessions_.erase(found);
    if (sessions_.empty()) HZWebAuthenticationSession::resetSSOExtensionIdentifier();
    session->view->setNavigationDelegate({});
    session->view->close();
    if (url) session->request->completeWithCallbackURL(*url);
    else session->request->cancelWithError(error.value_or(controllerError(kCanceledCode, "The sign-in page was closed.")));
    if (onChange) onChange(sessions_.size());
}

int serveAuthenticationSessions(const std::filesystem::path& profile) {
    HZWebAuthenticationSessionWebBrowserSessionManager::registerDefaultsForHZWASInSetupAssistantIfNeeded();
    auto sessions = BrowserAuthenticationSessions::make(profile);
    auto& manager = HZWebAuthenticationSessionWebBrowserSessionManager::sharedManager();
    manager.setSessionHandler(sessions);
    // Leaves once nothing has been open for kIdleExit.
    auto generation = std::make_shared<std::uint64_t>(0);
    // Each change of the count makes older timers stale. If the last session ends at generation 5,
    // its timer holds 5; a session opened before it fires raises the count to 6, and the timer
    // does nothing.
    auto scheduleExit = [generation] {
        const auto mine = ++*generation;
        outside::dispatch::Queue::main()->after(kIdleExit, [generation, mine] {
            if (*generation == mine) outside::dispatch::stopMain(0);
        });
    };
    sessions->onChange = [generation, scheduleExit](std::size_t open) {
        if (open == 0) scheduleExit();
        else ++*generation;
    };
    // Starts the first timer, so a browser that no request ever reaches leaves too.
    outside::dispatch::Queue::main()->async(scheduleExit);
    const int status = outside::dispatch::runMain(true);
    manager.setSessionHandler(nullptr);
    return status;
}

}  // namespace lumora::browser
