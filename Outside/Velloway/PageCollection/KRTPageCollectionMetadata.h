// What was saved with a page collected as an example page: where it came from, how it looked,
// which files hold it, and how it was collected. Written beside the page as JSON.
//
// A plain value; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "Outside/Base/Result.h"

class KRTPageCollectionMetadata {
public:
    struct Size {
        double width = 0, height = 0;
        bool operator==(const Size&) const = default;
    };

    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    const std::string& pageTitle() const { return pageTitle_; }
    void setPageTitle(std::string title) { pageTitle_ = std::move(title); }
    const std::string& userAgent() const { return userAgent_; }
    void setUserAgent(std::string userAgent) { userAgent_ = std::move(userAgent); }
    Size viewportSize() const { return viewportSize_; }
    void setViewportSize(Size size) { viewportSize_ = size; }
    const std::string& indexFileName() const { return indexFileName_; }
    void setIndexFileName(std::string name) { indexFileName_ = std::move(name); }
    const std::string& screenCaptureFileName() const { return screenCaptureFileName_; }
    void setScreenCaptureFileName(std::string name) { screenCaptureFileName_ = std::move(name); }
    std::uint64_t collectionMethod() const { return collectionMethod_; }
    void setCollectionMethod(std::uint64_t method) { collectionMethod_ = method; }

    // One JSON object: "url", "pageTitle", "userAgent", "viewportSize" {"width", "height"},
    // "indexFileName", "screenCaptureFileName", "collectionMethod".
    outside::Status writeMetadataJSONToURL(const std::filesystem::path& file) const;

    bool operator==(const KRTPageCollectionMetadata&) const = default;

private:
    std::string url_;
    std::string pageTitle_;
    std::string userAgent_;
    Size viewportSize_;
    std::string indexFileName_;
    std::string screenCaptureFileName_;
    std::uint64_t collectionMethod_ = 0;
};
