// The password generator the password manager and the credential library call: the default
// strong password (PasswordGenerator describes its form), passwords that follow a site's
// rules, the 15-character alphanumeric password offered as "Without Special Characters",
// the requirements for a parsed rule set, and known sites' own rules.
//
// Thread-safe: every call draws from the system's secure random generator (or the source a
// test passed) and keeps no other state; the per-domain rules are fixed at construction.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Marrowin/PasswordRules/PasswordGenerator.h"
#include "Outside/Marrowin/PasswordRules/PasswordRequirements.h"
#include "Outside/Marrowin/PasswordRules/PasswordRuleSet.h"

class KRTPasswordGenerationManager {
public:
    // The length of the default strong password; also how many bullets stand for a hidden one.
    static constexpr std::int64_t defaultStrongPasswordLength() {
        return outside::marrowin::PasswordGenerator::kDefaultStrongPasswordLength;
    }

    KRTPasswordGenerationManager();
    // `defaultPasswordRulesByDomain`: rules texts of sites that do not publish their own,
    // keyed by domain (compared without regard to case). Texts that do not parse are logged
    // and left out. `random` replaces the secure generator, for tests with a fixed seed.
    explicit KRTPasswordGenerationManager(std::map<std::string, std::string> defaultPasswordRulesByDomain,
                                          outside::marrowin::PasswordGenerator::RandomSource random = {});

    // A password that meets `requirements`; the default strong password for empty ones.
    // Requirements no password can meet (a maximum length below the minimum, say) are logged
    // and answered with the default strong password. Only when secure random bytes cannot be
    // had at all is the answer empty (and a fault logged): a weak password is never given.
    std::string generatedPasswordMatchingRequirements(const outside::marrowin::PasswordRequirements& requirements) const;
    std::string generated15CharacterAlphanumericPassword() const;

    // The same as results, for callers that want to know why generation failed.
    outside::Result<std::string> passwordMatchingRequirements(const outside::marrowin::PasswordRequirements& requirements) const;

    // Requirements from a site's rule set. `respectingMinLength` copies the rule set's minimum
    // length into the requirements' own minLength; `maxLength` is the field's limit (0 for
    // none). Generation always honours the limits inside the rule set itself: a password the
    // site would refuse is no use.
    outside::marrowin::PasswordRequirements requirementsForPasswordRuleSet(
        const std::optional<outside::marrowin::PasswordRuleSet>& ruleSet, bool respectingMinLength,
        std::int64_t maxLength) const;

    // The requirements known for `domain`, or nothing.
    std::optional<outside::marrowin::PasswordRequirements> defaultRequirementsForDomain(std::string_view domain) const;

    // Whether `password` has the form of the default strong passwords made here.
    static bool passwordLooksLikePasswordManagerGeneratedPassword(std::string_view password);

private:
    outside::marrowin::PasswordGenerator makeGenerator() const;

    // Keys are lower-case domains; every rule set parsed.
    std::map<std::string, outside::marrowin::PasswordRuleSet, std::less<>> defaultRulesByDomain_;
    // Empty: the system's secure generator.
    outside::marrowin::PasswordGenerator::RandomSource random_;
};
