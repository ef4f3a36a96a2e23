/*
 * Checks generated passwords against the rules they were made for, the recognition of the default
 * form, and the outcome when requirements contradict each other or random bytes fail. Seeded byte
 * sources make the runs repeatable, and parsePasswordRules() builds most of the requirements, so
 * the parser is exercised along the way. Results are judged with PasswordGenerator::satisfies()
 * and looksLikeDefaultStrongPassword(), which means an error in those checks could hide one in
 * generation. The manager is tested alongside the generator because it answers with plain strings
 * where the generator returns a Result.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/PasswordRules/PasswordGenerator.h"

using namespace outside::marrowin;

namespace {

// A reproducible stand-in for the secure generator.
PasswordGenerator::RandomSource seededSource(std::uint64_t seed) {
    // Held by shared_ptr so that copies of the returned function advance one common sequence; an
    // engine captured by value would make each copy replay the same bytes.
    auto engine = std::make_shared<std::mt19937_64>(seed);
    return [engine](std::span<std::uint8_t> out) -> outside::Status {
        for (auto& byte : out) byte = static_cast<std::uint8_t>((*engine)() & 0xff);
        return {};
    };
}

PasswordRequirements requirementsFor(std::string_view rules, std::int64_t minLength = 0, std::int64_t maxLength = 0) {
    // gtest's ASSERT macros need a void function, so a parse failure is recorded with EXPECT and
    // the rule set is left out instead of being dereferenced.
    auto parsed = parsePasswordRules(rules);
    EXPECT_TRUE(parsed.ok()) << rules;
    return PasswordRequirements{parsed.ok() ? std::optional(*parsed) : std::nullopt, minLength, maxLength};
}

}  // namespace

TEST(PasswordGenerator, DefaultStrongPasswordHasItsForm) {
    PasswordGenerator generator(seededSource(1));
    std::set<std::string> seen;
    // All 300 passwords come from one generator, so the final count of distinct values also shows
    // that its output moves on between calls.
    for (int i = 0; i < 300; ++i) {
        auto password = generator.strongPassword();
        ASSERT_TRUE(password.ok());
        SCOPED_TRACE(*password);
        ASSERT_EQ(password->size(), static_cast<std::size_t>(KRTPasswordGenerationManager::defaultStrongPasswordLength()));
        EXPECT_TRUE(KRTPasswordGenerationManager::passwordLooksLikePasswordManagerGeneratedPassword(*password));
        // The hyphens between the groups count as the required special character.
        EXPECT_TRUE(PasswordGenerator::satisfies(*password, requirementsFor("required: upper; required: lower; "
                                                                            "required: digit; required: special;")));
        seen.insert(*password);
    }
    EXPECT_EQ(seen.size(), 300u);
}

TEST(PasswordGenerator, LooksGeneratedOnlyForTheDefaultForm) {
    // The second password follows the character rules but has five groups, 5 * 5 + 4 = 29
    // characters, so the size test expects it to be refused.
    for (const char* password : {"k7rmq-vt3xa-Pd9ws-h2nfe", "abcde-fghij-kmnpq-rstu2-Vwxyz"}) {
        SCOPED_TRACE(password);
        EXPECT_EQ(KRTPasswordGenerationManager::passwordLooksLikePasswordManagerGeneratedPassword(password),
                  std::string_view(password).size() == 23);
    }
    // Beyond the first two entries, each string breaks one rule of the form;
    // "kirmq-vtexa-Pdaws-hbnfe" has no digit.
    for (const char* password : {"", "password", "k7rmq-vt3xa-pd9ws-h2nfe" /* no upper */,
                                 "k7rmq-vt3xa-PD9ws-h2nfe" /* two */, "k7rmq_vt3xa-Pd9ws-h2nfe", "kirmq-vtexa-Pdaws-hbnfe",
                                 "k7rmq-vt3xa-Pd9ws-h2nf1" /* look-alike */}) {
        SCOPED_TRACE(password);
        EXPECT_FALSE(KRTPasswordGenerationManager::passwordLooksLikePasswordManagerGeneratedPassword(password));
    }
}

// Every password generated for a site's rules meets them, over many seeds.
TEST(PasswordGenerator, GeneratedPasswordsAlwaysSatisfyTheRules) {
    // minLength and maxLength are the field's own limits, separate from those in the rules text.
    // defaultForm tells whether the result must be the grouped 23-character form.
    struct Case {
        const char* rules;
        std::int64_t minLength;
        std::int64_t maxLength;
        bool defaultForm;
    };
    // The rows sit on edges. Lower, upper, digit and "-" together still admit the default form,
    // while a field minimum of 25 or maximum of 12 rules out its 23 characters. "[ab]" with
    // max-consecutive 1 leaves strict alternation, and the row limited to 4 to 5 characters has
    // five required classes.
    const Case cases[] = {
        {"", 0, 0, true},
        {"required: upper; required: digit; allowed: [-().&@?'#,/\"+]; max-consecutive: 2; minlength: 8; maxlength: 20;", 0,
         0, false},
        {"required: lower; required: upper; required: digit; allowed: [-]; minlength: 10;", 0, 0, true},
        {"allowed: digit; minlength: 6; maxlength: 6;", 0, 0, false},
        {"allowed: digit; max-consecutive: 1;", 0, 0, false},
        {"required: [!@#$]; allowed: lower, upper, digit;", 0, 0, false},
        {"required: special; allowed: lower;", 0, 16, false},
        {"allowed: upper, [ ]; required: [ ];", 0, 0, false},
        {"allowed: ascii-printable; minlength: 30;", 0, 0, false},
        {"required: unicode;", 0, 0, true},
        {"allowed: [ab]; max-consecutive: 1; minlength: 12;", 0, 0, false},
        {"required: upper; required: lower; required: digit; required: special; required: [xyz];", 4, 5, false},
        {"", 25, 0, false},
        {"", 0, 12, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        const auto requirements = requirementsFor(c.rules, c.minLength, c.maxLength);
        // A new generator for each seed lets a failing password be reproduced from its rules and
        // seed alone.
        for (std::uint64_t seed = 0; seed < 150; ++seed) {
            PasswordGenerator generator(seededSource(seed));
            auto password = generator.passwordMatchingRequirements(requirements);
            // The streamed message is evaluated only on failure, so error() is not called on a
            // successful result.
            ASSERT_TRUE(password.ok()) << password.error().localizedDescription();
            ASSERT_TRUE(PasswordGenerator::satisfies(*password, requirements)) << *password;
            ASSERT_EQ(PasswordGenerator::looksLikeDefaultStrongPassword(*password), c.defaultForm) << *password;
            // This row requires a space, so it is exempt. Going through string_view compares the
            // text; two const char pointers would compare addresses.
            if (c.rules != std::string_view("allowed: upper, [ ]; required: [ ];")) {
                EXPECT_EQ(password->find(' '), std::string::npos) << "a space only when nothing else will do";
            }
        }
    }
}

TEST(PasswordGenerator, RequirementsNoPasswordMeets) {
    // In order: the rules' minimum 20 exceeds their own maximum 10; it exceeds the field's maximum
    // 10; "aaa" is the only three-character candidate and has a run of 3 where 2 is allowed; three
    // disjoint classes do not fit into 2 characters.
    const PasswordRequirements cases[] = {
        requirementsFor("minlength: 20; maxlength: 10;"),
        requirementsFor("minlength: 20;", 0, 10),
        requirementsFor("allowed: [a]; max-consecutive: 2; minlength: 3;"),
        requirementsFor("required: upper; required: lower; required: digit;", 0, 2),
    };
    for (const auto& requirements : cases) {
        // The dereference relies on requirementsFor() having parsed the rules, since it returns no
        // rule set otherwise.
        SCOPED_TRACE(requirements.passwordRuleSet->rulesText());
        PasswordGenerator generator(seededSource(7));
        auto password = generator.passwordMatchingRequirements(requirements);
        ASSERT_FALSE(password.ok());
        EXPECT_TRUE(password.error().is(kPasswordGenerationErrorDomain,
                                        static_cast<std::int64_t>(PasswordGenerationErrorCode::Unsatisfiable)));
        // The manager still answers with a strong password.
        KRTPasswordGenerationManager manager({}, seededSource(7));
        EXPECT_TRUE(KRTPasswordGenerationManager::passwordLooksLikePasswordManagerGeneratedPassword(
            manager.generatedPasswordMatchingRequirements(requirements)));
    }
}

TEST(PasswordGenerator, NoWeakPasswordWhenRandomBytesFail) {
    // Counts the requests so that the end of the test can tell a failing source from one that was
    // not consulted. The lambda holds a reference, so `calls` has to outlive the generator and the
    // manager.
    int calls = 0;
    PasswordGenerator::RandomSource failing = [&calls](std::span<std::uint8_t>) -> outside::Status {
        ++calls;
        return outside::Error("test", 1);
    };
    PasswordGenerator generator(failing);
    auto password = generator.strongPassword();
    ASSERT_FALSE(password.ok());
    // The source's own error ("test", 1) must not come through; the caller sees the generator's
    // domain and code.
    EXPECT_TRUE(password.error().is(kPasswordGenerationErrorDomain,
                                    static_cast<std::int64_t>(PasswordGenerationErrorCode::RandomUnavailable)));
    KRTPasswordGenerationManager manager({}, failing);
    // A plain string has no room for an error, so an empty one stands for failure.
    EXPECT_EQ(manager.generatedPasswordMatchingRequirements({}), "");
    EXPECT_EQ(manager.generated15CharacterAlphanumericPassword(), "");
    EXPECT_GT(calls, 0);
}

TEST(KRTPasswordGenerationManager, AlphanumericPassword) {
    KRTPasswordGenerationManager manager({}, seededSource(3));
    // Equal limits of 15 pin the exact length, and the allowed rule shuts out anything but letters
    // and digits.
    const auto requirements = requirementsFor("required: upper; required: lower; required: digit; allowed: upper, lower, digit;",
                                              15, 15);
    for (int i = 0; i < 200; ++i) {
        const std::string password = manager.generated15CharacterAlphanumericPassword();
        ASSERT_TRUE(PasswordGenerator::satisfies(password, requirements)) << password;
    }
}

TEST(KRTPasswordGenerationManager, RequirementsForRuleSetsAndDomains) {
    // The second entry names an unknown class. Construction is expected to succeed anyway, and the
    // lookup below to give nothing, just as for a domain without an entry.
    KRTPasswordGenerationManager manager({{"Bank.example", "required: digit; allowed: lower; maxlength: 12;"},
                                          {"broken.example", "required: nonsense"}},
                                         seededSource(5));
    auto rules = parsePasswordRules("required: digit; minlength: 32;");
    ASSERT_TRUE(rules.ok());
    // With false the rule set's minimum is not copied into minLength, but the rule set itself is
    // expected back unchanged, so its 32 is still in there.
    const auto ignoringMin = manager.requirementsForPasswordRuleSet(*rules, false, 0);
    EXPECT_EQ(ignoringMin.minLength, 0);
    EXPECT_EQ(ignoringMin.maxLength, 0);
    EXPECT_EQ(ignoringMin.passwordRuleSet, *rules);
    EXPECT_EQ(manager.requirementsForPasswordRuleSet(*rules, true, 40).minLength, 32);
    // The rule set's own minimum still holds when generating.
    EXPECT_GE(manager.generatedPasswordMatchingRequirements(ignoringMin).size(), 32u);
    EXPECT_TRUE(manager.requirementsForPasswordRuleSet(std::nullopt, false, 0).isEmpty());

    // The entry was given as "Bank.example", so this lookup checks that letter case in domains is
    // ignored.
    const auto bank = manager.defaultRequirementsForDomain("bank.EXAMPLE");
    ASSERT_TRUE(bank);
    const std::string password = manager.generatedPasswordMatchingRequirements(*bank);
    EXPECT_TRUE(PasswordGenerator::satisfies(password, *bank)) << password;
    // The limit of 12 comes from the domain's rules text and is below the default form's 23
    // characters.
    EXPECT_LE(password.size(), 12u);
    EXPECT_FALSE(manager.defaultRequirementsForDomain("broken.example"));
    EXPECT_FALSE(manager.defaultRequirementsForDomain("other.example"));
}
