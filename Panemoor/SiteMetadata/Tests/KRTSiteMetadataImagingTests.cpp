#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
    EXPECT_EQ(KRTTemplateIconMonogramGenerator::monogramWithTitle(std::nullopt, std::nullopt, {16, 16}, 11, KRTFontWeight::Medium,
                                                                  KRTFontDesign::Default, 4, std::nullopt, std::nullopt, 4),
              nullptr);
    EXPECT_TRUE(KRTTemplateIconMonogramGenerator::containsExcessiveLineHeightCharacter("\xE0\xB8\x81"));  // Thai
    EXPECT_FALSE(KRTTemplateIconMonogramGenerator::containsExcessiveLineHeightCharacter("Kx"));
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
    // A look at the drawing: LUMORA_MONOGRAM_PNG=<path> writes it out.
    if (const char* path = std::getenv("LUMORA_MONOGRAM_PNG")) {
        auto png = outside::imaging::encodePNG(*bitmap);
        std::ofstream(path, std::ofstream::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    }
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
    EXPECT_NEAR(color->red(), 200.0 / 255 * (128.0 / 255), 1e-6);  // darkened by the bucket's opacity
    EXPECT_NEAR(confidence, 20.0 * 56 / (64 * 64), 1e-9);
    EXPECT_NEAR(visibleConfidence, 20.0 * 56 / (64 * 56), 1e-9);
    EXPECT_EQ(insets, (KRTSiteIconKeyColorInsets{4, 0, 31.5, 31.5}));

    // With all colours allowed white wins, and the answer is kept on the image.
    auto all = KRTSiteIconKeyColorExtractor::keyColorForIcon(icon, true, nullptr, nullptr, nullptr);
    ASSERT_TRUE(all);
    EXPECT_NEAR(all->red(), 1.0, 1e-9);
    EXPECT_EQ(KRTSiteIconKeyColorExtractor::keyColorForIcon(icon, true, nullptr, nullptr, nullptr), all);

    auto black = Image::withBitmap(Bitmap::filled(8, 8, 5, 5, 5));
    EXPECT_FALSE(KRTSiteIconKeyColorExtractor::keyColorForIcon(black));
    EXPECT_FALSE(KRTSiteIconKeyColorExtractor::keyColorForIcon(Image::withBitmap(Bitmap::filled(8, 8, 90, 0, 0, 0))));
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
        return KRTColor::displayP3(c.red(), c.green(), c.blue());
    };
    EXPECT_TRUE(U::_shouldIgnoreThemeColorForContrastWithWindowButtons(inDisplayP3(5.0 / 360, 0.9, 0.95)));
    EXPECT_FALSE(U::_shouldIgnoreThemeColorForContrastWithWindowButtons(inDisplayP3(5.0 / 360, 0.8, 0.95)));
    EXPECT_TRUE(U::shouldIgnoreThemeColorForContrastWithActiveTab(KRTColor::sRGB(0.1, 0.1, 0.1), true));
    EXPECT_TRUE(U::shouldIgnoreThemeColorForContrastWithActiveTab(KRTColor::sRGB(0.99, 0.99, 0.99), false));
    EXPECT_FALSE(U::shouldOverrideTintColorForThemeColor(KRTColor::sRGB(0.05, 0.05, 0.05)));
    EXPECT_FALSE(U::overrideTabColorForThemeColor(white));
}

}  // namespace
