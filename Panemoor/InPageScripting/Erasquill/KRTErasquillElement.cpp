/*
 * Reduces the targets found for a picked element to one record of selectors, texts and geometry,
 * and converts that record to and from the stored action. The constructors fill in the record. The
 * hit-test point later comes from its geometry, anchor and edge insets. Rectangle overlap and
 * folded text similarity decide which targets belong together and whether two stored actions
 * describe the same content. Selectors taken from the page go through a character scan before they
 * are written into a style sheet.
 */
#include "Panemoor/InPageScripting/Erasquill/KRTErasquillElement.h"

#include <algorithm>
#include <cstdio>
#include <regex>

#include "Outside/Base/EditSimilarity.h"
#include "Outside/WebEngine/WebView.h"

using outside::imaging::Point;
using outside::imaging::Rect;

namespace {

// Widening 0.8f gives about 0.80000001, so an overlap of exactly 80 of 100 falls just short of the
// threshold.
constexpr double kRectOverlapThreshold = static_cast<double>(0.8f);

// The flag marks the empty start. Without it a default rectangle would count as a point at the
// origin and stretch the union to 0,0.
Rect unionRect(const Rect& a, const Rect& b, bool aIsNull) {
    if (aIsNull) return b;
    double x0 = std::min(a.minX(), b.minX()), y0 = std::min(a.minY(), b.minY());
    double x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

// Rectangles that only touch give the zero rectangle, whose area is 0, and never a negative size.
Rect intersectRect(const Rect& a, const Rect& b) {
    double x0 = std::max(a.minX(), b.minX()), y0 = std::max(a.minY(), b.minY());
    double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

double rectArea(const Rect& r) {
    return std::abs(r.width * r.height);
}

}  // namespace

bool positionTypeIsOutOfFlow(std::int64_t positionType) {
    return positionType == 2 || positionType == 3 || positionType == 4;
}

// The overlap must be large relative to both areas, so a small rectangle inside a large one does
// not match. With 100x100 against 100x70 inside it, the ratios are 0.7 and 1, and the answer is
// false. With 100x90 they are 0.9 and 1, and it is true.
bool targetedElementRectsAreSimilar(const Rect& a, const Rect& b) {
    if (a == b) return true;
    // Keeps zero out of the divisions below. Two identical empty rectangles have already matched
    // above.
    if (rectArea(a) == 0 || rectArea(b) == 0) return false;
    double overlap = rectArea(intersectRect(a, b));
    if (overlap / rectArea(a) < kRectOverlapThreshold) return false;
    return overlap / rectArea(b) >= kRectOverlapThreshold;
}

namespace {

// Counted in folded code points, not bytes. It bounds the cost of the edit distance on long page
// texts.
constexpr std::size_t kTextSimilarityMaximumCharacters = 1000;
constexpr double kTextSimilarityThreshold = 0.65;

// The text's code points with white space folded to single spaces (none at the ends) and ASCII
// letters in lower case; malformed bytes stand as themselves.
std::vector<char32_t> erasquillFoldedCodePoints(const std::string& text, std::size_t limit) {
    std::vector<char32_t> out;
    bool space = false;
    for (std::size_t i = 0; i < text.size() && out.size() < limit;) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the UTF-8 sequence length. A stray continuation byte counts as a
        // character of its own.
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xe ? 3 : (byte >> 3) == 0x1e ? 4 : 1;
        // A sequence cut off by the end of the text is read as one byte, so the loop below stays
        // inside the string.
        if (i + length > text.size()) length = 1;
        // The mask keeps the payload bits of the lead byte. For C2 A0 it is 0x1f, leaving 2, and
        // (2 << 6) | 0x20 gives 0xa0, the no-break space folded below.
        char32_t c = length == 1 ? byte : byte & (0x3f >> (length - 1));
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        i += length;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0xa0) {
            // The space is only remembered here and written before the next visible character.
            // Leading and trailing white space therefore vanish, and " A \n b" becomes "a b".
            space = !out.empty();
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

}  // namespace

double lumora_similarityToString(const std::string& text, const std::string& other) {
    if (text.empty() || other.empty()) return 0;
    const auto a = erasquillFoldedCodePoints(text, kTextSimilarityMaximumCharacters);
    const auto b = erasquillFoldedCodePoints(other, kTextSimilarityMaximumCharacters);
    // Texts of white space alone fold to nothing: two of them read the same.
    if (a.empty() && b.empty()) return 1;
    if (a.empty() || b.empty()) return 0;
    return outside::editSimilarity(std::span<const char32_t>(a), std::span<const char32_t>(b));
}

// Counts UTF-16 units straight from UTF-8: continuation bytes add nothing, and a four-byte lead
// adds 2 for its surrogate pair. Ten four-byte emoji make 20 units and pass, while 19 ASCII
// letters do not.
bool lumora_isLongEnoughToCheckSimilarity(const std::string& text) {
    std::size_t units = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xc0) != 0x80) units += (byte >> 3) == 0x1e ? 2 : 1;
    }
    return units > 19;
}

// Only the length of the first text selects the rule, so argument order matters. A 20-letter text
// against the same text without its last letter scores 0.95 and matches, but with the two swapped
// the 19-letter one needs exact equality and fails.
bool lumora_hasSimilarText(const std::string& text, const std::string& other) {
    if (text.empty()) return false;
    if (!lumora_isLongEnoughToCheckSimilarity(text)) return text == other;
    if (other.empty()) return false;
    return lumora_similarityToString(text, other) >= kTextSimilarityThreshold;
}

// Either pair of texts is enough, but the bounds must agree as well, so the same words elsewhere
// on the page do not match.
bool KRTUserDefinedContentBlockerAction::isSimilarToAction(const KRTUserDefinedContentBlockerAction& other) const {
    const bool text = lumora_hasSimilarText(renderTreeText, other.renderTreeText) || lumora_hasSimilarText(imageAnalysisText, other.imageAnalysisText);
    return text && targetedElementRectsAreSimilar(other.bounds, bounds);
}

bool KRTErasquillTargetedElement::lumora_isOutOfFlow() const {
    return positionTypeIsOutOfFlow(positionType);
}

// The element is clipped to the web view first, so one far larger than the view still covers it.
// In a 400x800 view, an element 400x3000 from the top clips to the full view, and one 400x700
// still covers 0.875 of it.
bool KRTErasquillTargetedElement::lumora_coversWebView(const Rect& webViewBounds) const {
    return targetedElementRectsAreSimilar(webViewBounds, intersectRect(boundsInWebView, webViewBounds));
}

bool KRTErasquillTargetedElement::lumora_isProbablyFullPageModalOverlay(const Rect& webViewBounds) const {
    return lumora_isOutOfFlow() && renderedText.empty() && lumora_coversWebView(webViewBounds);
}

// A rule in the page's style sheet does not reach into shadow trees, so an element with more than
// one level gives no selector.
std::vector<std::string> KRTErasquillTargetedElement::lumora_selectorsForStyleSheetRules() const {
    if (selectorsIncludingShadowHosts.size() != 1 || selectorsIncludingShadowHosts.front().empty() || selectorsIncludingShadowHosts.front().front().empty())
        return {};
    return {selectorsIncludingShadowHosts.front().front()};
}

// The cut is made in the page's order, before the set sorts the strings, so the best selectors are
// the ones that survive.
std::vector<std::set<std::string>> KRTErasquillTargetedElement::lumora_uniqueSelectorsIncludingShadowHosts() const {
    std::vector<std::set<std::string>> levels;
    for (const auto& level : selectorsIncludingShadowHosts)
        levels.emplace_back(level.begin(), level.size() >= 4 ? level.begin() + 3 : level.end());
    return levels;
}

double lumora_zoomScale(const outside::webengine::WebView& webView) {
    auto geometry = webView.knownViewGeometry();
    return geometry && *geometry ? (*geometry)->magnification : 1.0;
}

Rect lumora_erasquillBoundsOfWebView(const outside::webengine::WebView& webView) {
    const auto frame = webView.frame();
    return {0, 0, frame.width, frame.height};
}

KRTErasquillElement::KRTErasquillElement(const std::vector<KRTErasquillTargetedElement>& targets, const outside::webengine::WebView& webView)
    : KRTErasquillElement(targets, lumora_erasquillBoundsOfWebView(webView), lumora_zoomScale(webView)) {}

// Filters the targets, then merges those kept. The first target is kept in both branches and
// supplies the single-valued fields, while URLs and selector levels are gathered from all kept
// targets. An empty list leaves the defaults, including a zoom of 1.
KRTErasquillElement::KRTErasquillElement(const std::vector<KRTErasquillTargetedElement>& targets, const Rect& webViewBounds, double zoomScale) {
    if (targets.empty()) return;
    std::vector<KRTErasquillTargetedElement> kept;
    bool allOutOfFlow = std::all_of(targets.begin(), targets.end(), [](const KRTErasquillTargetedElement& t) { return t.lumora_isOutOfFlow(); });
    auto nearby = std::count_if(targets.begin(), targets.end(), [](const KRTErasquillTargetedElement& t) { return t.isNearbyTarget; });
    auto others = static_cast<std::ptrdiff_t>(targets.size()) - nearby;
    // A tie goes to the other branch: of three out-of-flow targets two must be nearby ones, and of
    // four at least three.
    if (allOutOfFlow && nearby > others) {
        kept.push_back(targets.front());
        for (std::size_t i = 1; i < targets.size(); ++i)
            if (!targets[i].lumora_coversWebView(webViewBounds)) kept.push_back(targets[i]);
    } else {
        const Rect first = targets.front().bounds;
        kept.push_back(targets.front());
        for (std::size_t i = 1; i < targets.size(); ++i) {
            // Keeps a leading run and ends at the first mismatch, so a similar target further on
            // is dropped too. Each one is compared with the first target rather than its
            // predecessor, so the match cannot drift step by step.
            if (!targetedElementRectsAreSimilar(targets[i].bounds, first) && !targets[i].lumora_isProbablyFullPageModalOverlay(webViewBounds)) break;
            kept.push_back(targets[i]);
        }
    }
    bool isNull = true;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // A blank overlay stays among the targets but must not inflate the geometry to the whole
        // view. The first target always counts, so the geometry is always set.
        if (i > 0 && kept[i].lumora_isProbablyFullPageModalOverlay(webViewBounds)) continue;
        geometry = unionRect(geometry, kept[i].bounds, isNull);
        isNull = false;
    }
    const auto& lead = kept.front();
    selector = lead.selectors.empty() ? std::string() : lead.selectors.front();
    renderTreeText = lead.renderedText;
    searchableText = lead.searchableText;
    screenReaderText = lead.screenReaderText;
    anchor = lead.offsetEdges;
    positionType = lead.positionType;
    for (const auto& t : kept) {
        if (!t.selectorsIncludingShadowHosts.empty()) allSelectorsIncludingShadowHosts.push_back(t.lumora_uniqueSelectorsIncludingShadowHosts());
        mediaAndLinkURLs.insert(t.mediaAndLinkURLs.begin(), t.mediaAndLinkURLs.end());
    }
    targetedElements = kept;
    // Runs after the anchor and the merged geometry are set, since it reads both. Edges without an
    // anchor bit keep their default inset. With bounds 400 wide and geometry from x 300 to 380, a
    // right anchor gives an inset of 20.
    if (anchor & 1) edgeInsets.left = geometry.minX();
    if (anchor & 2) edgeInsets.top = geometry.minY();
    if (anchor & 4) edgeInsets.right = webViewBounds.maxX() - geometry.maxX();
    if (anchor & 8) edgeInsets.bottom = webViewBounds.maxY() - geometry.maxY();
    webViewZoomScale = zoomScale;
}

// A null action leaves the defaults. No targeted elements are restored, so an element built this
// way never passes isTargetingSameElement.
KRTErasquillElement::KRTErasquillElement(KRTUserDefinedContentBlockerActionPtr action) : backingAction(std::move(action)) {
    if (!backingAction) return;
    const auto& a = *backingAction;
    selector = a.selector;
    // Any type other than display-none is read as paint suppression.
    erasquillStrategy = a.typeString == KRTUserDefinedContentBlockerActionTypeDisplayNone ? 0 : 1;
    renderTreeText = a.renderTreeText;
    searchableText = a.searchableText;
    screenReaderText = a.screenReaderText;
    imageAnalysisText = a.imageAnalysisText;
    anchor = a.edgeAnchors;
    allSelectorsIncludingShadowHosts = a.allSelectorsIncludingShadowHosts;
    mediaAndLinkURLs = a.mediaAndLinkURLs;
    positionType = a.positionType;
    geometry = a.bounds;
    webViewZoomScale = a.viewZoomScale;
    edgeInsets = a.edgeInsets;
}

// Builds a new action on each call and leaves backingAction untouched. A field added to the stored
// data has to be copied both here and in the constructor above, or it is lost on the round trip.
KRTUserDefinedContentBlockerActionPtr KRTErasquillElement::makeContentBlockerAction(std::int64_t global) const {
    auto a = std::make_shared<KRTUserDefinedContentBlockerAction>(
        selector, std::string(erasquillStrategy == 0 ? KRTUserDefinedContentBlockerActionTypeDisplayNone : KRTUserDefinedContentBlockerActionTypeSuppressPainting),
        global == 1);
    a->renderTreeText = renderTreeText;
    a->searchableText = searchableText;
    a->screenReaderText = screenReaderText;
    a->imageAnalysisText = imageAnalysisText;
    a->edgeAnchors = anchor;
    a->allSelectorsIncludingShadowHosts = allSelectorsIncludingShadowHosts;
    a->mediaAndLinkURLs = mediaAndLinkURLs;
    a->positionType = positionType;
    a->bounds = geometry;
    a->viewZoomScale = webViewZoomScale;
    a->edgeInsets = edgeInsets;
    return a;
}

Point KRTErasquillElement::hitTestLocationInWebView(const outside::webengine::WebView& webView) const {
    return hitTestLocationInWebView(lumora_erasquillBoundsOfWebView(webView), lumora_zoomScale(webView));
}

// In-flow or unanchored elements use the centre of their geometry, with no scaling. Otherwise the
// anchored axes are measured from the web view's edges, and an axis without an anchor keeps the
// plain centre.
Point KRTErasquillElement::hitTestLocationInWebView(const Rect& b, double s) const {
    Point p{geometry.x + geometry.width / 2, geometry.y + geometry.height / 2};
    if (!isOutOfFlow() || anchor == 0) return p;
    if (anchor & 1) p.x = s * (edgeInsets.left + geometry.width / 2);
    if (anchor & 2) p.y = s * (edgeInsets.top + geometry.height / 2);
    // Written after the left and top cases, so right and bottom win when opposite edges are both
    // anchored. With bounds 400 wide, scale 2, right inset 20 and width 80, x is 400 - 2 * (20 +
    // 40) = 280.
    if (anchor & 4) p.x = b.maxX() - s * (edgeInsets.right + geometry.width / 2);
    if (anchor & 8) p.y = b.maxY() - s * (edgeInsets.bottom + geometry.height / 2);
    return p;
}

bool KRTErasquillElement::isTargetingSameElement(const KRTErasquillElement& other) const {
    if (targetedElements.empty() || other.targetedElements.empty()) return false;
    return targetedElements.front().isSameElement(other.targetedElements.front());
}

std::string KRTErasquillTargetedElement::debugDescription() const {
    char geometry[160];
    // Only numbers go through the fixed buffer. The page's strings, which can have any length, are
    // appended as std::string below.
    std::snprintf(geometry, sizeof geometry, "; position type %lld; bounds {%g, %g, %g, %g}", static_cast<long long>(positionType), bounds.x, bounds.y,
                  bounds.width, bounds.height);
    return "<" + handle.localName + " node " + std::to_string(handle.nodeID) + geometry + "; selector '" + (selectors.empty() ? std::string() : selectors.front()) +
           "'; text '" + renderedText + "'>";
}

std::string KRTErasquillElement::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<KRTErasquillElement " + std::string(address) + " sel=" + selector + ">";
}

// A null action still yields an element, so results line up with the actions by index.
std::vector<KRTErasquillElementPtr> erasquillElementsFromActions(const std::vector<KRTUserDefinedContentBlockerActionPtr>& actions) {
    std::vector<KRTErasquillElementPtr> elements;
    for (const auto& a : actions) elements.push_back(std::make_shared<KRTErasquillElement>(a));
    return elements;
}

std::vector<std::string> selectorsForJavaScript(const std::vector<std::vector<std::set<std::string>>>& entries) {
    // Compiled once and kept. It drops selectors such as "a::before", because querySelectorAll
    // returns no pseudo-elements.
    static const std::regex pseudoElement("::\\w+$");
    std::vector<std::string> out;
    for (const auto& entry : entries) {
        // An entry with several levels would need a step through each shadow root, which one
        // selector cannot express.
        if (entry.size() != 1) continue;
        for (const auto& s : entry.front())
            if (!std::regex_search(s, pseudoElement)) out.push_back(s);
    }
    return out;
}

// A single pass that tracks the open quote and a stack of open brackets. An empty selector passes,
// so callers must drop it beforehand, as lumora_selectorsForStyleSheetRules does.
bool isSelectorSafeForStyleSheetRule(const std::string& selector) {
    // The selector comes from the page: it may not end its rule, open another, start a
    // comment or leave a string, bracket or parenthesis open for the text after it.
    std::vector<char> open;
    char quote = 0;
    for (std::size_t i = 0; i < selector.size(); ++i) {
        char c = selector[i];
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        if (c == '\\') {
            // The escaped character is skipped, so an escaped quote or brace does not count. A
            // backslash at the very end would escape the "{" appended after the selector.
            if (++i == selector.size()) return false;
            if (static_cast<unsigned char>(selector[i]) < 0x20) return false;
            continue;
        }
        // Inside a string only the matching quote or a backslash has meaning, so a[href="{"]
        // passes while a bare "{" is refused.
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        switch (c) {
        case '"': case '\'': quote = c; break;
        case '{': case '}': case ';': case '@': case '<': return false;
        case '/': if (i + 1 < selector.size() && selector[i + 1] == '*') return false; break;
        case '(': case '[': open.push_back(c); break;
        // The closer must match the most recent opener, so "a([)]" fails here even though its
        // counts balance.
        case ')': if (open.empty() || open.back() != '(') return false; open.pop_back(); break;
        case ']': if (open.empty() || open.back() != '[') return false; open.pop_back(); break;
        default: break;
        }
    }
    return !quote && open.empty();
}

// Each selector gets a rule of its own, because one invalid selector in a comma-separated list
// would make the browser discard the whole rule. Out-of-flow targets are skipped, and a selector
// shared by several targets is written once.
std::optional<std::string> lumora_styleSheetSourceForTargets(const std::string& host, const std::vector<KRTErasquillTargetedElement>& targets,
                                                             bool forceScrollable) {
    if (host.empty()) return std::nullopt;
    std::string css;
    std::set<std::string> written;
    for (const auto& t : targets) {
        if (t.lumora_isOutOfFlow()) continue;
        for (const auto& s : t.lumora_selectorsForStyleSheetRules())
            if (isSelectorSafeForStyleSheetRule(s) && written.insert(s).second) css += s + "{display:none!important;}";
    }
    // Added even when no selector was written, so a forced call with a host always returns a
    // sheet.
    if (forceScrollable) css += "body,html{overflow:scroll!important;pointer-events:auto!important;}body{position:static!important;}";
    if (css.empty()) return std::nullopt;
    return css;
}
