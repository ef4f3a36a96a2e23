// The web engine's visibility adjustment: the painting of chosen elements of a page and of
// everything inside them (a descendant's own visibility included) is suppressed while their
// boxes keep their place, until the adjustment is reset. The page is read and written from a
// content world of the engine's own: the page's scripts cannot see its records, and an
// adjustment they write over or remove is put back before the next paint. Main queue, as
// `WebView`; every completion runs on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/WebEngine/ElementHandle.h"
#include "Outside/WebEngine/UserScript.h"

namespace outside::webengine {

class WebView;

// An element to adjust: the element a handle names, or, where no handle names it, the first
// element a selector list per shadow-host level finds (the outermost host's first, the
// element's last; each next level is matched inside the open shadow root of the element the
// level before found) in the frame's document.
struct VisibilityAdjustmentTarget {
    std::optional<ElementHandle> element;
    std::optional<std::string> frameID;  // none: the main frame
    std::vector<std::vector<std::string>> selectorsIncludingShadowHosts;
};

// Suppresses the painting of the targets: true when every frame asked took it (a target that
// is no longer in its document is passed over).
void adjustVisibilityForTargets(WebView& view, const std::vector<VisibilityAdjustmentTarget>& targets, std::function<void(bool)> completion);
// Paints the targets again, or with none every adjusted element of every frame of the page:
// true when every frame asked took it. An element is given back the page's own inline style
// for what the adjustment set: the values it had before, or the last ones the page wrote since.
void resetVisibilityAdjustments(WebView& view, std::optional<std::vector<VisibilityAdjustmentTarget>> targets, std::function<void(bool)> completion);
// The number of rects the page leaves unpainted for adjustments: adjusted elements still in
// their document, an element inside another adjusted one not counted again, over all frames.
void numberOfVisibilityAdjustmentRects(WebView& view, std::function<void(Result<std::uint64_t>)> completion);
// The user script (for a user content controller) that adjusts, in every document and frame of
// a URL one of `includeMatchPatterns` matches, from the document's start on, every element one
// of the selector lists finds (a list of alternatives per shadow-host level, as a target's; at
// the last level every element that matches), as the parser and the page's scripts add it
// (what a script puts into a shadow root: once the document is parsed, and once it loaded).
// Such an element is adjusted as any other (counted, observed, reset alike), and only once: one
// reset afterwards stays painted. None without selectors or patterns.
std::optional<UserScript> visibilityAdjustmentUserScript(const std::vector<std::vector<std::vector<std::string>>>& selectorsIncludingShadowHosts,
                                                         std::vector<std::string> includeMatchPatterns);
// Whether the element is an adjusted one or lies inside one (across shadow-root boundaries).
void isInVisibilityAdjustmentSubtree(WebView& view, const ElementHandle& element, std::function<void(bool)> completion);

}  // namespace outside::webengine
