#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Lockwell/AccountDetailViews/VXManagePasskeyOnWebsiteLink.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
#include "Lockwell/Tests/Support/ScriptedSchemeHandlerRegistry.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;

namespace {

VXAccount onDomain(std::string domain) {
    VXAccount::MockData data;
    data.user = "ann";
    data.highLevelDomain = data.userVisibleDomain = std::move(domain);
    return VXAccount(std::move(data));
}

// Clicks the link of `account` and answers what reached the environment's open-URL action.
std::vector<std::string> pressLink(const VXAccount& account) {
    std::vector<std::string> opened;
    Inspector ui(Element(VXManagePasskeyOnWebsiteLink{account})
                     .environment(env::openURL, OpenURLAction{[&opened](const std::string& url) { opened.push_back(url); }}));
    EXPECT_TRUE(ui.byText("Add Passkey…").press());
    return opened;
}

TEST(ManagePasskeyOnWebsiteLink, OpensTheAccountsSiteOrNothingWithoutADomain) {
    const struct {
        std::string domain;
        std::vector<std::string> opened;
    } cases[] = {{"shop.example", {"https://shop.example/"}}, {"", {}}};
    for (const auto& c : cases) {
        EXPECT_EQ(pressLink(onDomain(c.domain)), c.opened) << c.domain;
    }
}

// Run inside the vendor's browser, the site opens in that very program, not through the
// open-URL action.
TEST(ManagePasskeyOnWebsiteLink, InsideTheVendorsBrowserTheSiteOpensInThisProgram) {
    outside::testing::TemporaryDirectory dir;
    std::error_code ignored;
    std::filesystem::create_directories(dir / "apps");
    std::ofstream(dir / "apps" / "browser.json", std::ofstream::binary)
        << R"({"bundleIdentifier": "com.zantic.LumoraForeglimpse", "localizedName": "Lumora", "executable": ")"
        << std::filesystem::read_symlink("/proc/self/exe", ignored).string() << R"("})";
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
    auto workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
    outside::desktop::Workspace::setShared(workspace);

    const auto opened = pressLink(onDomain("shop.example"));
    ASSERT_EQ(workspace->openedManyWithApplication.size(), 1u);
    EXPECT_EQ(workspace->openedManyWithApplication[0].first, std::vector<std::string>{"https://shop.example/"});
    EXPECT_EQ(workspace->openedManyWithApplication[0].second, outside::desktop::ApplicationRegistry::recordOfRunningProgram()->bundleURL);
    EXPECT_TRUE(opened.empty());

    outside::desktop::Workspace::setShared(nullptr);
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

// In another program, the site opens in the default web browser when that is the vendor's;
// with another default browser it goes to the open-URL action.
TEST(ManagePasskeyOnWebsiteLink, ElsewhereTheSiteOpensInTheDefaultBrowserWhenItIsTheVendors) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "apps");
    std::ofstream(dir / "apps" / "browser.json", std::ofstream::binary)
        << R"({"bundleIdentifier": "com.zantic.Lumora", "localizedName": "Lumora", "executable": "/usr/bin/true"})";
    outside::desktop::ApplicationRegistry::setShared(
        std::make_shared<outside::desktop::ApplicationRegistry>(std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json"));
    const auto browser = outside::desktop::ApplicationRegistry::shared()->recordForBundleIdentifier("com.zantic.Lumora");
    ASSERT_TRUE(browser);
    auto registry = std::make_shared<lockwell::testing::ScriptedRegistry>();
    outside::desktop::URLSchemeHandlerRegistry::setShared(registry);
    const struct {
        const char* defaultBrowser;
        bool inTheBrowser;
    } cases[] = {{"com.zantic.Lumora", true}, {"org.example.OtherBrowser", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaultBrowser);
        registry->defaults["http"] = lockwell::testing::app(c.defaultBrowser, "Browser");
        auto workspace = std::make_shared<lockwell::testing::RecordingWorkspace>();
        outside::desktop::Workspace::setShared(workspace);
        const auto opened = pressLink(onDomain("shop.example"));
        if (c.inTheBrowser) {
            ASSERT_EQ(workspace->openedManyWithApplication.size(), 1u);
            EXPECT_EQ(workspace->openedManyWithApplication[0].first, std::vector<std::string>{"https://shop.example/"});
            EXPECT_EQ(workspace->openedManyWithApplication[0].second, browser->bundleURL);
            EXPECT_TRUE(opened.empty());
        } else {
            EXPECT_TRUE(workspace->openedManyWithApplication.empty());
            EXPECT_EQ(opened, std::vector<std::string>{"https://shop.example/"});
        }
    }
    outside::desktop::Workspace::setShared(nullptr);
    outside::desktop::URLSchemeHandlerRegistry::setShared(nullptr);
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

}  // namespace
