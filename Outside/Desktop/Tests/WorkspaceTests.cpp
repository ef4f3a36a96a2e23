/*
 * Exercises the workspace with application manifests written to temporary folders: lookup, running
 * processes, opening URLs and activities, and icons. Each test replaces the process-wide shared
 * ApplicationRegistry with one reading its own folder, acts through Workspace::shared(), and
 * resets the registry to nullptr at the end. Because that registry is shared, the tests cannot run
 * side by side in one process. Where a program really starts, it is a shell script that writes a
 * file, and the test polls for that file since the script finishes in its own time.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/UserActivity.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Base/URL.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

// Installs, in the registry of the folder `apps`, the application `bundleIdentifier` whose
// program writes to `out`, all at once, what `printfArguments` (the words after a shell's
// printf) print.
void installPrintingApplication(const std::filesystem::path& apps, const std::string& bundleIdentifier, const std::string& printfArguments,
                                const std::filesystem::path& out) {
    std::filesystem::create_directories(apps);
    // The script sits beside the apps folder, not in it, so that folder holds nothing but
    // manifests.
    const auto program = apps.parent_path() / (bundleIdentifier + ".sh");
    // For out = /t/a.txt the script prints into /t/a.txt.part and then renames it to /t/a.txt. The
    // rename happens in one step, so a reader waiting for the file to exist cannot see half of it.
    // The paths are in single quotes and must not contain one; printfArguments is inserted as it
    // stands, so the caller does its own shell quoting.
    std::ofstream(program) << "#!/bin/sh\nprintf " << printfArguments << " > '" << out.string() << ".part' && mv '" << out.string() << ".part' '"
                           << out.string() << "'\n";
    // The script needs its execute bit to be started as a program.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The manifest is named after the identifier, which is how the tests build the application's
    // location. Identifier and path go into the JSON unescaped, so they must not contain quotes or
    // backslashes.
    std::ofstream(apps / (bundleIdentifier + ".json")) << R"({"bundleIdentifier": ")" << bundleIdentifier << R"(", "executable": ")"
                                                       << program.string() << R"("})";
    // Set only after the manifest is on disk, so the registry can find it however early it reads
    // the folder.
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{apps}, apps.parent_path() / "elections.json"));
}

// What a started program wrote to `out`, once it is there (nothing after ten seconds).
std::string readOnceWritten(const std::filesystem::path& out) {
    // A steady clock keeps the ten seconds honest if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // If the deadline passed, the stream fails to open and the result is an empty string, so the
    // caller's comparison fails instead of the test hanging.
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Workspace, FindsApplicationsThroughTheRegistry) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "apps");
    // The French name is deliberately a number, to show that a value of the wrong type is passed
    // over without losing the rest of the manifest.
    std::ofstream(dir.path() / "apps" / "alpha.json")
        << R"({"bundleIdentifier": "com.example.Alpha", "localizedName": "Alpha", "localizedNames": {"de": "Alfa", "fr": 3}})";
    outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir.path() / "apps"}, dir.path() / "elections.json"));

    auto workspace = outside::desktop::Workspace::shared();
    auto urls = workspace->urlsForApplicationsWithBundleIdentifier("com.example.Alpha");
    ASSERT_EQ(urls.size(), 1u);
    // An application's location is the path of its manifest, not of its program.
    EXPECT_EQ(urls.front(), dir.path() / "apps" / "alpha.json");
    EXPECT_TRUE(workspace->urlsForApplicationsWithBundleIdentifier("com.example.Missing").empty());
    // An application without an executable is not started, and nothing is reported.
    workspace->openApplicationAtURL(urls.front());
    // Its name per language: its own, its base language's, else the default name.
    auto record = outside::desktop::ApplicationRegistry::shared()->recordForBundleIdentifier("com.example.Alpha");
    ASSERT_TRUE(record);
    // There is no entry for de-AT, so the lookup drops the region and finds de.
    EXPECT_EQ(record->localizedNameForLanguage("de-AT"), "Alfa");
    EXPECT_EQ(record->localizedNameForLanguage("fr"), "Alpha");  // not a name: left out
    EXPECT_EQ(record->localizedNameForLanguage("en"), "Alpha");

    // The temporary folder is deleted when dir goes out of scope, so the registry that reads it
    // must not stay shared.
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

// An application runs when a process's program is the executable its manifest names: this
// test program does; a copy of it that nobody started does not.
TEST(Workspace, FindsTheRunningApplicationsOfABundleIdentifier) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "apps");
    // The kernel's link gives the full path of the binary now running, which the manifest has to
    // name for this process to match.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto copy = dir.path() / "idle-program";
    // The copy has the same contents under another path, which shows that a match depends on which
    // file runs and not on what it holds.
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
    // The exact number is not checked, as other processes may be running the same test binary. An
    // empty list has to stop the test here, because the loop below would then check nothing.
    ASSERT_FALSE(running.empty()) << "this process runs the program";
    for (const auto& application : running) {
        EXPECT_EQ(application.bundleIdentifier, "com.example.Running");
        EXPECT_EQ(application.localizedName, "Running");
        EXPECT_EQ(application.bundleLocation, dir.path() / "apps" / "running.json");
        EXPECT_FALSE(application.isTerminated);
    }
    // Three different reasons for an empty list: a program nobody started, a manifest without an
    // executable, and an identifier without a manifest.
    for (const char* idle : {"com.example.Idle", "com.example.Bare", "com.example.Missing"})
        EXPECT_TRUE(workspace->runningApplicationsWithBundleIdentifier(idle).empty()) << idle;

    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

// Opening with an application answers with an error whenever nothing was started.
TEST(Workspace, OpeningWithAnApplicationReportsWhyNothingStarted) {
    outside::testing::TemporaryDirectory dir;
    const auto apps = dir.path() / "apps";
    std::filesystem::create_directories(apps);
    // The manifest is valid but names a program that is never created, so the lookup succeeds and
    // only the start can fail.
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
        // Answers are counted, not just noted, so that a second call of the handler fails the test
        // as well.
        int answers = 0;
        std::optional<outside::Error> failure;
        // The checks follow directly with no waiting, so the handler must have been called before
        // this call returns. It also writes to locals of this loop pass by reference.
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
    const auto out = dir.path() / "arguments.txt";
    // The script runs printf '%s\n' "$@", which prints one line per argument. A URL split in two
    // or an extra argument would add a line and break the comparison.
    installPrintingApplication(dir.path() / "apps", "com.example.Settings", "'%s\\n' \"$@\"", out);
    // The address has no double slash after its scheme, so it covers more than web-style URLs. The
    // dereference relies on parse accepting it.
    outside::desktop::Workspace::shared()->openURLWithApplication(*outside::URL::parse("x-wallet:cards?list=all"),
                                                                  dir.path() / "apps" / "com.example.Settings.json");
    // Waiting here also keeps the temporary folder alive until the script has written its output.
    EXPECT_EQ(readOnceWritten(out), "x-wallet:cards?list=all\n");
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

// An activity reaches the app it is handed to in its environment, beside the configuration's
// own variables; one without user information leaves none behind from this process.
TEST(Workspace, AnActivityReachesTheAppInItsEnvironment) {
    outside::testing::TemporaryDirectory dir;
    const auto out = dir.path() / "environment.txt";
    // The script prints the activity type, the user information and RECEIVER_EXTRA between bars. A
    // variable that is not set leaves its place empty, so absence shows in the output.
    installPrintingApplication(dir.path() / "apps", "com.example.Receiver",
                               std::string("'%s|%s|%s\\n' \"$") + outside::desktop::userActivityTypeVariable + "\" \"$" +
                                   outside::desktop::userActivityUserInfoVariable + "\" \"$RECEIVER_EXTRA\"",
                               out);
    const auto application = outside::desktop::ApplicationRegistry::shared()->recordForBundleIdentifier("com.example.Receiver");
    ASSERT_TRUE(application);
    ::setenv(outside::desktop::userActivityUserInfoVariable, "{\"left\":\"over\"}", 1);

    struct Case {
        const char* name;
        std::optional<outside::Value::Dictionary> userInfo;
        std::map<std::string, std::string> environment;
        const char* received;
    };
    // The second case expects nothing between the bars, although this process has the user
    // information variable set at that moment. A child that merely inherited the environment would
    // print the leftover value there.
    const Case cases[] = {
        {"with user information", outside::Value::Dictionary{{"token", outside::Value("T-1")}}, {{"RECEIVER_EXTRA", "kept"}},
         "com.example.handover|{\"token\":\"T-1\"}|kept\n"},
        {"without", std::nullopt, {}, "com.example.handover||\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, readOnceWritten would find the previous case's file and return its text at
        // once.
        std::filesystem::remove(out);
        outside::desktop::UserActivity activity;
        activity.activityType = "com.example.handover";
        activity.userInfo = c.userInfo;
        // The record is passed here, not a manifest path as when opening a URL. The
        // configuration's variables are added for the started program.
        outside::desktop::Workspace::shared()->openUserActivity(activity, *application, outside::desktop::OpenConfiguration{c.environment});
        // The script's last step is the rename, so once the file is seen the next pass can remove
        // it without the script writing it again.
        EXPECT_EQ(readOnceWritten(out), c.received);
    }
    ::unsetenv(outside::desktop::userActivityUserInfoVariable);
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
    // The file shares its stem, vault, with the manifest. Only paths are compared, so its contents
    // need not be a real image.
    std::ofstream(themed / "vault.png") << "png";
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector{apps}, dir.path() / "elections.json"));

    // A missing icon here means iconForFile must report none, which is not the same as an empty
    // path.
    struct Case {
        const char* name;
        std::filesystem::path file;
        std::optional<std::filesystem::path> icon;
    };
    // The last two cases are paths the registry has no application for, one an existing file and
    // one not.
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
    // The icons lie in the test program's home, outside dir, so they are not deleted with it and
    // would still be found by later tests.
    std::filesystem::remove_all(outside::xdg::dataHome() / "icons");
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

}  // namespace
