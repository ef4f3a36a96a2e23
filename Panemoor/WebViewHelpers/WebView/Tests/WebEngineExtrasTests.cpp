/*
 * Exercises the helpers around the web engine, largely through tables whose rows give an input and
 * the expected answer. Tests that need a live view install a factory for a FakeEngine first, then
 * make the view, and clear the factory at the end. Loading a page and listing frames are followed
 * by a run of the TestScheduler, and results are read only after it. Changes to the browser's
 * defaults and to the Bastion switch would outlast a test, so they are undone before it ends.
 */
#include <gtest/gtest.h>

#include "Cloakwise/UQResources.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Transaction.h"
#include "Outside/WebEngine/BastionMode.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/Features.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/WebViewHelpers/WebView/KRTUIFeatureAvailability.h"
#include "Panemoor/WebViewHelpers/WebView/WebEngineExtras.h"

using namespace outside::webengine;

namespace {

// The frame gets no web view, so the host helpers have only its own origin to go by.
FrameInfo frame(bool main, std::string origin) {
    FrameInfo f;
    f.isMainFrame = main;
    f.securityOrigin = std::move(origin);
    return f;
}

// Frames as a web view hands them out: they know their view, whose page names the top origin
// of a subframe.
TEST(WebEngineExtras, AccountableHost) {
    outside::dispatch::TestScheduler scheduler;
    auto engine = std::make_shared<FakeEngine>();
    WebsiteDataStore::setEngineFactory([engine](const WebsiteDataStore&) { return engine; });
    WebViewConfiguration configuration;
    configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
    auto view = WebView::make({0, 0, 100, 100}, configuration);
    view->load("https://news.test/a", nullptr);
    scheduler.runUntilIdle();
    // The main frame's origin differs on purpose from the loaded page, news.test, so an expected
    // host shows which of the two was used.
    FrameInfo main = frame(true, "https://popup.test"), sub = frame(false, "https://ads.test");
    sub.frameID = "sub";
    sub.parentFrameID = "main";
    main.frameID = "main";
    engine->setFrames({main, sub});
    std::vector<FrameInfo> handedOut;
    view->frames([&](outside::Result<std::vector<FrameInfo>> frames) { handedOut = *frames; });
    scheduler.runUntilIdle();
    ASSERT_EQ(handedOut.size(), 2u);
    const FrameInfo viewMain = handedOut[0], viewSub = handedOut[1];
    EXPECT_EQ(viewSub.webView.lock(), view) << "a frame knows the view that handed it out";

    struct Case {
        const char* name;
        FrameInfo frame;
        std::string opener;
        bool gesture;
        std::string expected;
    };
    const Case cases[] = {
        {"main frame: its origin, not the view's page", viewMain, "", true, "popup.test"},
        {"subframe: the web view's page", viewSub, "", true, "news.test"},
        {"subframe of no web view: its origin", sub, "", true, "ads.test"},
        {"popup without gesture from another site", viewMain, "opener.test", false, "opener.test"},
        {"popup with a gesture", viewMain, "opener.test", true, "popup.test"},
        {"same site with www", frame(true, "https://www.site.test"), "site.test", false, "www.site.test"},
        {"no opener", viewMain, "", false, "popup.test"},
    };
    for (const auto& c : cases) EXPECT_EQ(lumora_accountableHostWithOpenerHost(c.frame, c.opener, c.gesture), c.expected) << c.name;

    // Drops the test's strong reference and runs what is still queued, so that the weak pointer in
    // viewSub expires. The same frame that gave news.test above must now fall back to ads.test.
    view.reset();
    scheduler.runUntilIdle();
    EXPECT_EQ(lumora_topOriginHost(viewSub), "ads.test") << "the view is gone: the frame's own origin";
    WebsiteDataStore::setEngineFactory(nullptr);
}

// The host name leaves out scheme and port. The visible name keeps the scheme and shows a port
// only if it is not the scheme's default: 443 disappears from https, 8080 stays on http. Punycode
// is decoded for the German name but kept for the look-alike, which would otherwise read as a
// familiar Latin name.
TEST(WebEngineExtras, SecurityOriginsNamedForPeople) {
    struct Case {
        const char* origin;
        const char* hostName;
        const char* userVisibleName;
    };
    const Case cases[] = {
        {"https://example.test", "example.test", "https://example.test"},
        {"https://example.test:443", "example.test", "https://example.test"},
        {"http://example.test:8080", "example.test", "http://example.test:8080"},
        {"https://xn--mnchen-3ya.test", "m\u00fcnchen.test", "https://m\u00fcnchen.test"},
        {"https://xn--80ak6aa92e.test", "xn--80ak6aa92e.test", "https://xn--80ak6aa92e.test"},  // Cyrillic look-alike of Latin letters
        {"null", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        EXPECT_EQ(lumora_hostName(c.origin), c.hostName);
        EXPECT_EQ(lumora_userVisibleName(c.origin), c.userVisibleName);
    }
}

TEST(WebEngineExtras, EngineFeatureSwitches) {
    // Declared first so that it is destroyed last, after the defaults that were given its path.
    outside::testing::TemporaryDirectory temporary;
    auto defaults = *outside::Defaults::makeUnshared("com.zantic.Lumora", temporary.path());
    const std::vector<KRTPageloomFeature> features{{"DeclarativeWebPush", 0, false}, {"OnByDefault", 0, true}};
    // The lookup has an order: the feature must be in the list, then a stored value counts, and
    // only without one does the feature's own default apply. A stored false therefore beats a
    // default of true, which the last check shows.
    defaults->setBool(true, lumora_keyForPageloomFeature(features[0]));
    defaults->setBool(true, "PageloomExperimentalUnknownFeature");
    defaults->setBool(true, lumora_keyForPageloomFeature({"UnknownFeature", 0, false}));
    EXPECT_TRUE(_lumora_wkFeatureEnabled("DeclarativeWebPush", features, *defaults)) << "the defaults' value";
    EXPECT_TRUE(_lumora_wkFeatureEnabled("OnByDefault", features, *defaults)) << "the feature's own default";
    EXPECT_FALSE(_lumora_wkFeatureEnabled("UnknownFeature", features, *defaults)) << "unknown to the engine, whatever the defaults hold";
    defaults->setBool(false, lumora_keyForPageloomFeature(features[1]));
    EXPECT_FALSE(_lumora_wkFeatureEnabled("OnByDefault", features, *defaults));
}

// The switch as the library asks for it: the engine's own features and the browser's defaults.
// No feature of this engine is "DeclarativeWebPush", so it is off whatever the defaults hold.
TEST(WebEngineExtras, AFeatureSwitchIsLookedUpAmongTheEnginesFeaturesInTheBrowsersDefaults) {
    const std::string key = lumora_keyForPageloomFeature({"DeclarativeWebPush", 0, false});
    lumora_browserDefaults()->setBool(true, key);
    EXPECT_FALSE(lumora_wkFeatureEnabled("DeclarativeWebPush"));
    for (const auto& feature : Preferences::features()) {
        const std::string featureKey = lumora_keyForPageloomFeature({feature.key, feature.status, feature.defaultValue});
        // Stores the opposite of the feature's default, so a pass cannot come from the default
        // itself; after removal the default must show again. Removing the key also keeps the
        // override from later tests, which share these defaults.
        lumora_browserDefaults()->setBool(!feature.defaultValue, featureKey);
        EXPECT_EQ(lumora_wkFeatureEnabled(feature.key), !feature.defaultValue) << feature.key;
        lumora_browserDefaults()->removeObject(featureKey);
        EXPECT_EQ(lumora_wkFeatureEnabled(feature.key), feature.defaultValue) << feature.key;
    }
    lumora_browserDefaults()->removeObject(key);
}

TEST(WebEngineExtras, ValuesAPageScriptMayHandOver) {
    using T = outside::Value::Type;
    const auto& allowed = lumora_javaScriptClasses();
    for (T t : {T::Array, T::Dictionary, T::Null, T::Bool, T::Integer, T::Unsigned, T::Real, T::String}) EXPECT_TRUE(allowed.count(t));
    for (T t : {T::Data, T::Date, T::Descriptor, T::Error}) EXPECT_FALSE(allowed.count(t));
}

TEST(WebEngineExtras, PrivacyProtectionsAndContentRuleLists) {
    WebpagePreferences p;
    lumora_setAdvancedPrivacyProtectionsEnabled(p, true, false);
    // The last argument adds 128 to the policy: 321 + 128 = 449. Switching the protections off
    // brings the whole value to 0, even when that argument is true.
    EXPECT_EQ(p.networkConnectionIntegrityPolicy, 321u);
    EXPECT_TRUE(lumora_areAdvancedPrivacyProtectionsEnabled(p));
    lumora_setAdvancedPrivacyProtectionsEnabled(p, true, true);
    EXPECT_EQ(p.networkConnectionIntegrityPolicy, 449u);
    lumora_setAdvancedPrivacyProtectionsEnabled(p, false, true);
    EXPECT_EQ(p.networkConnectionIntegrityPolicy, 0u);
    EXPECT_FALSE(lumora_areAdvancedPrivacyProtectionsEnabled(p));

    const std::set<std::string> trackerOnly = {std::string(UQTrackerBlockerRuleListIdentifier)};
    struct Case {
        bool blockers, privacy, enabled;
        std::set<std::string> exceptions;
    };
    // The enabled flag follows blockers alone. The tracker list becomes an exception exactly when
    // privacy differs from blockers, in either direction, as in the last two rows; when they
    // agree, the set ends up empty.
    const Case cases[] = {{true, true, true, {}}, {false, false, false, {}}, {true, false, true, trackerOnly}, {false, true, false, trackerOnly}};
    for (const auto& c : cases) {
        WebpagePreferences q;
        // A leftover entry that must be gone afterwards: the set is replaced, not added to.
        q.contentRuleListExceptions = {"stale"};
        KRTContentRuleListController::determineContentRuleListStateForWebpagePreferences(q, c.blockers, c.privacy);
        EXPECT_EQ(q.contentRuleListsEnabled, c.enabled);
        EXPECT_EQ(q.contentRuleListExceptions, c.exceptions);
    }
}

TEST(WebEngineExtras, AutomationSessions) {
    struct Case {
        std::optional<KRTAutomationSession> existing;
        std::uint64_t retry;
        std::uint64_t expected;
    };
    // Without a session the answer is 0. With one, a true third field gives 3 whatever the second
    // field says; otherwise the second decides, true giving 2 and false 1.
    const Case cases[] = {
        {std::nullopt, 0, 0},
        {KRTAutomationSession{"s1", true, false}, 0, 2},
        {KRTAutomationSession{"s1", true, true}, 1, 3},
        {KRTAutomationSession{"s1", false, false}, 0, 1},
        {KRTAutomationSession{"s1", false, true}, 0, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(KRTAutomationUtilities::canCreateSessionWithExistingSession(c.existing, c.retry), c.expected);
}

TEST(WebEngineExtras, NavigationActions) {
    auto action = [](NavigationType type) {
        NavigationAction a;
        a.navigationType = type;
        a.targetFrame = frame(true, "https://a.test");
        return a;
    };
    for (auto type : {NavigationType::Other, NavigationType::LinkActivated, NavigationType::FormSubmitted, NavigationType::BackForward,
                      NavigationType::FormResubmitted}) {
        EXPECT_TRUE(lumora_isEligibleForContinuedTranslationWithPolicy(action(type), 1));
        EXPECT_FALSE(lumora_isEligibleForContinuedTranslationWithPolicy(action(type), 2));
    }
    EXPECT_FALSE(lumora_isEligibleForContinuedTranslationWithPolicy(action(NavigationType::Reload), 3)) << "a reload never is";
    EXPECT_TRUE(lumora_isEligibleToSpawnNewTabFromPinnedTab(action(NavigationType::BackForward)));
    EXPECT_FALSE(lumora_isEligibleToSpawnNewTabFromPinnedTab(action(NavigationType::FormSubmitted)));
    EXPECT_TRUE(lumora_shouldDonateWithPolicy(action(NavigationType::LinkActivated), 1));
    EXPECT_FALSE(lumora_shouldDonateWithPolicy(action(NavigationType::LinkActivated), 2));
    EXPECT_FALSE(lumora_shouldDonateWithPolicy(action(NavigationType::BackForward), 1));

    // One action is altered step by step, so each check depends on the changes before it. A main
    // frame as target may open the internal URL, a subframe may not. Without a target the source
    // frame is judged instead, and as a subframe it is refused too. An ordinary web URL passes
    // from that same subframe.
    NavigationAction toInternal = action(NavigationType::LinkActivated);
    toInternal.requestURL = "lumora://settings";
    EXPECT_FALSE(lumora_shouldProhibitNavigationToLumoraSpecificURL(toInternal)) << "the main frame may";
    toInternal.targetFrame = frame(false, "https://ads.test");
    EXPECT_TRUE(lumora_shouldProhibitNavigationToLumoraSpecificURL(toInternal));
    toInternal.targetFrame.reset();  // a new window: the source frame decides
    toInternal.sourceFrame = frame(false, "https://ads.test");
    EXPECT_TRUE(lumora_isNewWindowNavigationActionSpecifiedByAnchorTargetAttribute(toInternal));
    EXPECT_TRUE(lumora_shouldProhibitNavigationToLumoraSpecificURL(toInternal));
    toInternal.requestURL = "https://fine.test/";
    EXPECT_FALSE(lumora_shouldProhibitNavigationToLumoraSpecificURL(toInternal));
}

TEST(WebEngineExtras, BastionModeFollowsTheEngine) {
    auto engine = std::make_shared<FakeEngine>();
    WebsiteDataStore::setEngineFactory([engine](const WebsiteDataStore&) { return engine; });
    EXPECT_FALSE(KRTUIFeatureAvailability::isBastionModeEnabledForLumora()) << "off by default";
    // The mode is held for the process, not per view. It has to be on before the view is made for
    // the view's default preferences to carry it, and off again before the test ends.
    setBastionModeEnabled(true);
    EXPECT_TRUE(KRTUIFeatureAvailability::isBastionModeEnabledForLumora());
    // A web view made while the mode is on starts its pages with it.
    WebViewConfiguration configuration;
    configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
    auto view = WebView::make({0, 0, 100, 100}, configuration);
    EXPECT_TRUE(defaultWebpagePreferences(view->configuration()).bastionModeEnabled);
    EXPECT_EQ(engine->pages().size(), 1u);
    setBastionModeEnabled(false);
    EXPECT_FALSE(KRTUIFeatureAvailability::isBastionModeEnabledForLumora());
    EXPECT_FALSE(WebpagePreferences().bastionModeEnabled);
    view.reset();
    WebsiteDataStore::setEngineFactory(nullptr);
}

}  // namespace

// Records the animation in force at each point: standard inside withAnimation, none in the nested
// block, then standard again, so the helper restores the previous setting instead of clearing it.
// Outside any animation the answer is none, both within the helper and after it. The blocks run
// before the calls return, which is why seen can be compared straight away.
TEST(WebEngineExtras, ABlockWithActionsDisabledChangesWithoutAnimationEvenInsideAnAnimation) {
    using outside::ui::Animation;
    using outside::ui::Transaction;
    std::vector<Animation> seen;
    outside::ui::withAnimation([&] {
        seen.push_back(Transaction::animation());
        lumora_performWithActionsDisabled([&] { seen.push_back(Transaction::animation()); });
        seen.push_back(Transaction::animation());
    });
    lumora_performWithActionsDisabled([&] { seen.push_back(Transaction::animation()); });
    EXPECT_EQ(seen, (std::vector<Animation>{Animation::standard, Animation::none, Animation::standard, Animation::none}));
    EXPECT_EQ(Transaction::animation(), Animation::none);
}

// Points run row by row at heights 0, 0.8 and 1, so index 4 is the middle one, (0.5, 0.8). The
// middle point of the first row sits at 0.6, off centre, unlike those of the other two rows.
TEST(WebEngineExtras, TheIntelligenceGradientIsAThreeByThreeMeshInTheDeviceSpace) {
    const auto& g = intelligenceGradient();
    EXPECT_EQ(g.width, 3);
    EXPECT_EQ(g.height, 3);
    using P = outside::ui::MeshGradient::Point;
    EXPECT_EQ(g.points, (std::vector<P>{{0, 0}, {0.6, 0}, {1, 0}, {0, 0.8}, {0.5, 0.8}, {1, 0.8}, {0, 1}, {0.5, 1}, {1, 1}}));
    // One colour for each of the 3 x 3 = 9 points. The size is asserted because reading front,
    // back or index 4 of a list that is too short would be undefined.
    ASSERT_EQ(g.colors.size(), 9u);
    EXPECT_EQ(g.colors.front(), (outside::ui::MeshGradient::RGBA{1, 0.718, 0.2, 1}));
    EXPECT_EQ(g.colors[4], (outside::ui::MeshGradient::RGBA{0.537, 0.753, 0.886, 1}));
    EXPECT_EQ(g.colors.back(), (outside::ui::MeshGradient::RGBA{0.757, 0.659, 1, 1}));
    EXPECT_EQ(g.background.alpha, 0) << "clear";
    EXPECT_TRUE(g.smoothsColors);
    EXPECT_EQ(g.colorSpace, outside::ui::MeshGradient::ColorSpace::device);
    EXPECT_EQ(&intelligenceGradient(), &g) << "one value for the process";
}
