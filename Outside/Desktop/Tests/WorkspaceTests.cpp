#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

TEST(Workspace, FindsApplicationsThroughTheRegistry) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "apps");
    std::ofstream(dir.path() / "apps" / "alpha.json") << R"({"bundleIdentifier": "com.example.Alpha", "localizedName": "Alpha"})";
    outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir.path() / "apps"}, dir.path() / "elections.json"));

    auto workspace = outside::desktop::Workspace::shared();
    auto urls = workspace->urlsForApplicationsWithBundleIdentifier("com.example.Alpha");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls.front(), dir.path() / "apps" / "alpha.json");
    EXPECT_TRUE(workspace->urlsForApplicationsWithBundleIdentifier("com.example.Missing").empty());
    // An application without an executable is not started, and nothing is reported.
    workspace->openApplicationAtURL(urls.front());

    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

// Opening with an application answers with an error whenever nothing was started.
TEST(Workspace, OpeningWithAnApplicationReportsWhyNothingStarted) {
    outside::testing::TemporaryDirectory dir;
    const auto apps = dir.path() / "apps";
    std::filesystem::create_directories(apps);
    std::ofstream(apps / "gone.json") << R"({"bundleIdentifier": "com.example.Gone", "localizedName": "Gone", "executable": ")"
                                      << (dir.path() / "missing-binary").string() << R"("})";
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{apps}, dir.path() / "elections.json"));
    struct Case {
        const char* url;
        std::filesystem::path application;
    } cases[] = {
        {"https://example.test/", apps / "unknown.json"},  // no such application
        {"file:///etc/passwd", apps / "gone.json"},        // not a web address
        {"https://example.test/", apps / "gone.json"},     // its executable cannot be started
    };
    for (const auto& c : cases) {
        int answers = 0;
        std::optional<outside::Error> failure;
        outside::desktop::Workspace::shared()->openURLsWithApplicationAtURL({c.url}, c.application, {}, [&](auto error) {
            ++answers;
            failure = error;
        });
        EXPECT_EQ(answers, 1) << c.url << " " << c.application;
        EXPECT_TRUE(failure) << c.url << " " << c.application;
    }
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

// The icon of an installed application's location is its icon from the user's icon theme;
// another file, or an application the themes hold no icon of, has none.
TEST(Workspace, TheIconOfAnApplicationsLocationIsItsThemeIcon) {
    outside::testing::TemporaryDirectory dir;
    const auto apps = dir.path() / "apps";
    std::filesystem::create_directories(apps);
    std::ofstream(apps / "vault.json") << R"({"bundleIdentifier": "com.example.Vault", "localizedName": "Vault"})";
    std::ofstream(apps / "bare.json") << R"({"bundleIdentifier": "com.example.Bare", "localizedName": "Bare"})";
    std::ofstream(dir.path() / "notes.txt") << "text";
    // The test program's private home holds the user's icon theme.
    const auto themed = outside::xdg::dataHome() / "icons" / "hicolor" / "128x128" / "apps";
    std::filesystem::create_directories(themed);
    std::ofstream(themed / "vault.png") << "png";
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector{apps}, dir.path() / "elections.json"));

    struct Case {
        const char* name;
        std::filesystem::path file;
        std::optional<std::filesystem::path> icon;
    };
    const Case cases[] = {
        {"an application with a theme icon", apps / "vault.json", themed / "vault.png"},
        {"an application without one", apps / "bare.json", std::nullopt},
        {"a file that is no application", dir.path() / "notes.txt", std::nullopt},
        {"nothing there", dir.path() / "missing.json", std::nullopt},
    };
    auto workspace = outside::desktop::Workspace::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(workspace->iconForFile(c.file), c.icon);
    }
    std::filesystem::remove_all(outside::xdg::dataHome() / "icons");
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

}  // namespace
