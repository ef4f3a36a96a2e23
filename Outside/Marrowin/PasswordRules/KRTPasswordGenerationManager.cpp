/*
 * Answers each password request with a newly made generator and decides what a failure becomes.
 * One path hands the generator's result through unchanged; the string-returning calls build on it
 * or on the generator, log what went wrong and return a usable password or an empty string. Rules
 * for known domains are parsed once at construction, and a lookup turns them into requirements
 * that the caller then passes back to a generating call.
 */
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"

#include "Outside/Base/AsciiCase.h"

#include <algorithm>
#include <cctype>

#include "Outside/Log/Log.h"

using outside::Result;
using outside::log::Pub;
using outside::marrowin::PasswordGenerator;
using outside::marrowin::PasswordRequirements;
using outside::marrowin::PasswordRuleSet;

namespace {

// Built on first use, which C++ guarantees happens once even with several threads calling.
const outside::log::Handle& generationLog() {
    static const outside::log::Handle log("com.zantic.Marrowin", "PasswordGeneration");
    return log;
}

}  // namespace

KRTPasswordGenerationManager::KRTPasswordGenerationManager() = default;

KRTPasswordGenerationManager::KRTPasswordGenerationManager(std::map<std::string, std::string> defaultPasswordRulesByDomain,
                                                           PasswordGenerator::RandomSource random)
    : random_(std::move(random)) {
    for (const auto& [domain, rules] : defaultPasswordRulesByDomain) {
        auto parsed = parsePasswordRules(rules);
        if (!parsed) {
            generationLog().error("Ignoring the password rules of {}: {}",
                                  {Pub(domain), Pub(parsed.error().localizedDescription())});
            continue;
        }
        // Keys that differ only in case fall together and the later one in map order wins:
        // "Example.com" sorts before "example.com", so the rules of the second replace those of
        // the first.
        defaultRulesByDomain_.insert_or_assign(outside::asciiLowercase(domain), std::move(*parsed));
    }
}

// An empty function tests false, and the generator's default constructor then supplies the secure
// source.
PasswordGenerator KRTPasswordGenerationManager::makeGenerator() const {
    return random_ ? PasswordGenerator(random_) : PasswordGenerator();
}

Result<std::string> KRTPasswordGenerationManager::passwordMatchingRequirements(const PasswordRequirements& requirements) const {
    auto generator = makeGenerator();
    return requirements.isEmpty() ? generator.strongPassword() : generator.passwordMatchingRequirements(requirements);
}

std::string KRTPasswordGenerationManager::generatedPasswordMatchingRequirements(const PasswordRequirements& requirements) const {
    auto password = passwordMatchingRequirements(requirements);
    // Only unsatisfiable requirements get the fallback. When random bytes are lacking, the default
    // form would need them just the same, so that error goes straight to the fault below.
    if (!password && password.error().code == static_cast<std::int64_t>(outside::marrowin::PasswordGenerationErrorCode::Unsatisfiable)) {
        generationLog().error("Password requirements cannot be met ({}); generating the default strong password",
                              {Pub(password.error().localizedDescription())});
        password = makeGenerator().strongPassword();
    }
    // Reached with an error either from the first attempt or from the fallback.
    if (!password) {
        generationLog().fault("Could not generate a password: {}", {Pub(password.error().localizedDescription())});
        return {};
    }
    return std::move(*password);
}

std::string KRTPasswordGenerationManager::generated15CharacterAlphanumericPassword() const {
    auto password = makeGenerator().alphanumericPassword(PasswordGenerator::kAlphanumericPasswordLength);
    if (!password) {
        generationLog().fault("Could not generate a password: {}", {Pub(password.error().localizedDescription())});
        return {};
    }
    return std::move(*password);
}

PasswordRequirements KRTPasswordGenerationManager::requirementsForPasswordRuleSet(const std::optional<PasswordRuleSet>& ruleSet,
                                                                                  bool respectingMinLength,
                                                                                  std::int64_t maxLength) const {
    PasswordRequirements requirements;
    requirements.passwordRuleSet = ruleSet;
    if (respectingMinLength && ruleSet && ruleSet->minLengthRule) requirements.minLength = *ruleSet->minLengthRule;
    // A negative limit becomes 0, which means no limit.
    requirements.maxLength = std::max<std::int64_t>(maxLength, 0);
    return requirements;
}

std::optional<PasswordRequirements> KRTPasswordGenerationManager::defaultRequirementsForDomain(std::string_view domain) const {
    const auto found = defaultRulesByDomain_.find(outside::asciiLowercase(domain));
    if (found == defaultRulesByDomain_.end()) return std::nullopt;
    // Passes no field limit, since a domain alone says nothing about the field; a maximum in the
    // rule set still applies when generating.
    return requirementsForPasswordRuleSet(found->second, true, 0);
}

bool KRTPasswordGenerationManager::passwordLooksLikePasswordManagerGeneratedPassword(std::string_view password) {
    return PasswordGenerator::looksLikeDefaultStrongPassword(password);
}
