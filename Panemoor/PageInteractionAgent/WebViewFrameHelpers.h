// Frames and elements of a web view across its frames, for the page interaction agent: the
// subframes whose documents come from allowed high-level domains (their text joins the page
// text), and the elements of every frame that match a CSS selector.
//
// Main queue only; each completion is called once, on the main queue. A missing completion
// still lets the work run.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/Result.h"
#include "Outside/WebEngine/ContentWorld.h"
#include "Outside/WebEngine/ElementHandle.h"
#include "Outside/WebEngine/ScriptMessage.h"
#include "Outside/WebEngine/WebView.h"

// The subframes (never the main frame) whose URL's host has its high-level domain in
// `highLevelDomains` (exact comparison), a frame before its descendants; a frame that does
// not match still has its children looked at. An empty set answers an empty list at once.
void lumora_collectSubframeInfoMatchingHighLevelDomains(outside::webengine::WebView& webView, const std::set<std::string>& highLevelDomains,
                                                        std::function<void(std::vector<outside::webengine::FrameInfo>)> completion);

// The error of a frame's script that answered something other than a list of element handles.
struct JSHandleExtractionError {
    static constexpr std::string_view kDomain = "JSHandleExtractionError";
    static constexpr std::int64_t kWrongResultTypeCode = 1;
    // The type the script had to answer, as the error's "expected".
    static constexpr std::string_view kExpectedType = "[JSHandle]";
    // The error for an answer of type `actual` (a JavaScript type: "undefined", "null",
    // "array", or the answer's typeof), under "actual"; `expected` under "expected".
    static outside::Error wrongResultType(std::string_view expected, std::string_view actual);
};

// The content world the handle scripts run in: one per process, made on first use from the
// configuration named "WevWebViewJSHandleUtilitiesContentWorld" that allows script handles.
const outside::webengine::ContentWorldPtr& lumora_handleUtilitiesContentWorld();

// The elements matching `selector` in every frame (the main frame and every frame below it),
// in document order within a frame; the frames' lists are joined in the order the frames
// answer. In each frame a script of the handle-utilities world takes the matches of
// `document.querySelectorAll` (the selector passed as its argument "cssSelector", never as
// code) and answers a handle of each. The first frame that fails fails the whole call: with
// the engine's script error (an invalid selector), or with JSHandleExtractionError when a
// frame's answer is not a list of handles.
void lumora_elementHandlesForSelector(outside::webengine::WebView& webView, const std::string& selector,
                                      std::function<void(outside::Result<std::vector<outside::webengine::ElementHandle>>)> completion);
