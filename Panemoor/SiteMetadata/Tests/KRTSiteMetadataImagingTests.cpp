#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "Outside/Base/Bundle.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"
#include "Outside/WebEngine/ChromiumEngine.h"
#include "Outside/WebEngine/FakeEngine.h"
#include "Outside/WebEngine/WebView.h"
#include "Outside/WebEngine/WebsiteDataStore.h"
#include "Panemoor/SiteMetadata/KRTSiteIconKeyColorExtractor.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconMonogramGenerator.h"
#include "Panemoor/SiteMetadata/KRTTemplateIconRequest.h"
#include "Panemoor/SiteMetadata/KRTThemeColorUtilities.h"
#include "Panemoor/SiteMetadata/KRTTouchIconRequest.h"

namespace {

using outside::imaging::Bitmap;
using outside::imaging::Image;

TEST(KRTTemplateIconMonogramGeneratorTest, MonogramStrings) {
    auto url = outside::URL::parse("https://www.example.co.uk/page");
    struct Case {
        const char* title;
        bool removeArticles;
        const char* expected;
    } cases[] = {
        {"The Guardian", true, "G"},      {"The Guardian", false, "T"},  {"theatre tonight", true, "T"},
        {"  an orange", true, "O"},        {"(12) Inbox", true, "I"},     {"\xEF\xBC\x88" "3\xEF\xBC\x89 News", true, "N"},
        {"[4] Mail", true, "M"},          {"(beta) Tools", true, "B"},   {"(3)", true, "E"},
        {"", true, "E"},                  {"\xC3\xA9t\xC3\xA9", true, "\xC3\x89"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KRTTemplateIconMonogramGenerator::monogramStringForTitle(std::string(c.title), url, c.removeArticles), c.expected)
            << c.title;
    }
    EXPECT_EQ(KRTTemplateIconMonogramGenerator::monogramStringForTitle(std::nullopt, outside::URL::parse("file:///tmp/x")), "");
    // A prepared title gives its letters as they are (no trimming, no article dropped), else the URL's.
    EXPECT_EQ(KRTTemplateIconMonogramGenerator::_monogramStringForPreparedTitle("the news", url), "T");
    EXPECT_EQ(KRTTemplateIconMonogramGenerator::_monogramStringForPreparedTitle("", url),
              KRTTemplateIconMonogramGenerator::monogramStringForURL(url));
    EXPECT_EQ(KRTTemplateIconMonogramGenerator::monogramWithTitle(std::nullopt, std::nullopt, {16, 16}, 11, KRTFontWeight::Medium,
                                                                  KRTFontDesign::Default, 4, std::nullopt, std::nullopt, 4),
              nullptr);
    // The tall characters are those the desktop's fonts draw with a line taller than the
    // interface font's: never the interface font's own, and the set is made once.
    EXPECT_FALSE(KRTTemplateIconMonogramGenerator::containsExcessiveLineHeightCharacter("Kx"));
    const auto& tall = KRTTemplateIconMonogramGenerator::_excessiveLineHeightCharacterSet();
    EXPECT_EQ(&tall, &KRTTemplateIconMonogramGenerator::_excessiveLineHeightCharacterSet());
    if (!tall.empty()) {
        for (const char32_t c : {tall.front().first, tall.front().second, tall.back().second}) {
            FcChar8 utf8[FC_UTF8_MAX_LEN];
            const int length = FcUcs4ToUtf8(FcChar32(c), utf8);
            EXPECT_TRUE(KRTTemplateIconMonogramGenerator::containsExcessiveLineHeightCharacter(
                std::string(reinterpret_cast<const char*>(utf8), std::size_t(length))))
                << std::hex << std::uint32_t(c);
        }
    }
}

// Counts the titles whose monogram is not the one expected with a German article list in the
// core library's string table (and says which); run once per process, as the articles are
// looked up only once.
int wrongMonogramsWithGermanArticles() {
    outside::testing::TemporaryDirectory bundle;
    std::filesystem::create_directories(bundle / "Resources" / "de.lproj");
    std::ofstream(bundle / "Resources" / "de.lproj" / "Localizable.json") << R"({"the ,a ,an ": "der ,Die ,das ,,ein "})";
    if (!outside::Bundle::registerNamed("Marrowin", bundle.path()).ok()) return 100;
    outside::Bundle::setPreferredLanguages(std::vector<std::string>{"de"});
    auto url = outside::URL::parse("https://www.example.test/");
    const struct {
        const char* title;
        bool removeArticles;
        const char* expected;
    } cases[] = {
        {"Die Zeit", true, "Z"},      {"die zeit", true, "Z"},        {"DER Spiegel", true, "S"},  {"ein Buch", true, "B"},
        {"Die Zeit", false, "D"},     {"Dieter Wetter", true, "D"},   {"Das", true, "D"},          {"The Guardian", true, "G"},
        {"an orange", true, "O"},
    };
    int wrong = 0;
    for (const auto& c : cases) {
        auto got = KRTTemplateIconMonogramGenerator::monogramStringForTitle(std::string(c.title), url, c.removeArticles);
        if (got != c.expected) {
            std::cerr << c.title << ": got \"" << got << "\", expected \"" << c.expected << "\"\n";
            ++wrong;
        }
    }
    return wrong;
}

// The articles of the user's language are dropped as the English ones are, whole words only.
// An internationalised domain gives the first letter of its Unicode form, not of "xn--";
// a look-alike name stays in the form the address field shows.
TEST(KRTTemplateIconMonogramGeneratorTest, AnInternationalisedDomainGivesTheLetterOfItsUnicodeForm) {
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"https://www.xn--bcher-kva.de/", "B"},                     // bücher.de
        {"https://xn--mnchen-3ya.de/", "M"},                        // münchen.de
        {"https://xn--ber-goa.com/", "\xC3\x9C"},                   // über.com
        {"https://xn--80ak6aa92e.com/", "X"},                       // Cyrillic look-alike of a Latin name
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRTTemplateIconMonogramGenerator::monogramStringForTitle(std::nullopt, outside::URL::parse(c.url)), c.expected) << c.url;
}

TEST(KRTTemplateIconMonogramGeneratorTest, ArticlesOfTheUsersLanguageAreDroppedToo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(wrongMonogramsWithGermanArticles()), ::testing::ExitedWithCode(0), "");
}

TEST(KRTTemplateIconMonogramGeneratorTest, AFontIsRecordedWithTheParametersItWasMadeFor) {
    struct Case {
        double size;
        KRTFontWeight weight;
        KRTFontDesign design;
    };
    for (const Case& c : {Case{20, KRTFontWeight::Light, KRTFontDesign::Default}, Case{13.5, KRTFontWeight::Medium, KRTFontDesign::Rounded},
                          Case{8, KRTFontWeight::Regular, KRTFontDesign::Default}}) {
        const KRTCachedFont font = KRTTemplateIconMonogramGenerator::systemFontWithSizeWeightAndDesign(c.size, c.weight, c.design);
        EXPECT_TRUE(font.font) << c.size;
        EXPECT_EQ(font.size, c.size);
        EXPECT_EQ(font.fontWeight, std::int64_t(c.weight));
        EXPECT_EQ(font.fontDesign, std::int64_t(c.design));
    }
}

TEST(KRTTemplateIconMonogramGeneratorTest, DrawsLettersOnTheBackground) {
    auto image = KRTTemplateIconMonogramGenerator::monogramWithTitle(std::string("Harbour"), std::nullopt, {64, 64}, 40,
                                                                     KRTFontWeight::Regular, KRTFontDesign::Default, 0, std::nullopt,
                                                                     std::nullopt, 12);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 64);
    const Bitmap* bitmap = image->decodedBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 128);
    // Default background: white 0.3; the corner lies outside the rounded square.
    EXPECT_NEAR(bitmap->pixel(64, 10)[0], 77, 2);
    EXPECT_EQ(bitmap->pixel(0, 0)[3], 0);
    // The letter H's left stem crosses the middle row: white pixels there, and symmetric.
    int white = 0;
    for (int x = 0; x < 128; ++x) white += bitmap->pixel(x, 64)[0] > 200 ? 1 : 0;
    EXPECT_GT(white, 8);
    // With only a background colour: the small monogram (16 by 16 points, corners of 4) in it.
    auto small = KRTTemplateIconMonogramGenerator::monogramWithTitle(std::string("Harbour"), std::nullopt, KRTColor::sRGB(1, 0, 0));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size().width, 16);
    EXPECT_EQ(small->size().height, 16);
    const Bitmap* smallBitmap = small->decodedBitmap();
    ASSERT_TRUE(smallBitmap);
    EXPECT_EQ(smallBitmap->pixel(16, 1)[0], 255);
    EXPECT_EQ(smallBitmap->pixel(16, 1)[1], 0);
    EXPECT_EQ(smallBitmap->pixel(0, 0)[3], 0);
    EXPECT_EQ(KRTTemplateIconMonogramGenerator::monogramWithTitle(std::nullopt, std::nullopt, KRTColor::sRGB(1, 0, 0)), nullptr);
    // A look at the drawing: LUMORA_MONOGRAM_PNG=<path> writes it out.
    if (const char* path = std::getenv("LUMORA_MONOGRAM_PNG")) {
        auto png = outside::imaging::encodePNG(*bitmap);
        std::ofstream(path, std::ofstream::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    }
}

TEST(KRTTemplateIconMonogramGeneratorTest, AMonogramDrawnAgainIsTheSameDrawingInAnImageOfItsOwn) {
    // Each drawing is asked for twice, after every other: the second is the first's pixels in
    // another image, and a drawing that differs in any one of its inputs differs in pixels.
    using G = KRTTemplateIconMonogramGenerator;
    struct Drawing {
        const char* name;
        std::string title;
        outside::imaging::Size size;
        double fontSize;
        KRTFontWeight weight;
        std::optional<KRTColor> background, foreground;
        double cornerRadius;
    };
    const KRTColor grey = KRTColor::sRGB(0.5, 0.5, 0.5);
    const Drawing drawings[] = {
        {"first", "Harbour", {32, 32}, 20, KRTFontWeight::Regular, grey, std::nullopt, 6},
        {"another letter", "Quay", {32, 32}, 20, KRTFontWeight::Regular, grey, std::nullopt, 6},
        {"another size", "Harbour", {24, 24}, 20, KRTFontWeight::Regular, grey, std::nullopt, 6},
        {"another font size", "Harbour", {32, 32}, 14, KRTFontWeight::Regular, grey, std::nullopt, 6},
        {"another background", "Harbour", {32, 32}, 20, KRTFontWeight::Regular, KRTColor::sRGB(0, 0, 1), std::nullopt, 6},
        {"another foreground", "Harbour", {32, 32}, 20, KRTFontWeight::Regular, grey, KRTColor::sRGB(1, 0, 0), 6},
        {"other corners", "Harbour", {32, 32}, 20, KRTFontWeight::Regular, grey, std::nullopt, 0},
    };
    auto draw = [](const Drawing& d) {
        return G::monogramWithTitle(d.title, std::nullopt, d.size, d.fontSize, d.weight, KRTFontDesign::Default, 0, d.background,
                                    d.foreground, d.cornerRadius);
    };
    std::vector<outside::imaging::ImagePtr> first;
    for (const auto& d : drawings) first.push_back(draw(d));
    for (std::size_t i = 0; i < std::size(drawings); ++i) {
        SCOPED_TRACE(drawings[i].name);
        ASSERT_TRUE(first[i] && first[i]->decodedBitmap());
        const auto again = draw(drawings[i]);
        ASSERT_TRUE(again && again->decodedBitmap());
        EXPECT_NE(again, first[i]);
        EXPECT_EQ(again->size().width, drawings[i].size.width);
        EXPECT_EQ(*again->decodedBitmap(), *first[i]->decodedBitmap());
        if (i > 0) EXPECT_NE(*first[i]->decodedBitmap(), *first[0]->decodedBitmap());
    }
}

TEST(KRTTemplateIconMonogramGeneratorTest, AMonogramDrawnAfterManyOthersIsStillTheSameDrawing) {
    // More large drawings than are kept at once, each a letter of its own: the first, asked for
    // again after all of them, is drawn as it was, as is the last.
    using G = KRTTemplateIconMonogramGenerator;
    const KRTColor grey = KRTColor::sRGB(0.5, 0.5, 0.5);
    auto draw = [&](char letter) {
        return G::monogramWithTitle(std::string(1, letter), std::nullopt, {160, 160}, 90, KRTFontWeight::Regular, KRTFontDesign::Default, 0,
                                    grey, std::nullopt, 20);
    };
    std::vector<outside::imaging::ImagePtr> first;
    for (char letter = 'A'; letter <= 'Z'; ++letter) first.push_back(draw(letter));
    for (const auto& image : first) ASSERT_TRUE(image && image->decodedBitmap());
    for (const char letter : {'A', 'Z'}) {
        SCOPED_TRACE(letter);
        const auto again = draw(letter);
        ASSERT_TRUE(again && again->decodedBitmap());
        EXPECT_EQ(*again->decodedBitmap(), *first[letter - 'A']->decodedBitmap());
    }
    EXPECT_NE(*first[0]->decodedBitmap(), *first[1]->decodedBitmap());
}

TEST(KRTSiteIconKeyColorExtractorTest, DominantBucketCoverageAndInsets) {
    // 64x64 pixels shown at 32 points: rows 0-7 transparent, then white with a red block.
    Bitmap bitmap = Bitmap::filled(64, 64, 255, 255, 255);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            auto* p = bitmap.pixel(x, y);
            if (y < 8) p[3] = 0;
            if (y >= 8 && x < 20) {
                p[0] = 200, p[1] = 16, p[2] = 16, p[3] = 128;  // half-transparent red
            }
        }
    }
    auto icon = Image::withBitmap(bitmap, outside::imaging::Size{32, 32});
    double confidence = 0, visibleConfidence = 0;
    KRTSiteIconKeyColorInsets insets;
    auto color = KRTSiteIconKeyColorExtractor::keyColorForIcon(icon, false, &confidence, &visibleConfidence, &insets);
    ASSERT_TRUE(color);
    // Drawn premultiplied (200 at half opacity keeps 100), un-premultiplied, then darkened by
    // the bucket's opacity.
    EXPECT_NEAR(color->redComponent(), (100.0 * 255 / 128) / 255 * (128.0 / 255), 1e-9);
    EXPECT_NEAR(confidence, 20.0 * 56 / (64 * 64), 1e-9);
    EXPECT_NEAR(visibleConfidence, 20.0 * 56 / (64 * 56), 1e-9);
    EXPECT_EQ(insets, (KRTSiteIconKeyColorInsets{4, 0, 31.5, 31.5}));

    // With all colours allowed white wins, and the answer is kept on the image.
    auto all = KRTSiteIconKeyColorExtractor::keyColorForIcon(icon, true, nullptr, nullptr, nullptr);
    ASSERT_TRUE(all);
    EXPECT_NEAR(all->redComponent(), 1.0, 1e-9);
    EXPECT_EQ(KRTSiteIconKeyColorExtractor::keyColorForIcon(icon, true, nullptr, nullptr, nullptr), all);

    auto black = Image::withBitmap(Bitmap::filled(8, 8, 5, 5, 5));
    EXPECT_FALSE(KRTSiteIconKeyColorExtractor::keyColorForIcon(black));
    EXPECT_FALSE(KRTSiteIconKeyColorExtractor::keyColorForIcon(Image::withBitmap(Bitmap::filled(8, 8, 90, 0, 0, 0))));
}

// Pixels are bucketed as drawn, premultiplied, then un-premultiplied: a faint pixel may fall
// into another bucket than its straight colour would.
TEST(KRTSiteIconKeyColorExtractorTest, PixelsAreReadPremultipliedInBlueGreenRedAlphaOrder) {
    Bitmap one = Bitmap::filled(1, 1, 200, 100, 50, 128);
    EXPECT_EQ(KRTSiteIconKeyColorExtractor::_createRGBAPixelBufferFromImage(one), (std::vector<std::uint8_t>{25, 50, 100, 128}));

    // 96 at alpha 11 keeps 4 when premultiplied: 4 x 255 / 11 is about 92.7, bucket 2 of red,
    // where its straight value is of bucket 3. Red 120 at alpha 11 is of bucket 3 either way.
    Bitmap faint = Bitmap::filled(3, 1, 96, 0, 0, 11);
    for (int x = 1; x < 3; ++x) faint.pixel(x, 0)[3] = 11;
    faint.pixel(2, 0)[0] = 120;
    double confidence = 0;
    auto color = KRTSiteIconKeyColorExtractor::keyColorForIcon(Image::withBitmap(faint), true, &confidence, nullptr, nullptr);
    ASSERT_TRUE(color);
    EXPECT_NEAR(color->redComponent(), 4.0 / 255, 1e-9) << "two faint pixels of bucket 2, each 4 premultiplied";
    EXPECT_NEAR(confidence, 2.0 / 3, 1e-9);
}

TEST(KRTTouchIconRequestTest, EqualityIgnoresPathAndTheNetworkOption) {
    auto make = [](const char* url, KRTTouchIconRequestOptions options) {
        return KRTTouchIconRequest::requestWithTitle(std::string("Site"), outside::URL::parse(url), {32, 32}, {64, 64}, options);
    };
    auto a = make("https://example.test/one", 3);
    EXPECT_TRUE(a->isEqual(*make("https://example.test/two", 1)));
    EXPECT_FALSE(a->isEqual(*make("https://example.test/two", 3 | KRTTouchIconRequestOptionHTTPSOnly)));
    EXPECT_FALSE(a->isEqual(*make("https://other.test/", 3)));
    EXPECT_EQ(a->hash(), make("https://example.test/x", 3)->hash());
    EXPECT_NE(a->uniqueIdentifier(), make("https://example.test/one", 3)->uniqueIdentifier());
    auto ftp = make("ftp://example.test/file", 3);
    EXPECT_FALSE(ftp->url());
    EXPECT_TRUE(ftp->isEqual(*make("file:///tmp/x", 3)));  // both without a host

    auto generated = KRTTouchIconResponse::responseWithURL(std::nullopt, nullptr, true, std::nullopt);
    EXPECT_NE(generated->description().find("Generated = YES"), std::string::npos);

    auto red = KRTColor::sRGB(1, 0, 0);
    auto c1 = KRTTemplateIconMonogramConfiguration::configurationWithBackgroundColor(red);
    auto c2 = KRTTemplateIconMonogramConfiguration::configurationWithBackgroundColor(red);
    c2->fontDesign = KRTFontDesign::Rounded;
    c2->foregroundColor = KRTColor::sRGB(0, 0, 1);
    EXPECT_TRUE(c1->isEqual(*c2));
    EXPECT_EQ(c1->hash(), c2->hash());
    EXPECT_FALSE(KRTTemplateIconMonogramConfiguration::configurationWithBackgroundColor(std::nullopt)->isEqual(
        *KRTTemplateIconMonogramConfiguration::configurationWithBackgroundColor(std::nullopt)));

    auto url = outside::URL::parse("https://example.test/");
    KRTTemplateIconRequest t1(url, std::string("News"), c1, std::nullopt), t2(url, std::string("News"), c2, std::nullopt);
    KRTTemplateIconRequest untitled(url, std::string(), c1, std::nullopt), other(url, std::string("News"), c1, red);
    EXPECT_TRUE(t1.isEqual(t2));  // configurations equal by their own rule
    EXPECT_FALSE(untitled.monogramTitle());
    EXPECT_FALSE(t1.isEqual(untitled));
    EXPECT_FALSE(t1.isEqual(other));

    // The inputs live in the request's extra information under their keys, each only when given,
    // and are read back from there.
    ASSERT_TRUE(other.extraInfo());
    const auto& info = *other.extraInfo();
    for (const char* key : {"monogramTitleExtraInfoKey", "monogramConfigurationExtraInfoKey", "overrideForegroundColorKey"})
        EXPECT_TRUE(info.count(key)) << key;
    ASSERT_TRUE(untitled.extraInfo());
    EXPECT_FALSE(untitled.extraInfo()->count("monogramTitleExtraInfoKey"));
    EXPECT_FALSE(untitled.extraInfo()->count("overrideForegroundColorKey"));
    EXPECT_EQ(other.monogramTitle(), std::optional<std::string>("News"));
    EXPECT_EQ(other.overrideForegroundColor(), red);
    auto back = t2.monogramConfiguration();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isEqual(*c2));
    EXPECT_EQ(back->fontDesign, KRTFontDesign::Rounded);
    EXPECT_EQ(back->foregroundColor, c2->foregroundColor);
    EXPECT_EQ(back->iconSize.width, c2->iconSize.width);
}

TEST(KRTThemeColorUtilitiesTest, ChoosesAndRejectsColours) {
    using U = KRTThemeColorUtilities;
    auto white = KRTColor::sRGB(1, 1, 1);
    auto offWhite = KRTColor::sRGB(0.98, 0.98, 0.98);
    auto dark = KRTColor::sRGB(0.05, 0.05, 0.1);
    // No theme colour: the page's background, which is not written back.
    auto choice = U::themeColorForPage({std::nullopt, std::nullopt, offWhite}, false);
    EXPECT_EQ(choice.color, offWhite);
    EXPECT_FALSE(choice.updateUnderPageBackgroundColor);
    // A white theme colour on an off-white page with a dark sampled top: the sample, written back.
    choice = U::themeColorForPage({white, dark, offWhite}, false);
    EXPECT_EQ(choice.color, dark);
    EXPECT_TRUE(choice.updateUnderPageBackgroundColor);
    // A white theme colour with an off-white sample: not colourful, the theme colour stays.
    EXPECT_EQ(U::themeColorForPage({white, offWhite, offWhite}, false).color, white);
    // Light colours are refused in dark mode.
    EXPECT_FALSE(U::themeColorForPage({white, std::nullopt, offWhite}, true).color);

    auto inDisplayP3 = [](double hue, double saturation, double brightness) {
        auto c = KRTColor::hsb(hue, saturation, brightness);
        return KRTColor::inSpace(KRTColorSpace::displayP3, c.redComponent(), c.greenComponent(), c.blueComponent());
    };
    EXPECT_TRUE(U::_shouldIgnoreThemeColorForContrastWithWindowButtons(inDisplayP3(5.0 / 360, 0.9, 0.95)));
    EXPECT_FALSE(U::_shouldIgnoreThemeColorForContrastWithWindowButtons(inDisplayP3(5.0 / 360, 0.8, 0.95)));
    EXPECT_TRUE(U::shouldIgnoreThemeColorForContrastWithActiveTab(KRTColor::sRGB(0.1, 0.1, 0.1), true));
    EXPECT_TRUE(U::shouldIgnoreThemeColorForContrastWithActiveTab(KRTColor::sRGB(0.99, 0.99, 0.99), false));
    EXPECT_FALSE(U::shouldOverrideTintColorForThemeColor(KRTColor::sRGB(0.05, 0.05, 0.05)));
    EXPECT_FALSE(U::overrideTabColorForThemeColor(white));
}

// The choice made for a web view from the colours it keeps of its page; the view's under-page
// background colour is reset, then set to a chosen theme colour only. In a web-app proxy the
// quirk site's theme colour counts as none.
TEST(KRTThemeColorUtilitiesTest, AWebViewsPageColoursGiveTheChoiceAndItsUnderPageColour) {
    outside::dispatch::TestScheduler scheduler;
    auto engine = std::make_shared<outside::webengine::FakeEngine>();
    outside::webengine::WebsiteDataStore::setEngineFactory([engine](const outside::webengine::WebsiteDataStore&) { return engine; });
    outside::Value::Dictionary colors;
    engine->setEvaluator([&](const outside::webengine::Evaluation& evaluation, const std::string&) -> outside::Result<outside::Value> {
        if (evaluation.source.find("theme-color") == std::string::npos) return outside::Value();
        return outside::Value(colors);
    });
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    configuration.pageColorSampling = outside::webengine::WebViewConfiguration::PageColorSampling{};
    auto view = outside::webengine::WebView::make({0, 0, 100, 100}, configuration);
    const outside::webengine::ViewColor earlier{1, 0, 0, 1};
    auto choose = [&](outside::Value theme, outside::Value background, bool darkMode, const char* url = "https://example.test/") {
        colors = {{"themeColor", std::move(theme)}, {"underPageBackgroundColor", std::move(background)}};
        view->load(url);
        scheduler.runUntilIdle();
        view->setUnderPageBackgroundColor(earlier);
        return KRTThemeColorUtilities::updateThemeColorForWebView(view, darkMode);
    };
    const outside::Value navy(outside::Value::Array{0.0, 0.0, 0.5, 1.0});
    const outside::Value offWhite(outside::Value::Array{0.98, 0.98, 0.98, 1.0});
    const outside::Value white(outside::Value::Array{1.0, 1.0, 1.0, 1.0});
    const outside::webengine::ViewColor pageBackground{0.98, 0.98, 0.98, 1};

    EXPECT_EQ(choose(navy, offWhite, false), KRTColor::sRGB(0, 0, 0.5));
    EXPECT_EQ(view->underPageBackgroundColor(), (outside::webengine::ViewColor{0, 0, 0.5, 1}));
    // No theme colour: the page's own background, which is not written back (the view's stays reset).
    EXPECT_EQ(choose(outside::Value(), offWhite, false), KRTColor::sRGB(0.98, 0.98, 0.98));
    EXPECT_EQ(view->underPageBackgroundColor(), pageBackground);
    // Too light for dark mode: nothing, and the view's colour stays reset.
    EXPECT_FALSE(choose(white, offWhite, true));
    EXPECT_EQ(view->underPageBackgroundColor(), pageBackground);
    // What the page answered cannot be read: nothing chosen.
    EXPECT_FALSE(choose(outside::Value("navy"), outside::Value(outside::Value::Array{0.5}), false));

    // A web-app proxy: the quirk site's theme colour is ignored (its background is chosen),
    // another site's is not.
    outside::testing::TemporaryDirectory directory;
    const auto bundle = directory.path() / "Chat.app";
    std::filesystem::create_directories(bundle / "Contents");
    outside::Value info(outside::Value::Dictionary{{"CFBundleIdentifier", outside::Value("com.example.chat")}});
    ASSERT_TRUE(outside::writeFileAtomically(bundle / "Contents" / "Info.plist", *outside::plist::encode(info, outside::plist::Format::XML)));
    lumora_setTemplateApplicationBundlePath(bundle);
    ASSERT_TRUE(lumora_isWebAppProxy());
    EXPECT_EQ(choose(navy, offWhite, false, "https://web.ZanticChat.com/inbox"), KRTColor::sRGB(0.98, 0.98, 0.98));
    EXPECT_EQ(choose(navy, offWhite, false, "https://example.test/"), KRTColor::sRGB(0, 0, 0.5));
    lumora_setTemplateApplicationBundlePath(std::nullopt);
    EXPECT_EQ(choose(navy, offWhite, false, "https://web.zanticchat.com/inbox"), KRTColor::sRGB(0, 0, 0.5));
    view->close();
    scheduler.runUntilIdle();
    outside::webengine::WebsiteDataStore::setEngineFactory(nullptr);
}

// In the engine: the theme colour whose media matches, and a white theme over a dark top band
// on an off-white page, where the sampled band wins.
TEST(KRTThemeColorUtilitiesTest, APagesThemeColourAndTopBandInTheEngine) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::LoopbackHTTPServer server;
    server.setResponse("/themed", {200, {{"Content-Type", "text/html"}},
                                   "<meta name='theme-color' media='print' content='red'><meta name='theme-color' content='navy'>"
                                   "<body style='background: rgb(250, 250, 250)'>Text</body>"});
    server.setResponse("/banded", {200, {{"Content-Type", "text/html"}},
                                   "<meta name='theme-color' content='#ffffff'>"
                                   "<body style='margin: 0; background: rgb(250, 250, 250)'>"
                                   "<div style='height: 80px; background: rgb(16, 16, 32)'></div>Text</body>"});
    outside::webengine::WebViewConfiguration configuration;
    configuration.websiteDataStore = outside::webengine::WebsiteDataStore::nonPersistentDataStore();
    configuration.pageColorSampling = outside::webengine::WebViewConfiguration::PageColorSampling{
        KRTDefaultSampledPageTopColorMaxDifference, KRTDefaultSampledPageTopColorMinHeight};
    auto view = outside::webengine::WebView::make({0, 0, 320, 240}, configuration);
    auto choose = [&](const char* path) {
        std::optional<outside::Status> loaded;
        view->setUnderPageBackgroundColor(std::nullopt);
        view->load(server.url(path), [&](outside::Status status) { loaded = status; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return loaded.has_value(); }, std::chrono::seconds(30)));
        // The view has read its page's colours once it knows the page's own background.
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return view->underPageBackgroundColor().has_value(); }, std::chrono::seconds(30)));
        return KRTThemeColorUtilities::updateThemeColorForWebView(view, false);
    };
    EXPECT_EQ(choose("/themed"), KRTColor::sRGB(0, 0, 128 / 255.0));
    auto banded = choose("/banded");
    ASSERT_TRUE(banded);
    EXPECT_NEAR(banded->redComponent() * 255, 16, 1.5);
    EXPECT_NEAR(banded->blueComponent() * 255, 32, 1.5);
    ASSERT_TRUE(view->underPageBackgroundColor());
    EXPECT_NEAR(view->underPageBackgroundColor()->blue * 255, 32, 1.5);
    view->close();
    scheduler.runUntilIdle();
}

}  // namespace
