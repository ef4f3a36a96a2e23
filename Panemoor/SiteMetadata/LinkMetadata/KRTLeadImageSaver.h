// Finds the lead image of the page a web view shows and has the lead image cache registered
// with a site metadata manager fetch and store it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Outside/Base/Error.h"
#include "Outside/Base/URL.h"
#include "Outside/WebEngine/WebView.h"

class KRTSiteMetadataManager;

class KRTLeadImageSaver {
public:
    // The handler gets the lead image's URL once the cache holds its thumbnail, or an error in
    // the POSIX domain: 2 when the page cannot be read (no web view or nothing loaded), 5 when
    // reading it or fetching the image failed; neither URL nor error when the page declares no
    // image.
    using CompletionHandler = std::function<void(std::optional<outside::URL>, std::optional<outside::Error>)>;
    static void saveLeadImageFromWebView(const std::shared_ptr<outside::webengine::WebView>& webView,
                                         const std::shared_ptr<KRTSiteMetadataManager>& manager, CompletionHandler completionHandler);
};
