#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Outside/Base/FileSystem.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/LoginItemService.h"
#include "Outside/Testing/DesktopEntryReader.h"
#include "Outside/Testing/TemporaryDirectory.h"

using namespace outside::desktop;

namespace {

class LoginItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        outside::xdg::setHomeOverrideForTesting(home.path());
        std::filesystem::create_directories(home.path() / "registry");
        manifest("menubar.json", R"({"bundleIdentifier": "com.zantic.TallykeepMenuBar", "localizedName": "Tallykeep Menu Bar",
                                    "executable": "/opt/tally keep/bin\\menu\"bar$1 100%"})");
        manifest("broken.json", R"({"bundleIdentifier": "com.example.Broken", "localizedName": "Broken",
                                   "executable": "/opt/x\nExec=/bin/evil"})");
        ApplicationRegistry::setShared(std::make_shared<ApplicationRegistry>(
            std::vector<std::filesystem::path>{home.path() / "registry"}, home.path() / "elections.json"));
    }
    void TearDown() override {
        ApplicationRegistry::setShared(nullptr);
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
    void manifest(const char* name, const char* json) { std::ofstream(home.path() / "registry" / name) << json; }
    static std::string read(const std::filesystem::path& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    outside::testing::TemporaryDirectory home;
};

}  // namespace

TEST_F(LoginItemTest, RegisteringWritesAnAutostartEntryAndUnregisteringRemovesIt) {
    LoginItemService service("com.zantic.TallykeepMenuBar");
    EXPECT_EQ(service.status(), LoginItemService::notRegistered);
    ASSERT_TRUE(service.registerItem());
    EXPECT_EQ(service.status(), LoginItemService::enabled);
    const std::string entry = read(service.entryPath());
    // The desktop starts the very program, whatever its path holds.
    const auto exec = entry.find("\nExec=");
    ASSERT_NE(exec, std::string::npos) << entry;
    const auto line = entry.substr(exec + 6, entry.find('\n', exec + 1) - exec - 6);
    EXPECT_EQ(outside::testing::desktopEntryExecArguments(line), std::vector<std::string>{"/opt/tally keep/bin\\menu\"bar$1 100%"}) << entry;
    EXPECT_NE(entry.find("Type=Application\n"), std::string::npos);

    // The user turned it off in the desktop's start-up settings.
    std::ofstream(service.entryPath(), std::ofstream::app) << "Hidden=true\n";
    EXPECT_EQ(service.status(), LoginItemService::requiresApproval);

    ASSERT_TRUE(service.unregisterItem());
    EXPECT_EQ(service.status(), LoginItemService::notRegistered);
}

TEST_F(LoginItemTest, UnknownAppsAndUnquotablePathsAreRefused) {
    LoginItemService unknown("com.example.Missing");
    EXPECT_EQ(unknown.status(), LoginItemService::notFound);
    EXPECT_FALSE(unknown.registerItem());

    LoginItemService broken("com.example.Broken");
    auto result = broken.registerItem();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(kLoginItemErrorDomain, static_cast<std::int64_t>(LoginItemErrorCode::InvalidExecutable)));
    EXPECT_FALSE(std::filesystem::exists(broken.entryPath()));

    LoginItemService escaping("../../evil");
    EXPECT_EQ(escaping.status(), LoginItemService::notFound);
    EXPECT_FALSE(escaping.registerItem());
}

// The background items of the login items category are the autostart entries, by their names
// (a registered item by its application's), held back where the user turned them off; one
// that is there but cannot be read fails the query. Other categories have none.
TEST_F(LoginItemTest, TheLoginItemsAreTheAutostartEntriesByName) {
    auto none = backgroundItemsOfCategory(kBackgroundItemCategoryLoginItems);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty()) << "no autostart folder: no item, and no failure";
    ASSERT_TRUE(LoginItemService("com.zantic.TallykeepMenuBar").registerItem());
    const auto folder = outside::xdg::configHome() / "autostart";
    std::ofstream(folder / "b.desktop") << "[Desktop Entry]\nName=TallykeepMenuBarExtra\nHidden=true\n";
    std::ofstream(folder / "a.desktop") << "[Desktop Entry]\nName=Notes\nName[de]=Notizen\n";
    std::ofstream(folder / "c.desktop") << "[Desktop Entry]\nExec=/bin/true\n";
    std::ofstream(folder / "readme.txt") << "not an entry";
    auto items = backgroundItemsOfCategory(kBackgroundItemCategoryLoginItems);
    ASSERT_TRUE(items) << items.error().debugDescription();
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& item : *items) seen.emplace_back(item.name, item.isAllowedToRun);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"Notes", true}, {"TallykeepMenuBarExtra", false}, {"c", true}, {"Tallykeep Menu Bar", true}}));
    auto other = backgroundItemsOfCategory(3);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->empty());
    std::filesystem::create_directories(folder / "d.desktop");  // an entry no reader can read
    auto unreadable = backgroundItemsOfCategory(kBackgroundItemCategoryLoginItems);
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().is(kLoginItemErrorDomain, static_cast<std::int64_t>(LoginItemErrorCode::ReadFailed)));
}
