#include <gtest/gtest.h>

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

}  // namespace
