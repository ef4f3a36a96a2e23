// The stateless pieces of the favicon store: which of two icon sizes better fits a desired
// size, the description of analysed icon data, and the URL strings under which a page's or a
// domain's icon may be stored. Pure functions; thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"
#include "Outside/Imaging/Geometry.h"

namespace outside::imaging {
class Image;
}
namespace outside::webengine {
class WebView;
}

// What analysing downloaded icon data found. Immutable.
class KRTFaviconInfoFromWebView {
public:
    KRTFaviconInfoFromWebView(std::string imageType, std::vector<outside::imaging::Size> availableImageSizes,
                              std::optional<outside::Data> multiResolutionImageData = std::nullopt,
                              bool didGenerateResolutions = false);

    bool isMultiResolution() const { return isMultiResolution_; }
    bool isSVGImage() const { return isSVGImage_; }
    bool didGenerateResolutions() const { return didGenerateResolutions_; }
    const std::string& imageType() const { return imageType_; }
    const std::vector<outside::imaging::Size>& availableImageSizes() const { return availableImageSizes_; }
    const std::optional<outside::Data>& multiResolutionImageData() const { return multiResolutionImageData_; }

private:
    bool isMultiResolution_;
    bool isSVGImage_;
    bool didGenerateResolutions_;
    std::string imageType_;
    std::vector<outside::imaging::Size> availableImageSizes_;
    std::optional<outside::Data> multiResolutionImageData_;
};

class KRTFaviconProviderUtilities {
public:
    static outside::imaging::Size defaultFaviconSize() { return {16, 16}; }
    // 6 equal, 3 twice, 2 four times, 1 eight times the reference, 5 smaller and 4 larger in
    // both dimensions, 0 anything else. A larger code is a better fit.
    static int computeRelativeSize(outside::imaging::Size size, outside::imaging::Size referenceSize);
    static bool isFaviconSize(outside::imaging::Size a, outside::imaging::Size morePreferrableThanFaviconSize,
                              outside::imaging::Size givenDesiredSize);
    static outside::imaging::Size closestSizeForPreferredSize(outside::imaging::Size preferredSize,
                                                              const KRTFaviconInfoFromWebView& fromFaviconInfo);
    static outside::imaging::Size maximumAvailableSizeFromFaviconInfo(const KRTFaviconInfoFromWebView& info);
    // The image stored in the file at `url`; none when the file cannot be read or decoded. The
    // size is not used.
    static std::shared_ptr<outside::imaging::Image> imageWithURL(const std::filesystem::path& url,
                                                                 outside::imaging::Size closetToPreferredSize);

    using FaviconInfoCompletion = std::function<void(std::optional<KRTFaviconInfoFromWebView>, std::optional<outside::Error>)>;
    using MultiResolutionDataCompletion =
        std::function<void(std::optional<outside::Data>, bool didGenerateResolutions, std::optional<outside::Error>)>;
    // Reads the type and the sizes of downloaded icon data through the web view and makes one
    // icon file holding a picture for each display scale (or the file's own sizes when it has
    // several). Hops to the main queue when called elsewhere; the completion runs there. No
    // web view: no info and no error.
    static void getImageInfoAndMultiResolutionDataForImageData(outside::Data data, std::shared_ptr<outside::webengine::WebView> usingWebView,
                                                               outside::imaging::Size preferredSize, std::vector<double> scales,
                                                               FaviconInfoCompletion completionHandler);
    // The icon file for the analysed data: the side lengths are the file's own sizes when it
    // has two or more, else each scale times the preferred width (an SVG image gets none and
    // keeps its vector form). Only the width of the preferred size counts.
    static void _getMultiResolutionDataForImageData(const outside::Data& data, const std::shared_ptr<outside::webengine::WebView>& usingWebView,
                                                    outside::imaging::Size preferredSize, const std::vector<double>& scales,
                                                    const KRTFaviconInfoFromWebView& faviconInfo,
                                                    MultiResolutionDataCompletion completionHandler);
};

// The URL string as the icon controller's store keys it: with exactly one trailing slash added
// when it has none.
std::string lumora_stringByFormattingForIconControllerDatabase(std::string_view urlString);
// The page's root URL, its parent domains' roots up to the registrable domain, and the "www."
// root of that domain, each formatted for the favicon database (or the icon controller).
std::set<std::string> _lumora_variantsOfURLStringInFaviconFormat(std::string_view urlString, bool faviconFormat);
// The variants and the page URL itself, longest first (equal lengths in case-blind order).
std::vector<std::string> lumora_urlStringVariantsForFaviconDatabase(std::string_view urlString);
std::vector<std::string> lumora_urlStringVariantsForIconControllerDatabase(std::string_view urlString);
// "https://d", "https://www.d", "http://d", "http://www.d".
std::vector<std::string> lumora_domainURLStringPrefixVariantsForFaviconDatabase(std::string_view domain);
// The same four, each followed by "/favicon.ico".
std::vector<std::string> lumora_domainFaviconURLStringVariantsForFaviconDatabase(std::string_view domain);
