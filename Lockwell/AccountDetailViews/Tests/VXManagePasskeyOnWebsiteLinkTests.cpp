#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Lockwell/AccountDetailViews/VXManagePasskeyOnWebsiteLink.h"
#include "Lockwell/Tests/Support/RecordingWorkspace.h"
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

TEST(ManagePasskeyOnWebsiteLink, OpensTheAccountsSiteOrNothingWithoutADomain) {
    const struct {
        std::string domain;
        std::vector<std::string> opened;
    } cases[] = {{"shop.example", {"https://shop.example/"}}, {"", {}}};
    for (const auto& c : cases) {
        std::vector<std::string> opened;
        Inspector ui(Element(VXManagePasskeyOnWebsiteLink{onDomain(c.domain)})
                         .environment(env::openURL, OpenURLAction{[&opened](const std::string& url) { opened.push_back(url); }}));
        ASSERT_TRUE(ui.byText("Add Passkey…").press());
        EXPECT_EQ(opened, c.opened) << c.domain;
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

    std::vector<std::string> opened;
    Inspector ui(Element(VXManagePasskeyOnWebsiteLink{onDomain("shop.example")})
                     .environment(env::openURL, OpenURLAction{[&opened](const std::string& url) { opened.push_back(url); }}));
    ASSERT_TRUE(ui.byText("Add Passkey…").press());
    ASSERT_EQ(workspace->openedManyWithApplication.size(), 1u);
    EXPECT_EQ(workspace->openedManyWithApplication[0].first, std::vector<std::string>{"https://shop.example/"});
    EXPECT_EQ(workspace->openedManyWithApplication[0].second, outside::desktop::ApplicationRegistry::recordOfRunningProgram()->bundleURL);
    EXPECT_TRUE(opened.empty());

    outside::desktop::Workspace::setShared(nullptr);
    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

}  // namespace
