// Fetches a page's web app manifest once and shares the answer among every caller; and
// downloads the icons a web app made from the page may use (the manifest's own, the page's
// touch icons and favicons, the site's fallback icons) and records on the manifest which set it
// carries.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Outside/WebEngine/ApplicationManifest.h"
#include "Outside/WebEngine/LinkIconParameters.h"
#include "Outside/WebEngine/WebView.h"

class KRTApplicationManifestFetcher {
public:
    using ManifestHandler = std::function<void(outside::webengine::ApplicationManifestPtr)>;

    explicit KRTApplicationManifestFetcher(std::weak_ptr<outside::webengine::WebView> webView) : webView_(std::move(webView)) {}
    KRTApplicationManifestFetcher(const KRTApplicationManifestFetcher&) = delete;
    KRTApplicationManifestFetcher& operator=(const KRTApplicationManifestFetcher&) = delete;

    // Asks the web view once; callers before the answer wait for it and are answered in the
    // order they came; later callers are answered at once. A web view that is gone, or that
    // fails to answer, answers none.
    void getApplicationManifest(ManifestHandler completionHandler);

    static void downloadImagesForManifest(const outside::webengine::ApplicationManifestPtr& manifest,
                                          const std::vector<outside::webengine::LinkIconParameters>& linkIconParameters,
                                          const outside::webengine::WebViewPtr& usingWebView, ManifestHandler withCompletionHandler);

    // The largest number among the icon's sizes ("48x48" reads as 48; only decimal digits
    // count, so "inf" or "0x200" read as 0), 0 without one.
    static double _longestEdgeForIcon(const outside::webengine::ApplicationManifestIcon& icon);
    // The purpose of the largest icon (the more specific purpose among equals); 1 for none.
    static std::int64_t _preferredPurposeForIcons(const std::vector<outside::webengine::ApplicationManifestIcon>& icons);
    // Maskable over monochrome over any.
    static std::int64_t _primaryPurposeForPurposes(const std::vector<std::int64_t>& purposes);

private:
    void finish(outside::webengine::ApplicationManifestPtr manifest);

    std::vector<ManifestHandler> completionHandlers_;
    outside::webengine::ApplicationManifestPtr manifest_;
    std::weak_ptr<outside::webengine::WebView> webView_;
    // 0 idle, 1 fetching, 2 fetched; only ever moves forward.
    std::int64_t state_ = 0;
    // What a pending answer holds: it reaches the fetcher only while this lives.
    std::shared_ptr<KRTApplicationManifestFetcher*> alive_ = std::make_shared<KRTApplicationManifestFetcher*>(this);
};
