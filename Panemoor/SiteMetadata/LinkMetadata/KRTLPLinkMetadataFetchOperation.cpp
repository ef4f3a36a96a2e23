#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataFetchOperation.h"

#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"

using outside::log::Hashed;

KRTLPLinkMetadataFetchOperation::KRTLPLinkMetadataFetchOperation(KRTSiteMetadataRequestPtr request,
                                                                 CompletionHandler operationCompletionHandler)
    : KRTSiteMetadataFetchOperation(std::move(request)), operationCompletionHandler_(std::move(operationCompletionHandler)) {}

std::shared_ptr<outside::webengine::LinkMetadataProvider> KRTLPLinkMetadataFetchOperation::configuredLPMetadataProvider() {
    // No media subresources: the preview image is named by its URL alone and no icon is
    // downloaded. The service's requests carry no user or app attribution of their own, so
    // there is nothing to mark: every fetch it makes is one nobody asked for.
    auto limits = outside::webengine::LinkMetadataProvider::defaultLimits();
    limits.shouldFetchSubresources = false;
    return std::make_shared<outside::webengine::LinkMetadataProvider>(limits);
}

void KRTLPLinkMetadataFetchOperation::reportFetchCompletionWithMetadata(const std::optional<outside::webengine::LinkMetadata>& metadata,
                                                                        const std::optional<outside::Error>& error, bool didUseOffScreenWebView) {
    const outside::webengine::LinkMetadataImage* picture = nullptr;
    if (metadata && metadata->image) picture = &*metadata->image;
    else if (metadata && metadata->icon) picture = &*metadata->icon;
    std::optional<outside::URL> pictureURL = picture ? outside::URL::parse(picture->url) : std::nullopt;
    // A picture of the service carries one size, the pixel size its header declares: the size
    // of the image's metadata and of the image at once.
    KRTTouchIconFetchOperation::reportFetchCompletionOfType(2, pictureURL, picture ? picture->pixelSize : outside::imaging::Size{},
                                                            picture != nullptr, didUseOffScreenWebView, std::nullopt, error);
}

void KRTLPLinkMetadataFetchOperation::start() {
    if (!beginStart()) return;
    const auto& url = request()->url();
    if (!url) return complete(std::nullopt);
    const auto urlString = url->absoluteString();
    auto service = configuredLPMetadataProvider();
    siteMetadataLog().info("Fetching LP metadata for URL: {}.", {Hashed(urlString)});
    std::weak_ptr<KRTLPLinkMetadataFetchOperation> weakSelf = std::static_pointer_cast<KRTLPLinkMetadataFetchOperation>(shared_from_this());
    // The completion keeps the service: going away, it would stop the fetch, which runs to
    // its end even when the operation was cancelled meanwhile.
    service->startFetchingMetadataForURL(*url, nullptr, [weakSelf, service, urlString](auto metadata, auto error) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (metadata) {
            siteMetadataLog().info("Successfully fetched LP metadata for URL: {}.", {Hashed(urlString)});
        } else {
            siteMetadataLog().error("Failed to fetch LP metadata for URL: {} with error: {}.",
                                    {Hashed(urlString), outside::log::Pub(siteMetadataErrorDescription(error))});
        }
        // Reported even when cancelled meanwhile: the fetch itself was made.
        reportFetchCompletionWithMetadata(metadata, error, true);
        self->complete(std::move(metadata));
    });
}

void KRTLPLinkMetadataFetchOperation::cancel() {
    bool wasCancelled;
    {
        std::lock_guard lock(mutex_);
        wasCancelled = isCancelled();
        KRTSiteMetadataFetchOperation::cancel();
    }
    if (!wasCancelled && isExecuting()) _setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
}

void KRTLPLinkMetadataFetchOperation::complete(std::optional<outside::webengine::LinkMetadata> metadata) {
    CompletionHandler handler;
    {
        std::lock_guard lock(mutex_);
        // A cancelled fetch answers nothing: its provider would take "none" for a failed fetch
        // and not try the URL again for days.
        if (!isCancelled()) handler = std::move(operationCompletionHandler_);
        operationCompletionHandler_ = nullptr;
    }
    if (handler) handler(std::move(metadata));
    _setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
}
