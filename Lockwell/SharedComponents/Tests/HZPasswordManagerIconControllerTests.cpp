// The account icon controller, made as the app makes it, over a touch icon cache that is a
// touch icon source the test answers (the class the controller finds by name answers it), in a
// home of its own: the browser's history there is written by the
// test, and whether the privacy proxy may be used is the subscription's answer the test sets.
#include <gmock/gmock.h>

#include <dlfcn.h>

#include <deque>
#include <fstream>

#include "Keystile/PasswordManagerSupport/HZPasswordManagerIconController.h"
#include "Keystile/PasswordManagerSupport/HZPanemoorLibrary.h"
#include "Keystile/PasswordManagerSupport/HZRuntimeLibrary.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerIconControllerLibraries.h"
#include "Lockwell/SharedComponents/Tests/Helpers/ScriptedTouchIconClasses.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/DateExtras.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Marrowin/Support/LumoraBrowserClasses.h"
#include "Outside/Marrowin/Support/LumoraInjectedBundleURL.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/Caching/KRTCache.h"
#include "Outside/Velloway/History/KRTHistory.h"
#include "Outside/Velloway/History/KRTHistoryConnectionProxyClass.h"
#include "Outside/Velloway/Privacy/KRTCloudSubscriptionFeatureAvailabilityObserver.h"
#include "Panemoor/SiteMetadata/KRTSiteMetadataManager.h"
#include "Panemoor/SiteMetadata/KRTTouchIconCache.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"
#include "Panemoor/WebViewHelpers/WebView/KRTWebProcessPlugIn.h"
#include "Outside/WebEngine/ProcessPool.h"

namespace {

// Every test of this program that makes an account icon controller finds the stand-ins of
// ScriptedTouchIconClasses.h, put in place before the first test runs (but not in the processes
// of single tests, which show how the real classes are first found).
class ScriptedTouchIconClasses : public ::testing::Environment {
public:
    void SetUp() override {
        if (GTEST_FLAG_GET(internal_run_death_test).empty()) scriptedtouchicons::install();
    }
};

[[maybe_unused]] ::testing::Environment* const scriptedTouchIconClasses = ::testing::AddGlobalTestEnvironment(new ScriptedTouchIconClasses);

using outside::imaging::Image;
using outside::imaging::ImagePtr;

// Takes every touch icon request and answers only when the test says so.
class ScriptedTouchIcons : public KRTSiteMetadataProvider {
public:
    bool canHandleRequest(const KRTSiteMetadataRequestPtr& request) override {
        return dynamic_cast<const KRTTouchIconRequest*>(request.get()) != nullptr;
    }
    KRTSiteMetadataResponsePtr responseForRequest(const KRTSiteMetadataRequestPtr& request, bool& willProvideUpdates) override {
        requests.push_back(std::dynamic_pointer_cast<const KRTTouchIconRequest>(request));
        willProvideUpdates = true;
        return nullptr;
    }
    void prepareResponseForRequest(const KRTSiteMetadataRequestPtr&, bool) override {}

    // Answers the latest request for `host`: its icon, or a generated monogram.
    void answer(const std::string& host, const ImagePtr& icon, bool generated) {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if ((*it)->host() != host) continue;
            providerDelegate()->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
                *this, KRTTouchIconResponse::responseWithURL((*it)->url(), icon, generated, std::nullopt),
                KRTSiteMetadataResponseType::Immediate, true, *it);
            return;
        }
        ADD_FAILURE() << "no request for " << host;
    }

    std::vector<std::shared_ptr<const KRTTouchIconRequest>> requests;
};

ImagePtr anIcon() { return Image::withBitmap(outside::imaging::Bitmap::filled(4, 4, 10, 20, 30)); }

// Whether the account may use the privacy proxy for the password manager's website data.
struct ProxyEligibility : KRTCloudSubscriptionFeatureAvailabilityObserver {
    bool eligible = false;
    void getFeatureEligibilityWithCompletionHandler(std::function<void(bool)> completionHandler) override { completionHandler(eligible); }
};

class IconControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::log::setSinkForTesting([this](const outside::log::Record& r) {
            if (r.level == outside::log::Level::Error) errors.push_back(r.message);
            else notices.push_back(r.message);
        });
        outside::xdg::setHomeOverrideForTesting(home.path());
        KRTCloudSubscriptionFeatureAvailabilityObserver::setBurrfoxAvailabilityObserver(eligibility);
        // The browser's history: the sites visited from this device lately.
        {
            auto history = KRTHistory::openInProfileFolder(outside::xdg::dataHome() / "lumora" / "Browser");
            ASSERT_TRUE(history.ok());
            const auto now = outside::Date::now();
            auto visit = [&](const char* url, int daysAgo, bool fromThisDevice = true) {
                ASSERT_TRUE((*history)
                                ->recordVisit(*outside::URL::parse(url), "", lumora_dateByAddingDays(now, -daysAgo),
                                              {.fromThisDevice = fromThisDevice})
                                .ok());
            };
            for (const char* url : {"https://shop.example/", "https://news.example/a", "http://www.a.example/", "https://b.example/"})
                visit(url, 2);
            visit("https://old.example/", 31);
            visit("https://synced.example/", 1, false);
        }
        controller = make();
        ASSERT_NE(controller, nullptr);
        scheduler.runUntilIdle();  // the first privacy proxy state, then the history, are known
        errors.clear();  // the privacy proxy client has no system service to ask here
        notices.clear();
    }
    void TearDown() override {
        controller.reset();
        scheduler.runUntilIdle();
        scriptedtouchicons::answerSharedCacheAsUsual();
        scriptedtouchicons::failToMakeSiteMetadataManagers(false);
        KRTCloudSubscriptionFeatureAvailabilityObserver::setBurrfoxAvailabilityObserver(nullptr);
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
        outside::log::setSinkForTesting(nullptr);
    }

    std::shared_ptr<_HZPasswordManagerIconController> make() {
        scriptedtouchicons::answerSharedCacheWith(icons);
        return _HZPasswordManagerIconController::initWithAllowNetworkFetchingBlock([this] { return allowed; });
    }
    std::vector<KRTTouchIconRequestOptions> requestedOptions() const {
        std::vector<KRTTouchIconRequestOptions> options;
        for (const auto& request : icons->requests) options.push_back(request->options());
        return options;
    }

    // Fetches once and returns the icons handed over.
    std::vector<ImagePtr>& fetch(const std::optional<std::string>& name, const std::string& domain) {
        auto& got = received.emplace_back();
        controller->fetchIconWithOneTimeRequestWithName(name, domain, {30, 30}, [&got](const ImagePtr& icon) { got.push_back(icon); });
        scheduler.runUntilIdle();
        return got;
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<ProxyEligibility> eligibility = std::make_shared<ProxyEligibility>();
    std::vector<std::string> notices;
    std::shared_ptr<ScriptedTouchIcons> icons = std::make_shared<ScriptedTouchIcons>();
    bool allowed = true;
    std::vector<std::string> errors;
    std::deque<std::vector<ImagePtr>> received;
    std::shared_ptr<_HZPasswordManagerIconController> controller;
};

TEST_F(IconControllerTest, RequestsCarryTheNameTheSiteAndWhetherTheNetworkMayBeUsed) {
    struct Case {
        std::optional<std::string> name;
        std::string domain;
        std::string title;
        std::string url;
        KRTTouchIconRequestOptions options;
    };
    const Case cases[] = {
        {std::string("Shop"), "shop.example", "Shop", "https://shop.example/", 7},
        {std::string(""), "shop.example", "shop.example", "https://shop.example/", 7},  // empty name: the domain
        {std::nullopt, "news.example", "news.example", "https://news.example/", 7},
        {std::string("Router"), "192.168.1.1", "Router", "https://192.168.1.1/", 5},  // an address: never the network
        // Not visited from this device in the last 30 days: only what is cached.
        {std::string("Far"), "far.example", "Far", "https://far.example/", 5},
        {std::string("Old"), "old.example", "Old", "https://old.example/", 5},
        {std::string("Synced"), "synced.example", "Synced", "https://synced.example/", 5},
        {std::string("A"), "a.example", "A", "https://a.example/", 7},  // its page was www.a.example
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        icons->requests.clear();
        fetch(c.name, c.domain);
        ASSERT_EQ(icons->requests.size(), 1u);
        const auto& request = *icons->requests.front();
        EXPECT_EQ(request.monogramTitle(), c.title);
        ASSERT_TRUE(request.url());
        EXPECT_EQ(request.url()->absoluteString(), c.url);
        EXPECT_EQ(request.options(), c.options);
        EXPECT_EQ(request.minimumIconSize(), (outside::imaging::Size{30, 30}));
        EXPECT_EQ(request.maximumIconSize(), (outside::imaging::Size{128, 128}));
        ASSERT_TRUE(request.monogramConfiguration());
        EXPECT_EQ(request.monogramConfiguration()->fontWeight, KRTFontWeight::Regular);
        EXPECT_EQ(request.monogramConfiguration()->fontDesign, KRTFontDesign::Rounded);
        EXPECT_EQ(request.monogramConfiguration()->fontSize, 56);
        EXPECT_EQ(request.monogramConfiguration()->backgroundColor, _HZPasswordManagerIconController::defaultMonogramBackgroundColor());
    }
}

TEST_F(IconControllerTest, TheBlockIsAskedAtEachFetchAndANoRequestsNothing) {
    allowed = false;
    auto& refused = fetch("Shop", "shop.example");
    EXPECT_TRUE(icons->requests.empty());
    allowed = true;  // the setting changed: the same controller may fetch now
    fetch("Shop", "shop.example");
    ASSERT_EQ(icons->requests.size(), 1u);
    icons->answer("shop.example", anIcon(), false);
    scheduler.runUntilIdle();
    EXPECT_TRUE(refused.empty()) << "a refused fetch never answers";
}

TEST_F(IconControllerTest, AFoundIconIsHandedOverOnTheMainQueueAndKept) {
    auto& got = fetch("Shop", "shop.example");
    EXPECT_EQ(controller->cachedIconForHighLevelDomain("shop.example"), nullptr);
    const auto icon = anIcon();
    icons->answer("shop.example", icon, false);
    EXPECT_TRUE(got.empty()) << "handed over on the main queue";
    scheduler.runUntilIdle();
    EXPECT_THAT(got, ::testing::ElementsAre(icon));
    EXPECT_EQ(controller->cachedIconForHighLevelDomain("shop.example"), icon);
    EXPECT_TRUE(errors.empty());
}

// An answer that is not a generated monogram but carries no image is no icon: nothing is handed
// over or kept, and it is a miss like any other.
TEST_F(IconControllerTest, AnAnswerWithoutAnImageIsNoIcon) {
    auto& got = fetch("Shop", "shop.example");
    icons->answer("shop.example", nullptr, false);
    scheduler.runUntilIdle();
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(controller->cachedIconForHighLevelDomain("shop.example"), nullptr);
    EXPECT_THAT(errors, ::testing::Contains(::testing::HasSubstr("Failed to fetch touch icon")));
}

TEST_F(IconControllerTest, AMissIsAskedAgainForTheRegistrableDomainOnly) {
    // A subdomain's miss: asked again for the registrable domain, whose icon is kept under both.
    auto& got = fetch("Login", "login.shop.example");
    icons->answer("login.shop.example", anIcon(), true);
    scheduler.runUntilIdle();
    ASSERT_EQ(icons->requests.size(), 2u);
    EXPECT_EQ(icons->requests.back()->host(), "shop.example");
    EXPECT_EQ(icons->requests.back()->monogramTitle(), "Login");
    const auto icon = anIcon();
    icons->answer("shop.example", icon, false);
    scheduler.runUntilIdle();
    EXPECT_THAT(got, ::testing::ElementsAre(icon));
    EXPECT_EQ(controller->cachedIconForHighLevelDomain("login.shop.example"), icon);
    EXPECT_EQ(controller->cachedIconForHighLevelDomain("shop.example"), icon);
    EXPECT_THAT(errors, ::testing::ElementsAre(::testing::StartsWith("Failed to fetch touch icon; domain=<hash:")));

    // A miss of the registrable domain itself: nothing more, nothing kept, no answer.
    icons->requests.clear();
    auto& missed = fetch("News", "news.example");
    icons->answer("news.example", anIcon(), true);
    scheduler.runUntilIdle();
    EXPECT_EQ(icons->requests.size(), 1u);
    EXPECT_TRUE(missed.empty());
    EXPECT_EQ(controller->cachedIconForHighLevelDomain("news.example"), nullptr);
}

TEST_F(IconControllerTest, AFinalMissKeepsItsMonogramAndMonogramsAreDrawnOnce) {
    const auto generated = anIcon();
    fetch("News", "news.example");
    icons->answer("news.example", generated, true);
    scheduler.runUntilIdle();
    EXPECT_EQ(controller->monogramForTitle("News", "news.example"), generated) << "the miss's monogram is kept";

    const auto drawn = controller->monogramForTitle("Paperlane", "paperlane.example");
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(controller->monogramForTitle("Paperlane", "paperlane.example"), drawn) << "drawn once, then kept";
    EXPECT_NE(controller->monogramForTitle("Paperlane", "other.example"), drawn) << "kept per title and domain";

    const auto icon = anIcon();
    fetch("Shop", "shop.example");
    icons->answer("shop.example", icon, false);
    scheduler.runUntilIdle();
    ASSERT_EQ(controller->cachedIconForHighLevelDomain("shop.example"), icon);
    controller->debug_purgeCachedIconForDomain("shop.example");
    EXPECT_EQ(controller->cachedIconForHighLevelDomain("shop.example"), nullptr);
}

TEST_F(IconControllerTest, AnOngoingRequestIsReplacedByTheNextUnderItsIdentifierAndEndsWhenCancelled) {
    const auto id = outside::UUID::random();
    std::vector<std::string> got;
    auto record = [&got](const std::string& which) { return [&got, which](const ImagePtr&) { got.push_back(which); }; };
    controller->fetchIconWithOngoingRequestWithName("A", "a.example", {30, 30}, id, record("a"));
    scheduler.runUntilIdle();
    controller->fetchIconWithOngoingRequestWithName("B", "b.example", {30, 30}, id, record("b"));
    scheduler.runUntilIdle();
    icons->answer("a.example", anIcon(), false);
    icons->answer("b.example", anIcon(), false);
    scheduler.runUntilIdle();
    EXPECT_THAT(got, ::testing::ElementsAre("b")) << "the first was cancelled by the second";

    icons->answer("b.example", anIcon(), false);
    scheduler.runUntilIdle();
    EXPECT_THAT(got, ::testing::ElementsAre("b", "b")) << "an ongoing request answers each update";

    controller->cancelRequest(id);
    icons->answer("b.example", anIcon(), false);
    scheduler.runUntilIdle();
    EXPECT_EQ(got.size(), 2u);
    EXPECT_TRUE(errors.empty());
    controller->cancelRequest(id);
    scheduler.runUntilIdle();  // on the icon fetching queue
    EXPECT_THAT(errors, ::testing::ElementsAre("Asked to cancel icon fetching request, but couldn't find identifier for it"));
}

TEST_F(IconControllerTest, UntilTheHistoryIsKnownAFetchAsksTheCacheAtOnceAndAgainOnceTheHistoryHasLoaded) {
    struct Case {
        const char* domain;
        std::vector<KRTTouchIconRequestOptions> options;
    };
    for (const Case& c : {Case{"shop.example", {5, 7}}, Case{"far.example", {5, 5}}, Case{"10.0.0.1", {5, 5}}}) {
        SCOPED_TRACE(c.domain);
        icons->requests.clear();
        notices.clear();
        auto fresh = make();
        ASSERT_NE(fresh, nullptr);
        fresh->fetchIconWithOneTimeRequestWithName("Site", c.domain, {30, 30}, [](const ImagePtr&) {});
        scheduler.runUntilIdle();
        EXPECT_EQ(requestedOptions(), c.options);
        EXPECT_THAT(notices, ::testing::Contains("Starting to fetch history"));
        EXPECT_THAT(notices, ::testing::Contains(::testing::StartsWith("Fetching touch icon in history; domain=<hash:")));
        // Once the history is known, a fetch is one request.
        icons->requests.clear();
        fresh->fetchIconWithOneTimeRequestWithName("Site", c.domain, {30, 30}, [](const ImagePtr&) {});
        scheduler.runUntilIdle();
        EXPECT_EQ(requestedOptions(), std::vector<KRTTouchIconRequestOptions>{c.options.back()});
    }
}

TEST_F(IconControllerTest, InDemoModeEverySiteMayReachTheNetwork) {
    vx_defaults()->setBool(true, KRTEnablePasswordManagerDemoModeKey);
    fetch("Far", "far.example");
    fetch("Router", "192.168.1.1");
    vx_defaults()->removeObject(KRTEnablePasswordManagerDemoModeKey);
    EXPECT_EQ(requestedOptions(), (std::vector<KRTTouchIconRequestOptions>{7, 5})) << "an address still never does";
}

TEST_F(IconControllerTest, WithThePrivacyProxyUsableFetchesGoThroughItAndTheHistoryIsNeverLoaded) {
    eligibility->eligible = true;
    notices.clear();
    controller = make();
    scheduler.runUntilIdle();
    EXPECT_THAT(notices, ::testing::Not(::testing::Contains("Starting to fetch history")));

    struct Case {
        const char* domain;
        KRTTouchIconRequestOptions options;
    };
    for (const Case& c : {Case{"far.example", 15}, Case{"shop.example", 15}, Case{"192.168.1.1", 5}}) {
        SCOPED_TRACE(c.domain);
        icons->requests.clear();
        fetch("Site", c.domain);
        EXPECT_EQ(requestedOptions(), std::vector<KRTTouchIconRequestOptions>{c.options});
    }

    // A proxy miss with the plain background waits for a history that is never loaded: no retry,
    // no monogram kept. A miss with a background of the site's own keeps its monogram.
    icons->requests.clear();
    auto& got = fetch("Far", "far.example");
    const auto plain = anIcon();
    icons->providerDelegate()->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
        *icons, KRTTouchIconResponse::responseWithURL(icons->requests.back()->url(), plain, true, KRTTouchIconCache::defaultBackgroundColor()),
        KRTSiteMetadataResponseType::Immediate, true, icons->requests.back());
    scheduler.runUntilIdle();
    EXPECT_EQ(icons->requests.size(), 1u);
    EXPECT_TRUE(got.empty());
    EXPECT_THAT(notices, ::testing::Contains(::testing::StartsWith("Fetching touch icon from history without the privacy proxy; domain=<hash:")));
    EXPECT_NE(controller->monogramForTitle("Far", "far.example"), plain);

    const auto own = anIcon();
    fetch("News", "news.example");
    icons->providerDelegate()->siteMetadataProviderDidReceiveResponseOfTypeDidReceiveNewDataForRequest(
        *icons, KRTTouchIconResponse::responseWithURL(icons->requests.back()->url(), own, true, KRTColor::sRGB(1, 0, 0)),
        KRTSiteMetadataResponseType::Immediate, true, icons->requests.back());
    scheduler.runUntilIdle();
    EXPECT_EQ(controller->monogramForTitle("News", "news.example"), own);
}

// The controller listens for the state before its manager exists, so it hears every sender of
// the notification: only its own manager's first state decides, not another manager's post.
TEST_F(IconControllerTest, OnlyTheControllersOwnManagerDecidesTheFirstState) {
    eligibility->eligible = true;
    notices.clear();
    controller = make();
    const int otherManager = 0;
    outside::NotificationCenter::defaultCenter().post(getKRTPrivacyProxyChangeNotification(), &otherManager);
    scheduler.runUntilIdle();
    EXPECT_THAT(notices, ::testing::Not(::testing::Contains("Starting to fetch history")));
    EXPECT_THAT(notices, ::testing::Contains("Starting touch icon fetching; usingPrivacyProxy=true"));
    icons->requests.clear();
    fetch("", "far.example");
    EXPECT_THAT(requestedOptions(), ::testing::ElementsAre(KRTTouchIconRequestOptions{15}));
}

TEST_F(IconControllerTest, CreationAnswersNothingWithoutAPartItNeeds) {
    struct Case {
        const char* missing;
        _HZPasswordManagerIconController::AllowNetworkFetchingBlock block;
        bool noManager;
        bool noCache;
        const char* logged;
    };
    auto yes = [] { return true; };
    const Case cases[] = {
        {"block", nullptr, false, false, "Missing the network fetching block in Keystile icon controller"},
        {"manager", yes, true, false, "Failed to get KRTSiteMetaDataManager in Keystile icon controller"},
        {"cache", yes, false, true, "Failed to get PasswordManagerTouchIconCache in Keystile icon controller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        errors.clear();
        scriptedtouchicons::failToMakeSiteMetadataManagers(c.noManager);
        scriptedtouchicons::answerSharedCacheWith(c.noCache ? nullptr : icons);
        EXPECT_EQ(_HZPasswordManagerIconController::initWithAllowNetworkFetchingBlock(c.block), nullptr);
        EXPECT_THAT(errors, ::testing::ElementsAre(c.logged));
    }
}

// The controller's manager names the browser's web-process bundle for the web views its touch
// icon fetches borrow: the file the installation ships, whose principal object the engine loads
// for them is the browser's web process plug-in.
TEST_F(IconControllerTest, ItsSiteMetadataManagerNamesTheBrowsersShippedWebProcessBundle) {
    const auto asked = scriptedtouchicons::lastInjectedBundleURL();
    ASSERT_TRUE(asked && *asked) << "the manager is made with a bundle URL";
    EXPECT_EQ(**asked, lumora_lumoraInjectedBundleURLString());
    auto pool = std::make_shared<outside::webengine::ProcessPool>(outside::webengine::ProcessPoolConfiguration{*asked, {}});
    const auto plugIn = pool->webProcessPlugIn();
    ASSERT_TRUE(plugIn) << **asked << " is not a bundle the engine loads";
    EXPECT_TRUE(std::dynamic_pointer_cast<panemoor::KRTWebProcessPlugIn>(plugIn));
}

TEST_F(IconControllerTest, TheBrowsersTouchIconCacheNeedsTheIconDirectory) {
    scriptedtouchicons::answerSharedCacheAsUsual();
    outside::testing::TemporaryDirectory home;
    outside::xdg::setHomeOverrideForTesting(home.path());
    EXPECT_NE(_HZPasswordManagerIconController::initWithAllowNetworkFetchingBlock([] { return true; }), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(outside::xdg::cacheHome() / "lumora" / "PasswordManagerTouchIcons"));
    EXPECT_TRUE(errors.empty());

    // Its directory removed while the app runs: made again, for the same cache.
    const auto* cacheClass = getPasswordManagerTouchIconCacheClass();
    const auto shared = cacheClass->sharedCache();
    ASSERT_TRUE(shared);
    std::filesystem::remove_all(outside::xdg::cacheHome() / "lumora");
    EXPECT_EQ(cacheClass->sharedCache(), shared);
    EXPECT_TRUE(std::filesystem::is_directory(outside::xdg::cacheHome() / "lumora" / "PasswordManagerTouchIcons"));

    // A file where the directory must go: no icon cache, so no controller.
    std::filesystem::remove_all(outside::xdg::cacheHome() / "lumora");
    std::ofstream(outside::xdg::cacheHome() / "lumora") << "not a directory";
    EXPECT_EQ(_HZPasswordManagerIconController::initWithAllowNetworkFetchingBlock([] { return true; }), nullptr);
    EXPECT_THAT(errors, ::testing::Contains("Failed to get PasswordManagerTouchIconCache in Keystile icon controller"));
    scheduler.runUntilIdle();
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

TEST(IconControllerLibraries, TheCacheAndHistoryConnectionProxyClassesAreFoundByNameInTheBrowsersLibraryAndKept) {
    void* library = VellowayLibrary();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(VellowayLibrary(), library) << "loaded once";
    const auto* proxyClass = getKRTHistoryConnectionProxyClass();
    ASSERT_NE(proxyClass, nullptr);
    EXPECT_EQ(proxyClass, outside::runtime::lookUpClass(KRTHistoryConnectionProxyClass::kClassName));
    EXPECT_EQ(getKRTHistoryConnectionProxyClass(), proxyClass);
    EXPECT_EQ(getKRTCacheClass(), outside::runtime::lookUpClass(KRTCacheClass::kClassName));
}

// The browser's own library is not linked: it is opened the first time one of its classes is
// needed, once, and its classes are then found by name. (In a process of its own, so that no
// other test has loaded it yet.)
TEST(IconControllerLibraries, TheBrowsersOwnLibraryIsLoadedOnFirstUseAndItsClassesAreFoundByNameAndKept) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto firstUse = [] {
        const auto path = HZRuntimeLibraryCandidatePaths("libLumora.so")[0];
        if (::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) std::_Exit(2);  // loaded at start
        void* library = LumoraLibrary();
        if (!library || LumoraLibrary() != library) std::_Exit(3);
        void* opened = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (opened != library) std::_Exit(4);  // not the library beside this one
        ::dlclose(opened);
        const void* classes[] = {getHistoryClass(), getHistoryConnectionProxyHolderClass(), getPasswordManagerTouchIconCacheClass()};
        const char* names[] = {HistoryClass::kClassName, HistoryConnectionProxyHolderClass::kClassName,
                               PasswordManagerTouchIconCacheClass::kClassName};
        for (int i = 0; i < 3; ++i)
            if (!classes[i] || classes[i] != outside::runtime::lookUpClass(names[i])) std::_Exit(5);
        if (getHistoryClass() != classes[0] || getPasswordManagerTouchIconCacheClass() != classes[2]) std::_Exit(6);
        std::_Exit(0);
    };
    EXPECT_EXIT(firstUse(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
