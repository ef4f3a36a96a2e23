#include <gtest/gtest.h>

#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsAutomaticChange.h"
#include "Lockwell/MultiSelection/Tests/DetailColumnFixture.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

using Style = VXChangePasswordOnWebsiteLink::ButtonStyle;

// Automatic password changes switched on for one test (an open warning asks the switch too).
struct AutomaticChangesOn {
    AutomaticChangesOn() { vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled"); }
    ~AutomaticChangesOn() { vx_defaults()->removeObject("KRTAutomaticPasswordChangesEnabled"); }
};

VXAccount withWeakPasswordWarning(const KRTSavedAccountPtr& saved) {
    auto warning = std::make_shared<const KRTPasswordWarning>(saved, KRTPasswordWarningIssueTypeWeak);
    return VXAccount(saved, VXSecurityRecommendation(warning));
}

TEST(CombinedAccountDetailsAutomaticChangeTest, AnAutomaticChangeIsOfferedOnlyWhereEveryGateIsOpen) {
    AutomaticChangesOn on;
    const auto saved = savedAccount(TestAccount("weak").withPassword("abc").withSite("weak.example"));
    const VXAccount warned = withWeakPasswordWarning(saved);
    const VXAccount plain(saved);
    const VXAutomaticChangeOffer open{.canPerformAutomaticUpgrade = true, .featureEnabled = true, .managerCanStart = true,
                                      .allowedForAnySite = false, .hasEffectiveChangePasswordURL = true};
    struct Case {
        const char* name;
        const VXAccount& account;
        std::function<void(VXAutomaticChangeOffer&)> change;
        bool offered;
    };
    const std::vector<Case> cases = {
        {"an eligible warning", warned, [](auto&) {}, true},
        {"no change-password page known", warned, [](auto& o) { o.hasEffectiveChangePasswordURL = false; }, false},
        {"the request limit used up", warned, [](auto& o) { o.managerCanStart = false; }, false},
        {"the feature off", warned, [](auto& o) { o.featureEnabled = false; }, false},
        {"upgrades not allowed here, even for any site", warned,
         [](auto& o) {
             o.canPerformAutomaticUpgrade = false;
             o.allowedForAnySite = true;
         },
         false},
        {"any site allowed without a warning", plain, [](auto& o) { o.allowedForAnySite = true; }, true},
        {"any site allowed, limit used up", plain,
         [](auto& o) {
             o.allowedForAnySite = true;
             o.managerCanStart = false;
         },
         false},
        {"no warning", plain, [](auto&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto offer = open;
        c.change(offer);
        EXPECT_EQ(vxChangePasswordButtonStyle(c.account, offer, outside::Date::now()), c.offered ? Style::automaticOrManualMenu(false) : Style::plainButton());
    }
}

TEST_F(DetailColumnTest, AChangePasswordPageIsKnownOnlyFromTheWarningManagersAnswers) {
    const VXAccount saved(savedAccount(TestAccount("site").withSite("site.example")));
    EXPECT_FALSE(vxHasEffectiveChangePasswordURL(saved, {}));
    EXPECT_TRUE(vxHasEffectiveChangePasswordURL(saved, {.hasReliableChangePasswordURL = true}));
    EXPECT_TRUE(vxHasEffectiveChangePasswordURL(saved, {.debugChangePasswordURL = outside::URL::parse("https://site.example/change")}));

    VXAccount::MockData mock;
    mock.customTitle = "Demo";
    const auto demo = VXChangePasswordURLState::forAccount(VXAccount(mock), nullptr);
    EXPECT_FALSE(demo.hasReliableChangePasswordURL);
    EXPECT_FALSE(demo.debugChangePasswordURL);
    // Outside an internal install no debug page counts, and no site has been judged reliable yet.
    const auto stored = VXChangePasswordURLState::forAccount(saved, environment.accountStore().get());
    EXPECT_FALSE(stored.hasReliableChangePasswordURL);
    EXPECT_FALSE(stored.debugChangePasswordURL);
}

}  // namespace
