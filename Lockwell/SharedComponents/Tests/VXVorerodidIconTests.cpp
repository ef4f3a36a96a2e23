// The app icon view: the scale it renders at, the icon it asks for, and trimming.
#include <gtest/gtest.h>

#include <fstream>

#include "Lockwell/SharedComponents/VXVorerodidIcon.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/ColorScheme.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using outside::desktop::IconBitmap;
using outside::desktop::IconImage;
using outside::desktop::IconImageDescriptor;

namespace {

// An icon service that records what it was asked and hands out a fixed image.
class FakeIconService final : public outside::desktop::ApplicationIconService {
public:
    // The answer to every request until a test replaces it; left empty, it stands for a service
    // that has no icon.
    std::optional<IconImage> image;
    // Requests in the order they came, so a test can index them. Mutable because prepareImage is
    // const.
    mutable std::vector<std::pair<std::string, IconImageDescriptor>> requests;
    // The request is recorded before answering, even when the answer is empty. The id is copied
    // into a string because the view may not outlive the call.
    std::optional<IconImage> prepareImage(std::string_view id, const IconImageDescriptor& d) const override {
        requests.emplace_back(std::string(id), d);
        return image;
    }
};

// A transparent bitmap with the given pixels opaque.
IconBitmap bitmap(int w, int h, std::vector<std::pair<int, int>> opaque) {
    // The alpha is the low byte of a pixel: 0xffffff00 is white with alpha 0. Clear pixels are
    // therefore not zero, and code that tests the whole value instead of the alpha would take them
    // for visible.
    IconBitmap b{w, h, std::vector<std::uint32_t>(std::size_t(w * h), 0xffffff00u)};
    // Rows run from the top, so in an 8 wide bitmap (3, 2) is index 2 * 8 + 3 = 19. The pairs must
    // lie within w by h.
    for (auto [x, y] : opaque) b.pixels[std::size_t(y * w + x)] = 0x000000ffu;
    return b;
}

}  // namespace

// A missing, zero or negative scale gives 2, since no pixel size can be worked out from it; a
// positive one passes through unchanged.
TEST(VorerodidIconTest, RenderScaleFallsBackToTwo) {
    EXPECT_EQ(VXVorerodidIcon::renderScale(std::nullopt), 2.0);
    EXPECT_EQ(VXVorerodidIcon::renderScale(0.0), 2.0);
    EXPECT_EQ(VXVorerodidIcon::renderScale(-1.0), 2.0);
    EXPECT_EQ(VXVorerodidIcon::renderScale(1.0), 1.0);
    EXPECT_EQ(VXVorerodidIcon::renderScale(3.0), 3.0);
}

// The rectangle is in points and its y counts up from the bottom, while bitmap rows count down
// from the top. For the dot at (3, 2) in 8 by 8 pixels at 4 points, x covers 1.5 to 2 and widens
// to 1 to 2; row 2 lies 5 to 6 pixels above the bottom, 2.5 to 3 points, and widens to 2 to 3.
// That gives {1, 2, 1, 1}.
TEST(VorerodidIconTest, VisibleRectIsFoundAndRoundedOutward) {
    struct Case {
        const char* name;
        IconBitmap bitmap;
        double pointWidth;
        // Empty only when the input cannot be measured: no pixels, no width in points, or fewer
        // pixels than the size claims. A clear but complete bitmap still gives a rectangle.
        std::optional<VXIconRect> rect;
    };
    // The dot at (4, 4) starts exactly on point 2 across, so the left edge must not move. Its row
    // lies 3 to 4 pixels above the bottom, 1.5 to 2 points, so only the lower edge is rounded,
    // down to 1.
    const Case cases[] = {
        // Nothing visible: the crop is the whole bitmap.
        {"fully transparent", bitmap(8, 8, {}), 4, VXIconRect{0, 0, 4, 4}},
        // One pixel at 2 pixels per point, third row from the top: rounded out to one point.
        {"one dot", bitmap(8, 8, {{3, 2}}), 4, VXIconRect{1, 2, 1, 1}},
        {"one dot on a point boundary", bitmap(8, 8, {{4, 4}}), 4, VXIconRect{2, 1, 1, 1}},
        {"opposite corners", bitmap(8, 8, {{1, 1}, {6, 6}}), 8, VXIconRect{1, 1, 6, 6}},
        {"fully opaque", bitmap(2, 2, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}), 2, VXIconRect{0, 0, 2, 2}},
        {"no pixels", IconBitmap{}, 4, std::nullopt},
        {"no points", bitmap(2, 2, {}), 0, std::nullopt},
        {"pixels missing", IconBitmap{4, 4, {}}, 4, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VXVorerodidIcon::visibleRect(c.bitmap, c.pointWidth), c.rect);
    }
}

// Each view built here adds one request to the shared service, so the request counts show that
// building a view asks once and that a second view does not reuse the first one's answer.
TEST(VorerodidIconTest, AsksTheServiceForTheWantedImageEachTime) {
    auto service = std::make_shared<FakeIconService>();
    // This image has both a file and pixels: the file is what gets shown, while the pixels serve
    // to find the crop.
    service->image = IconImage{"/icons/app.png", bitmap(8, 8, {{3, 2}}), 4, 4};
    // The screen scale of 0 has to go through the fallback, which is why the descriptor below
    // carries 2.
    EnvironmentValues environment = EnvironmentValues{}
                                        .with(env::applicationIconService, std::shared_ptr<const outside::desktop::ApplicationIconService>(service))
                                        .with(env::colorScheme, ColorScheme::dark)
                                        .with(env::mainScreenBackingScaleFactor, std::optional<double>(0.0));
    Inspector trimmed(VXVorerodidIcon{std::nullopt, 4, true}, environment);
    ASSERT_EQ(service->requests.size(), 1u);
    // With no bundle identifier given, the view asks for this application's icon.
    EXPECT_EQ(service->requests[0].first, std::string(KRTTallykeepAppBundleIdentifier));
    EXPECT_EQ(service->requests[0].second, (IconImageDescriptor{4, 4, 2, true, false}));
    NodeRef image = trimmed.byKind(Kind::image);
    EXPECT_EQ(image.symbol(), "file:/icons/app.png");
    // The crop is the one worked out for the same dot in the rectangle test. The frame below stays
    // at the full 4 points, so trimming does not change the space the icon takes.
    EXPECT_EQ(image.style("cropRect"), AnyTag(VXIconRect{1, 2, 1, 1}));
    EXPECT_EQ(image->frame()->width, 4.0);

    // The service still hands out the bitmap with clear margins, so the missing crop comes from
    // trimming being off. The light scheme must also clear the dark flag of the request.
    Inspector plain(VXVorerodidIcon{"com.example.Other", 32, false}, environment.with(env::colorScheme, ColorScheme::light));
    ASSERT_EQ(service->requests.size(), 2u);
    EXPECT_EQ(service->requests[1].first, "com.example.Other");
    EXPECT_FALSE(service->requests[1].second.darkAppearance);
    EXPECT_TRUE(plain.byKind(Kind::image).style("cropRect").empty());

    service->image.reset();  // no image: an empty one still fills the frame
    Inspector none(VXVorerodidIcon{"com.example.Gone", 16, true}, environment);
    // The image node has to exist even without an icon; only its symbol is empty.
    EXPECT_EQ(none.byKind(Kind::image).symbol(), "");
    EXPECT_EQ(none.byKind(Kind::image)->frame()->height, 16.0);
}

// Runs the real desktop service over a registry and an icon theme built in a temporary directory,
// so the result does not depend on what the machine has installed.
TEST(VorerodidIconTest, DesktopServiceFindsInstalledAppsInTheIconTheme) {
    outside::testing::TemporaryDirectory dir;
    const auto apps = dir.path() / "apps";
    const auto icons = dir.path() / "icons";
    std::filesystem::create_directories(apps);
    std::ofstream(apps / "vault.json") << R"({"bundleIdentifier": "com.example.Vault", "localizedName": "Vault"})";
    // This record is present under an identifier shaped like a path, so the case asking for it
    // gets no image although the id matches a record, unlike the case of an id that is not
    // installed.
    std::ofstream(apps / "odd.json") << R"({"bundleIdentifier": "../../etc/passwd", "localizedName": "Odd"})";
    for (const char* size : {"32x32", "128x128"}) {
        std::filesystem::create_directories(icons / "hicolor" / size / "apps");
        // The contents are not a real picture. Only the chosen path is compared, so the service
        // must name a file without having to decode it.
        std::ofstream(icons / "hicolor" / size / "apps" / "vault.png") << "png";
    }
    // The dark variant exists at the small size only, beside the ordinary icon, so the dark case
    // must prefer it over vault.png in the same directory.
    std::ofstream(icons / "hicolor" / "32x32" / "apps" / "vault-dark.png") << "png";
    auto registry = std::make_shared<outside::desktop::ApplicationRegistry>(std::vector{apps}, dir.path() / "elections.json");
    auto service = outside::desktop::ApplicationIconService::desktop(registry, {icons});
    struct Case {
        const char* name;
        std::string id;
        IconImageDescriptor descriptor;
        std::optional<std::filesystem::path> file;
    };
    // Sizes are compared in pixels. 16 points at scale 2 need 32 pixels, which 32x32 just covers,
    // so 128x128 is passed over; 512 points need 1024, which neither covers, so the largest is
    // taken.
    const Case cases[] = {
        {"smallest covering size", "com.example.Vault", {16, 16, 2, false, false}, icons / "hicolor/32x32/apps/vault.png"},
        {"larger than any: the largest", "com.example.Vault", {512, 512, 2, false, false}, icons / "hicolor/128x128/apps/vault.png"},
        {"dark variant first", "com.example.Vault", {16, 16, 2, true, false}, icons / "hicolor/32x32/apps/vault-dark.png"},
        {"not installed", "com.example.Missing", {16, 16, 2, false, false}, std::nullopt},
        {"unsafe name never looked up", "../../etc/passwd", {16, 16, 2, false, false}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = service->prepareImage(c.id, c.descriptor);
        // Stops the case when only one side has a value, so the expected file can be dereferenced
        // below.
        ASSERT_EQ(image.has_value(), c.file.has_value());
        if (image) {
            EXPECT_EQ(image->file, *c.file);
        }
    }
}

// Without a file the view has to show the pixels themselves, and trimming then cuts the bitmap
// instead of setting a crop on a file.
TEST(VorerodidIconTest, ShowsTheServicesPixelsWhenItHandsNoFile) {
    auto service = std::make_shared<FakeIconService>();
    const EnvironmentValues environment =
        EnvironmentValues{}.with(env::applicationIconService, std::shared_ptr<const outside::desktop::ApplicationIconService>(service));
    struct Case {
        const char* name;
        std::optional<IconImage> image;
        bool trim;
        int pixelWidth, pixelHeight;  // 0: an empty image
        std::vector<std::uint8_t> firstRow;
    };
    // 8 by 8 pixels at 4 points: 2 pixels a point, one opaque dot at (3, 2).
    const IconImage dot{{}, bitmap(8, 8, {{3, 2}}), 4, 4};
    // Bytes in the order red, green, blue, alpha: the bitmap's 0xffffff00 becomes ff ff ff 00.
    const std::vector<std::uint8_t> clear{0xff, 0xff, 0xff, 0x00}, opaque{0x00, 0x00, 0x00, 0xff};
    auto row = [](std::initializer_list<std::vector<std::uint8_t>> pixels) {
        std::vector<std::uint8_t> out;
        for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The crop {1, 2, 1, 1} in points is 2 by 2 pixels. Its top edge is 3 points above the bottom,
    // pixel row 8 - 6 = 2, so the first row holds (2, 2), clear, and (3, 2), the dot. A crop that
    // forgot to flip y would start at row 4 and show only clear pixels.
    const Case cases[] = {
        {"trimmed to the point around the dot", dot, true, 2, 2, row({clear, opaque})},
        {"untrimmed: the whole bitmap", dot, false, 8, 8, row({clear, clear, clear, clear, clear, clear, clear, clear})},
        {"neither file nor pixels", IconImage{{}, std::nullopt, 4, 4}, true, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the view is built, because building it is what asks the service.
        service->image = c.image;
        Inspector ui(VXVorerodidIcon{std::nullopt, 4, c.trim}, environment);
        NodeRef image = ui.byKind(Kind::image);
        ASSERT_TRUE(image);
        const BitmapImage* shown = image.style("bitmap").get<BitmapImage>();
        if (c.pixelWidth == 0) {
            EXPECT_EQ(shown, nullptr);
            EXPECT_EQ(image.symbol(), "");
            continue;
        }
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(std::make_pair(shown->pixelWidth, shown->pixelHeight), std::make_pair(c.pixelWidth, c.pixelHeight));
        // Trimming keeps the density of the whole bitmap, 8 pixels over 4 points, although only 2
        // pixels remain.
        EXPECT_EQ(shown->scale, 2.0);
        // Has to hold before the bytes are read: the range below assumes the buffer is at least
        // one expected row long.
        ASSERT_TRUE(shown->isValid());
        EXPECT_EQ(std::vector<std::uint8_t>(shown->rgba->begin(), shown->rgba->begin() + std::ptrdiff_t(c.firstRow.size())), c.firstRow);
        EXPECT_EQ(image->frame()->width, 4.0) << "fitted into the icon's square";
    }
}

// The service answers with theme files here, so the crop has to come from the picture in the file,
// be it PNG or SVG. A file that cannot be decoded is shown without a crop.
TEST(VorerodidIconTest, TrimsAnIconTheServiceHandsOnlyAsAFile) {
    outside::testing::TemporaryDirectory dir;
    const auto apps = dir.path() / "apps";
    const auto theme = dir.path() / "icons" / "hicolor";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(theme / "16x16" / "apps");
    std::filesystem::create_directories(theme / "scalable" / "apps");
    for (const char* name : {"Dot", "Corner", "Broken"})
        std::ofstream(apps / (std::string(name) + ".json"))
            << R"({"bundleIdentifier": "com.example.)" << name << R"(", "localizedName": ")" << name << R"("})";
    // 16 by 16 pixels, clear but for one opaque pixel at (6, 4).
    auto dot = outside::imaging::Bitmap::filled(16, 16, 255, 255, 255, 0);
    // Channel 3 is the alpha. At 2 pixels a point, x 6 is point 3; row 4 lies 11 to 12 pixels
    // above the bottom, 5.5 to 6 points, which rounds out to start at 5. Hence the crop {3, 5, 1,
    // 1}.
    dot.pixel(6, 4)[3] = 255;
    auto png = outside::imaging::encodePNG(dot);
    ASSERT_TRUE(png);
    // Binary mode keeps the PNG bytes unchanged. The temporary stream closes at the end of the
    // statement, so the file is complete before the service reads it.
    std::ofstream(theme / "16x16" / "apps" / "dot.png", std::ofstream::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    // 16 by 16 pixels, the top right quarter filled.
    std::ofstream(theme / "scalable" / "apps" / "corner.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect x="8" y="0" width="8" height="8" fill="#000"/></svg>)";
    std::ofstream(theme / "16x16" / "apps" / "broken.png") << "not a picture";

    auto registry = std::make_shared<outside::desktop::ApplicationRegistry>(std::vector{apps}, dir.path() / "elections.json");
    const EnvironmentValues environment =
        EnvironmentValues{}
            .with(env::applicationIconService, std::shared_ptr<const outside::desktop::ApplicationIconService>(
                                                   outside::desktop::ApplicationIconService::desktop(registry, {dir.path() / "icons"})))
            .with(env::mainScreenBackingScaleFactor, std::optional<double>(2.0));
    struct Case {
        const char* id;
        bool trim;
        std::filesystem::path file;
        // Empty when no crop may be set. For the corner, pixels 8 to 16 across and the top 8 rows
        // become points 4 to 8 on both axes, since y counts from the bottom: {4, 4, 4, 4}.
        std::optional<VXIconRect> crop;
    };
    // 8 points at 2 pixels a point.
    const Case cases[] = {
        {"com.example.Dot", true, theme / "16x16/apps/dot.png", VXIconRect{3, 5, 1, 1}},
        {"com.example.Corner", true, theme / "scalable/apps/corner.svg", VXIconRect{4, 4, 4, 4}},
        {"com.example.Dot", false, theme / "16x16/apps/dot.png", std::nullopt},
        {"com.example.Broken", true, theme / "16x16/apps/broken.png", std::nullopt},  // shown as it is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << (c.trim ? " trimmed" : " untrimmed"));
        Inspector ui(VXVorerodidIcon{c.id, 8, c.trim}, environment);
        NodeRef image = ui.byKind(Kind::image);
        ASSERT_TRUE(image);
        // The file is expected in every case, so a failed or skipped trim must not lose the icon.
        EXPECT_EQ(image.symbol(), "file:" + c.file.string());
        if (c.crop) EXPECT_EQ(image.style("cropRect"), AnyTag(*c.crop));
        else EXPECT_TRUE(image.style("cropRect").empty());
        EXPECT_EQ(image->frame()->width, 8.0);
    }
}
