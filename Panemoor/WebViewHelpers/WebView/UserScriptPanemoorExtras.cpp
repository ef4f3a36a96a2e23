/*
 * Fills a user script from its parts in one expression, moving the strings and lists in and
 * supplying a content world when the caller gives none.
 */
#include "Panemoor/WebViewHelpers/WebView/UserScriptPanemoorExtras.h"

using namespace outside::webengine;

UserScript lumora_userScriptWithSource(std::string source, UserScriptInjectionTime injectionTime, bool forMainFrameOnly,
                                       std::vector<std::string> includeMatchPatternStrings,
                                       std::vector<std::string> excludeMatchPatternStrings, std::string associatedURL,
                                       ContentWorldPtr contentWorld) {
    UserScript script;
    script.source = std::move(source);
    script.injectionTime = injectionTime;
    script.forMainFrameOnly = forMainFrameOnly;
    script.includeMatchPatternStrings = std::move(includeMatchPatternStrings);
    script.excludeMatchPatternStrings = std::move(excludeMatchPatternStrings);
    script.associatedURL = std::move(associatedURL);
    // A null world becomes the page world, so the script it returns always names one explicitly.
    // The pointer is tested before it is moved from.
    script.contentWorld = contentWorld ? std::move(contentWorld) : ContentWorld::pageWorld();
    return script;
}
