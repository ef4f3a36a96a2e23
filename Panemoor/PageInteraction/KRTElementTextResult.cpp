/*
 * Reads a page's text through the engine's extraction or the DOM, and wraps it with its region and
 * URL so that two readings can be compared. The extraction functions hop to the main queue, keep
 * the view alive through their callbacks and answer by completion; elementText reports failure as
 * an empty optional, the others as a TextExtractionError turned into a general error. Such an
 * error survives the trip to outside::Error and back. A second pair of functions saves an element
 * as a path of child positions and finds it again from that record.
 */
#include "Panemoor/PageInteraction/KRTElementTextResult.h"

#include <cmath>
#include <memory>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Outside/Velloway/AgentTools/VellowayTextDiff.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Panemoor/WebViewHelpers/Interface/_Graphemes.h"

using outside::webengine::Rect;
using outside::webengine::WebView;

// The rectangle counts just for regions of kind rect. Two viewport regions are equal whatever
// their rect_ holds, which lets readings taken at different times be diffed.
bool operator==(const KRTElementTextRegion& a, const KRTElementTextRegion& b) {
    if (a.kind_ != b.kind_) return false;
    return a.kind_ != KRTElementTextRegion::Kind::rect || a.rect_ == b.rect_;
}

// A view that has no URL yet gives nullopt without an attempt to parse the empty string.
std::optional<outside::URL> lumora_committedURL(const WebView& webView) {
    auto url = webView.url();
    if (url.empty()) return std::nullopt;
    return outside::URL::parse(url);
}

// No set at all means no restriction, whereas an empty set matches nothing. Past the feature
// switch, whatever can't be established counts as a mismatch: no structured extraction, no origin,
// no host or no high-level domain. Text read from the DOM carries no structured extraction, so it
// doesn't match a given set unless the switch skips the check.
bool KRTElementTextResult::originMatches(const std::optional<std::set<std::string>>& highLevelDomains) const {
    if (!highLevelDomains) return true;
    if (KRTFeatureAvailability::shouldSkipAutomaticPasswordChangeAllowedDomainCheck()) return true;
    if (highLevelDomains->empty() || !extractionResult_) return false;
    auto origin = lumora_origin(*extractionResult_);
    if (!origin) return false;
    auto originURL = outside::URL::parse(*origin);
    if (!originURL || !originURL->host() || originURL->host()->empty()) return false;
    auto domain = lumora_highLevelDomainFromHost(*originURL->host());
    if (!domain || domain->empty()) return false;
    return highLevelDomains->count(*domain) > 0;
}

// Texts of different regions aren't comparable, so the region is checked before the costlier line
// comparison. Without a limit a matching region is enough. The limit is inclusive: with 0.333, a
// ratio of 0.333 passes and 0.4 doesn't.
bool KRTElementTextResult::isDiffable(const std::optional<KRTElementTextResult>& previous, std::optional<double> maxChangeRatio) const {
    if (!previous || !(previous->region_ == region_)) return false;
    if (!maxChangeRatio) return true;
    double ratio = Velloway::lineChangeRatio(previous->content_, content_);
    // A NaN ratio is refused explicitly, so the caller falls back to the whole text.
    return !std::isnan(ratio) && ratio <= *maxChangeRatio;
}

// Checks the region but not how much has changed; a caller that cares about the size of the diff
// asks isDiffable first, as HideDistractions::textToShow does.
std::optional<std::string> KRTElementTextResult::unifiedDiff(const std::optional<KRTElementTextResult>& previous, std::size_t context) const {
    if (!previous || !(previous->region_ == region_)) return std::nullopt;
    return Velloway::unifiedDiff(previous->content_, content_, context);
}

// A bare string has no region to check, so the caller must see to it that previousText covers the
// same part of the page. The limit, when given, is applied here.
std::optional<std::string> KRTElementTextResult::unifiedDiff(const std::string& previousText, std::optional<double> maxChangeRatio,
                                                             std::size_t context) const {
    if (maxChangeRatio) {
        double ratio = Velloway::lineChangeRatio(previousText, content_);
        // Written as a negated comparison so that NaN, for which <= is false, also gives nullopt.
        if (!(ratio <= *maxChangeRatio)) return std::nullopt;
    }
    return Velloway::unifiedDiff(previousText, content_, context);
}

// The flag tells an engine that can't extract text from one that can but returned nothing; it ends
// up in both the description and the error's info.
TextExtractionError TextExtractionError::textExtractionFailed(bool isTextExtractionSupported) {
    TextExtractionError e(Kind::textExtractionFailed);
    e.isTextExtractionSupported_ = isTextExtractionSupported;
    return e;
}

TextExtractionError TextExtractionError::navigationToAllowedDomainTimedOut(std::optional<std::string> committedHost,
                                                                           std::optional<std::set<std::string>> allowedDomains) {
    TextExtractionError e(Kind::navigationToAllowedDomainTimedOut);
    e.committedHost_ = std::move(committedHost);
    e.allowedDomains_ = std::move(allowedDomains);
    return e;
}

TextExtractionError TextExtractionError::originMismatch() { return TextExtractionError(Kind::originMismatch); }

std::string TextExtractionError::errorDescription() const {
    switch (kind_) {
        case Kind::textExtractionFailed:
            return std::string("Text extraction failed: Orrery returned nil with isTextExtractionSupported(") +
                   (isTextExtractionSupported_ ? "true" : "false") + ")";
        case Kind::navigationToAllowedDomainTimedOut: return "Text extraction skipped: page never reached an allowed domain";
        case Kind::originMismatch: return "Text extraction failed: page origin changed during extraction";
    }
    // Reached just when kind_ holds none of the values handled above.
    return {};
}

// The kind's number becomes the error code, and the remaining fields go into the info dictionary
// under the keys that from looks up. Keys and codes must therefore change in both methods
// together.
outside::Error TextExtractionError::toError() const {
    outside::Value::Dictionary info{{std::string(outside::ErrorKey::localizedDescription), outside::Value(errorDescription())},
                                    {"isTextExtractionSupported", outside::Value(isTextExtractionSupported_)}};
    // Unset optionals are left out instead of being written as empty values, so from can tell "not
    // given" from "given but empty".
    if (committedHost_) info.emplace("committedHost", outside::Value(*committedHost_));
    if (allowedDomains_) {
        outside::Value::Array domains;
        for (const auto& d : *allowedDomains_) domains.emplace_back(d);
        info.emplace("allowedDomains", outside::Value(std::move(domains)));
    }
    return outside::Error(kDomain, static_cast<std::int64_t>(kind_), std::move(info));
}

// The reverse of toError. An error of another domain gives nullopt, since its code would mean
// something else here, and so does a code that matches no kind. Missing or wrongly typed info
// doesn't make it fail: a flag becomes false and an optional stays unset.
std::optional<TextExtractionError> TextExtractionError::from(const outside::Error& error) {
    if (error.domain != kDomain) return std::nullopt;
    auto flag = [&](const char* key) {
        auto it = error.userInfo.find(key);
        return it != error.userInfo.end() && it->second.asBool().value_or(false);
    };
    switch (static_cast<Kind>(error.code)) {
        case Kind::textExtractionFailed: return textExtractionFailed(flag("isTextExtractionSupported"));
        case Kind::navigationToAllowedDomainTimedOut: {
            std::optional<std::string> host;
            if (auto it = error.userInfo.find("committedHost"); it != error.userInfo.end() && it->second.asString()) host = *it->second.asString();
            std::optional<std::set<std::string>> domains;
            if (auto it = error.userInfo.find("allowedDomains"); it != error.userInfo.end() && it->second.asArray()) {
                // Set before the loop, so an empty array comes back as an empty set and not as
                // nullopt. For originMatches these differ: one matches nothing, the other
                // everything.
                domains.emplace();
                for (const auto& d : *it->second.asArray())
                    if (d.asString()) domains->insert(*d.asString());
            }
            return navigationToAllowedDomainTimedOut(std::move(host), std::move(domains));
        }
        case Kind::originMismatch: return originMismatch();
    }
    return std::nullopt;
}

// The boundaries include both ends of the text, so there is one more of them than there are
// graphemes: "abc" has 0, 1, 2 and 3, which gives 3. When no boundaries can be had, the count is
// in bytes.
std::size_t lumora_graphemeCount(std::string_view text) {
    auto boundaries = lumora_graphemeBoundaries(text);
    return boundaries ? boundaries->size() - 1 : text.size();
}

// The ellipsis takes one place within the limit. "abcde" cut to 3 has boundaries 0 to 5, is cut at
// boundary [2], byte 2, and becomes "ab" plus the ellipsis. Text that fits is returned unchanged.
std::string lumora_truncatedToGraphemes(std::string_view text, std::size_t limit) {
    auto boundaries = lumora_graphemeBoundaries(text);
    // A limit of 0 has to leave here, because limit - 1 below would wrap round to a huge index.
    // Without boundaries the cut is made at limit bytes and no ellipsis is added.
    if (!boundaries || limit == 0) return std::string(text.substr(0, limit));
    if (boundaries->size() - 1 <= limit) return std::string(text);
    return std::string(text.substr(0, (*boundaries)[limit - 1])) + "\u2026";
}

namespace {

// Every operation reads the view on the main queue, whichever thread asked.
void onMain(std::function<void()> work) { outside::dispatch::Queue::main()->async(std::move(work)); }

// Reads the view's frame, so it has to run on the main queue. The viewport takes the frame's size
// but not its position: a view of 800 by 600 placed at (100, 50) gives {0, 0, 800, 600}. The
// entire page is passed as a default Rect.
Rect resolvedRect(const WebView& webView, const KRTElementTextRegion& region) {
    switch (region.kind()) {
        case KRTElementTextRegion::Kind::rect: return region.rectangle();
        case KRTElementTextRegion::Kind::entirePage: return {};
        case KRTElementTextRegion::Kind::viewport: return {0, 0, webView.frame().width, webView.frame().height};
    }
    return {};
}

}  // namespace

// The engine reports failure as a null result with no reason, so the error says whether the view
// supports extraction. The view must be owned by a shared_ptr, as shared_from_this needs it; the
// captured copy keeps it alive until the answer.
void textExtractionResult(WebView& webView, const KRTTextExtractionConfiguration& configuration,
                          std::function<void(outside::Result<KRTTextExtractionResultPtr>)> completion) {
    onMain([view = webView.shared_from_this(), configuration, completion = std::move(completion)]() mutable {
        lumora_textExtractionResultWithConfiguration(*view, configuration, [view, completion = std::move(completion)](KRTTextExtractionResultPtr r) {
            if (r) return completion(std::move(r));
            completion(TextExtractionError::textExtractionFailed(lumora_isTextExtractionSupported(*view)).toError());
        });
    });
}

void textExtraction(WebView& webView, const KRTTextExtractionConfiguration& configuration, std::function<void(outside::Result<std::string>)> completion) {
    onMain([view = webView.shared_from_this(), configuration, completion = std::move(completion)]() mutable {
        // Support is checked before the engine is asked, so an unsupported view is answered at
        // once with the flag false.
        if (!lumora_isTextExtractionSupported(*view)) return completion(TextExtractionError::textExtractionFailed(false).toError());
        lumora_textExtractionWithConfiguration(*view, configuration, [view, completion = std::move(completion)](outside::Result<std::string> text) {
            if (text) return completion(std::move(*text));
            // The engine's own error is not passed on: callers see the same textExtractionFailed
            // as from textExtractionResult.
            completion(TextExtractionError::textExtractionFailed(lumora_isTextExtractionSupported(*view)).toError());
        });
    });
}

// The options are gathered on the calling thread, but the rectangle is resolved on the main queue,
// where the frame can be read. Filtering is turned off whatever the caller asks for.
// replacementStrings and additionalFrames keep the configuration's defaults when not given.
void textExtraction(WebView& webView, KRTElementTextRegion region, std::int64_t nodeIdentifierInclusion, bool useMarkdownFormat,
                    std::optional<outside::webengine::ElementHandle> targetNode, KRTTextExtractionURLRepresentation urlRepresentation,
                    bool includeOffscreenPasswordFields, bool includeClickEventListeners, bool includeSelectOptions, bool includeTagName,
                    std::optional<std::map<std::string, std::string>> replacementStrings, std::optional<std::int64_t> maxWordsPerParagraph,
                    std::optional<std::vector<outside::webengine::FrameInfo>> additionalFrames, KRTElementTextResultCompletion completion) {
    KRTTextExtractionConfiguration configuration;
    configuration.nodeIdentifierInclusion = nodeIdentifierInclusion;
    configuration.targetNode = std::move(targetNode);
    configuration.useMarkdownFormat = useMarkdownFormat;
    configuration.includeOffscreenPasswordFields = includeOffscreenPasswordFields;
    configuration.urlRepresentation = urlRepresentation;
    configuration.includeClickEventListeners = includeClickEventListeners;
    configuration.includeSelectOptions = includeSelectOptions;
    configuration.includeTagName = includeTagName;
    configuration.maxWordsPerParagraph = maxWordsPerParagraph;
    if (replacementStrings) configuration.replacementStrings = std::move(*replacementStrings);
    configuration.disableFiltering = true;
    if (additionalFrames) configuration.additionalFrames = std::move(*additionalFrames);
    onMain([view = webView.shared_from_this(), region, configuration = std::move(configuration), completion = std::move(completion)]() mutable {
        if (!lumora_isTextExtractionSupported(*view)) return completion(TextExtractionError::textExtractionFailed(false).toError());
        configuration.rect = resolvedRect(*view, region);
        textExtractionResult(*view, configuration, [view, region, completion = std::move(completion)](outside::Result<KRTTextExtractionResultPtr> r) {
            if (!r) return completion(r.error());
            auto structured = std::move(*r);
            // Copied before structured is moved into the result; the arguments of the call below
            // are evaluated in no fixed order, so reading the text there could follow the move.
            auto content = structured->textContent;
            completion(KRTElementTextResult(region, lumora_committedURL(*view), std::move(content), std::move(structured)));
        });
    });
}

namespace {

// Answers nullopt both for a failed script, such as one run in a document without a body, and for
// empty text. elementText takes either as the sign to use the engine instead.
void domFilteredText(const std::shared_ptr<WebView>& view, std::function<void(std::optional<std::string>)> done) {
    view->evaluateJavaScript("document.body.innerText", std::nullopt, outside::webengine::ContentWorld::pageWorld(),
                             [done = std::move(done)](outside::Result<outside::Value> value) {
                                 const auto& log = KRTLog::intelligence();
                                 if (!value) {
                                     log.error("DOM filtering extraction failed: {}", {outside::log::Pub(value.error().localizedDescription())});
                                     return done(std::nullopt);
                                 }
                                 // A value that isn't a string is treated like an empty one.
                                 if (!value->asString() || value->asString()->empty()) {
                                     log.debug("DOM filtering returned empty result");
                                     return done(std::nullopt);
                                 }
                                 auto text = *value->asString();
                                 // A count keeps the channel's default privacy, under which numbers show.
                                 log.debug("DOM filtering succeeded, extracted {} characters",
                                           {outside::log::Pub(static_cast<std::int64_t>(lumora_graphemeCount(text)))});
                                 done(std::move(text));
                             });
}

// Must be called on the main queue, as elementText does, because the support check and the
// rectangle read the view directly. The reason for a failure is dropped: the caller learns just
// that there is no text.
void engineElementText(const std::shared_ptr<WebView>& view, KRTElementTextRegion region, bool useMarkdownFormat,
                       std::function<void(std::optional<KRTElementTextResult>)> completion) {
    if (!lumora_isTextExtractionSupported(*view)) return completion(std::nullopt);
    KRTTextExtractionConfiguration configuration;
    configuration.rect = resolvedRect(*view, region);
    configuration.nodeIdentifierInclusion = useMarkdownFormat ? 0 : 2;
    configuration.useMarkdownFormat = useMarkdownFormat;
    configuration.urlRepresentation = KRTTextExtractionURLRepresentation::shortenedURLs;
    configuration.disableFiltering = true;
    textExtractionResult(*view, configuration, [view, region, completion = std::move(completion)](outside::Result<KRTTextExtractionResultPtr> r) {
        if (!r) return completion(std::nullopt);
        auto structured = std::move(*r);
        auto content = structured->textContent;
        completion(KRTElementTextResult(region, lumora_committedURL(*view), std::move(content), std::move(structured)));
    });
}

}  // namespace

// Markdown of the entire page is tried through the DOM first; other combinations go straight to
// the engine. HideDistractions asks without markdown, so even its entire-page readings come from
// the engine.
void elementText(WebView& webView, KRTElementTextRegion region, bool useMarkdownFormat,
                 std::function<void(std::optional<KRTElementTextResult>)> completion) {
    onMain([view = webView.shared_from_this(), region, useMarkdownFormat, completion = std::move(completion)]() mutable {
        if (region.kind() != KRTElementTextRegion::Kind::entirePage || !useMarkdownFormat)
            return engineElementText(view, region, useMarkdownFormat, std::move(completion));
        domFilteredText(view, [view, region, completion = std::move(completion)](std::optional<std::string> text) mutable {
            // Markdown is passed as true because no other request gets this far.
            if (!text) return engineElementText(view, region, true, std::move(completion));
            KRTLog::intelligence().debug("Using DOM-filtered extraction");
            // The null last argument marks text with no structured extraction behind it, which
            // originMatches can't tie to an origin.
            completion(KRTElementTextResult(KRTElementTextRegion::entirePage(), lumora_committedURL(*view), std::move(*text), nullptr));
        });
    });
}

namespace {

// The element's path from the root by child position, read in a world of our own; none in a
// shadow tree, where the path would lead elsewhere.
constexpr const char* kSelectorPathScript = R"JS(if (!node.isConnected || node.getRootNode() !== document) return null;
const parts = [];
for (let e = node; e && e !== document.documentElement; e = e.parentElement) {
    let position = 1;
    for (let s = e.previousElementSibling; s; s = s.previousElementSibling) position++;
    parts.unshift(':nth-child(' + position + ')');
}
return [':root'].concat(parts).join(' > ');)JS";

// Made on first use and then shared by later calls, so that reading a path doesn't create a new
// world every time.
outside::webengine::ContentWorldPtr selectorPathWorld() {
    static const auto world = [] {
        outside::webengine::ContentWorld::Configuration configuration;
        configuration.name = "LumoraSelectorPath";
        return outside::webengine::ContentWorld::worldWithConfiguration(configuration);
    }();
    return world;
}

// ":root" followed by any number of " > :nth-child(<digits>)".
bool isSelectorPath(std::string_view path) {
    // ":root" alone is accepted, as the script gives it for the document element itself. ":root >
    // :nth-child(2)" passes too, while ":root > div" and ":root > :nth-child()" are refused.
    constexpr std::string_view root = ":root", step = " > :nth-child(";
    if (path.substr(0, root.size()) != root) return false;
    path.remove_prefix(root.size());
    while (!path.empty()) {
        if (path.substr(0, step.size()) != step) return false;
        path.remove_prefix(step.size());
        std::size_t digits = 0;
        while (digits < path.size() && path[digits] >= '0' && path[digits] <= '9') ++digits;
        // The length is tested before path[digits] is read, so a path that ends in the middle of a
        // number is refused without reading past its end.
        if (digits == 0 || digits >= path.size() || path[digits] != ')') return false;
        path.remove_prefix(digits + 1);
    }
    return true;
}

}  // namespace

// Writes a JSON record of the element's frame and path for targetNode to read. The second child of
// body, with body the second child of the root, has the path ":root > :nth-child(2) >
// :nth-child(2)". The path names positions, not the element, so it leads back to the same one just
// while the elements before it and its ancestors stay as they are.
void selectorPathData(WebView& webView, const outside::webengine::ElementHandle& node, std::function<void(std::optional<outside::Data>)> completion) {
    onMain([view = webView.shared_from_this(), node, completion = std::move(completion)]() mutable {
        std::optional<std::string> frame;
        // Left unset for the main frame. The record below stores the same thing as an empty
        // string, which targetNode turns back into nullopt.
        if (!node.isInMainFrame) frame = node.frameID;
        view->callAsyncJavaScript(kSelectorPathScript, {}, {{"node", node}}, frame, selectorPathWorld(),
                                  [node, completion = std::move(completion)](outside::Result<outside::Value> path) {
                                      // The script returns null for a node that is detached or
                                      // inside a shadow tree; that isn't a string, so it ends here
                                      // like a failed script.
                                      if (!path || !path->asString()) return completion(std::nullopt);
                                      outside::Value::Dictionary record{{"frame", outside::Value(node.isInMainFrame ? std::string() : node.frameID)},
                                                                        {"path", outside::Value(*path->asString())}};
                                      auto json = outside::json::encode(outside::Value(std::move(record)));
                                      if (!json) return completion(std::nullopt);
                                      completion(outside::Data(json->begin(), json->end()));
                                  });
    });
}

// The reverse of selectorPathData. Data that isn't JSON, isn't a dictionary, or lacks either
// string gives nullopt before the page is asked.
void targetNode(WebView& webView, const outside::Data& data, std::function<void(std::optional<outside::webengine::ElementHandle>)> completion) {
    onMain([view = webView.shared_from_this(), data, completion = std::move(completion)]() mutable {
        auto decoded = outside::json::decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        const outside::Value::Dictionary* record = decoded ? decoded->asDictionary() : nullptr;
        // Returns a pointer into decoded, which therefore has to outlive frame and path. A missing
        // key and a value that isn't a string both give null.
        auto field = [&](const char* key) -> const std::string* {
            if (!record) return nullptr;
            auto it = record->find(key);
            return it == record->end() ? nullptr : it->second.asString();
        };
        const std::string* frame = field("frame");
        const std::string* path = field("path");
        // Only paths of the form this file writes are looked up.
        if (!frame || !path || !isSelectorPath(*path)) return completion(std::nullopt);
        view->elementHandlesForSelector(*path, frame->empty() ? std::nullopt : std::optional<std::string>(*frame),
                                        [completion = std::move(completion)](outside::Result<std::vector<outside::webengine::ElementHandle>> found) {
                                            // Anything but a single match is refused, including a
                                            // path that leads nowhere because the page has
                                            // changed.
                                            if (!found || found->size() != 1) return completion(std::nullopt);
                                            completion(found->front());
                                        });
    });
}

// The view starts at 1024 by 768, which is also what a viewport region resolves to until its frame
// changes. Scripts can't open windows by themselves and media waits for a user action, since a
// background page has no user to deal with either.
outside::webengine::WebViewPtr createBackgroundWebView(outside::webengine::WebsiteDataStorePtr websiteDataStore, bool loadsImagesAutomatically) {
    outside::webengine::WebViewConfiguration configuration;
    configuration.preferences.mediaPlaybackRequiresUserAction = true;
    configuration.preferences.javaScriptCanOpenWindowsAutomatically = false;
    configuration.preferences.loadsImagesAutomatically = loadsImagesAutomatically;
    configuration.preferences.inactiveSchedulingPolicy = outside::webengine::WebViewConfiguration::InactiveSchedulingPolicy::None;
    configuration.websiteDataStore = std::move(websiteDataStore);
    return outside::webengine::WebView::make({0, 0, 1024, 768}, std::move(configuration));
}
