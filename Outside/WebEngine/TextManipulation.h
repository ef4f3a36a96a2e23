// The web engine's text manipulation: a page's text as items (one paragraph each: the text
// runs of one block, in document order, after the top document's title) whose tokens can be
// replaced in place, for page translation. Form values never become tokens: the text of form controls, scripts and styles
// is left out, and so is whatever the configuration's rules exclude.
//
// The page is read and written from a content world of the engine's own, so the page's
// scripts cannot see or change the walk. Main queue, as `WebView`.
#pragma once

#include <functional>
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

// Finds the paragraphs of the view's main document; `found` gets them in one call (none when
// the page has no text), then `finished` runs once the initial extraction is done.
void startTextManipulation(WebView& view, const TextManipulationConfiguration& configuration,
                           std::function<void(std::vector<TextManipulationItem>)> found, std::function<void()> finished);
// Writes the tokens of `items` into the page in place of the text they were found as; the
// answer lists an error per item the page no longer holds (or a token of which it lost).
void completeTextManipulation(WebView& view, const std::vector<TextManipulationItem>& items,
                              std::function<void(std::vector<Error>)> completion);

// Whether the engine translates the text inside the page's images itself, by an image
// analysis of the page for translation. This engine has no such analysis (nothing here puts
// translated text back into a page's images), so no view offers it yet.
bool offersImageAnalysisForTranslation(const WebView& view);
// Starts that analysis, from `sourceLocale` to `targetLocale` (locale identifiers); nothing
// where the view does not offer it.
void startImageAnalysisForTranslation(WebView& view, const std::string& sourceLocale, const std::string& targetLocale);

}  // namespace outside::webengine
