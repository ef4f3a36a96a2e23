#include <gtest/gtest.h>

#include <cmath>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/WebViewHelpers/Interface/ImageVellowayExtras.h"
#include "Panemoor/WebViewHelpers/WebView/ApplicationManifestPanemoorExtras.h"
#include "Panemoor/WebViewHelpers/WebView/KRTApplicationManifestFetcher.h"
#include "Panemoor/WebViewHelpers/WebView/KRTWevDataTaskDelegate.h"

using namespace outside;
using namespace outside::webengine;
namespace im = outside::imaging;

namespace {

class ManifestFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = std::make_shared<FakeEngine>();
        WebsiteDataStore::setEngineFactory([engine = engine_](const WebsiteDataStore&) { return engine; });
        WebViewConfiguration c;
        c.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        view_ = WebView::make({0, 0, 100, 100}, c);
    }
    void TearDown() override {
        view_.reset();
        WebsiteDataStore::setEngineFactory(nullptr);
        scheduler_.runUntilIdle();
    }

    // A square PNG of `side` pixels at `url`; `alpha` below 255 makes it see-through.
    void serveImage(const std::string& url, int side, std::uint8_t alpha = 255) {
        engine_->setResource(url, *im::encodePNG(im::Bitmap::filled(side, side, 30, 60, 90, alpha)));
    }

    ApplicationManifestPtr download(const char* json, std::vector<LinkIconParameters> links = {}) {
        auto manifest = ApplicationManifest::fromJSON(json, URL::parse("https://site.test/manifest.json"), URL::parse("https://site.test/"));
        ApplicationManifestPtr answered;
        KRTApplicationManifestFetcher::downloadImagesForManifest(manifest, links, view_, [&](ApplicationManifestPtr m) { answered = m; });
        scheduler_.runUntilIdle();
        EXPECT_EQ(answered, manifest);
        return answered;
    }

    static LinkIconParameters link(const char* url, std::int64_t type, std::map<std::string, std::string> attributes = {}) {
        return {*URL::parse(url), type, std::move(attributes)};
    }

    dispatch::TestScheduler scheduler_;
    std::shared_ptr<FakeEngine> engine_;
    WebViewPtr view_;
};

TEST_F(ManifestFetcherTest, OneRequestAnswersEveryCallerInOrder) {
    engine_->setManifest(ManifestSource{R"({"name": "Site", "start_url": "/"})", "https://site.test/manifest.json"});
    engine_->setHoldDataCalls(true);
    KRTApplicationManifestFetcher fetcher(view_);
    std::vector<std::pair<int, ApplicationManifestPtr>> answers;
    fetcher.getApplicationManifest([&](ApplicationManifestPtr m) { answers.emplace_back(1, m); });
    fetcher.getApplicationManifest([&](ApplicationManifestPtr m) { answers.emplace_back(2, m); });
    scheduler_.runUntilIdle();
    EXPECT_TRUE(answers.empty());
    engine_->releaseHeldCalls();
    scheduler_.runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].first, 1);
    ASSERT_TRUE(answers[0].second);
    EXPECT_EQ(answers[0].second->name(), "Site");
    EXPECT_EQ(answers[1].second, answers[0].second);
    engine_->setManifest(std::nullopt);
    fetcher.getApplicationManifest([&](ApplicationManifestPtr m) { answers.emplace_back(3, m); });
    ASSERT_EQ(answers.size(), 3u) << "answered at once, from what was fetched";
    EXPECT_EQ(answers[2].second, answers[0].second);
}

TEST_F(ManifestFetcherTest, NoManifestOrNoWebViewAnswersNone) {
    KRTApplicationManifestFetcher fetcher(view_);
    int answers = 0;
    fetcher.getApplicationManifest([&](ApplicationManifestPtr m) { answers += m ? 100 : 1; });
    scheduler_.runUntilIdle();
    EXPECT_EQ(answers, 1);
    KRTApplicationManifestFetcher orphan{std::weak_ptr<WebView>()};
    orphan.getApplicationManifest([&](ApplicationManifestPtr m) { answers += m ? 100 : 1; });
    EXPECT_EQ(answers, 2);
}

TEST_F(ManifestFetcherTest, AFetcherGoneBeforeTheAnswerIsLeftAlone) {
    engine_->setManifest(ManifestSource{R"({"name": "Site", "start_url": "/"})", "https://site.test/manifest.json"});
    engine_->setHoldDataCalls(true);
    int answers = 0;
    auto fetcher = std::make_unique<KRTApplicationManifestFetcher>(view_);
    fetcher->getApplicationManifest([&](ApplicationManifestPtr) { ++answers; });
    fetcher.reset();
    engine_->releaseHeldCalls();
    scheduler_.runUntilIdle();
    EXPECT_EQ(answers, 0);
    // A fetcher made afterwards is answered as usual.
    KRTApplicationManifestFetcher next(view_);
    next.getApplicationManifest([&](ApplicationManifestPtr m) { answers += m ? 1 : 100; });
    engine_->releaseHeldCalls();
    scheduler_.runUntilIdle();
    EXPECT_EQ(answers, 1);
}

TEST_F(ManifestFetcherTest, IconSizesReadOnlyDecimalDigits) {
    struct Case {
        const char* size;
        double edge;
    };
    const Case cases[] = {
        {"48x48", 48}, {"192", 192}, {"12.5x12.5", 12.5}, {"inf", 0},   {"infinity", 0}, {"INFx1", 0}, {"nan", 0},
        {"0x200", 0},  {"0X1p9", 0}, {"1e3x1e3", 1},      {"-5x5", 0},  {"+64x64", 0},   {" 64", 0},  {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ApplicationManifestIcon icon{*URL::parse("https://site.test/i.png"), {c.size}, {}, ""};
        EXPECT_EQ(KRTApplicationManifestFetcher::_longestEdgeForIcon(icon), c.edge);
    }
    // An endless digit run stays a finite size.
    ApplicationManifestIcon longRun{*URL::parse("https://site.test/i.png"), {std::string(400, '9')}, {}, ""};
    EXPECT_TRUE(std::isfinite(KRTApplicationManifestFetcher::_longestEdgeForIcon(longRun)));
    // A page claiming an endless size does not win the preferred purpose over a real large icon.
    ApplicationManifestIcon claimed{*URL::parse("https://site.test/m.png"), {"infinity"}, {ApplicationManifestIcon::maskable}, ""};
    ApplicationManifestIcon large{*URL::parse("https://site.test/a.png"), {"512x512"}, {ApplicationManifestIcon::any}, ""};
    EXPECT_EQ(KRTApplicationManifestFetcher::_preferredPurposeForIcons({claimed, large}), ApplicationManifestIcon::any);
}

TEST_F(ManifestFetcherTest, PurposesAndEdges) {
    using F = KRTApplicationManifestFetcher;
    EXPECT_EQ(F::_primaryPurposeForPurposes({}), 1);
    EXPECT_EQ(F::_primaryPurposeForPurposes({1, 2}), 2);
    EXPECT_EQ(F::_primaryPurposeForPurposes({2, 4, 1}), 4);
    ApplicationManifestIcon icon{*URL::parse("https://site.test/i.png"), {"48x48", "any", "192x192", "64"}, {}, ""};
    EXPECT_EQ(F::_longestEdgeForIcon(icon), 192);
    icon.sizes = {"any"};
    EXPECT_EQ(F::_longestEdgeForIcon(icon), 0);
    auto withSize = [](const char* size, std::vector<std::int64_t> purposes) {
        return ApplicationManifestIcon{*URL::parse("https://site.test/i.png"), {size}, std::move(purposes), ""};
    };
    EXPECT_EQ(F::_preferredPurposeForIcons({}), 1);
    EXPECT_EQ(F::_preferredPurposeForIcons({withSize("96x96", {4}), withSize("192x192", {1})}), 1);
    EXPECT_EQ(F::_preferredPurposeForIcons({withSize("192x192", {1}), withSize("192x192", {2})}), 2);
    EXPECT_EQ(F::_preferredPurposeForIcons({withSize("192x192", {4}), withSize("192x192", {1})}), 4);
}

TEST_F(ManifestFetcherTest, TheManifestsIconsOfThePreferredPurposeAreDownloaded) {
    serveImage("https://site.test/any.png", 192);
    serveImage("https://site.test/none.png", 128);
    serveImage("https://site.test/mono.png", 192);
    // Without purposes, all are "any": both downloaded.
    auto manifest = download(R"({"icons": [{"src": "any.png", "sizes": "192x192"}, {"src": "none.png", "sizes": "128x128"}]})");
    EXPECT_EQ(lumora_iconKind(*manifest), "Manifest");
    EXPECT_EQ(lumora_images(*manifest).size(), 2u);
    // A monochrome icon gets the theme colour, made opaque when nearly transparent.
    manifest = download(R"({"theme_color": "#ff000008", "icons": [{"src": "mono.png", "sizes": "192x192", "purpose": "monochrome"},
                                                                  {"src": "any.png", "sizes": "96x96"}]})");
    ASSERT_EQ(lumora_images(*manifest).size(), 1u);
    EXPECT_EQ(lumora_themeColor(*lumora_images(*manifest)[0]), KRTColor::sRGB(1, 0, 0, 1));
    // Nothing loads: the manifest keeps no kind.
    manifest = download(R"({"icons": [{"src": "missing.png"}]})");
    EXPECT_EQ(lumora_iconKind(*manifest), std::nullopt);
}

TEST_F(ManifestFetcherTest, TouchIconsAndFaviconsCompeteWithTheManifestsIcons) {
    struct Case {
        const char* name;
        int manifestSide;  // 0: no manifest icon
        int touchSide;     // 0: none
        int faviconSide;
        const char* kind;
        int chosenSide;
    };
    const Case cases[] = {
        {"a 512 touch icon always wins", 1024, 512, 0, "Touch", 512},
        {"a touch icon below 0.7 of the manifest's loses", 192, 128, 0, "Manifest", 192},
        {"a touch icon of 0.7 of the manifest's wins", 200, 140, 0, "Touch", 140},
        {"no manifest icon: the touch icon", 0, 180, 0, "Touch", 180},
        {"a small touch icon loses to a 64 favicon", 0, 32, 64, "Favicon", 64},
        {"a small touch icon beats a smaller favicon", 0, 32, 16, "Touch", 32},
    };
    for (const auto& c : cases) {
        engine_ = std::make_shared<FakeEngine>();
        WebsiteDataStore::setEngineFactory([engine = engine_](const WebsiteDataStore&) { return engine; });
        WebViewConfiguration configuration;
        configuration.websiteDataStore = WebsiteDataStore::nonPersistentDataStore();
        view_ = WebView::make({0, 0, 100, 100}, configuration);
        std::string json = R"({"start_url": "/"})";
        if (c.manifestSide) {
            serveImage("https://site.test/m.png", c.manifestSide);
            json = R"({"start_url": "/", "icons": [{"src": "m.png"}]})";
        }
        std::vector<LinkIconParameters> links;
        if (c.touchSide) serveImage("https://site.test/t.png", c.touchSide), links.push_back(link("https://site.test/t.png", LinkIconParameters::touchIcon));
        if (c.faviconSide) serveImage("https://site.test/favicon.ico", c.faviconSide);
        auto manifest = download(json.c_str(), links);
        EXPECT_EQ(lumora_iconKind(*manifest), c.kind) << c.name;
        auto images = lumora_images(*manifest);
        ASSERT_FALSE(images.empty()) << c.name;
        EXPECT_EQ(lumora_longestEdgeInPixels(*images[0]), c.chosenSide) << c.name;
    }
}

TEST_F(ManifestFetcherTest, MaskIconsAreSkippedAndFallbacksLoadOnce) {
    serveImage("https://site.test/favicon.ico", 32);
    serveImage("https://site.test/mask.svg", 64);
    auto manifest = download(R"({"start_url": "/"})", {link("https://site.test/mask.svg", LinkIconParameters::favicon, {{"mask", ""}}),
                                                       link("https://site.test/favicon.ico", LinkIconParameters::favicon)});
    EXPECT_EQ(lumora_iconKind(*manifest), "Favicon");
    auto images = lumora_images(*manifest);
    ASSERT_EQ(images.size(), 1u) << "the linked fallback is not loaded a second time, the mask icon never";
    EXPECT_EQ(lumora_longestEdgeInPixels(*images[0]), 32);
    ApplicationManifestPtr untouched = ApplicationManifest::fromJSON("{}", std::nullopt, URL::parse("https://site.test/"));
    ApplicationManifestPtr answered;
    KRTApplicationManifestFetcher::downloadImagesForManifest(untouched, {}, nullptr, [&](ApplicationManifestPtr m) { answered = m; });
    EXPECT_EQ(answered, untouched) << "without a web view, at once and unchanged";
}

TEST_F(ManifestFetcherTest, DataTasksReportThroughTheDelegatesCallbacksOnce) {
    engine_->setResource("https://site.test/data.bin", Data{1, 2, 3});
    auto delegate = std::make_shared<KRTWevDataTaskDelegate>();
    std::vector<std::string> events;
    delegate->setDidReceiveData([&](DataTask& task, const Data& data) {
        events.push_back(task.originalURL().absoluteString() + " " + std::to_string(data.size()));
    });
    delegate->setDidCompleteWithError([&](DataTask&, const std::optional<Error>& error) {
        events.push_back(error ? (isWebEngineError(*error, WebEngineError::Cancelled) ? "cancelled" : "failed") : "done");
    });

    auto task = view_->dataTaskWithURL(*URL::parse("https://site.test/data.bin"));
    task->setDelegate(delegate);
    task->resume();
    task->resume();
    scheduler_.runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"https://site.test/data.bin 3", "done"}));

    events.clear();
    auto missing = view_->dataTaskWithURL(*URL::parse("https://site.test/missing"));
    missing->setDelegate(delegate);
    missing->resume();
    scheduler_.runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"failed"});

    events.clear();
    engine_->setHoldDataCalls(true);
    auto cancelled = view_->dataTaskWithURL(*URL::parse("https://site.test/data.bin"));
    cancelled->setDelegate(delegate);
    cancelled->resume();
    cancelled->cancel();
    engine_->releaseHeldCalls();
    scheduler_.runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"cancelled"}) << "nothing after the cancellation";

    // Without callbacks the events are dropped.
    auto quiet = std::make_shared<KRTWevDataTaskDelegate>();
    auto unheard = view_->dataTaskWithURL(*URL::parse("https://site.test/data.bin"));
    unheard->setDelegate(quiet);
    unheard->resume();
    scheduler_.runUntilIdle();
}

}  // namespace
