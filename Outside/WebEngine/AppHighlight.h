// Highlights a person keeps of a page outside it (in a note) and brings back later: the
// highlighted passage with a little of the text before and after it, so the passage is found
// again when the page is opened anew, even among repeats of the same words.
//
// The page is read and marked from a content world of the engine's own, so the page's scripts
// cannot see or steer the search; the passage is shown with the engine's custom highlight
// (the page's own text and markup stay as they are). Main queue, as `WebView`.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::webengine {

class WebView;

// The name under which a restored highlight is shown (`::highlight(lumora-app-highlight)`).
inline constexpr const char* kAppHighlightName = "lumora-app-highlight";

struct AppHighlight {
    // The passage and up to 32 characters of text on each side of it, with runs of white space
    // read as one space.
    std::string text;
    std::string prefix;
    std::string suffix;
    bool operator==(const AppHighlight&) const = default;

    // The highlight as data to keep (a note's link context), and read back; none for data that
    // holds no highlight.
    Data data() const;
    static std::optional<AppHighlight> fromData(const Data& data);
};

// The passage selected in the view's main frame as a highlight's data; none when nothing is
// selected.
void appHighlightDataForSelection(WebView& view, std::function<void(Result<std::optional<Data>>)> completion);

// Finds the highlight's passage in the view's main frame (where its text before and after
// match, else its first occurrence), marks it and scrolls it into the middle of the view. The
// completion gets whether the passage was found; data that holds no highlight finds nothing.
void restoreAppHighlightAndScrollToIt(WebView& view, const Data& highlight, std::function<void(Result<bool>)> completion);

}  // namespace outside::webengine
