/*
 * Finds forbidden JavaScript constructs by searching text, without parsing it. The source first
 * goes through normalizeJavaScript, where Normaliser copies it character by character into one
 * canonical spelling. matches then expects that result and picks a search by kind: whole-token
 * search for names and paths, an assignment scan for property writes, a plain substring or a
 * regular expression. Raw source given to matches can miss constructs, because the searches assume
 * that spacing and bracket access are already normalised.
 */
#include "Outside/Velloway/AgentTools/KRTAgentToolsForbiddenPattern.h"

#include <cctype>

namespace KRTAgentTools {

namespace {

// Bytes from 0x80 up count as identifier characters, so a UTF-8 letter outside ASCII does not end
// a name. The cast matters because isalnum is undefined for negative char values.
bool isIdentifierChar(char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool isQuote(char c) { return c == '"' || c == '\'' || c == '`'; }

// A space survives normalisation only between two characters that would otherwise join into
// another token (two identifier characters, `+ +`, `- -`), and between a word and a literal
// (`from 'x'`), which patterns look for with the space.
bool spaceNeeded(char before, char after) {
    auto wordLike = [](char c) { return isIdentifierChar(c) || isQuote(c); };
    // `return x` keeps its space, while `a = b` becomes `a=b` because '=' is not word-like.
    if (wordLike(before) && wordLike(after)) return true;
    // Without this, `a + +b` would become `a++b` and read as an increment.
    if ((before == '+' && after == '+') || (before == '-' && after == '-')) return true;
    return false;
}

// Rejecting a leading digit keeps `a["0"]` in bracket form, since `a.0` is not a member access.
bool isIdentifier(std::string_view text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text)
        if (!isIdentifierChar(c)) return false;
    return true;
}

// At `at` (just after '['), an optional space, a quoted identifier, an optional space and ']':
// the identifier and the position after ']'.
bool literalMemberAccess(std::string_view source, std::size_t at, std::string_view& name, std::size_t& end) {
    while (at < source.size() && isSpace(source[at])) ++at;
    if (at >= source.size()) return false;
    char quote = source[at];
    if (quote != '"' && quote != '\'' && quote != '`') return false;
    // Looks for the next equal quote without regard to escapes. That is enough here, because a
    // name holding a backslash then fails isIdentifier and the bracket is copied as it stands.
    std::size_t close = source.find(quote, at + 1);
    if (close == std::string_view::npos) return false;
    name = source.substr(at + 1, close - at - 1);
    if (!isIdentifier(name)) return false;
    std::size_t after = close + 1;
    while (after < source.size() && isSpace(source[after])) ++after;
    if (after >= source.size() || source[after] != ']') return false;
    end = after + 1;
    return true;
}

// Reads the source once from left to right. White space and comments are not copied but remembered
// in pendingSpace_, and emit decides whether a space is needed once the next character is known.
class Normaliser {
public:
    explicit Normaliser(std::string_view source) : source_(source) { out_.reserve(source.size()); }

    std::string run() {
        std::size_t i = 0;
        while (i < source_.size()) {
            char c = source_[i];
            if (c == '/' && i + 1 < source_.size() && source_[i + 1] == '/') {
                std::size_t end = source_.find('\n', i);
                // Stops at the newline rather than after it; the next round takes the newline as
                // ordinary white space.
                i = end == std::string_view::npos ? source_.size() : end;
                pendingSpace_ = true;
            } else if (c == '/' && i + 1 < source_.size() && source_[i + 1] == '*') {
                std::size_t end = source_.find("*/", i + 2);
                i = end == std::string_view::npos ? source_.size() : end + 2;
                pendingSpace_ = true;
            } else if (isSpace(c)) {
                pendingSpace_ = true;
                ++i;
            } else if (c == '"' || c == '\'' || c == '`') {
                // Literals are taken whole, so `//` or `[` inside a string is not treated as
                // source syntax.
                i = copyLiteral(i);
            } else if (c == '?' && i + 1 < source_.size() && source_[i + 1] == '.' &&
                       !(i + 2 < source_.size() && std::isdigit(static_cast<unsigned char>(source_[i + 2])))) {
                // Optional chaining: `a?.b` reads as `a.b`, `f?.(x)` as `f(x)`, `a?.[k]` as `a[k]`.
                char next = i + 2 < source_.size() ? source_[i + 2] : '\0';
                // Drops the `?.` and leaves the bracket to the next round, so `a?.["k"]` goes
                // through the literal member case and becomes `a.k`. The digit test in the
                // condition above keeps `a?.5:1` intact, where '?' is the conditional operator and
                // .5 a number.
                if (next == '(' || next == '[') {
                    i += 2;
                } else {
                    emit('.');
                    i += 2;
                }
            } else if (c == '[') {
                std::string_view name;
                std::size_t end = 0;
                // For `console [ "log" ] (x)` the name is `log` and end lies after ']', which
                // gives `console.log(x)`. If the test fails, just the '[' is copied and the
                // contents are read as source.
                if (literalMemberAccess(source_, i + 1, name, end)) {
                    emit('.');
                    for (char n : name) emit(n);
                    i = end;
                } else {
                    emit('[');
                    ++i;
                }
            } else {
                emit(c);
                ++i;
            }
        }
        // Moves the buffer out, so a Normaliser serves a single run.
        return std::move(out_);
    }

private:
    void emit(char c) {
        // The out_.empty() test drops leading white space and also protects the call to back().
        if (pendingSpace_ && !out_.empty() && spaceNeeded(out_.back(), c)) out_ += ' ';
        // Cleared even when no space was written, since the gap has been dealt with.
        pendingSpace_ = false;
        out_ += c;
    }

    // Copies a string or template literal as it stands (escapes included); returns the index
    // after it. An unterminated literal runs to the end.
    std::size_t copyLiteral(std::size_t i) {
        char quote = source_[i];
        // The opening quote goes through emit to settle a pending space; the rest is appended
        // directly so that spaces inside the literal stay.
        emit(quote);
        ++i;
        while (i < source_.size()) {
            char c = source_[i];
            out_ += c;
            ++i;
            // Copies the escaped character together with its backslash, so `\'` does not close a
            // literal opened with '.
            if (c == '\\' && i < source_.size()) {
                out_ += source_[i];
                ++i;
            } else if (c == quote) {
                break;
            }
        }
        return i;
    }

    std::string_view source_;
    std::string out_;
    bool pendingSpace_ = false;
};

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    // The length test comes first because compare throws when the position is beyond the end.
    return text.size() >= at + prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

bool endsBefore(std::string_view text, std::size_t at, std::string_view suffix) {
    // The first test keeps the subtraction from wrapping below zero.
    return at >= suffix.size() && text.compare(at - suffix.size(), suffix.size(), suffix) == 0;
}

// Whether the global object is named right before `at` ("window.", "globalThis.", "self."),
// itself not part of a longer path.
bool globalObjectBefore(std::string_view text, std::size_t at) {
    for (std::string_view global : {"window.", "globalThis.", "self."}) {
        if (endsBefore(text, at, global)) {
            std::size_t start = at - global.size();
            // In `window.eval` the match starts at 0 and is accepted. In `a.window.eval` a '.'
            // precedes it, and in `mywindow.eval` a letter does, so neither names the global
            // object.
            if (start == 0 || (!isIdentifierChar(text[start - 1]) && text[start - 1] != '.')) return true;
        }
    }
    return false;
}

enum class Before { anything, notMember };

// Each occurrence of `name` as a whole token (no identifier character on either side); when
// `before` is notMember, a '.' before it disqualifies it unless the global object is named.
template <typename Accept>
bool findToken(std::string_view text, std::string_view name, Before before, Accept accept) {
    if (name.empty()) return false;
    // Continues one character further after a rejected match, so a later occurrence can still
    // count. For `eval`, the name inside `evaluate` is rejected by the character after it, and the
    // one in `a.eval` by the '.' when before is notMember.
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        std::size_t end = at + name.size();
        if (end < text.size() && isIdentifierChar(text[end])) continue;
        if (at > 0) {
            char previous = text[at - 1];
            if (isIdentifierChar(previous)) continue;
            if (before == Before::notMember && previous == '.' && !globalObjectBefore(text, at)) continue;
        }
        // The callback gets the position after the name and can turn a match down, which resumes
        // the search.
        if (accept(end)) return true;
    }
    return false;
}

// Tells whether an assignment operator, `++` or `--` begins at `at`. White space needs no
// skipping, because normalising has removed it around operators.
bool isAssignmentAt(std::string_view text, std::size_t at) {
    // The backslash in the last operator breaks up a trigraph: older language modes would read the
    // plain spelling as '#'.
    for (std::string_view op : {"=", "+=", "-=", "*=", "/=", "%=", "**=", "<<=", ">>=", ">>>=", "&=", "|=", "^=",
                                "&&=", "||=", "?\?="}) {
        if (!startsWith(text, at, op)) continue;
        std::size_t after = at + op.size();
        // `==`, `===` and `=>` begin with '=' but assign nothing. The other operators already end
        // in their own '='.
        if (op == "=" && after < text.size() && (text[after] == '=' || text[after] == '>')) continue;
        return true;
    }
    return startsWith(text, at, "++") || startsWith(text, at, "--");
}

// The class excludes every code point, so it matches no character. It gives regex_ a value in
// patterns of the other kinds; custom replaces it.
const Velloway::RegularExpression& noExpression() {
    static const auto never = Velloway::RegularExpression::constant("[^\\x00-\\x{10FFFF}]");
    return never;
}

}  // namespace

ForbiddenPattern::ForbiddenPattern(Kind kind, std::string text) : kind_(kind), text_(std::move(text)), regex_(noExpression()) {}

ForbiddenPattern ForbiddenPattern::globalCall(std::string name) { return {Kind::globalCall, std::move(name)}; }
ForbiddenPattern ForbiddenPattern::globalNew(std::string name) { return {Kind::globalNew, std::move(name)}; }
ForbiddenPattern ForbiddenPattern::methodCall(std::string path) { return {Kind::methodCall, std::move(path)}; }
ForbiddenPattern ForbiddenPattern::propertyGet(std::string path) { return {Kind::propertyGet, std::move(path)}; }
ForbiddenPattern ForbiddenPattern::propertySet() { return {Kind::propertySet, "property assignment"}; }

ForbiddenPattern ForbiddenPattern::string(std::string literal) {
    // The literal is normalised like the source it is compared with: `a = b` is stored as `a=b`
    // and so is found in any spacing. The spelling as given is kept for label().
    ForbiddenPattern pattern(Kind::string, normalizeJavaScript(literal));
    pattern.expression_ = std::move(literal);
    return pattern;
}

ForbiddenPattern ForbiddenPattern::custom(std::string expression, std::string label) {
    ForbiddenPattern pattern(Kind::custom, std::move(label));
    pattern.regex_ = Velloway::RegularExpression::constant(expression);
    // Moved after the line above has compiled it; the other order would compile a moved-from
    // string.
    pattern.expression_ = std::move(expression);
    return pattern;
}

std::string ForbiddenPattern::normalizeJavaScript(std::string_view source) { return Normaliser(source).run(); }

bool ForbiddenPattern::matches(std::string_view normalized) const {
    switch (kind_) {
    case Kind::string:
        // A literal made up of white space or comments normalises to nothing. An empty needle is
        // found in every text, so it is made to match none.
        return !text_.empty() && normalized.find(text_) != std::string_view::npos;
    case Kind::custom:
        return regex_.matches(normalized);
    case Kind::globalCall:
        return findToken(normalized, text_, Before::notMember, [](std::size_t) { return true; });
    case Kind::methodCall:
        // A member prefix is allowed, so `console.log` is also found in `window.console.log`.
        return findToken(normalized, text_, Before::anything, [](std::size_t) { return true; });
    case Kind::propertyGet:
        return findToken(normalized, text_, Before::anything,
                         [&](std::size_t end) { return !isAssignmentAt(normalized, end); });
    case Kind::globalNew: {
        auto any = [](std::size_t) { return true; };
        // The single space after `new` relies on normalising, which leaves exactly one between two
        // words. `new window["Function"]` has by then become `new window.Function`, which the
        // second prefix finds.
        for (std::string_view prefix : {"new ", "new window.", "new globalThis.", "new self."})
            if (findToken(normalized, std::string(prefix) + text_, Before::notMember, any)) return true;
        return false;
    }
    case Kind::propertySet: {
        for (std::size_t i = 0; i < normalized.size(); ++i) {
            char c = normalized[i];
            // Covers computed members that stayed in bracket form, such as `a[b]+=c`.
            if (c == ']' && i + 1 < normalized.size() && isAssignmentAt(normalized, i + 1)) return true;
            if (c != '.' || i == 0 || i + 1 >= normalized.size()) continue;
            std::size_t end = i + 1;
            while (end < normalized.size() && isIdentifierChar(normalized[end])) ++end;
            // For `a.b+=1` the '.' is at 1 and end is 3, where `+=` begins, so it matches. For
            // `a.b==c` the operator test fails and the scan goes on. Requiring at least one name
            // character passes over the dots of a spread.
            if (end > i + 1 && end < normalized.size() && isAssignmentAt(normalized, end)) return true;
        }
        // These calls can define or set properties without an assignment operator, so the scan
        // above would not see them.
        for (std::string_view call : {"Object.defineProperty(", "Object.defineProperties(", "Reflect.set(",
                                      "Reflect.defineProperty(", "__defineSetter__("}) {
            if (normalized.find(call) != std::string_view::npos) return true;
        }
        return false;
    }
    }
    return false;
}

std::string ForbiddenPattern::label() const {
    switch (kind_) {
    case Kind::string:
        // Shows the literal as it was given, since text_ holds the normalised form.
        return expression_;
    case Kind::globalCall:
        return text_ + "()";
    case Kind::globalNew:
        return "new " + text_;
    case Kind::methodCall:
    case Kind::propertyGet:
    case Kind::propertySet:
    case Kind::custom:
        return text_;
    }
    return text_;
}

}  // namespace KRTAgentTools
