/*
 * Treats a rule as a set of printable ASCII characters, or of everything for unicode, and brings
 * it into one canonical form. normalise() does that work: it tabulates membership through
 * contains(), then rebuilds the class bits and custom characters from the table. unionWith() and
 * intersectionWith() gather members loosely and leave the folding to normalise(), except where
 * unicode makes an intersection trivial. rulesText() prints a normalised copy. The two add methods
 * do not normalise, so a rule built with them needs that call before it is compared with another.
 */
#include "Outside/Marrowin/PasswordRules/PasswordRule.h"

#include <algorithm>
#include <array>

namespace outside::marrowin {

namespace {

bool isUpper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isPrintableASCII(char32_t c) { return c >= ' ' && c <= '~'; }
bool isSpecial(char32_t c) { return isPrintableASCII(c) && !isUpper(c) && !isLower(c) && !isDigit(c); }

constexpr std::uint8_t bit(PasswordCharacterClass c) { return static_cast<std::uint8_t>(c); }

// Characters marked in a 128-entry table, for set operations in code order.
using Marks = std::array<bool, 128>;

// A snapshot, because normalise() overwrites the fields that contains() reads. The highest index
// is "~" (126), within the 128 entries.
Marks marksOf(const PasswordRule& rule) {
    Marks marks{};
    for (char32_t c = ' '; c <= '~'; ++c) marks[c] = rule.contains(c);
    return marks;
}

}  // namespace

// A class added after unicode is still or-ed in, giving a mix such as unicode plus upper (32 | 8 =
// 40); normalise() reduces that to unicode alone.
void PasswordRule::addCharacterClass(PasswordCharacterClass characterClass) {
    if (characterClass == PasswordCharacterClass::AsciiPrintable || characterClass == PasswordCharacterClass::Unicode) {
        standardCharacter = bit(characterClass);
        customCharacters.clear();
        return;
    }
    standardCharacter |= bit(characterClass);
}

// Bytes outside printable ASCII and duplicates are dropped without an error, and sorting restores
// code order: "ba-a" added to an empty rule is stored as "-ab".
void PasswordRule::addCustomCharacters(std::string_view characters) {
    for (char c : characters) {
        if (!isPrintableASCII(static_cast<unsigned char>(c))) continue;
        if (customCharacters.find(c) == std::string::npos) customCharacters += c;
    }
    std::sort(customCharacters.begin(), customCharacters.end());
}

void PasswordRule::normalise() {
    if (has(PasswordCharacterClass::Unicode)) {
        standardCharacter = bit(PasswordCharacterClass::Unicode);
        customCharacters.clear();
        return;
    }
    // One form per set of characters, so that equal sets compare equal: complete classes as
    // bits (all four as ascii-printable), only the remaining characters as custom ones.
    const Marks marks = marksOf(*this);
    // Each flag starts true and a single absent member clears it. Custom characters "0123456789-"
    // leave only allDigit true, so the rule becomes the Digit bit with "-" as its one custom
    // character.
    bool allUpper = true, allLower = true, allDigit = true, allSpecial = true;
    for (char32_t c = ' '; c <= '~'; ++c) {
        if (isUpper(c)) allUpper &= marks[c];
        if (isLower(c)) allLower &= marks[c];
        if (isDigit(c)) allDigit &= marks[c];
        if (isSpecial(c)) allSpecial &= marks[c];
    }
    customCharacters.clear();
    if (allUpper && allLower && allDigit && allSpecial) {
        standardCharacter = bit(PasswordCharacterClass::AsciiPrintable);
        return;
    }
    standardCharacter = 0;
    if (allUpper) standardCharacter |= bit(PasswordCharacterClass::Upper);
    if (allLower) standardCharacter |= bit(PasswordCharacterClass::Lower);
    if (allDigit) standardCharacter |= bit(PasswordCharacterClass::Digit);
    if (allSpecial) standardCharacter |= bit(PasswordCharacterClass::Special);
    // contains() now reads the rebuilt bits, so a character that a class covers is not stored a
    // second time.
    for (char32_t c = ' '; c <= '~'; ++c)
        if (marks[c] && !contains(c)) customCharacters += static_cast<char>(c);
}

// The unicode test has to precede the ASCII test, or characters beyond ASCII would be refused. The
// ASCII test in turn makes the narrowing cast in the last line lossless.
bool PasswordRule::contains(char32_t c) const {
    if (has(PasswordCharacterClass::Unicode)) return true;
    if (!isPrintableASCII(c)) return false;
    if (has(PasswordCharacterClass::AsciiPrintable)) return true;
    if (has(PasswordCharacterClass::Upper) && isUpper(c)) return true;
    if (has(PasswordCharacterClass::Lower) && isLower(c)) return true;
    if (has(PasswordCharacterClass::Digit) && isDigit(c)) return true;
    if (has(PasswordCharacterClass::Special) && isSpecial(c)) return true;
    return customCharacters.find(static_cast<char>(c)) != std::string::npos;
}

std::string PasswordRule::asciiCharacters() const {
    std::string out;
    for (char32_t c = ' '; c <= '~'; ++c)
        if (contains(c)) out += static_cast<char>(c);
    return out;
}

PasswordRule PasswordRule::unionWith(const PasswordRule& other) const {
    PasswordRule result;
    result.standardCharacter = standardCharacter | other.standardCharacter;
    result.addCustomCharacters(customCharacters);
    result.addCustomCharacters(other.customCharacters);
    result.normalise();
    return result;
}

PasswordRule PasswordRule::intersectionWith(const PasswordRule& other) const {
    // Unicode holds everything, so the other operand is the answer; it is returned as it stands,
    // without normalising.
    if (has(PasswordCharacterClass::Unicode)) return other;
    if (other.has(PasswordCharacterClass::Unicode)) return *this;
    PasswordRule result;
    // Lower and digit intersected with digit and "-" collects "0123456789", which normalise()
    // turns into the Digit bit. Sets with nothing in common give an empty rule.
    for (char32_t c = ' '; c <= '~'; ++c)
        if (contains(c) && other.contains(c)) result.customCharacters += static_cast<char>(c);
    result.normalise();
    return result;
}

std::string PasswordRule::rulesText() const {
    PasswordRule canonical = *this;
    canonical.normalise();
    if (canonical.has(PasswordCharacterClass::Unicode)) return "unicode";
    if (canonical.has(PasswordCharacterClass::AsciiPrintable)) return "ascii-printable";
    std::string text;
    const auto append = [&text](std::string_view part) {
        if (!text.empty()) text += ", ";
        text += part;
    };
    if (canonical.has(PasswordCharacterClass::Upper)) append("upper");
    if (canonical.has(PasswordCharacterClass::Lower)) append("lower");
    if (canonical.has(PasswordCharacterClass::Digit)) append("digit");
    if (canonical.has(PasswordCharacterClass::Special)) append("special");
    // Custom characters in the order upper, lower, digit, special; in the language "-" is a
    // member only in first place and "]" closes the class unless doubled.
    std::string custom;
    // Custom characters "!-B]a" come out as "[-Ba!]]": "-" moves to the front, and the final "]]"
    // both adds "]" and closes the class.
    for (bool (*in)(char32_t) : {isUpper, isLower, isDigit, isSpecial})
        for (char c : canonical.customCharacters)
            if (in(static_cast<unsigned char>(c)) && c != '-' && c != ']') custom += c;
    if (canonical.customCharacters.find('-') != std::string::npos) custom.insert(0, 1, '-');
    const bool bracket = canonical.customCharacters.find(']') != std::string::npos;
    if (!custom.empty() || bracket) append("[" + custom + (bracket ? "]]" : "]"));
    return text;
}

}  // namespace outside::marrowin
