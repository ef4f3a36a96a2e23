#include <gtest/gtest.h>

#include <filesystem>

#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/WebApps/BundleVellowayExtras.h"

namespace {

TEST(TemplateApplicationBundle, UpdatesAreOneAtATime) {
    outside::testing::TemporaryDirectory dir;
    lumora_setTemplateApplicationBundlePath(dir.path() / "Web App.app");
    EXPECT_FALSE(lumora_updateTemplateApplicationBundle()) << "no Contents folder";
    std::filesystem::create_directories(dir.path() / "Web App.app" / "Contents");
    EXPECT_FALSE(lumora_finalizeTemplateApplicationBundle()) << "nothing to finalize";
    ASSERT_TRUE(lumora_updateTemplateApplicationBundle());
    EXPECT_FALSE(lumora_updateTemplateApplicationBundle()) << "one update at a time";
    EXPECT_TRUE(lumora_finalizeTemplateApplicationBundle());
    EXPECT_TRUE(lumora_updateTemplateApplicationBundle());
    EXPECT_TRUE(lumora_finalizeTemplateApplicationBundle());
    lumora_setTemplateApplicationBundlePath(std::nullopt);
}

}  // namespace
