// A request to render an SVG picture (given as markup, or as URLs to try in order) at a size,
// and its answer. Everything lives in the request's extra information, so equal markup, URLs
// and sizes make equal requests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"

class KRTSVGImageRenderingRequest : public KRTSiteMetadataRequest {
public:
    static std::shared_ptr<KRTSVGImageRenderingRequest> initWithURL(const outside::URL& url, outside::imaging::Size imageSize);
    static std::shared_ptr<KRTSVGImageRenderingRequest> initWithURLs(const std::vector<outside::URL>& urls, outside::imaging::Size imageSize);
    static std::shared_ptr<KRTSVGImageRenderingRequest> initWithSVGContent(const std::string& svgContent, outside::imaging::Size imageSize);

    std::string className() const override { return "KRTSVGImageRenderingRequest"; }
    outside::imaging::Size imageSize() const;
    std::vector<outside::URL> urls() const;
    std::optional<std::string> svgContent() const;
    // An http(s) or file URL; else non-empty markup; else at least one URL, all http(s) or file.
    bool isValid() const;

private:
    // Only the three initialisers above make requests: a url with any extra information would
    // be a request none of them describes.
    struct Initialiser {
        explicit Initialiser() = default;
    };

public:
    KRTSVGImageRenderingRequest(Initialiser, std::optional<outside::URL> url, outside::Value::Dictionary extraInfo)
        : KRTSiteMetadataRequest(std::move(url), std::move(extraInfo)) {}
};

class KRTSVGImageRenderingResponse : public KRTSiteMetadataResponse {
public:
    KRTSVGImageRenderingResponse(std::optional<outside::URL> url, outside::imaging::ImagePtr image)
        : KRTSiteMetadataResponse(std::move(url)), image_(std::move(image)) {}
    std::string className() const override { return "KRTSVGImageRenderingResponse"; }
    const outside::imaging::ImagePtr& image() const { return image_; }

private:
    outside::imaging::ImagePtr image_;
};
