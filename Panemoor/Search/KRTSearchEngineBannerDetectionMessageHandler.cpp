/*
 * Turns the messages of a page script into calls on the shared banner activity tracker, and holds
 * the text of that script. The script looks for one banner per document and posts its appearance,
 * then at most one press and one dismissal; didReceiveScriptMessage tells them apart by "kind". An
 * appearance makes two tracker calls, the state first and the report second, because the report
 * waits for the cookies that show whether the person is signed in. The kind and category words in
 * the script and in the C++ code have to stay the same.
 */
#include "Panemoor/Search/KRTSearchEngineBannerDetectionMessageHandler.h"

#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"

namespace {

// A missing category, one that is not a string and an unknown word all give Other, so a message is
// not dropped for its category. The script's own "other" has no branch here and reaches the last
// return.
KRTSearchEngineBannerCategory categoryFromMessage(const outside::Value& body) {
    const outside::Value* category = body.find("category");
    const std::string* text = category ? category->asString() : nullptr;
    if (!text) return KRTSearchEngineBannerCategoryOther;
    if (*text == "chrome") return KRTSearchEngineBannerCategoryChrome;
    if (*text == "googleApp") return KRTSearchEngineBannerCategoryGoogleApp;
    return KRTSearchEngineBannerCategoryOther;
}

}  // namespace

// The static keeps one reference for the life of the process, and its first use is thread-safe by
// the language's rules for local statics.
std::shared_ptr<KRTSearchEngineBannerDetectionMessageHandler> KRTSearchEngineBannerDetectionMessageHandler::sharedInstance() {
    static const auto handler = std::make_shared<KRTSearchEngineBannerDetectionMessageHandler>();
    return handler;
}

bool KRTSearchEngineBannerDetectionMessageHandler::cookiesShowSignedIn(const std::vector<outside::webengine::HTTPCookie>& cookies,
                                                                       const std::string& host) {
    for (const auto& cookie : cookies) {
        // Only the name decides that a cookie is a sign-in cookie; its value and expiry are not
        // looked at.
        if (cookie.name != "SID" && cookie.name != "HSID" && cookie.name != "SSID" && cookie.name != "__Secure-1PSID") continue;
        std::string domain = cookie.domain;
        if (domain.starts_with(".")) domain.erase(0, 1);
        // The host is empty when the page's URL could not be read. An empty domain would equal it
        // and report the person as signed in.
        if (domain.empty()) continue;
        if (host == domain || (host.size() > domain.size() && host.ends_with("." + domain))) return true;
    }
    return false;
}

void KRTSearchEngineBannerDetectionMessageHandler::didReceiveScriptMessage(const outside::webengine::ScriptMessage& message) {
    // A body that is not a dictionary, or has no string "kind", is dropped without a trace.
    if (!message.body.isDictionary()) return;
    const outside::Value* kind = message.body.find("kind");
    if (!kind || !kind->isString()) return;
    const auto category = categoryFromMessage(message.body);
    // This is null once the web view has gone. The null is passed on to the tracker, and an
    // appearance is still reported, as not signed in.
    auto webView = message.webView.lock();
    const auto& tracker = KRTSearchEngineBannerActivityTracker::sharedTracker();
    if (*kind->asString() == "appearance") {
        tracker->bannerDidAppearInWebView(webView, category);
        auto store = webView ? webView->configuration().websiteDataStore : nullptr;
        // Without a store there are no cookies to ask for, so the report is made at once instead
        // of being lost.
        if (!store) {
            tracker->reportBannerAppearanceWithCategory(category, false);
            return;
        }
        // The host is copied before the request, so the cookies are judged against the page that
        // showed the banner even if the web view has moved on when they arrive.
        std::string host;
        if (auto url = outside::URL::parse(webView->url()); url && url->host()) host = *url->host();
        std::weak_ptr<KRTSearchEngineBannerActivityTracker> weak = tracker;
        store->httpCookieStore().getAllCookies([weak, host, category](std::vector<outside::webengine::HTTPCookie> cookies) {
            if (auto t = weak.lock()) t->reportBannerAppearanceWithCategory(category, cookiesShowSignedIn(cookies, host));
        });
    } else if (*kind->asString() == "interaction") {
        // The message's category is not passed here or for a dismissal; the tracker gets just the
        // web view.
        tracker->bannerWasInteractedInWebView(webView);
    } else if (*kind->asString() == "dismissed") {
        tracker->bannerDidDismissInWebView(webView);
    }
}

// A dialog labelled "promo_label_id" needs only to be visible; another dialog must also link to
// one of the apps. The category comes from such a link, else from the word "Chrome" in the text.
// With no banner at first, added nodes and aria-hidden changes are queued and searched in batches
// until 10 seconds after load. Once a banner is found the search ends. A removed ancestor counts
// as dismissal too, since the whole document is watched and isConnected turns false. The window
// flag makes a second run in the same document do nothing.
const std::string& lumora_searchEngineBannerDetectorScriptSource() {
    // Finds, once the document is parsed, a banner of the search engine's page that promotes
    // another browser or the engine's app, and reports its appearance, a press inside it and its
    // dismissal.
    static const std::string source = R"JS(
(function () {
  if (window.__lumoraSearchEngineBannerDetectorInstalled) return;
  window.__lumoraSearchEngineBannerDetectorInstalled = true;
  function post(kind, category) {
    try { lumora.messageHandlers.lumoraSearchEngineBannerDetection.postMessage({kind: kind, category: category}); } catch (e) {}
  }
  function linkCategory(href) {
    if (!href) return null;
    if (href.startsWith('googlechrome://') || (href.startsWith('intent://') && href.includes('scheme=googlechrome')) || href.includes('id535886823')) return 'chrome';
    if (href.startsWith('comgoogleapp://') || href.includes('id284815942')) return 'googleApp';
    return null;
  }
  function elementLinkCategory(element) {
    for (const a of element.querySelectorAll('a[href]')) {
      const c = linkCategory(a.getAttribute('href'));
      if (c) return c;
    }
    return null;
  }
  function shown(e) { return e.isConnected && e.getAttribute('aria-hidden') !== 'true'; }
  function styledVisible(e) { const s = getComputedStyle(e); return s.visibility !== 'hidden' && s.display !== 'none'; }
  function findBanner(root) {
    const dialogs = [];
    if (root.matches && root.matches('[role="dialog"]')) dialogs.push(root);
    if (root.querySelectorAll) dialogs.push(...root.querySelectorAll('[role="dialog"]'));
    for (const d of dialogs) {
      if (d.getAttribute('aria-labelledby') === 'promo_label_id') { if (shown(d) && styledVisible(d)) return d; continue; }
      if (shown(d) && elementLinkCategory(d) && styledVisible(d)) return d;
    }
    const blocks = [];
    if (root.matches && root.matches('[data-async-type="hpba"]')) blocks.push(root);
    if (root.querySelectorAll) blocks.push(...root.querySelectorAll('[data-async-type="hpba"]'));
    for (const b of blocks) {
      const box = b.getBoundingClientRect();
      if (shown(b) && b.children.length > 0 && styledVisible(b) && box.width > 0 && box.height > 0) return b;
    }
    return null;
  }
  let searchWatch = null, followWatch = null, endTimer = null, banner = null, category = null, interacted = false, dismissed = false;
  let searching = true;
  function onPress(event) {
    if (!interacted && !dismissed && banner && banner.contains(event.target)) { interacted = true; post('interaction', category); }
  }
  function stopAll() {
    if (searchWatch) searchWatch.disconnect();
    if (followWatch) followWatch.disconnect();
    if (endTimer) clearTimeout(endTimer);
    document.removeEventListener('pointerdown', onPress, true);
  }
  function follow(found) {
    banner = found;
    category = elementLinkCategory(found) || ((found.textContent || '').includes('Chrome') ? 'chrome' : 'other');
    post('appearance', category);
    document.addEventListener('pointerdown', onPress, true);
    followWatch = new MutationObserver(function (records) {
      const attributes = records.some(function (r) { return r.type === 'attributes'; });
      const still = attributes ? shown(banner) && styledVisible(banner) : shown(banner);
      if (!still && !dismissed) {
        dismissed = true;
        post('dismissed', category);
        followWatch.disconnect();
        document.removeEventListener('pointerdown', onPress, true);
      }
    });
    followWatch.observe(document, {childList: true, subtree: true});
    followWatch.observe(banner, {attributes: true, attributeFilter: ['aria-hidden', 'style', 'class', 'hidden']});
  }
  function start() {
    const first = findBanner(document.documentElement);
    if (first) { follow(first); return; }
    let queue = [], scheduled = false;
    function drain() {
      scheduled = false;
      if (!searching) { queue = []; return; }
      const batch = queue; queue = [];
      for (const e of batch) {
        const found = findBanner(e);
        if (found) { searching = false; searchWatch.disconnect(); follow(found); return; }
      }
    }
    searchWatch = new MutationObserver(function (records) {
      for (const r of records) {
        if (r.type === 'attributes') queue.push(r.target);
        for (const n of r.addedNodes || []) if (n.nodeType === 1) queue.push(n);
      }
      if (!scheduled && queue.length) {
        scheduled = true;
        if (window.requestIdleCallback) requestIdleCallback(drain, {timeout: 500}); else setTimeout(drain, 16);
      }
    });
    searchWatch.observe(document, {childList: true, subtree: true, attributes: true, attributeFilter: ['aria-hidden']});
    function endSearch() { searching = false; if (searchWatch) searchWatch.disconnect(); }
    function endSearchLater() { endTimer = setTimeout(endSearch, 10000); }
    if (document.readyState === 'complete') endSearchLater(); else window.addEventListener('load', endSearchLater, {once: true});
  }
  window.addEventListener('pagehide', stopAll, {once: true});
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, {once: true});
  else start();
  0;
})();
)JS";
    // The string is built once, so the reference stays valid after the call.
    return source;
}
