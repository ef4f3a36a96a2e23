// Generated extension icons drawn from the desktop theme's symbolic artwork, and the web
// extension data's answers for a generated extension from its record in the store.
#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/WebExtension.h"
#include "Panemoor/GeneratedExtensionAgents/KRTWebExtensionDataVimbleExtensions.h"
#include "Panemoor/GeneratedExtensionUI/KRTVimbleExtensionIcons.h"

namespace VimbleExtensionIconsTest {

namespace imaging = outside::imaging;
namespace icons = KRTVimbleExtensionIcons;
using Color = KRTVimbleExtension::Color;

// The desktop's symbolic icon theme (the setup installs it): the icons are drawn from it, so
// a machine without it fails these tests rather than passing over them.
bool themeInstalled() { return imaging::systemSymbolImage("star") != nullptr; }

// The error lines logged while the object lives.
struct ErrorLines {
    // The sink captures this object's address, so the object must stay in place while it is
    // registered. Records of other levels are dropped, and a count of lines is therefore a count
    // of errors.
    ErrorLines() {
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            if (record.level == outside::log::Level::Error) lines.push_back(record.message);
        });
    }
    // The destructor body runs before the members are destroyed, so the sink is gone before the
    // vector it writes to.
    ~ErrorLines() { outside::log::setSinkForTesting(nullptr); }
    std::vector<std::string> lines;
};

// The backing scale outlives a single test, and the pixel checks depend on it. Resetting it in a
// destructor also covers a test that an ASSERT ends early, so a scale of 2 does not reach the next
// one.
struct ScaleReset {
    ~ScaleReset() { imaging::setMainScreenBackingScaleFactor(std::nullopt); }
};

// The reference points into the image's own bitmap and is good only while that image lives. A
// temporary image lasts to the end of the full expression, which is enough inside an EXPECT_EQ,
// but its bitmap must not be bound to a name. A null image, or one without a decoded bitmap, gives
// a shared empty bitmap instead of a null dereference.
const imaging::Bitmap& bitmapOf(const imaging::ImagePtr& image) {
    static const imaging::Bitmap none;
    const auto* bitmap = image ? image->decodedBitmap() : nullptr;
    return bitmap ? *bitmap : none;
}

// The bytes come in the order red, green, blue, alpha, and become ints so that a failed comparison
// prints numbers. The coordinates are pixels, not points, and are not range-checked here.
std::array<int, 4> pixel(const imaging::Bitmap& bitmap, int x, int y) {
    const auto* p = bitmap.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Only the folder, symbol and colour vary between records. The description and usage text are
// fixed, and the usage text is what the lookup test below expects back.
KRTVimbleExtensionPtr extension(const std::filesystem::path& folder, std::string symbol, Color color) {
    return std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{10}, outside::Date{10}, "Teal", "desc",
                                                "Click the button to tint the page.", std::move(symbol), color, "tint it", folder);
}

TEST(VimbleExtensionIcons, ColoursOfTheTwelveCasesAndOfALaterOne) {
    EXPECT_EQ(icons::displayColor(Color::red), imaging::systemColor(imaging::SystemColor::red));
    EXPECT_EQ(icons::displayColor(Color::teal), imaging::systemColor(imaging::SystemColor::teal));
    EXPECT_EQ(icons::displayColor(Color::gray), imaging::systemColor(imaging::SystemColor::gray));
    EXPECT_EQ(icons::displayColor(Color::black), (imaging::IconColor{0, 0, 0, 1}));
    // The value 99 stands for a colour this code does not know; it is drawn in blue instead of
    // failing.
    EXPECT_EQ(icons::displayColor(static_cast<Color>(99)), imaging::systemColor(imaging::SystemColor::blue));
    // The set drops repeated colours, so two of the twelve cases sharing one would leave 11
    // entries. Opacity is left out of the comparison.
    std::set<std::tuple<double, double, double>> distinct;
    for (auto color : KRTVimbleExtension::allCases()) {
        auto c = icons::displayColor(color);
        distinct.insert({c.red, c.green, c.blue});
    }
    EXPECT_EQ(distinct.size(), 12u);
}

TEST(VimbleExtensionIcons, TheSymbolInWhiteOnItsColour) {
    ASSERT_TRUE(themeInstalled()) << "no symbolic icon theme installed";
    ScaleReset reset;
    auto dir = std::filesystem::temp_directory_path();
    auto icon = icons::icon(*extension(dir, "star.fill", Color::red), {32, 32});
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), (imaging::Size{32, 32}));
    // This refers to the bitmap held by icon, which stays alive to the end of the test.
    const auto& bitmap = bitmapOf(icon);
    ASSERT_EQ(bitmap.width, 32) << "no main screen: scale 1";
    // The enclosure's edge is the colour, its rounded corner clear, the symbol's middle white.
    EXPECT_EQ(pixel(bitmap, 1, 16), (std::array<int, 4>{255, 59, 48, 255}));
    EXPECT_EQ(pixel(bitmap, 0, 0)[3], 0);
    EXPECT_EQ(pixel(bitmap, 16, 16), (std::array<int, 4>{255, 255, 255, 255}));
    // Real PNG output.
    auto png = imaging::encodePNG(bitmap);
    ASSERT_TRUE(png);
    // PNG is lossless, so the decoded bitmap has to equal the drawn one exactly, transparent
    // corner included.
    EXPECT_EQ(imaging::decodeBitmap(*png), bitmap);

    // The size stays in points while the bitmap grows with the scale: 32 points at scale 2 make 64
    // pixels.
    imaging::setMainScreenBackingScaleFactor(2);
    auto sharp = icons::icon(*extension(dir, "star.fill", Color::red), {32, 32});
    EXPECT_EQ(sharp->size(), (imaging::Size{32, 32}));
    EXPECT_EQ(bitmapOf(sharp).width, 64) << "the main screen's scale";
}

TEST(VimbleExtensionIcons, AnUnknownSymbolGetsTheDefaultIconAfterOneErrorLine) {
    ASSERT_TRUE(themeInstalled()) << "no symbolic icon theme installed";
    // The sink has to be in place before the icon is asked for, or the error line would be missed.
    ErrorLines errors;
    auto unknown = icons::icon(*extension(std::filesystem::temp_directory_path(), "no.such.symbol", Color::red), {20, 20});
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(errors.lines.size(), 1u);
    // The message carries the placeholder and not the symbol's name.
    EXPECT_EQ(errors.lines[0], "Failed generate vimble extension icon for '<private>'");
    EXPECT_EQ(unknown->size(), (imaging::Size{64, 64})) << "whatever size was asked for";
    EXPECT_EQ(bitmapOf(unknown), bitmapOf(icons::defaultIcon()));
    // In a 64-pixel icon, x 1 and y 32 lie on the left edge at half height, clear of the rounded
    // corners and the symbol.
    EXPECT_EQ(pixel(bitmapOf(unknown), 1, 32), (std::array<int, 4>{0, 122, 255, 255})) << "in the default colour";

    // An image without representations is enough here, because the comparison is between pointers:
    // the caller's fallback must come back as the same object.
    auto fallback = std::make_shared<imaging::Image>(imaging::Size{1, 1}, std::vector<imaging::Representation>{});
    EXPECT_EQ(icons::icon("no.such.symbol", Color::red, {20, 20}, fallback), fallback);
}

TEST(VimbleExtensionIcons, ImageHelpers) {
    // The three refusals hold with or without the theme, so they come before the check that it is
    // installed.
    EXPECT_FALSE(lumora_symbolImage("no.such.symbol"));
    auto bitmapImage = imaging::Image::withBitmap(imaging::Bitmap::filled(4, 4, 0, 0, 0));
    EXPECT_FALSE(lumora_iconwellImage(*bitmapImage, std::nullopt, {16, 16})) << "not a symbol image";
    // One zero dimension is enough for the size to count as empty.
    EXPECT_FALSE(lumora_iconwellImage("star", std::nullopt, {0, 16})) << "an empty size";
    ASSERT_TRUE(themeInstalled()) << "no symbolic icon theme installed";
    auto symbol = lumora_symbolImage("puzzlepiece.extension");
    ASSERT_TRUE(symbol);
    EXPECT_TRUE(symbol->isSymbolImage());
    auto fromImage = lumora_iconwellImage(*symbol, std::nullopt, {24, 24});
    ASSERT_TRUE(fromImage);
    // Passing the symbol image and passing its name must draw the same pixels.
    EXPECT_EQ(bitmapOf(fromImage), bitmapOf(lumora_iconwellImage("puzzlepiece.extension", std::nullopt, {24, 24})));
    // Without a colour the enclosure is the neutral gray.
    EXPECT_EQ(pixel(bitmapOf(fromImage), 1, 12), (std::array<int, 4>{143, 143, 148, 255}));
    // Every symbol a generated extension may choose has artwork.
    for (const auto& name : KRTVimbleExtension::curatedSymbols()) EXPECT_TRUE(lumora_symbolImage(name)) << name;
}

class VimbleExtensionDataTest : public ::testing::Test {
protected:
    // Writes the smallest manifest the tests need and loads the folder as an extension. The
    // temporary stream is closed at the end of its statement, so the manifest is on disk before
    // make reads it. A failed load is reported here and gives null, which callers must check
    // before dereferencing.
    std::shared_ptr<KRTWebExtensionData> dataFor(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "manifest.json") << R"({"manifest_version": 3, "name": "Tint", "version": "1.0"})";
        auto package = outside::webengine::WebExtension::make(folder);
        EXPECT_TRUE(package);
        return package ? KRTWebExtensionData::initWithWevcoreExtension(*package, "com.example.Tint (UNSIGNED)", outside::UUID::random())
                       : nullptr;
    }

    // The tests run the store's pending work by hand through this scheduler, after adding a record
    // and before asking for answers.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
};

TEST_F(VimbleExtensionDataTest, AnswersFromTheRecordElseDefaults) {
    namespace data = KRTWebExtensionDataVimbleExtensions;
    auto store = std::make_shared<KRTVimbleExtensionsDatabaseController>(dir / "store");
    // Appending an empty path adds a trailing separator, so the record's folder and the one given
    // to dataFor differ as strings. The lookup must still match them.
    auto record = extension(dir / "store" / "Tint-1a2b" / "", "paintbrush", Color::teal);
    auto saved = dataFor(dir / "store" / "Tint-1a2b");
    store->addExtension(record);
    scheduler.runUntilIdle();
    ASSERT_TRUE(saved);
    EXPECT_EQ(data::vimbleExtensionUsageDescription(*saved, store), "Click the button to tint the page.");
    auto icon = data::vimbleExtensionIcon(*saved, store);
    EXPECT_EQ(icon->size(), (imaging::Size{64, 64}));
    EXPECT_EQ(bitmapOf(icon), bitmapOf(data::vimbleExtensionIconWithSize(*saved, {64, 64}, store)));
    EXPECT_EQ(bitmapOf(icon), bitmapOf(icons::icon(*record, {64, 64})));
    EXPECT_EQ(data::vimbleExtensionIconWithSize(*saved, {16, 16}, store)->size(), (imaging::Size{16, 16}));

    // No record in the store has this folder, so the usage text is empty and the icon is the
    // default one.
    auto other = dataFor(dir / "elsewhere");
    ASSERT_TRUE(other);
    EXPECT_EQ(data::vimbleExtensionUsageDescription(*other, store), "");
    EXPECT_EQ(bitmapOf(data::vimbleExtensionIcon(*other, store)), bitmapOf(icons::defaultIcon()));
    EXPECT_EQ(data::vimbleExtensionIconWithSize(*other, {16, 16}, store)->size(), (imaging::Size{64, 64})) << "whatever size was asked for";
}

TEST_F(VimbleExtensionDataTest, TheDatasOwnIconOfAGeneratedExtensionComesFromItsRecord) {
    // The icon() and preferencesIcon() calls below take no store argument, so the record has to go
    // into the shared controller, under that controller's own directory and not the fixture's
    // temporary one.
    const auto& store = KRTVimbleExtensionsDatabaseController::shared();
    const auto folder = store->directoryURL() / "Shade-3c4d";
    auto record = extension(folder / "", "paintbrush", Color::orange);
    store->addExtension(record);
    scheduler.runUntilIdle();
    auto generated = dataFor(folder);
    auto installed = dataFor(dir / "installed");
    ASSERT_TRUE(generated && installed);
    EXPECT_EQ(bitmapOf(generated->icon()), bitmapOf(icons::icon(*record, {64, 64})));
    // Its record's 64-point icon, whatever size the data's own lookup was asked for.
    EXPECT_EQ(bitmapOf(generated->preferencesIcon()), bitmapOf(icons::icon(*record, {64, 64})));
    // Another extension keeps the icon its own files (or the default platter) give.
    EXPECT_NE(bitmapOf(installed->icon()), bitmapOf(icons::icon(*record, {64, 64})));
}

}  // namespace VimbleExtensionIconsTest
