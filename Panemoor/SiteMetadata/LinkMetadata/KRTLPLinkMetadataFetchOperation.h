// Fetches the link metadata of one request's URL through the link metadata service (no user
// gesture behind it). Its handler receives the metadata, or nothing when the fetch failed,
// once, on a worker thread; then the operation finishes. A cancelled operation finishes without
// calling its handler.
#pragma once

#include <memory>
#include <mutex>

#include "Outside/WebEngine/LinkMetadata.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataFetchOperation.h"

class KRTLPLinkMetadataFetchOperation : public KRTSiteMetadataFetchOperation {
public:
    using CompletionHandler = std::function<void(std::optional<outside::webengine::LinkMetadata>)>;

    KRTLPLinkMetadataFetchOperation(KRTSiteMetadataRequestPtr request, CompletionHandler operationCompletionHandler);

    // The service as this provider configures it: fetches marked as not user-initiated.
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

    std::mutex mutex_;
    // Guarded by mutex_: the handler runs once, and the service lives while the fetch runs.
    CompletionHandler operationCompletionHandler_;
    std::shared_ptr<outside::webengine::LinkMetadataProvider> service_;
};
