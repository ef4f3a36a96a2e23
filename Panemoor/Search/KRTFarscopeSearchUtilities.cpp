#include "Panemoor/Search/KRTFarscopeSearchUtilities.h"

#include <algorithm>
#include <optional>

#include "Outside/Velloway/Search/KRTResultRankerHelpers.h"
#include "Panemoor/Search/KRTResultRankerPanemoorExtras.h"

namespace {

// The forms results and candidate URLs are compared in, and the form typed text is read in.
constexpr std::uint32_t comparisonSimplifications = 4;
constexpr std::uint32_t typedTextSimplifications = 11;

std::string comparisonForm(std::string_view urlString) {
    return lumora_simplifiedUserVisibleURLStringWithSimplifications(urlString, comparisonSimplifications, false);
}

std::optional<outside::URL> withScheme(const outside::URL& url, std::string_view scheme) {
    const auto& s = url.absoluteString();
    return outside::URL::parse(std::string(scheme) + s.substr(url.scheme().size()));
}

KRTFarscopeImageRepresentationPtr representationOf(const outside::desktop::search::ResultImagePtr& image) {
    return image ? KRTFarscopeImageRepresentation::initWithXJImage(image) : nullptr;
}

}  // namespace

KRTFarscopeImageRepresentationPtr KRTFarscopeImageRepresentation::initWithXJImage(outside::desktop::search::ResultImagePtr xjImage) {
    return std::make_shared<KRTFarscopeImageRepresentation>(std::move(xjImage));
}

outside::imaging::ImagePtr KRTFarscopeImageRepresentation::imageWithScaleFactor(double) {
    if (image_) return image_;
    if (!xjImage_) return nullptr;
    const auto& data = xjImage_->imageData();
    auto made = data ? outside::imaging::Image::withData(*data) : nullptr;
    if (!made) return nullptr;
    made = std::make_shared<outside::imaging::Image>(outside::imaging::Size{xjImage_->width(), xjImage_->height()}, made->representations());
    if (xjImage_->isTemplate()) made->setTemplateImage(true);
    image_ = std::move(made);
    return image_;
}

outside::imaging::ImagePtr KRTFarscopeImageRepresentation::imageWithSession(const KRTFarscopeSearchSession& session) {
    return imageWithScaleFactor(xjImage_ ? xjImage_->scale() : session.uiScale());
}

KRTFarscopeImageRepresentationPtr KRTFarscopeSearchResultPanemoorExtras::icon(const KRTFarscopeSearchResult& result) {
    return result.result() ? representationOf(result.result()->icon) : nullptr;
}

KRTFarscopeImageRepresentationPtr KRTFarscopeSearchResultPanemoorExtras::completionIcon(const KRTFarscopeSearchResult& result) {
    return result.result() ? representationOf(result.result()->completionImage) : nullptr;
}

outside::imaging::ImagePtr KRTFarscopeSearchResultPanemoorExtras::iconWithSession(const KRTFarscopeSearchResult& result,
                                                                                 const KRTFarscopeSearchSession& session) {
    auto representation = icon(result);
    return representation ? representation->imageWithSession(session) : nullptr;
}

outside::imaging::ImagePtr KRTFarscopeSearchResultPanemoorExtras::completionIconWithSession(const KRTFarscopeSearchResult& result,
                                                                                           const KRTFarscopeSearchSession& session) {
    auto representation = completionIcon(result);
    return representation ? representation->imageWithSession(session) : nullptr;
}

bool KRTFarscopeSearchResultPanemoorExtras::shouldAutocompleteQuery(const KRTFarscopeSearchResult& result, const KRTCompletionQuery& query) {
    if (!result.isPredictionFromServerMatchingUserTypedQuery(query)) return false;
    auto url = outside::URL::parse(result.urlString());
    if (!url) return false;
    return KRTResultRankerPanemoorExtras::shouldAutocompleteToURL(*url, query.queryString(), result.query());
}

bool KRTFarscopeSearchUtilities::anyFarscopeSearchResultFuzzyMatchesSuggestedSiteURLString(
    const std::vector<KRTFarscopeSearchResultPtr>& results, const std::string& suggestedSiteURLString) {
    std::vector<std::string> resultStrings;
    for (const auto& result : results) {
        if (result && result->subtype() == 1) resultStrings.push_back(comparisonForm(result->urlString()));
    }
    if (resultStrings.empty()) return false;
    const auto typed = lumora_simplifiedUserVisibleURLStringWithSimplifications(suggestedSiteURLString, typedTextSimplifications, false);
    for (const auto& url : lumora_possibleURLsForUserTypedString(typed)) {
        if (indexOfURLInFarscopeURLStrings(url, resultStrings) != KRTFarscopeURLNotFound) return true;
        std::optional<outside::URL> swapped;
        if (url.scheme() == "http") swapped = withScheme(url, "https");
        else if (url.scheme() == "https") swapped = withScheme(url, "http");
        if (swapped && indexOfURLInFarscopeURLStrings(*swapped, resultStrings) != KRTFarscopeURLNotFound) return true;
    }
    return false;
}

KRTFarscopeBagPtr KRTSharedFarscopeBag() { return KRTFarscopeDSession::sharedSession()->bag(); }

std::int64_t indexOfURLInFarscopeURLStrings(const outside::URL& url, const std::vector<std::string>& simplifiedURLStrings) {
    const auto simplified = comparisonForm(url.absoluteString());
    if (simplified.empty()) return KRTFarscopeURLNotFound;
    auto found = std::find(simplifiedURLStrings.begin(), simplifiedURLStrings.end(), simplified);
    return found == simplifiedURLStrings.end() ? KRTFarscopeURLNotFound : std::int64_t(found - simplifiedURLStrings.begin());
}
