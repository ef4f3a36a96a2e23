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

#include "Outside/Base/Result.h"
#include "Outside/WebEngine/ElementHandle.h"
#include "Outside/WebEngine/ScriptMessage.h"
#include "Outside/WebEngine/WebView.h"

// The subframes (never the main frame) whose URL's host has its high-level domain in
// `highLevelDomains` (exact comparison), a frame before its descendants; a frame that does
// not match still has its children looked at. An empty set answers an empty list at once.
void lumora_collectSubframeInfoMatchingHighLevelDomains(outside::webengine::WebView& webView, const std::set<std::string>& highLevelDomains,
                                                        std::function<void(std::vector<outside::webengine::FrameInfo>)> completion);
// The identifiers of `frames`, in their order: what a text extraction takes as further frames.
std::vector<std::string> lumora_frameIdentifiers(const std::vector<outside::webengine::FrameInfo>& frames);

// The elements matching `selector` in every frame, in document order within a frame; the
// frames' lists are joined in the order the frames answer. The selector is matched by the engine, out
// of the page's reach. The first frame that fails (an invalid selector) fails the whole call.
// Each frame's handles come from the engine's own selector match (`elementHandlesForSelector`),
// not from a script that makes them in a content world of handle utilities: a script run by the
// web engine under Outside/WebEngine answers a property-list value (WebView.h), which cannot
// carry a handle to an element. So there is no such world, and no answer of the wrong type
// to report; an invalid selector fails with the engine's InvalidArgument error.
void lumora_elementHandlesForSelector(outside::webengine::WebView& webView, const std::string& selector,
                                      std::function<void(outside::Result<std::vector<outside::webengine::ElementHandle>>)> completion);
