// Fetches the link metadata of one request's URL through the link metadata service (no user
// gesture behind it). Its handler receives the metadata, or nothing when the fetch failed,
// once, on a worker thread; then the operation finishes.
//
// Cancelling a running operation finishes it at once and does not stop the fetch: its end is
// still logged and reported to analytics, but the handler is not called. An operation
// cancelled before it starts finishes as soon as it is started, without fetching.
#pragma once

#include <memory>
#include <mutex>

#include "Outside/WebEngine/LinkMetadata.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataFetchOperation.h"

class KRTLPLinkMetadataFetchOperation : public KRTSiteMetadataFetchOperation {
public:
    using CompletionHandler = std::function<void(std::optional<outside::webengine::LinkMetadata>)>;

    // The service's downloads are bounded by its default limits (its time-out covers the page
    // and each image).
    KRTLPLinkMetadataFetchOperation(KRTSiteMetadataRequestPtr request, CompletionHandler operationCompletionHandler);

    // A new service for one fetch, with the process's default limits, that downloads no media
    // subresources: it reads the page alone, names its preview image by URL (no bytes, a zero
    // size) and gives no icon.
    static std::shared_ptr<outside::webengine::LinkMetadataProvider> configuredLPMetadataProvider();
    // Reports a read of link metadata to the shared analytics logger as a link preview picture
    // fetch (type 2): the metadata's image, else its icon, with its URL and pixel size; a
    // failure without one, with the error.
    static void reportFetchCompletionWithMetadata(const std::optional<outside::webengine::LinkMetadata>& metadata,
                                                  const std::optional<outside::Error>& error, bool didUseOffScreenWebView);

    std::string className() const override { return "KRTLPLinkMetadataFetchOperation"; }
    void start() override;
    void cancel() override;

private:
    void complete(std::optional<outside::webengine::LinkMetadata> metadata);

    // Orders cancel() against complete(): once cancel() returns, the handler is either on its
    // way already or never called.
    std::mutex mutex_;
    // Guarded by mutex_: taken by the one call that may run it.
    CompletionHandler operationCompletionHandler_;
};
