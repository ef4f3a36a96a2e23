// Link-tracking removal: drops from links the query parameters that the "QUERY_PARAM" list
// names for the link's site and path, in single URLs, in lists of values and in text. The
// table is the one the process-wide resources interface (UQResources::sharedInstance) caches
// from the list service, read under its lock through _doWithCachedLinkFilteringData.
//
// A query item is removed when its name (the encoded text before its first "=", compared
// exactly) is in the table, the entry's domains are empty or hold the URL's high-level
// domain, and the entry's paths are empty or one of them occurs in the URL's decoded path.
// Every other item stays as written and in order, empty items included; when nothing is left
// the "?" goes too. A URL without a high-level domain is never changed.
//
// Text is searched for "http" first; text without it has no links to clean, and text that is
// exactly one URL is cleaned without the link detector. Otherwise the shared link detector
// finds the links and the cleaned ones are spliced back in from the end of the text.
//
// Threads: the synchronous forms run on any thread and may block while the table is filled.
// The asynchronous forms return at once (except when the text holds no "http": then they call
// back before returning) and call back on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Cloakwise/TextReplacement.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

namespace Cloakwise {

// `url` cleaned against the cached table.
outside::URL filterUsingCachedParameters(const outside::URL& url);

struct FastPathResult {
    bool mayContainLinks = false;
    std::optional<outside::URL> url;  // set when the whole text is exactly this URL
};
FastPathResult checkForURLUsingFastPath(std::string_view text);

// The replacements for the cleaned links of `text`, by ascending location.
TextReplacements findOrderedReplacementRanges(std::string_view text);
// The same, cleaning every link at once; `callback` runs on the main queue.
void findOrderedReplacementRanges(std::string_view text, std::function<void(TextReplacements)> callback);

// URLs. The synchronous form fills the table first (unless the query is empty); the
// asynchronous form asks for fresh data first and cleans with whatever is then cached.
outside::URL _uq_urlByRemovingTrackingInformation(const outside::URL& url);
void _uq_removeTrackingInformation(const outside::URL& url, std::function<void(outside::URL)> completion);

// Lists: URLs are cleaned, every other element stays as it is.
using LinkListElement = std::variant<outside::URL, std::string, outside::Value>;
std::vector<LinkListElement> _uq_arrayByRemovingTrackingInformationFromURLs(const std::vector<LinkListElement>& list);
void _uq_removeTrackingInformationFromURLs(std::vector<LinkListElement> list,
                                           std::function<void(std::vector<LinkListElement>)> completion);

// Strings. The asynchronous form cleans a copy taken when the call began.
std::string _uq_stringByRemovingTrackingInformationFromURLs(const std::string& text);
void _uq_removeTrackingInformationFromURLs(const std::string& text, std::function<void(std::string)> completion);

// Attributed strings, searched through their plain text; the new characters of a replaced
// link take the attributes of its first character, all others keep theirs.
outside::AttributedString _uq_stringByRemovingTrackingInformationFromURLs(const outside::AttributedString& text);
void _uq_removeTrackingInformationFromURLs(const outside::AttributedString& text,
                                           std::function<void(outside::AttributedString)> completion);

// Text changed in place.
void _uq_removeTrackingInformationFromURLs(std::string& text);
void _uq_removeTrackingInformationFromURLs(outside::AttributedString& text);
// The text is held weakly: when it is gone by the time the links are cleaned nothing is
// applied. It is read and changed only on the main queue after the call; when its characters
// changed meanwhile, the replacements (whose ranges belong to the old characters) are not
// applied. `completion` runs in every case.
void _uq_removeTrackingInformationFromURLsInPlace(const std::weak_ptr<std::string>& text, std::function<void()> completion);
void _uq_removeTrackingInformationFromURLsInPlace(const std::weak_ptr<outside::AttributedString>& text,
                                                  std::function<void()> completion);

}  // namespace Cloakwise
