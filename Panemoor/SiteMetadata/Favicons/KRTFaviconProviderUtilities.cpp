#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderUtilities.h"

#include <algorithm>
#include <limits>

#include "Outside/Base/AsciiCase.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"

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
