// Text written in the lightweight markup language, read into what a text view draws: the plain
// text with runs over it for emphasis (slanted), strong emphasis (bold), strikethrough, code
// spans (monospaced) and links (the text hints "styleRuns", "weightRuns" and "linkRuns").
//
// The whole syntax of inline content is read as the language's reference rules give it:
// `*a*` and `_a_`, `**a**` and `__a__` (delimiter runs, with the flanking rules and the rule
// of three deciding what opens and closes), `~~a~~`, code spans of any number of backticks,
// inline links `[text](address "title")` (an address in angle brackets too), reference links
// (`[text][label]`, `[label][]`, `[label]`) to definitions `[label]: address "title"` given on
// lines of their own, autolinks `<scheme:address>` and `<name@host>`, backslash escapes,
// character references (`&amp;`, `&#38;`, `&#x26;`), hard line breaks (a backslash or two
// spaces at a line's end) and paragraphs (lines separated by a blank line, shown one below
// the other; the lines of one paragraph join with a space). Markup that does not pair up (a
// lone `*`, a `[` without its link) is text, as the language defines it. An image `![alt](src)`
// shows its alternative text. Block constructs other than paragraphs (headings, lists, quotes)
// are read as the text of a paragraph.
//
// Reading fails only on text that is not UTF-8.
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/UI/Element.h"
#include "Outside/UI/TextLinkRun.h"
#include "Outside/UI/TextStyleRun.h"
#include "Outside/UI/TextWeightRun.h"

namespace outside::ui {

struct MarkedUpText {
    std::string text;
    // Byte ranges of `text`, in order, none empty; neighbouring runs of one kind differ.
    std::vector<TextStyleRun> styleRuns;
    std::vector<TextWeightRun> weightRuns;
    std::vector<TextLinkRun> linkRuns;
    bool operator==(const MarkedUpText&) const = default;
};

// The text `markup` shows; none when it is not valid UTF-8.
std::optional<MarkedUpText> parseInlineMarkup(std::string_view markup);

// A text showing `text` verbatim with its runs.
Element MarkupText(const MarkedUpText& text);

}  // namespace outside::ui
