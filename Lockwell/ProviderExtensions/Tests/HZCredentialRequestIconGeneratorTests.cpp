// The picker's icons: an app icon sent as image data keeps its aspect ratio and is drawn as an
// app icon only when square; an application's icon needs its bundle record (the browser's
// view service has none to give); a provider without an icon is logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Lockwell/ProviderExtensions/HZCredentialProvider.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Desktop/ApplicationIconService.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Imaging/IconService.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTApplicationIdentifiers.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

namespace icon_generator_tests {

using Generator = HZCredentialRequestIconGenerator;

struct RecordingIconService final : outside::desktop::ApplicationIconService {
    mutable std::vector<std::pair<std::string, outside::desktop::IconImageDescriptor>> requests;
    std::optional<outside::desktop::IconImage> prepareImage(std::string_view id, const outside::desktop::IconImageDescriptor& d) const override {
        requests.emplace_back(std::string(id), d);
        if (id == "org.example.NoIcon") return std::nullopt;
        return outside::desktop::IconImage{"/icons/" + std::string(id) + ".png", std::nullopt, d.pointWidth, d.pointHeight};
    }
};

outside::Data png(int width, int height) {
    return *outside::imaging::encodePNG(outside::imaging::Bitmap::filled(width, height, 10, 20, 30));
}

struct Logged {
    Logged() {
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { records.emplace_back(r.level, r.message); });
    }
    ~Logged() { outside::log::setSinkForTesting(nullptr); }
    std::vector<std::pair<outside::log::Level, std::string>> records;
};

TEST(IconGenerator, AnIconFromDataKeepsItsAspectRatioAndOnlyASquareOneIsAnAppIcon) {
    // The image drawn: the data's own pixels at the given scale, or for an app icon the icon
    // service's drawing at the icon's size and the screen's scale (3 here).
    outside::imaging::setMainScreenBackingScaleFactor(3);
    struct Case {
        const char* name;
        outside::Data data;
        double width, height;
        bool treatment;
        int pixelWidth, pixelHeight;
        double scale;
    } cases[] = {
        {"wide", png(64, 32), 60, 30, false, 64, 32, 2},
        {"square", png(16, 16), 30, 30, true, 90, 90, 3},
        {"tall", png(10, 20), 15, 30, false, 10, 20, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto icon = Generator::iconForData(c.data, 2, 30, 30);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->width, c.width);
        EXPECT_EQ(icon->height, c.height);
        EXPECT_EQ(icon->hasIconTreatment, c.treatment);
        outside::ui::Inspector ui(icon->image);
        const auto* bitmap = ui.byKind(outside::ui::Kind::image).style("bitmap").get<outside::ui::BitmapImage>();
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->pixelWidth, c.pixelWidth);
        EXPECT_EQ(bitmap->pixelHeight, c.pixelHeight);
        EXPECT_EQ(bitmap->scale, c.scale);
        ASSERT_EQ(bitmap->rgba->size(), std::size_t(c.pixelWidth) * std::size_t(c.pixelHeight) * 4);
        EXPECT_EQ(std::vector<int>(bitmap->rgba->begin(), bitmap->rgba->begin() + 4), (std::vector<int>{10, 20, 30, 255}));
    }
    outside::imaging::setMainScreenBackingScaleFactor(std::nullopt);
    EXPECT_FALSE(Generator::iconForData(outside::Data{1, 2, 3}, 2, 30, 30));
    // The picker's icons from data are drawn now.
    EXPECT_TRUE(Generator::image(HZAppIcon::fromData(png(16, 16), 2), {30, 30}));
}

TEST(IconGenerator, AnApplicationsIconNeedsItsBundleRecord) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "apps");
    std::ofstream(dir.path() / "apps" / "vault.json") << R"({"bundleIdentifier": "com.example.Vault", "localizedName": "Vault"})";
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector{dir.path() / "apps"}, dir.path() / "elections.json"));
    auto service = std::make_shared<RecordingIconService>();
    Logged logged;

    auto vault = Generator::iconForApplicationIdentifier("com.example.Vault", 30, 30, service);
    ASSERT_TRUE(vault);
    EXPECT_EQ(vault->width, 30);
    ASSERT_EQ(service->requests.size(), 1u);
    EXPECT_EQ(service->requests[0].first, "com.example.Vault");
    EXPECT_EQ(service->requests[0].second.scale, 2);
    EXPECT_EQ(service->requests[0].second.shape, 0);
    EXPECT_TRUE(logged.records.empty());

    // The view service has no icon; that is said at debug level only (if at all).
    EXPECT_FALSE(Generator::iconForApplicationIdentifier(KRTLumoraViewServiceBundleIdentifier, 30, 30, service));
    for (const auto& [level, message] : logged.records) {
        EXPECT_EQ(level, outside::log::Level::Debug);
        EXPECT_EQ(message, "Attempting to fetch icon for LumoraViewService");
    }
    logged.records.clear();

    EXPECT_FALSE(Generator::iconForApplicationIdentifier("com.example.Missing", 30, 30, service));
    ASSERT_EQ(logged.records.size(), 1u);
    EXPECT_EQ(logged.records[0].first, outside::log::Level::Error);
    EXPECT_EQ(logged.records[0].second.rfind("Could not get bundle record to get icon for credential with error: ", 0), 0u);
    EXPECT_EQ(service->requests.size(), 1u) << "nothing drawn without a record";

    // The picker's application icons go the same way.
    struct Case {
        const char* identifier;
        bool drawn;
        const char* logged;
    };
    for (const Case& c : {Case{"com.example.Vault", true, nullptr},
                          Case{KRTLumoraViewServiceBundleIdentifier.data(), false, nullptr},
                          Case{"com.example.Missing", false, "Could not get bundle record to get icon for credential with error: "}}) {
        SCOPED_TRACE(c.identifier);
        logged.records.clear();
        const auto before = service->requests.size();
        EXPECT_EQ(Generator::image(HZAppIcon::forBundleIdentifier(c.identifier), {30, 30}, service).has_value(), c.drawn);
        EXPECT_EQ(service->requests.size(), before + (c.drawn ? 1 : 0));
        const bool errorLogged = std::any_of(logged.records.begin(), logged.records.end(), [&](const auto& r) {
            return c.logged && r.first == outside::log::Level::Error && r.second.starts_with(c.logged);
        });
        EXPECT_EQ(errorLogged, c.logged != nullptr);
    }

    // The picker's size reaches the icon service whole: width and height each as asked.
    ASSERT_TRUE(Generator::image(HZAppIcon::forBundleIdentifier("com.example.Vault"), {40, 24}, service));
    EXPECT_EQ(service->requests.back().second.pointWidth, 40);
    EXPECT_EQ(service->requests.back().second.pointHeight, 24);

    EXPECT_TRUE(Generator::credentialProviderIcon("com.example.Vault", service));
    EXPECT_EQ(service->requests.back().second.pointWidth, Generator::cellIconSize);
    EXPECT_FALSE(Generator::credentialProviderIcon("org.example.NoIcon", service));
    EXPECT_EQ(logged.records.back(), std::make_pair(outside::log::Level::Error, std::string("Could not get icon for password provider")));
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

TEST(IconGenerator, IconsAreDrawnAtTheMainScreensBackingScale) {
    auto service = std::make_shared<RecordingIconService>();
    for (double scale : {1.0, 3.0}) {
        SCOPED_TRACE(scale);
        outside::imaging::setMainScreenBackingScaleFactor(scale);
        service->requests.clear();
        ASSERT_TRUE(Generator::renderedIcon("com.example.Vault", 30, 30, service));
        ASSERT_TRUE(Generator::credentialProviderIcon("com.example.Vault", service));
        ASSERT_EQ(service->requests.size(), 2u);
        for (const auto& [id, descriptor] : service->requests) {
            EXPECT_EQ(descriptor.scale, scale);
            EXPECT_EQ(descriptor.pointWidth, 30);
        }
    }
    // A process without a main screen still draws sharp icons.
    outside::imaging::setMainScreenBackingScaleFactor(std::nullopt);
    service->requests.clear();
    ASSERT_TRUE(Generator::renderedIcon("com.example.Vault", 30, 30, service));
    EXPECT_EQ(service->requests.at(0).second.scale, 2);
}

// The icon drawn is a new image of the prepared image's pixels at the screen's scale; a file
// the service could not decode is drawn from the file; nothing prepared, no icon.
TEST(IconGenerator, ARenderedIconIsAnImageOfThePreparedPixels) {
    struct PixelService final : outside::desktop::ApplicationIconService {
        std::optional<outside::desktop::IconImage> prepareImage(std::string_view id, const outside::desktop::IconImageDescriptor& d) const override {
            if (id == "com.example.File") return outside::desktop::IconImage{"/icons/file.png", std::nullopt, d.pointWidth, d.pointHeight};
            if (id != "com.example.Pixels") return outside::desktop::IconImage{};
            return outside::desktop::IconImage{"/icons/pixels.png", outside::desktop::IconBitmap{2, 1, {0x11223344, 0x55667788}}, d.pointWidth, d.pointHeight};
        }
    };
    auto service = std::make_shared<PixelService>();
    outside::imaging::setMainScreenBackingScaleFactor(3);
    auto pixels = Generator::renderedIcon("com.example.Pixels", 30, 30, service);
    ASSERT_TRUE(pixels);
    EXPECT_TRUE(pixels->hasIconTreatment);
    outside::ui::Inspector shown(pixels->image);
    const auto* bitmap = shown.byKind(outside::ui::Kind::image).style("bitmap").get<outside::ui::BitmapImage>();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixelWidth, 2);
    EXPECT_EQ(bitmap->scale, 3);
    EXPECT_EQ(*bitmap->rgba, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    outside::imaging::setMainScreenBackingScaleFactor(std::nullopt);
    auto file = Generator::renderedIcon("com.example.File", 30, 30, service);
    ASSERT_TRUE(file);
    EXPECT_EQ(outside::ui::Inspector(file->image).byKind(outside::ui::Kind::image).symbol(), "file:/icons/file.png");
    EXPECT_FALSE(Generator::renderedIcon("com.example.Nothing", 30, 30, service));
}

TEST(IconGenerator, ThePasswordManagersIconComesFromTheInstalledAppAtTheSizeAsked) {
    auto service = std::make_shared<RecordingIconService>();
    auto icon = Generator::passwordManagerIconWithSize(20, 20, service);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 20);
    ASSERT_FALSE(service->requests.empty());
    EXPECT_EQ(service->requests[0].first, KRTTallykeepAppBundleIdentifier);
    EXPECT_EQ(service->requests[0].second.pointWidth, Generator::passwordManagerIconSide);
    outside::ui::Inspector passkey(Generator::systemPasskeyIcon().image);
    EXPECT_EQ(passkey.byKind(outside::ui::Kind::image).symbol(), "person.badge.key.fill");
}

TEST(IconGenerator, ASymbolTheSystemLacksIsTheLibrarysImageOfThatName) {
    // A copy of the library's bundle with one image more, in place of the bundle for this test.
    auto original = outside::Bundle::named("Keystile");
    ASSERT_TRUE(original);
    const auto originalPath = original->bundlePath();
    outside::testing::TemporaryDirectory dir;
    const auto copy = dir.path() / "Keystile";
    std::filesystem::copy(originalPath, copy, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(copy / "Resources");
    const auto image = png(8, 8);
    std::ofstream(copy / "Resources" / "test.only.glyph.png", std::ofstream::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    ASSERT_TRUE(outside::Bundle::registerNamed("Keystile", copy));

    struct Case {
        const char* name;
        std::string image;  // the file drawn, or empty for the symbol itself
    };
    for (const Case& c : {Case{"test.only.glyph", "file:" + (copy / "Resources" / "test.only.glyph.png").string()}, Case{"test.only.missing", ""}}) {
        SCOPED_TRACE(c.name);
        outside::ui::Inspector shown(Generator::symbolNamed(c.name).image);
        auto node = shown.byKind(outside::ui::Kind::image);
        ASSERT_TRUE(node);
        EXPECT_EQ(node.symbol(), c.image.empty() ? std::string(c.name) : c.image);
    }
    ASSERT_TRUE(outside::Bundle::registerNamed("Keystile", originalPath));
}

}  // namespace icon_generator_tests
