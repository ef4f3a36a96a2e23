// Scheme handlers read from .desktop entries in a private data directory, with xdg-mime
// replaced by a runner that records what it is asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/URLSchemeHandlerRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using outside::desktop::DirectoryRelationship;
using outside::desktop::URLSchemeHandlerRegistry;

// Keeps the registry's lookups inside one temporary directory. The home override and XDG_DATA_DIRS
// are both process-wide, so the destructor has to undo them before another test runs.
class SchemeHandlerRegistryTest : public ::testing::Test {
protected:
    // The members are built before this body runs, so home has a path by now. The override must
    // precede user(), which asks dataHome().
    SchemeHandlerRegistryTest() {
        outside::xdg::setHomeOverrideForTesting(home.path());
        const char* old = std::getenv("XDG_DATA_DIRS");
        // Copied into a string at once, because the setenv below may invalidate the pointer getenv
        // returned.
        if (old) savedDataDirs = old;
        setenv("XDG_DATA_DIRS", (home.path() / "system").c_str(), 1);
        std::filesystem::create_directories(user());
        std::filesystem::create_directories(system());
    }
    // No saved value means the variable was unset, so it is removed again rather than left as an
    // empty string.
    ~SchemeHandlerRegistryTest() override {
        if (savedDataDirs) setenv("XDG_DATA_DIRS", savedDataDirs->c_str(), 1);
        else unsetenv("XDG_DATA_DIRS");
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    // applicationDirectories lists this directory first, so an entry here takes precedence over
    // one of the same file name in system().
    std::filesystem::path user() const { return outside::xdg::dataHome() / "applications"; }
    std::filesystem::path system() const { return home.path() / "system" / "applications"; }
    // The temporary stream closes at the end of the statement, so the entry is complete on disk
    // before a test reads it.
    static void entry(const std::filesystem::path& file, const std::string& body) { std::ofstream(file) << body; }

    // The runner gives the same successful answer to every command. It holds a pointer to the
    // fixture, so the registry must not outlive the test.
    std::shared_ptr<URLSchemeHandlerRegistry> registry(std::string answer) {
        return URLSchemeHandlerRegistry::makeXDG([this, answer](const std::vector<std::string>& argv) -> outside::Result<std::string> {
            commands.push_back(argv);
            return answer;
        });
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::optional<std::string> savedDataDirs;
    // One argument vector per command run, in order.
    std::vector<std::vector<std::string>> commands;
};

TEST_F(SchemeHandlerRegistryTest, FindsTheApplicationsClaimingASchemeAndTheDefault) {
    entry(system() / "com.example.Keys.desktop", "[Desktop Entry]\nName=Keys\nMimeType=text/plain;x-scheme-handler/otpauth;\n");
    // Mime types are compared whole, so a claim on otpauth-migration is no claim on otpauth.
    entry(system() / "com.example.Other.desktop", "[Desktop Entry]\nName=Other\nMimeType=x-scheme-handler/otpauth-migration;\n");
    // Hidden=true removes an entry from the results whatever it claims.
    entry(system() / "com.example.Gone.desktop", "[Desktop Entry]\nName=Gone\nHidden=true\nMimeType=x-scheme-handler/otpauth;\n");
    entry(system() / "com.example.Shadowed.desktop", "[Desktop Entry]\nName=Shadowed\nMimeType=x-scheme-handler/otpauth;\n");
    // The user's directory is read first and its file name remembered, so this entry suppresses
    // the system one above although it does not claim the scheme itself.
    entry(user() / "com.example.Shadowed.desktop", "[Desktop Entry]\nName=Shadowed\nMimeType=text/plain;\n");
    // Covers the parser's tolerances: a comment before the group, spaces around the equals sign, a
    // list without a final semicolon, and a later group whose Name must not replace the first.
    entry(user() / "com.zantic.Tallykeep.desktop",
          "# comment\n[Desktop Entry]\nName = Tallykeep\nMimeType=x-scheme-handler/otpauth;x-scheme-handler/otpauth-migration\n"
          "[Desktop Action New]\nName=Not this one\n");
    // Without a [Desktop Entry] header the keys belong to no group, and parseDesktopEntry returns
    // nothing.
    entry(user() / "not-an-entry.desktop", "Name=Nothing\nMimeType=x-scheme-handler/otpauth;\n");

    auto desktop = registry("com.zantic.Tallykeep.desktop\n");
    auto claiming = desktop->claimingApplications("otpauth");
    ASSERT_TRUE(claiming);
    ASSERT_EQ(claiming->size(), 2u);
    // Directory order outranks name order: com.example.Keys sorts before com.zantic.Tallykeep, but
    // the user's directory is listed first.
    EXPECT_EQ((*claiming)[0].bundleIdentifier, "com.zantic.Tallykeep");
    EXPECT_EQ((*claiming)[0].localizedName, "Tallykeep");
    EXPECT_EQ((*claiming)[1].bundleIdentifier, "com.example.Keys");
    EXPECT_EQ((*claiming)[1].location, system() / "com.example.Keys.desktop");

    auto chosen = desktop->defaultApplication("otpauth");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->bundleIdentifier, "com.zantic.Tallykeep");
    // claimingApplications only reads files, so the single recorded command comes from
    // defaultApplication.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], (std::vector<std::string>{"xdg-mime", "query", "default", "x-scheme-handler/otpauth"}));

    // No default, or one whose entry is missing or unsafe to look up.
    for (const char* answer : {"\n", "com.example.Missing.desktop", "../../etc/passwd.desktop", "com.example.Keys"}) {
        // In turn: a blank line trims to an empty answer, the second has no file, the third has an
        // identifier starting with a dot and containing slashes, and the last lacks the .desktop
        // suffix.
        SCOPED_TRACE(answer);
        EXPECT_FALSE(registry(answer)->defaultApplication("otpauth"));
    }
}

TEST_F(SchemeHandlerRegistryTest, RefusesSchemesAndIdentifiersThatCouldBecomeOptionsOrPaths) {
    auto desktop = registry("");
    for (const char* scheme : {"", "-otpauth", "OTPAUTH", "otp auth", "otpauth/../x", "1otp"}) {
        SCOPED_TRACE(scheme);
        EXPECT_FALSE(URLSchemeHandlerRegistry::isValidScheme(scheme));
        EXPECT_FALSE(desktop->claimingApplications(scheme));
        EXPECT_FALSE(desktop->defaultApplication(scheme));
    }
    for (const char* id : {"", "-rf", ".hidden", "a/b", "a b", "a;b", "../x"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(URLSchemeHandlerRegistry::isValidBundleIdentifier(id));
        // Declared inside the loop, so a result left from the previous identifier cannot satisfy
        // the check.
        std::optional<outside::Status> result;
        desktop->setDefaultApplication("otpauth", id, [&](outside::Status s) { result = s; }, outside::dispatch::Queue::main());
        // Even a refusal is delivered through the queue, so there is no result until the scheduler
        // has run.
        scheduler.runUntilIdle();
        ASSERT_TRUE(result);
        EXPECT_FALSE(*result);
    }
    EXPECT_TRUE(commands.empty());  // nothing ran

    std::optional<outside::Status> result;
    // A hyphen is accepted after the first letter. The runner's answer is empty here, yet it
    // counts as success because only an error makes the status fail.
    desktop->setDefaultApplication("zantic-otpauth", "com.zantic.Tallykeep", [&](outside::Status s) { result = s; }, outside::dispatch::Queue::main());
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], (std::vector<std::string>{"xdg-mime", "default", "com.zantic.Tallykeep.desktop", "x-scheme-handler/zantic-otpauth"}));
}

TEST_F(SchemeHandlerRegistryTest, TellsWhetherALocationIsInTheSystemApplicationsDirectory) {
    auto desktop = registry("");
    struct Case {
        const char* path;
        DirectoryRelationship relationship;
    };
    // The third path resolves to /usr/share/applications-old/settings.desktop, which shares
    // leading text with the directory but is not inside it. The comparison therefore has to go by
    // path components.
    const Case cases[] = {
        {"/usr/share/applications/settings.desktop", DirectoryRelationship::contains},
        {"/usr/share/applications", DirectoryRelationship::same},
        {"/usr/share/applications/../applications-old/settings.desktop", DirectoryRelationship::other},
        {"/home/user/.local/share/applications/settings.desktop", DirectoryRelationship::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto relationship = desktop->relationshipToSystemApplicationsDirectory(c.path);
        ASSERT_TRUE(relationship);
        EXPECT_EQ(*relationship, c.relationship);
    }
}

}  // namespace

namespace {

// With the desktop's own xdg-mime, in the test program's private home.
TEST(SchemeHandlerRegistryOnThisDesktop, SetsAndReadsBackADefault) {
    // This test has no fixture, so system is the C library's call that runs a shell, not the
    // directory helper above.
    if (system("command -v xdg-mime >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdg-mime is not installed";
    outside::dispatch::TestScheduler scheduler;
    const auto applications = outside::xdg::dataHome() / "applications";
    std::filesystem::create_directories(applications);
    // defaultApplication looks for this file after xdg-mime names it. parseDesktopEntry ignores
    // Type and Exec, which are there for the desktop's own tools.
    std::ofstream(applications / "com.example.Keys.desktop")
        << "[Desktop Entry]\nType=Application\nName=Keys\nExec=true %u\nMimeType=x-scheme-handler/otpauth;\n";

    // With no runner given, the registry falls back to runCommand and starts real processes.
    auto desktop = URLSchemeHandlerRegistry::makeXDG();
    std::optional<outside::Status> result;
    desktop->setDefaultApplication("otpauth", "com.example.Keys", [&](outside::Status s) { result = s; }, outside::dispatch::Queue::main());
    scheduler.runUntilIdle();
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    auto chosen = desktop->defaultApplication("otpauth");
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->bundleIdentifier, "com.example.Keys");
    EXPECT_EQ(chosen->localizedName, "Keys");
}

}  // namespace
