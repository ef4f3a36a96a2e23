// Link-tracking removal: drops from links the query parameters that the "QUERY_PARAM" list
// names for the link's site and path, in single URLs, in lists of values and in text.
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
// Threads: the synchronous forms run on any thread and may block while the source fills its
// table. The asynchronous forms return at once (except when the text holds no "http": then
// they call back before returning) and call back on the main queue. The source must outlive
// every call that was given it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Cloakwise/LinkFilteringDataSource.h"
#include "Cloakwise/TextReplacement.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/Value.h"

namespace Cloakwise {

// The cleaned URL, or nothing when `table` (which may be null) removes nothing from `url`.
std::optional<outside::URL> removeTrackingParameters(const outside::URL& url, const ScopedQueryParameters* table);
// `url` cleaned against the source's cached table, read under the source's lock.
outside::URL filterUsingCachedParameters(const outside::URL& url, LinkFilteringDataSource& source);

struct FastPathResult {
    bool mayContainLinks = false;
    std::optional<outside::URL> url;  // set when the whole text is exactly this URL
};
FastPathResult checkForURLUsingFastPath(std::string_view text);

// The replacements for the cleaned links of `text`, by ascending location.
TextReplacements findOrderedReplacementRanges(std::string_view text, LinkFilteringDataSource& source);
// The same, cleaning every link at once; `callback` runs on the main queue.
void findOrderedReplacementRanges(std::string_view text, std::shared_ptr<LinkFilteringDataSource> source,
                                  std::function<void(TextReplacements)> callback);

// URLs. The synchronous form fills the source's table first (unless the query is empty); the
// asynchronous form asks the source for fresh data first and cleans with whatever it then
// holds.
outside::URL _uq_urlByRemovingTrackingInformation(const outside::URL& url, LinkFilteringDataSource& source);
void _uq_removeTrackingInformation(const outside::URL& url, std::shared_ptr<LinkFilteringDataSource> source,
                                   std::function<void(outside::URL)> completion);

// Lists: URLs are cleaned, every other element stays as it is.
using LinkListElement = std::variant<outside::URL, std::string, outside::Value>;
std::vector<LinkListElement> _uq_arrayByRemovingTrackingInformationFromURLs(const std::vector<LinkListElement>& list,
                                                                           LinkFilteringDataSource& source);
void _uq_removeTrackingInformationFromURLs(std::vector<LinkListElement> list,
                                           std::shared_ptr<LinkFilteringDataSource> source,
                                           std::function<void(std::vector<LinkListElement>)> completion);

// The replacements that clean `text`: none when it holds no "http"; one covering the whole
// text (even when nothing was removed) when it is exactly one URL; else the detector's.
TextReplacements replacementsRemovingTrackingInformation(std::string_view text, LinkFilteringDataSource& source);

// Strings. The asynchronous form cleans a copy taken when the call began.
std::string _uq_stringByRemovingTrackingInformationFromURLs(const std::string& text, LinkFilteringDataSource& source);
void _uq_removeTrackingInformationFromURLs(const std::string& text, std::shared_ptr<LinkFilteringDataSource> source,
                                           std::function<void(std::string)> completion);

// Attributed strings, searched through their plain text; the new characters of a replaced
// link take the attributes of its first character, all others keep theirs.
outside::AttributedString _uq_stringByRemovingTrackingInformationFromURLs(const outside::AttributedString& text,
                                                                          LinkFilteringDataSource& source);
void _uq_removeTrackingInformationFromURLs(const outside::AttributedString& text,
                                           std::shared_ptr<LinkFilteringDataSource> source,
                                           std::function<void(outside::AttributedString)> completion);

// Text changed in place: a std::string, or any text type applyOrderedReplacements takes,
// searched through its plain text.
template <typename Text>
void _uq_removeTrackingInformationFromURLs(Text& text, std::string_view plainText, LinkFilteringDataSource& source) {
    applyOrderedReplacementsInPlace(text, replacementsRemovingTrackingInformation(plainText, source));
}
inline void _uq_removeTrackingInformationFromURLs(std::string& text, LinkFilteringDataSource& source) {
    std::string plain = text;
    _uq_removeTrackingInformationFromURLs(text, std::string_view(plain), source);
}
inline void _uq_removeTrackingInformationFromURLs(outside::AttributedString& text, LinkFilteringDataSource& source) {
    std::string plain = text.string();
    _uq_removeTrackingInformationFromURLs(text, std::string_view(plain), source);
}
// The text is held weakly: when it is gone by the time the links are cleaned nothing is
// applied. It is read and changed only on the main queue after the call; when its characters
// changed meanwhile, the replacements (whose ranges belong to the old characters) are not
// applied. `completion` runs in every case.
void _uq_removeTrackingInformationFromURLsInPlace(const std::weak_ptr<std::string>& text,
                                                  std::shared_ptr<LinkFilteringDataSource> source,
                                                  std::function<void()> completion);
void _uq_removeTrackingInformationFromURLsInPlace(const std::weak_ptr<outside::AttributedString>& text,
                                                  std::shared_ptr<LinkFilteringDataSource> source,
                                                  std::function<void()> completion);

// The same forms against the process-wide resources interface (UQResources::sharedInstance),
// which keeps the table of the "QUERY_PARAM" list and fetches it from the list service.
outside::URL filterUsingCachedParameters(const outside::URL& url);
TextReplacements findOrderedReplacementRanges(std::string_view text);
void findOrderedReplacementRanges(std::string_view text, std::function<void(TextReplacements)> callback);
outside::URL _uq_urlByRemovingTrackingInformation(const outside::URL& url);
void _uq_removeTrackingInformation(const outside::URL& url, std::function<void(outside::URL)> completion);
std::vector<LinkListElement> _uq_arrayByRemovingTrackingInformationFromURLs(const std::vector<LinkListElement>& list);
void _uq_removeTrackingInformationFromURLs(std::vector<LinkListElement> list,
                                           std::function<void(std::vector<LinkListElement>)> completion);
std::string _uq_stringByRemovingTrackingInformationFromURLs(const std::string& text);
void _uq_removeTrackingInformationFromURLs(const std::string& text, std::function<void(std::string)> completion);
outside::AttributedString _uq_stringByRemovingTrackingInformationFromURLs(const outside::AttributedString& text);
void _uq_removeTrackingInformationFromURLs(const outside::AttributedString& text,
                                           std::function<void(outside::AttributedString)> completion);
void _uq_removeTrackingInformationFromURLs(std::string& text);
void _uq_removeTrackingInformationFromURLs(outside::AttributedString& text);
void _uq_removeTrackingInformationFromURLsInPlace(const std::weak_ptr<std::string>& text, std::function<void()> completion);
void _uq_removeTrackingInformationFromURLsInPlace(const std::weak_ptr<outside::AttributedString>& text,
                                                  std::function<void()> completion);

}  // namespace Cloakwise
