/*
 * Checks that debug settings survive in the right defaults domain, that unusable stored values
 * fall back to a default, and that changes are announced. Tests of stored settings put a temporary
 * home in place first, then open test domains and build managers over them; a second manager on
 * the same domains shows what was really stored. Managers and defaults live in an inner block, so
 * they are gone before the home override is lifted and the directory removed. Settings kept in
 * defaults are read through getters and setters, while passing state sits in flags that announce
 * each assignment. The last two tests exercise such a flag alone, without defaults.
 */
#include <gtest/gtest.h>

#include "Outside/UI/AppHost.h"

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Testing/TemporaryDirectory.h"

TEST(DebugSettingsManagerTest, SwitchesLiveInTheirDefaultsAndTheDebugMenuNeedsAnInternalBuild) {
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    {
        // The first domain is the password manager's own and the second the standard one; which of
        // them a switch is written to matters to several tests here.
        VXDebugSettingsManager manager(*outside::Defaults::forDomain("com.zantic.Tallykeep.test"),
                                       *outside::Defaults::forDomain("com.zantic.Tallykeep.standard-test"));
        // The switch itself starts on, but the effective answer also requires the debug menu, so
        // the next line is false.
        EXPECT_TRUE(manager.enableDebugDetailsView());
        EXPECT_FALSE(manager.isDebugDetailsViewEnabled());  // the debug menu is off on a fresh install
        EXPECT_TRUE(manager.isFuzzySearchEnabled());
        EXPECT_FALSE(manager.isDemoModeEnabled());

        manager.setIsDemoModeEnabled(true);
        manager.setEnableDebugMenu(true);
        // Built while the first manager still exists, so it can only know the new values through
        // the shared defaults.
        VXDebugSettingsManager again(*outside::Defaults::forDomain("com.zantic.Tallykeep.test"),
                                     *outside::Defaults::forDomain("com.zantic.Tallykeep.standard-test"));
        EXPECT_TRUE(again.isDemoModeEnabled()) << "kept in the defaults";
        // Switching the menu on is not enough: the stored true counts on an internal install and
        // is overruled elsewhere.
        EXPECT_EQ(again.isDebugMenuEnabled(), KRTFeatureAvailability::isInternalInstall());
        // Hiding wins over the stored switch and takes the details view along with it.
        again.hideDebugMenuUntilRelaunch.set(true);
        EXPECT_FALSE(again.isDebugMenuEnabled());
        EXPECT_FALSE(again.isDebugDetailsViewEnabled());
        // A manager can also be made from its own domain alone; this flag begins as false without
        // anything stored.
        EXPECT_FALSE(VXDebugSettingsManager(*outside::Defaults::forDomain("com.zantic.Tallykeep.test"))
                         .isShowingAcceptNimbraTermsAndConditionsAlert.get()) << "flags start false";
    }
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

// The style is stored as text in a third domain, the browser's, so the test writes raw values
// there and reads them back through a manager.
TEST(DebugSettingsManagerTest, TheNavigationStyleIsKeptByItsRawValueInTheBrowsersDefaults) {
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    {
        auto browser = *outside::Defaults::forDomain("com.zantic.Lumora.test");
        // Makes a new manager for every call, so each answer has to come from the stored value and
        // not from something an earlier manager remembered.
        auto manager = [&] {
            return VXDebugSettingsManager(*outside::Defaults::forDomain("com.zantic.Tallykeep.test"),
                                          *outside::Defaults::forDomain("com.zantic.Tallykeep.standard-test"), browser);
        };
        struct Case {
            std::optional<outside::Value> stored;
            VXAccountsNavigationStyle style;
        };
        // Only an exact text match counts. "lumoraBreadcrumbs" is recognised, while the same word
        // with a capital L, a boolean and a missing value all give the app style.
        const Case cases[] = {
            {std::nullopt, VXAccountsNavigationStyle::app},
            {outside::Value("passwordOptions"), VXAccountsNavigationStyle::passwordOptions},
            {outside::Value("lumoraBreadcrumbs"), VXAccountsNavigationStyle::lumoraBreadcrumbs},
            {outside::Value("LumoraBreadcrumbs"), VXAccountsNavigationStyle::app},
            {outside::Value(true), VXAccountsNavigationStyle::app},
        };
        for (const auto& c : cases) {
            if (c.stored) browser->setObject(*c.stored, "VXAccountsNavigationStyle");
            else browser->removeObject("VXAccountsNavigationStyle");
            EXPECT_EQ(manager().accountsNavigationStyle(), c.style) << (c.stored ? c.stored->debugDescription() : "nothing stored");
        }
        manager().setAccountsNavigationStyle(VXAccountsNavigationStyle::passwordOptions);
        // Reads the raw text as well as the getter, since a getter and setter that agreed on a
        // wrong spelling would still pass the last check.
        EXPECT_EQ(browser->stringForKey("VXAccountsNavigationStyle"), "passwordOptions");
        EXPECT_EQ(manager().accountsNavigationStyle(), VXAccountsNavigationStyle::passwordOptions);
    }
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

TEST(DebugSettingsManagerTest, TheTestSitesSwitchesAndTheRecommendationSiteSettingAreKeptInThePasswordManagersDefaults) {
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    {
        auto defaults = *outside::Defaults::forDomain("com.zantic.Tallykeep.test");
        // Setter and getter calls below each run on a manager of their own, so every value passes
        // through the defaults.
        auto manager = [&] { return VXDebugSettingsManager(defaults, *outside::Defaults::forDomain("com.zantic.Tallykeep.standard-test")); };
        const VXAutomaticPasswordChangeDebugSite amazon(VXAutomaticPasswordChangeDebugSite::Case::amazon);
        // The fragment joins the site's name with three switches written as 0 or 1. Turning on the
        // one-time code and the obstacle changes 0, 0, 0 into 1, 0, 1, leaving the hard mode in
        // the middle alone.
        EXPECT_EQ(manager().debugSiteURL(amazon).fragment(), "amazon_onetimecode=0_hardmode=0_obstacle=0");
        manager().setAutomaticPasswordChangeDebugSiteShouldRequestOneTimeCode(true);
        manager().setAutomaticPasswordChangeDebugSiteShouldEnableObstacle(true);
        EXPECT_EQ(manager().debugSiteURL(amazon).fragment(), "amazon_onetimecode=1_hardmode=0_obstacle=1");
        EXPECT_FALSE(manager().automaticPasswordChangeDebugSiteShouldEnableHardMode());
        // With nothing stored the getter gives a built-in password; once one is set, that text is
        // kept under its key and returned instead.
        EXPECT_EQ(manager().automaticPasswordChangeDebugSitePassword(), "pelmax5");
        manager().setAutomaticPasswordChangeDebugSitePassword("other-secret");
        EXPECT_EQ(defaults->stringForKey("VXAutomaticPasswordChangeDebugSitePassword"), "other-secret");
        EXPECT_EQ(manager().automaticPasswordChangeDebugSitePassword(), "other-secret");

        using S = KRTAutomaticPasswordChangeRecommendationSiteSetting;
        struct Case {
            std::optional<outside::Value> stored;
            S setting;
        };
        // Zero is a real setting, all websites, so a missing value must not be read as 0. The
        // unknown number 7 falls back to the allowlist, and so does the text "1", which is not
        // converted although the number 1 is valid.
        const Case cases[] = {
            {std::nullopt, S::allowlistOnly},
            {outside::Value(std::int64_t{1}), S::onlyDebugWebsites},
            {outside::Value(std::int64_t{0}), S::allWebsites},
            {outside::Value(std::int64_t{7}), S::allowlistOnly},
            {outside::Value("1"), S::allowlistOnly},
        };
        for (const auto& c : cases) {
            if (c.stored) defaults->setObject(*c.stored, KRTAutomaticPasswordChangeRecommendationSiteSettingKey);
            else defaults->removeObject(KRTAutomaticPasswordChangeRecommendationSiteSettingKey);
            EXPECT_EQ(manager().automaticPasswordChangeRecommendationSiteSetting(), c.setting) << (c.stored ? c.stored->debugDescription() : "nothing stored");
        }
        manager().setAutomaticPasswordChangeRecommendationSiteSetting(S::customDebugWebsitesListOnly);
        // The setting is stored as its raw number, 4 for the custom list, so renumbering the cases
        // would change the meaning of stored values.
        EXPECT_EQ(defaults->integerForKey(KRTAutomaticPasswordChangeRecommendationSiteSettingKey), 4);
    }
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

// Moves switches away from their defaults, clears once and then checks two groups: those that must
// return to their defaults and those that must be left as they were.
TEST(DebugSettingsManagerTest, ClearingTheAutomaticPasswordChangeSwitchesLeavesEveryOtherSwitch) {
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    {
        // Part of the clearing may be put on a queue; the scheduler lets the test run that work
        // before it looks at the results.
        outside::dispatch::TestScheduler scheduler;
        auto defaults = *outside::Defaults::forDomain("com.zantic.Tallykeep.test");
        VXDebugSettingsManager manager(defaults, *outside::Defaults::forDomain("com.zantic.Tallykeep.standard-test"));
        EXPECT_TRUE(manager.automaticPasswordChangeUsesElementActionClassifier());
        EXPECT_FALSE(manager.automaticPasswordChangeManualOneTimeCodesEnabled());

        manager.setAutomaticPasswordChangeAllowsAccountsWithoutSecurityRecommendations(true);
        // The key is worded as "do not require", which means the same as allowing, so true is
        // stored as true and not inverted.
        EXPECT_TRUE(defaults->boolForKey(KRTAutomaticPasswordChangeDoNotRequireSecurityRecommendationsKey)) << "kept under the negative key";
        manager.setAutomaticPasswordChangeUsesElementActionClassifier(false);
        manager.setAutomaticPasswordChangeShouldAdvanceManually(true);
        manager.setAutomaticPasswordChangeDebugSiteShouldEnableHardMode(true);
        manager.setAutomaticPasswordChangeRecommendationSiteSetting(KRTAutomaticPasswordChangeRecommendationSiteSetting::allWebsites);
        // Written straight to the defaults, to show that clearing removes this key too.
        defaults->setBool(true, KRTAutomaticPasswordChangeDebugLogAutoFilledDataKey);
        // Demo mode, the site password and the shared group onboarding must survive. The security
        // upgrades onboarding, set between them, must not, so the two onboarding flags show that
        // clearing tells them apart.
        manager.setIsDemoModeEnabled(true);
        manager.setAutomaticPasswordChangeDebugSitePassword("kept-secret");
        manager.alwaysShowAutomaticSecurityUpgradesOnboarding.set(true);
        manager.alwaysShowSharedGroupOnboarding.set(true);
        manager.setIsAutomaticPasswordChangeTrialmootModeEnabled(true);
        EXPECT_TRUE(manager.shouldShowAutomaticPasswordChangeSessionDoneButton()) << "the test-event mode shows it";

        int announcements = 0;
        // Subscribed after the preparation, so the count covers the clearing alone.
        auto subscription = manager.objectWillChange.subscribe([&] { ++announcements; });
        manager.clearAutomaticPasswordChangesDebugSettings();
        scheduler.runUntilIdle();

        // The other switches are cleared too but add nothing to the count.
        EXPECT_EQ(announcements, 2) << "the onboarding flag, then the test-event mode";
        EXPECT_FALSE(manager.isAutomaticPasswordChangeTrialmootModeEnabled());
        EXPECT_FALSE(manager.shouldShowAutomaticPasswordChangeSessionDoneButton());
        EXPECT_FALSE(manager.automaticPasswordChangeAllowsAccountsWithoutSecurityRecommendations());
        // Cleared means back to the default, which for this switch is true; the test had set it to
        // false.
        EXPECT_TRUE(manager.automaticPasswordChangeUsesElementActionClassifier());
        EXPECT_FALSE(manager.automaticPasswordChangeShouldAdvanceManually());
        EXPECT_FALSE(manager.automaticPasswordChangeDebugSiteShouldEnableHardMode());
        EXPECT_EQ(manager.automaticPasswordChangeRecommendationSiteSetting(), KRTAutomaticPasswordChangeRecommendationSiteSettingDefault);
        // The value must be absent altogether; a stored false would not pass.
        EXPECT_FALSE(defaults->objectForKey(KRTAutomaticPasswordChangeDebugLogAutoFilledDataKey).has_value());
        EXPECT_FALSE(manager.alwaysShowAutomaticSecurityUpgradesOnboarding.get());
        EXPECT_TRUE(manager.alwaysShowSharedGroupOnboarding.get());
        EXPECT_TRUE(manager.isDemoModeEnabled());
        EXPECT_EQ(manager.automaticPasswordChangeDebugSitePassword(), "kept-secret");
    }
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

namespace {

// Stands in for the source of tips and counts how often it is asked to refresh. Its update
// sequence is freshly made on each call and nothing is sent into it, so a tip seen in the store
// has to come from the override.
struct CountingTipsProvider final : VXTipsProvider {
    TipsSequence tipUpdates() const override { return TipsSequence::make().first; }
    void acknowledgeTip(HZAccountManagerTipType) override {}
    void refreshTips() override { ++refreshes; }
    int refreshes = 0;
};

}  // namespace

TEST(DebugSettingsManagerTest, ATipOverrideShowsItsTipAndClearingItAsksTheProviderEachTime) {
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    {
        auto provider = std::make_shared<CountingTipsProvider>();
        auto tips = VXTipsStore::make(provider);
        // The scope has to exist before the manager is used, because the manager finds its tips
        // store through the dependencies; the check below confirms it is this very one.
        VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy{}.overriding(VXDependencyKeyPaths::tipsStore, tips));
        VXDebugSettingsManager manager(*outside::Defaults::forDomain("com.zantic.Tallykeep.test"),
                                       *outside::Defaults::forDomain("com.zantic.Tallykeep.standard-test"));
        EXPECT_EQ(manager.tipsStore(), tips);
        int announcements = 0, published = 0;
        // Both subscriptions are held in variables to stay alive until the counts are read.
        auto willChange = manager.objectWillChange.subscribe([&] { ++announcements; });
        auto told = manager.tipOverridePublisher.subscribe([&](const std::optional<HZAccountManagerTipType>&) { ++published; });

        manager.setTipOverride(4);
        ASSERT_TRUE(tips->tip.get());
        EXPECT_EQ(tips->tip.get(), VXTip::make(4));
        EXPECT_EQ(provider->refreshes, 0) << "an override does not ask the provider";
        manager.setTipOverride(std::nullopt);
        // The second clearing changes no value but must still act. Three calls give three
        // announcements and three published values, and the two clearings give two refreshes.
        manager.setTipOverride(std::nullopt);
        EXPECT_FALSE(tips->tip.get());
        EXPECT_EQ(provider->refreshes, 2);
        EXPECT_EQ(announcements, 3);
        EXPECT_EQ(published, 3);
        EXPECT_FALSE(manager.tipOverride());
    }
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

TEST(DebugSettingsManagerTest, TheToolkitsDebugMenuSwitchLivesInTheStandardDefaults) {
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    {
        auto standard = *outside::Defaults::forDomain("com.zantic.Tallykeep.standard-test");
        auto own = *outside::Defaults::forDomain("com.zantic.Tallykeep.test");
        VXDebugSettingsManager manager(own, standard);
        EXPECT_FALSE(manager.shouldShowWyndleDebugMenu());
        manager.setShouldShowWyndleDebugMenu(true);
        // A new manager on the same domains sees the switch, so it is stored and not just held in
        // memory.
        EXPECT_TRUE(VXDebugSettingsManager(own, standard).shouldShowWyndleDebugMenu());
        EXPECT_TRUE(standard->boolForKey(outside::ui::kShowDebugMenuDefaultsKey)) << "under the key the toolkit reads at start";
        // The own domain is empty as a whole, which also shows that building a manager and reading
        // from it stores nothing there.
        EXPECT_TRUE(own->dictionaryRepresentation().empty()) << "nothing in the password manager's own defaults";
        auto shared = std::make_shared<VXDebugSettingsManager>(own, standard);
        // The binding is made from a shared manager and its getter and setter. That manager is a
        // different object from the one checked afterwards, so switching it off is seen there
        // through the defaults.
        auto toggle = VXDebugSettingsManager::switchBinding(shared, &VXDebugSettingsManager::shouldShowWyndleDebugMenu,
                                                            &VXDebugSettingsManager::setShouldShowWyndleDebugMenu);
        EXPECT_TRUE(toggle.get());
        toggle.set(false);
        EXPECT_FALSE(manager.shouldShowWyndleDebugMenu()) << "the binding writes the switch";
        int announcements = 0;
        auto willChange = manager.objectWillChange.subscribe([&] { ++announcements; });
        int assigned = 0, changed = 0;
        // Two ways of listening are compared: assignments reports each set, observe reports a
        // change of value. Setting true twice on a flag that starts false gives two assignments
        // and two announcements, but one change.
        auto assignments = manager.isShowingDomainDebuggerSheet.assignments.subscribe([&](bool) { ++assigned; });
        auto changes = manager.isShowingDomainDebuggerSheet.observe([&](bool, bool) { ++changed; });
        manager.isShowingDomainDebuggerSheet.set(true);
        manager.isShowingDomainDebuggerSheet.set(true);
        EXPECT_EQ(announcements, 2) << "a flag announces every assignment";
        EXPECT_EQ(assigned, 2);
        EXPECT_EQ(changed, 1) << "its value's observers hear the change only";
    }
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

// A publisher assigned to a flag drives it: every value it sends is an assignment, announced
// first; a publisher assigned later takes the place of the earlier one.
TEST(DebugSettingsManagerTest, APublisherAssignedToAFlagDrivesIt) {
    outside::Subject<void> willChange;
    int announced = 0;
    auto heard = willChange.subscribe([&] { ++announced; });
    // The flag announces through the subject it is given, so the subject is declared first and
    // outlives it.
    VXDebugFlag<bool> flag{willChange, false};
    std::vector<bool> assigned;
    auto assignments = flag.assignments.subscribe([&](bool value) { assigned.push_back(value); });
    outside::Subject<bool> first, second;
    flag.assign(first);
    first.send(true);
    EXPECT_TRUE(flag.get());
    // Sends the value the flag already has; it is still an assignment, which brings the
    // announcements to 2.
    first.send(true);
    EXPECT_EQ(announced, 2);
    flag.assign(second);
    // If the first publisher were still connected, the flag would now turn false and an extra
    // value would be recorded.
    first.send(false);
    EXPECT_TRUE(flag.get()) << "the replaced publisher no longer reaches it";
    second.send(false);
    EXPECT_FALSE(flag.get());
    // Three values arrived, two from the first publisher and one from the second; the false sent
    // after the replacement is missing.
    EXPECT_EQ(assigned, (std::vector<bool>{true, true, false}));
}

// A flag is reached through its own set only: nothing can take it for the plain observable it
// holds and write past the announcements.
TEST(DebugSettingsManagerTest, AFlagCannotBeWrittenAsAPlainObservable) {
    // Checked when the test is compiled. The first assertion rules out an implicit conversion to
    // the observable, and the second rules out inheritance, including private inheritance, which
    // the first would not notice.
    static_assert(!std::is_convertible_v<VXDebugFlag<bool>&, outside::Observable<bool>&>);
    static_assert(!std::is_base_of_v<outside::Observable<bool>, VXDebugFlag<bool>>);
    outside::Subject<void> willChange;
    int announced = 0, changed = 0;
    auto heard = willChange.subscribe([&] { ++announced; });
    VXDebugFlag<bool> flag{willChange, false};
    // Observing remains possible through the flag itself, so listeners do not need the inner
    // observable.
    auto observed = flag.observe([&](bool, bool) { ++changed; });
    // One set yields one announcement and one change, so the single permitted path reaches both
    // kinds of listener.
    flag.set(true);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(flag.get());
}
