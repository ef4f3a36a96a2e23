// The button that opens an account's change-password page on its website.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Lockwell/SharedComponents/VXChangePasswordOnWebsiteButton.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Lockwell/Tests/Support/ScriptedSchemeHandlerRegistry.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

VXAccount accountAt(std::string highLevelDomain, std::string userVisibleDomain) {
    VXAccount::MockData data;
    data.user = "ann";
    data.highLevelDomain = std::move(highLevelDomain);
    data.userVisibleDomain = std::move(userVisibleDomain);
    return VXAccount(std::move(data));
}

// Installs one application, `bundleIdentifier` running `executable`, and makes the application
// with `defaultBrowser` the desktop's default for web links.
void installBrowser(const std::filesystem::path& dir, const std::string& bundleIdentifier, const std::filesystem::path& executable,
                    const std::string& defaultBrowser) {
    std::filesystem::create_directories(dir / "apps");
    std::ofstream(dir / "apps" / "browser.json", std::ofstream::binary)
        << R"({"bundleIdentifier": ")" << bundleIdentifier << R"(", "localizedName": "Lumora", "executable": ")" << executable.string() << R"("})";
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
    auto handlers = std::make_shared<lockwell::testing::ScriptedRegistry>();
    handlers->defaults["http"] = lockwell::testing::app(defaultBrowser, defaultBrowser);
    outside::desktop::URLSchemeHandlerRegistry::setShared(handlers);
}

}  // namespace

// The website is the saved domain as a host; a saved domain that is not a bare host name (it
// would steer the page to another site, path or scheme) opens nothing. With another browser
// than the Lumora one as the default, the website itself is opened, and the completion runs
// after every press.
TEST(VXChangePasswordOnWebsiteButton, OpensTheSiteAndNothingForADomainThatIsNoHostThenCompletes) {
    auto handlers = std::make_shared<lockwell::testing::ScriptedRegistry>();
    handlers->defaults["http"] = lockwell::testing::app("org.example.OtherBrowser", "Other Browser");
    outside::desktop::URLSchemeHandlerRegistry::setShared(handlers);
    struct Case {
        const char* highLevelDomain;
        const char* userVisibleDomain;
        std::optional<std::string> website;
    };
    const Case cases[] = {
        {"shop.example", "www.shop.example", "https://shop.example/"},
        {"Mail.Example", "www.mail.example", "https://mail.example/"},
        {"", "mail.example", std::nullopt},
        {"", "", std::nullopt},
        {"evil.example/phish?", "", std::nullopt},
        {"user@evil.example", "", std::nullopt},
        {"shop.example:8443", "", std::nullopt},
        {"javascript:alert(1)", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.highLevelDomain) + " | " + c.userVisibleDomain);
        const VXAccount account = accountAt(c.highLevelDomain, c.userVisibleDomain);
        EXPECT_EQ(VXChangePasswordOnWebsiteButton::accountWebsiteURL(account), c.website);
        // In-memory account data has no change-password page of its own.
        EXPECT_EQ(VXChangePasswordOnWebsiteButton::changePasswordURL(account), std::nullopt);

        int completed = 0;
        Inspector ui(VXChangePasswordOnWebsiteButton{account, Text("Change"), [&completed] { ++completed; }});
        NodeRef button = ui.byId("VXChangePasswordOnWebsiteButton");
        ASSERT_TRUE(button);
        ASSERT_TRUE(button.press());
        EXPECT_EQ(ui.openedURLs(), c.website ? std::vector<std::string>{*c.website} : std::vector<std::string>{});
        EXPECT_EQ(completed, 1);
    }
    outside::desktop::URLSchemeHandlerRegistry::setShared(nullptr);
}

// With the Lumora browser as the default, the browser's own program is started with the page
// as its one argument: the saved account's well-known change-password page (of its first site,
// which need not be its high-level domain), the website of demonstration data. Nothing goes
// through the URL-opening action then.
TEST(VXChangePasswordOnWebsiteButton, TheLumoraBrowserIsStartedOnTheChangePasswordPage) {
    outside::testing::TemporaryDirectory dir;
    outside::dispatch::TestScheduler scheduler;
    const auto argumentsFile = dir.path() / "arguments";
    const auto program = dir.path() / "browser";
    std::ofstream(program, std::ofstream::binary) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << argumentsFile.string() << ".tmp' && mv '"
                                                   << argumentsFile.string() << ".tmp' '" << argumentsFile.string() << "'\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    installBrowser(dir.path(), "com.zantic.Lumora", program, "com.zantic.Lumora");

    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "unique-ann";
    f.user = "ann";
    f.password = "pw";
    outside::marrowin::ProtectionSpace space;
    space.host = "shop.example";
    f.protectionSpaces = {space};
    KRTSavedAccount::Fields onSubdomain = f;
    onSubdomain.uniqueIdentifier = "unique-ann-login";
    onSubdomain.protectionSpaces[0].host = "login.shop.example";
    onSubdomain.protectionSpaces[0].port = 8443;
    struct Case {
        const char* name;
        VXAccount account;
        std::string opened;
    };
    const Case cases[] = {
        {"saved", VXAccount(KRTSavedAccount::make(std::move(f))), "https://shop.example/.well-known/change-password"},
        {"saved on a site below its domain", VXAccount(KRTSavedAccount::make(std::move(onSubdomain))),
         "https://login.shop.example:8443/.well-known/change-password"},
        {"demonstration data", accountAt("mail.example", ""), "https://mail.example/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(argumentsFile);
        int completed = 0;
        Inspector ui(VXChangePasswordOnWebsiteButton{c.account, Text("Change"), [&completed] { ++completed; }});
        ASSERT_TRUE(ui.byId("VXChangePasswordOnWebsiteButton").press());
        EXPECT_EQ(completed, 1);
        EXPECT_TRUE(ui.openedURLs().empty());
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return std::filesystem::exists(argumentsFile); }, std::chrono::seconds(20)));
        std::ifstream in(argumentsFile, std::ifstream::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), c.opened + "\n") << "one argument, the page";
    }
    outside::desktop::URLSchemeHandlerRegistry::setShared(nullptr);
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

// When this program is the Lumora browser, the page opens in this program, whatever the
// default browser is.
TEST(VXChangePasswordOnWebsiteButton, InsideTheLumoraBrowserThePageOpensInThisProgram) {
    outside::testing::TemporaryDirectory dir;
    std::error_code ignored;
    installBrowser(dir.path(), "com.zantic.LumoraForeglimpse", std::filesystem::read_symlink("/proc/self/exe", ignored), "org.example.OtherBrowser");
    auto workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    outside::desktop::Workspace::setShared(workspace);

    Inspector ui(VXChangePasswordOnWebsiteButton{accountAt("mail.example", ""), Text("Change"), nullptr});
    ASSERT_TRUE(ui.byId("VXChangePasswordOnWebsiteButton").press());
    ASSERT_EQ(workspace->openedManyWithApplication.size(), 1u);
    EXPECT_EQ(workspace->openedManyWithApplication[0].first, std::vector<std::string>{"https://mail.example/"});
    EXPECT_EQ(workspace->openedManyWithApplication[0].second, outside::desktop::ApplicationRegistry::recordOfRunningProgram()->bundleURL);
    EXPECT_TRUE(ui.openedURLs().empty());

    outside::desktop::Workspace::setShared(nullptr);
    outside::desktop::URLSchemeHandlerRegistry::setShared(nullptr);
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}
