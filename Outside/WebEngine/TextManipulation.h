// The web engine's text manipulation: a page's text as items (one paragraph each: the text
// runs of one block, in document order, after the top document's title) whose tokens can be
// replaced in place, for page translation. Form values never become tokens: the text of form controls, scripts and styles
// is left out, and so is whatever the configuration's rules exclude.
//
// The page is read and written from a content world of the engine's own, so the page's
// scripts cannot see or change the walk. Main queue, as `WebView`.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"

namespace outside::webengine {

class WebView;

// Keys of a token's user information.
inline constexpr std::string_view kTextManipulationTokenTagNameKey = "tagName";
inline constexpr std::string_view kTextManipulationTokenRoleAttributeKey = "roleAttribute";
// True when the token's text was inside the view when it was found.
inline constexpr std::string_view kTextManipulationTokenVisibilityKey = "visibility";
// Errors of items the engine could not replace: the item's identifier under "item".
inline constexpr std::string_view kTextManipulationItemErrorDomain = "com.zantic.outside.TextManipulationItem";
inline constexpr std::string_view kTextManipulationItemErrorItemKey = "item";

struct TextManipulationToken {
    std::string identifier;
    std::string content;
    bool isExcluded = false;  // text that must stay as it is (code inside a paragraph)
    Value::Dictionary userInfo;
};

struct TextManipulationItem {
    std::string identifier;
    std::vector<TextManipulationToken> tokens;
    bool isSubframe = false;
    bool isCrossSiteSubframe = false;
};

// A rule excludes (or, with `isExclusion` false, admits again) an element by name, an
// attribute with a value, or a class name; the nearest element a rule decides for wins, and
// of several rules on one element the later wins.
struct TextManipulationExclusionRule {
    bool isExclusion = true;
    std::string elementName;
    std::string attributeName;
    std::string attributeValue;
    std::string className;
};

struct TextManipulationConfiguration {
    std::vector<TextManipulationExclusionRule> exclusionRules;
    bool includeSubframes = true;
};

// Hears the paragraphs a text manipulation finds: one found alone, or several found together.
// Main queue.
class TextManipulationDelegate {
public:
    virtual ~TextManipulationDelegate() = default;
    virtual void didFindTextManipulationItem(WebView& view, TextManipulationItem item) = 0;
    virtual void didFindTextManipulationItems(WebView& view, std::vector<TextManipulationItem> items) = 0;
};

// Finds the paragraphs of the view's documents (the main frame's, and its frames' with
// `includeSubframes`) and tells `delegate` (held weakly) of them, none when the page has no
// text; then `finished` runs once the initial extraction is done. From then on each of those
// documents is watched, for as long as its frame shows it, by a mutation observer in the
// engine's own world: text it gains later (a paragraph added, an empty text filled) is found
// the same way and told to the delegate, each time only the new paragraphs. A later call
// watches in place of an earlier one.
void startTextManipulation(WebView& view, const TextManipulationConfiguration& configuration, std::weak_ptr<TextManipulationDelegate> delegate,
                           std::function<void()> finished);
// Writes the tokens of `items` into the page in place of the text they were found as; the
// answer lists an error per item the page no longer holds (or a token of which it lost).
void completeTextManipulation(WebView& view, const std::vector<TextManipulationItem>& items,
                              std::function<void(std::vector<Error>)> completion);

// Translates the lines read in one image, in reading order, from `sourceLocale` to
// `targetLocale` (locale identifiers); the completion, on any thread, gets one line for each
// line given, or none when they could not be translated.
using ImageTextTranslation = std::function<void(const std::vector<std::string>& lines, const std::string& sourceLocale,
                                                const std::string& targetLocale,
                                                std::function<void(std::optional<std::vector<std::string>>)> completion)>;
// The translation the engine's image analysis puts the text it reads through, for every view
// of the process: the host sets it from the translator it binds. None (the default): no view
// offers the analysis.
void setImageAnalysisTranslation(ImageTextTranslation translation);

// Whether the engine translates the text inside the page's images itself: with a translation
// set and the system's text recogniser present.
bool offersImageAnalysisForTranslation(const WebView& view);
// Starts that analysis, from `sourceLocale` to `targetLocale`; nothing where the view does not
// offer it. Each loaded image of each document of the page, the main frame's and its frames'
// (at most kImageAnalysisMaximumImages a document, in document order, none under
// kImageAnalysisMinimumSide points a side), is captured as the view
// shows it, its text read by the recogniser, translated line by line, and the translation laid
// over the image: a box of the image's size and place, opaque enough to cover the original
// text, inside a closed shadow root, so the page's scripts cannot read it. An image without
// text, or whose text cannot be translated, is left as it is. Each image is analysed once per
// document.
void startImageAnalysisForTranslation(WebView& view, const std::string& sourceLocale, const std::string& targetLocale);
inline constexpr std::size_t kImageAnalysisMaximumImages = 32;
inline constexpr double kImageAnalysisMinimumSide = 30;

}  // namespace outside::webengine
