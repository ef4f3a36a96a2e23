/*
 * Packs a picture's size and source into a request and reads them back. The three initialisers and
 * the accessors meet only in the dictionary's string keys, so a key has to change on both sides
 * together. A missing or wrongly typed entry reads as absent rather than as an error. Validity
 * rests on the source alone; the size takes no part in it.
 */
#include "Panemoor/SiteMetadata/KRTSVGImageRenderingRequest.h"

#include <algorithm>

#include "Outside/Marrowin/Support/LumoraDomainNames.h"

namespace {

outside::Value svgRequestSizeValue(outside::imaging::Size size) { return outside::Value::Array{outside::Value(size.width), outside::Value(size.height)}; }

bool svgRequestRenderableURL(const outside::URL& url) { return lumora_isHTTPFamilyURL(url) || url.isFileURL(); }

}  // namespace

std::shared_ptr<KRTSVGImageRenderingRequest> KRTSVGImageRenderingRequest::initWithURL(const outside::URL& url,
                                                                                     outside::imaging::Size imageSize) {
    return std::make_shared<KRTSVGImageRenderingRequest>(Initialiser(), url, outside::Value::Dictionary{{"imageSize", svgRequestSizeValue(imageSize)}});
}

std::shared_ptr<KRTSVGImageRenderingRequest> KRTSVGImageRenderingRequest::initWithURLs(const std::vector<outside::URL>& urls,
                                                                                      outside::imaging::Size imageSize) {
    outside::Value::Array list;
    // The URLs are stored as text in the order given, and urls() has to parse them again.
    for (const auto& url : urls) list.emplace_back(url.absoluteString());
    return std::make_shared<KRTSVGImageRenderingRequest>(
        Initialiser(), std::nullopt, outside::Value::Dictionary{{"imageSize", svgRequestSizeValue(imageSize)}, {"urls", outside::Value(std::move(list))}});
}

std::shared_ptr<KRTSVGImageRenderingRequest> KRTSVGImageRenderingRequest::initWithSVGContent(const std::string& svgContent,
                                                                                            outside::imaging::Size imageSize) {
    return std::make_shared<KRTSVGImageRenderingRequest>(
        Initialiser(), std::nullopt, outside::Value::Dictionary{{"imageSize", svgRequestSizeValue(imageSize)}, {"svgContent", outside::Value(svgContent)}});
}

// A size that is missing or isn't a pair gives the default Size; an element of a pair that yields
// no number becomes 0 by itself.
outside::imaging::Size KRTSVGImageRenderingRequest::imageSize() const {
    if (!extraInfo()) return {};
    auto it = extraInfo()->find("imageSize");
    const auto* pair = it == extraInfo()->end() ? nullptr : it->second.asArray();
    if (!pair || pair->size() != 2) return {};
    return {(*pair)[0].asDouble().value_or(0), (*pair)[1].asDouble().value_or(0)};
}

std::vector<outside::URL> KRTSVGImageRenderingRequest::urls() const {
    std::vector<outside::URL> result;
    if (!extraInfo()) return result;
    auto it = extraInfo()->find("urls");
    const auto* list = it == extraInfo()->end() ? nullptr : it->second.asArray();
    if (!list) return result;
    for (const auto& item : *list) {
        if (const auto* text = item.asString()) {
            // Text that doesn't parse is left out, so the result can be shorter than the stored
            // list, and isValid() judges only what remains.
            if (auto url = outside::URL::parse(*text)) result.push_back(*url);
        }
    }
    return result;
}

std::optional<std::string> KRTSVGImageRenderingRequest::svgContent() const {
    if (!extraInfo()) return std::nullopt;
    auto it = extraInfo()->find("svgContent");
    if (it == extraInfo()->end() || !it->second.asString()) return std::nullopt;
    return *it->second.asString();
}

bool KRTSVGImageRenderingRequest::isValid() const {
    // The request's own URL settles the answer before any markup or list is looked at.
    if (url()) return svgRequestRenderableURL(*url());
    // Empty markup doesn't fail here but falls through to the list.
    if (auto content = svgContent(); content && !content->empty()) return true;
    auto list = urls();
    // all_of is true for an empty range, so it takes the empty check to turn down a request
    // without any source.
    return !list.empty() && std::all_of(list.begin(), list.end(), svgRequestRenderableURL);
}
