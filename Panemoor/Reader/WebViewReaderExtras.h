// Which frame of a page shows its content: a subframe that covers the whole view (a page that
// wraps another page in a frame), else the main frame. Main queue; completions on it.
#pragma once

#include <functional>
#include <optional>

#include "Outside/Base/Result.h"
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
// The element at a point of the view, none where there is none.
void lumora_hitTest(outside::webengine::WebView& webView, double x, double y,
                    std::function<void(outside::Result<std::optional<outside::webengine::ElementHandle>>)> completion);
// The root of the frame tree; none when the engine reports no frames.
void lumora_mainFrame(outside::webengine::WebView& webView, std::function<void(std::optional<outside::webengine::FrameInfo>)> completion);
