#include "Plinthor/Suggestions/XJStrongPasswordGenerator.h"

#include <gtest/gtest.h>

#include <map>

#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/PasswordRules/PasswordRuleSet.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"

namespace {

using outside::marrowin::PasswordRuleSet;

// Everything a site's rules ask of a password, checked character by character.
::testing::AssertionResult satisfies(const std::string& password, const PasswordRuleSet& rules) {
    if (password.empty()) return ::testing::AssertionFailure() << "empty password";
    const auto length = static_cast<std::int64_t>(password.size());
    if (rules.minLengthRule && length < *rules.minLengthRule) return ::testing::AssertionFailure() << password << " is too short";
    if (rules.maxLengthRule && length > *rules.maxLengthRule) return ::testing::AssertionFailure() << password << " is too long";
    for (char c : password) {
        if (rules.allowedRule && !rules.allowedRule->contains(static_cast<unsigned char>(c))) {
            return ::testing::AssertionFailure() << password << " holds " << c << ", which is not allowed";
        }
    }
    for (const auto& required : rules.requiredRules) {
        bool found = false;
        for (char c : password) found = found || required.contains(static_cast<unsigned char>(c));
        if (!found) return ::testing::AssertionFailure() << password << " lacks a required " << required.rulesText();
    }
    if (rules.maxConsecutiveRule) {
        std::int64_t run = 1;
        for (std::size_t i = 1; i < password.size(); ++i) {
            run = password[i] == password[i - 1] ? run + 1 : 1;
            if (run > *rules.maxConsecutiveRule) return ::testing::AssertionFailure() << password << " repeats a character too often";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(XJStrongPasswordGeneratorTest, PasswordsSatisfyRealRules) {
    struct Case {
        const char* rules;
        const char* confirmRules;
    };
    const Case cases[] = {
        {"minlength: 8; maxlength: 16; required: lower; required: upper; required: digit; allowed: [!#$%&*?@^];", nullptr},
        {"minlength: 6; maxlength: 12; allowed: lower, upper, digit;", nullptr},
        {"required: lower; required: upper; required: digit; required: [-!\"#$%&'()*+,./:;<=>?@[^_`{|}~]]; minlength: 20;", nullptr},
        {"minlength: 8; maxlength: 8; required: digit;", nullptr},
        {"minlength: 4; maxlength: 4; required: digit;", nullptr},
        {"max-consecutive: 2; minlength: 10; required: lower, upper; required: digit;", nullptr},
        {"required: upper; required: digit; allowed: lower; max-consecutive: 3; minlength: 8; maxlength: 20;", nullptr},
        {"minlength: 12; allowed: ascii-printable;", nullptr},
        {"required: [!@#$]; allowed: lower, upper, digit; maxlength: 30;", nullptr},
        {"minlength: 9; maxlength: 15; required: lower; required: upper; required: digit; required: [~!@#$%^&*_-+=`|(){}[:;\"'<>,.?/]];", nullptr},
        {"minlength: 8;", "maxlength: 10; allowed: lower, digit;"},
        {nullptr, "required: digit; required: upper; minlength: 12;"},
        {"this is not the rules language", "required: special; maxlength: 24;"},
    };
    XJStrongPasswordGenerator generator;
    for (const auto& c : cases) {
        std::optional<PasswordRuleSet> expected;
        for (const char* text : {c.rules, c.confirmRules}) {
            if (!text) continue;
            auto parsed = parsePasswordRules(text);
            if (parsed) expected = expected ? mergePasswordRuleSet(*expected, *parsed) : *parsed;
        }
        ASSERT_TRUE(expected) << c.rules;
        expected->normalise();
        for (int round = 0; round < 25; ++round) {
            auto rules = c.rules ? std::optional<std::string>(c.rules) : std::nullopt;
            auto confirm = c.confirmRules ? std::optional<std::string>(c.confirmRules) : std::nullopt;
            EXPECT_TRUE(satisfies(generator.generatedPasswordForAppWithAssociatedDomains(std::nullopt, rules, confirm), *expected))
                << (c.rules ? c.rules : "") << " | " << (c.confirmRules ? c.confirmRules : "");
        }
    }
}

TEST(XJStrongPasswordGeneratorTest, WithoutRulesTheFirstKnownAssociatedDomainDecides) {
    auto manager = std::make_shared<KRTPasswordGenerationManager>(
        std::map<std::string, std::string>{{"bank.example", "minlength: 6; maxlength: 6; required: digit;"}});
    XJStrongPasswordGenerator generator(manager);
    auto pin = generator.generatedPasswordForAppWithAppID("TEAM.com.example.Bank", std::vector<std::string>{"unknown.example", "bank.example"},
                                                          std::nullopt, "");
    EXPECT_TRUE(satisfies(pin, *parsePasswordRules("minlength: 6; maxlength: 6; required: digit;")));
    auto strong = generator.generatedPasswordForAppWithAssociatedDomains(std::vector<std::string>{"unknown.example"}, std::nullopt, std::nullopt);
    EXPECT_TRUE(KRTPasswordGenerationManager::passwordLooksLikePasswordManagerGeneratedPassword(strong));
    // An unparsable only text asks for the requirements of no rule set: the default strong password.
    EXPECT_TRUE(KRTPasswordGenerationManager::passwordLooksLikePasswordManagerGeneratedPassword(
        generator.generatedPasswordForAppWithAssociatedDomains(std::nullopt, "nonsense", std::nullopt)));
}

TEST(XJStrongPasswordGeneratorTest, TheProcesssGeneratorKnowsTheQuirkTablesRules) {
    KRTAutoFillQuirksManager::setSharedManager(std::make_shared<KRTAutoFillQuirksManager>(
        KRTAutoFillQuirksManager::Tables{{}, {}, {{"bank.example", "minlength: 6; maxlength: 6; required: digit; allowed: digit;"}}, {}, {}}));
    XJStrongPasswordGenerator generator;
    KRTAutoFillQuirksManager::setSharedManager(std::make_shared<KRTAutoFillQuirksManager>(KRTAutoFillQuirksManager::Tables{}));
    const auto pin = generator.generatedPasswordForAppWithAssociatedDomains(std::vector<std::string>{"bank.example"}, std::nullopt, std::nullopt);
    EXPECT_TRUE(satisfies(pin, *parsePasswordRules("minlength: 6; maxlength: 6; required: digit; allowed: digit;")));
    EXPECT_FALSE(KRTPasswordGenerationManager::passwordLooksLikePasswordManagerGeneratedPassword(pin));
}

}  // namespace
