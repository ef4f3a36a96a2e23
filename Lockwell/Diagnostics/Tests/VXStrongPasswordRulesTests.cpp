// The strong password rules keep each rule as given: missing stays missing, empty stays empty.
#include <gtest/gtest.h>

#include <type_traits>

#include "Lockwell/Diagnostics/VXStrongPasswordRules.h"
#include "Outside/Base/RuntimeClasses.h"

static_assert(!std::is_default_constructible_v<VXStrongPasswordRules>, "made only with its four rules");

TEST(StrongPasswordRules, MissingRulesStayMissing) {
    VXStrongPasswordRules rules(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(rules.passwordFieldPasswordRules());
    EXPECT_FALSE(rules.confirmPasswordFieldPasswordRules());
    EXPECT_FALSE(rules.passwordRulesFromQuirks());
    EXPECT_FALSE(rules.lumoraFormatPasswordRules());
}

TEST(StrongPasswordRules, KeepsEachRuleAsGivenInItsOwnPlace) {
    outside::Value::Dictionary structured{{"minLength", outside::Value(std::int64_t{12})}, {"required", outside::Value("digit")}};
    VXStrongPasswordRules rules("minlength: 12;", "", "required: upper;", structured);
    EXPECT_EQ(rules.passwordFieldPasswordRules(), "minlength: 12;");
    EXPECT_EQ(rules.confirmPasswordFieldPasswordRules(), "") << "an empty rule is not a missing one";
    EXPECT_EQ(rules.passwordRulesFromQuirks(), "required: upper;");
    EXPECT_EQ(rules.lumoraFormatPasswordRules(), structured);
}

TEST(StrongPasswordRules, HostsFindTheClassByItsNameAndItsInitialiserWithoutRulesStops) {
    const auto* found = static_cast<const VXStrongPasswordRulesClass*>(outside::runtime::lookUpClass("VXStrongPasswordRules"));
    ASSERT_NE(found, nullptr);
    const auto rules = found->initWithPasswordFieldPasswordRules("minlength: 8;", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->passwordFieldPasswordRules(), "minlength: 8;");
    EXPECT_FALSE(rules->passwordRulesFromQuirks());
    EXPECT_DEATH(found->init(), "Not implemented");
}
