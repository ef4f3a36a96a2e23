// A request for the touch icon of a site, and the answers of the touch and template icon
// caches. Requests for two pages of one host with equal titles, sizes, options (the network
// bit aside) and monogram configurations are one request for the manager.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Dispatch/Date.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataTypes.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconMonogramConfiguration.h"

using KRTTouchIconRequestOptions = std::uint64_t;
// A generated monogram answers when no usable icon exists.
inline constexpr KRTTouchIconRequestOptions KRTTouchIconRequestOptionGenerateMonogram = 1;
// The cache may fetch the icon from the network.
inline constexpr KRTTouchIconRequestOptions KRTTouchIconRequestOptionFetchFromNetwork = 2;
// The page is loaded over HTTPS only.
inline constexpr KRTTouchIconRequestOptions KRTTouchIconRequestOptionHTTPSOnly = 4;
inline constexpr KRTTouchIconRequestOptions KRTTouchIconRequestOptionFetchOverPrivacyProxy = 8;

class KRTTouchIconRequest : public KRTSiteMetadataRequest, public KRTIconRequest {
public:
    // Options 3 (monogram, network) unless given. A URL other than http or https is dropped:
    // the request then has no URL and is answered with a generated icon.
    static std::shared_ptr<KRTTouchIconRequest> requestWithTitle(
        std::optional<std::string> title, const std::optional<outside::URL>& url, outside::imaging::Size minimumIconSize,
        outside::imaging::Size maximumIconSize,
        KRTTouchIconRequestOptions options = KRTTouchIconRequestOptionGenerateMonogram | KRTTouchIconRequestOptionFetchFromNetwork,
        KRTTemplateIconMonogramConfigurationPtr monogramConfiguration = nullptr);

    KRTTouchIconRequest(std::optional<std::string> title, const std::optional<outside::URL>& url, outside::imaging::Size minimumIconSize,
                        outside::imaging::Size maximumIconSize, KRTTemplateIconMonogramConfigurationPtr monogramConfiguration,
                        KRTTouchIconRequestOptions options);

    std::string className() const override { return "KRTTouchIconRequest"; }
    KRTTouchIconRequestOptions options() const { return options_; }
    const KRTTemplateIconMonogramConfigurationPtr& monogramConfiguration() const { return monogramConfiguration_; }
    const std::optional<std::string>& monogramTitle() const { return monogramTitle_; }
    outside::imaging::Size minimumIconSize() const { return minimumIconSize_; }
    outside::imaging::Size maximumIconSize() const { return maximumIconSize_; }
    std::int64_t folderIconStyle() const { return folderIconStyle_; }
    void setFolderIconStyle(std::int64_t style) { folderIconStyle_ = style; }
    // The URL's host, "" without one.
    std::string host() const;

    // KRTIconRequest
    outside::imaging::Size sizeForDrawing() const override { return maximumIconSize_; }
    std::optional<KRTColor> backgroundColor() const override { return std::nullopt; }
    std::string uniqueIdentifier() const override;

    bool isEqual(const KRTSiteMetadataRequest& other) const override;
    std::size_t hash() const override;

private:
    KRTTouchIconRequestOptions options_;
    KRTTemplateIconMonogramConfigurationPtr monogramConfiguration_;
    std::optional<std::string> monogramTitle_;
    std::int64_t folderIconStyle_ = 0;
    outside::imaging::Size minimumIconSize_;
    outside::imaging::Size maximumIconSize_;
};

class KRTTouchIconResponse : public KRTSiteMetadataResponse, public KRTIconResponse {
public:
    static std::shared_ptr<KRTTouchIconResponse> responseWithURL(std::optional<outside::URL> url, outside::imaging::ImagePtr touchIcon,
                                                                 bool generated, std::optional<KRTColor> extractedBackgroundColor) {
        return std::make_shared<KRTTouchIconResponse>(std::move(url), std::move(touchIcon), generated, extractedBackgroundColor);
    }
    KRTTouchIconResponse(std::optional<outside::URL> url, outside::imaging::ImagePtr touchIcon, bool generated,
                         std::optional<KRTColor> extractedBackgroundColor)
        : KRTSiteMetadataResponse(std::move(url)),
          generated_(generated),
          touchIcon_(std::move(touchIcon)),
          extractedBackgroundColor_(extractedBackgroundColor) {}

    std::string className() const override { return "KRTTouchIconResponse"; }
    const outside::imaging::ImagePtr& touchIcon() const { return touchIcon_; }
    outside::imaging::ImagePtr icon() const override { return touchIcon_; }
    bool isGenerated() const override { return generated_; }
    std::optional<KRTColor> extractedBackgroundColor() const override { return extractedBackgroundColor_; }
    const std::optional<outside::Date>& nextIconDownloadRetryDate() const { return nextIconDownloadRetryDate_; }
    // Set by the cache before the response is handed out.
    void setNextIconDownloadRetryDate(std::optional<outside::Date> date) { nextIconDownloadRetryDate_ = date; }
    std::string description() const;

private:
    bool generated_;
    outside::imaging::ImagePtr touchIcon_;
    std::optional<KRTColor> extractedBackgroundColor_;
    std::optional<outside::Date> nextIconDownloadRetryDate_;
};

class KRTTemplateIconResponse : public KRTSiteMetadataResponse {
public:
    KRTTemplateIconResponse(std::optional<outside::URL> url, outside::imaging::ImagePtr image, outside::imaging::ImagePtr highlightedImage,
                            std::optional<KRTColor> themeColor, bool isMonogram)
        : KRTSiteMetadataResponse(std::move(url)),
          monogram_(isMonogram),
          image_(std::move(image)),
          highlightedImage_(std::move(highlightedImage)),
          themeColor_(themeColor) {}
    std::string className() const override { return "KRTTemplateIconResponse"; }
    bool isMonogram() const { return monogram_; }
    const outside::imaging::ImagePtr& image() const { return image_; }
    const outside::imaging::ImagePtr& highlightedImage() const { return highlightedImage_; }
    const std::optional<KRTColor>& themeColor() const { return themeColor_; }

private:
    bool monogram_;
    outside::imaging::ImagePtr image_;
    outside::imaging::ImagePtr highlightedImage_;
    std::optional<KRTColor> themeColor_;
};
