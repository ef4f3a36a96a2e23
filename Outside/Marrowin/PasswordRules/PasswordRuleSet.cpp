/*
 * Reads rules text into a rule set in one left-to-right pass, writes a set back as text, and
 * combines two sets. parse() recognises a rule's name, hands the value to parseClasses() or
 * parseNumber(), and folds the result into the set. These helpers share one position that moves
 * forward, and the first malformed piece ends parsing with an Error. Parsing and merging both call
 * PasswordRuleSet::normalise() once the allowed rule has been worked out, because it widens that
 * rule to cover the required ones.
 */
#include "Outside/Marrowin/PasswordRules/PasswordRuleSet.h"

#include <algorithm>
#include <cctype>
#include <charconv>

using outside::Error;
using outside::Result;
using outside::marrowin::PasswordCharacterClass;
using outside::marrowin::PasswordRule;
using outside::marrowin::PasswordRuleSet;

namespace outside::marrowin {

// Without required rules nothing changes, and a missing allowed rule stays missing. Otherwise a
// union is built: "required: upper; required: digit;" gives allowed upper and digit, and a further
// "allowed: lower;" gives all three.
void PasswordRuleSet::normalise() {
    if (requiredRules.empty()) return;
    PasswordRule allowed = allowedRule.value_or(PasswordRule{});
    for (const auto& required : requiredRules) allowed = allowed.unionWith(required);
    allowedRule = allowed;
}

// What normalise() added is printed too: the set parsed from "required: digit; minlength: 8;"
// reads "required: digit; allowed: digit; minlength: 8;".
std::string PasswordRuleSet::rulesText() const {
    std::string text;
    const auto append = [&text](std::string_view rule) {
        if (!text.empty()) text += ' ';
        text += rule;
        text += ';';
    };
    for (const auto& required : requiredRules) append("required: " + required.rulesText());
    if (allowedRule && !allowedRule->isEmpty()) append("allowed: " + allowedRule->rulesText());
    if (maxConsecutiveRule) append("max-consecutive: " + std::to_string(*maxConsecutiveRule));
    if (minLengthRule) append("minlength: " + std::to_string(*minLengthRule));
    if (maxLengthRule) append("maxlength: " + std::to_string(*maxLengthRule));
    return text;
}

}  // namespace outside::marrowin

namespace {

// Rule texts come from web pages; anything longer than this is not a real rules text.
constexpr std::size_t kMaximumRulesLength = 4096;

// A fixed set that does not depend on the locale; unlike std::isspace it leaves out the vertical
// tab.
bool isRulesWhitespace(char c) {
    return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
}

// Good for one parse() call, since pos_ is not reset. It holds a view, so the text must outlive
// the parser; what goes into the result or an error message is copied. peek() has no bounds check,
// so atEnd() has to be tested first.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<PasswordRuleSet> parse() {
        if (text_.size() > kMaximumRulesLength) return malformed("the rules text is too long");
        PasswordRuleSet set;
        PasswordRule allowed;
        for (;;) {
            skipWhitespace();
            if (atEnd()) break;
            if (peek() == ';') {  // an empty rule, as in "minlength: 8;;"
                ++pos_;
                continue;
            }
            // The cast matters where char is signed: passing a negative value to std::isalpha is
            // undefined behaviour.
            const std::size_t nameStart = pos_;
            while (!atEnd() && (std::isalpha(static_cast<unsigned char>(peek())) || peek() == '-')) ++pos_;
            const std::string_view name = text_.substr(nameStart, pos_ - nameStart);
            if (name.empty()) return malformed("expected a rule name", nameStart);
            // Checked before the ":" so that a misspelt name is reported as an unknown rule. The
            // quoted name is cut to 32 characters to bound the message.
            if (name != "allowed" && name != "required" && name != "max-consecutive" && name != "minlength" &&
                name != "maxlength")
                return malformed("unknown rule \"" + std::string(name.substr(0, 32)) + "\"", nameStart);
            if (atEnd() || peek() != ':') return malformed("expected \":\" after \"" + std::string(name) + "\"", pos_);
            ++pos_;
            skipWhitespace();
            if (atEnd() || peek() == ';') {  // a rule without a value says nothing
                if (!atEnd()) ++pos_;
                continue;
            }
            // Several "allowed" rules merge into one set, while each "required" rule stays an
            // entry of its own: "required: upper, digit;" asks for one character from either
            // class, two separate rules ask for one of each.
            if (name == "allowed" || name == "required") {
                auto classes = parseClasses();
                if (!classes) return std::move(classes).error();
                if (classes->isEmpty()) {
                    // Only empty custom classes: nothing to add.
                } else if (name == "allowed") {
                    allowed = allowed.isEmpty() ? *classes : allowed.unionWith(*classes);
                } else {
                    set.requiredRules.push_back(*classes);
                }
            } else {
                auto number = parseNumber();
                if (!number) return std::move(number).error();
                // Repeated number rules keep the strictest value: minlength 8 then 12 gives 12,
                // maxlength 20 then 16 gives 16. On the first occurrence value_or() makes the
                // number compare with itself.
                if (*number > 0) {
                    if (name == "max-consecutive")
                        set.maxConsecutiveRule = std::min(set.maxConsecutiveRule.value_or(*number), *number);
                    else if (name == "minlength")
                        set.minLengthRule = std::max(set.minLengthRule.value_or(*number), *number);
                    else
                        set.maxLengthRule = std::min(set.maxLengthRule.value_or(*number), *number);
                }
            }
            skipWhitespace();
            // The last rule may leave out its ";".
            if (atEnd()) break;
            if (peek() != ';') return malformed("expected \";\" after a rule", pos_);
            ++pos_;
        }
        if (!allowed.isEmpty()) set.allowedRule = allowed;
        set.normalise();
        // This default must come after normalise(). Set earlier, printable ASCII would swallow the
        // narrower set that required rules imply by themselves. "minlength: 8;" gets here with no
        // allowed rule, "required: digit;" does not.
        if (!set.allowedRule) {
            PasswordRule everything;
            everything.addCharacterClass(PasswordCharacterClass::AsciiPrintable);
            set.allowedRule = everything;
        }
        return set;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    void skipWhitespace() {
        while (!atEnd() && isRulesWhitespace(peek())) ++pos_;
    }

    // `at` is a zero-based byte offset into the text, omitted when the complaint is about the text
    // as a whole.
    Error malformed(std::string what, std::optional<std::size_t> at = std::nullopt) const {
        std::string description = "Malformed password rules: " + what;
        if (at) description += " at position " + std::to_string(*at);
        return Error::withDescription(std::string(outside::marrowin::kPasswordRulesErrorDomain),
                                      static_cast<std::int64_t>(outside::marrowin::PasswordRulesErrorCode::Malformed),
                                      std::move(description));
    }

    // A list of classes separated by ",", up to ";" or the end.
    Result<PasswordRule> parseClasses() {
        PasswordRule rule;
        for (;;) {
            skipWhitespace();
            if (atEnd()) return malformed("expected a character class", pos_);
            if (peek() == '[') {
                auto custom = parseCustomClass();
                if (!custom) return std::move(custom).error();
                rule.addCustomCharacters(*custom);
            } else {
                const std::size_t start = pos_;
                while (!atEnd() && (std::isalpha(static_cast<unsigned char>(peek())) || peek() == '-')) ++pos_;
                std::string name(text_.substr(start, pos_ - start));
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
                if (name == "upper") rule.addCharacterClass(PasswordCharacterClass::Upper);
                else if (name == "lower") rule.addCharacterClass(PasswordCharacterClass::Lower);
                else if (name == "digit") rule.addCharacterClass(PasswordCharacterClass::Digit);
                else if (name == "special") rule.addCharacterClass(PasswordCharacterClass::Special);
                else if (name == "ascii-printable") rule.addCharacterClass(PasswordCharacterClass::AsciiPrintable);
                else if (name == "unicode") rule.addCharacterClass(PasswordCharacterClass::Unicode);
                else if (name.empty()) return malformed("expected a character class", start);
                else return malformed("unknown character class \"" + name.substr(0, 32) + "\"", start);
            }
            skipWhitespace();
            // The ";" is left unread for parse() to consume. After a "," another class must
            // follow, so "upper,;" is malformed.
            if (atEnd() || peek() == ';') break;
            if (peek() != ',') return malformed("expected \",\" or \";\" after a character class", pos_);
            ++pos_;
        }
        // Makes "[0123456789]" the same value as digit, and clears up mixes such as "unicode,
        // upper".
        rule.normalise();
        return rule;
    }

    // "[...]": printable ASCII up to the first "]" that is not doubled; "-" only in first place.
    Result<std::string> parseCustomClass() {
        // The caller has already seen the "[". Its position is kept so that an unterminated class
        // is reported where it opens. Inside the brackets "," and ";" are ordinary characters.
        const std::size_t start = pos_;
        ++pos_;  // "["
        std::string characters;
        bool first = true;
        for (;;) {
            if (atEnd()) return malformed("unterminated custom character class", start);
            const char c = peek();
            ++pos_;
            if (c == ']') {
                // A "]]" adds "]" and ends the class as well, so "[ab]]" yields "ab]".
                if (!atEnd() && peek() == ']') {
                    characters += ']';
                    ++pos_;
                }
                return characters;
            }
            // There are no ranges: "[a-z]" yields "az", while "[-az]" yields "-az".
            if (c == '-' && !first) continue;
            // Other bytes are skipped without an error, yet they still use up the first place.
            if (c >= ' ' && c <= '~') characters += c;
            first = false;
        }
    }

    // Accepts digits alone, so a sign such as in "-1" is an error, and a parsed number is zero or
    // more.
    Result<std::int64_t> parseNumber() {
        const std::size_t start = pos_;
        while (!atEnd() && std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
        if (pos_ == start) return malformed("expected a number", start);
        std::int64_t value = 0;
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        const auto [end, ec] = std::from_chars(first, last, value);
        // from_chars reports overflow here instead of wrapping; 9223372036854775807 is the largest
        // value accepted.
        if (ec != std::errc() || end != last) return malformed("number out of range", start);
        return value;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

Result<PasswordRuleSet> parsePasswordRules(std::string_view text) {
    return Parser(text).parse();
}

// Starts from a copy of `a` and tightens it field by field. A minimum above the maximum is kept as
// it is, not reported here.
PasswordRuleSet mergePasswordRuleSet(const PasswordRuleSet& a, const PasswordRuleSet& b) {
    PasswordRuleSet merged = a;
    if (!merged.allowedRule) merged.allowedRule = b.allowedRule;
    else if (b.allowedRule) merged.allowedRule = merged.allowedRule->intersectionWith(*b.allowedRule);
    // Duplicates are kept: a class required on both sides appears twice.
    merged.requiredRules.insert(merged.requiredRules.end(), b.requiredRules.begin(), b.requiredRules.end());
    // A missing limit means no limit, so the one that is present wins.
    const auto smaller = [](std::optional<std::int64_t> x, std::optional<std::int64_t> y) -> std::optional<std::int64_t> {
        if (!x) return y;
        if (!y) return x;
        return std::min(*x, *y);
    };
    merged.maxConsecutiveRule = smaller(a.maxConsecutiveRule, b.maxConsecutiveRule);
    merged.maxLengthRule = smaller(a.maxLengthRule, b.maxLengthRule);
    // For a minimum the larger value is the stricter one: 8 and 12 give 12.
    if (!a.minLengthRule) merged.minLengthRule = b.minLengthRule;
    else if (b.minLengthRule) merged.minLengthRule = std::max(*a.minLengthRule, *b.minLengthRule);
    // The intersection can lose characters that one side requires. "allowed: digit;" merged with
    // "required: upper;" intersects to nothing, and this call puts upper back.
    merged.normalise();
    return merged;
}
