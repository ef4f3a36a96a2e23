// One extraction of page text as the page-interaction tools see it: the region it was taken
// from, the page's committed URL, the text handed to the model and the engine's structured
// result (for looking nodes up and for the origin check), with the rules by which two
// extractions are compared. Below them, the extractions the tools run on a web view.
//
// The values are immutable and may be compared on any thread; the web view operations run on
// the main queue and call their completion there, exactly once.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/Base/URL.h"
#include "Panemoor/WebViewHelpers/WebView/WebViewTextExtraction.h"

class KRTElementTextRegion {
public:
    enum class Kind { rect, entirePage, viewport };

    static KRTElementTextRegion rect(outside::webengine::Rect rect) { return {Kind::rect, rect}; }
    static KRTElementTextRegion entirePage() { return {Kind::entirePage, {}}; }
    static KRTElementTextRegion viewport() { return {Kind::viewport, {}}; }

    Kind kind() const { return kind_; }
    // The rectangle of a `rect` region; zero for the others.
    const outside::webengine::Rect& rectangle() const { return rect_; }

    // Two rect regions with equal position and size, or two of the same case without payload.
    friend bool operator==(const KRTElementTextRegion& a, const KRTElementTextRegion& b);

private:
    KRTElementTextRegion(Kind kind, outside::webengine::Rect rect) : kind_(kind), rect_(rect) {}
    Kind kind_;
    outside::webengine::Rect rect_;
};

class KRTElementTextResult {
public:
    KRTElementTextResult(KRTElementTextRegion region, std::optional<outside::URL> url, std::string content,
                         KRTTextExtractionResultPtr extractionResult)
        : region_(region), url_(std::move(url)), content_(std::move(content)), extractionResult_(std::move(extractionResult)) {}

    // The region that was asked for, not the rectangle it was resolved to.
    const KRTElementTextRegion& region() const { return region_; }
    // The committed URL right after the extraction; none when the view had none.
    const std::optional<outside::URL>& url() const { return url_; }
    const std::string& content() const { return content_; }
    // None for text read straight from the document (DOM-filtered text).
    const KRTTextExtractionResultPtr& extractionResult() const { return extractionResult_; }

    // No set: true. Otherwise the structured result's origin host, mapped to its high-level
    // domain, must be in the set (the feature switch that skips the check aside).
    bool originMatches(const std::optional<std::set<std::string>>& highLevelDomains) const;
    // A previous result of the same region whose lines changed by at most `maxChangeRatio`
    // (no limit: any change).
    bool isDiffable(const std::optional<KRTElementTextResult>& previous, std::optional<double> maxChangeRatio) const;
    // The unified diff from a previous result of the same region; none otherwise, or when the
    // texts give no diff.
    std::optional<std::string> unifiedDiff(const std::optional<KRTElementTextResult>& previous, std::size_t context) const;
    // The unified diff from a previous text, none when more lines changed than the limit.
    std::optional<std::string> unifiedDiff(const std::string& previousText, std::optional<double> maxChangeRatio, std::size_t context) const;

private:
    KRTElementTextRegion region_;
    std::optional<outside::URL> url_;
    std::string content_;
    KRTTextExtractionResultPtr extractionResult_;
};

// The error of extraction; carried through outside::Error in the domain kDomain.
class TextExtractionError {
public:
    static constexpr const char* kDomain = "TextExtractionError";
    enum class Kind : std::int64_t { textExtractionFailed = 0, navigationToAllowedDomainTimedOut = 1, originMismatch = 2 };

    static TextExtractionError textExtractionFailed(bool isTextExtractionSupported);
    static TextExtractionError navigationToAllowedDomainTimedOut(std::optional<std::string> committedHost,
                                                                 std::optional<std::set<std::string>> allowedDomains);
    static TextExtractionError originMismatch();

    Kind kind() const { return kind_; }
    bool isTextExtractionSupported() const { return isTextExtractionSupported_; }
    const std::optional<std::string>& committedHost() const { return committedHost_; }
    const std::optional<std::set<std::string>>& allowedDomains() const { return allowedDomains_; }
    std::string errorDescription() const;

    outside::Error toError() const;
    // The error as it was made, when `error` carries one.
    static std::optional<TextExtractionError> from(const outside::Error& error);

private:
    explicit TextExtractionError(Kind kind) : kind_(kind) {}
    Kind kind_;
    bool isTextExtractionSupported_ = false;
    std::optional<std::string> committedHost_;
    std::optional<std::set<std::string>> allowedDomains_;
};

// User-perceived characters of UTF-8 text, and the text cut to at most `limit` of them: a
// longer text keeps its first limit - 1 followed by "\u2026".
std::size_t lumora_graphemeCount(std::string_view text);
std::string lumora_truncatedToGraphemes(std::string_view text, std::size_t limit);
// The view's committed URL; none before the first commit.
std::optional<outside::URL> lumora_committedURL(const outside::webengine::WebView& webView);

using KRTElementTextResultCompletion = std::function<void(outside::Result<KRTElementTextResult>)>;

// The structured result; fails with textExtractionFailed when the engine gives none.
void textExtractionResult(outside::webengine::WebView& webView, const KRTTextExtractionConfiguration& configuration,
                          std::function<void(outside::Result<KRTTextExtractionResultPtr>)> completion);
// The engine's text form of the page.
void textExtraction(outside::webengine::WebView& webView, const KRTTextExtractionConfiguration& configuration,
                    std::function<void(outside::Result<std::string>)> completion);

// One extraction of a region with every option given, none defaulted; filtering is always off.
// The engine has one kind of node handle, so there is one form of it.
void textExtraction(outside::webengine::WebView& webView, KRTElementTextRegion region, std::int64_t nodeIdentifierInclusion, bool useMarkdownFormat,
                    std::optional<outside::webengine::ElementHandle> targetNode, KRTTextExtractionURLRepresentation urlRepresentation,
                    bool includeOffscreenPasswordFields, bool includeClickEventListeners, bool includeSelectOptions, bool includeTagName,
                    std::optional<std::map<std::string, std::string>> replacementStrings, std::optional<std::int64_t> maxWordsPerParagraph,
                    std::optional<std::vector<outside::webengine::FrameInfo>> additionalFrames, KRTElementTextResultCompletion completion);
// Never fails: none means no text. The entire page in markdown is first read as the body's
// inner text in the page's own world; any other case, or empty text there, asks the engine.
void elementText(outside::webengine::WebView& webView, KRTElementTextRegion region, bool useMarkdownFormat,
                 std::function<void(std::optional<KRTElementTextResult>)> completion);

// An opaque byte form of a node (its frame and its place in the document's element tree) and
// back. Nothing for an element inside a shadow tree or one that is gone; the reverse gives
// nothing when no element stands at that place any more.
void selectorPathData(outside::webengine::WebView& webView, const outside::webengine::ElementHandle& node,
                      std::function<void(std::optional<outside::Data>)> completion);
void targetNode(outside::webengine::WebView& webView, const outside::Data& selectorPathData,
                std::function<void(std::optional<outside::webengine::ElementHandle>)> completion);

// A web view for pages the agents read away from the screen (1024 x 768, never shown): media
// plays only after a user action, scripts open no window by themselves, images load exactly
// when `loadsImagesAutomatically` says, the page is never throttled or suspended for being
// hidden, in `websiteDataStore`.
// Two settings such a view would also carry are not offered per view by the web engine under
// Outside/WebEngine (Chromium driven through its DevTools protocol), and cannot be set here:
// - a switch that suppresses incremental rendering: the engine has none, and a view that is
//   never shown paints nothing to a screen;
// - a per-view security restriction mode: the engine's restricted mode (BastionMode.h) is the
//   `--js-flags=--jitless` flag given when the whole browser starts, so it holds for every page
//   or none; turning it on for a background view would harden every page of the person.
outside::webengine::WebViewPtr createBackgroundWebView(outside::webengine::WebsiteDataStorePtr websiteDataStore,
                                                       bool loadsImagesAutomatically);
