// Which frame of a page shows its content: a subframe that covers the whole view (a page that
// wraps another page in a frame), else the main frame. Main queue; completions on it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "Outside/Base/Result.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/WebEngine/ElementHandle.h"
#include "Outside/WebEngine/ScriptMessage.h"
#include "Outside/WebEngine/WebView.h"

// How far in from each corner the four probe points lie.
inline constexpr double KRTDominantContentFrameCornerInset = 60;

using KRTFrameCompletion = std::function<void(outside::Result<std::optional<outside::webengine::FrameInfo>>)>;

// Hit-tests the four points 60 points in from the view's corners, one after another: a subframe
// when all four hit that one subframe, else the main frame (the first point that hits the main
// frame, nothing or another subframe ends the search). A failing hit test fails the search.
void lumora_determineDominantContentFrame(outside::webengine::WebView& webView, KRTFrameCompletion completion);
// The element at a point, none where there is none. The point is read in the coordinates of
// the frame given (moved into the view's coordinates first), else of the view itself.
void lumora_hitTest(outside::webengine::WebView& webView, double x, double y,
                    const std::optional<outside::webengine::FrameInfo>& inFrameCoordinateSpace,
                    std::function<void(outside::Result<std::optional<outside::webengine::ElementHandle>>)> completion);
// The root of the frame tree; none when the engine reports no frames.
void lumora_mainFrame(outside::webengine::WebView& webView, std::function<void(std::optional<outside::webengine::FrameInfo>)> completion);

// The frame an evaluation in `frame` runs in, as the engine's calls take it: none for the main
// frame (or no frame).
std::optional<std::string> lumora_evaluationFrameID(const std::optional<outside::webengine::FrameInfo>& frame);

// Evaluates `script` in the frame (none: the main frame) and world with `sourceURL` as the
// script's source (none: without one); the completion gets the engine's result or its error.
// The engine takes a script's source from the "//# sourceURL=" line at its end.
void lumora_evaluateJavaScript(outside::webengine::WebView& webView, const std::string& script, const std::optional<outside::URL>& sourceURL,
                               const std::optional<outside::webengine::FrameInfo>& frame, outside::webengine::ContentWorldPtr world,
                               std::function<void(outside::Result<outside::Value>)> completion);

// How long the reader waits for a page it loads (the reader page, a further page of an
// article) before it gives up on it.
inline constexpr std::chrono::seconds KRTReaderLoadTimeout{60};

// Loads `url` into `webView` like lumora_loadURLRequest, but ends the wait after `timeout` with
// a TimedOut error of the web engine when the load has not ended by then (the load's own answer,
// coming later, is dropped). The completion runs once, on the main queue.
void lumora_loadURLRequestWithin(outside::webengine::WebView& webView, const std::string& url, outside::dispatch::Duration timeout,
                                 std::function<void(std::optional<outside::Error>)> completion);
// The configuration of a view the reader makes beside `from` (the reader view, a render view, a
// hidden view fetching a further page): `from`'s data store and a copy of its preferences, with
// an inactive scheduling policy of none and no windows opened by scripts without the person's
// action. No user content controller.
outside::webengine::WebViewConfiguration lumora_readerDerivedConfiguration(const outside::webengine::WebView& from);
