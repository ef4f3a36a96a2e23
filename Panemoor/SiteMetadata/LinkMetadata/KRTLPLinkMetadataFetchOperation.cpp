#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataFetchOperation.h"

#include "Outside/Log/Log.h"
#include "Panemoor/SiteMetadata/KRTTouchIconFetchOperation.h"

namespace {

const outside::log::Handle& linkMetadataOperationLog() {
    static const outside::log::Handle handle("com.zantic.Marrowin", "SiteMetadata");
    return handle;
}

}  // namespace

KRTLPLinkMetadataFetchOperation::KRTLPLinkMetadataFetchOperation(KRTSiteMetadataRequestPtr request,
                                                                 CompletionHandler operationCompletionHandler)
    : KRTSiteMetadataFetchOperation(std::move(request)), operationCompletionHandler_(std::move(operationCompletionHandler)) {}

std::shared_ptr<outside::webengine::LinkMetadataProvider> KRTLPLinkMetadataFetchOperation::configuredLPMetadataProvider() {
    return std::make_shared<outside::webengine::LinkMetadataProvider>();
}

void KRTLPLinkMetadataFetchOperation::reportFetchCompletionWithMetadata(const std::optional<outside::webengine::LinkMetadata>& metadata,
                                                                        const std::optional<outside::Error>& error, bool didUseOffScreenWebView) {
    const outside::webengine::LinkMetadataImage* picture = nullptr;
    if (metadata && metadata->image) picture = &*metadata->image;
    else if (metadata && metadata->icon) picture = &*metadata->icon;
    std::optional<outside::URL> pictureURL = picture ? outside::URL::parse(picture->url) : std::nullopt;
    KRTTouchIconFetchOperation::reportFetchCompletionOfType(2, pictureURL, picture ? picture->pixelSize : outside::imaging::Size{},
                                                            picture != nullptr, didUseOffScreenWebView, std::nullopt, error);
}

void KRTLPLinkMetadataFetchOperation::start() {
    if (!beginStart()) return;
    const auto& url = request()->url();
    if (!url) return complete(std::nullopt);
    auto service = configuredLPMetadataProvider();
    {
        std::lock_guard lock(mutex_);
        service_ = service;
    }
    auto self = std::static_pointer_cast<KRTLPLinkMetadataFetchOperation>(shared_from_this());
    service->startFetchingMetadataForURL(*url, nullptr, [self](auto metadata, auto error) {
        if (error)
            linkMetadataOperationLog().error("Failed to fetch LP metadata with error: {}",
                                             {outside::log::Pub(error->domain + " " + std::to_string(error->code))});
        // Reported even when cancelled meanwhile: the fetch itself was made.
        reportFetchCompletionWithMetadata(metadata, error, true);
        self->complete(std::move(metadata));
    });
}

void KRTLPLinkMetadataFetchOperation::cancel() {
    KRTSiteMetadataFetchOperation::cancel();
    std::shared_ptr<outside::webengine::LinkMetadataProvider> service;
    {
        std::lock_guard lock(mutex_);
        service = service_;
    }
    // The service's completion then finishes the operation, without calling its handler.
    if (service) service->cancel();
}

void KRTLPLinkMetadataFetchOperation::complete(std::optional<outside::webengine::LinkMetadata> metadata) {
    CompletionHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = std::move(operationCompletionHandler_);
        operationCompletionHandler_ = nullptr;
        service_.reset();
    }
    // A cancelled fetch answers nothing: its provider would take "none" for a failed fetch and
    // not try the URL again for days.
    if (handler && !isCancelled()) handler(std::move(metadata));
    _setStatus(KRTSiteMetadataFetchOperationStatus::Finished);
}
