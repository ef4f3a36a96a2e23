/*
 * Checks how the start page layout of one profile is stored in the tab database, announced to
 * listeners and replaced by defaults when it cannot be read. The fixture opens a tab store on a
 * file in a temporary directory and creates profiles in it; a storage then joins one profile
 * identifier to that store, and a section manager works through the storage. A change goes from
 * manager to storage to store and comes back as a pair of notices, which is how a second manager
 * of the same profile keeps up. Opening the store twice in one test plays the part of a restart.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionIdentifiers.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionManager.h"
#include "Panemoor/StartPage/KRTProfileStartPageManagerStorage.h"
#include "Panemoor/SiteMetadata/Tests/SiteMetadataLogRecorder.h"

namespace {

class ProfileStartPageStorageTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each test gets its own directory
    // and no layout carries over from one test to the next.
    outside::testing::TemporaryDirectory dir;

    // The path is the same on each call within a test, so a later store reads what an earlier one
    // saved.
    std::shared_ptr<QNTabGroupManager> openStore() {
        auto configuration = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        configuration.setDatabasePathOverride(dir / "Tabs.db");
        auto collection = FoliosetTabCollection::initWithConfiguration(configuration);
        EXPECT_TRUE(collection);
        return std::make_shared<QNTabGroupManager>(collection);
    }
    // Returns the UUID of the new profile's folder, the key by which a storage finds its record,
    // or an empty string when the collection gives no UUID.
    static std::string makeProfile(QNTabGroupManager& store, const std::string& title) {
        auto folder = store.collection()->createProfile(title);
        return store.collection()->accessor().copyUUIDWithItem(folder).value_or("");
    }
    static bool isEnabled(const KRTStartPageSectionManager& manager, const std::string& identifier) {
        auto enabled = manager.enabledSectionIdentifiers();
        return std::find(enabled.begin(), enabled.end(), identifier) != enabled.end();
    }
};

TEST_F(ProfileStartPageStorageTest, EachProfileKeepsItsOwnLayoutAcrossARestart) {
    // Declared outside the block because the identifier is all that passes from the first run to
    // the second; the managers and the store end with the block.
    std::string work;
    {
        auto store = openStore();
        work = makeProfile(*store, "Work");
        auto manager = KRTStartPageSectionManager::make(std::make_shared<KRTProfileStartPageManagerStorage>(work, store));
        // A second window's manager of the same profile follows the first one's change.
        auto otherWindow = KRTStartPageSectionManager::make(std::make_shared<KRTProfileStartPageManagerStorage>(work, store));
        manager->setSectionEnabled(KRTStartPageSectionPrivacyReport, false);
        EXPECT_FALSE(isEnabled(*manager, KRTStartPageSectionPrivacyReport));
        EXPECT_FALSE(isEnabled(*otherWindow, KRTStartPageSectionPrivacyReport));
    }
    // The layout can now come only from the database file, as no object of the first run is left.
    auto store = openStore();
    auto work2 = KRTStartPageSectionManager::make(std::make_shared<KRTProfileStartPageManagerStorage>(work, store));
    auto personal = KRTStartPageSectionManager::make(
        std::make_shared<KRTProfileStartPageManagerStorage>(KRTDefaultProfileIdentifierInTabCollection, store));
    EXPECT_FALSE(isEnabled(*work2, KRTStartPageSectionPrivacyReport));
    // The default profile still shows the section that Work turned off, so the change was not
    // written to a layout shared by both.
    EXPECT_TRUE(isEnabled(*personal, KRTStartPageSectionPrivacyReport));
    EXPECT_TRUE(isEnabled(*work2, KRTStartPageSectionFavorites));
}

TEST_F(ProfileStartPageStorageTest, AnnouncesUpdatesOfItsOwnProfileOnly) {
    auto store = openStore();
    const auto profile = makeProfile(*store, "Work");
    KRTProfileStartPageManagerStorage storage(profile, store);
    std::vector<std::tuple<std::string, bool>> notices;
    auto subscription = storage.keyValueChanges.subscribe(
        [&](const KRTStartPageSectionManagerStorageChange& change) { notices.emplace_back(change.key, change.isPrior); });

    // The difference names the sections key, so it is the foreign identifier alone that must keep
    // the storage silent.
    storage.tabGroupManagerDidUpdateProfileWithIdentifier(*store, "another profile", {{QNProfileStartPageSectionsDataKey}});
    EXPECT_TRUE(notices.empty());
    // Neither an empty difference nor one naming just the title mentions the sections, yet both
    // must give the pair of notices: for its own profile the storage does not filter by changed
    // key.
    for (const auto& difference : {QNProfileDifference{}, QNProfileDifference{{"Title"}}}) {
        notices.clear();
        storage.tabGroupManagerDidUpdateProfileWithIdentifier(*store, profile, difference);
        const std::vector<std::tuple<std::string, bool>> expected{{KRTStartPageSectionManagerStorageKey, true},
                                                                  {KRTStartPageSectionManagerStorageKey, false}};
        EXPECT_EQ(notices, expected);
    }
    // A write through the store reaches the storage as the same pair of notices.
    notices.clear();
    storage.setStartPageSectionDescriptors(std::vector<KRTStartPageSectionDescriptor>{{KRTStartPageSectionFavorites, true, false}});
    EXPECT_EQ(notices.size(), 2u);
}

TEST_F(ProfileStartPageStorageTest, AnUnknownProfileHasNoLayoutAndNoCloudOrder) {
    auto store = openStore();
    KRTProfileStartPageManagerStorage storage("no such profile", store);
    EXPECT_FALSE(storage.startPageSectionsDataRepresentation());
    EXPECT_FALSE(storage.startPageSectionDescriptors());
    // Writing to a profile that does not exist is accepted without effect: the order and the
    // layout both read back as empty afterwards.
    storage.setSkyledgerSectionOrder(std::vector<std::string>{KRTStartPageSectionFavorites});
    EXPECT_FALSE(storage.skyledgerSectionOrder());
    storage.setStartPageSectionDescriptors(KRTStartPageSectionManager::defaultSectionDescriptors());
    EXPECT_FALSE(storage.startPageSectionsDataRepresentation());
}

TEST_F(ProfileStartPageStorageTest, ADamagedStoredLayoutIsLoggedAndGivesTheDefaults) {
    auto store = openStore();
    const auto profile = makeProfile(*store, "Work");
    // Puts the bytes into the profile record directly, bypassing the storage's own encoding, which
    // is the way to get a layout there that fails to decode.
    store->updateProfileWithIdentifier(
        profile, true, [](QNMutableProfile& record) { record.startPageSectionsDataRepresentation = outside::Data{0xa2, 0x01}; }, nullptr);
    auto storage = std::make_shared<KRTProfileStartPageManagerStorage>(profile, store);
    // Must exist before the descriptors are read, because the read is what logs the failure.
    SiteMetadataLogRecorder log;
    EXPECT_FALSE(storage->startPageSectionDescriptors());
    EXPECT_TRUE(log.hasLineStartingWith("Failed to decode section data: "));
    auto manager = KRTStartPageSectionManager::make(storage);
    // The manager splits its sections over two lists, so their sizes are added before comparing
    // with the number of defaults.
    EXPECT_EQ(manager->sections().size() + manager->suggestionsDataSourceSections().size(),
              KRTStartPageSectionManager::defaultSectionDescriptors().size());
}

}  // namespace
