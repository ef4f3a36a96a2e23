// One page element a person picked to hide (or that a stored action describes): its
// selectors, texts, position and geometry, and the conversion to and from the stored content
// blocker action. Also the targeted element record the engine's element targeting answers,
// and the geometry predicates Erasquill decides with. Main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Imaging/Geometry.h"
#include "Outside/Imaging/TextRecognizer.h"
#include "Outside/WebEngine/ElementHandle.h"
#include "Panemoor/InPageScripting/Erasquill/KRTUserDefinedContentBlockerManager.h"

// One element an element-targeting request found, as the page described it.
namespace outside::webengine {
class WebView;
}

struct KRTErasquillTargetedElement {
    outside::webengine::ElementHandle handle;
    outside::imaging::Rect bounds;             // as the page reports element bounds
    outside::imaging::Rect boundsInWebView;    // in the web view's coordinates
    std::int64_t positionType = 0;             // 0 static, 1 relative, 2 absolute, 3 sticky, 4 fixed
    std::uint64_t offsetEdges = 0;             // 1 left, 2 top, 4 right, 8 bottom
    std::string renderedText, searchableText, screenReaderText;
    std::vector<std::string> selectors;        // unique selectors of the element, best first
    // One list per shadow-host level, outermost first, each in the page's order (best first);
    // one level outside shadow trees.
    std::vector<std::vector<std::string>> selectorsIncludingShadowHosts;
    std::set<std::string> mediaAndLinkURLs;
    bool isNearbyTarget = false;
    bool isInVisibilityAdjustmentSubtree = false;
    bool hasLargeReplacedDescendant = false;

    bool isSameElement(const KRTErasquillTargetedElement& other) const { return handle == other.handle; }
    // For logs, as private data: the element's node, position, bounds, first selector and
    // rendered text.
    std::string debugDescription() const;
    bool lumora_isOutOfFlow() const;
    bool lumora_coversWebView(const outside::imaging::Rect& webViewBounds) const;
    bool lumora_isProbablyFullPageModalOverlay(const outside::imaging::Rect& webViewBounds) const;
    // The first selector of an element outside shadow trees (one level); none otherwise.
    std::vector<std::string> lumora_selectorsForStyleSheetRules() const;
    // Per level, its first 3 selectors when it offers 4 or more, else all of them.
    std::vector<std::set<std::string>> lumora_uniqueSelectorsIncludingShadowHosts() const;

    // Text read from the element's picture (KRTErasquillImageAnalysis.cpp).
    // Whether its text for similarity checks comes from its image: its rendered text is too
    // short to compare, or it holds a large image, video or the like.
    bool lumora_prefersImageAnalysisTextWhenCheckingSimilarity() const;
    // The text recognised in its snapshot in `webView`, its lines joined by one space (an
    // image without text: the empty string); none for an element under the minimum size,
    // without a snapshot, or when recognition fails or no recogniser is installed.
    void lumora_imageAnalysisTextWithCompletion(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                std::function<void(std::optional<std::string>)> completion,
                                                std::shared_ptr<outside::imaging::TextRecognizer> recognizer = outside::imaging::TextRecognizer::shared()) const;
    // The rendered text, or the image's text when it prefers that and it is not empty.
    void lumora_renderedTextForCheckingSimilarityWithCompletion(const std::shared_ptr<outside::webengine::WebView>& webView,
                                                                std::function<void(std::string)> completion) const;
};

bool positionTypeIsOutOfFlow(std::int64_t positionType);
bool targetedElementRectsAreSimilar(const outside::imaging::Rect& a, const outside::imaging::Rect& b);

// Text similarity of the same content drawn again: a score from 0 to 1 (1 - the edit distance
// over the longer length, in characters, of the texts with white space folded and ASCII case
// ignored); 0 when either text is empty. Texts are compared by their first 1,000 characters.
double lumora_similarityToString(const std::string& text, const std::string& other);
// Longer than 19 UTF-16 units: enough text for a fuzzy comparison.
bool lumora_isLongEnoughToCheckSimilarity(const std::string& text);
// A short text must equal the other exactly; a longer one needs a score of at least 0.65
// against a text that is not empty. An empty text is similar to nothing.
bool lumora_hasSimilarText(const std::string& text, const std::string& other);

namespace outside::webengine {
class WebView;
}

// The web view's magnification as it last reported it (1 before it has).
double lumora_zoomScale(const outside::webengine::WebView& webView);
// The web view's bounds: its own size, from its top left.
outside::imaging::Rect lumora_erasquillBoundsOfWebView(const outside::webengine::WebView& webView);

class KRTErasquillElement {
public:
    // From a targeting answer (not empty) in the web view, with its bounds and magnification
    // as they are now.
    KRTErasquillElement(const std::vector<KRTErasquillTargetedElement>& targets, const outside::webengine::WebView& webView);
    // The same for a web view of these bounds and magnification.
    KRTErasquillElement(const std::vector<KRTErasquillTargetedElement>& targets, const outside::imaging::Rect& webViewBounds, double zoomScale);
    explicit KRTErasquillElement(KRTUserDefinedContentBlockerActionPtr action);

    // 1: a global action; anything else a per-site one.
    KRTUserDefinedContentBlockerActionPtr makeContentBlockerAction(std::int64_t global) const;
    outside::imaging::Point hitTestLocationInWebView(const outside::webengine::WebView& webView) const;
    // The same for a web view of these bounds and magnification.
    outside::imaging::Point hitTestLocationInWebView(const outside::imaging::Rect& webViewBounds, double zoomScale) const;
    bool isTargetingSameElement(const KRTErasquillElement& other) const;
    bool isOutOfFlow() const { return positionTypeIsOutOfFlow(positionType); }
    bool isBackedByGlobalAction() const { return backingAction && backingAction->isGlobal; }
    std::string description() const;

    KRTUserDefinedContentBlockerActionPtr backingAction;
    std::string selector;
    std::string iframeTitle, renderTreeText, imageAnalysisText, searchableText, screenReaderText;
    std::uint64_t anchor = 0;
    std::int64_t positionType = 0;
    std::vector<std::vector<std::set<std::string>>> allSelectorsIncludingShadowHosts;
    std::set<std::string> mediaAndLinkURLs;
    std::int64_t erasquillStrategy = 0;  // 0 a display:none rule, 1 paint suppression
    std::vector<KRTErasquillTargetedElement> targetedElements;
    double webViewZoomScale = 1;
    outside::imaging::Rect geometry;
    KRTEdgeInsets edgeInsets;
};
using KRTErasquillElementPtr = std::shared_ptr<KRTErasquillElement>;

std::vector<KRTErasquillElementPtr> erasquillElementsFromActions(const std::vector<KRTUserDefinedContentBlockerActionPtr>& actions);
// Selectors page scripts can hand to querySelectorAll: those of entries outside shadow trees
// that do not end in a pseudo-element.
std::vector<std::string> selectorsForJavaScript(const std::vector<std::vector<std::set<std::string>>>& entries);
// Whether a selector from the page can stand before a rule's block without ending the rule or
// reaching into the text after it.
bool isSelectorSafeForStyleSheetRule(const std::string& selector);
// The user style sheet that hides in-flow targets (and, forced, keeps the page scrollable);
// none for a page without host or with nothing to write. Unsafe selectors are left out.
std::optional<std::string> lumora_styleSheetSourceForTargets(const std::string& host, const std::vector<KRTErasquillTargetedElement>& targets,
                                                             bool forceScrollable);
