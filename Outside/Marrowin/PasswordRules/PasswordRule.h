// One rule of the password rules language as a set of characters: standard classes as bits
// (upper, lower, digit, special, ascii-printable, unicode) plus custom characters. A rule says
// which characters are allowed, or that one of them is required.
//
// Characters are printable ASCII (space to "~"); "special" is every printable ASCII character
// that is not a letter or digit (33 of them, space included). A plain value type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace outside::marrowin {

// Bit values as the page scripts exchange them: bit n for class n.
enum class PasswordCharacterClass : std::uint8_t {
    AsciiPrintable = 1,
    Digit = 2,
    Lower = 4,
    Upper = 8,
    Special = 16,
    Unicode = 32,
};

struct PasswordRule {
    std::uint8_t standardCharacter = 0;  // PasswordCharacterClass bits
    // Distinct printable ASCII characters in code order; never ones a set bit already covers
    // once normalised.
    std::string customCharacters;

    // "ascii-printable" and "unicode" replace what the rule held; the other classes add.
    void addCharacterClass(PasswordCharacterClass characterClass);
    void addCustomCharacters(std::string_view characters);
    // Drops what a class bit makes redundant (see the type comment).
    void normalise();

    bool has(PasswordCharacterClass characterClass) const {
        return (standardCharacter & static_cast<std::uint8_t>(characterClass)) != 0;
    }
    bool isEmpty() const { return standardCharacter == 0 && customCharacters.empty(); }
    // Whether `c` belongs to the rule. Any character belongs to a "unicode" rule.
    bool contains(char32_t c) const;
    // The printable ASCII characters of the rule, in code order ("unicode" counts as all of them).
    std::string asciiCharacters() const;

    PasswordRule unionWith(const PasswordRule& other) const;
    PasswordRule intersectionWith(const PasswordRule& other) const;

    // The rule in the rules language: "upper, digit, [-_]"; "ascii-printable" when the
    // classes cover all of printable ASCII.
    std::string rulesText() const;

    friend bool operator==(const PasswordRule&, const PasswordRule&) = default;
};

}  // namespace outside::marrowin
