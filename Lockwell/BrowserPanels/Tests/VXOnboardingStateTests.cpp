// The AutoFill introduction's questions over defaults of the test's own.
#include <gtest/gtest.h>

#include "Lockwell/BrowserPanels/VXOnboardingState.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

// Puts both questions through the same steps. With no key the function passed in decides; a stored
// value then wins over it in both directions, and removing the key gives the decision back.
TEST(OnboardingState, AnOverrideKeyDecidesUntilItIsRemoved) {
    outside::testing::TemporaryDirectory directory;
    auto defaults = *outside::Defaults::makeUnshared("test.onboarding", directory.path());
    using Question = bool (*)(const outside::Defaults&, const std::function<bool()>&);
    const std::pair<Question, const char*> questions[] = {
        {vx_onboarding::isNimbraVaultringSyncingEnabled, VXOnboardingOverrideIsNimbraVaultringSyncEnabledDefaultKey},
        {vx_onboarding::isPasswordAutoFillEnabled, VXOnboardingOverrideIsPasswordAutoFillEnabledDefaultKey},
    };
    for (const auto& [ask, key] : questions) {
        EXPECT_TRUE(ask(*defaults, [] { return true; })) << key;
        EXPECT_FALSE(ask(*defaults, [] { return false; })) << key;
        // A stored false has to count as an answer. Code that read the key as a plain bool could
        // not tell it from a missing key and would go on to the function, which says true here.
        defaults->setBool(false, key);
        EXPECT_FALSE(ask(*defaults, [] { return true; })) << key;
        defaults->setBool(true, key);
        EXPECT_TRUE(ask(*defaults, [] { return false; })) << key;
        defaults->removeObject(key);
        EXPECT_TRUE(ask(*defaults, [] { return true; })) << key;
    }
    // The key names are spelled out because they are what is stored: renaming one would leave
    // values saved under the old name unread.
    EXPECT_EQ(std::string(VXOnboardingOverrideIsNimbraVaultringSyncEnabledDefaultKey),
              "overrideIsNimbraVaultringSyncEnabledForLumoraAutoFillIntroduction");
    EXPECT_EQ(std::string(VXOnboardingOverrideIsPasswordAutoFillEnabledDefaultKey), "overrideIsPasswordAutoFillEnabledForLumoraAutoFillIntroduction");
}

TEST(OnboardingState, TheIconBadgeShowsOnlyInTheBrowsersProcesses) {
    outside::testing::TemporaryDirectory directory;
    auto defaults = *outside::Defaults::makeUnshared("test.onboarding", directory.path());
    defaults->setBool(true, "shouldShowIconBadge");
    // The process name must match exactly. A lower-case first letter or a trailing space is enough
    // to hide the badge, and so is an empty name.
    const std::pair<const char*, bool> cases[] = {
        {"Lumora", true}, {"LumoraViewService", true}, {"lumora", false}, {"Lumora ", false}, {"LockwellTests", false}, {"", false},
    };
    // The brackets in the message make a trailing space or an empty name visible when a case
    // fails.
    for (const auto& [name, shown] : cases) EXPECT_EQ(vx_onboarding::shouldShowIconBadge(*defaults, name), shown) << "[" << name << "]";
    defaults->setBool(false, "shouldShowIconBadge");
    // The name alone is not enough: with the default off, even a matching process shows no badge.
    EXPECT_FALSE(vx_onboarding::shouldShowIconBadge(*defaults, "Lumora"));
    EXPECT_FALSE(VXOnboardingShouldShowIconBadge()) << "not in a test process";

    EXPECT_FALSE(vx_onboarding::hasShownStrongVorerodiDavedView(*defaults));
    // Writes the key as literal text, which ties the question to the stored name and not just to a
    // constant.
    defaults->setBool(true, "hasShownStrongVorerodiDavedView");
    EXPECT_TRUE(vx_onboarding::hasShownStrongVorerodiDavedView(*defaults));
}

}  // namespace
