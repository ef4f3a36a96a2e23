// What the classifier reads in a line of extracted element text, and the patterns, word sets and
// line tests its feature extraction, hashing and entries share.
//
// A line is one element or text run: leading tabs give its depth; an element line starts with a
// word naming its type or role ("button", "link"); interactive elements carry "uid=" and a node
// identifier; visible texts are single-quoted ('Continue'); attributes are key=value with the
// value single-quoted, double-quoted or bare, and a few are bare words (secure, autofilled,
// required). Lines that do not follow this simply yield fewer features.
//
// The patterns use the ICU regular-expression syntax (Unicode-aware \w, \b, \s, \d) and are
// searched anywhere unless anchored. Each is compiled once, on first use, and shared by the
// process; every function here is pure and may run on any thread at the same time. Offsets are
// byte offsets into the UTF-8 text.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace KRTPasswordChangeClassifierTokenizer {

struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view in(std::string_view text) const { return text.substr(begin, end - begin); }
};

struct Match {
    Range whole;
    // The first capture group; none when the pattern has none or it took no part.
    std::optional<Range> capture;
};

// A compiled pattern. Searches keep a matcher per thread, so one pattern serves every thread.
class Pattern {
public:
    explicit Pattern(std::string_view pattern, bool caseInsensitive = false);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    bool occursIn(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text) const;
    // Left to right, without overlap.
    std::vector<Match> matches(std::string_view text) const;
    // `text` with every match replaced by `replacement` (taken literally).
    std::string replacingMatches(std::string_view text, std::string_view replacement) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

// In the order the classifier relies on them.
const Pattern& nodeIdentifierPattern();        // \buid=[\w-]+
const Pattern& urlAttributePattern();          // \burl=(\S+)
const Pattern& elementTypePattern();           // ^\s*(\w+)
const Pattern& wordTokenPattern();             // \w\w+
const Pattern& securePattern();
const Pattern& autofilledPattern();
const Pattern& requiredPattern();
const Pattern& valueAttributePattern();
const Pattern& activeStatePattern();
const Pattern& nonClassifiedRolePattern();
const Pattern& quotedTextPattern();
const Pattern& labelAttributePattern();
const Pattern& roleAttributePattern();
const Pattern& leadingTokenPattern();
const Pattern& quotedLinePattern();
const Pattern& placeholderValuePattern();      // case-insensitive
const Pattern& singleQuotedTextPattern();
const Pattern& visibleTextAttributePattern();
const Pattern& constrainedInputPattern();

using WordSet = std::set<std::string, std::less<>>;
// Lines of these element types get no prediction: scrollable, image, iframe, select.
const WordSet& nonClassifiedElementTypes();
// Such elements get no child text: scrollable, overlay, root, form, list, section, navigation.
const WordSet& containerElementTypes();
// Roles of bare structural containers: list, list-item, listitem, group, presentation, none, tablist.
const WordSet& structuralRoles();

// ---- Text helpers shared by the classifier ------------------------------------------------

// Unicode lower case (no locale).
std::string lowercased(std::string_view text);
// Trims spaces (Unicode space separators) and tabs at both ends.
std::string_view trimmingWhitespace(std::string_view text);
// Trims every Unicode white-space character, line breaks included, at both ends.
std::string_view trimmingWhitespaceAndNewlines(std::string_view text);
// The number of user-perceived characters.
std::size_t characterCount(std::string_view text);
// The number of white-space characters (tabs and spaces alike) at the start.
std::size_t leadingWhitespaceCount(std::string_view text);

// ---- Line tests ----------------------------------------------------------------------------

// The tab characters at the start of the line, up to the first other character.
int leadingTabCount(std::string_view line);
// Whether the line names another interactive element: it holds "uid=" but does not begin with it.
bool isOtherElementLine(std::string_view line);
// Whether a trimmed line is a quoted text that shows a value (masked, empty, a not-set marker, an
// e-mail address, a phone number) rather than a label.
bool isValueText(std::string_view text);
// Whether a trimmed line can describe a neighbouring element.
bool isDescriptiveLine(std::string_view text);
// The text with every url attribute cut to the URL's last path component.
std::string normalizingURLs(std::string_view text);
// The quoted texts and the values of the text-bearing attributes of a line.
std::set<std::string> visibleTexts(std::string_view line);

}  // namespace KRTPasswordChangeClassifierTokenizer
