/*
 * Checks when the manager hands back the given icon, when it draws a replacement and when it
 * returns nothing. Requests go through askFallback, which fixes the required size at 64 by 64 and
 * takes the rest from a FallbackRequest. Images are compared by pointer, so getting the same
 * object twice shows that a replacement was reused and not drawn again. The last test looks
 * directly at the cache identifier, whose equality and hash leave out the font size.
 */
#include <gtest/gtest.h>

#include "Outside/Imaging/SymbolImages.h"
#include "Panemoor/StartPage/KRTStartPageFallbackImageManager.h"

namespace {

namespace im = outside::imaging;

// Makes an opaque square of one colour, four bytes per pixel, so side 8 gives 256 bytes. Each call
// makes a new image object, even for the same arguments.
im::ImagePtr fallbackTestImage(int side, std::uint8_t red) {
    im::Bitmap bitmap{side, side, im::ColorModel::rgb, true, {}};
    for (int i = 0; i < side * side; ++i) bitmap.rgba.insert(bitmap.rgba.end(), {red, 40, 200, 255});
    return im::Image::withBitmap(std::move(bitmap));
}

// The defaults describe a request without an icon but with text to draw from. Tests copy it and
// change single fields, so a different result can be traced to that change.
struct FallbackRequest {
    im::ImagePtr icon;
    double fontSize = 20;
    double cornerRadius = 8;
    std::optional<KRTColor> background = KRTColor::sRGB(0.2, 0.4, 0.6);
    std::optional<std::string> title = "Example";
    std::optional<std::string> url = "https://example.test/";
    im::Size fallbackSize{48, 48};
    bool glyph = true;
};

im::ImagePtr askFallback(KRTStartPageFallbackImageManager& manager, const FallbackRequest& r) {
    return manager.displayableImageForImage(r.icon, {64, 64}, r.fallbackSize, r.fontSize, KRTFontWeight::Medium, KRTFontDesign::Default, 4,
                                            r.background, r.cornerRadius, r.title, r.url, r.glyph);
}

TEST(KRTStartPageFallbackImageManagerTest, AnIconLargeEnoughIsReturnedAsItIs) {
    KRTStartPageFallbackImageManager manager;
    auto icon = fallbackTestImage(64, 10);
    EXPECT_EQ(manager.displayableImageForImage(icon, {64, 64}), icon);
    // This short form takes no drawing values and makes no replacement: an icon of 8 for a
    // required 64 gives null.
    EXPECT_EQ(manager.displayableImageForImage(fallbackTestImage(8, 10), {64, 64}), nullptr);
    FallbackRequest request;
    request.icon = icon;
    EXPECT_EQ(askFallback(manager, request), icon);
}

TEST(KRTStartPageFallbackImageManagerTest, RequestsThatDifferOnlyInFontSizeOrCornerRadiusShareTheirReplacement) {
    KRTStartPageFallbackImageManager manager;
    FallbackRequest request;
    request.icon = fallbackTestImage(8, 200);
    auto first = askFallback(manager, request);
    ASSERT_NE(first, nullptr);
    // The replacement has the fallback size of 48, not the required 64.
    EXPECT_EQ(first->size(), (im::Size{48, 48}));
    EXPECT_EQ(askFallback(manager, request), first);

    FallbackRequest otherFont = request;
    otherFont.fontSize = 30;
    otherFont.cornerRadius = 2;
    EXPECT_EQ(askFallback(manager, otherFont), first);

    // Each change is applied to a fresh copy, so one field differs at a time. The icon entry has
    // the same pixels as the original but is a new image, and that alone is enough for another
    // replacement.
    struct Change {
        const char* what;
        void (*apply)(FallbackRequest&);
    } changes[] = {
        {"title", [](FallbackRequest& r) { r.title = "Other"; }},
        {"address", [](FallbackRequest& r) { r.url = "https://other.test/"; }},
        {"background colour", [](FallbackRequest& r) { r.background = KRTColor::sRGB(1, 0, 0); }},
        {"fallback size", [](FallbackRequest& r) { r.fallbackSize = {40, 40}; }},
        {"icon", [](FallbackRequest& r) { r.icon = fallbackTestImage(8, 200); }},
    };
    for (const auto& change : changes) {
        FallbackRequest changed = request;
        change.apply(changed);
        auto image = askFallback(manager, changed);
        EXPECT_NE(image, nullptr) << change.what;
        // The test still holds first, so a new image cannot have been given its address by chance.
        EXPECT_NE(image, first) << change.what;
    }
}

TEST(KRTStartPageFallbackImageManagerTest, WithoutIconOrTextTheGlyphIsDrawnAtTheRequiredSizeOrNothingIsMade) {
    KRTStartPageFallbackImageManager manager;
    FallbackRequest request;
    request.title = std::nullopt;
    request.url = std::nullopt;
    request.glyph = false;
    // With no icon, no text and no leave to draw the glyph there is nothing to show, and the
    // result is null.
    EXPECT_EQ(askFallback(manager, request), nullptr);

    request.glyph = true;
    auto glyph = askFallback(manager, request);
    ASSERT_NE(glyph, nullptr);
    // The glyph alone is drawn at the required 64, although the request still carries a fallback
    // size of 48.
    EXPECT_EQ(glyph->size(), (im::Size{64, 64}));
    EXPECT_EQ(askFallback(manager, request), glyph);
    auto pixels = glyph->render(64, 64);
    ASSERT_TRUE(pixels);
    // The colour stays only where the glyph is, at the origin of an unflipped image (its
    // lower left 16 by 16 points), and the rest is clear.
    int insideGlyph = 0, outsideGlyph = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Reads the alpha byte of the pixel. For x = 2 and y = 1 the index is (64 + 2) * 4 + 3
            // = 267. Rows count from the top, so the lower left corner has y from 48.
            if (pixels->rgba[(static_cast<std::size_t>(y) * 64 + x) * 4 + 3] == 0) continue;
            (x < 16 && y >= 48 ? insideGlyph : outsideGlyph)++;
        }
    }
    // The corner holds 256 pixels; more than a quarter must be covered, so a few stray pixels do
    // not pass for a glyph.
    EXPECT_GT(insideGlyph, 64);
    EXPECT_EQ(outsideGlyph, 0);
}

TEST(KRTStartPageFallbackIconCacheIdentifierTest, TheDrawingValuesOtherThanTheBackgroundTakeNoPart) {
    auto configuration = [](double fontSize, std::optional<KRTColor> color) {
        return KRTTemplateIconMonogramConfiguration::configurationWithIconSize({32, 32}, fontSize, KRTFontWeight::Light,
                                                                               KRTFontDesign::Default, 0, color, 0);
    };
    auto red = KRTColor::sRGB(1, 0, 0);
    KRTStartPageFallbackIconCacheIdentifier a(configuration(10, red), "T", "u", nullptr, {32, 32});
    KRTStartPageFallbackIconCacheIdentifier b(configuration(20, red), "T", "u", nullptr, {32, 32});
    KRTStartPageFallbackIconCacheIdentifier c(configuration(10, std::nullopt), "T", "u", nullptr, {32, 32});
    KRTStartPageFallbackIconCacheIdentifier d(configuration(10, std::nullopt), "T", "u", nullptr, {32, 32});
    EXPECT_TRUE(a == b);
    // Equal identifiers must hash alike, or a hashed lookup could miss the entry. Font sizes 10
    // and 20 therefore have to give one hash, while dropping the colour makes an unequal
    // identifier.
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a == c);
    EXPECT_TRUE(c == d);
}

}  // namespace
