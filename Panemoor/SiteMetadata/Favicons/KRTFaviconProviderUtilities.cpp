#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderUtilities.h"

#include <algorithm>
#include <limits>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"
#include "Outside/WebEngine/ImageMetadata.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/SiteMetadata/_KRTSiteMetadataLog.h"

using outside::imaging::Size;

KRTFaviconInfoFromWebView::KRTFaviconInfoFromWebView(std::string imageType, std::vector<Size> availableImageSizes,
                                                     std::optional<outside::Data> multiResolutionImageData,
                                                     bool didGenerateResolutions)
    : isMultiResolution_(false),
      isSVGImage_(imageType == "public.svg-image"),
      didGenerateResolutions_(didGenerateResolutions),
      imageType_(std::move(imageType)),
      availableImageSizes_(std::move(availableImageSizes)),
      multiResolutionImageData_(std::move(multiResolutionImageData)) {
    isMultiResolution_ = isSVGImage_ || availableImageSizes_.size() > 1;
}

int KRTFaviconProviderUtilities::computeRelativeSize(Size a, Size r) {
    if (a.width == r.width && a.height == r.height) return 6;
    for (const auto& [factor, code] : {std::pair{2.0, 3}, std::pair{4.0, 2}, std::pair{8.0, 1}})
        if (a.width == r.width * factor && a.height == r.height * factor) return code;
    if (a.width < r.width && a.height < r.height) return 5;
    if (a.width > r.width && a.height > r.height) return 4;
    return 0;
}

bool KRTFaviconProviderUtilities::isFaviconSize(Size a, Size b, Size d) {
    if (computeRelativeSize(a, b) == 6) return false;
    if (a.width == 0 && a.height == 0) return false;
    if (b.width == 0 && b.height == 0) return true;
    const int ra = computeRelativeSize(a, d);
    const int rb = computeRelativeSize(b, d);
    if (ra != rb) return ra > rb;
    if (ra == 4) return !(a.width > b.width && a.height > b.height);
    if (ra == 5) return !(a.width < b.width && a.height < b.height);
    return true;
}

Size KRTFaviconProviderUtilities::closestSizeForPreferredSize(Size preferredSize, const KRTFaviconInfoFromWebView& info) {
    if (info.isSVGImage()) return preferredSize;
    Size best{};
    for (const auto& size : info.availableImageSizes()) {
        if ((best.width == 0 && best.height == 0) || isFaviconSize(size, best, preferredSize)) best = size;
    }
    return best;
}

Size KRTFaviconProviderUtilities::maximumAvailableSizeFromFaviconInfo(const KRTFaviconInfoFromWebView& info) {
    constexpr double huge = std::numeric_limits<double>::max();
    return closestSizeForPreferredSize({huge, huge}, info);
}

outside::imaging::ImagePtr KRTFaviconProviderUtilities::imageWithURL(const std::filesystem::path& url, Size /*closetToPreferredSize*/) {
    auto bytes = outside::readFile(url, std::numeric_limits<std::size_t>::max());
    return bytes ? outside::imaging::Image::withData(*bytes) : nullptr;
}

void KRTFaviconProviderUtilities::getImageInfoAndMultiResolutionDataForImageData(
    outside::Data data, std::shared_ptr<outside::webengine::WebView> webView, Size preferredSize, std::vector<double> scales,
    FaviconInfoCompletion completionHandler) {
    auto main = outside::dispatch::Queue::main();
    if (!main->isCurrent()) {
        main->async([data = std::move(data), webView = std::move(webView), preferredSize, scales = std::move(scales),
                     completionHandler = std::move(completionHandler)]() mutable {
            getImageInfoAndMultiResolutionDataForImageData(std::move(data), std::move(webView), preferredSize, std::move(scales),
                                                           std::move(completionHandler));
        });
        return;
    }
    if (!webView) {
        siteMetadataLog().error("No web view provided for getting image information from icon data.");
        return completionHandler(std::nullopt, std::nullopt);
    }
    outside::webengine::getImageTypeAndAvailableSizes(
        *webView, data,
        [data, webView, preferredSize, scales, completionHandler](std::optional<std::string> type, std::optional<std::vector<Size>> sizes,
                                                                 std::optional<outside::Error> error) {
            if (error) {
                siteMetadataLog().error("Failed to get image information from icon data with error: {}",
                                        {outside::log::Pub(lumora_privacyPreservingDescription(*error))});
                return completionHandler(std::nullopt, error);
            }
            if (!type) siteMetadataLog().error("Nil type identifier obtained from icon data.");
            if (!sizes) siteMetadataLog().error("Nil available sizes array obtained from icon data.");
            KRTFaviconInfoFromWebView analysed(type.value_or(""), sizes.value_or(std::vector<Size>{}));
            _getMultiResolutionDataForImageData(
                data, webView, preferredSize, scales, analysed,
                [analysed, completionHandler](std::optional<outside::Data> iconData, bool generated, std::optional<outside::Error> failure) {
                    completionHandler(KRTFaviconInfoFromWebView(analysed.imageType(), analysed.availableImageSizes(), std::move(iconData), generated),
                                      std::move(failure));
                });
        });
}

void KRTFaviconProviderUtilities::_getMultiResolutionDataForImageData(const outside::Data& data,
                                                                      const std::shared_ptr<outside::webengine::WebView>& webView,
                                                                      Size preferredSize, const std::vector<double>& scales,
                                                                      const KRTFaviconInfoFromWebView& info,
                                                                      MultiResolutionDataCompletion completionHandler) {
    if (!webView) {
        siteMetadataLog().error("No web view provided for getting multi resolution image data.");
        return completionHandler(std::nullopt, false, std::nullopt);
    }
    const auto& available = info.availableImageSizes();
    if (available.empty() && !info.isSVGImage()) return completionHandler(std::nullopt, false, std::nullopt);
    std::optional<std::vector<double>> lengths;
    if (available.size() >= 2) {
        lengths.emplace();
        for (const auto& size : available) {
            if (size.width != size.height) siteMetadataLog().info("Creating an image from a non-square multiresolution image");
            lengths->push_back(std::max(size.width, size.height));
        }
    } else if (!info.isSVGImage()) {
        lengths.emplace();
        for (double scale : scales) lengths->push_back(double(float(scale)) * preferredSize.width);
    }
    const bool generated = available.size() < 2;
    outside::webengine::createIconDataFromImageData(
        *webView, data, std::move(lengths),
        [generated, completionHandler = std::move(completionHandler)](std::optional<outside::Data> iconData, std::optional<outside::Error> error) {
            if (error) {
                siteMetadataLog().error("Failed to create multiresolution image from icon data with error: {}",
                                        {outside::log::Pub(lumora_privacyPreservingDescription(*error))});
                return completionHandler(std::nullopt, false, std::move(error));
            }
            completionHandler(std::move(iconData), generated, std::nullopt);
        });
}

std::string lumora_stringByFormattingForIconControllerDatabase(std::string_view urlString) {
    std::string out(urlString);
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

namespace {

std::string faviconVariantFormatted(const std::string& text, bool faviconFormat) {
    return faviconFormat ? lumora_stringByFormattingForFaviconDatabase(text) : lumora_stringByFormattingForIconControllerDatabase(text);
}

std::string faviconVariantRoot(const outside::URL& url, const std::string& host) {
    std::string root = url.scheme() + "://" + host;
    if (url.port()) root += ":" + std::to_string(*url.port());
    return root + "/";
}

std::vector<std::string> faviconVariantsSorted(std::set<std::string> variants) {
    std::vector<std::string> sorted(variants.begin(), variants.end());
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return a.size() > b.size();
        const auto la = outside::asciiLowercase(a), lb = outside::asciiLowercase(b);
        return la != lb ? la < lb : a < b;
    });
    return sorted;
}

}  // namespace

std::set<std::string> _lumora_variantsOfURLStringInFaviconFormat(std::string_view urlString, bool faviconFormat) {
    std::set<std::string> variants;
    auto url = outside::URL::parse(urlString);
    if (!url) return variants;
    if (url->isFileURL()) {
        variants.insert(faviconVariantFormatted(std::string(urlString), faviconFormat));
        return variants;
    }
    if (!url->host()) return variants;
    std::string host = *url->host();
    variants.insert(faviconVariantFormatted(faviconVariantRoot(*url, host), faviconFormat));
    const auto domain = outside::highLevelDomain(host);
    if (!domain) return variants;
    while (host != *domain) {
        const auto dot = host.find('.');
        if (dot == std::string::npos) return variants;
        host = host.substr(dot + 1);
        if (host.empty()) break;
        variants.insert(faviconVariantFormatted(faviconVariantRoot(*url, host), faviconFormat));
    }
    if (outside::asciiLowercase(domain->substr(0, 4)) != "www.")
        variants.insert(faviconVariantFormatted(faviconVariantRoot(*url, "www." + *domain), faviconFormat));
    return variants;
}

std::vector<std::string> lumora_urlStringVariantsForFaviconDatabase(std::string_view urlString) {
    auto variants = _lumora_variantsOfURLStringInFaviconFormat(urlString, true);
    variants.insert(lumora_stringByFormattingForFaviconDatabase(urlString));
    return faviconVariantsSorted(std::move(variants));
}

std::vector<std::string> lumora_urlStringVariantsForIconControllerDatabase(std::string_view urlString) {
    auto variants = _lumora_variantsOfURLStringInFaviconFormat(urlString, false);
    auto url = outside::URL::parse(urlString);
    const bool hasPath = url && !url->percentEncodedPath().empty() && url->percentEncodedPath() != "/";
    variants.insert(hasPath ? std::string(urlString) : lumora_stringByFormattingForIconControllerDatabase(urlString));
    return faviconVariantsSorted(std::move(variants));
}

std::vector<std::string> lumora_domainURLStringPrefixVariantsForFaviconDatabase(std::string_view domain) {
    const std::string d(domain);
    return {"https://" + d, "https://www." + d, "http://" + d, "http://www." + d};
}

std::vector<std::string> lumora_domainFaviconURLStringVariantsForFaviconDatabase(std::string_view domain) {
    auto variants = lumora_domainURLStringPrefixVariantsForFaviconDatabase(domain);
    for (auto& variant : variants) variant += "/favicon.ico";
    return variants;
}
