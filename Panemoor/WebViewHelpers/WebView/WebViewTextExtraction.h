// A page as text for the model-driven features, and acting on it: a configuration says what to
// extract, an interaction says what to do to a node an extraction named. Extraction and
// interaction run in a content world of their own, so the page cannot read the node names or
// change what is extracted; the values of password, card number, card code and one-time code
// fields never appear in the text.
// Main queue; completions on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/WebEngine/ElementHandle.h"
#include "Outside/WebEngine/ScriptMessage.h"
#include "Outside/WebEngine/WebView.h"

// How URLs appear in extracted page text, by its integer code (the configuration's
// `urlRepresentation`): 0 full URLs, 1 shortened (host and path), 2 no URLs.
enum class KRTTextExtractionURLRepresentation : std::int64_t { fullURLs = 0, shortenedURLs = 1, noURLs = 2 };

// The form of extracted text, by its integer code (the configuration's `outputFormat`): the
// text tree (a line per text block, field, button or menu), HTML (an element per line), markdown
// (which names no nodes unless asked), JSON (an object per line: its tag, text, and its node's
// name, rectangle and accessibility attributes when asked) or plain text (the lines' text alone).
enum class KRTTextExtractionOutputFormat : std::int64_t { textTree = 0, html = 1, markdown = 2, json = 3, plainText = 4 };

// A kind of event listener the extraction can mark: click listeners ("clickable").
inline constexpr std::uint64_t KRTTextExtractionEventListenerCategoryNone = 0;
inline constexpr std::uint64_t KRTTextExtractionEventListenerCategoryClick = 1;

struct KRTTextExtractionConfiguration {
    // The part of the page to extract, in the view's coordinates; empty: the whole page.
    outside::webengine::Rect rect;
    // Only what the view shows: with an empty `rect`, what lies within the view's bounds.
    bool visibleTextOnly = false;
    // Which nodes carry identifiers: 0 none, 1 the nodes a person acts on (links, buttons,
    // fields, clickable elements), 2 those and every text block, 3 every element written out.
    // Any other value counts as 0.
    std::int64_t nodeIdentifierInclusion = 0;
    std::optional<outside::webengine::ElementHandle> targetNode;
    // Markdown whatever `outputFormat` says.
    bool useMarkdownFormat = false;
    // A value outside the five counts as the text tree.
    KRTTextExtractionOutputFormat outputFormat = KRTTextExtractionOutputFormat::textTree;
    // Each node's rectangle in its frame's viewport ("rect=x,y,width,height" in the text tree).
    bool includeRects = false;
    // Each node's role and ARIA attributes (role="…", aria-label="…" and the like).
    bool includeAccessibilityAttributes = false;
    bool includeOffscreenPasswordFields = false;
    // The text in fields that AutoFill (or anyone) filled. The extraction's world cannot see
    // AutoFill's marks, so without it every text field whose value is no longer the one its
    // page wrote is written without its value.
    bool includeTextInAutoFilledControls = true;
    bool includeSelectOptions = false;
    bool includeTagName = false;
    // A value outside the three counts as full URLs.
    KRTTextExtractionURLRepresentation urlRepresentation = KRTTextExtractionURLRepresentation::fullURLs;
    bool includeClickEventListeners = false;
    // The kinds of event listener marked when listeners are included, a set of
    // KRTTextExtractionEventListenerCategory bits; none (0) marks no listener.
    std::uint64_t eventListenerCategories = KRTTextExtractionEventListenerCategoryClick;
    // Without it, nodes hidden from assistive technology and empty boxes are left out.
    bool disableFiltering = false;
    std::optional<std::int64_t> maxWordsPerParagraph;
    std::map<std::string, std::string> replacementStrings;
    // Further frames (as the view described them) whose text follows the page's, in this order; their
    // nodes are named "<place>/<n>", <place> the frame's place in the view's frame tree (the main
    // frame 0, then its subframes depth first), so the same page gives the same names run after
    // run whatever identifiers the engine gives its frames. A frame outside `rect`, or gone, adds
    // nothing.
    std::vector<outside::webengine::FrameInfo> additionalFrames;
};

// One extraction kept with what following its node names back needs: the view it read, the
// origin of the document it read, and a mark of each document read, so that a name is never
// followed into a document that has replaced the one it was given in (names restart there, and
// an old name would reach another element).
struct KRTTextExtractionResult {
    std::string textContent;
    // None for an opaque origin.
    std::optional<std::string> origin;
    std::weak_ptr<outside::webengine::WebView> webView;
    // Frame identifier ("" the main frame) to the mark of the document read in it.
    std::map<std::string, std::string> documents;
    // The place of each further frame read ("<place>" of its nodes' names) to its identifier.
    std::map<std::string, std::string> frames;
};
using KRTTextExtractionResultPtr = std::shared_ptr<const KRTTextExtractionResult>;

struct KRTWebViewInteraction {
    enum Action : std::int64_t { Click = 0, SelectText, SelectMenuItem, TypeText, KeyPress, Scroll, Hover, HighlightText };

    std::int64_t action = Click;
    std::string nodeIdentifier;
    std::string text;
    bool replaceAll = false;

    void setLocation(double x, double y) {
        location = {x, y, 0, 0};
        hasSetLocation = true;
    }
    void setScrollDelta(double dx, double dy) {
        scrollDelta = {0, 0, dx, dy};
        hasSetScrollDelta = true;
    }
    outside::webengine::Rect location;
    bool hasSetLocation = false;
    outside::webengine::Rect scrollDelta;  // width and height are the deltas
    bool hasSetScrollDelta = false;
    // The extraction the node identifier comes from: with it, an interaction on another view,
    // or on a document that replaced the extracted one, fails instead of reaching a stranger,
    // and a frame's place is the one it had in that extraction; without it, the place is
    // looked up in the view's frame tree as it is now.
    KRTTextExtractionResultPtr extractionContext;
};

// The engine numbers scroll, hover and highlight differently; anything unknown becomes a click.
std::int64_t KRTEngineInteractionAction(std::int64_t action);

// The configuration as the in-page extractor reads it.
outside::Value::Dictionary wevTextExtractionConfiguration(const KRTTextExtractionConfiguration& configuration);

bool lumora_isTextExtractionSupported(const outside::webengine::WebView& webView);
bool lumora_isInteractionSupported(const outside::webengine::WebView& webView);

using KRTTextExtractionCompletion = std::function<void(outside::Result<std::string>)>;

// The text of `rect` (the whole page when empty) with shortened URLs; with markdown the text is
// markdown and names no nodes.
void lumora_textExtractionWithRect(outside::webengine::WebView& webView, outside::webengine::Rect rect, bool useMarkdownFormat,
                                   KRTTextExtractionCompletion completionHandler);
void lumora_textExtractionWithConfiguration(outside::webengine::WebView& webView, const KRTTextExtractionConfiguration& configuration,
                                            KRTTextExtractionCompletion completionHandler);
// The structured result of an extraction; null when the page could not be read.
void lumora_textExtractionResultWithConfiguration(outside::webengine::WebView& webView, const KRTTextExtractionConfiguration& configuration,
                                                  std::function<void(KRTTextExtractionResultPtr)> completionHandler);
std::optional<std::string> lumora_origin(const KRTTextExtractionResult& result);
// The frame the named node lies in, as it is now; none when the view, the frame or the
// extracted document is gone.
void lumora_requestFrameInfoForNodeIdentifier(const KRTTextExtractionResult& result, const std::string& nodeIdentifier,
                                              std::function<void(std::optional<outside::webengine::FrameInfo>)> completionHandler);
// The nearest element, from the named node outwards, whose text holds every search text (white
// space folded, case ignored; no texts: the node itself). None when there is no such element,
// it lies in a shadow tree, or the extracted document is gone.
void lumora_requestContainerJSHandleForNodeIdentifier(const KRTTextExtractionResult& result, const std::string& nodeIdentifier,
                                                      const std::vector<std::string>& searchTexts,
                                                      std::function<void(std::optional<outside::webengine::ElementHandle>)> completionHandler);

// Visible text only, with the lightweight options: no filtering, no node names, no field
// values, at most 15 words a paragraph.
void lumora_extractTextInViewWithCompletionHandler(outside::webengine::WebView& webView, KRTTextExtractionCompletion completionHandler);
void setOptionsForLightweightTextExtraction(KRTTextExtractionConfiguration& configuration);
// Visible markdown text without filtering, leaving out header, banner, aside, footer and
// navigation landmarks; when they cannot be found the whole visible text.
void lumora_extractMarkdownTextForPlannerWithCompletionHandler(outside::webengine::WebView& webView,
                                                               KRTTextExtractionCompletion completionHandler);
// The paragraphs of the page (lightweight options, markdown, shortened URLs) that hold an amount
// of money: a number with a currency sign or code before or after it. Empty when there is none;
// nothing when the page could not be read.
void lumora_extractTextAroundMonetaryValuesWithCompletionHandler(outside::webengine::WebView& webView,
                                                                 std::function<void(std::optional<std::string>)> completionHandler);

// What the interaction would do on this page ("Click button \"Save\""), without doing it; a
// node that is not there gives an error in the domain "com.zantic.Lumora" with code 1.
void lumora_describeInteraction(outside::webengine::WebView& webView, const KRTWebViewInteraction& interaction,
                                std::function<void(std::optional<std::string>, std::optional<outside::Error>)> completionHandler);

// A highlight is shown only over an element of at most half the view's visible area.
bool KRTShouldFlashHighlight(outside::webengine::Rect element, outside::webengine::Rect visibleBounds);
// Flashes a highlight over a rectangle of the view: it scales in, shows corner marks in the
// accent colour, and fades out 0.4 s later.
void lumora_flashHighlightInRect(outside::webengine::WebView& webView, outside::webengine::Rect rect);

// Performs the interaction on the node an extraction of this page named; the completion gets
// success with the summary, or failure with a text saying why. The element acted on is
// highlighted.
void lumora_performInteraction(outside::webengine::WebView& webView, const KRTWebViewInteraction& interaction,
                               std::function<void(bool success, std::optional<std::string> summary)> completionHandler);
