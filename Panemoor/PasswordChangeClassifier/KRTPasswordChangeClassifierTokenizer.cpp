/*
 * Compiles the classifier's regular expressions and runs them, together with a few ICU text
 * helpers, over UTF-8 element text. A search wraps the text for ICU, borrows the calling thread's
 * matcher and returns byte ranges, which the caller cuts out of the same text again. The line
 * tests and text extractors are built from these searches and from the trimming helpers. Patterns
 * and word sets are shared by the process, while matchers and the break iterator, which carry a
 * position, belong to one thread. A borrowed matcher is reset by the next search with the same
 * pattern, so the search methods hand back finished results, not matchers.
 */
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierTokenizer.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace KRTPasswordChangeClassifierTokenizer {

namespace {

// Source of the pattern ids, counted from 0. Atomic because patterns are created on first use,
// which may happen on several threads at once. Ids are not given out again, so a new pattern
// cannot meet the matcher of a destroyed one.
std::atomic<std::size_t> nextPatternID{0};

// A UTF-8 text seen by ICU without copying; the text must outlive its use.
class UTF8Text {
public:
    explicit UTF8Text(std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&text_, text.data(), static_cast<int64_t>(text.size()), &status);
    }
    ~UTF8Text() { utext_close(&text_); }
    UText* get() { return &text_; }

private:
    UText text_ = UTEXT_INITIALIZER;
};

// Reads the code point at `offset` and moves `offset` past it. The offset must be below the text's
// size. Ill-formed UTF-8 gives a negative value and still advances, so loops over broken text come
// to an end.
UChar32 codePointAt(std::string_view text, std::size_t& offset) {
    int32_t i = static_cast<int32_t>(offset);
    UChar32 c;
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    offset = static_cast<std::size_t>(i);
    return c;
}

// The mirror of codePointAt: reads the code point that ends at `offset` and moves `offset` back to
// its start. The offset must be above 0.
UChar32 codePointBefore(std::string_view text, std::size_t& offset) {
    int32_t i = static_cast<int32_t>(offset);
    UChar32 c;
    U8_PREV(text.data(), 0, i, c);
    offset = static_cast<std::size_t>(i);
    return c;
}

// Line breaks are not space separators, so they stop this trim; a no-break space (U+00A0) is one
// and is trimmed.
bool isSpaceOrTab(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }
// The check for a negative value keeps the marker of an ill-formed byte away from the ICU property
// lookup.
bool isWhitespaceOrNewline(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// Moves in from both ends by whole code points, so a multi-byte character is not cut. The result
// is a view into `text` and lives no longer than it. In "  a " begin stops at 2 and end at 3. For
// a blank text begin reaches the size, the second loop does not run and the view is empty.
template <typename Test>
std::string_view trimming(std::string_view text, Test test) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!test(codePointAt(text, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t previous = end;
        if (!test(codePointBefore(text, previous))) break;
        end = previous;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

struct Pattern::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
    std::size_t id;

    // The calling thread's matcher of this pattern, set to `text`.
    icu::RegexMatcher& matcher(UText* text) const {
        // Indexed by pattern id. When a thread's first search uses the pattern with id 5, the
        // vector grows to six slots and five stay null until their patterns are used on that
        // thread. No lock is needed, since other threads cannot reach this vector.
        thread_local std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
        if (matchers.size() <= id) matchers.resize(id + 1);
        auto& slot = matchers[id];
        UErrorCode status = U_ZERO_ERROR;
        if (!slot) slot.reset(pattern->matcher(status));
        // Drops the position and text of the former search, so an early return from one search
        // leaves nothing behind for the next.
        slot->reset(text);
        return *slot;
    }
};

// The id is taken only after a successful compile. A pattern that fails stops the process, so the
// searches can rely on a non-null compiled pattern.
Pattern::Pattern(std::string_view pattern, bool caseInsensitive) : compiled_(std::make_unique<Compiled>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    compiled_->pattern.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
                                                         caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    if (U_FAILURE(status)) {
        // The patterns are constants of this file: one that does not compile is a programming error.
        std::fprintf(stderr, "classifier pattern does not compile: %.*s\n", static_cast<int>(pattern.size()), pattern.data());
        std::abort();
    }
    compiled_->id = nextPatternID++;
}

Pattern::~Pattern() = default;

bool Pattern::occursIn(std::string_view text) const {
    UTF8Text input(text);
    UErrorCode status = U_ZERO_ERROR;
    return compiled_->matcher(input.get()).find(0, status) && U_SUCCESS(status);
}

// Copies the ranges out before returning, so a caller may search with the same pattern again while
// looping over the result. In "a url=x/y" the url pattern gives whole 2 to 9 and capture 6 to 9.
std::vector<Match> Pattern::matches(std::string_view text) const {
    std::vector<Match> found;
    UTF8Text input(text);
    auto& matcher = compiled_->matcher(input.get());
    bool hasGroup = matcher.groupCount() >= 1;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher.find() && U_SUCCESS(status)) {
        Match match;
        match.whole = {static_cast<std::size_t>(matcher.start64(status)), static_cast<std::size_t>(matcher.end64(status))};
        if (hasGroup) {
            // ICU reports -1 for a group that took no part in the match; the capture then stays
            // empty.
            int64_t begin = matcher.start64(1, status);
            if (U_SUCCESS(status) && begin >= 0)
                match.capture = Range{static_cast<std::size_t>(begin), static_cast<std::size_t>(matcher.end64(1, status))};
        }
        if (U_FAILURE(status)) break;
        found.push_back(match);
    }
    return found;
}

std::optional<Match> Pattern::firstMatch(std::string_view text) const {
    // Searches stop at the first match anyway; only the caller's wish differs.
    UTF8Text input(text);
    auto& matcher = compiled_->matcher(input.get());
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher.find()) return std::nullopt;
    Match match;
    match.whole = {static_cast<std::size_t>(matcher.start64(status)), static_cast<std::size_t>(matcher.end64(status))};
    if (matcher.groupCount() >= 1) {
        int64_t begin = matcher.start64(1, status);
        if (U_SUCCESS(status) && begin >= 0)
            match.capture = Range{static_cast<std::size_t>(begin), static_cast<std::size_t>(matcher.end64(1, status))};
    }
    if (U_FAILURE(status)) return std::nullopt;
    return match;
}

// Copies the stretches between matches and puts the replacement in place of each match; `copied`
// marks the end of the last match. Replacing the role attribute in "role='x' a" with nothing
// leaves " a". Without a match the text comes back whole.
std::string Pattern::replacingMatches(std::string_view text, std::string_view replacement) const {
    std::string out;
    std::size_t copied = 0;
    for (const auto& match : matches(text)) {
        out.append(text.substr(copied, match.whole.begin - copied));
        out.append(replacement);
        copied = match.whole.end;
    }
    out.append(text.substr(copied));
    return out;
}

// A function-local static is initialised once even when threads race to it, and not before the
// first call. The variadic parameter lets a pattern pass the case flag as a second argument.
#define KRT_CLASSIFIER_PATTERN(name, ...)              \
    const Pattern& name() {                            \
        static const Pattern pattern(__VA_ARGS__);     \
        return pattern;                                \
    }

// The greedy class takes the whole identifier, so "uid=7a" is not mistaken for node 7. The leading
// \b in these patterns keeps a name from matching at the end of a longer word, as "url=" in
// "curl=".
KRT_CLASSIFIER_PATTERN(nodeIdentifierPattern, R"(\buid=[\w-]+)")
KRT_CLASSIFIER_PATTERN(urlAttributePattern, R"(\burl=(\S+))")
KRT_CLASSIFIER_PATTERN(elementTypePattern, R"(^\s*(\w+))")
KRT_CLASSIFIER_PATTERN(wordTokenPattern, R"(\w\w+)")
KRT_CLASSIFIER_PATTERN(securePattern, R"(\bsecure\b)")
KRT_CLASSIFIER_PATTERN(autofilledPattern, R"(\bautofilled\b)")
KRT_CLASSIFIER_PATTERN(requiredPattern, R"(\brequired\b)")
KRT_CLASSIFIER_PATTERN(valueAttributePattern, R"(\bvalue=)")
KRT_CLASSIFIER_PATTERN(activeStatePattern,
                       R"(\b(?:aria-selected|selected|aria-pressed|aria-current)=(?:true|page|step|location|date|time)\b)")
KRT_CLASSIFIER_PATTERN(nonClassifiedRolePattern, R"(\brole=(?:switch|dialog|combobox|group|region|presentation|none|tablist)\b)")
KRT_CLASSIFIER_PATTERN(quotedTextPattern, R"(['"][^'"]*['"])")
KRT_CLASSIFIER_PATTERN(labelAttributePattern, R"(\b(?:aria-)?label[=,])")
KRT_CLASSIFIER_PATTERN(roleAttributePattern, R"(\brole=['"]?([\w-]+)['"]?)")
KRT_CLASSIFIER_PATTERN(leadingTokenPattern, R"(^([\w-]+))")
KRT_CLASSIFIER_PATTERN(quotedLinePattern, R"(^\s*'([^']*)'\s*$)")
KRT_CLASSIFIER_PATTERN(placeholderValuePattern,
                       "^(?:[\\-\u2013\u2014\u2022\u00B7]+|\\*+|x+|N/A|None|Not (?:set|verified|added)|.+@.+\\..+|\\d[\\d\\s\\-+().]*)$",
                       true)
KRT_CLASSIFIER_PATTERN(singleQuotedTextPattern, R"('([^']*)')")
KRT_CLASSIFIER_PATTERN(visibleTextAttributePattern,
                       R"(\b(?:title|aria-label|label|aria-labelledby|aria-describedby|placeholder|alt|name)=('[^']*'|"[^"]*"|\S+))")
KRT_CLASSIFIER_PATTERN(constrainedInputPattern, R"(\b(?:autocomplete=(?!off\b)\S+|maxlength=\d+|minlength=\d+|describedby=\S+))")

#undef KRT_CLASSIFIER_PATTERN

const WordSet& nonClassifiedElementTypes() {
    static const WordSet set = {"scrollable", "image", "iframe", "select"};
    return set;
}

const WordSet& containerElementTypes() {
    static const WordSet set = {"scrollable", "overlay", "root", "form", "list", "section", "navigation"};
    return set;
}

const WordSet& structuralRoles() {
    static const WordSet set = {"list", "list-item", "listitem", "group", "presentation", "none", "tablist"};
    return set;
}

// Pure ASCII is folded byte by byte without ICU. Other text goes through ICU with the root locale,
// so the result does not depend on the machine's language settings.
std::string lowercased(std::string_view text) {
    bool ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) {
        std::string out(text);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string_view trimmingWhitespace(std::string_view text) { return trimming(text, isSpaceOrTab); }

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) { return trimming(text, isWhitespaceOrNewline); }

// For plain ASCII the byte count is the answer. A carriage return leaves that short path because
// "\r\n" counts as one character: "a\r\nb" gives 3, not 4. Otherwise the character boundaries
// after the start are counted.
std::size_t characterCount(std::string_view text) {
    bool ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') ascii = false;
    if (ascii) return text.size();
    // Kept per thread because the iterator holds its text and position; setText below points it at
    // the new text before counting.
    thread_local std::unique_ptr<icu::BreakIterator> characters = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    }();
    UTF8Text input(text);
    UErrorCode status = U_ZERO_ERROR;
    characters->setText(input.get(), status);
    std::size_t count = 0;
    for (int32_t at = characters->next(); at != icu::BreakIterator::DONE; at = characters->next()) ++count;
    return count;
}

// Counts code points, not bytes: a no-break space takes two bytes and adds 1. codePointAt moves
// `at`, so the loop needs no step of its own.
std::size_t leadingWhitespaceCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (!isWhitespaceOrNewline(codePointAt(text, at))) break;
        ++count;
    }
    return count;
}

int leadingTabCount(std::string_view line) {
    int count = 0;
    while (static_cast<std::size_t>(count) < line.size() && line[count] == '\t') ++count;
    return count;
}

// Leading white space is passed over first, so "\tuid=1" is not another element while "button
// uid=1" is. A line without "uid=" gives false.
bool isOtherElementLine(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t next = start;
        if (!isWhitespaceOrNewline(codePointAt(line, next))) break;
        start = next;
    }
    if (line.substr(start).starts_with("uid=")) return false;
    return line.find("uid=") != std::string_view::npos;
}

// The whole line must be one single-quoted text. "''" and "'N/A'" show a value, "'Password'" does
// not. The limit of 60 counts characters, so a mask of 60 bullets still passes although it takes
// 180 bytes.
bool isValueText(std::string_view text) {
    auto match = quotedLinePattern().firstMatch(text);
    if (!match || !match->capture) return false;
    auto value = trimmingWhitespace(match->capture->in(text));
    if (value.empty()) return true;
    if (characterCount(value) > 60) return false;
    return placeholderValuePattern().occursIn(value);
}

// A label attribute or a quoted text makes a line descriptive at once. Failing that, its role
// decides, or its leading word when it has no role: "button" describes, "group uid=1" does not,
// and "button role=group" does not either because the role goes first. A line with neither counts
// as descriptive.
bool isDescriptiveLine(std::string_view text) {
    if (text.empty()) return false;
    if (labelAttributePattern().occursIn(text)) return true;
    // The role attribute is taken out first because its own value may be quoted: "role='list'"
    // must not count as holding a text.
    if (quotedTextPattern().occursIn(roleAttributePattern().replacingMatches(text, ""))) return true;
    std::string role;
    if (auto match = roleAttributePattern().firstMatch(text); match && match->capture)
        role = std::string(match->capture->in(text));
    else if (auto token = leadingTokenPattern().firstMatch(text); token && token->capture)
        role = std::string(token->capture->in(text));
    else
        return true;
    return !structuralRoles().contains(lowercased(role));
}

std::string normalizingURLs(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    for (const auto& match : urlAttributePattern().matches(text)) {
        out.append(text.substr(copied, match.whole.begin - copied));
        std::string_view url = match.capture ? match.capture->in(text) : std::string_view();
        // "url=/a/b/reset" becomes "url=reset", and "url=/a/" becomes "url=" with nothing after
        // it. A value without a slash is kept as it is.
        if (auto slash = url.rfind('/'); slash != std::string_view::npos) url = url.substr(slash + 1);
        out.append("url=");
        out.append(url);
        copied = match.whole.end;
    }
    out.append(text.substr(copied));
    return out;
}

// Two passes feed one set, so a text found by both is held once: "button 'Go' title='Go' alt=Pic"
// gives Go and Pic. The strings are copies and may outlive the line.
std::set<std::string> visibleTexts(std::string_view line) {
    std::set<std::string> texts;
    for (const auto& match : singleQuotedTextPattern().matches(line)) {
        if (!match.capture) continue;
        auto text = trimmingWhitespace(match.capture->in(line));
        if (!text.empty()) texts.emplace(text);
    }
    for (const auto& match : visibleTextAttributePattern().matches(line)) {
        if (!match.capture) continue;
        auto value = match.capture->in(line);
        // Strips the quotes of a quoted value: 'Go' has size 4, and substr(1, 2) leaves Go. A
        // value that is a single quote mark becomes empty rather than being cut with a wrapped
        // length.
        if (!value.empty() && (value.front() == '\'' || value.front() == '"')) value = value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string_view();
        auto text = trimmingWhitespace(value);
        if (!text.empty()) texts.emplace(text);
    }
    return texts;
}

}  // namespace KRTPasswordChangeClassifierTokenizer
