// Renders SVG pictures for the site metadata manager: one-time requests get a rendered image
// (or a response without one) from an operation that reads the markup (given, fetched over
// HTTP(S) with a size cap and time-out, or read from a file), refuses markup that refers to
// anything outside itself (images, style sheets, entities), and draws it with Qt SVG.
//
// Thread-safe. Responses carry no new data, so only one-time registrations receive them.
#pragma once

#include <memory>
#include <string>

#include "Outside/Base/URLSession.h"
#include "Panemoor/SiteMetadata/KRTSVGImageRenderingRequest.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataFetchOperation.h"

class KRTSVGImageRenderingFetchOperation : public KRTSiteMetadataFetchOperation {
public:
    using CompletionHandler = std::function<void(std::shared_ptr<const KRTSVGImageRenderingResponse>)>;
    static constexpr std::size_t kMaximumSVGBytes = std::size_t{512} << 10;

    KRTSVGImageRenderingFetchOperation(std::shared_ptr<const KRTSVGImageRenderingRequest> request, CompletionHandler completionHandler);
    std::string className() const override { return "KRTSVGImageRenderingFetchOperation"; }
    void start() override;

    // The markup drawn at `size` points (scale 1); none when it refers outside itself, does not
    // parse or draws nothing.
    static outside::imaging::ImagePtr renderSVG(const std::string& markup, outside::imaging::Size size);
    static bool referencesOnlyItself(const std::string& markup);

private:
    void renderNext();
    void complete(outside::imaging::ImagePtr image);

    std::shared_ptr<const KRTSVGImageRenderingRequest> svgRequest_;
    CompletionHandler completionHandler_;
    std::vector<outside::URL> remainingURLs_;
    std::shared_ptr<outside::URLSession> session_;
};

class KRTSVGImageRenderingProvider : public KRTSiteMetadataProvider, public std::enable_shared_from_this<KRTSVGImageRenderingProvider> {
public:
    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override;
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) override;
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr& request, bool allowDelayedResponse) override;
    std::string providerName() const override { return "KRTSVGImageRenderingProvider"; }
};
