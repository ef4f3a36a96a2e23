/*
 * Works out whether a search engine banner in a web view was accepted or dismissed, and reports
 * the outcome to the log and to analytics. The appearance must be noted first, because the other
 * events do nothing without a state for the web view. Acceptance takes both an interaction and an
 * app navigation, in either order, while a dismissal is reported only after a short wait. Each
 * state carries a generation number that lets delayed callbacks notice newer events, and a
 * resolved flag that stops a second outcome.
 */
#include "Panemoor/Search/KRTSearchEngineBannerActivityTracker.h"

#include <chrono>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Enabled.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace {

// Serves both waits: how long a navigation waits for an interaction, and how long a dismissal can
// still be overtaken.
constexpr auto kDecisionDelay = std::chrono::milliseconds(500);

const outside::log::Handle& bannerLog() { return KRTLog::searchEngineBanner(); }

bool hasPart(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

}  // namespace

const std::shared_ptr<KRTSearchEngineBannerActivityTracker>& KRTSearchEngineBannerActivityTracker::sharedTracker() {
    static const auto tracker = std::make_shared<KRTSearchEngineBannerActivityTracker>();
    return tracker;
}

const char* KRTSearchEngineBannerActivityTracker::logName(KRTSearchEngineBannerCategory category) {
    switch (category) {
    case KRTSearchEngineBannerCategoryOther: return "other";
    case KRTSearchEngineBannerCategoryGoogleApp: return "googleApp";
    case KRTSearchEngineBannerCategoryChrome: return "chrome";
    default: return "unknown";
    }
}

// The first rule that fits wins. The app ids are looked for in the whole URL before the host is
// examined, so they count on any host and with any scheme. Without a URL, or when no rule fits,
// the category is "other".
KRTSearchEngineBannerCategory KRTSearchEngineBannerActivityTracker::promoCategoryForNavigationURL(const std::optional<outside::URL>& url) {
    if (!url) return KRTSearchEngineBannerCategoryOther;
    const std::string scheme = outside::asciiLowercase(url->scheme());
    const std::string& text = url->absoluteString();
    if (scheme == "googlechrome") return KRTSearchEngineBannerCategoryChrome;
    if (scheme == "comgoogleapp") return KRTSearchEngineBannerCategoryGoogleApp;
    if ((scheme == "intent" && hasPart(text, "scheme=googlechrome")) || hasPart(text, "id535886823")) return KRTSearchEngineBannerCategoryChrome;
    if (hasPart(text, "id284815942")) return KRTSearchEngineBannerCategoryGoogleApp;
    if ((scheme == "http" || scheme == "https") && url->host()) {
        const std::string host = outside::asciiLowercase(*url->host());
        const std::string domain = KRTSearchEngineBannerEngineDomain;
        // The added dot demands a true subdomain; a host that merely ends in the same letters does
        // not count.
        const bool ownHost = host == domain || host.ends_with("." + domain);
        const std::string path = url->path();
        // Accepts "/chrome" and "/chrome/x" but not "/chromebook". Such a page counts as a
        // promotion only with one of the two campaign markers in its query.
        if (ownHost && (path == "/chrome" || path.starts_with("/chrome/"))) {
            const std::string query = url->percentEncodedQuery().value_or("");
            return hasPart(query, "utm_medium=material-callout") || hasPart(query, "utm_campaign=search-int") ? KRTSearchEngineBannerCategoryChrome
                                                                                                                 : KRTSearchEngineBannerCategoryOther;
        }
    }
    return KRTSearchEngineBannerCategoryOther;
}

std::shared_ptr<KRTSearchEngineBannerState> KRTSearchEngineBannerActivityTracker::stateForWebView(const WebViewPtr& webView) {
    // The map is keyed by raw pointer, and a new web view can get the address of a destroyed one.
    // Removing expired entries before each lookup keeps it from inheriting the old state.
    std::erase_if(statesByWebView_, [](const auto& entry) { return entry.second.webView.expired(); });
    if (!webView) return nullptr;
    auto found = statesByWebView_.find(webView.get());
    return found == statesByWebView_.end() ? nullptr : found->second.state;
}

void KRTSearchEngineBannerActivityTracker::bannerDidAppearInWebView(const WebViewPtr& webView, KRTSearchEngineBannerCategory category) {
    if (!webView) return;
    // Called just to sweep out expired entries; the result is not needed.
    stateForWebView(webView);
    auto state = std::make_shared<KRTSearchEngineBannerState>();
    state->category = category;
    // A new appearance replaces the earlier state, so an unfinished decision about the previous
    // banner is not carried over.
    statesByWebView_[webView.get()] = Entry{webView, state};
}

void KRTSearchEngineBannerActivityTracker::bannerWasInteractedInWebView(const WebViewPtr& webView) {
    auto s = stateForWebView(webView);
    if (!s || s->resolved) return;
    s->interacted = true;
    // The navigation came first and is still waiting, so this interaction completes the pair. Its
    // category is reported, not the one noted when the banner appeared. Without a waiting
    // navigation, `interacted` stays set for noteAppNavigationInWebView to find.
    if (s->hasPendingNavigation) {
        s->hasPendingNavigation = false;
        s->resolved = true;
        ++s->generation;
        reportAcceptedWithCategory(s->pendingNavigationCategory);
    }
}

void KRTSearchEngineBannerActivityTracker::noteAppNavigationInWebView(const WebViewPtr& webView, KRTSearchEngineBannerCategory category) {
    auto s = stateForWebView(webView);
    if (!s || s->resolved) return;
    if (s->interacted) {
        s->resolved = true;
        ++s->generation;
        reportAcceptedWithCategory(category);
        return;
    }
    // Nobody has touched the banner yet, so the navigation is remembered for 500 ms. An
    // interaction after 300 ms makes it an acceptance; after 600 ms, with no other event between,
    // it finds nothing pending.
    s->hasPendingNavigation = true;
    s->pendingNavigationCategory = category;
    const auto generation = ++s->generation;
    std::weak_ptr<KRTSearchEngineBannerState> weak = s;
    outside::dispatch::Queue::main()->after(kDecisionDelay, [weak, generation] {
        auto state = weak.lock();
        // A second navigation raises the generation, say from 1 to 2, so the first callback,
        // holding 1, leaves the newer one pending.
        if (state && state->generation == generation) state->hasPendingNavigation = false;
    });
}

void KRTSearchEngineBannerActivityTracker::bannerDidDismissInWebView(const WebViewPtr& webView) {
    auto s = stateForWebView(webView);
    if (!s || s->resolved) return;
    // Raising the generation here lets a later event overtake the dismissal: if this makes it 3
    // and an app navigation makes it 4 within 500 ms, the callback holding 3 reports nothing.
    const auto generation = ++s->generation;
    const auto category = s->category;
    std::weak_ptr<KRTSearchEngineBannerState> weakState = s;
    std::weak_ptr<KRTSearchEngineBannerActivityTracker> weakTracker = weak_from_this();
    outside::dispatch::Queue::main()->after(kDecisionDelay, [weakState, weakTracker, generation, category] {
        auto state = weakState.lock();
        auto tracker = weakTracker.lock();
        if (!state || !tracker || state->resolved || state->generation != generation) return;
        state->resolved = true;
        tracker->reportDismissedWithCategory(category);
    });
}

void KRTSearchEngineBannerActivityTracker::resetForWebView(const WebViewPtr& webView) {
    auto s = stateForWebView(webView);
    if (!s) return;
    // An unresolved navigation that still waits for its interaction keeps its state through a
    // reset, so the interaction can still turn it into an acceptance. In other cases the state is
    // closed and removed.
    if (!s->hasPendingNavigation || s->resolved) {
        s->resolved = true;
        ++s->generation;
        statesByWebView_.erase(webView.get());
    }
}

void KRTSearchEngineBannerActivityTracker::reportBannerAppearanceWithCategory(KRTSearchEngineBannerCategory category, bool signedIn) {
    if (outside::log::isEnabled(bannerLog(), outside::log::Level::Default)) {
        bannerLog().notice("Search engine banner appeared (category: {}, signed in: {})",
                           {outside::log::Pub(logName(category)), outside::log::Pub(signedIn ? "yes" : "no")});
    }
    // Analytics hears of the appearance even when the log level is off; without a shared logger
    // this step is skipped.
    if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->didDetectSearchEngineBannerWithLinkToApp(category, signedIn);
}

void KRTSearchEngineBannerActivityTracker::reportAcceptedWithCategory(KRTSearchEngineBannerCategory category) {
    if (outside::log::isEnabled(bannerLog(), outside::log::Level::Default)) {
        bannerLog().notice("Search engine banner accepted (category: {})", {outside::log::Pub(logName(category))});
    }
    // The first argument tells the outcomes apart: 1 for accepted here, 0 for dismissed in
    // reportDismissedWithCategory.
    if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->didObserveSearchEngineBannerAction(1, category);
}

void KRTSearchEngineBannerActivityTracker::reportDismissedWithCategory(KRTSearchEngineBannerCategory category) {
    if (outside::log::isEnabled(bannerLog(), outside::log::Level::Default)) {
        bannerLog().notice("Search engine banner dismissed (category: {})", {outside::log::Pub(logName(category))});
    }
    if (auto logger = KRTAnalyticsLogger::sharedLogger()) logger->didObserveSearchEngineBannerAction(0, category);
}
