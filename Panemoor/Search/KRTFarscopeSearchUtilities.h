// What the completion list needs of the search-result service's results beyond the results
// themselves: images made from a result's icons, whether a result may autocomplete the typed
// text, whether any result stands for a site the list suggests, and the shared session's
// configuration.
//
// An image representation makes its image once and keeps it; it is not synchronised, so each
// representation stays on one queue. Everything else is stateless and runs on any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Desktop/SearchResults.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Velloway/ForYou/KRTFarscopeSearchResult.h"
#include "Outside/Velloway/Search/KRTCompletionQuery.h"
#include "Outside/Velloway/Search/KRTFarscopeSearchSession.h"

class KRTFarscopeImageRepresentation {
public:
    static std::shared_ptr<KRTFarscopeImageRepresentation> initWithXJImage(outside::desktop::search::ResultImagePtr xjImage);
    explicit KRTFarscopeImageRepresentation(outside::desktop::search::ResultImagePtr xjImage) : xjImage_(std::move(xjImage)) {}

    // The image, made on the first call from the service's image; none when there is neither.
    // One image stands for every scale, so `scale` is not looked at.
    outside::imaging::ImagePtr imageWithScaleFactor(double scale);
    // The image at the service image's scale, or the session's when there is no service image.
    outside::imaging::ImagePtr imageWithSession(const KRTFarscopeSearchSession& session);

    const outside::imaging::ImagePtr& image() const { return image_; }
    const outside::desktop::search::ResultImagePtr& xjImage() const { return xjImage_; }

private:
    outside::imaging::ImagePtr image_;
    outside::desktop::search::ResultImagePtr xjImage_;
};
using KRTFarscopeImageRepresentationPtr = std::shared_ptr<KRTFarscopeImageRepresentation>;

class KRTFarscopeSearchResultPanemoorExtras {
public:
    // A new representation on every call, so that no made image is shared between callers;
    // none when the result has no such image.
    static KRTFarscopeImageRepresentationPtr icon(const KRTFarscopeSearchResult& result);
    static KRTFarscopeImageRepresentationPtr completionIcon(const KRTFarscopeSearchResult& result);
    static outside::imaging::ImagePtr iconWithSession(const KRTFarscopeSearchResult& result, const KRTFarscopeSearchSession& session);
    static outside::imaging::ImagePtr completionIconWithSession(const KRTFarscopeSearchResult& result,
                                                                const KRTFarscopeSearchSession& session);
    // Only a result the service predicted from the typed text may autocomplete it, and then as
    // the ranking's autocomplete rule decides for the result's URL; a result whose URL does not
    // parse never does.
    static bool shouldAutocompleteQuery(const KRTFarscopeSearchResult& result, const KRTCompletionQuery& query);
};

class KRTFarscopeSearchUtilities {
public:
    // Whether a result of subtype 1 has the URL of the suggested site, typed as text: each URL
    // the text could stand for is tried as it is and, for http and https, with the other of
    // the two schemes.
    static bool anyFarscopeSearchResultFuzzyMatchesSuggestedSiteURLString(const std::vector<KRTFarscopeSearchResultPtr>& results,
                                                                         const std::string& suggestedSiteURLString);
};

// The configuration of the session the browser shares; none until the service sent one.
KRTFarscopeBagPtr KRTSharedFarscopeBag();

inline constexpr std::int64_t KRTFarscopeURLNotFound = std::numeric_limits<std::int64_t>::max();
// Where the URL's simplified form is among the strings; KRTFarscopeURLNotFound when that form is
// empty or absent.
std::int64_t indexOfURLInFarscopeURLStrings(const outside::URL& url, const std::vector<std::string>& simplifiedURLStrings);
