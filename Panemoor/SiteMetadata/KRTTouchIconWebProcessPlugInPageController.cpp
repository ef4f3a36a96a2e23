/*
 * Narrows a page to its main document and turns that document into icon reports for a remote
 * observer. The start of a main frame load records a resource identifier, and each later request
 * is checked against it, so the identifier has to be recorded before the document's request is
 * judged. Two flags, reset by each such load, settle whether the onload event calls for a second
 * extraction. An extraction chains two extractor queries and ends in one observer call, so the
 * observer may be called twice for one load.
 */
#include "Panemoor/SiteMetadata/KRTTouchIconWebProcessPlugInPageController.h"

#include "Outside/Marrowin/Support/URLFallbackIconExtras.h"
#include "Panemoor/SiteMetadata/Favicons/KRTMetadataExtractor.h"

namespace panemoor {

namespace {

// Drops a missing URL, so a fallback list holds only URLs that could be built and may be empty.
void touchIconPageAppend(std::vector<outside::URL>& list, std::optional<outside::URL> url) {
    if (url) list.push_back(std::move(*url));
}

}  // namespace

std::shared_ptr<KRTTouchIconObserver> KRTTouchIconWebProcessPlugInPageController::touchIconObserver() {
    // A lookup that yields nothing leaves the member null, so the next call tries again; callers
    // have to handle a null result.
    if (!touchIconObserver_ && browserContextController()) {
        touchIconObserver_ = browserContextController()->remoteObjectRegistry().remoteObjectProxyWithInterface<KRTTouchIconObserver>(
            std::string(KRTTouchIconObserverInterfaceName));
    }
    return touchIconObserver_;
}

void KRTTouchIconWebProcessPlugInPageController::didInitiateLoadForResource(BrowserContextControllerRef,
                                                                            const outside::webengine::WebProcessPlugInFrame& frame,
                                                                            std::uint64_t resourceIdentifier,
                                                                            const outside::webengine::WebProcessPlugInRequest&,
                                                                            bool pageIsProvisionallyLoading) {
    // Loads in subframes, and main frame loads outside the provisional phase, must not replace the
    // identifier, or the document's own requests would stop matching it.
    if (!frame.isMainFrame() || !pageIsProvisionallyLoading) return;
    mainFrameMainResourceId_ = resourceIdentifier;
    // Without this reset, an onload seen for the previous document would suppress the second
    // extraction for the new one.
    didRecieveDidHandleOnloadEventsForFrameCallback_ = false;
    shouldExtractIconsWhenRecievingDidHandleOnloadEventsForFrameCallback_ = false;
}

// The redirect argument is ignored: a redirected request is judged like a first one and passes if
// it carries the recorded identifier.
std::optional<outside::webengine::WebProcessPlugInRequest> KRTTouchIconWebProcessPlugInPageController::willSendRequestForResource(
    BrowserContextControllerRef, const outside::webengine::WebProcessPlugInFrame& frame, std::uint64_t resourceIdentifier,
    outside::webengine::WebProcessPlugInRequest request, bool) {
    // Only the document is wanted: its links name the icons. Anything else the page asks for
    // (scripts' fetches, images, frames) would only reach servers on the user's behalf.
    if (!frame.isMainFrame() || resourceIdentifier != mainFrameMainResourceId_) return std::nullopt;
    request.shouldHandleCookies = false;
    request.attribution = outside::webengine::WebProcessPlugInRequest::Attribution::User;
    return request;
}

void KRTTouchIconWebProcessPlugInPageController::didFinishDocumentLoadForFrame(BrowserContextControllerRef,
                                                                               const outside::webengine::WebProcessPlugInFrame& frame) {
    if (!frame.isMainFrame()) return;
    extractIconURLs(frame);
    // If onload was already handled, the extraction just made saw its effects and no second one is
    // armed.
    if (!didRecieveDidHandleOnloadEventsForFrameCallback_) shouldExtractIconsWhenRecievingDidHandleOnloadEventsForFrameCallback_ = true;
}

void KRTTouchIconWebProcessPlugInPageController::didHandleOnloadEventsForFrame(BrowserContextControllerRef,
                                                                               const outside::webengine::WebProcessPlugInFrame& frame) {
    if (!frame.isMainFrame()) return;
    didRecieveDidHandleOnloadEventsForFrameCallback_ = true;
    if (shouldExtractIconsWhenRecievingDidHandleOnloadEventsForFrameCallback_) extractIconURLs(frame);
}

void KRTTouchIconWebProcessPlugInPageController::extractIconURLs(const outside::webengine::WebProcessPlugInFrame& frame) {
    std::optional<outside::URL> pageURL = outside::URL::parse(frame.url());
    std::shared_ptr<KRTTouchIconObserver> observer = touchIconObserver();
    // With an unparsable frame URL or no observer, nothing is reported for this event.
    if (!pageURL || !observer) return;
    std::vector<outside::URL> fallbackTouchIconURLs;
    // The precomposed icon goes in first, so it precedes the plain one when both exist.
    touchIconPageAppend(fallbackTouchIconURLs, lumora_fallbackPrecomposedTouchIconURL(*pageURL));
    touchIconPageAppend(fallbackTouchIconURLs, lumora_fallbackTouchIconURL(*pageURL));
    std::vector<outside::URL> fallbackFaviconURLs;
    touchIconPageAppend(fallbackFaviconURLs, lumora_fallbackFaviconURL(*pageURL));

    // The extractor reads the frame as it is now; a copy keeps it past this event.
    auto extractor = std::make_shared<KRTMetadataExtractor>(std::make_shared<outside::webengine::WebProcessPlugInFrame>(frame));
    // Capturing the extractor keeps it alive for the favicon query, which starts only after the
    // touch icon answer has arrived.
    extractor->zanticTouchIconURLs([extractor, observer, fallbackTouchIconURLs, fallbackFaviconURLs,
                                    pageURL = *pageURL](std::vector<outside::URL> touchIconURLs) {
        // The lambda is mutable so that its captured lists can be moved into the report; they are
        // spent after one call.
        extractor->faviconURLs([observer, touchIconURLs = std::move(touchIconURLs), fallbackTouchIconURLs, fallbackFaviconURLs,
                                pageURL](std::vector<outside::URL> faviconURLs) mutable {
            observer->didFetchTouchIconURLs(std::move(touchIconURLs), std::move(fallbackTouchIconURLs), std::move(faviconURLs),
                                            std::move(fallbackFaviconURLs), std::move(pageURL));
        });
    });
}

}  // namespace panemoor
