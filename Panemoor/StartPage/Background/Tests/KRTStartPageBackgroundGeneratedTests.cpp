/*
 * Checks how a symbol and an optional colour become a generated profile background tile, first
 * through the static helpers for opacity, scale, preset colour and tinting, then through the drawn
 * bitmap, and last through the file the manager writes. The end-to-end tests go through the
 * fixture's generate(), which hands back the URL the completion received, and then decode that
 * file to sample single pixels. Expected channel values are colour components times 255, with a
 * tolerance for drawing and encoding. Rows in a bitmap count from the top, while the symbol
 * centres are given from the bottom left.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/ImageSource.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Marrowin/Support/KRTCoreProfilesConstants.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/BackgroundImages/KRTGeneratedProfileBackground.h"
#include "Panemoor/StartPage/Background/KRTStartPageBackgroundManager.h"
#include "Panemoor/StartPage/Background/Tests/StartPageBackgroundTestState.h"

namespace fs = std::filesystem;
namespace im = outside::imaging;
using Manager = KRTStartPageBackgroundManager;

namespace {

class GeneratedProfileBackground : public ::testing::Test {
protected:
    void SetUp() override { resetStartPageBackgroundState(); }
    void TearDown() override {
        resetStartPageBackgroundState();
        // The tiles' Temporary folder lies beside the background folder, not in it, so it is
        // removed separately. remove_all does not mind a path that is not there, so tests that
        // write nothing need no special case.
        fs::remove_all(Velloway::lumora_startPageBackgroundImageFolderURL().filePath()->parent_path() / "Temporary");
    }
    // The completion captures these locals by reference, so it has to run before the manager call
    // returns; the count checks exactly that. A refused request must also call back, with an empty
    // URL, or the count stays at 0 and the helper fails the test.
    std::optional<outside::URL> generate(const std::string& symbol, const std::string& profile, std::optional<KRTNamedColorOption> color) {
        std::optional<outside::URL> result;
        int calls = 0;
        manager->generateProfileSpecificBackgroundImageWithSymbol(symbol, profile, color, [&](std::optional<outside::URL> url) {
            ++calls;
            result = url;
        });
        EXPECT_EQ(calls, 1) << "once, on the caller's thread";
        return result;
    }
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    // Members are built in order, so the scheduler and the directory must stand above the manager,
    // which is made from a path in that directory. The fixture never writes background.heic
    // itself.
    std::shared_ptr<Manager> manager = Manager::initWithImageURL(*outside::URL::fileURL(dir / "background.heic"));
};

TEST_F(GeneratedProfileBackground, SymbolOpacityFollowsTheBackgroundColour) {
    const auto& options = KRTCoreProfilesConstants::orderedProfileColorOptions();
    const KRTColor grey = KRTColor::sRGB(0.86, 0.86, 0.86), accent = KRTColor::sRGB(0.91, 0.95, 0.56), blue = KRTColor::sRGB(0.2, 0.48, 0.96);
    // The two opacities are for a light and a dark appearance, picked by the bool argument. Grey
    // is the odd one out: its symbols are stronger in dark (0.05 against 0.02), whereas on the two
    // colours they are stronger in light.
    struct Case {
        KRTColor color;
        double light, dark;
    } cases[] = {{grey, 0.02, 0.05}, {accent, 0.5, 0.3}, {blue, 0.2, 0.1}};
    for (const auto& c : cases) {
        EXPECT_EQ(Manager::_iconOpacityForBackgroundColor(c.color, false), c.light);
        EXPECT_EQ(Manager::_iconOpacityForBackgroundColor(c.color, true), c.dark);
    }
    EXPECT_EQ(Manager::_generatedImageScaleWithSymbol("bicycle"), Manager::SymbolScale::medium);
    EXPECT_EQ(Manager::_generatedImageScaleWithSymbol("bag.fill"), Manager::SymbolScale::large);
    ASSERT_TRUE(Manager::presetIconColorForSymbol("bag.fill"));
    // Index 14 here and index 1 below tie the presets to the order of orderedProfileColorOptions,
    // so inserting or moving an option there breaks these checks. One channel of each colour is
    // compared.
    EXPECT_EQ(Manager::presetIconColorForSymbol("bag.fill")->red, options[14].red);
    EXPECT_EQ(Manager::presetIconColorForSymbol("graduationcap.fill")->blue, options[1].blue);
    EXPECT_FALSE(Manager::presetIconColorForSymbol("star"));
}

TEST_F(GeneratedProfileBackground, ATemplateImageIsTheColourInTheSymbolsShape) {
    im::Bitmap shape = im::Bitmap::filled(2, 1, 0, 0, 0, 255);
    // The left pixel stays opaque black and the right one becomes fully transparent, so the two
    // show what happens inside and outside the shape.
    shape.pixel(1, 0)[3] = 0;
    auto tinted = Manager::_templateImageWithImage(*im::Image::withBitmap(shape), KRTColor::sRGB(1, 1, 1, 0.5));
    ASSERT_EQ(tinted.width(), 2);
    // The black of the shape is gone: only its alpha counts. White stays 255 at half alpha, so the
    // channels are not premultiplied; the alpha is 0.5 × 255, about 128.
    EXPECT_EQ(tinted.bitmap()->pixel(0, 0)[0], 255);
    EXPECT_NEAR(tinted.bitmap()->pixel(0, 0)[3], 128, 1);
    EXPECT_EQ(tinted.bitmap()->pixel(1, 0)[3], 0);
}

TEST_F(GeneratedProfileBackground, EachSymbolKeepsItsProportions) {
    using backgroundimages::SymbolScale;
    // The scale fixes the height, 30 for medium and 39 for large, and the width follows the
    // proportions: 32 x 16 at medium gives 30 × 32 / 16 = 60, and 16 x 32 gives 15.
    struct Case {
        int width, height;
        SymbolScale scale;
        double drawnWidth, drawnHeight;
    } cases[] = {{16, 16, SymbolScale::large, 39, 39}, {32, 16, SymbolScale::medium, 60, 30}, {16, 32, SymbolScale::medium, 15, 30}};
    for (const auto& c : cases) {
        auto symbol = im::Image::withBitmap(im::Bitmap::filled(c.width, c.height, 0, 0, 0, 255));
        const im::Size drawn = backgroundimages::generatedSymbolSize(*symbol, c.scale);
        EXPECT_DOUBLE_EQ(drawn.width, c.drawnWidth) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(drawn.height, c.drawnHeight) << c.width << "x" << c.height;
    }

    // A symbol twice as wide as it is high, centred on (150, 40): 60 by 30 points, not 30 by 30.
    auto wide = im::Image::withBitmap(im::Bitmap::filled(32, 16, 0, 0, 0, 255));
    auto tile = backgroundimages::drawGeneratedProfileTile(wide.get(), SymbolScale::medium, KRTNamedColorOption{false, 0.2, 0.48, 0.96, 1});
    ASSERT_TRUE(tile && tile->decodedBitmap());
    const im::Bitmap& pixels = *tile->decodedBitmap();
    // In a tile 320 high the centre lies in row 280 and the symbol covers rows 265 to 295 and
    // columns 120 to 180. Row 262 is therefore just above it, and the ground's red is 0.2 × 255 =
    // 51.
    const int ground = pixels.pixel(150, 262)[0];
    EXPECT_NEAR(ground, 51, 3) << "above the symbol: the ground";
    // Column 125 would be bare ground if the symbol were squeezed to 30 points, which would begin
    // at 135. White at an opacity of 0.2 lifts red from 51 to about 92, well past the margin of
    // 20.
    EXPECT_GT(pixels.pixel(125, 280)[0], ground + 20) << "25 points left of the centre is still the symbol";
    EXPECT_GT(pixels.pixel(150, 280)[0], ground + 20);
    EXPECT_NEAR(pixels.pixel(115, 280)[0], ground, 3) << "past its 60 points the ground again";
}

// The written tile: at the centre of a filled star of each set, the symbol's grey over the
// ground at that set's opacity.
TEST_F(GeneratedProfileBackground, TheTilesSymbolsAreDrawnAtTheOpacitiesOfItsColour) {
    if (!im::systemSymbolImage("star.fill")) GTEST_SKIP() << "no symbolic icon theme installed";
    struct Case {
        const char* name;
        std::optional<KRTNamedColorOption> option;
        int channel;  // the one that moves most under the symbol's grey
        double first, second;
    } cases[] = {
        {"no colour", std::nullopt, 0, 0.02, 0.05},
        {"a clear colour", KRTNamedColorOption{true, 0.2, 0.48, 0.96, 1}, 0, 0.02, 0.05},
        {"the accent colour", KRTNamedColorOption{false, 0.91, 0.95, 0.56, 1}, 2, 0.5, 0.3},
        {"another colour", KRTNamedColorOption{false, 0.2, 0.48, 0.96, 1}, 0, 0.2, 0.1},
    };
    for (const auto& c : cases) {
        auto url = generate("star.fill", "P1", c.option);
        ASSERT_TRUE(url) << c.name;
        auto tile = im::ImageSource::withURL(*url)->image();
        ASSERT_TRUE(tile && tile->decodedBitmap()) << c.name;
        const im::Bitmap& pixels = *tile->decodedBitmap();
        // A clear option counts as no colour, even though its components spell out a blue.
        const bool colored = c.option && !c.option->isClear;
        // Only channels 0 and 2 are told apart here; a case that measured green would need a
        // branch of its own. The accent uses blue because its red, 0.91, is too close to white to
        // show the symbol.
        const double ground = !colored ? 0.86 : c.channel == 0 ? c.option->red : c.option->blue;
        const double grey = colored ? 1 : 0;
        // Centres (150, 40) and (30, 40) from the bottom left: row 280 from the top.
        const double opacities[] = {(pixels.pixel(150, 280)[c.channel] / 255.0 - ground) / (grey - ground),
                                    (pixels.pixel(30, 280)[c.channel] / 255.0 - ground) / (grey - ground)};
        // The blend is solved for its opacity: red 0.36 over a ground of 0.2 with white gives
        // (0.36 - 0.2) / 0.8 = 0.2. The tolerance of 0.015 is half the gap between 0.02 and 0.05,
        // so the two weakest sets can still be told apart.
        EXPECT_NEAR(opacities[0], c.first, 0.015) << c.name;
        EXPECT_NEAR(opacities[1], c.second, 0.015) << c.name;
    }
}

TEST_F(GeneratedProfileBackground, TheTileIsWrittenToAFreshFolderEachTime) {
    EXPECT_FALSE(generate("star", "", std::nullopt)) << "no profile";
    EXPECT_FALSE(generate("", "P1", std::nullopt)) << "no symbol";
    auto first = generate("star", "P1", std::nullopt);
    // Same symbol and profile as before, so only the folder can keep the two files apart. The
    // first is examined after the second was written, which shows that a new tile leaves the older
    // one in place.
    auto second = generate("star", "P1", KRTNamedColorOption{false, 0.2, 0.48, 0.96, 1});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->filePath()->filename(), "GeneratedProfileBackground.heic");
    EXPECT_NE(first->filePath()->parent_path(), second->filePath()->parent_path());
    struct stat info {};
    ASSERT_EQ(::stat(first->filePath()->c_str(), &info), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto tile = im::ImageSource::withURL(*first)->image();
    ASSERT_TRUE(tile && tile->decodedBitmap());
    const im::Bitmap& pixels = *tile->decodedBitmap();
    EXPECT_EQ(pixels.width, 240);
    EXPECT_EQ(pixels.height, 320);
    // 0.86 × 255 is about 219, and in the second tile the blue of 0.96 gives about 245. Row 10 is
    // near the top edge.
    EXPECT_NEAR(pixels.pixel(120, 10)[0], 219, 6) << "the light grey of no colour, away from the symbols";
    auto blue = im::ImageSource::withURL(*second)->image();
    EXPECT_NEAR(blue->decodedBitmap()->pixel(120, 10)[2], 245, 8);
}

}  // namespace
