/*
 * Parses Markdown-like inline markup into plain text with runs of style, weight and link over it,
 * and builds a text element from the result. parseInlineMarkup() normalizes line ends, splits
 * paragraphs and collects link definitions from them all before an InlineReader goes over each
 * paragraph. The readers append to one shared list of pieces and one of link addresses; emphasis
 * is settled later, by setting flags on pieces already made. At the end the pieces are joined in
 * order, and their places in the joined text become the runs.
 */
#include "Outside/UI/InlineMarkup.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <tuple>

#include "Outside/UI/Views.h"

namespace outside::ui {

namespace {

// Single bits, so that nested emphasis adds up on one piece: bold inside italic is 3.
enum Flag : unsigned { italic = 1, bold = 2, strike = 4, code = 8 };

bool validUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative code point for an ill-formed sequence. Turning those away here
        // lets the later readers decode without checks of their own.
        if (c < 0) return false;
    }
    return true;
}

std::string utf8(UChar32 c) {
    std::string out;
    icu::UnicodeString(c).toUTF8String(out);
    return out;
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }
bool isBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }
bool isASCIIPunctuation(char c) { return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~'); }

// The code point before `at` and the one at `at`; a line's ends count as white space.
UChar32 codePointBefore(std::string_view s, std::size_t at) {
    if (at == 0) return '\n';
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    auto i = static_cast<std::int32_t>(at);
    UChar32 c;
    // U8_PREV steps back over a whole multi-byte character, so `at` must lie on a character
    // boundary.
    U8_PREV(bytes, 0, i, c);
    return c;
}
UChar32 codePointAt(std::string_view s, std::size_t at) {
    if (at >= s.size()) return '\n';
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    auto i = static_cast<std::int32_t>(at);
    UChar32 c;
    U8_NEXT(bytes, i, static_cast<std::int32_t>(s.size()), c);
    return c;
}
bool isWhitespace(UChar32 c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || u_charType(c) == U_SPACE_SEPARATOR; }
bool isPunctuation(UChar32 c) {
    if (c < 0x80) return isASCIIPunctuation(static_cast<char>(c));
    // Symbols count as well as punctuation proper: "€" is a currency sign, not punctuation to
    // u_ispunct, and gets in by the mask.
    return u_ispunct(c) || (U_GET_GC_MASK(c) & U_GC_S_MASK) != 0;
}

// A label as definitions and references match it: white space runs as one space, ends
// trimmed, case folded.
std::string normalizedLabel(std::string_view label) {
    std::string collapsed;
    for (char c : label) {
        const bool space = isSpaceOrTab(c) || c == '\n';
        // Testing for an empty result drops leading white space, and testing its last character
        // joins a run into one space: "  Foo \n Bar " ends up as "foo bar".
        if (space && (collapsed.empty() || collapsed.back() == ' ')) continue;
        collapsed.push_back(space ? ' ' : c);
    }
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    std::string folded;
    // Full case folding can change the length, so "Straße" and "STRASSE" give the same key.
    // Backslash escapes stay as written and count in the comparison.
    icu::UnicodeString::fromUTF8(collapsed).foldCase().toUTF8String(folded);
    return folded;
}

struct Definition {
    std::string url;
};
using Definitions = std::map<std::string, Definition>;

// Reads text with backslash escapes and character references resolved.
class Unescaper {
public:
    // A character reference at `at` ("&amp;", "&#38;", "&#x26;"): its text and its length.
    static std::optional<std::pair<std::string, std::size_t>> reference(std::string_view s, std::size_t at) {
        // `at` is the position of the "&". The bound on the distance to the ";" keeps a far-off
        // semicolon from being taken for the end of a reference.
        const auto end = s.find(';', at);
        if (end == std::string_view::npos || end - at > 33) return std::nullopt;
        const std::string_view body = s.substr(at + 1, end - at - 1);
        if (body.size() >= 2 && body[0] == '#') {
            const bool hex = body[1] == 'x' || body[1] == 'X';
            const std::string_view digits = body.substr(hex ? 2 : 1);
            // The digit limits also keep the sum below within 32 bits: at most 0xffffff in hex or
            // 9999999 in decimal.
            if (digits.empty() || digits.size() > (hex ? 6u : 7u)) return std::nullopt;
            std::uint32_t value = 0;
            for (char d : digits) {
                const int digit = d >= '0' && d <= '9' ? d - '0' : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10 : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10 : -1;
                if (digit < 0) return std::nullopt;
                // For "&#x26;" the digits give 2 * 16 + 6 = 38, which is "&"; the length returned
                // is 6, counting both the "&" and the ";".
                value = value * (hex ? 16 : 10) + std::uint32_t(digit);
            }
            // Nothing, a surrogate or past Unicode reads as the replacement character.
            const bool valid = value != 0 && value <= 0x10ffff && (value < 0xd800 || value > 0xdfff);
            return std::pair{utf8(valid ? UChar32(value) : 0xfffd), end - at + 1};
        }
        static const std::map<std::string_view, UChar32> named{
            {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},    {"nbsp", 0xa0},
            {"copy", 0xa9},    {"reg", 0xae},     {"trade", 0x2122}, {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
            {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201c}, {"rdquo", 0x201d}, {"laquo", 0xab},   {"raquo", 0xbb},
            {"middot", 0xb7},  {"bull", 0x2022},  {"deg", 0xb0},     {"times", 0xd7},   {"euro", 0x20ac},  {"shy", 0xad},
        };
        const auto found = named.find(body);
        // An unknown name is no reference, and the caller then shows the "&" as plain text. Names
        // are matched with their case.
        if (found == named.end()) return std::nullopt;
        return std::pair{utf8(found->second), end - at + 1};
    }

    static std::string text(std::string_view s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size() && isASCIIPunctuation(s[i + 1])) {
                // The escaped character is copied without being looked at again, so "\&amp;" keeps
                // its "&" and reads as "&amp;".
                out.push_back(s[++i]);
            } else if (s[i] == '&') {
                if (auto ref = reference(s, i)) {
                    out += ref->first;
                    // One less than the reference's length, as the loop's own step adds the last
                    // one.
                    i += ref->second - 1;
                } else {
                    out.push_back('&');
                }
            } else {
                out.push_back(s[i]);
            }
        }
        return out;
    }
};

// An inline link's address and title after its "(", up to and with its ")": the address and
// the position after the ")"; none when what follows is no link's tail.
std::optional<std::pair<std::string, std::size_t>> linkTail(std::string_view s, std::size_t at) {
    auto skipSpace = [&](std::size_t p) {
        bool newline = false;
        while (p < s.size() && (isSpaceOrTab(s[p]) || (s[p] == '\n' && !newline))) newline = newline || s[p++] == '\n';
        return p;
    };
    std::size_t p = skipSpace(at);
    std::string destination;
    if (p < s.size() && s[p] == '<') {
        std::size_t q = p + 1;
        for (; q < s.size() && s[q] != '>'; ++q) {
            if (s[q] == '\n' || s[q] == '<') return std::nullopt;
            // An escaped ">" does not end the address, nor does an escaped "<" spoil it.
            if (s[q] == '\\' && q + 1 < s.size() && isASCIIPunctuation(s[q + 1])) ++q;
        }
        if (q >= s.size()) return std::nullopt;
        destination = Unescaper::text(s.substr(p + 1, q - p - 1));
        p = q + 1;
    } else {
        const std::size_t start = p;
        int depth = 0;
        for (; p < s.size(); ++p) {
            const auto c = static_cast<unsigned char>(s[p]);
            // A bare address ends at a space or control character. The cast to unsigned keeps the
            // bytes of non-ASCII characters, which may be negative as char, from being taken for
            // control characters.
            if (c <= 0x20 || c == 0x7f) break;
            if (s[p] == '\\' && p + 1 < s.size() && isASCIIPunctuation(s[p + 1])) {
                ++p;
                continue;
            }
            if (s[p] == '(') ++depth;
            // Balanced parentheses belong to the address: in "a(b)c)" the first ")" brings the
            // depth from 1 to 0 and reading goes on, while the second meets depth 0 and ends the
            // address as "a(b)c".
            if (s[p] == ')' && depth-- == 0) break;
        }
        // Left above 0 when a "(" in the address was never closed. The ")" that ends the link
        // leaves -1 here, which passes.
        if (depth > 0) return std::nullopt;
        destination = Unescaper::text(s.substr(start, p - start));
    }
    const std::size_t beforeTitle = p;
    p = skipSpace(p);
    // A title needs white space between it and the address. It is read only to find its end, and
    // its text is dropped.
    if (p > beforeTitle && p < s.size() && (s[p] == '"' || s[p] == '\'' || s[p] == '(')) {
        const char close = s[p] == '(' ? ')' : s[p];
        std::size_t q = p + 1;
        for (; q < s.size() && s[q] != close; ++q)
            if (s[q] == '\\' && q + 1 < s.size()) ++q;
        if (q >= s.size()) return std::nullopt;
        p = skipSpace(q + 1);
    }
    if (p >= s.size() || s[p] != ')') return std::nullopt;
    return std::pair{destination, p + 1};
}

// A label "[...]" at `at` (of at most 999 characters, no unescaped bracket inside): its text
// and the position after its "]".
std::optional<std::pair<std::string_view, std::size_t>> label(std::string_view s, std::size_t at) {
    if (at >= s.size() || s[at] != '[') return std::nullopt;
    // With q - at at most 1000, the "]" can stand 1000 places after the "[", which leaves 999
    // bytes for the label.
    for (std::size_t q = at + 1; q < s.size() && q - at <= 1000; ++q) {
        if (s[q] == '\\' && q + 1 < s.size()) {
            ++q;
            continue;
        }
        if (s[q] == '[') return std::nullopt;
        if (s[q] == ']') return std::pair{s.substr(at + 1, q - at - 1), q + 1};
    }
    return std::nullopt;
}

// A definition "[label]: address" (an optional title after it) filling one whole line.
bool readDefinition(std::string_view line, Definitions& definitions) {
    std::size_t p = 0;
    while (p < line.size() && p < 3 && line[p] == ' ') ++p;
    const auto found = label(line, p);
    // The label's text is a view into the line, taken before anything is copied.
    if (!found || found->second >= line.size() || line[found->second] != ':' || isBlankLine(found->first)) return false;
    // The address and title read as an inline link's, closed where the line ends.
    std::string tail(line.substr(found->second + 1));
    while (!tail.empty() && isSpaceOrTab(tail.back())) tail.pop_back();
    if (tail.find_first_not_of(" \t") == std::string::npos) return false;
    // The added ")" lets linkTail() read the line's rest as if it stood inside "(...)".
    tail += ")";
    const auto link = linkTail(tail, 0);
    // The link must end exactly at the added ")". For "[a]: b)" the tail is " b))" and the link
    // ends at the first ")", position 3 of 4, so the line is no definition.
    if (!link || link->second != tail.size()) return false;
    // emplace() keeps the entry already there, so the first definition of a label wins. A later
    // one still returns true and is taken out of the text.
    definitions.emplace(normalizedLabel(found->first), Definition{link->first});
    return true;
}

// One stretch of the text being read: literal text, or a run of emphasis delimiters whose
// unused characters are shown as text.
struct Piece {
    std::string text;
    unsigned flags = 0;
    int link = -1;  // index of the link's address, -1 outside every link
    // A delimiter run: its character, the characters not yet used, its first length, and
    // whether it may open or close emphasis.
    char delimiter = 0;
    // `original` stays fixed while `count` falls as characters are used, because the rule of three
    // in processEmphasis() goes by the first lengths.
    int count = 0, original = 0;
    bool canOpen = false, canClose = false;
    std::string shown() const { return delimiter ? std::string(std::size_t(count), delimiter) : text; }
};

struct Bracket {
    std::size_t piece;         // the "[" (or "![") piece
    std::size_t delimiters;    // the number of delimiters below it on the stack
    std::size_t labelStart;    // the position after the "["
    bool image = false;
    bool active = true;        // a link cannot hold a link: earlier openers go inactive
};

// Reads one paragraph from left to right. Pieces are named by index on both stacks, since the
// vector may move its elements as it grows. A delimiter or bracket is put down as text to show and
// changed only if a partner turns up, so unmatched markup appears as typed.
class InlineReader {
public:
    InlineReader(std::string_view source, const Definitions& definitions, std::vector<Piece>& pieces, std::vector<std::string>& links)
        : s_(source), definitions_(definitions), pieces_(pieces), links_(links), first_(pieces.size()) {}

    void read() {
        std::size_t i = 0;
        // Each handler returns a position beyond the one it was given, which is what ends this
        // loop.
        while (i < s_.size()) {
            const char c = s_[i];
            if (c == '\\') i = escape(i);
            else if (c == '`') i = codeSpan(i);
            else if (c == '*' || c == '_' || c == '~') i = delimiterRun(i);
            else if (c == '[' || (c == '!' && i + 1 < s_.size() && s_[i + 1] == '[')) i = openBracket(i);
            else if (c == ']') i = closeBracket(i);
            else if (c == '<') i = autolink(i);
            else if (c == '&') i = reference(i);
            else if (c == '\n') i = lineBreak(i);
            else {
                // The search starts at i + 1 because "!" is in the set: a lone "!" comes here
                // itself and would otherwise be found at once, with no progress.
                const std::size_t end = s_.find_first_of("\\`*_~[]!<&\n", i + 1);
                text(std::string(s_.substr(i, (end == std::string_view::npos ? s_.size() : end) - i)));
                i = end == std::string_view::npos ? s_.size() : end;
            }
        }
        // Only now are all closers known. Delimiters inside links were settled and taken off when
        // those links closed.
        processEmphasis(0);
    }

private:
    // Joins onto the last piece only if that is plain text of this paragraph. A bracket still open
    // must keep a piece to itself: closeBracket() clears that piece, and text joined to it would
    // vanish with the bracket.
    void text(std::string t) {
        if (pieces_.size() > first_ && !pieces_.back().delimiter && pieces_.back().flags == 0 && pieces_.back().link < 0 &&
            !isBracketPiece(pieces_.size() - 1))
            pieces_.back().text += t;
        else
            pieces_.push_back(Piece{std::move(t)});
    }
    bool isBracketPiece(std::size_t index) const {
        return std::any_of(brackets_.begin(), brackets_.end(), [index](const Bracket& b) { return b.piece == index; });
    }

    // An escaped character goes in as text, so "\*" never becomes a delimiter. A backslash at a
    // line's end breaks the line; before any other character it is shown.
    std::size_t escape(std::size_t i) {
        if (i + 1 < s_.size() && isASCIIPunctuation(s_[i + 1])) {
            text(std::string(1, s_[i + 1]));
            return i + 2;
        }
        if (i + 1 < s_.size() && s_[i + 1] == '\n') {
            text("\n");
            return skipLeadingSpace(i + 2);
        }
        text("\\");
        return i + 1;
    }

    std::size_t codeSpan(std::size_t i) {
        std::size_t n = 0;
        while (i + n < s_.size() && s_[i + n] == '`') ++n;
        // Only a run of exactly n backticks closes the span. For "``a`b``" n is 2, so the single
        // backtick is passed over and the content is "a`b".
        for (std::size_t q = s_.find('`', i + n); q != std::string_view::npos; q = s_.find('`', q)) {
            std::size_t m = 0;
            while (q + m < s_.size() && s_[q + m] == '`') ++m;
            if (m == n) {
                std::string content(s_.substr(i + n, q - i - n));
                std::replace(content.begin(), content.end(), '\n', ' ');
                // One space comes off each end, so that "`` ` ``" can show a lone backtick;
                // content of nothing but spaces stays whole.
                if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' && content.find_first_not_of(' ') != std::string::npos)
                    content = content.substr(1, content.size() - 2);
                // The content goes in raw: escapes, references and emphasis have no meaning inside
                // it.
                pieces_.push_back(Piece{std::move(content), code});
                return q + m;
            }
            q += m;
        }
        // Without a closer the whole run is text, and reading goes on after it, so the run is not
        // tried again with fewer backticks.
        text(std::string(n, '`'));
        return i + n;
    }

    std::size_t delimiterRun(std::size_t i) {
        const char c = s_[i];
        std::size_t n = 0;
        while (i + n < s_.size() && s_[i + n] == c) ++n;
        // Strikethrough takes runs of one or two tildes; longer ones are text.
        if (c == '~' && n > 2) {
            text(std::string(n, '~'));
            return i + n;
        }
        // The neighbours are taken outside the whole run, and a paragraph's start and end read as
        // "\n", so a run there has white space on its outer side.
        const UChar32 before = codePointBefore(s_, i), after = codePointAt(s_, i + n);
        // Left flanking means the run leans on the text after it and may open. In "*a*" the first
        // star does and the second leans the other way; in "a * b" the star does neither and stays
        // text.
        const bool leftFlanking = !isWhitespace(after) && (!isPunctuation(after) || isWhitespace(before) || isPunctuation(before));
        const bool rightFlanking = !isWhitespace(before) && (!isPunctuation(before) || isWhitespace(after) || isPunctuation(after));
        Piece run;
        run.delimiter = c;
        run.count = run.original = static_cast<int>(n);
        if (c == '_') {
            // An underscore inside a word neither opens nor closes: in "snake_case" the run flanks
            // both ways with no punctuation beside it. A star there may do both, so "a*b*c" shows
            // an italic b.
            run.canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            run.canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        } else {
            run.canOpen = leftFlanking;
            run.canClose = rightFlanking;
        }
        pieces_.push_back(std::move(run));
        // Runs that can neither open nor close go on the stack too; processEmphasis() steps over
        // them.
        delimiters_.push_back(pieces_.size() - 1);
        return i + n;
    }

    std::size_t openBracket(std::size_t i) {
        const bool image = s_[i] == '!';
        // Pushed directly rather than through text(), so that the bracket has a piece of its own
        // to clear if it turns out to start a link.
        pieces_.push_back(Piece{image ? "![" : "["});
        // The delimiter count marks where the link's own delimiters begin on the stack.
        brackets_.push_back(Bracket{pieces_.size() - 1, delimiters_.size(), i + (image ? 2 : 1), image});
        return i + (image ? 2 : 1);
    }

    // Pairs the "]" with the nearest open bracket and tries an inline tail first, then a
    // reference. The opener is used up even when both fail, and the "]" is then text.
    std::size_t closeBracket(std::size_t i) {
        if (brackets_.empty()) {
            text("]");
            return i + 1;
        }
        const Bracket opener = brackets_.back();
        brackets_.pop_back();
        if (!opener.active) {
            text("]");
            return i + 1;
        }
        std::optional<std::string> url;
        std::size_t next = i + 1;
        if (next < s_.size() && s_[next] == '(') {
            // A "(" that starts no valid tail is not an error: the label is still tried as a
            // reference, and the "(" is read as text afterwards.
            if (auto tail = linkTail(s_, next + 1)) {
                url = tail->first;
                next = tail->second;
            }
        }
        if (!url) {
            // A reference: "[text][label]", "[label][]" or "[label]".
            std::string_view name = s_.substr(opener.labelStart, i - opener.labelStart);
            std::size_t after = i + 1;
            if (auto full = label(s_, i + 1)) {
                // An empty second label, as in "[label][]", leaves the first text as the name but
                // is still stepped over.
                if (!isBlankLine(full->first)) name = full->first;
                after = full->second;
            }
            // A second label that is not defined does not fall back to the first: "[a][b]" without
            // a definition of b shows its "]" here, and "[b]" is then read by itself.
            if (auto found = definitions_.find(normalizedLabel(name)); found != definitions_.end() && !isBlankLine(name)) {
                url = found->second.url;
                next = after;
            }
        }
        if (!url) {
            text("]");
            return i + 1;
        }
        // Settled before the link is made, so that emphasis cannot cross its border: in "*[a*](b)"
        // the inner star finds no opener above the mark, leaves the stack and stays text.
        processEmphasis(opener.delimiters);
        pieces_[opener.piece].text.clear();
        // An image shows its description as ordinary text; its address is not stored.
        if (!opener.image) {
            links_.push_back(*url);
            const int index = static_cast<int>(links_.size() - 1);
            for (std::size_t k = opener.piece + 1; k < pieces_.size(); ++k)
                if (pieces_[k].link < 0) pieces_[k].link = index;
            for (auto& earlier : brackets_)
                if (!earlier.image) earlier.active = false;
        }
        // What follows starts a piece of its own, outside the link.
        pieces_.push_back(Piece{});
        return next;
    }

    std::size_t autolink(std::size_t i) {
        const auto end = s_.find('>', i + 1);
        if (end != std::string_view::npos) {
            const std::string_view body = s_.substr(i + 1, end - i - 1);
            const bool hasBlank = std::any_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == '<'; });
            const auto colon = body.find(':');
            // The scheme before the colon has 2 to 32 characters and starts with a letter. The
            // casts to unsigned char are needed because std::isalpha and std::isalnum are
            // undefined for negative values.
            bool uri = !hasBlank && colon != std::string_view::npos && colon >= 2 && colon <= 32 && std::isalpha(static_cast<unsigned char>(body[0]));
            for (std::size_t k = 1; uri && k < colon; ++k)
                uri = std::isalnum(static_cast<unsigned char>(body[k])) || body[k] == '+' || body[k] == '.' || body[k] == '-';
            const auto at = body.find('@');
            const bool email = !hasBlank && !uri && at != std::string_view::npos && at > 0 && at + 1 < body.size() &&
                               body.find_first_of("\\:", 0) == std::string_view::npos;
            if (uri || email) {
                // Only the stored address gets the "mailto:"; the text shown is what stood between
                // the angle brackets.
                links_.push_back(email ? "mailto:" + std::string(body) : std::string(body));
                pieces_.push_back(Piece{std::string(body), 0, static_cast<int>(links_.size() - 1)});
                return end + 1;
            }
        }
        // Just the "<" is used up, so a tag such as "<b>" appears as typed and what follows it is
        // read as usual.
        text("<");
        return i + 1;
    }

    std::size_t reference(std::size_t i) {
        if (auto ref = Unescaper::reference(s_, i)) {
            // Added as text, so a star written as "&#42;" cannot start emphasis.
            text(ref->first);
            return i + ref->second;
        }
        text("&");
        return i + 1;
    }

    // A line's end: two spaces or more before it break the line, else it reads as a space.
    std::size_t lineBreak(std::size_t i) {
        std::size_t spaces = 0;
        // The bound on first_ leaves the paragraph before alone, and spaces at the end of a code
        // span belong to its content.
        if (pieces_.size() > first_ && !pieces_.back().delimiter && !(pieces_.back().flags & code)) {
            std::string& before = pieces_.back().text;
            while (!before.empty() && before.back() == ' ') {
                before.pop_back();
                ++spaces;
            }
        }
        // The spaces are gone in either case: "a  \nb" keeps a line break, while "a \nb" becomes
        // "a b".
        text(spaces >= 2 ? "\n" : " ");
        return skipLeadingSpace(i + 1);
    }
    std::size_t skipLeadingSpace(std::size_t i) const {
        while (i < s_.size() && isSpaceOrTab(s_[i])) ++i;
        return i;
    }

    // Pairs the delimiters above `bottom` on the stack into emphasis, innermost first, and
    // takes them off the stack.
    void processEmphasis(std::size_t bottom) {
        // Per kind of closer, the piece below which no opener for it was found.
        std::map<std::tuple<char, int, bool>, std::size_t> openersBottom;
        std::size_t current = bottom;
        while (current < delimiters_.size()) {
            // The references into pieces_ hold throughout, as only delimiters_ changes size in
            // this method.
            Piece& closer = pieces_[delimiters_[current]];
            if (!closer.canClose) {
                ++current;
                continue;
            }
            const auto key = std::tuple{closer.delimiter, closer.original % 3, closer.canOpen};
            // Openers below this piece were already tried in vain for the same kind of closer.
            // Skipping them keeps long rows of unmatched delimiters from being searched again and
            // again.
            const std::size_t floorPiece = openersBottom.count(key) ? openersBottom[key] : 0;
            std::optional<std::size_t> found;
            // Searched downwards from the closer, so the nearest fitting opener wins.
            for (std::size_t o = current; o-- > bottom;) {
                const Piece& opener = pieces_[delimiters_[o]];
                if (delimiters_[o] < floorPiece) break;
                if (opener.delimiter != closer.delimiter || !opener.canOpen) continue;
                if (closer.delimiter == '~') {
                    // Tildes pair only with a run of the same length, and are then used up whole.
                    if (opener.count != closer.count) continue;
                } else if ((opener.canClose || closer.canOpen) && (opener.original + closer.original) % 3 == 0 &&
                           !(opener.original % 3 == 0 && closer.original % 3 == 0)) {
                    // When one of the two runs could both open and close, lengths adding up to a
                    // multiple of three do not pair, unless both are multiples of three. In
                    // "*foo**bar*" the "**" therefore matches neither star (1 + 2 = 3), and the
                    // outer stars make the whole italic with "**" shown inside.
                    continue;
                }
                found = o;
                break;
            }
            if (!found) {
                openersBottom[key] = delimiters_[current];
                // A run that cannot open is of no more use and leaves the stack; one that can
                // stays as an opener for later closers.
                if (!closer.canOpen) delimiters_.erase(delimiters_.begin() + std::ptrdiff_t(current));
                else ++current;
                continue;
            }
            Piece& opener = pieces_[delimiters_[*found]];
            int use = 0;
            unsigned flag = 0;
            if (closer.delimiter == '~') {
                use = closer.count;
                flag = strike;
            } else {
                // Two characters at a time while both sides have them. "***a***" first uses 2 and
                // 2 for bold, then the 1 and 1 left over for italic.
                use = opener.count >= 2 && closer.count >= 2 ? 2 : 1;
                flag = use == 2 ? bold : italic;
            }
            // Pieces between the two runs get the flag on top of those they have, unused
            // delimiters among them, as these are shown as text.
            for (std::size_t k = delimiters_[*found] + 1; k < delimiters_[current]; ++k) pieces_[k].flags |= flag;
            opener.count -= use;
            closer.count -= use;
            // Delimiters between the pair are dropped, since pairing them later would cross it.
            // The closer now sits right after the opener, at *found + 1.
            delimiters_.erase(delimiters_.begin() + std::ptrdiff_t(*found + 1), delimiters_.begin() + std::ptrdiff_t(current));
            current = *found + 1;
            if (opener.count == 0) {
                delimiters_.erase(delimiters_.begin() + std::ptrdiff_t(*found));
                current = *found;
            }
            // A closer with characters left stays at `current` and looks for another opener in the
            // next round; once erased, `current` already names the delimiter after it.
            if (closer.count == 0) delimiters_.erase(delimiters_.begin() + std::ptrdiff_t(current));
        }
        // What is left above `bottom` loses its chance to pair, but its pieces remain and show
        // their unused characters.
        delimiters_.erase(delimiters_.begin() + std::ptrdiff_t(std::min(bottom, delimiters_.size())), delimiters_.end());
    }

    // A view only: the paragraph's string must outlive the reader.
    std::string_view s_;
    const Definitions& definitions_;
    std::vector<Piece>& pieces_;
    std::vector<std::string>& links_;
    const std::size_t first_;  // the first piece of this paragraph
    std::vector<std::size_t> delimiters_;  // indices of delimiter pieces still open, in order
    std::vector<Bracket> brackets_;
};

// Appends [begin, end) to `runs` as a run of `value`, joined to the last run when it goes on
// with the same value.
template <class Run, class Make>
void extend(std::vector<Run>& runs, std::size_t begin, std::size_t end, Make make) {
    Run next = make();
    next.begin = begin;
    next.end = end;
    // Only a run that ends where this one begins can go on. Text in between without the value
    // leaves a gap and so starts a new run.
    if (!runs.empty() && runs.back().end == begin) {
        Run joined = runs.back();
        joined.end = end;
        Run compare = next;
        compare.begin = runs.back().begin;
        // Both copies now have the same begin and end, so == compares the value alone. In
        // "**a*b***" the bold runs [0,1) and [1,2) become [0,2), while the italic run stays [1,2).
        if (compare == joined) {
            runs.back().end = end;
            return;
        }
    }
    runs.push_back(next);
}

}  // namespace

std::optional<MarkedUpText> parseInlineMarkup(std::string_view markup) {
    // Ill-formed UTF-8 is the only input refused; markup that does not pair up is kept as text.
    if (!validUTF8(markup)) return std::nullopt;
    std::string normalized;
    for (std::size_t i = 0; i < markup.size(); ++i) {
        if (markup[i] == '\r') {
            normalized.push_back('\n');
            if (i + 1 < markup.size() && markup[i + 1] == '\n') ++i;
        } else {
            // No zero byte gets through to the text.
            normalized.push_back(markup[i] == '\0' ? '\x1a' : markup[i]);
        }
    }
    // Paragraphs: runs of lines that are not blank; definitions at a paragraph's start are
    // taken out of it (a reference may come before its definition).
    std::vector<std::vector<std::string_view>> paragraphs(1);
    // The <= lets the last line in when no "\n" follows it. Each line is a view into `normalized`,
    // which must not change from here on.
    for (std::size_t start = 0; start <= normalized.size();) {
        const auto end = std::min(normalized.find('\n', start), normalized.size());
        const std::string_view line = std::string_view(normalized).substr(start, end - start);
        if (!isBlankLine(line)) paragraphs.back().push_back(line);
        else if (!paragraphs.back().empty()) paragraphs.emplace_back();
        start = end + 1;
    }
    Definitions definitions;
    std::vector<std::string> texts;
    for (auto& lines : paragraphs) {
        std::size_t start = 0;
        while (start < lines.size() && readDefinition(lines[start], definitions)) ++start;
        std::string joined;
        for (std::size_t k = start; k < lines.size(); ++k) {
            std::string_view line = lines[k];
            // Leading blanks go, so no "\n" in the joined text is followed by a space or tab;
            // linkTail() relies on that. Trailing blanks stay, as lineBreak() counts them.
            line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
            if (!joined.empty()) joined.push_back('\n');
            joined += line;
        }
        while (!joined.empty() && isSpaceOrTab(joined.back())) joined.pop_back();
        // A paragraph made up of definitions alone leaves nothing, and so adds no line break to
        // the result.
        if (!joined.empty()) texts.push_back(std::move(joined));
    }

    std::vector<Piece> pieces;
    std::vector<std::string> links;
    for (std::size_t p = 0; p < texts.size(); ++p) {
        // Pushed before the reader is built, so that it lies below the reader's first_ and no text
        // is joined to it.
        if (p > 0) pieces.push_back(Piece{"\n"});
        InlineReader(texts[p], definitions, pieces, links).read();
    }

    MarkedUpText result;
    for (const Piece& piece : pieces) {
        const std::string shown = piece.shown();
        // Used-up delimiters and the cleared brackets of links come out empty and must make no
        // runs.
        if (shown.empty()) continue;
        // Positions are byte offsets into the UTF-8 text, not counts of characters.
        const std::size_t begin = result.text.size();
        result.text += shown;
        const std::size_t end = result.text.size();
        // Bold is left out of this test because it goes into a list of its own; one piece can add
        // to all three lists.
        if (piece.flags & (italic | code | strike))
            extend(result.styleRuns, begin, end, [&] { return TextStyleRun{0, 0, (piece.flags & italic) != 0, (piece.flags & code) != 0, (piece.flags & strike) != 0}; });
        if (piece.flags & bold) extend(result.weightRuns, begin, end, [] { return TextWeightRun{0, 0, Font::Weight::bold}; });
        if (piece.link >= 0) extend(result.linkRuns, begin, end, [&] { return TextLinkRun{0, 0, links[std::size_t(piece.link)]}; });
    }
    return result;
}

Element MarkupText(const MarkedUpText& text) {
    // Each call to style() gives back an element that replaces the last one; a list without runs
    // sets no style.
    Element shown = Text(text.text);
    if (!text.styleRuns.empty()) shown = shown.style("styleRuns", text.styleRuns);
    if (!text.weightRuns.empty()) shown = shown.style("weightRuns", text.weightRuns);
    if (!text.linkRuns.empty()) shown = shown.style("linkRuns", text.linkRuns);
    return shown;
}

}  // namespace outside::ui
