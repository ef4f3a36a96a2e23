// What happens to the banner a search engine's result page may show to promote another browser
// or the engine's own app: one state per web view, from the banner's appearance to its
// acceptance (the person pressed inside it and followed it into the app, in either order, the
// navigation first only when the press follows within half a second) or its dismissal (gone and
// not followed within half a second by anything else). Appearance, acceptance and dismissal go
// to the search-engine-banner log and to the analytics logger.
//
// Main queue only; the delayed decisions hold the state and the tracker weakly.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "Outside/Base/URL.h"
#include "Outside/WebEngine/WebView.h"

using KRTSearchEngineBannerCategory = std::int64_t;
inline constexpr KRTSearchEngineBannerCategory KRTSearchEngineBannerCategoryOther = 0;
inline constexpr KRTSearchEngineBannerCategory KRTSearchEngineBannerCategoryGoogleApp = 1;
inline constexpr KRTSearchEngineBannerCategory KRTSearchEngineBannerCategoryChrome = 2;

// The engine's own domain, whose "/chrome" pages are the browser's download pages.
inline constexpr const char* KRTSearchEngineBannerEngineDomain = "google.com";

class KRTSearchEngineBannerState {
public:
    KRTSearchEngineBannerCategory category = 0;
    bool interacted = false;
    bool resolved = false;
    std::uint64_t generation = 0;
    bool hasPendingNavigation = false;
    KRTSearchEngineBannerCategory pendingNavigationCategory = 0;
};

class KRTSearchEngineBannerActivityTracker : public std::enable_shared_from_this<KRTSearchEngineBannerActivityTracker> {
public:
    using WebViewPtr = std::shared_ptr<outside::webengine::WebView>;

    static const std::shared_ptr<KRTSearchEngineBannerActivityTracker>& sharedTracker();
    static KRTSearchEngineBannerCategory promoCategoryForNavigationURL(const std::optional<outside::URL>& url);
    static const char* logName(KRTSearchEngineBannerCategory category);

    void bannerDidAppearInWebView(const WebViewPtr& webView, KRTSearchEngineBannerCategory category);
    void bannerWasInteractedInWebView(const WebViewPtr& webView);
    void noteAppNavigationInWebView(const WebViewPtr& webView, KRTSearchEngineBannerCategory category);
    void bannerDidDismissInWebView(const WebViewPtr& webView);
    void resetForWebView(const WebViewPtr& webView);

    void reportBannerAppearanceWithCategory(KRTSearchEngineBannerCategory category, bool signedIn);
    void reportAcceptedWithCategory(KRTSearchEngineBannerCategory category);
    void reportDismissedWithCategory(KRTSearchEngineBannerCategory category);

    // The state of a web view, for tests; null when it has none.
    std::shared_ptr<KRTSearchEngineBannerState> stateForWebView(const WebViewPtr& webView);

private:
    // Entries whose web view has gone are dropped on every access.
    struct Entry {
        std::weak_ptr<outside::webengine::WebView> webView;
        std::shared_ptr<KRTSearchEngineBannerState> state;
    };
    std::map<const outside::webengine::WebView*, Entry> statesByWebView_;
};
