// The page controller of the touch icon fetch's off-screen pages, in the page's content process:
// it lets only the page's document load, without cookies, and tells the fetch operation the icon
// URLs the page declares once the document has loaded and again once its onload handlers ran
// (scripts often add icon links then).
//
// Not thread-safe: the content process's main thread, like the engine's load events.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Outside/Base/URL.h"
#include "Panemoor/WebViewHelpers/WebView/KRTWebProcessPlugIn.h"

namespace panemoor {

// The interface under which the fetch operation exports its observer to the page's bundle.
inline constexpr std::string_view KRTTouchIconObserverInterfaceName = "KRTTouchIconObserver";

// What the fetch operation hears from its page.
class KRTTouchIconObserver {
public:
    virtual ~KRTTouchIconObserver() = default;
    virtual void didFetchTouchIconURLs(std::vector<outside::URL> touchIconURLs, std::vector<outside::URL> fallbackTouchIconURLs,
                                       std::vector<outside::URL> faviconURLs, std::vector<outside::URL> fallbackFaviconURLs,
                                       outside::URL pageURL) = 0;
};

class KRTTouchIconWebProcessPlugInPageController : public KRTWebProcessPlugInPageController {
public:
    using BrowserContextControllerRef = const std::shared_ptr<outside::webengine::WebProcessPlugInBrowserContextController>&;

    // The observer exported for this page; looked up on first use and kept. None while nothing
    // is exported.
    std::shared_ptr<KRTTouchIconObserver> touchIconObserver();
    std::uint64_t mainFrameMainResourceId() const { return mainFrameMainResourceId_; }

    void didInitiateLoadForResource(BrowserContextControllerRef, const outside::webengine::WebProcessPlugInFrame& frame,
                                    std::uint64_t resourceIdentifier, const outside::webengine::WebProcessPlugInRequest&,
                                    bool pageIsProvisionallyLoading) override;
    std::optional<outside::webengine::WebProcessPlugInRequest> willSendRequestForResource(
        BrowserContextControllerRef, const outside::webengine::WebProcessPlugInFrame& frame, std::uint64_t resourceIdentifier,
        outside::webengine::WebProcessPlugInRequest request, bool isRedirect) override;
    void didFinishDocumentLoadForFrame(BrowserContextControllerRef, const outside::webengine::WebProcessPlugInFrame& frame) override;
    void didHandleOnloadEventsForFrame(BrowserContextControllerRef, const outside::webengine::WebProcessPlugInFrame& frame) override;

private:
    friend class KRTWebProcessPlugInPageController;
    using KRTWebProcessPlugInPageController::KRTWebProcessPlugInPageController;

    void extractIconURLs(const outside::webengine::WebProcessPlugInFrame& frame);

    std::shared_ptr<KRTTouchIconObserver> touchIconObserver_;
    std::uint64_t mainFrameMainResourceId_ = 0;
    bool didRecieveDidHandleOnloadEventsForFrameCallback_ = false;
    bool shouldExtractIconsWhenRecievingDidHandleOnloadEventsForFrameCallback_ = false;
};

}  // namespace panemoor
