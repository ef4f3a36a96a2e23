/*
 * Drives the template application bundle functions against throwaway bundles in temporary
 * directories. The first test walks through the update and finalize cycle and checks which step
 * refuses when; the second rewrites one Info.plist for each identifier and checks that three
 * queries agree on it. The bundle path they set outlives a single call, so both tests set it first
 * and reset it to nullopt at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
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
    // Finalizing closes the open update, which is what lets the next one begin.
    EXPECT_TRUE(lumora_finalizeTemplateApplicationBundle());
    EXPECT_TRUE(lumora_updateTemplateApplicationBundle());
    EXPECT_TRUE(lumora_finalizeTemplateApplicationBundle());
    lumora_setTemplateApplicationBundlePath(std::nullopt);
}

TEST(TemplateApplicationBundle, OnlyAnIdentifierThatNamesOneFolderMakesAWebApp) {
    outside::testing::TemporaryDirectory dir;
    auto bundle = dir.path() / "Notes.app";
    std::filesystem::create_directories(bundle / "Contents");
    lumora_setTemplateApplicationBundlePath(bundle);
    EXPECT_FALSE(lumora_isWebAppProxy()) << "no Info.plist";
    struct Case {
        const char* identifier;
        bool accepted;
    };
    // The refused identifiers would be unfit as a single folder name: ".." and "../../escape"
    // climb out, "a/b" nests, ".hidden" starts with a dot and the last one leaves ASCII.
    const Case cases[] = {{"com.example.notes", true}, {"Web-App_2", true}, {"", false}, {"..", false}, {".hidden", false},
                          {"../../escape", false}, {"a/b", false}, {"caf\xC3\xA9", false}};
    for (const auto& c : cases) {
        outside::Value info(outside::Value::Dictionary{{"CFBundleIdentifier", outside::Value(c.identifier)}});
        // The plist is replaced while the bundle path stays set, so the checks below also require
        // the queries to follow the file's current content.
        ASSERT_TRUE(outside::writeFileAtomically(bundle / "Contents" / "Info.plist", *outside::plist::encode(info, outside::plist::Format::XML)));
        EXPECT_EQ(lumora_templateApplicationBundleIdentifier().has_value(), c.accepted) << c.identifier;
        EXPECT_EQ(lumora_isWebAppProxy(), c.accepted) << c.identifier;
        EXPECT_EQ(lumora_webAppSettingsDirectoryURL().has_value(), c.accepted) << c.identifier;
    }
    EXPECT_EQ(*lumora_webAppContainerLibraryDirectory("com.example.notes"),
              outside::xdg::dataHome() / "lumora" / "Containers" / "com.example.notes" / "Library");
    lumora_setTemplateApplicationBundlePath(std::nullopt);
    EXPECT_FALSE(lumora_isWebAppProxy());
}

}  // namespace
