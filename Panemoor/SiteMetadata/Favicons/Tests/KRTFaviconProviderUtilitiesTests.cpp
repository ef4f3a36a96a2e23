#include <gtest/gtest.h>

#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Imaging/Image.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/ImageMetadata.h"
#include "Outside/WebEngine/WebEngineError.h"
#include "Outside/WebEngine/WebView.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderUtilities.h"

namespace {

using outside::imaging::Size;

Size faviconSquare(double side) { return {side, side}; }

TEST(FaviconProviderUtilities, SizePreferenceForADesiredSize) {
    struct Case {
        Size better, worse;
    };
    const Size desired = faviconSquare(32);
    const Case cases[] = {
        {faviconSquare(32), faviconSquare(16)}, {faviconSquare(32), faviconSquare(64)}, {faviconSquare(16), faviconSquare(48)},
        {faviconSquare(48), faviconSquare(64)}, {faviconSquare(64), faviconSquare(128)}, {faviconSquare(24), faviconSquare(16)},
        {faviconSquare(48), faviconSquare(96)}, {faviconSquare(16), Size{40, 20}},       {faviconSquare(128), Size{40, 20}},
        {faviconSquare(8), faviconSquare(0)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(KRTFaviconProviderUtilities::isFaviconSize(c.better, c.worse, desired))
            << c.better.width << " over " << c.worse.width << "x" << c.worse.height;
        EXPECT_FALSE(KRTFaviconProviderUtilities::isFaviconSize(c.worse, c.better, desired))
            << c.worse.width << "x" << c.worse.height << " over " << c.better.width;
    }
    EXPECT_FALSE(KRTFaviconProviderUtilities::isFaviconSize(faviconSquare(32), faviconSquare(32), desired));
    EXPECT_FALSE(KRTFaviconProviderUtilities::isFaviconSize(faviconSquare(0), faviconSquare(0), desired));
}

TEST(FaviconProviderUtilities, ClosestAndLargestAvailableSizes) {
    const KRTFaviconInfoFromWebView three("public.png", {faviconSquare(16), faviconSquare(32), faviconSquare(64)});
    EXPECT_TRUE(three.isMultiResolution());
    EXPECT_EQ(KRTFaviconProviderUtilities::closestSizeForPreferredSize(faviconSquare(32), three), faviconSquare(32));
    EXPECT_EQ(KRTFaviconProviderUtilities::closestSizeForPreferredSize(faviconSquare(20), three), faviconSquare(16));
    const KRTFaviconInfoFromWebView two("public.png", {faviconSquare(16), faviconSquare(48)});
    EXPECT_EQ(KRTFaviconProviderUtilities::maximumAvailableSizeFromFaviconInfo(two), faviconSquare(48));
    EXPECT_EQ(KRTFaviconProviderUtilities::maximumAvailableSizeFromFaviconInfo(KRTFaviconInfoFromWebView("", {})), Size{});
    const KRTFaviconInfoFromWebView svg("public.svg-image", {});
    EXPECT_TRUE(svg.isSVGImage());
    EXPECT_TRUE(svg.isMultiResolution());
    EXPECT_EQ(KRTFaviconProviderUtilities::closestSizeForPreferredSize(faviconSquare(20), svg), faviconSquare(20));
}

TEST(FaviconProviderUtilities, AnImageIsReadFromItsFileWhateverTheSizeAskedFor) {
    outside::testing::TemporaryDirectory home;
    auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(24, 12, 1, 2, 3));
    ASSERT_TRUE(png);
    ASSERT_TRUE(outside::writeFileAtomically(home / "icon", *png));
    ASSERT_TRUE(outside::writeFileAtomically(home / "text", outside::Data{'n', 'o', 't'}));
    auto image = KRTFaviconProviderUtilities::imageWithURL(home / "icon", faviconSquare(64));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (Size{24, 12}));
    EXPECT_FALSE(KRTFaviconProviderUtilities::imageWithURL(home / "text", faviconSquare(16)));
    EXPECT_FALSE(KRTFaviconProviderUtilities::imageWithURL(home / "missing", faviconSquare(16)));
}

TEST(FaviconProviderUtilities, URLVariantsWalkUpToTheRegistrableDomain) {
    EXPECT_EQ(lumora_urlStringVariantsForFaviconDatabase("https://user:pw@a.b.example.co.uk:8443/path/?q=1#f"),
              (std::vector<std::string>{"https://user:pw@a.b.example.co.uk:8443/path/?q=1#f", "https://a.b.example.co.uk:8443",
                                        "https://www.example.co.uk:8443", "https://b.example.co.uk:8443",
                                        "https://example.co.uk:8443"}));
    EXPECT_EQ(lumora_urlStringVariantsForFaviconDatabase("https://example.com/"),
              (std::vector<std::string>{"https://www.example.com", "https://example.com"}));
    EXPECT_EQ(lumora_urlStringVariantsForFaviconDatabase("https://www.example.com"),
              (std::vector<std::string>{"https://www.example.com", "https://example.com"}));
    EXPECT_EQ(lumora_urlStringVariantsForFaviconDatabase("not a url//"), std::vector<std::string>{"not a url"});
    EXPECT_EQ(lumora_domainURLStringPrefixVariantsForFaviconDatabase("d.test"),
              (std::vector<std::string>{"https://d.test", "https://www.d.test", "http://d.test", "http://www.d.test"}));
    EXPECT_EQ(lumora_domainFaviconURLStringVariantsForFaviconDatabase("d.test")[3], "http://www.d.test/favicon.ico");
    EXPECT_EQ(lumora_stringByFormattingForIconControllerDatabase("https://a.test"), "https://a.test/");
}

// Downloaded icon data analysed through a web view of the fake engine (the image questions are
// answered by the engine's codecs, not by the page).
class FaviconProviderUtilitiesAnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::webengine::WebsiteDataStore::setEngineFactory([engine = engine_](const outside::webengine::WebsiteDataStore&) { return engine; });
        outside::webengine::WebViewConfiguration configuration;
        configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
        view_ = outside::webengine::WebView::make({0, 0, 0, 0}, configuration);
    }
    void TearDown() override {
        view_->close();
        view_.reset();
        scheduler_.runUntilIdle();
        outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
    }
    static outside::Data faviconPNG(int width, int height) {
        return *outside::imaging::encodePNG(outside::imaging::Bitmap::filled(width, height, 20, 90, 200));
    }
    outside::Data faviconICO(std::vector<double> sides) {
        std::optional<outside::Data> out;
        outside::webengine::createIconDataFromImageData(*view_, faviconPNG(64, 64), std::move(sides), [&](auto data, auto) { out = data; });
        scheduler_.runUntilIdle();
        return out.value_or(outside::Data{});
    }
    std::vector<Size> picturesOf(const outside::Data& data) {
        std::vector<Size> out;
        outside::webengine::getImageTypeAndAvailableSizes(*view_, data, [&](auto, auto sizes, auto) { out = sizes.value_or(out); });
        scheduler_.runUntilIdle();
        return out;
    }
    struct Answer {
        bool called = false;
        std::optional<KRTFaviconInfoFromWebView> info;
        std::optional<outside::Error> error;
    };
    Answer analyse(const outside::Data& data, bool withView = true) {
        Answer answer;
        KRTFaviconProviderUtilities::getImageInfoAndMultiResolutionDataForImageData(
            data, withView ? view_ : nullptr, faviconSquare(16), {1, 2}, [&](auto info, auto error) {
                answer = {true, std::move(info), std::move(error)};
            });
        scheduler_.runUntilIdle();
        return answer;
    }
    outside::dispatch::TestScheduler scheduler_;
    std::shared_ptr<outside::webengine::FakeEngine> engine_ = std::make_shared<outside::webengine::FakeEngine>();
    outside::webengine::WebViewPtr view_;
};

TEST_F(FaviconProviderUtilitiesAnalysisTest, OneSizeIsScaledForEveryDisplayScaleAndSeveralSizesAreKept) {
    // One 64 x 64 picture, preferred 16 points, scales 1 and 2: pictures of 16 and 32, generated.
    auto single = analyse(faviconPNG(64, 64));
    ASSERT_TRUE(single.called && single.info);
    EXPECT_FALSE(single.error);
    EXPECT_EQ(single.info->imageType(), "public.png");
    EXPECT_EQ(single.info->availableImageSizes(), std::vector<Size>{faviconSquare(64)});
    EXPECT_TRUE(single.info->didGenerateResolutions());
    EXPECT_FALSE(single.info->isMultiResolution());
    ASSERT_TRUE(single.info->multiResolutionImageData());
    EXPECT_EQ(picturesOf(*single.info->multiResolutionImageData()), (std::vector<Size>{faviconSquare(16), faviconSquare(32)}));

    // A file with several pictures keeps their sizes, whatever the scales.
    auto several = analyse(faviconICO({16, 48}));
    ASSERT_TRUE(several.info);
    EXPECT_TRUE(several.info->isMultiResolution());
    EXPECT_FALSE(several.info->didGenerateResolutions());
    ASSERT_TRUE(several.info->multiResolutionImageData());
    EXPECT_EQ(picturesOf(*several.info->multiResolutionImageData()), (std::vector<Size>{faviconSquare(16), faviconSquare(48)}));

    // An SVG image has no sizes of its own: multi-resolution, generated, its vector form kept.
    const std::string svgText = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><circle r="4" cx="4" cy="4"/></svg>)";
    const outside::Data svg(svgText.begin(), svgText.end());
    auto vector = analyse(svg);
    ASSERT_TRUE(vector.info);
    EXPECT_TRUE(vector.info->isSVGImage());
    EXPECT_TRUE(vector.info->isMultiResolution());
    EXPECT_TRUE(vector.info->didGenerateResolutions());
    EXPECT_EQ(vector.info->multiResolutionImageData(), svg);
    EXPECT_EQ(KRTFaviconProviderUtilities::closestSizeForPreferredSize(faviconSquare(20), *vector.info), faviconSquare(20));
}

TEST_F(FaviconProviderUtilitiesAnalysisTest, NoViewOrUnreadableDataGivesNoInfo) {
    auto noView = analyse(faviconPNG(16, 16), false);
    EXPECT_TRUE(noView.called);
    EXPECT_FALSE(noView.info);
    EXPECT_FALSE(noView.error);

    const std::string text = "not an icon";
    auto unreadable = analyse(outside::Data(text.begin(), text.end()));
    EXPECT_TRUE(unreadable.called);
    EXPECT_FALSE(unreadable.info);
    ASSERT_TRUE(unreadable.error);
    EXPECT_TRUE(outside::webengine::isWebEngineError(*unreadable.error, outside::webengine::WebEngineError::InvalidArgument));

    // Sizes found but no picture made: no data and not generated, the error passed on.
    bool called = false;
    KRTFaviconProviderUtilities::_getMultiResolutionDataForImageData(
        outside::Data(text.begin(), text.end()), view_, faviconSquare(16), {1}, KRTFaviconInfoFromWebView("public.png", {faviconSquare(16)}),
        [&](auto data, bool generated, auto error) {
            called = true;
            EXPECT_FALSE(data);
            EXPECT_FALSE(generated);
            EXPECT_TRUE(error);
        });
    scheduler_.runUntilIdle();
    EXPECT_TRUE(called);
    // No sizes and no SVG: nothing to make, no error.
    KRTFaviconProviderUtilities::_getMultiResolutionDataForImageData(
        faviconPNG(16, 16), view_, faviconSquare(16), {1}, KRTFaviconInfoFromWebView("public.png", {}),
        [&](auto data, bool generated, auto error) { EXPECT_TRUE(!data && !generated && !error); });
}

}  // namespace
