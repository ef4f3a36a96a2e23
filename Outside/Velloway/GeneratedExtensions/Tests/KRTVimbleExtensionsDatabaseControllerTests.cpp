#include <gtest/gtest.h>

#include <fstream>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/GeneratedExtensions/KRTVimbleExtensionsDatabaseController.h"
#include "Outside/WebEngine/WebExtension.h"

namespace fs = std::filesystem;
using outside::webengine::WebExtension;

namespace {

class VimbleExtensionStoreTest : public ::testing::Test {
protected:
    KRTVimbleExtensionPtr makeExtension(const std::string& folderName, const std::string& name) {
        fs::path folder = dir.path() / "store" / folderName;
        fs::create_directories(folder);
        std::ofstream(folder / "manifest.json")
            << R"({"manifest_version": 3, "name": "old", "version": "1.0", "content_scripts": [{"js": ["content.js"]}]})";
        return std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{10}, outside::Date{10}, name,
                                                    "desc", "usage", "star", KRTVimbleExtension::Color::teal, "make it teal",
                                                    folder / "");
    }
    std::shared_ptr<KRTVimbleExtensionsDatabaseController> openStore() {
        return std::make_shared<KRTVimbleExtensionsDatabaseController>(dir.path() / "store");
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
};

TEST_F(VimbleExtensionStoreTest, SavedExtensionsSurviveAndAreFoundByTheirEngineObject) {
    auto store = openStore();
    auto saved = makeExtension("Teal-1a2b", "Teal");
    auto staged = makeExtension("Other-0000", "Other");
    store->addExtension(saved);
    store->setStagedExtension(staged);
    scheduler.runUntilIdle();

    EXPECT_EQ(store->vimbleExtension(saved->desqExtension()), saved);
    EXPECT_TRUE(store->isSavedExtension(saved->desqExtension()));
    EXPECT_EQ(store->vimbleExtension(staged->desqExtension()), staged);
    EXPECT_FALSE(store->isSavedExtension(staged->desqExtension()));
    EXPECT_EQ(store->vimbleExtension(WebExtension::make(outside::Value::Dictionary{})), nullptr);

    auto reopened = openStore();
    auto all = reopened->extensions();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->id(), saved->id());
    EXPECT_EQ(all[0]->name(), "Teal");
    EXPECT_EQ(all[0]->selectedColor(), KRTVimbleExtension::Color::teal);
    EXPECT_EQ(all[0]->prompt(), "make it teal");
    EXPECT_TRUE(reopened->isSavedExtension(WebExtension::make(saved->baseURL()).value()));
}

TEST_F(VimbleExtensionStoreTest, DeleteRemovesRecordAndFolderButNeverOutsideTheStore) {
    auto store = openStore();
    auto inside = makeExtension("In-0001", "In");
    fs::path outsideFolder = dir.path() / "elsewhere";
    fs::create_directories(outsideFolder);
    auto outsider = std::make_shared<KRTVimbleExtension>(1, outside::UUID::random(), outside::Date{}, outside::Date{}, "Out", "",
                                                         "", "star", KRTVimbleExtension::defaultColor, "", outsideFolder / "");
    store->addExtension(inside);
    store->addExtension(outsider);
    store->deleteExtension(inside);
    store->deleteExtension(outsider);
    scheduler.runUntilIdle();

    EXPECT_FALSE(fs::exists(inside->baseURL()));
    EXPECT_TRUE(fs::exists(outsideFolder));
    EXPECT_TRUE(openStore()->extensions().empty());
}

TEST_F(VimbleExtensionStoreTest, UnreadableIndexIsKeptAsideNotOverwritten) {
    fs::create_directories(dir.path() / "store");
    std::ofstream(dir.path() / "store" / KRTVimbleExtensionsDatabaseController::kIndexFileName) << "{not json";
    auto store = openStore();
    EXPECT_TRUE(store->extensions().empty());
    store->addExtension(makeExtension("New-0002", "New"));
    scheduler.runUntilIdle();
    std::ifstream kept(dir.path() / "store" / (std::string(KRTVimbleExtensionsDatabaseController::kIndexFileName) + ".unreadable"));
    std::string text((std::istreambuf_iterator<char>(kept)), {});
    EXPECT_EQ(text, "{not json");
    EXPECT_EQ(openStore()->extensions().size(), 1u);
}

TEST_F(VimbleExtensionStoreTest, UpdateManifestRewritesNameAndKeepsTheRest) {
    auto extension = makeExtension("Rename-0003", "Renamed");
    int changes = 0;
    auto subscription = extension->changes().subscribeToSignal([&] { ++changes; });
    extension->setName("Renamed");  // equal: no signal
    extension->setDescription("New description");
    EXPECT_EQ(changes, 1);

    bool done = false;
    extension->updateManifest([&] { done = true; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(done);
    auto manifest = extension->desqExtension()->manifest();
    EXPECT_EQ(*manifest.at("name").asString(), "Renamed");
    EXPECT_EQ(*manifest.at("description").asString(), "New description");
    EXPECT_TRUE(manifest.at("content_scripts").isArray());
}

TEST(VimbleExtensionColorTest, RawValuesRoundTripInSwatchOrder) {
    const auto& all = KRTVimbleExtension::allColors();
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(KRTVimbleExtension::rawValue(all.front()), "red");
    EXPECT_EQ(KRTVimbleExtension::rawValue(all.back()), "black");
    for (auto color : all) EXPECT_EQ(KRTVimbleExtension::colorFromRawValue(KRTVimbleExtension::rawValue(color)), color);
    EXPECT_EQ(KRTVimbleExtension::colorFromRawValue("Red"), std::nullopt);
    EXPECT_EQ(KRTVimbleExtension::localizedAccessibilityLabel(KRTVimbleExtension::Color::gray), "Gray");
}

}  // namespace
