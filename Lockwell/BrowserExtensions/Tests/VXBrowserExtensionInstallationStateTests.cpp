/*
 * Checks what is known of one browser: whether the extension's folder is on disk, how long a
 * dismissed install tip stays silent, which name and icon the application has, and which store
 * page is offered. The tests work on real folders below the configuration directory, on the shared
 * defaults and on process-wide singletons, so each one that changes such state puts it back at its
 * end. Time comes from a test scheduler in a fixed time zone, which makes the end of the silence
 * an exact moment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Lockwell/BrowserExtensions/VXBrowserExtensionInstallationState.h"
#include "Lockwell/SettingsAndOnboarding/VXWebBrowserExtensionSuggestion.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Outside/Base/Bundle.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/Image.h"
#include "Outside/Marrowin/Support/FileManagerExtras.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using State = VXBrowserExtensionInstallationState;
using outside::Date;
namespace fs = std::filesystem;

// The same identifiers end the Chrome and Edge store addresses checked further down; on disk, a
// folder with either name counts as the extension.
constexpr const char* kFirstIdentifier = "gnahlcpkdbfmioejhkacnfgpmbldeioh";
constexpr const char* kSecondIdentifier = "obkfeanhgcmlpdjiabkeognfhlcpdmia";

// Only the identifier and the install path differ between the browsers made here; the short name
// and the store are fixed, so no result below can come from them.
KRTKnownWebBrowser browser(std::string identifier, std::optional<std::string> installPath = std::nullopt) {
    return {std::move(identifier), "Example", {"https://chromewebstore.google.com/"}, std::move(installPath)};
}

TEST(BrowserExtensionInstallation, AFolderNamedByEitherStoreIdentifierMeansInstalled) {
    // Install paths are relative to this directory. The fatal check comes before any folder is
    // made, so a wrong directory ends the test with nothing written.
    const fs::path library = lumora_lumoraLibraryDirectory();
    ASSERT_EQ(library, outside::xdg::configHome());
    // One browser's install path and what lies on disk there. Without a path the answer is
    // undetermined, as there is nowhere to look; with a path it is always a yes or a no, even if
    // the folder does not exist.
    struct Case {
        const char* name;
        std::optional<std::string> installPath;
        const char* folder;  // made as a folder under the extensions folder
        const char* file;    // made as a plain file there
        State expected;
    };
    // The order matters: the third case makes nothing itself and finds the folder the second one
    // left under a/Extensions, which shows that the trailing slash makes no difference. The other
    // cases that make something use a directory of their own, so no leftover can turn their
    // result.
    const Case cases[] = {
        {"no extensions folder", std::nullopt, nullptr, nullptr, State::undetermined},
        {"first identifier, trailing slash", "test-browsers/a/Extensions/", kFirstIdentifier, nullptr, State::installed},
        {"first identifier, no trailing slash", "test-browsers/a/Extensions", nullptr, nullptr, State::installed},
        {"second identifier alone", "test-browsers/b/Extensions", kSecondIdentifier, nullptr, State::installed},
        {"a file is no extension", "test-browsers/c/Extensions/", nullptr, kFirstIdentifier, State::notInstalled},
        {"another extension only", "test-browsers/d/Extensions", "abcdefghijklmnopabcdefghijklmnop", nullptr, State::notInstalled},
        {"folder missing altogether", "test-browsers/missing/Extensions", nullptr, nullptr, State::notInstalled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.installPath) {
            const fs::path extensions = library / *c.installPath;
            if (c.folder) fs::create_directories(extensions / c.folder);
            if (c.file) {
                // The stream does not create parent folders, so without this the file would
                // silently not be written and the case would test a missing folder instead.
                fs::create_directories(extensions);
                std::ofstream(extensions / c.file) << "not a folder";
            }
        }
        EXPECT_EQ(browser("org.example.Browser", c.installPath).extensionInstallationState(), c.expected);
    }
    fs::remove_all(library / "test-browsers");
}

// Starts each test at noon, New York time, on 1 February 2026, and afterwards restores the time
// zone and removes both browsers' dismissal records, which live in defaults shared with other
// tests.
class DismissalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Daylight-saving time starts within the 90 days, so a day is not always 24 hours.
        if (const char* tz = std::getenv("TZ")) savedTZ = tz;
        // A POSIX rule rather than a zone name, so no time zone database is needed: five hours
        // behind UTC, with summer time from the second Sunday in March, 8 March in 2026, to the
        // first Sunday in November.
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        // Makes the C library take up the changed variable; TearDown does the same after restoring
        // it.
        tzset();
    }
    void TearDown() override {
        if (savedTZ) setenv("TZ", savedTZ->c_str(), 1);
        else unsetenv("TZ");
        tzset();
        for (const auto& b : {chrome, edge}) vx_defaults()->removeObject(extensionInstallTipDismissalKey(b));
    }

    // A copy, because setenv may overwrite the text getenv pointed to. Empty means TZ was not set
    // at all, and TearDown then unsets it instead of setting it to an empty string, which is a
    // different setting.
    std::optional<std::string> savedTZ;
    // 2026-02-01 12:00 in New York.
    outside::dispatch::TestScheduler scheduler{*Date::fromISO8601("2026-02-01T17:00:00Z")};
    KRTKnownWebBrowser chrome = browser("org.example.Chrome");
    KRTKnownWebBrowser edge = browser("org.example.Edge");
};

// Equality needs the same case and, where there is a date, the same date. One second of difference
// is enough to be unequal, and a default-made date is still a date, so it does not equal the case
// without one.
TEST(SuggestionState, EqualWhenTheCasesAndTheirDatesAre) {
    using State = VXVorerodidExtensionInstallSuggestionState;
    const Date day = Date::fromUnixSeconds(1'800'000'000), later = Date::fromUnixSeconds(1'800'000'001);
    struct Case {
        State a, b;
        bool equal;
    };
    const Case cases[] = {
        {State::canSuggestInstalling(), State::canSuggestInstalling(), true},
        {State::cannotSuggestInstallingUntil(day), State::cannotSuggestInstallingUntil(day), true},
        {State::cannotSuggestInstallingUntil(day), State::cannotSuggestInstallingUntil(later), false},
        {State::canSuggestInstalling(), State::cannotSuggestInstallingUntil(Date{}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(State::cannotSuggestInstallingUntil(day).kind(), State::Case::cannotSuggestInstallingUntil);
    EXPECT_EQ(State::cannotSuggestInstallingUntil(day).until(), day);
    EXPECT_EQ(State::canSuggestInstalling().until(), std::nullopt);
}

// The silence is counted in calendar days: from noon on 1 February, 90 days lead to noon on 2 May.
// The clocks go forward in between, so only 7,772,400 seconds pass, 3,600 fewer than 90 times
// 86,400.
TEST_F(DismissalTest, TheTipStaysSilentUntilTheSameClockTimeOnTheNinetiethDay) {
    EXPECT_EQ(extensionInstallSuggestionState(chrome), VXVorerodidExtensionInstallSuggestionState::canSuggestInstalling());
    chrome.recordExtensionInstallTipDismissal();
    EXPECT_EQ(extensionInstallTipDismissalKey(chrome), "InstallExtensionTipLastDismissalDate-org.example.Chrome");

    // 12:00 local on 2026-05-02, an hour less than 90 times 24 hours.
    const Date end = *Date::fromISO8601("2026-05-02T16:00:00Z");
    EXPECT_EQ(chrome.extensionInstallSuggestionBlockedUntilDate(), end);
    EXPECT_EQ(extensionInstallSuggestionState(chrome), VXVorerodidExtensionInstallSuggestionState::cannotSuggestInstallingUntil(end));
    EXPECT_EQ(extensionInstallSuggestionState(edge), VXVorerodidExtensionInstallSuggestionState::canSuggestInstalling())
        << "the record belongs to one browser";

    // Moves the clock exactly onto the end, not past it, so that the next two checks meet the
    // boundary itself: the end belongs to the silence, and the record is still stored.
    scheduler.advance(std::chrono::duration_cast<outside::dispatch::Duration>(std::chrono::duration<double>(end.secondsSince(outside::dispatch::wallNow()))));
    EXPECT_EQ(chrome.extensionInstallSuggestionBlockedUntilDate(), end) << "at the very moment the tip is still silent";
    EXPECT_TRUE(vx_defaults()->dateForKey(extensionInstallTipDismissalKey(chrome)));

    scheduler.advance(std::chrono::milliseconds(1));
    // Has to come before the check of the stored key, because it is this reading that deletes the
    // expired record.
    EXPECT_EQ(chrome.extensionInstallSuggestionBlockedUntilDate(), std::nullopt);
    EXPECT_FALSE(vx_defaults()->dateForKey(extensionInstallTipDismissalKey(chrome))) << "a passed silence is deleted on reading";
}

// The second dismissal, at noon on 11 February, moves the end from noon on 2 May to noon on 12
// May. Both ends lie after the clock change, so the lost hour cancels out and the difference is
// exactly 864,000 seconds. Adding a second silence to the first would give a far larger one.
TEST_F(DismissalTest, ANewDismissalReplacesTheEarlierOne) {
    chrome.recordExtensionInstallTipDismissal();
    const auto first = chrome.extensionInstallSuggestionBlockedUntilDate();
    scheduler.advance(std::chrono::hours(24 * 10));
    chrome.recordExtensionInstallTipDismissal();
    const auto second = chrome.extensionInstallSuggestionBlockedUntilDate();
    ASSERT_TRUE(first && second);
    EXPECT_NEAR(second->secondsSince(*first), 10 * 86400.0, 1e-3);
}

// Two sources are told apart here: the workspace says where an application is, the registry what
// its manifest says. The first half leaves the workspace alone and varies manifest and language;
// the second puts a recording workspace in place, so that lookups, openings and icon requests can
// be counted.
TEST(BrowserApplication, NameAndLocationComeFromTheInstalledApplicationOnly) {
    outside::testing::TemporaryDirectory directory;
    std::ofstream(directory / "browser.json")
        << R"({"bundleIdentifier": "org.example.Named", "localizedName": "Named Browser", "localizedNames": {"de": "Benannter Browser"}})";
    std::ofstream(directory / "nameless.json") << R"({"bundleIdentifier": "org.example.Nameless"})";
    std::ofstream(directory / "german.json") << R"({"bundleIdentifier": "org.example.German", "localizedNames": {"de": "Deutscher Browser"}})";
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<fs::path>{directory.path()}, directory / "elections.json"));

    // The name is that of the application the workspace finds, in the person's language.
    struct NameCase {
        std::vector<std::string> languages;
        const char* identifier;
        std::optional<std::string> expected;
    };
    // "de-CH" finds the "de" entry, so a region falls back to its language. With "en", or with no
    // languages, the plain localizedName is used; the manifest that has only a German name then
    // yields an empty name, not the German one.
    const NameCase names[] = {
        {{"en"}, "org.example.Named", "Named Browser"},
        {{"de-CH", "en"}, "org.example.Named", "Benannter Browser"},
        {{}, "org.example.Named", "Named Browser"},
        {{"en"}, "org.example.Absent", std::nullopt},
        // A bundle that names itself nowhere has the empty name, not its identifier.
        {{"en"}, "org.example.Nameless", ""},
        {{"en"}, "org.example.German", ""},
        {{"de"}, "org.example.German", "Deutscher Browser"},
    };
    for (const auto& c : names) {
        outside::Bundle::setPreferredLanguages(c.languages);
        EXPECT_EQ(browser(c.identifier).localizedAppName(), c.expected) << c.identifier << " " << c.languages.size();
    }
    // Gives up the override, which is process-wide and would otherwise reach later tests.
    outside::Bundle::setPreferredLanguages(std::nullopt);

    auto workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    outside::desktop::Workspace::setShared(workspace);
    // Both count as installed for this workspace. Named does have a manifest in the registry, but
    // under another location than the one this workspace reports, so it loses its name too.
    workspace->installed = {"org.example.Named", "org.example.Unregistered"};
    // A location where no application's manifest was read has no name to give.
    EXPECT_EQ(browser("org.example.Named").localizedAppName(), std::nullopt);
    EXPECT_EQ(browser("org.example.Unregistered").localizedAppName(), std::nullopt);

    revealApplication(browser("org.example.Absent"));
    EXPECT_TRUE(workspace->revealed.empty());
    // A browser that is not installed opens nothing, not even in the default browser.
    browser("org.example.Absent").openURLInWebBrowser(*outside::URL::parse("https://example.com/"));
    EXPECT_TRUE(workspace->opened.empty());
    EXPECT_TRUE(workspace->openedManyWithApplication.empty());
    EXPECT_TRUE(workspace->openedWithDefault.empty());
    revealApplication(browser("org.example.Named"));
    ASSERT_EQ(workspace->revealed.size(), 1u);
    EXPECT_EQ(workspace->revealed[0], std::vector<fs::path>{lockwell::testing::RecordingWorkspace::locationOf("org.example.Named")});

    // The icon is the workspace's icon of the application's file; none for a browser that is
    // not installed, or whose file has none.
    const auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(3, 2, 0x20, 0x40, 0x60));
    // Fatal, because the next line dereferences the encoded picture.
    ASSERT_TRUE(png);
    ASSERT_TRUE(outside::writeFileAtomically(directory / "named.png", *png).ok());
    workspace->icons[lockwell::testing::RecordingWorkspace::locationOf("org.example.Named")] = directory / "named.png";
    // This file is never written, so the workspace names an icon that cannot be loaded.
    workspace->icons[lockwell::testing::RecordingWorkspace::locationOf("org.example.Unregistered")] = directory / "missing.png";
    const auto icon = browser("org.example.Named").applicationIcon();
    ASSERT_NE(icon, nullptr);
    ASSERT_NE(icon->decodedBitmap(), nullptr);
    EXPECT_EQ(icon->decodedBitmap()->rgba, outside::imaging::Bitmap::filled(3, 2, 0x20, 0x40, 0x60).rgba) << "the image is the icon file's";
    EXPECT_EQ(icon->decodedBitmap()->width, 3);
    EXPECT_EQ(browser("org.example.Unregistered").applicationIcon(), nullptr) << "an icon file that cannot be read is no icon";
    // Forgets the requests made for the two installed browsers, so that the empty list below shows
    // that no icon was asked for on behalf of the absent one.
    workspace->iconsAsked.clear();
    EXPECT_EQ(browser("org.example.Absent").applicationIcon(), nullptr);
    EXPECT_TRUE(workspace->iconsAsked.empty());

    // Both singletons outlive the test, while the registry's directory is deleted with it.
    outside::desktop::Workspace::setShared(nullptr);
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

TEST(ExtensionStorePages, TheFirstStoreOfTheTableWinsAndStoresAreNamed) {
    const auto& pages = KRTKnownWebBrowserManager::extensionStorePageURLsByHost();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages.at("chromewebstore.google.com").absoluteString(), "https://chromewebstore.google.com/detail/gnahlcpkdbfmioejhkacnfgpmbldeioh");
    EXPECT_EQ(pages.at("microsoftedge.microsoft.com").absoluteString(),
              "https://microsoftedge.microsoft.com/addons/detail/nimbra-tallykeep/obkfeanhgcmlpdjiabkeognfhlcpdmia");
    EXPECT_EQ(pages.at("addons.mozilla.org").absoluteString(), "https://addons.mozilla.org/en-US/firefox/addon/nimbra-tallykeep/");

    const KRTKnownWebBrowserManager manager({}, std::nullopt);
    // The first store has no page in the table and is passed over; Edge's comes next in the
    // browser's own list and so wins over addons.mozilla.org, which has a page as well.
    const KRTKnownWebBrowser edgeFirst{"org.example.E", "E", {"https://store.example.net/", "https://microsoftedge.microsoft.com/addons/", "https://addons.mozilla.org/"}};
    EXPECT_EQ(manager.extensionStorefrontForWebBrowser(edgeFirst), pages.at("microsoftedge.microsoft.com"));
    // An address that does not parse is passed over like an unknown store, and the result is no
    // page rather than an error.
    const KRTKnownWebBrowser unknown{"org.example.U", "U", {"https://store.example.net/", "not a url"}};
    EXPECT_EQ(manager.extensionStorefrontForWebBrowser(unknown), std::nullopt);

    // Unlike the page lookup, this keeps all stores in the browser's order, the unknown one
    // included, which takes its host as its name.
    const auto storefronts = manager.knownStorefrontsForWebBrowser(edgeFirst);
    ASSERT_EQ(storefronts.size(), 3u);
    EXPECT_EQ(storefronts[0], (KRTKnownExtensionStorefront{"https://store.example.net/", "store.example.net"}));
    EXPECT_EQ(storefronts[1].name, "Microsoft Edge Add-ons");

    // Every store the built-in browsers install from has a page or a name of its own.
    for (const auto& known : KRTKnownWebBrowserManager::sharedManager()->knownWebBrowsers()) {
        // A dot in the name gives away the fallback to the host name. A built-in browser that
        // gains a store without a name of its own therefore fails here.
        for (const auto& storefront : manager.knownStorefrontsForWebBrowser(known))
            EXPECT_EQ(storefront.name.find('.'), std::string::npos) << storefront.url;
    }
}

}  // namespace
