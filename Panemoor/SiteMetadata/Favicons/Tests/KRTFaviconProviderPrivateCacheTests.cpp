#include <gtest/gtest.h>

#include "Outside/Base/MemoryPressure.h"
#include "Outside/Base/NotificationCenter.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderPrivateCache.h"
#include "Panemoor/SiteMetadata/Favicons/KRTFaviconProviderRecordCache.h"

namespace {

outside::Data privateIconBytes(char c) { return outside::Data(4, std::uint8_t(c)); }

TEST(FaviconPrivateCache, PagesShareIconsAndLeaveThemWithTheLastPage) {
    KRTFaviconProviderPrivateCache cache;
    cache.setImageData(privateIconBytes('x'), "A", "X", {16, 16}, false);
    cache.setImageData(privateIconBytes('y'), "B", "X", {64, 64}, true);
    const auto a = cache.imageInfoForPageURLString("A");
    const auto b = cache.imageInfoForPageURLString("B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->UUIDString(), b->UUIDString());
    EXPECT_EQ(b->size(), (outside::imaging::Size{16, 16})) << "the icon's first size stays";
    EXPECT_EQ(cache.imageDataForPageURLString("A"), privateIconBytes('y')) << "one copy, rewritten";

    // A moves to Y: X stays while B uses it, then goes with B.
    cache.setImageData(privateIconBytes('z'), "A", "Y", {16, 16}, false);
    EXPECT_NE(cache.imageInfoForPageURLString("A")->UUIDString(), b->UUIDString());
    EXPECT_TRUE(cache.imageDataForIconURLString("X"));
    cache.removeImageDataForPageURLString("B");
    EXPECT_FALSE(cache.imageDataForIconURLString("X"));

    // No data for a page whose icon is present under the same UUID removes the link.
    cache.setImageData(std::nullopt, "A", "Y", {}, false);
    EXPECT_FALSE(cache.imageInfoForPageURLString("A"));

    cache.setImageData(privateIconBytes('w'), "https://Site.test/page", "W", {16, 16}, false);
    EXPECT_EQ(cache.pageURLStringsWithPrefixesIn({"https://site.TEST/"}), std::vector<std::string>{"https://Site.test/page"});
    EXPECT_TRUE(cache.linkPageURLString("C", "W"));
    EXPECT_FALSE(cache.linkPageURLString("C", "nothing"));
    std::string matched;
    EXPECT_TRUE(cache.firstImageDataMatchingPageURLStringIn({"none", "C"}, &matched));
    EXPECT_EQ(matched, "C");
}

TEST(FaviconPrivateCache, RejectionsOutliveAFlush) {
    KRTFaviconProviderPrivateCache cache;
    cache.setImageData(privateIconBytes('x'), "A", "X", {16, 16}, false);
    cache.setIsRejectedResource(true, "A", "R");
    cache.setIsRejectedResource(true, "A", "S");
    // The page's latest rejection and the icon's.
    EXPECT_EQ(cache.rejectedResourceInfosForPageURLString("A", "R").size(), 2u);
    std::vector<std::string> pages;
    cache.removeAllImageDataWithCompletionHandler([&](auto p) { pages = p; });
    EXPECT_EQ(pages, std::vector<std::string>{"A"});
    EXPECT_FALSE(cache.imageDataForPageURLString("A"));
    EXPECT_EQ(cache.rejectedResourceInfosForPageURLString("A", "R").size(), 2u);
}

// A rejection is kept under its page and under its icon: asked for a pair, the rejections of
// the page and of the icon answer, one rejection twice when it is of that very pair; clearing
// a pair clears whatever is kept under either of its strings.
TEST(FaviconPrivateCache, ARejectionIsKeptUnderItsPageAndUnderItsIcon) {
    KRTFaviconProviderPrivateCache cache;
    cache.setIsRejectedResource(true, "C", "X");
    const auto twice = cache.rejectedResourceInfosForPageURLString("C", "X");
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0].pageURLString(), "C");
    EXPECT_EQ(twice[1].iconURLString(), "X");
    EXPECT_TRUE(twice[0].isRejectedResource());

    cache.setIsRejectedResource(true, "A", "R");
    cache.setIsRejectedResource(true, "A", "S");
    cache.setIsRejectedResource(false, "A", "S");
    const struct {
        const char* page;
        const char* icon;
        std::size_t rejections;
        const char* rejectedIcon;
    } cases[] = {{"A", "R", 1, "R"}, {"A", "S", 0, ""}, {"A", "T", 0, ""}, {"B", "R", 1, "R"}, {"A", "A", 0, ""}, {"B", "B", 0, ""},
                 {"C", "T", 1, "X"}, {"D", "X", 1, "X"}};
    for (const auto& c : cases) {
        const auto infos = cache.rejectedResourceInfosForPageURLString(c.page, c.icon);
        ASSERT_EQ(infos.size(), c.rejections) << c.page << " " << c.icon;
        for (const auto& info : infos) EXPECT_EQ(info.iconURLString(), c.rejectedIcon);
    }
}

// The bytes are held without a limit until the system runs short of memory: then every icon
// counts as absent while its entries remain (removing its page changes nothing), and a later
// store for the page takes the path of a page without an icon.
TEST(FaviconPrivateCache, UnderMemoryPressureTheIconsLoseTheirBytesAndCountAsAbsent) {
    KRTFaviconProviderPrivateCache cache;
    auto present = [&](const std::string& page) { return cache.imageInfoForPageURLString(page).has_value(); };
    for (char c = 'a'; c <= 'h'; ++c) cache.setImageData(outside::Data(1 << 20, std::uint8_t(c)), std::string(1, c), "I" + std::string(1, c), {16, 16}, false);
    EXPECT_TRUE(present("a") && present("h")) << "no limit on held bytes";
    cache.setImageData(privateIconBytes('x'), "B", "IA", {16, 16}, false);
    const auto shared = cache.imageInfoForPageURLString("B");
    ASSERT_TRUE(shared);

    outside::NotificationCenter::defaultCenter().post(outside::memoryPressureNotification);
    EXPECT_FALSE(present("a"));
    EXPECT_FALSE(present("B"));
    EXPECT_FALSE(cache.imageDataForIconURLString("IA"));
    cache.removeImageDataForPageURLString("a");
    std::vector<std::string> pages;
    cache.removeAllImageDataWithCompletionHandler([&](auto p) { pages = p; });
    EXPECT_EQ(pages.size(), 9u) << "the entries remained";

    cache.setImageData(privateIconBytes('y'), "B", "IA", {32, 32}, false);
    const auto fresh = cache.imageInfoForPageURLString("B");
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->UUIDString(), shared->UUIDString()) << "stored afresh";
    EXPECT_EQ(cache.imageDataForPageURLString("B"), privateIconBytes('y'));
}

TEST(FaviconRecordCache, OneRecordPerUUID) {
    KRTFaviconProviderRecordCache records;
    records.setDateAdded(outside::Date{1}, "icon-1", "U", {16, 16}, false);
    records.setDateAdded(outside::Date{2}, "icon-2", "U", {32, 32}, true);
    EXPECT_FALSE(records.iconInfoForURLString("icon-1")) << "the UUID moved to another icon URL";
    std::string uuid;
    outside::imaging::Size size;
    EXPECT_EQ(records.dateAddedForFaviconURLString("icon-2", &uuid, &size), outside::Date{2});
    EXPECT_EQ(uuid, "U");
    EXPECT_EQ(size, (outside::imaging::Size{32, 32}));
    records.removeRecordForIconUUIDs({"U", "unknown"});
    EXPECT_FALSE(records.iconInfoForURLString("icon-2"));
}

}  // namespace
