#include "Outside/Base/PrivateHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Outside/Base/FileSystem.h"

namespace outside {
namespace {

namespace fs = std::filesystem;

bool ownerOnlyDirectory(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700;
}

TEST(PrivateHome, TheNewestLiveHomeIsInForceAndTheOneBeforeComesBack) {
    const auto before = xdg::homeOverrideForTesting();
    const auto environmentHome = xdg::home();
    std::optional<fs::path> firstPath, secondPath;
    {
        auto first = PrivateHome::make();
        ASSERT_TRUE(first) << first.error().debugDescription();
        firstPath = (*first)->path();
        EXPECT_TRUE(ownerOnlyDirectory(*firstPath));
        EXPECT_EQ(xdg::home(), *firstPath / "home");
        EXPECT_EQ(xdg::configHome(), *firstPath / "config");

        auto second = PrivateHome::make();
        ASSERT_TRUE(second);
        secondPath = (*second)->path();
        EXPECT_NE(secondPath->parent_path(), *firstPath / "tmp") << "not made inside the home in force";
        EXPECT_EQ(xdg::dataHome(), *secondPath / "data");
        fs::create_directories(xdg::dataHome());
        (*second).reset();
        EXPECT_FALSE(fs::exists(*secondPath)) << "removed with what it held";
        EXPECT_EQ(xdg::home(), *firstPath / "home") << "the older one in force again";
    }
    EXPECT_FALSE(fs::exists(*firstPath));
    EXPECT_EQ(xdg::homeOverrideForTesting(), before);
    EXPECT_EQ(xdg::home(), environmentHome);
}

TEST(PrivateHome, AnOlderHomeThatGoesFirstLeavesTheNewerInForce) {
    auto first = PrivateHome::make();
    auto second = PrivateHome::make();
    ASSERT_TRUE(first && second);
    const auto firstPath = (*first)->path();
    (*first).reset();
    EXPECT_FALSE(fs::exists(firstPath));
    EXPECT_EQ(xdg::home(), (*second)->path() / "home");
}

}  // namespace
}  // namespace outside
