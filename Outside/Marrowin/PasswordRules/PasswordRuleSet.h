// A site's password rules, parsed: which characters are allowed, which classes must each
// appear at least once, the longest run of one repeated character, and the length limits.
//
//   auto rules = parsePasswordRules("required: upper; required: digit; allowed: lower; minlength: 8;");
//   auto both = mergePasswordRuleSet(*passwordField, *confirmationField);
//
// Rules language: rules separated by ";" ("allowed", "required", "max-consecutive",
// "minlength", "maxlength", each followed by ":"); "allowed" and "required" take a list of
// classes separated by "," (upper, lower, digit, special, ascii-printable, unicode, or a
// custom class "[...]" in which "-" counts only in first place and "]]" stands for "]").
// Rule names are exact; class names ignore case. A rule with an empty value, and a number
// rule of 0, say nothing and are dropped.
//
// Plain value types and stateless functions; thread-safe as values are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Marrowin/PasswordRules/PasswordRule.h"

namespace outside::marrowin {

inline constexpr std::string_view kPasswordRulesErrorDomain = "com.zantic.Marrowin.PasswordRules";

enum class PasswordRulesErrorCode : std::int64_t {
    Malformed = 1,  // not the rules language: an unknown rule or class, a missing ":", ...
};

struct PasswordRuleSet {
    // After parsing or merging: present, and covering every required rule. An allowed rule
    // that lists nothing means printable ASCII.
    std::optional<PasswordRule> allowedRule;
    std::vector<PasswordRule> requiredRules;
    std::optional<std::int64_t> maxConsecutiveRule;
    std::optional<std::int64_t> minLengthRule;
    std::optional<std::int64_t> maxLengthRule;

    // Makes the allowed rule cover each required rule (creating it when missing).
    void normalise();

    // The rules in canonical form: the required rules, then "allowed", "max-consecutive",
    // "minlength" and "maxlength", each ending with ";" and separated by a space.
    std::string rulesText() const;

    friend bool operator==(const PasswordRuleSet&, const PasswordRuleSet&) = default;
};

}  // namespace outside::marrowin

// A site's rules text read into a rule set, or an Error (kPasswordRulesErrorDomain,
// Malformed) naming what is wrong and where. An empty text allows printable ASCII.
outside::Result<outside::marrowin::PasswordRuleSet> parsePasswordRules(std::string_view text);

// The rules of `b` added to those of `a` (for a password field and its confirmation field):
// the allowed characters both allow, all required rules, the stricter limits.
outside::marrowin::PasswordRuleSet mergePasswordRuleSet(const outside::marrowin::PasswordRuleSet& a,
                                                        const outside::marrowin::PasswordRuleSet& b);
