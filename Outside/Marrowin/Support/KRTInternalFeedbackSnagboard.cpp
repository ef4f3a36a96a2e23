/*
 * Builds the link by gathering name and value pairs in a fixed order, then joining them into one
 * query string. The required pairs come first, and the optional members add theirs only when set.
 */
#include "Outside/Marrowin/Support/KRTInternalFeedbackSnagboard.h"

#include "Outside/Base/URL.h"

KRTInternalFeedbackSnagboard::KRTInternalFeedbackSnagboard(KRTInternalFeedbackSnagboardComponent component, std::string title,
                                                           std::string descriptionTemplate)
    : component_(std::move(component)), title_(std::move(title)), descriptionTemplate_(std::move(descriptionTemplate)) {}

std::string KRTInternalFeedbackSnagboard::continueInTapToSnagboardURL() const {
    // The pairs are views into this object's strings, so nothing is copied until the link is
    // appended; the members must stay unchanged until the loop ends.
    std::vector<std::pair<std::string_view, std::string_view>> items{
        {"component", component_.rawValue}, {"title", title_}, {"description", descriptionTemplate_}};
    if (attachmentPaths_)
        for (const auto& path : *attachmentPaths_) items.emplace_back("attachment", path);
    if (keywords_)
        for (const auto& keyword : *keywords_) items.emplace_back("keyword", keyword.rawValue);
    if (classification_) items.emplace_back("classification", *classification_);
    if (reproducibility_) items.emplace_back("reproducibility", *reproducibility_);
    std::string link(kLinkPrefix);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // A title "Crash" at index 1 adds "&title=Crash"; only index 0 gets the question mark.
        link += i == 0 ? '?' : '&';
        link.append(items[i].first).append("=").append(outside::percentEncode(items[i].second, outside::URLCharacterSet::QueryItem));
    }
    return link;
}
