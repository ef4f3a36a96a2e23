/*
 * Checks when changing a password is offered as a menu with an automatic choice and when as a
 * plain button. The first test calls the deciding function with hand-built offers, the next covers
 * how a change-password page comes to be known, and the last two render the details view and look
 * for the menu item. Some switches live in defaults that outlast a test, so guard objects set them
 * and remove them again at the end of a scope.
 */
#include <gtest/gtest.h>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsAutomaticChange.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsView.h"
#include "Lockwell/Diagnostics/VXDebugAccountDetails.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/UI/Inspector.h"
#include "Lockwell/MultiSelection/Tests/DetailColumnFixture.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarning.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

using Style = VXChangePasswordOnWebsiteLink::ButtonStyle;

// Automatic password changes switched on for one test (an open warning asks the switch too).
struct AutomaticChangesOn {
    AutomaticChangesOn() { vx_defaults()->setBool(true, "KRTAutomaticPasswordChangesEnabled"); }
    // Removing the key restores the unset state, which storing false would not. As a destructor it
    // also runs when a failed ASSERT leaves the test early.
    ~AutomaticChangesOn() { vx_defaults()->removeObject("KRTAutomaticPasswordChangesEnabled"); }
};

// Wraps the saved record in a weak-password warning and attaches that as the account's
// recommendation. The record itself is not changed, so the same one can also serve as an account
// without a warning.
VXAccount withWeakPasswordWarning(const KRTSavedAccountPtr& saved) {
    auto warning = std::make_shared<const KRTPasswordWarning>(saved, KRTPasswordWarningIssueTypeWeak);
    return VXAccount(saved, VXSecurityRecommendation(warning));
}

// Each case starts from an offer with its gates open and changes what it needs. An account
// qualifies through a warning, through its record being marked eligible, or through any site being
// allowed. The page, limit, feature and permission gates are separate conditions on top of that.
TEST(CombinedAccountDetailsAutomaticChangeTest, AnAutomaticChangeIsOfferedOnlyWhereEveryGateIsOpen) {
    AutomaticChangesOn on;
    const auto saved = savedAccount(TestAccount("weak").withPassword("abc").withSite("weak.example"));
    const VXAccount warned = withWeakPasswordWarning(saved);
    const VXAccount plain(saved);
    // Records on which automatic changes noted the account's own eligibility.
    auto recorded = [&saved](bool supports) {
        // Works on a copy of the fields and builds a new record from it, so the record behind the
        // other accounts stays as it was. The emplace starts from fresh upgrade information in
        // which only the eligibility is set.
        auto fields = saved->fields();
        fields.automaticSecurityUpgradeInfo.emplace().supportsAutomaticUpgrades = supports;
        return VXAccount(KRTSavedAccount::make(std::move(fields)));
    };
    const VXAccount eligible = recorded(true), ineligible = recorded(false);
    // The common starting point. Permission for any site is the one flag left off, because it
    // would let accounts without a warning through and hide the difference the cases look for.
    const VXAutomaticChangeOffer open{.canPerformAutomaticUpgrade = true, .featureEnabled = true, .managerCanStart = true,
                                      .allowedForAnySite = false, .hasEffectiveChangePasswordURL = true};
    struct Case {
        const char* name;
        // A reference to one of the accounts declared above, which live until the end of the test
        // and so outlast the table.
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
             // Any site is allowed here on purpose: the case still expects no offer, which shows
             // that this flag replaces a warning but not the permission to upgrade.
             o.allowedForAnySite = true;
         },
         false},
        {"any site allowed without a warning", plain, [](auto& o) { o.allowedForAnySite = true; }, true},
        {"any site allowed, limit used up", plain,
         [](auto& o) {
             o.allowedForAnySite = true;
             // The plain account is offered a change with any site allowed, as the case before
             // shows. Closing this one gate takes the offer away again.
             o.managerCanStart = false;
         },
         false},
        {"no warning", plain, [](auto&) {}, false},
        {"no warning, the record eligible", eligible, [](auto&) {}, true},
        {"no warning, the record eligible, no page known", eligible, [](auto& o) { o.hasEffectiveChangePasswordURL = false; }, false},
        {"no warning, the record asked never to", ineligible, [](auto&) {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so one case's change cannot carry over into the next.
        auto offer = open;
        c.change(offer);
        EXPECT_EQ(vxChangePasswordButtonStyle(c.account, offer, outside::Date::now()), c.offered ? Style::automaticOrManualMenu(false) : Style::plainButton());
    }
}

// Either answer is enough by itself: with neither the page is unknown, with only the reliable flag
// it is known, and with only a debug page it is known too.
TEST_F(DetailColumnTest, AChangePasswordPageIsKnownOnlyFromTheWarningManagersAnswers) {
    const VXAccount saved(savedAccount(TestAccount("site").withSite("site.example")));
    EXPECT_FALSE(vxHasEffectiveChangePasswordURL(saved, {}));
    EXPECT_TRUE(vxHasEffectiveChangePasswordURL(saved, {.hasReliableChangePasswordURL = true}));
    EXPECT_TRUE(vxHasEffectiveChangePasswordURL(saved, {.debugChangePasswordURL = outside::URL::parse("https://site.example/change")}));

    VXAccount::MockData mock;
    mock.customTitle = "Demo";
    // The sample account is looked up with a null store, and the result must still be valid, with
    // both answers empty.
    const auto demo = VXChangePasswordURLState::forAccount(VXAccount(mock), nullptr);
    EXPECT_FALSE(demo.hasReliableChangePasswordURL);
    EXPECT_FALSE(demo.debugChangePasswordURL);
    // Outside an internal install no debug page counts, and no site has been judged reliable yet.
    const auto stored = VXChangePasswordURLState::forAccount(saved, environment.accountStore().get());
    EXPECT_FALSE(stored.hasReliableChangePasswordURL);
    EXPECT_FALSE(stored.debugChangePasswordURL);
}

// The details of `account` opened from the app's security recommendations, which list it.
outside::ui::Element fromRecommendations(const std::shared_ptr<VXCombinedAccountDetailsModel>& model) {
    // The account must carry a recommendation, because the optional is dereferenced just below.
    // The list then maps this account's id to that same recommendation, and the environment
    // presents the details as opened from that list.
    const VXAccount account = model->account.get();
    auto list = VXAppSecurityRecommendationsModel::make();
    list->accountIDToRecommendation.set({{account.id(), *account.securityRecommendation}});
    return outside::ui::Element(VXCombinedAccountDetailsView{model})
        .environment(VXAccountDetailsContextEnvironmentKey, VXAccountDetailsContext::securityRecommendations(list))
        .environment(accountsNavigationStyle, VXAccountsNavigationStyle::app);
}

TEST_F(DetailColumnTest, TheRecommendationsPlatterOffersAnAutomaticChangeWhereAChangePasswordPageIsKnown) {
    AutomaticChangesOn on;
    const auto saved = savedAccount(TestAccount("weak").withPassword("abc").withSite("weak.example"));
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "page known" : "no page known");
        // Made anew in each round from the same saved record, so the view state set in one round
        // does not reach the other.
        auto model = VXCombinedAccountDetailsModel::make(withWeakPasswordWarning(saved));
        outside::ui::Inspector ui(fromRecommendations(model));
        // The view's own state, through the binding the debug details are given.
        const auto node = ui.byType<VXDebugAccountDetails>();
        // Has to pass before the cast below, which is unchecked and relies on the node having been
        // found by exactly this view type.
        ASSERT_TRUE(node.exists());
        // Writes through the binding into the state of the details view that supplied it, so the
        // page becomes known or unknown without a warning manager's answer.
        static_cast<const outside::ui::ViewBoxOf<VXDebugAccountDetails>&>(*node->element->view).view().hasReliableChangePasswordURL.set(known);
        // Applies the changed state before the lookups that follow.
        ui.update();
        // The button has to be there in both rounds. Only the automatic item depends on the page,
        // so its absence cannot be explained by a missing platter.
        ASSERT_TRUE(ui.byId("SecurityRecommendationPlatterChangePassword").exists());
        EXPECT_EQ(ui.byId("ChangePasswordAutomaticallyMenuItem").exists(), known);
    }
}

TEST_F(DetailColumnTest, DeveloperModeOffersTheAutomaticChangeForAnySite) {
    AutomaticChangesOn on;
    struct DeveloperMode {
        // Stores the switch explicitly for both values, so the false round tests a stored false
        // and not a missing key.
        explicit DeveloperMode(bool on) { vx_defaults()->setBool(on, KRTAutomaticPasswordChangeDeveloperModeEnabledKey); }
        ~DeveloperMode() { vx_defaults()->removeObject(KRTAutomaticPasswordChangeDeveloperModeEnabledKey); }
    };
    for (const bool developer : {true, false}) {
        SCOPED_TRACE(developer ? "developer mode" : "no developer mode");
        // In place before the model and view are made, so both are built under this setting. It is
        // removed at the end of each round.
        DeveloperMode mode(developer);
        // This account has no warning, so developer mode is what has to bring the offer.
        auto model = VXCombinedAccountDetailsModel::make(makeAccount(TestAccount("any").withPassword("abc").withSite("any.example")));
        // These two gates are opened by hand in both rounds, which leaves developer mode as the
        // only difference between them.
        model->canPerformAutomaticUpgrade.set(true);
        model->managerCanPerformAutomaticUpgrades.set(true);
        // Switched before the view is built, so that its first rendering already has the model in
        // the toggled editing state.
        model->toggleEditing();
        outside::ui::Inspector ui(VXCombinedAccountDetailsView{model});
        ASSERT_TRUE(ui.byId("ChangePasswordOnWebsiteButton").exists());
        EXPECT_EQ(ui.byId("ChangePasswordAutomaticallyMenuItem").exists(), developer);
    }
}

}  // namespace
