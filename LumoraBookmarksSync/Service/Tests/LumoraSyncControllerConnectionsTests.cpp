#include <gtest/gtest.h>

#include <fstream>

#include "LumoraBookmarksSync/Service/LumoraSyncControllerConnections.h"
#include "Outside/Folioset/TabCollection/QNCollectionConfiguration.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace fs = std::filesystem;

TEST(LumoraSyncControllerConnectionsTest, BackgroundImagesOnlyFromTheBrowsersDataFolder) {
    const auto folder = QNLumoraDirectoryPath() / "BackgroundImages";
    fs::create_directories(folder);
    std::ofstream(folder / "image.png") << "picture";
    outside::testing::TemporaryDirectory elsewhere;
    std::ofstream(elsewhere / "secret.txt") << "not yours";
    fs::create_symlink(elsewhere / "secret.txt", folder / "link.png");

    struct Case {
        std::string url;
        bool accepted;
    };
    const Case cases[] = {
        {"file://" + (folder / "image.png").string(), true},
        {(folder / "image.png").string(), true},
        {(folder / ".." / "BackgroundImages" / "image.png").string(), true},
        {(elsewhere / "secret.txt").string(), false},
        {(folder / ".." / ".." / "x").string(), false},
        {(folder / "link.png").string(), false},  // a link out of the folder
        {folder.string(), false},                 // not a regular file
        {"relative/image.png", false},
        {"", false},
        {"https://example.com/image.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(LumoraSyncControllerConnections::backgroundImagePath(c.url).has_value(), c.accepted);
    }
}
