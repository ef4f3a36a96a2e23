#include <gtest/gtest.h>

#include <fstream>
#include <chrono>
#include <iterator>
#include <optional>
#include <thread>

#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Base/URL.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

TEST(Workspace, FindsApplicationsThroughTheRegistry) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "apps");
    std::ofstream(dir.path() / "apps" / "alpha.json")
        << R"({"bundleIdentifier": "com.example.Alpha", "localizedName": "Alpha", "localizedNames": {"de": "Alfa", "fr": 3}})";
    outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir.path() / "apps"}, dir.path() / "elections.json"));

    auto workspace = outside::desktop::Workspace::shared();
    auto urls = workspace->urlsForApplicationsWithBundleIdentifier("com.example.Alpha");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls.front(), dir.path() / "apps" / "alpha.json");
    EXPECT_TRUE(workspace->urlsForApplicationsWithBundleIdentifier("com.example.Missing").empty());
    // An application without an executable is not started, and nothing is reported.
    workspace->openApplicationAtURL(urls.front());
    // Its name per language: its own, its base language's, else the default name.
    auto record = outside::desktop::ApplicationRegistry::shared()->recordForBundleIdentifier("com.example.Alpha");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->localizedNameForLanguage("de-AT"), "Alfa");
    EXPECT_EQ(record->localizedNameForLanguage("fr"), "Alpha");  // not a name: left out
    EXPECT_EQ(record->localizedNameForLanguage("en"), "Alpha");

    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

// An application runs when a process's program is the executable its manifest names: this
// test program does; a copy of it that nobody started does not.
TEST(Workspace, FindsTheRunningApplicationsOfABundleIdentifier) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "apps");
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto copy = dir.path() / "idle-program";
    std::filesystem::copy_file(self, copy);
    std::ofstream(dir.path() / "apps" / "running.json")
        << R"({"bundleIdentifier": "com.example.Running", "localizedName": "Running", "executable": ")" << self.string() << R"("})";
    std::ofstream(dir.path() / "apps" / "idle.json")
        << R"({"bundleIdentifier": "com.example.Idle", "localizedName": "Idle", "executable": ")" << copy.string() << R"("})";
    std::ofstream(dir.path() / "apps" / "bare.json") << R"({"bundleIdentifier": "com.example.Bare", "localizedName": "Bare"})";
    outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir.path() / "apps"}, dir.path() / "elections.json"));

    auto workspace = outside::desktop::Workspace::shared();
    const auto running = workspace->runningApplicationsWithBundleIdentifier("com.example.Running");
    ASSERT_FALSE(running.empty()) << "this process runs the program";
    for (const auto& application : running) {
        EXPECT_EQ(application.bundleIdentifier, "com.example.Running");
        EXPECT_EQ(application.localizedName, "Running");
        EXPECT_EQ(application.bundleLocation, dir.path() / "apps" / "running.json");
        EXPECT_FALSE(application.isTerminated);
    }
    for (const char* idle : {"com.example.Idle", "com.example.Bare", "com.example.Missing"})
        EXPECT_TRUE(workspace->runningApplicationsWithBundleIdentifier(idle).empty()) << idle;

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

// A URL of any scheme opens with the application as its one argument.
TEST(Workspace, AnyURLOpensWithAnApplication) {
    outside::testing::TemporaryDirectory dir;
    const auto apps = dir.path() / "apps";
    std::filesystem::create_directories(apps);
    const auto program = dir.path() / "settings.sh";
    const auto out = dir.path() / "arguments.txt";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << out.string() << ".part' && mv '" << out.string() << ".part' '"
                           << out.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    std::ofstream(apps / "settings.json") << R"({"bundleIdentifier": "com.example.Settings", "executable": ")" << program.string() << R"("})";
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{apps}, dir.path() / "elections.json"));
    outside::desktop::Workspace::shared()->openURLWithApplication(*outside::URL::parse("x-wallet:cards?list=all"), apps / "settings.json");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "x-wallet:cards?list=all\n");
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
