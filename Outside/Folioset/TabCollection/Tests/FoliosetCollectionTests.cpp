/*
 * Runs FoliosetTabCollection, and in places FoliosetCollection, against database files in a
 * temporary directory and checks what a tab group sync relies on: the change log, server tokens,
 * settings, presence, placement, item sync data and device identifiers. The fixture's
 * configuration names the same database at each call, so a test reopens its data by making a
 * second collection from it once the first is gone. Writes go through the collection or its
 * accessor, and the results are read back through lookups, the change log or the stored sync data
 * bytes. Sync peers are played by generations, positions and record zones under made-up device and
 * owner names, so no test here talks to a server.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Outside/Base/FileSystem.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::Value;

namespace {

// GoogleTest makes a new fixture object for each test, so each starts with its own directory and
// an empty collection; nothing written by one test is seen by the next. The fixture outlives the
// test body, which means that collections held in local variables are released before the
// directory member is destroyed.
class FoliosetCollectionTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory dir;
    // Returns a fresh value each time, so a test may change its copy (device, store owner, path)
    // without touching another. The path stays the same between calls: that is what makes a second
    // initWithConfiguration(configuration()) a reopening of the same data and not a new
    // collection.
    QNCollectionConfiguration configuration() {
        auto c = QNCollectionConfiguration::lumoraTabCollectionConfiguration();
        c.setDatabasePathOverride(dir / "Tabs.db");
        return c;
    }
    // A collection with the tab group "Trip" holding one tab.
    struct TripWithTab {
        // The collection comes first because members are destroyed in reverse order: the item
        // references go before the collection they were read from. The order also matters to the
        // code that unpacks the struct by position as collection, group, tab.
        std::shared_ptr<FoliosetTabCollection> collection;
        QNBookmarkItemRef group, tab;
    };
    // Each step runs when the one before it gave a result, and a failure leaves the later members
    // null. A caller therefore needs to check just `tab`: if it is set, the collection and the
    // group are set too.
    TripWithTab openTripWithTab() {
        TripWithTab out{FoliosetTabCollection::initWithConfiguration(configuration()), nullptr, nullptr};
        if (!out.collection) return out;
        out.group = out.collection->createTabGroup("Trip", BookmarksRootID);
        if (out.group) out.tab = out.collection->accessor().createBookmark(0, out.group->localID, -1, out.collection->database());
        return out;
    }
};

TEST_F(FoliosetCollectionTest, TransactionsKeepChangesOnlyWhenAnsweredTrue) {
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    const auto& access = collection->accessor();
    const auto& db = collection->database();
    // Reads the folder again on each call, so it shows what the database holds at that moment. A
    // failed read counts as 0. The tests compare with `initial` and not with a fixed number,
    // because a new collection's root already has children of its own, such as the special
    // folders.
    auto count = [&] { return access.copyLocalIDsInFolderWithLocalID(BookmarksRootID, db).value_or(std::vector<std::int64_t>{}).size(); };
    const auto initial = count();

    // The folder is created before `&& false` is evaluated, so the block does write and then
    // answers false. That makes the unchanged count below evidence of an undone write, not of a
    // block that did nothing.
    EXPECT_FALSE(collection->performDatabaseUpdatesWithTransaction([&] { return access.createFolder(0, BookmarksRootID, -1, db) && false; }, false));
    EXPECT_EQ(count(), initial);
    EXPECT_TRUE(collection->performDatabaseUpdatesWithTransaction([&] { return access.createFolder(0, BookmarksRootID, -1, db) != nullptr; }, true));
    EXPECT_EQ(count(), initial + 1);
    // An inner transaction that answered true is still undone by an outer one that answers false.
    EXPECT_FALSE(collection->performDatabaseUpdatesWithTransaction(
        [&] {
            EXPECT_TRUE(collection->performDatabaseUpdatesWithTransaction([&] { return access.createFolder(0, BookmarksRootID, -1, db) != nullptr; }, false));
            return false;
        },
        false));
    // The one extra folder is from the second transaction. Had the nested folder been kept, the
    // count would be initial + 2, although the inner call itself reported success.
    EXPECT_EQ(count(), initial + 1);
}

TEST_F(FoliosetCollectionTest, ChangeRecordsAndSyncStateSurviveReopening) {
    // Declared outside the block because it is compared after reopening. The block ends the life
    // of the first collection along with its items and records, so that what the second collection
    // answers has to come from the database and not from memory.
    std::int64_t deletedGeneration = 0;
    {
        auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
        ASSERT_TRUE(collection);
        auto group = collection->createTabGroup("Trip", BookmarksRootID);
        ASSERT_TRUE(group);
        auto tab = collection->accessor().createBookmark(0, group->localID, -1, collection->database());
        ASSERT_TRUE(collection->accessor().deleteItem(tab));
        // Walk the log by generation.
        std::vector<QNChangeRecord> records;
        // Asks for the first change past generation 0, then for the first one past the change just
        // found, until there is none. The walk ends because each answer lies strictly above the
        // generation asked about; passing the same generation twice would return the same change
        // again.
        for (auto next = collection->nextChangeAfterLocalRecordGeneration(0); next;
             next = collection->nextChangeAfterLocalRecordGeneration(next->localRecordGeneration)) {
            records.push_back(*next);
        }
        // At least three changes are expected: the group made, the tab made, the tab deleted.
        // Change type 0 is an addition and still has its item; type 2 is a deletion, whose item
        // can no longer be read, which is why `bookmark` is empty. The lower bound leaves room for
        // further changes in between.
        ASSERT_GE(records.size(), 3u);
        EXPECT_EQ(records.front().changeType, 0);
        EXPECT_TRUE(records.front().bookmark);
        EXPECT_EQ(records.back().changeType, 2);
        EXPECT_FALSE(records.back().bookmark);
        deletedGeneration = records.back().localRecordGeneration;
        // The deletion is taken off the list so that it stays in the log while everything before
        // it is cleared. If the log were generations 1, 2 and 3, clearing {1, 2} up to 2 would
        // leave 3 as the next change and 2 as the last synced generation, which is the
        // deletedGeneration - 1 expected after reopening.
        records.pop_back();
        ASSERT_TRUE(collection->clearChangesForChangeRecords(records, records.back().localRecordGeneration));

        // The two zones differ, yet zone name and owner written one after the other could both
        // read "TabGroups". A token stored under such a joined key would be overwritten by the
        // second call, and the first zone would come back with Data{2} in place of Data{1}.
        ASSERT_TRUE(collection->setServerChangeToken(outside::Data{1}, QSRecordZoneID("TabGroups")));
        ASSERT_TRUE(collection->setServerChangeToken(outside::Data{2}, QSRecordZoneID("Tab", "Groups")));
        ASSERT_TRUE(collection->setDatabaseServerChangeToken(outside::Data{3}));
        ASSERT_TRUE(collection->setSyncData(outside::Data{4}, "ZoneMetadata"));
        ASSERT_TRUE(collection->setLocalMigrationState(3));
    }
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    auto next = collection->nextChangeAfterLocalRecordGeneration(0);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->localRecordGeneration, deletedGeneration);
    EXPECT_EQ(collection->lastSyncedRecordGeneration(), deletedGeneration - 1);
    EXPECT_EQ(collection->serverChangeTokenForZoneID(QSRecordZoneID("TabGroups")), outside::Data{1});
    EXPECT_EQ(collection->serverChangeTokenForZoneID(QSRecordZoneID("Tab", "Groups")), outside::Data{2});
    EXPECT_EQ(collection->databaseServerChangeToken(), outside::Data{3});
    EXPECT_EQ(collection->syncDataForKey("ZoneMetadata"), outside::Data{4});
    EXPECT_EQ(collection->localMigrationState(), 3);
    EXPECT_EQ(collection->indexableNamedTabGroupsInDefaultProfile().size(), 1u);
}

TEST_F(FoliosetCollectionTest, ProfilesAndNamedTabGroups) {
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    auto work = collection->createProfile("Work");
    ASSERT_TRUE(work);
    // This group has a name but sits under the Work profile, so the list for the default profile
    // must leave it out. Of the three groups made here, the list keeps just "Shopping", which has
    // a name and hangs directly under the root.
    collection->createTabGroup("In work profile", work->localID);
    collection->createTabGroup("Shopping", BookmarksRootID);
    collection->createTabGroup("", BookmarksRootID);  // unnamed: not listed
    auto profiles = collection->indexableProfiles();
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].displayTitle, "Work");
    EXPECT_FALSE(profiles[0].uuid.empty());
    auto groups = collection->indexableNamedTabGroupsInDefaultProfile();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].displayTitle, "Shopping");
    // A tab group under a bookmark cannot be made.
    auto bookmark = collection->accessor().createBookmark(0, BookmarksRootID, -1, collection->database());
    EXPECT_FALSE(collection->createTabGroup("x", bookmark->localID));

    // A known store owner has a name of its own; a number without one still gives a usable string,
    // built from "StoreOwner" and the number, as 9 gives "StoreOwner9".
    EXPECT_EQ(QNDesqStringFromCollectionStoreOwner(1), "Lumora");
    EXPECT_EQ(QNDesqStringFromCollectionStoreOwner(9), "StoreOwner9");
}

// A saved setting is done with only when it still holds the value that was saved; one changed
// again during the save stays a change, to go up with the next sync. Its record is kept either way.
TEST_F(FoliosetCollectionTest, ASavedSettingIsDoneWithOnlyWhileItHoldsTheSavedValue) {
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    auto work = collection->createProfile("Work");
    const QSRecord record("Setting", QSRecordID("Setting_HomePage_" + std::to_string(work->localID)));
    struct Case {
        const char* what;
        Value saved;
        std::size_t changesLeft;
    };
    for (const Case& c : {Case{"changed during the save", Value("https://old.example/"), 1}, Case{"unchanged", Value("https://start.example/"), 0}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(collection->setSettingValue(Value("https://start.example/"), "HomePage", work));
        ASSERT_EQ(collection->allSettingsChangesForParentWithID(work->localID).size(), 1u);
        ASSERT_TRUE(collection->resetModifiedStateForSetting("HomePage", record, c.saved, work->localID));
        const auto changes = collection->allSettingsChangesForParentWithID(work->localID);
        EXPECT_EQ(changes.size(), c.changesLeft);
        if (!changes.empty()) {
            ASSERT_TRUE(changes[0].record);
            EXPECT_EQ(changes[0].record->recordID(), record.recordID());
        }
    }
    // No item has this local ID, so there is no setting to reset and the call answers false.
    EXPECT_FALSE(collection->resetModifiedStateForSetting("HomePage", record, Value(), 987654));
}

// Fetched settings are stored on the item they name unless the local one changed later; the
// record kept for one is found again by its server ID, on whichever item holds it.
TEST_F(FoliosetCollectionTest, FetchedSettingsAreTakenUnlessTheLocalOneIsNewer) {
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    auto work = collection->createProfile("Work");
    // saveSettings is given both a local ID and a server ID and refuses when they do not belong
    // together, so the profile needs a server ID before fetched settings can be stored on it.
    ASSERT_TRUE(collection->accessor().setServerId("WorkServerID", work));
    struct Case {
        const char* what;
        std::int64_t fetchedGenerationAbove;  // relative to the local change's
        const char* kept;
        bool stillAChange;
    };
    // The fetched generation is set relative to the local one, because each pass changes the
    // setting again and so moves the local generation. With a local generation of 5, the first
    // case fetches 4: the local value stays and still has to go up. The second fetches one above
    // the local one: the fetched value replaces it, and the pending local change is gone as well.
    for (const Case& c : {Case{"older than the local change", -1, "local", true}, Case{"newer", 1, "fetched", false}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(collection->setSettingValue(Value("local"), "HomePage", work));
        const KRTCRDTGeneration local = collection->settingsForBookmarkWithID(work->localID).at("HomePage").generation;
        const KRTCRDTField fetched{Value("fetched"), KRTCRDTGeneration("Other", local.generation() + c.fetchedGenerationAbove)};
        ASSERT_TRUE(collection->saveSettings({{"HomePage", fetched}}, work->localID, "WorkServerID"));
        EXPECT_EQ(collection->settingsForBookmarkWithID(work->localID).at("HomePage").value, Value(c.kept));
        EXPECT_EQ(collection->settingChangeWithName("HomePage", work->localID).has_value(), c.stillAChange);
    }
    // Generation 99 is meant to be far above anything local, so that the two refusals below come
    // from the wrong server ID and the empty name and not from an older generation. The "Columns"
    // check afterwards shows that a refused call stored nothing.
    const KRTCRDTField field{Value("x"), KRTCRDTGeneration("Other", 99)};
    EXPECT_FALSE(collection->saveSettings({{"Columns", field}}, work->localID, "AnotherServerID")) << "not the item the settings name";
    EXPECT_FALSE(collection->saveSettings({{"", field}}, work->localID, "WorkServerID")) << "a setting without a name";
    EXPECT_FALSE(collection->settingsForBookmarkWithID(work->localID).contains("Columns"));

    const QSRecord record("Setting", QSRecordID("Setting_HomePage_WorkServerID"));
    // Attaches the record to the setting; deletion by server ID finds the setting through that
    // record. The saved value has to be "fetched", which the loop's last pass left in place, for
    // the setting to count as saved.
    ASSERT_TRUE(collection->resetModifiedStateForSetting("HomePage", record, Value("fetched"), work->localID));
    // An unknown server ID is no error: the call answers true and the setting stays. With the
    // known record name, the setting itself is removed along with its record, leaving the profile
    // with no settings.
    EXPECT_TRUE(collection->deleteSettingsRecordWithServerID("NoSuchSetting"));
    EXPECT_TRUE(collection->settingsForBookmarkWithID(work->localID).contains("HomePage"));
    ASSERT_TRUE(collection->deleteSettingsRecordWithServerID(record.recordID().recordName));
    EXPECT_TRUE(collection->settingsForBookmarkWithID(work->localID).empty());
}

// A deleted profile leaves its saved settings (not the others) as removals, across reopening,
// until each is deleted; a deletion the sync service makes leaves none.
TEST_F(FoliosetCollectionTest, SavedSettingsOfADeletedProfileStayAsRemovalsUntilDeleted) {
    {
        auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
        ASSERT_TRUE(collection);
        auto work = collection->createProfile("Work");
        auto home = collection->createProfile("Home");
        // Both profiles get one saved setting with a record, so the one difference between them is
        // how they are deleted below. The record is what makes a removal necessary: a setting that
        // never went up has nothing to take back.
        for (const auto& profile : {work, home}) {
            ASSERT_TRUE(collection->setSettingValue(Value("https://start.example/"), "HomePage", profile));
            ASSERT_TRUE(collection->resetModifiedStateForSetting(
                "HomePage", QSRecord("Setting", QSRecordID("Setting_HomePage_" + std::to_string(profile->localID))), Value("https://start.example/"),
                profile->localID));
        }
        ASSERT_TRUE(collection->setSettingValue(Value(std::int64_t{3}), "Columns", work));  // never saved
        {
            // While this object lives, changes made to the database are not recorded as local
            // ones, as when the sync service itself deletes an item. The inner block ends it
            // before Work is deleted; if it lasted longer, that deletion would leave no removals
            // either.
            QNBookmarkDatabaseLocalChangesNotRecorded quiet(collection->database());
            ASSERT_TRUE(collection->accessor().deleteItem(home));
        }
        // Checked between the two deletions so that a removal left by Home could not be mistaken
        // for one left by Work.
        EXPECT_TRUE(collection->settingsChangesForAllDeletedSettings().empty());
        ASSERT_TRUE(collection->accessor().deleteItem(work));
    }
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    auto deleted = collection->settingsChangesForAllDeletedSettings();
    // Work had two settings, but just "HomePage" had a record. "Columns" was set and never saved,
    // so it vanishes with the profile. The removal keeps the record, since the item it hung on no
    // longer exists to be asked.
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].changeType, 2);
    EXPECT_EQ(deleted[0].name, "HomePage");
    ASSERT_TRUE(deleted[0].record);
    EXPECT_EQ(deleted[0].record->recordType(), "Setting");
    ASSERT_TRUE(collection->deleteSettingWithIdentifier(deleted[0].identifier));
    EXPECT_TRUE(collection->settingsChangesForAllDeletedSettings().empty());
}

TEST_F(FoliosetCollectionTest, TheBrowsersOwnTabStateIsLoggedAsTheChangesTheSyncSends) {
    auto trip = openTripWithTab();
    ASSERT_TRUE(trip.tab);
    const auto& collection = trip.collection;
    const auto& group = trip.group;
    const auto& tab = trip.tab;
    const auto& accessor = collection->accessor();
    std::int64_t token = 0;
    // Empties the log of the changes made by openTripWithTab, up to the newest generation, so that
    // the masks read below belong to the calls of this test. Calling back() is valid because the
    // group and the tab have just been logged.
    accessor.clearChangesWithChangeToken(accessor.copyChangesWithDatabase(collection->database(), &token).back().generation, collection->database());
    // Gives the attribute bits of the newest logged change, or 0 if nothing is logged. It looks at
    // the last change alone, so it has to be called right after the write it is meant to check.
    auto lastMask = [&] {
        auto changes = accessor.copyChangesWithDatabase(collection->database(), &token);
        return changes.empty() ? std::uint64_t{0} : changes.back().modifiedAttributes;
    };

    EXPECT_EQ(collection->lastSelectedChildID(group), QNBookmarkNotFoundID);
    ASSERT_TRUE(collection->setLastSelectedChildID(tab->localID, group));
    EXPECT_EQ(collection->lastSelectedChildID(group), tab->localID);
    EXPECT_EQ(lastMask(), QNBookmarkSyncModifiedAttributeLastSelectedTab);
    // Pinning takes the title and the address along with the flag, and writes them to the tab: the
    // title read below is the one passed here, although nothing set it separately.
    ASSERT_TRUE(collection->setPinned(true, "Map", "https://map.example/", tab));
    EXPECT_TRUE(collection->isPinned(tab));
    EXPECT_EQ(accessor.copyValueForKey("Title", tab), Value("Map"));
    // Only the local overrides are extra attributes.
    EXPECT_TRUE(collection->setExtraAttributesValue(Value("Mine"), QNLocalTitleKey, tab));
    EXPECT_FALSE(collection->setExtraAttributesValue(Value("x"), "Title", tab));

    // A background image is copied into the start page images, named by the item's UUID.
    const auto image = dir / "image.png";
    ASSERT_TRUE(outside::writeFileAtomically(image, outside::Data{1, 2, 3}).ok());
    ASSERT_TRUE(collection->setStartPageBackgroundImageForBookmark(image, group));
    // The path is worked out from the group's UUID and not from the source image. If the item had
    // no UUID, the fallback "" would name no file and the assertion below would stop the test. The
    // accessor must arrive at the same path by itself, or a fetched image would be saved where the
    // item does not look.
    const auto file = lumora_startPageBackgroundImageFileURLForIdentifier(accessor.copyUUIDWithItem(group).value_or(""));
    ASSERT_TRUE(file);
    EXPECT_EQ(accessor.copyValueForKey("BackgroundImage", group), Value(file->string()));
    EXPECT_EQ(lastMask(), QNBookmarkSyncModifiedAttributeBackgroundImage);
    auto read = outside::readFile(*file, 16);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, (outside::Data{1, 2, 3}));
    // The accessor names the same file as the item's save location; told the asset was saved,
    // the item names the file while it is there.
    EXPECT_EQ(accessor.copySaveLocationForAssetWithKey("BackgroundImage", group), file);
    // Clears the attribute without touching the file. assetWithKeyWasSaved then finds the file at
    // the item's save location and writes its path back into the attribute.
    ASSERT_TRUE(accessor.setValue(Value(), "BackgroundImage", group));
    EXPECT_TRUE(accessor.assetWithKeyWasSaved("BackgroundImage", group));
    EXPECT_EQ(accessor.copyValueForKey("BackgroundImage", group), Value(file->string()));
    ASSERT_TRUE(collection->setStartPageBackgroundImageForBookmark(std::nullopt, group));
    EXPECT_FALSE(std::filesystem::exists(*file));
    EXPECT_TRUE(accessor.copyValueForKey("BackgroundImage", group).isNull());
    // The opposite case: the attribute names a file that the nullopt call above has removed. Told
    // that the asset was saved, the item finds no file and ends with a null attribute, while the
    // call still answers true.
    ASSERT_TRUE(accessor.setValue(Value(file->string()), "BackgroundImage", group));
    EXPECT_TRUE(accessor.assetWithKeyWasSaved("BackgroundImage", group));
    EXPECT_TRUE(accessor.copyValueForKey("BackgroundImage", group).isNull());
    // Only a UUID names an image file.
    for (const char* identifier : {"", "../Bookmarks.db", "a/b", "not-a-uuid"}) {
        EXPECT_FALSE(lumora_startPageBackgroundImageFileURLForIdentifier(identifier)) << identifier;
    }
}

// What the sync engines set on folders and reading list items of the bookmark collection.
TEST_F(FoliosetCollectionTest, BuiltInFoldersFavoritesAndReadingListArchives) {
    auto collection = FoliosetCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    const auto& accessor = collection->accessor();
    const auto& db = collection->database();
    // The built-in folders are their own special folders.
    for (auto [special, folder] : {std::pair{BookmarksBarSpecialID, BookmarksBarID}, std::pair{BookmarksMenuSpecialID, BookmarksMenuID},
                                   std::pair{BookmarksReadingListSpecialID, BookmarksReadingListID}}) {
        EXPECT_EQ(collection->bookmarkIDWithSpecialID(special), folder) << special;
    }
    // A number that stands for no special folder gives QNBookmarkNotFoundID and not some default
    // folder.
    EXPECT_EQ(collection->bookmarkIDWithSpecialID(9), QNBookmarkNotFoundID);

    // One selected favorites folder: the folder that becomes it takes it from the one before.
    auto first = accessor.createFolder(0, BookmarksRootID, -1, db);
    auto second = accessor.createFolder(0, BookmarksRootID, -1, db);
    // A folder that never had the flag holds no boolean under the key, and is read as not being
    // the favorites folder.
    auto isFavorites = [&](const QNBookmarkItemRef& folder) { return accessor.copyValueForKey("IsSelectedFavoritesFolder", folder).asBool().value_or(false); };
    // Two steps per folder: first the folder is flagged, then the collection is told its ID. The
    // second step for `second` is what takes the flag from `first`, for which the collection has
    // to know about `first` from the earlier call. Flagging alone is not expected to clear the
    // other folder.
    ASSERT_TRUE(collection->setSelectedFavoritesFolder(true, first));
    ASSERT_TRUE(collection->updateSelectedFavoritesFolderWithBookmarkID(first->localID, false, true));
    ASSERT_TRUE(collection->setSelectedFavoritesFolder(true, second));
    ASSERT_TRUE(collection->updateSelectedFavoritesFolderWithBookmarkID(second->localID, false, true));
    EXPECT_FALSE(isFavorites(first));
    EXPECT_TRUE(isFavorites(second));

    // An item's saved archive goes with it; another item's stays, and only a UUID names one.
    const auto archives = QNReadingListArchivesDirectoryPath();
    const std::string gone = "6E0F4A52-8C1B-4D3E-9F2A-1B2C3D4E5F60", kept = "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
    for (const auto& uuid : {gone, kept}) {
        ASSERT_TRUE(outside::createDirectories(archives / uuid).ok());
        ASSERT_TRUE(outside::writeFileAtomically(archives / uuid / "page.webarchive", outside::Data{1}).ok());
    }
    EXPECT_TRUE(collection->clearReadingListArchiveWithUUID(gone));
    EXPECT_FALSE(std::filesystem::exists(archives / gone));
    EXPECT_TRUE(std::filesystem::exists(archives / kept / "page.webarchive"));
    EXPECT_TRUE(collection->clearReadingListArchiveWithUUID(gone)) << "nothing left to remove";
    // ".." joined to the archives path would name its parent, and removing that would take the
    // kept archive with it. The call still answers true, as it does for an archive that is already
    // gone, so the file check below is what shows that nothing was removed.
    EXPECT_TRUE(collection->clearReadingListArchiveWithUUID(".."));
    EXPECT_TRUE(std::filesystem::exists(archives / kept / "page.webarchive"));
}

TEST_F(FoliosetCollectionTest, SyncDataPrefixesMatchLiterally) {
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    // Characters that are patterns elsewhere match only themselves.
    for (const char* key : {"a%_1", "a%_2", "ab_1", "a%", "b"}) ASSERT_TRUE(collection->setSyncData(outside::Data{1}, key));
    auto found = collection->allSyncDataForKeysWithPrefix("a%_");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found.begin()->first, "a%_1");
    ASSERT_TRUE(collection->removeAllSyncDataForKeyWithPrefix("a%"));
    EXPECT_TRUE(collection->allSyncDataForKeysWithPrefix("a").size() == 1);
    EXPECT_TRUE(collection->syncDataForKey("ab_1"));
    EXPECT_TRUE(collection->syncDataForKey("b"));
}

TEST_F(FoliosetCollectionTest, ItemsByServerIDAndProfiles) {
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    // Items outside any made profile belong to the default one, which counts here: one made
    // profile is already enough for several.
    EXPECT_FALSE(collection->hasMultipleProfiles());
    auto profile = collection->createProfile("Work");
    ASSERT_TRUE(profile);
    EXPECT_TRUE(collection->hasMultipleProfiles());
    ASSERT_TRUE(collection->accessor().setServerId(std::string("P"), profile));
    // The root answers to the top bookmark list's name; the built-in folders have no server ID.
    EXPECT_EQ(collection->bookmarkWithServerID(QNTopBookmarkListServerID, true)->localID, BookmarksRootID);
    // The root has more children than the profile, but those without a server ID are left out of
    // the list and not given as empty strings. An existing folder with no children and a server ID
    // that names nothing both give an empty list, so the caller cannot tell the two apart from
    // this answer.
    EXPECT_EQ(collection->serverIDsInFolderWithServerID(QNTopBookmarkListServerID, true), std::vector<std::string>{"P"});
    EXPECT_TRUE(collection->serverIDsInFolderWithServerID("P", true).empty());
    EXPECT_FALSE(collection->bookmarkWithServerID("missing", true));
    EXPECT_TRUE(collection->serverIDsInFolderWithServerID("missing", true).empty());
}

TEST_F(FoliosetCollectionTest, ADeletedItemStaysMarkedDeletedUntilItsDeletionIsSentOrDropped) {
    auto trip = openTripWithTab();
    ASSERT_TRUE(trip.tab);
    const auto& collection = trip.collection;
    const auto& access = collection->accessor();
    // The server IDs are needed later: once deleted, the items are looked up by them, and the
    // deletions in the log are told apart by them.
    ASSERT_TRUE(access.setServerId(std::string("G"), trip.group) && access.setServerId(std::string("T"), trip.tab));
    const std::string device = collection->deviceIdentifier();
    // Gives the tab a "Deleted" generation of 4 from another device. The deletion below must go
    // one above it under this device's name, which is the generation 5 checked further down;
    // starting from nothing would not show that the earlier value is taken into account.
    ASSERT_TRUE(collection->updateSyncDataForBookmark(trip.tab, [&](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        syncData.setGeneration(KRTCRDTGeneration("other", 4), "Deleted");
        return syncData;
    }));
    // The tab is not named here but goes with its group. The second argument asks for the items to
    // stay as marked deletions; with false, as used near the end, an item is dropped without one.
    ASSERT_TRUE(collection->deleteBookmark(trip.group, true));

    // Both items of the tree: out of every lookup that leaves deleted ones out, and out of the tree.
    for (const char* name : {"G", "T"}) {
        EXPECT_FALSE(collection->bookmarkWithServerID(name, true)) << name;
        auto deleted = collection->bookmarkWithServerID(name, false);
        ASSERT_TRUE(deleted) << name;
        EXPECT_TRUE(collection->isDeleted(deleted)) << name;
        EXPECT_FALSE(collection->isInserted(deleted)) << name;
    }
    EXPECT_TRUE(collection->isInserted(collection->bookmarkWithServerID(QNTopBookmarkListServerID, true)));
    // Passing false lets a lookup by server ID find deleted items, but it does not bring them back
    // into their folder: the root's list stays empty either way.
    EXPECT_TRUE(collection->serverIDsInFolderWithServerID(QNTopBookmarkListServerID, false).empty());
    // Marked at the deletion: state 1, its "Deleted" generation one above what it had, this device's.
    auto deletedTab = collection->bookmarkWithServerID("T", false);
    QNBookmarkSyncData marked;
    ASSERT_TRUE(collection->getReadOnlyCachedBookmarkSyncDataUsingBlock(deletedTab, [&](const QNBookmarkSyncData& syncData) { marked = syncData; }));
    EXPECT_EQ(marked.state(), 1);
    EXPECT_EQ(marked.generationForKey("Deleted"), KRTCRDTGeneration(device, 5));
    EXPECT_TRUE(marked.needsSyncUpdate());
    // Its sync data is written where sync up reads the deletion.
    ASSERT_TRUE(collection->updateSyncDataForBookmark(deletedTab, [](QNBookmarkSyncData syncData) -> std::optional<QNBookmarkSyncData> {
        syncData.setMinimumAPIVersion(3);
        return syncData;
    }));
    std::vector<QNChangeRecord> deletions;
    for (auto next = collection->nextChangeAfterLocalRecordGeneration(0); next; next = collection->nextChangeAfterLocalRecordGeneration(next->localRecordGeneration)) {
        if (next->changeType == 2) deletions.push_back(*next);
    }
    ASSERT_EQ(deletions.size(), 2u);
    // Two deletions are expected, but their order in the log is not taken for granted: the tab's
    // is recognized by its server ID, and the other must be the group's.
    const auto& tabDeletion = deletions.front().serverId == std::optional<std::string>("T") ? deletions.front() : deletions.back();
    EXPECT_EQ(QNBookmarkSyncData::syncDataWithContentsOfData(*tabDeletion.deletedSyncData)->minimumAPIVersion(), 3);

    // Dropped without a tombstone, the tab's deletion never goes up; sent, the tab group's is done.
    ASSERT_TRUE(collection->deleteBookmark(deletedTab, false));
    EXPECT_FALSE(collection->bookmarkWithServerID("T", false));
    // tabDeletion is a reference into `deletions`, so comparing addresses tells which element it
    // is. Adding to the vector between these lines could move its elements and leave the reference
    // dangling.
    const auto& groupDeletion = &tabDeletion == &deletions.front() ? deletions.back() : deletions.front();
    // For the group, clearing the change record stands for a deletion that was sent. After it the
    // group is not found even when deleted items are asked for, just as the tab is not after being
    // dropped, whose sync data can then no longer be read either.
    ASSERT_TRUE(collection->clearChangesForChangeRecords({groupDeletion}, groupDeletion.localRecordGeneration));
    EXPECT_FALSE(collection->bookmarkWithServerID("G", false));
    EXPECT_FALSE(collection->getReadOnlyCachedBookmarkSyncDataUsingBlock(deletedTab, [](const QNBookmarkSyncData&) {}));
}

// A change written here takes effect in the item's sync data as it is written, not when a sync
// reads it: the generations of the fields it modified move one above their key's newest, owned
// by this device, and its bits join the item's modified attributes; a move gives a placed item
// a new position. The sync service's own writes (not logged) raise nothing.
TEST_F(FoliosetCollectionTest, AChangeWrittenHereRaisesItsFieldsGenerationsAsItIsWritten) {
    auto trip = openTripWithTab();
    const auto collection = trip.collection;
    const auto group = trip.group, tab = trip.tab;
    ASSERT_TRUE(collection && group && tab);
    auto other = collection->createTabGroup("Other", BookmarksRootID);
    auto second = collection->accessor().createBookmark(0, group->localID, -1, collection->database());
    ASSERT_TRUE(other && second);
    const auto& accessor = collection->accessor();
    const std::string device = collection->deviceIdentifier();
    // Decodes the stored bytes anew on each call, so it shows what was written and not a cached
    // copy. Missing or unreadable bytes give empty sync data, which then fails the generation
    // checks.
    auto stored = [&](const QNBookmarkItemRef& item) {
        auto bytes = accessor.copySyncDataWithItem(item);
        return (bytes ? QNBookmarkSyncData::syncDataWithContentsOfData(*bytes) : std::nullopt).value_or(QNBookmarkSyncData{});
    };
    // The tab as a sync left it: saved, placed, every field at generation 5 of another device.
    auto settle = [&] {
        for (const auto& item : {tab, second}) {
            QNBookmarkSyncData saved;
            QSRecord record("TabGroupTab", QSRecordID(accessor.copyUUIDWithItem(item).value_or("")));
            record.setRecordChangeTag("tag");
            saved.setRecord(record);
            saved.setPosition(KRTCRDTPosition({static_cast<std::uint16_t>(item == tab ? 10 : 20)}, "other"));
            for (const auto& field : collection->fields(item)) saved.setGeneration(KRTCRDTGeneration("other", 5), field);
            ASSERT_TRUE(accessor.setSyncData(saved.encodedData(), item));
        }
    };
    const struct {
        const char* name;
        std::function<bool()> write;
        std::set<std::string> raised;
        std::uint64_t bits;
        bool newPosition;
    } cases[] = {
        {"a new title", [&] { return accessor.setValue(Value("Beach"), "Title", tab); }, {"Title"}, QNBookmarkSyncModifiedAttributeTitle, false},
        {"a new address", [&] { return accessor.setValue(Value("https://example.com/"), "URL", tab); }, {"URL"}, QNBookmarkSyncModifiedAttributeURL, false},
        {"pinned", [&] { return accessor.setValue(Value(true), "IsPinned", tab); }, {"IsPinned"}, QNBookmarkSyncModifiedAttributeIsPinned, false},
        {"moved after its sibling", [&] { return accessor.moveItem(tab, group->localID, 1); }, {"ParentFolder", "Position"},
         QNBookmarkSyncModifiedAttributePlace, true},
        {"moved into another tab group", [&] { return accessor.moveItem(tab, other->localID, 0); }, {"ParentFolder", "Position"},
         QNBookmarkSyncModifiedAttributePlace, true},
        {"written by the sync service",
         [&] {
             QNBookmarkDatabaseLocalChangesNotRecorded quiet(collection->database());
             return accessor.setValue(Value("Fetched"), "Title", tab);
         },
         {}, 0, false},
    };
    // The moves put both tabs back in the first group, since an earlier case may have taken the
    // tab to another one. They are themselves local changes that raise generations and set bits,
    // so settle has to run again after them; otherwise those would be taken for the effect of the
    // case's own write.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settle();
        ASSERT_TRUE(accessor.moveItem(tab, group->localID, 0) && accessor.moveItem(second, group->localID, 1));
        settle();
        ASSERT_TRUE(c.write());
        const auto after = stored(tab);
        for (const auto& field : collection->fields(tab)) {
            // Each field starts at generation 5 of "other". One changed here must stand at 6 under
            // this device, and the rest must not have moved: a new title leaves the address at 5
            // although both share a key. A move raises ParentFolder and Position together, even
            // within one folder.
            const auto expected = c.raised.contains(field) ? KRTCRDTGeneration(device, 6) : KRTCRDTGeneration("other", 5);
            EXPECT_EQ(after.generationForField(field, collection->generationKeyForField(tab, field)), expected) << field;
        }
        EXPECT_EQ(after.modifiedAttributes(), c.bits);
        ASSERT_TRUE(after.position());
        // The position left by settle belongs to "other", so its device tells whether the write
        // made a new one. Both moves must; a new title, address or pin, or a write by the sync
        // service, must keep the old position.
        EXPECT_EQ(after.position()->deviceIdentifier() == device, c.newPosition) << "the position after the write";
    }

    // A new item starts every field but its place (which its first record gives) at one.
    auto added = accessor.createBookmark(0, group->localID, -1, collection->database());
    ASSERT_TRUE(added);
    const auto fresh = stored(added);
    for (const auto& field : collection->fields(added)) {
        const bool place = field == "ParentFolder" || field == "Position";
        EXPECT_EQ(fresh.generationForField(field, collection->generationKeyForField(added, field)).isValid(), !place && field != "Deleted") << field;
    }
}

// What a record of an item is built from: its syncing attributes, or those its modified
// attributes name, a field changed to nothing as null so that it clears the record's field.
TEST_F(FoliosetCollectionTest, TheModifiedSyncingAttributesAreThoseTheModifiedBitsName) {
    auto trip = openTripWithTab();
    ASSERT_TRUE(trip.collection && trip.group && trip.tab);
    const auto& accessor = trip.collection->accessor();
    ASSERT_TRUE(accessor.setServerId("G", trip.group) && accessor.setValue(Value("Beach"), "Title", trip.tab));
    // The position is taken from the sync data passed in and not from the item, so one made-up
    // position serves all the cases, and its dictionary form is what the record's field must hold.
    QNBookmarkSyncData placed;
    placed.setPosition(KRTCRDTPosition({7}, "d"));
    const Value position = placed.positionDictionary();
    const struct {
        const char* name;
        QNBookmarkItemRef item;
        std::uint64_t mask;
        Value::Dictionary expected;
    } cases[] = {
        {"title and an address it does not have", trip.tab, QNBookmarkSyncModifiedAttributeTitle | QNBookmarkSyncModifiedAttributeURL,
         {{"Title", Value("Beach")}, {"URL", Value()}}},
        {"the place of a tab", trip.tab, QNBookmarkSyncModifiedAttributePlace, {{"ParentFolder", Value("G")}, {"Position", position}}},
        {"the position alone", trip.tab, QNBookmarkSyncModifiedAttributePosition, {{"Position", position}}},
        {"the parent of a tab group at the top level", trip.group, QNBookmarkSyncModifiedAttributeParentFolder,
         {{"ParentFolder", Value(QNTopBookmarkListServerID)}}},
        {"the state only", trip.tab, QNBookmarkSyncModifiedAttributeState, {}},
    };
    for (const auto& c : cases) {
        // A copy for each case, so that the mask of one does not carry over to the next.
        SCOPED_TRACE(c.name);
        auto syncData = placed;
        syncData.setModifiedAttributes(c.mask);
        EXPECT_EQ(trip.collection->modifiedSyncingAttributesForBookmark(c.item, syncData), c.expected);
    }
    const auto all = trip.collection->allSyncingAttributesForBookmark(trip.tab, placed);
    EXPECT_EQ(all, (Value::Dictionary{{"Title", Value("Beach")}, {"ParentFolder", Value("G")}, {"Position", position}}));
}

TEST_F(FoliosetCollectionTest, ItemSyncDataKeepsAuxiliaryRecordsAndFlagsAcrossUpdates) {
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    auto group = collection->createTabGroup("Trip", BookmarksRootID);
    ASSERT_TRUE(group);
    const QSRecord extras("TabGroupParticipantExtras", QSRecordID("TabGroupExtras_G"));
    const QSRecord share(QSRecordTypeShare, QSRecordID("share", QSRecordZoneID("Shared", "alice")));
    ASSERT_TRUE(collection->updateSyncDataForBookmark(group, [&](QNBookmarkSyncData data) -> std::optional<QNBookmarkSyncData> {
        // Only what writing the new tab group raised.
        QNBookmarkSyncData created;
        for (const auto& [key, generation] : data.generations()) created.setGeneration(generation, key);
        created.setModifiedAttributes(data.modifiedAttributes());
        EXPECT_EQ(data, created);
        EXPECT_FALSE(data.generations().empty()) << "making the tab group raised no generation";
        data.setRecord(QSRecord("TabGroup", QSRecordID("G")));
        data.setAuxiliaryRecord(extras, "Extras");
        data.setShareRecord(share);
        data.setHasRecordExpired(true);
        data.setIsDeletingRecordZone(true);
        return data;
    }));
    // Answering nothing leaves the stored data alone.
    ASSERT_TRUE(collection->updateSyncDataForBookmark(group, [](QNBookmarkSyncData) { return std::optional<QNBookmarkSyncData>(); }));
    // Decodes the stored bytes and not the object changed in the block, so the auxiliary record,
    // the share and the flags are checked after a full round trip. The call that answered nothing
    // came in between and must have left them in place.
    auto stored = QNBookmarkSyncData::syncDataWithContentsOfData(*collection->accessor().copySyncDataWithItem(group));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->auxiliaryRecordForKey("Extras"));
    EXPECT_EQ(*stored->auxiliaryRecordForKey("Extras"), extras);
    EXPECT_EQ(stored->auxiliaryRecordIDs(), std::vector<QSRecordID>{extras.recordID()});
    EXPECT_EQ(stored->shareRecord(), share);
    EXPECT_TRUE(stored->hasRecordExpired());
    EXPECT_TRUE(stored->isDeletingRecordZone());
    // Acts on the decoded copy and does not write it back. It must drop all three kinds of record:
    // the item's own, the auxiliary ones and the share.
    stored->clearAllQSRecords();
    EXPECT_FALSE(stored->record());
    EXPECT_TRUE(stored->auxiliaryRecords().empty());
    EXPECT_FALSE(stored->shareRecord());
    // Sync data written without the newer keys still reads, with none of them set.
    QNBookmarkSyncData plain;
    plain.setState(1);
    auto back = QNBookmarkSyncData::syncDataWithContentsOfData(plain.encodedData());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);

    auto tab = collection->accessor().createBookmark(0, group->localID, -1, collection->database());
    // deleteItem removes the tab at once, unlike deleteBookmark with true, which keeps it marked
    // and open to updates. There is no item left to update, so the call answers false and the
    // block must not run at all.
    ASSERT_TRUE(collection->accessor().deleteItem(tab));
    bool called = false;
    EXPECT_FALSE(collection->updateSyncDataForBookmark(tab, [&](QNBookmarkSyncData data) -> std::optional<QNBookmarkSyncData> {
        called = true;
        return data;
    }));
    EXPECT_FALSE(called);
}

TEST_F(FoliosetCollectionTest, PresenceThatEndedOrLostItsTabIsRemoved) {
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    const auto& accessor = collection->accessor();
    auto tabGroup = collection->createTabGroup("Trip", BookmarksRootID);
    ASSERT_TRUE(tabGroup && accessor.setServerId("g1", tabGroup));
    auto tab = accessor.createBookmark(0, tabGroup->localID, -1, collection->database());
    ASSERT_TRUE(tab && accessor.setServerId("t1", tab));
    // A fixed time, so that the outcome does not depend on when the test runs.
    const outside::Date now{800000000};
    struct Case {
        const char* participant;
        const char* tab;
        const char* tabGroup;
        std::optional<outside::Date> expiration;
        bool kept;
    };
    // An expiration is over as soon as `now` reaches it: the one equal to `now` goes, while the
    // one half a second later stays, which also requires that fractions of a second survive
    // storing. Without an expiration, presence lasts as long as its tab and group exist. "t2" and
    // "g2" are no items here; recording presence in them works, but the cleanup removes it.
    const Case cases[] = {
        {"lasting", "t1", "g1", std::nullopt, true},
        {"renewed", "t1", "g1", now.addingSeconds(0.5), true},
        {"ended", "t1", "g1", now, false},
        {"long ended", "t1", "g1", now.addingSeconds(-1800), false},
        {"tab gone", "t2", "g1", std::nullopt, false},
        {"tab group gone", "t1", "g2", now.addingSeconds(60), false},
    };
    for (const auto& c : cases) ASSERT_TRUE(collection->setPresenceInTabWithServerID(c.tab, c.tabGroup, c.participant, c.expiration)) << c.participant;
    std::string inGroup;
    EXPECT_EQ(collection->currentTabServerIDPresenceForParticipant("renewed", &inGroup), "t1") << "the expiration is not part of the tab";
    EXPECT_EQ(inGroup, "g1");

    auto removed = collection->removeUnusedPresenceRecords(now);
    // Sorted because the order of the removed entries is not part of what is checked. Each is a
    // (tab group, tab) pair without the participant, so {"g1", "t1"} appears twice: once for
    // "ended" and once for "long ended".
    std::sort(removed.begin(), removed.end());
    using Spot = std::pair<std::string, std::string>;
    EXPECT_EQ(removed, (std::vector<Spot>{{"g1", "t1"}, {"g1", "t1"}, {"g1", "t2"}, {"g2", "t1"}}));
    for (const auto& c : cases) EXPECT_EQ(collection->currentTabServerIDPresenceForParticipant(c.participant).has_value(), c.kept) << c.participant;
    EXPECT_TRUE(collection->removeUnusedPresenceRecords(now).empty());
}

TEST_F(FoliosetCollectionTest, PresenceIsOneTabPerParticipantAndTheShareFlagFollowsTheTabGroups) {
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    auto tabGroup = collection->createTabGroup("Trip", BookmarksRootID);
    ASSERT_TRUE(tabGroup);
    EXPECT_EQ(collection->bookmarkWithUUID(collection->accessor().copyUUIDWithItem(tabGroup).value_or(""))->localID, tabGroup->localID);
    EXPECT_FALSE(collection->bookmarkWithUUID(""));
    EXPECT_FALSE(collection->bookmarkWithUUID("no such item"));

    EXPECT_FALSE(collection->shouldUpdatePresence());
    // "bob" is put in t1 and then in t2, and must be found in t2 alone. The participant "a%_"
    // stays in t1, and asking for "a" finds nobody: participant names are matched whole and
    // literally.
    ASSERT_TRUE(collection->setPresenceInTabWithServerID("t1", "g1", "bob"));
    ASSERT_TRUE(collection->setPresenceInTabWithServerID("t1", "g1", "a%_"));
    ASSERT_TRUE(collection->setPresenceInTabWithServerID("t2", "g1", "bob"));
    std::string inGroup;
    EXPECT_EQ(collection->currentTabServerIDPresenceForParticipant("bob", &inGroup), "t2");
    EXPECT_EQ(inGroup, "g1");
    EXPECT_EQ(collection->participantsWithPresenceInTabWithServerID("t1"), std::vector<std::string>{"a%_"});
    EXPECT_FALSE(collection->currentTabServerIDPresenceForParticipant("a"));
    // Removed only from the tab group it is in.
    EXPECT_FALSE(collection->removePresenceForParticipant("bob", "g2"));
    EXPECT_TRUE(collection->currentTabServerIDPresenceForParticipant("bob"));
    EXPECT_TRUE(collection->removePresenceForParticipant("bob", "g1"));
    EXPECT_FALSE(collection->currentTabServerIDPresenceForParticipant("bob"));

    // The share is written into the group's sync data, and updateContainsQSShareRecord is then
    // called so that the flag follows it. The same two steps run in reverse below.
    // shouldUpdatePresence turns true along with the flag: presence is worth sending once
    // something is shared.
    ASSERT_TRUE(collection->updateSyncDataForBookmark(tabGroup, [](QNBookmarkSyncData data) -> std::optional<QNBookmarkSyncData> {
        data.setShareRecord(QSRecord(QSRecordTypeShare, QSRecordID("qs.zoneShare", QSRecordZoneID("TabGroup-Trip"))));
        return data;
    }));
    ASSERT_TRUE(collection->updateContainsQSShareRecord());
    EXPECT_TRUE(collection->containsQSShareRecord());
    EXPECT_TRUE(collection->shouldUpdatePresence());
    ASSERT_TRUE(collection->updateSyncDataForBookmark(tabGroup, [](QNBookmarkSyncData data) -> std::optional<QNBookmarkSyncData> {
        data.setShareRecord(std::nullopt);
        return data;
    }));
    ASSERT_TRUE(collection->updateContainsQSShareRecord());
    EXPECT_FALSE(collection->containsQSShareRecord());

    ASSERT_TRUE(collection->syncSetString(std::string("616.1.2"), "Version"));
    EXPECT_EQ(collection->syncStringForKey("Version"), "616.1.2");
    // Setting no string removes the entry, so the key reads as missing afterwards and not as an
    // empty string.
    ASSERT_TRUE(collection->syncSetString(std::nullopt, "Version"));
    EXPECT_FALSE(collection->syncStringForKey("Version"));
}

TEST_F(FoliosetCollectionTest, TabGroupSyncTokensAndTheExpiredTokenFullFetch) {
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    const QSRecordZoneID main("TabGroups"), shared("TabGroup-R", "bob");
    ASSERT_TRUE(collection->setLastPrivateDatabaseServerChangeToken(QSServerChangeToken{"p1"}));
    // The flag tells whether the server has more records for the zone. It is set for `main` and
    // not for the other two, so `main` is the one zone to go on with, while tokens are returned
    // for all three.
    ASSERT_TRUE(collection->setLastServerChangeToken(QSServerChangeToken{"m1"}, true, main));
    ASSERT_TRUE(collection->setLastServerChangeToken(QSServerChangeToken{"s1"}, false, shared));
    // A zone and owner whose names run into each other are still two zones.
    ASSERT_TRUE(collection->setLastServerChangeToken(QSServerChangeToken{"x"}, false, QSRecordZoneID("TabGroup-Rb", "ob")));
    std::vector<QSRecordZoneID> more;
    std::map<QSRecordZoneID, QSServerChangeToken> tokens;
    collection->getRecordZoneIDsWithMoreRecordsComingForSyncDown(more, tokens);
    EXPECT_EQ(more, std::vector<QSRecordZoneID>{main});
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens.at(shared).opaque, "s1");
    EXPECT_EQ(collection->lastServerChangeTokenForRecordZoneID(QSRecordZoneID("TabGroup-Rb", "ob"))->opaque, "x");
    EXPECT_FALSE(collection->lastServerChangeTokenForRecordZoneID(QSRecordZoneID("TabGroup-Q", "bob")));

    // During the full fetch no token is read back; items saved before and not named by it go,
    // items never saved stay.
    const auto& access = collection->accessor();
    // Makes a tab with a server ID and a record. The change tag is what tells a record that was
    // saved on the server from one that never got there: without it the tab counts as never saved
    // and must survive the full fetch.
    auto saved = [&](const std::string& serverID, bool withChangeTag) {
        auto item = access.createBookmark(0, BookmarksRootID, -1, collection->database());
        EXPECT_TRUE(access.setServerId(serverID, item));
        QSRecord record("TabGroupTab", QSRecordID(serverID, main));
        if (withChangeTag) record.setRecordChangeTag("t1");
        EXPECT_TRUE(collection->updateSyncDataForBookmark(item, [&](QNBookmarkSyncData data) -> std::optional<QNBookmarkSyncData> {
            data.setRecord(record);
            return data;
        }));
    };
    saved("named", true);
    saved("gone", true);
    saved("neverSaved", false);
    ASSERT_TRUE(collection->beginHandlingExpiredServerChangeTokenError());
    // The token is hidden and not erased: it reads as missing while the expired token is being
    // handled, and "p1" is back once the handling is finished. The call below also has to empty
    // `tokens`, which still holds the three entries from before.
    EXPECT_FALSE(collection->lastPrivateDatabaseServerChangeToken());
    collection->getRecordZoneIDsWithMoreRecordsComingForSyncDown(more, tokens);
    EXPECT_TRUE(tokens.empty());
    // A single zone's own token stays readable: the owner's own share is fetched from it.
    EXPECT_EQ(collection->lastServerChangeTokenForRecordZoneID(shared)->opaque, "s1");
    ASSERT_TRUE(collection->markBookmarkAsValidAfterHandlingExpiredServerChangeTokenErrorWithServerID("named"));
    std::vector<std::string> removed;
    // The block receives the server ID of each item the fetch should have named and did not.
    // "named" was marked valid and "neverSaved" has no change tag, so "gone" is the one to delete.
    // The block here collects the names; deleting the record is the caller's part.
    ASSERT_TRUE(collection->finishHandlingExpiredServerChangeTokenErrorIfPossibleUsingDeleteRecordBlock(
        [&](const std::string& serverID) { removed.push_back(serverID); }));
    EXPECT_EQ(removed, std::vector<std::string>{"gone"});
    EXPECT_FALSE(collection->isHandlingExpiredServerChangeTokenError());
    EXPECT_EQ(collection->lastPrivateDatabaseServerChangeToken()->opaque, "p1");

    ASSERT_TRUE(collection->clearAllSyncData());
    EXPECT_FALSE(collection->lastPrivateDatabaseServerChangeToken());
    collection->getRecordZoneIDsWithMoreRecordsComingForSyncDown(more, tokens);
    EXPECT_TRUE(more.empty() && tokens.empty());
    EXPECT_FALSE(collection->bookmarkWithServerID("named", false)) << "server IDs are forgotten too";
}

TEST_F(FoliosetCollectionTest, ZonesAndRecordsToRefreshOrDeleteSurviveReopeningUntilTaken) {
    // Zone and owner of the last two give the same text when joined, "TabGroup-Rbob", so their
    // marks and records would run together if they were stored under a joined name without a
    // separator.
    const QSRecordZoneID main("TabGroups"), shared("TabGroup-R", "bob"), confusable("TabGroup-Rb", "ob");
    {
        auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
        ASSERT_TRUE(collection);
        ASSERT_TRUE(collection->setLastServerChangeToken(QSServerChangeToken{"s1"}, false, shared));
        // Marking the same zone twice must count once: with the other marked zone, the number
        // after reopening is 2 and not 3.
        ASSERT_TRUE(collection->markRecordZoneIDNeedsFullRefresh(shared));
        ASSERT_TRUE(collection->markRecordZoneIDNeedsFullRefresh(shared));
        ASSERT_TRUE(collection->markRecordZoneIDNeedsFullRefresh(confusable));
        ASSERT_TRUE(collection->addRecordIDToRefresh(QSRecordID("qs.zoneShare", shared)));
        ASSERT_TRUE(collection->addRecordIDToRefresh(QSRecordID("SyncRequirements", shared)));
        ASSERT_TRUE(collection->addRecordIDToRefresh(QSRecordID("SyncRequirements", confusable)));
        ASSERT_TRUE(collection->addRecordIDToDelete(QSRecordID("TabGroupExtras_R", main)));
    }
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    EXPECT_EQ(collection->numberOfRecordZonesNeedingFullRefresh(), 2u);
    EXPECT_EQ(collection->recordIDsToRefresh().size(), 3u);
    EXPECT_EQ(collection->recordIDsToDelete(), std::set<QSRecordID>{QSRecordID("TabGroupExtras_R", main)}) << "a list of its own";
    // Both shared zones have a record called "SyncRequirements". Removing one must leave the
    // other, so the zone has to be part of the match and not just the record name.
    ASSERT_TRUE(collection->removeRecordIDToRefresh(QSRecordID("SyncRequirements", shared)));
    EXPECT_EQ(collection->recordIDsToRefresh(),
              (std::set<QSRecordID>{QSRecordID("qs.zoneShare", shared), QSRecordID("SyncRequirements", confusable)}));

    // Taking the marks leaves each zone with no token and more to come: fetched from its start.
    EXPECT_EQ(collection->markRecordZoneIDsThatNeedFullRefreshAsHavingMoreRecordsComing(), (std::set<QSRecordZoneID>{shared, confusable}));
    EXPECT_EQ(collection->numberOfRecordZonesNeedingFullRefresh(), 0u);
    std::vector<QSRecordZoneID> more;
    std::map<QSRecordZoneID, QSServerChangeToken> tokens;
    collection->getRecordZoneIDsWithMoreRecordsComingForSyncDown(more, tokens);
    EXPECT_EQ(std::set<QSRecordZoneID>(more.begin(), more.end()), (std::set<QSRecordZoneID>{shared, confusable}));
    EXPECT_TRUE(tokens.empty());
    EXPECT_FALSE(collection->lastServerChangeTokenForRecordZoneID(shared));

    // A deleted zone takes its mark along; clearing the sync data takes the records too.
    ASSERT_TRUE(collection->markRecordZoneIDNeedsFullRefresh(main));
    ASSERT_TRUE(collection->deleteRecordZoneSyncMetadataForRecordZoneID(main));
    EXPECT_EQ(collection->numberOfRecordZonesNeedingFullRefresh(), 0u);
    ASSERT_TRUE(collection->clearAllSyncData());
    EXPECT_TRUE(collection->recordIDsToRefresh().empty());
    EXPECT_TRUE(collection->recordIDsToDelete().empty());
}

TEST_F(FoliosetCollectionTest, APositionBeforeTheFirstChildIsMadeForTheNamedFolderOrTheRoot) {
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    const auto& access = collection->accessor();
    // Children placed in order: each at a position after the one before.
    auto place = [&](std::int64_t parentID, const std::vector<std::string>& devices) {
        std::optional<KRTCRDTPosition> last;
        for (const auto& device : devices) {
            auto item = access.createBookmark(0, parentID, 0, collection->database());
            ASSERT_TRUE(item);
            last = KRTCRDTPosition::positionBetweenPosition(last, std::nullopt, device);
            QNBookmarkSyncData syncData;
            syncData.setPosition(*last);
            ASSERT_TRUE(access.setSyncData(syncData.encodedData(), item));
        }
    };
    auto group = collection->createTabGroup("Trip", BookmarksRootID);
    ASSERT_TRUE(group && access.setServerId(std::string("trip"), group));
    place(group->localID, {"b", "c"});
    place(BookmarksRootID, {"d", "e"});
    // Finds the smallest position by comparing the children's sync data, not by taking the
    // folder's first child. Children without a position, such as those the root had from the
    // start, are passed over. The final dereference needs at least one placed child, which the two
    // calls of `place` have provided.
    auto first = [&](std::int64_t parentID) {
        std::optional<KRTCRDTPosition> out;
        for (auto localID : access.copyLocalIDsInFolderWithLocalID(parentID, collection->database()).value_or(std::vector<std::int64_t>{})) {
            auto bytes = access.copySyncDataWithItem(access.copyItemWithLocalID(localID, collection->database()));
            auto position = bytes ? QNBookmarkSyncData::positionFromContentsOfData(*bytes) : std::nullopt;
            if (position && (!out || *position < *out)) out = position;
        }
        return *out;
    };
    struct Case {
        std::string parentServerID;
        std::int64_t folder;
    };
    // A position is asked for by the parent's server ID and must lie before all the placed
    // children of that folder. An unknown ID is treated as the root, so "nowhere" is checked
    // against the root's children "d" and "e". The position carries this device's identifier,
    // whatever devices placed the siblings.
    for (const Case& c : {Case{"trip", group->localID}, Case{QNTopBookmarkListServerID, BookmarksRootID}, Case{"nowhere", BookmarksRootID}}) {
        SCOPED_TRACE(c.parentServerID);
        const KRTCRDTPosition made = collection->generatePositionBeforeFirstRecordInParentWithServerID(c.parentServerID);
        EXPECT_LT(made, first(c.folder));
        EXPECT_EQ(made.deviceIdentifier(), collection->deviceIdentifier());
    }
}

// An item goes among its siblings by the positions they have now: a sibling given another
// position since the last placement in that folder is placed by its new one.
TEST_F(FoliosetCollectionTest, AnItemIsPlacedByItsSiblingsPositionsAsTheyAreNow) {
    auto [collection, group, tab] = openTripWithTab();
    ASSERT_TRUE(collection && group && tab);
    const auto& access = collection->accessor();
    auto setPosition = [&](const QNBookmarkItemRef& item, std::uint16_t at) {
        QNBookmarkSyncData syncData;
        syncData.setPosition(KRTCRDTPosition({at}, "d"));
        return access.setSyncData(syncData.encodedData(), item);
    };
    auto second = access.createBookmark(0, group->localID, -1, collection->database());
    auto third = access.createBookmark(0, group->localID, -1, collection->database());
    ASSERT_TRUE(second && third);
    ASSERT_TRUE(setPosition(tab, 10) && setPosition(second, 20) && setPosition(third, 30));
    // With the siblings at 10, 20 and 30, position 15 belongs after the first one, at index 1.
    // Passing null for the bookmark asks about an item that is not in the folder yet.
    const KRTCRDTPosition between({15}, "d");
    EXPECT_EQ(collection->orderIndexOfBookmark(nullptr, between, group->localID), 1);
    // The first tab's position moves past the others while it keeps its place in the folder.
    ASSERT_TRUE(setPosition(tab, 40));
    // The folder's order is unchanged, but its first tab now stands at 40, so the siblings read
    // 40, 20, 30 and position 15 goes ahead of the first of them. Working from the positions
    // remembered from the earlier call would still give 1.
    EXPECT_EQ(collection->orderIndexOfBookmark(nullptr, between, group->localID), 0);
    std::optional<KRTCRDTPosition> read;
    ASSERT_TRUE(collection->getReadOnlyCachedBookmarkSyncDataUsingBlock(tab, [&](const QNBookmarkSyncData& syncData) { read = syncData.position(); }));
    EXPECT_EQ(read, KRTCRDTPosition({40}, "d"));
    // A special folder keeps its place ahead of the others in the root whatever its position.
    auto recovered = access.copyItemWithLocalID(collection->bookmarkIDWithSpecialID(QNRecoveredBookmarksSpecialID), collection->database());
    ASSERT_TRUE(recovered);
    const auto rootChildren = access.copyLocalIDsInFolderWithLocalID(BookmarksRootID, collection->database()).value_or(std::vector<std::int64_t>{});
    // Children whose local ID is above the reading list's, the recovered bookmarks folder among
    // them, are put at 60; the built-in folders are left as they are. Position 1 is lower than 60,
    // so by position alone the item would go before the recovered folder. It must come right after
    // it, at that folder's index plus one.
    for (auto child : rootChildren) {
        if (child > BookmarksReadingListID) ASSERT_TRUE(setPosition(access.copyItemWithLocalID(child, collection->database()), 60));
    }
    const auto at = std::find(rootChildren.begin(), rootChildren.end(), recovered->localID) - rootChildren.begin();
    EXPECT_EQ(collection->orderIndexOfBookmark(nullptr, KRTCRDTPosition({1}, "d"), BookmarksRootID), at + 1);
}

TEST_F(FoliosetCollectionTest, AReadIsLoggedAsAModificationCarryingTheReadStateBit) {
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    auto group = collection->createTabGroup("Trip", BookmarksRootID);
    auto tab = collection->accessor().createBookmark(0, group->localID, -1, collection->database());
    ASSERT_TRUE(tab);
    std::int64_t token = 0;
    // Called for the token: it marks where the log ends after the group and tab were made, so that
    // the change read below is the one made by marking the tab as read.
    collection->accessor().copyChangesWithDatabase(collection->database(), &token);
    ASSERT_TRUE(collection->markBookmarkAsRead(tab));
    auto change = collection->nextChangeAfterLocalRecordGeneration(token);
    ASSERT_TRUE(change);
    // Type 1 is a modification, as against 0 for an addition and 2 for a deletion. Reading must
    // set the read state bit and no other in the log, and in the sync data it must leave a
    // "ReadStatus" generation owned by this device.
    EXPECT_EQ(change->changeType, 1);
    EXPECT_EQ(change->bookmark->localID, tab->localID);
    EXPECT_EQ(change->modifiedAttributes, QNBookmarkSyncModifiedAttributeReadState);
    auto syncData = QNBookmarkSyncData::syncDataWithContentsOfData(*collection->accessor().copySyncDataWithItem(tab));
    ASSERT_TRUE(syncData);
    EXPECT_EQ(syncData->generationForKey("ReadStatus").deviceIdentifier(), collection->deviceIdentifier());
    EXPECT_TRUE(syncData->modifiedAttributes() & QNBookmarkSyncModifiedAttributeReadState);
    EXPECT_EQ(QNDescriptionForBookmarkSyncModifiedAttributes(QNBookmarkSyncModifiedAttributeReadState), "ReadState");
    EXPECT_FALSE(collection->markBookmarkAsRead(nullptr));
}

// The sync data keeps a generation per field; a record carries one per key, the newest of the
// fields that share it. Sync data stored with the group's key reads as that generation for each
// of the group's fields, and a save that raises one field leaves the others theirs.
TEST_F(FoliosetCollectionTest, GenerationsAreKeptPerFieldAndAGroupKeyStoredBeforeReadsForEachOfItsFields) {
    auto collection = FoliosetTabCollection::initWithConfiguration(configuration());
    ASSERT_TRUE(collection);
    auto group = collection->createTabGroup("Trip", BookmarksRootID);
    auto tab = collection->accessor().createBookmark(0, group->localID, -1, collection->database());
    ASSERT_TRUE(tab);
    struct Case {
        std::string field;
        bool leaf;
        std::string key;
    };
    // The key depends on the kind of item as well as on the field: a tab's title shares its key
    // with the address and the pin, while a tab group's title has a key without the address.
    // Parent and position share one key for both kinds, and "Deleted" and "LastSelectedTab" stand
    // for themselves.
    for (const auto& c : std::vector<Case>{{"Title", true, "TitleURLAndIdentityHash"},
                                           {"URL", true, "TitleURLAndIdentityHash"},
                                           {"IsPinned", true, "TitleURLAndIdentityHash"},
                                           {"Title", false, "TitleAndIdentityHash"},
                                           {"ParentFolder", false, "ParentAndPosition"},
                                           {"Position", true, "ParentAndPosition"},
                                           {"LastSelectedTab", false, "LastSelectedTab"},
                                           {"Deleted", true, "Deleted"}}) {
        EXPECT_EQ(collection->generationKeyForField(c.leaf ? tab : group, c.field), c.key) << c.field;
    }
    // The whole place's bit (a move, and masks stored before its parts had bits) stands for both.
    const struct {
        std::uint64_t mask;
        std::set<std::string> fields;
    } places[] = {{QNBookmarkSyncModifiedAttributePlace, {"ParentFolder", "Position"}},
                  {QNBookmarkSyncModifiedAttributePosition, {"Position"}},
                  {QNBookmarkSyncModifiedAttributeParentFolder, {"ParentFolder"}}};
    for (const auto& p : places) {
        EXPECT_EQ(collection->fieldsForModifiedAttributes(tab, p.mask), p.fields) << p.mask;
        // Starts from empty sync data, so a valid generation can come from nothing but the mask.
        // The position bit alone must leave ParentFolder without one, although both fields share
        // the key "ParentAndPosition".
        QNBookmarkSyncData marked;
        collection->markAttributesAsModified(p.mask, tab, marked);
        for (const char* field : {"ParentFolder", "Position"}) {
            EXPECT_EQ(marked.generationForField(field, "ParentAndPosition").isValid(), p.fields.contains(field)) << p.mask << " " << field;
        }
    }

    // Stored before generations were kept per field: by group.
    QNBookmarkSyncData old;
    old.setGeneration(KRTCRDTGeneration("other", 5), "TitleURLAndIdentityHash");
    old.setGeneration(KRTCRDTGeneration("other", 3), "ParentAndPosition");
    ASSERT_TRUE(collection->accessor().setSyncData(old.encodedData(), tab));
    auto stored = [&] {
        return QNBookmarkSyncData::syncDataWithContentsOfData(*collection->accessor().copySyncDataWithItem(tab)).value_or(QNBookmarkSyncData{});
    };
    EXPECT_EQ(collection->generationForKey(tab, stored(), "TitleURLAndIdentityHash"), KRTCRDTGeneration("other", 5));
    EXPECT_EQ(stored().generationForField("URL", "TitleURLAndIdentityHash"), KRTCRDTGeneration("other", 5));

    // The address changes here: it alone moves, one above its key's newest.
    ASSERT_TRUE(collection->saveBookmark(tab, stored(), {"URL"}));
    const std::string device = collection->deviceIdentifier();
    auto syncData = stored();
    EXPECT_EQ(syncData.generationForField("URL", "TitleURLAndIdentityHash"), KRTCRDTGeneration(device, 6));
    EXPECT_EQ(syncData.generationForField("Title", "TitleURLAndIdentityHash"), KRTCRDTGeneration("other", 5));
    EXPECT_EQ(syncData.generationForField("IsPinned", "TitleURLAndIdentityHash"), KRTCRDTGeneration("other", 5));
    EXPECT_FALSE(syncData.hasGenerationForKey("TitleURLAndIdentityHash"));
    EXPECT_EQ(collection->generationForKey(tab, syncData, "TitleURLAndIdentityHash"), KRTCRDTGeneration(device, 6));
    EXPECT_EQ(collection->generationForKey(tab, syncData, "ParentAndPosition"), KRTCRDTGeneration("other", 3));

    // Modified attributes move each key once, however many of its fields changed; a save
    // without increments keeps the generations as they were set.
    collection->markAttributesAsModified(QNBookmarkSyncModifiedAttributeTitle | QNBookmarkSyncModifiedAttributePlace, tab, syncData);
    EXPECT_EQ(syncData.generationForField("ParentFolder", "ParentAndPosition"), KRTCRDTGeneration(device, 4));
    EXPECT_EQ(syncData.generationForField("Position", "ParentAndPosition"), KRTCRDTGeneration(device, 4));
    EXPECT_EQ(syncData.generationForField("Title", "TitleURLAndIdentityHash"), KRTCRDTGeneration(device, 7));
    EXPECT_EQ(syncData.generationForField("URL", "TitleURLAndIdentityHash"), KRTCRDTGeneration(device, 6));
    // Takes over another device's generation for the position alone. The save with an empty field
    // list must store it as it is, so position stands at 9 while the parent, under the same key,
    // stays at 4.
    collection->setGenerationForField(KRTCRDTGeneration("other", 9), "Position", tab, syncData);
    ASSERT_TRUE(collection->saveBookmark(tab, syncData, {}));
    EXPECT_EQ(stored().generationForField("Position", "ParentAndPosition"), KRTCRDTGeneration("other", 9));
    EXPECT_EQ(stored().generationForField("ParentFolder", "ParentAndPosition"), KRTCRDTGeneration(device, 4));
    // The URL bit is absent: saving with {"URL"} raised the generation without marking the
    // attribute as modified. The two bits here come from markAttributesAsModified.
    EXPECT_EQ(stored().modifiedAttributes(), QNBookmarkSyncModifiedAttributeTitle | QNBookmarkSyncModifiedAttributePlace);
    EXPECT_FALSE(collection->saveBookmark(nullptr, syncData, {}));
}

}  // namespace

// A device writes with one identifier per collection type: every collection of that type on it
// (whatever its database), and every process of it, goes on with the same one; another type, or
// another device, has its own. This computer's bookmark collection writes with the identifier
// the bookmark engine keeps beside the bookmarks database.
TEST_F(FoliosetCollectionTest, ADeviceKeepsOneDeviceIdentifierPerCollectionType) {
    // Two KRTDevice objects with separate identifier files play two computers inside one test
    // process.
    auto deviceA = std::make_shared<KRTDevice>(dir / "A" / "device-identifier");
    auto deviceB = std::make_shared<KRTDevice>(dir / "B" / "device-identifier");
    auto tabs = [&](const std::shared_ptr<KRTDevice>& device, const char* file, std::int64_t owner) {
        auto c = configuration();
        c.setDevice(device);
        c.setStoreOwner(owner);
        c.setDatabasePathOverride(dir / file);
        return c;
    };
    // The false asks for the manager without generating an identifier. This has to come before the
    // first collection is opened, since opening one makes the identifier for the type. The manager
    // is kept, because the later request for the same type and device must return this very
    // object, now holding the identifier.
    const auto unmade = FoliosetCollection::deviceIdentifierManagerForSkyledgerWithCollectionType(1, false, *deviceA);
    EXPECT_EQ(unmade->deviceIdentifier(), "") << "asking without generating made an identifier";

    auto first = FoliosetTabCollection::initWithConfiguration(tabs(deviceA, "First.db", 1));
    auto second = FoliosetTabCollection::initWithConfiguration(tabs(deviceA, "Second.db", 2));
    auto elsewhere = FoliosetTabCollection::initWithConfiguration(tabs(deviceB, "Elsewhere.db", 1));
    ASSERT_TRUE(first && second && elsewhere);
    const std::string identifier = first->deviceIdentifier();
    ASSERT_NE(identifier, "");
    EXPECT_EQ(FoliosetCollection::deviceIdentifierManagerForSkyledgerWithCollectionType(1, true, *deviceA), unmade) << "one type, two managers";
    EXPECT_EQ(unmade->deviceIdentifier(), identifier);

    // The identifiers are read when the array is built and kept as strings. They are therefore
    // still the values from before the reset when the last check compares cases[3] with what the
    // other device answers then.
    const struct {
        const char* name;
        std::string identifier;
        bool same;
    } cases[] = {
        {"another database of the type on the device", second->deviceIdentifier(), true},
        {"another process of the device", QNBookmarkDBAccess(dir / "A" / "BrowserContainer" / "TabCollection-1.db").copyDeviceIdentifier(false), true},
        {"the bookmarks of the device", FoliosetCollection::deviceIdentifierManagerForSkyledgerWithCollectionType(0, true, *deviceA)->deviceIdentifier(),
         false},
        {"the type on another device", elsewhere->deviceIdentifier(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, two missing identifiers would compare as equal and pass for a shared one.
        ASSERT_NE(c.identifier, "");
        EXPECT_EQ(c.identifier == identifier, c.same) << c.identifier << " against " << identifier;
    }

    // Reset (migrated again as a new device): every collection of the type goes on with the new one.
    first->resetDeviceIdentifier();
    const std::string renewed = second->deviceIdentifier();
    EXPECT_NE(renewed, identifier);
    EXPECT_EQ(first->deviceIdentifier(), renewed);
    EXPECT_EQ(elsewhere->deviceIdentifier(), cases[3].identifier) << "another device's reset with this one";

    // No device is passed here, so this asks about the computer the test runs on and not about
    // deviceA or deviceB. The comparison is between two ways of reading the identifier and assumes
    // no particular value.
    EXPECT_EQ(FoliosetCollection::deviceIdentifierManagerForSkyledgerWithCollectionType(0, true)->deviceIdentifier(),
              QNBookmarkDBAccess(0, 0).copyDeviceIdentifier());
}
