/*
 * Runs app links against an app registry and web app bundles written to disk, a workspace that
 * records openings, and a scheduler whose clock the tests move. A typical test installs an app or
 * web app, creates a link, runs the scheduler until the answer is there and then checks strategy,
 * banner outputs or openings. Installing comes before the first decision, because a link keeps its
 * first resolution. The workspace, registry and saved settings are shared by the process, so the
 * fixture puts them back around each test. The label, scope and tracker tests need no fixture.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/UI/FontAttribute.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/WebApps/WebAppBundles.h"
#include "Panemoor/AppLinks/KRTAppLink.h"
#include "Panemoor/AppLinks/KRTAppLinkBannerTracker.h"

namespace {

namespace desktop = outside::desktop;
namespace fs = std::filesystem;
using Strategy = KRTAppLinkOpenStrategy;

// Records what would be opened instead of starting programs.
class RecordingWorkspace : public desktop::Workspace {
public:
    void openURLWithApplicationAtURL(const std::string& url, const fs::path& applicationURL) override { opened.emplace_back(url, applicationURL); }
    void openURLsWithApplicationAtURL(const std::vector<std::string>& urls, const fs::path& applicationURL, const desktop::OpenConfiguration&,
                                      std::function<void(std::optional<outside::Error>)> completion) override {
        // The opening is recorded even when a failure is set, and the completion runs before this
        // call returns.
        for (const auto& url : urls) opened.emplace_back(url, applicationURL);
        completion(openFailure);
    }
    // While set, it is handed to the completion of each configured opening; empty stands for
    // success.
    std::optional<outside::Error> openFailure;
    std::optional<fs::path> iconForFile(const fs::path&) override { return std::nullopt; }
    std::vector<std::pair<std::string, fs::path>> opened;
};

class KRTAppLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop::Workspace::setShared(workspace);
        KRTAppLink::clearSavedSettings();
    }
    void TearDown() override {
        desktop::Workspace::setShared(nullptr);
        desktop::ApplicationRegistry::setShared(nullptr);
        KRTAppLink::clearSavedSettings();
        // Web app bundles and the news app's container lie outside the temporary directory, so
        // they are removed by hand, or a later test would find them. The error code keeps a failed
        // removal from throwing.
        std::error_code error;
        fs::remove_all(*lumora_userApplicationsDirectoryURL(true), error);
        fs::remove_all(outside::xdg::home() / "Library/Containers/com.zantic.news", error);
    }

    // A registry of one app claiming `domain` for its links.
    void installApp(const std::string& bundleIdentifier, const std::string& domain, bool isWebApp = false) {
        // The JSON file stands for the installed app, and its path is what the workspace later
        // sees as the application's location. Files of earlier calls stay, so a test can add
        // several apps.
        std::ofstream(registry / (bundleIdentifier + ".json"))
            << R"({"bundleIdentifier": ")" << bundleIdentifier << R"(", "teamIdentifier": "TEAM", "localizedName": "Reader",
                 "executable": "/bin/true", "isWebApp": )" << (isWebApp ? "true" : "false") << R"(,
                 "associatedDomains": ["applinks:)" << domain << R"("]})";
        desktop::ApplicationRegistry::setShared(std::make_shared<desktop::ApplicationRegistry>(std::vector<fs::path>{registry.path()},
                                                                                                 registry / "elections.json"));
    }

    // A web app bundle in the user's Applications folder.
    void installWebApp(const std::string& name, const std::string& bundleIdentifier, const std::string& startURL, const std::string& scope) {
        auto contents = *lumora_userApplicationsDirectoryURL(true) / name / "Contents";
        fs::create_directories(contents);
        outside::Value::Dictionary manifest{{"start_url", outside::Value(startURL)}};
        // An empty scope leaves the key out altogether, which is a different case from a scope
        // that is present but empty.
        if (!scope.empty()) manifest["scope"] = outside::Value(scope);
        outside::Value info(outside::Value::Dictionary{{"CFBundleIdentifier", outside::Value(bundleIdentifier)},
                                                       {"Manifest", outside::Value(std::move(manifest))}});
        auto bytes = outside::plist::encode(info, outside::plist::Format::XML);
        // A failed ASSERT leaves only this helper; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(bytes.ok());
        ASSERT_TRUE(outside::writeFileAtomically(contents / "Info.plist", bytes.value()).ok());
    }

    Strategy decide(const std::shared_ptr<KRTAppLink>& link) {
        // Starts empty so that a missing answer fails the expectation below. The fallback value
        // alone would look like a genuine noAppLink. The handler may capture by reference because
        // the scheduler is run before this returns.
        std::optional<Strategy> answer;
        link->decideOpenStrategyWithCompletionHandler([&](Strategy strategy) { answer = strategy; });
        scheduler.runUntilIdle();
        EXPECT_TRUE(answer);
        return answer.value_or(Strategy::noAppLink);
    }

    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory registry;
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
};

// A link keeps even a resolution that found nothing. The app installed after the first decision is
// not seen by that link, neither asynchronously nor synchronously, while a new link for the same
// URL finds it.
TEST_F(KRTAppLinkTest, AnUnclaimedURLOpensInTheBrowserAndIsNotLookedUpAgain) {
    auto link = KRTAppLink::initWithURL(outside::URL::parse("https://news.example.test/a"));
    EXPECT_EQ(decide(link), Strategy::noAppLink);
    installApp("com.example.reader", "news.example.test");
    EXPECT_EQ(decide(link), Strategy::noAppLink);
    EXPECT_EQ(link->synchronouslyDecideOpenStrategy(), Strategy::noAppLink);
    EXPECT_EQ(decide(KRTAppLink::initWithURL(outside::URL::parse("https://news.example.test/a"))), Strategy::appLinkEnabled);
}

// Takes one link through its states in order: enabled, off for a while, enabled again, turned off,
// and enabled by opening it. Each step builds on the one before.
TEST_F(KRTAppLinkTest, AnEnabledLinkOpensInItsAppUnlessItsAppIsOffForAWhile) {
    installApp("com.example.reader", "*.example.test");
    auto link = KRTAppLink::initWithURL(outside::URL::parse("https://www.example.test/story"));
    EXPECT_EQ(decide(link), Strategy::appLinkEnabled);
    link->disableTemporarily();
    EXPECT_EQ(link->synchronouslyDecideOpenStrategy(), Strategy::webAppOrTemporarilyDisabled);
    // Checks both sides of the 480-second limit: at 479 the app is still off, and one more second
    // brings it back without a new resolution.
    scheduler.advance(std::chrono::seconds(479));
    EXPECT_EQ(link->synchronouslyDecideOpenStrategy(), Strategy::webAppOrTemporarilyDisabled);
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(link->synchronouslyDecideOpenStrategy(), Strategy::appLinkEnabled);

    bool disabled = false;
    link->disableWithCompletionHandler([&](bool ok) { disabled = ok; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(disabled);
    // Turned off through the link itself, it reports appLinkNotEnabled, which differs from the
    // value for the timed pause above.
    EXPECT_EQ(link->synchronouslyDecideOpenStrategy(), Strategy::appLinkNotEnabled);

    // Starts with an error in it, so the check below passes only if the completion ran and
    // reported none.
    std::optional<outside::Error> openError{outside::Error("unset", 0)};
    link->openExternallyWithWebBrowserState(nullptr, outside::URL::parse("https://referrer.test/"), [&](auto error) { openError = error; });
    scheduler.runUntilIdle();
    EXPECT_FALSE(openError);
    ASSERT_EQ(workspace->opened.size(), 1u);
    EXPECT_EQ(workspace->opened[0].first, "https://www.example.test/story");
    EXPECT_EQ(workspace->opened[0].second, registry / "com.example.reader.json");
    // Opening the link in its app also turns the link on again after it was disabled.
    EXPECT_EQ(link->synchronouslyDecideOpenStrategy(), Strategy::appLinkEnabled);
}

TEST_F(KRTAppLinkTest, NewsLinksFollowTheNewsAppsPreferenceWhichIsOnWhenAbsent) {
    installApp("com.zantic.news", "news.zantic.test");
    // The absent preference has to come first: the loop never clears a value once it is set, and
    // SetUp has removed earlier ones.
    struct Case {
        std::optional<bool> preference;
        Strategy expected;
    } cases[] = {{std::nullopt, Strategy::appLinkEnabled}, {false, Strategy::noAppLink}, {true, Strategy::appLinkEnabled}};
    for (const auto& c : cases) {
        if (c.preference) KRTAppLink::setShouldOfferToOpenZanticNewsArticlesInNewsApp(*c.preference);
        auto link = KRTAppLink::initWithURL(outside::URL::parse("https://news.zantic.test/article"));
        EXPECT_EQ(decide(link), c.expected) << (c.preference ? *c.preference : -1);
        // The link still counts as a news link when the preference is off and the strategy is
        // noAppLink.
        EXPECT_TRUE(link->isZanticNewsLink());
    }
}

TEST(KRTAppLinkNewsLabel, TheSubscriptionsNameIsHeavyExceptItsPlusSign) {
    using outside::ui::Font;
    const auto label = KRTAppLink::newsSubscriptionLabel();
    const std::string text = label.string();
    ASSERT_EQ(text, "This publication is part of Lumora News+.");
    struct Case {
        const char* part;
        Font::Weight weight;
    } cases[] = {{"This", Font::Weight::bold}, {"Lumora", Font::Weight::heavy}, {"News", Font::Weight::heavy}, {"+", Font::Weight::bold}, {".", Font::Weight::bold}};
    for (const auto& c : cases) {
        // Looks at the character where each part begins. In this sentence "Lumora" starts at 28,
        // "News" at 35, the plus sign is at 39 and the full stop at 40, so the weight must change
        // back right after "News".
        const auto& attributes = label.attributesAtIndex(text.find(c.part));
        auto font = outside::ui::fontFromAttributeValue(attributes.at(std::string(outside::ui::kFontAttributeName)));
        ASSERT_TRUE(font) << c.part;
        EXPECT_EQ(font->weight, c.weight) << c.part;
        EXPECT_EQ(font->style, Font::Style::subheadline) << c.part;
        EXPECT_EQ(font->size, Font::kSystemFontSize) << c.part;
    }
}

// Covers a web app from decision to opening: the scope match, the banner's outputs, the dismissal,
// the opening that lifts it, and a failed start.
TEST_F(KRTAppLinkTest, AWebAppWhoseScopeCoversTheURLTakesItAndItsBannerCanBeTurnedOff) {
    installWebApp("Docs.app", "com.example.docs", "https://docs.example.test/start", "https://docs.example.test/app/");
    auto link = KRTAppLink::initWithURL(outside::URL::parse("https://docs.example.test/app/page"));
    EXPECT_EQ(decide(link), Strategy::webAppOrTemporarilyDisabled);
    EXPECT_TRUE(link->isWebAppLink());
    EXPECT_EQ(link->synchronouslyDecideOpenStrategy(), Strategy::webAppOrTemporarilyDisabled);
    // The scope ends in a slash, so /app/page lies inside it, while /apps shares only the letters
    // before the slash and stays outside.
    EXPECT_EQ(decide(KRTAppLink::initWithURL(outside::URL::parse("https://docs.example.test/apps"))), Strategy::noAppLink);

    // The banner names the web app read from its bundle.
    std::optional<outside::AttributedString> label;
    std::optional<std::string> name, bundleIdentifier;
    link->getAppLinkLabel(&label, &name, &bundleIdentifier, nullptr);
    EXPECT_EQ(bundleIdentifier, "com.example.docs");
    // The property list written by installWebApp holds no name, so "Docs" can only come from the
    // bundle's file name.
    EXPECT_EQ(name, "Docs");
    EXPECT_TRUE(label);

    bool answered = false;
    // For a web app, turning the link off is stored as a dismissal in the shared banner tracker,
    // under the bundle identifier.
    link->disableWithCompletionHandler([&](bool ok) { answered = ok; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(KRTAppLinkBannerTracker::sharedTracker()->isBannerBlockedForIdentifier("com.example.docs"));

    link->openExternally();
    scheduler.runUntilIdle();
    // Opening the web app takes the dismissal back, so its banner may be offered again.
    EXPECT_FALSE(KRTAppLinkBannerTracker::sharedTracker()->isBannerBlockedForIdentifier("com.example.docs"));
    ASSERT_EQ(workspace->opened.size(), 1u);
    EXPECT_EQ(workspace->opened[0].second.filename(), "Docs.app");

    // A web app that cannot be started is reported, not taken for opened.
    workspace->openFailure = outside::Error("test.workspace", 2);
    // The outer optional tells whether the completion ran at all, the inner one whether it brought
    // an error.
    std::optional<std::optional<outside::Error>> result;
    link->openExternallyWithWebBrowserState(nullptr, std::nullopt, [&](auto error) { result = error; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->code, 2);
}

TEST_F(KRTAppLinkTest, OnlyTheAskedForBannerOutputsAreFilled) {
    installApp("com.example.reader", "example.test");
    auto link = KRTAppLink::initWithURL(outside::URL::parse("https://example.test/"));
    std::optional<std::string> bundleIdentifier;
    // The preset value shows that an output that was not asked for stays as it was; the second
    // call then asks for the name alone.
    std::optional<std::string> name = std::string("untouched");
    link->getAppLinkLabel(nullptr, nullptr, &bundleIdentifier, nullptr);
    EXPECT_EQ(bundleIdentifier, "com.example.reader");
    EXPECT_EQ(name, "untouched");
    link->getAppLinkLabel(nullptr, &name, nullptr, nullptr);
    EXPECT_EQ(name, "Reader");
}

// Without a URL, the opening still answers through its completion, with an error and not with
// silence.
TEST_F(KRTAppLinkTest, AURLlessLinkFailsAsUnsupported) {
    auto link = KRTAppLink::initWithURL(std::nullopt);
    std::optional<outside::Error> error;
    link->openExternallyWithWebBrowserState(nullptr, std::nullopt, [&](auto given) { error = given; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1002);
}

TEST(KRTAppLinkScopeTest, TheScopeComesFromTheManifestAndItsURL) {
    using outside::Value;
    // Builds the dictionary as a bundle stores it: the manifest under its own key, the extra keys
    // beside it at the top level.
    auto info = [](Value::Dictionary manifest, Value::Dictionary extra = {}) {
        extra["Manifest"] = Value(std::move(manifest));
        return extra;
    };
    const std::string start = "https://a.test/start/index.html";
    // The expected values follow from the manifest's URL. A scope of "app" replaces manifest.json
    // and keeps the query, giving /static/app?v=2, and an empty scope leaves the directory without
    // its closing slash. A synthesized manifest yields the start URL although it names a scope.
    struct Case {
        const char* what;
        Value::Dictionary info;
        std::optional<std::string> expected;
    } cases[] = {
        {"no start URL", info({}), std::nullopt},
        {"synthesized", info({{"start_url", Value(start)}, {"scope", Value(std::string("https://b.test/"))}}, {{"WevManifestIsSynthesized", Value(true)}}), start},
        {"no scope", info({{"start_url", Value(start)}}), start},
        {"absolute scope", info({{"start_url", Value(start)}, {"scope", Value(std::string("https://a.test/app/"))}}), "https://a.test/app/"},
        {"relative scope", info({{"start_url", Value(start)}, {"scope", Value(std::string("app"))}},
                                {{"WevManifestURL", Value(std::string("https://a.test/static/manifest.json?v=2"))}}),
         "https://a.test/static/app?v=2"},
        {"relative scope from the site's root", info({{"start_url", Value(start)}, {"scope", Value(std::string("/app/"))}},
                                                     {{"WevManifestURL", Value(std::string("https://a.test/static/manifest.json"))}}),
         "https://a.test/static/app/"},
        {"relative scope below the root manifest", info({{"start_url", Value(start)}, {"scope", Value(std::string("app/"))}},
                                                       {{"WevManifestURL", Value(std::string("https://a.test/manifest.json"))}}),
         "https://a.test/app/"},
        {"empty scope is the manifest's directory", info({{"start_url", Value(start)}, {"scope", Value(std::string())}},
                                                          {{"WevManifestURL", Value(std::string("https://a.test/static/manifest.json"))}}),
         "https://a.test/static"},
    };
    for (const auto& c : cases) {
        auto scope = KRTAppLink::_scopeURLFromInfoDictionary(c.info);
        // Both sides are compared as optional strings, so a missing scope equals only the case
        // that expects none.
        EXPECT_EQ(scope ? std::optional<std::string>(scope->absoluteString()) : std::nullopt, c.expected) << c.what;
    }
}

// The tracker is shared by the whole process, so the test uses an identifier of its own and lifts
// the block again at the end.
TEST(KRTAppLinkBannerTrackerTest, OneDismissalBlocksTheBanner) {
    auto tracker = KRTAppLinkBannerTracker::sharedTracker();
    EXPECT_EQ(tracker, KRTAppLinkBannerTracker::sharedTracker());
    EXPECT_EQ(tracker->categoryName(), "AppLinkBannerTracker");
    EXPECT_FALSE(tracker->isBannerBlockedForIdentifier("com.example.once"));
    tracker->blockBannerForIdentifier("com.example.once");
    EXPECT_TRUE(tracker->isBannerBlockedForIdentifier("com.example.once"));
    tracker->unblockBannerForIdentifier("com.example.once");
    EXPECT_FALSE(tracker->isBannerBlockedForIdentifier("com.example.once"));
}

}  // namespace
