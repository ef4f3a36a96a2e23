#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/Workspace.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

TEST(Workspace, FindsApplicationsThroughTheRegistry) {
    outside::testing::TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "apps");
    std::ofstream(dir.path() / "apps" / "alpha.json") << R"({"bundleIdentifier": "com.example.Alpha", "localizedName": "Alpha"})";
    outside::desktop::ApplicationRegistry::setShared(std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir.path() / "apps"}, dir.path() / "elections.json"));

    auto workspace = outside::desktop::Workspace::shared();
    auto urls = workspace->urlsForApplicationsWithBundleIdentifier("com.example.Alpha");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls.front(), dir.path() / "apps" / "alpha.json");
    EXPECT_TRUE(workspace->urlsForApplicationsWithBundleIdentifier("com.example.Missing").empty());
    // An application without an executable is not started, and nothing is reported.
    workspace->openApplicationAtURL(urls.front());

    outside::desktop::ApplicationRegistry::setShared(nullptr);
}

}  // namespace
