// The migration's positions: items without a stored position follow the greatest position of
// their folder in folder order, items with one keep it, built-in folders get none; the walk and
// the enumerator go breadth first from the root.
#include <gtest/gtest.h>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkItemConfiguration.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkSyncMigrationPositionGenerator.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkUpdater.h"
#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace bookmark_migration_position_tests {

using Generator = CloudBookmarkSyncMigrationPositionGenerator;

KRTCRDTPosition at(std::uint16_t digit) { return KRTCRDTPosition({digit}, "other"); }

class CloudBookmarkSyncMigrationPositionGeneratorTest : public bookmark_sync_testing::OpenBookmarkDatabaseTest {
protected:
    void SetUp() override {
        OpenBookmarkDatabaseTest::SetUp();
        if (HasFatalFailure()) return;
        for (std::int64_t id : {BookmarksBarID, BookmarksMenuID, BookmarksReadingListID}) {
            auto item = accessor.copyItemWithLocalID(id, db);
            accessor.setServerId(lumora_recordNameForFolderType(accessor.folderTypeWithFolder(item)), item);
        }
    }

    std::int64_t make(const std::string& name, std::int64_t parent, bool folder, std::optional<KRTCRDTPosition> position = std::nullopt) {
        auto item = folder ? accessor.createFolder(0, parent, -1, db) : accessor.createBookmark(0, parent, -1, db);
        EXPECT_TRUE(accessor.setServerId(name, item));
        if (position) {
            QNBookmarkSyncData syncData;
            syncData.setPosition(position);
            EXPECT_TRUE(accessor.setSyncData(syncData.encodedData(), item));
        }
        return item->localID;
    }
};

TEST_F(CloudBookmarkSyncMigrationPositionGeneratorTest, ItemsWithoutAPositionFollowTheGreatestOfTheirFolder) {
    // Root: a (none), F (folder at 2), b (at 5), c (at 3: out of order), d (none).
    // F: all positioned, so nothing is made there. G: none positioned.
    make("a", BookmarksRootID, false);
    const auto f = make("F", BookmarksRootID, true, at(2));
    make("b", BookmarksRootID, false, at(5));
    make("c", BookmarksRootID, false, at(3));
    make("d", BookmarksRootID, false);
    make("f1", f, false, at(1));
    const auto g = make("G", f, true, at(4));
    make("g1", g, false);
    make("g2", g, false);

    const auto generator = std::make_shared<Generator>(db, accessor);
    generator->setRootRecordName(KRTCloudBookmarkListRecordNameTopBookmark);
    for (const char* kept : {"F", "b", "c", "f1", "G"}) EXPECT_FALSE(generator->positionForRecordName(kept)) << kept;
    for (std::int64_t type : {1, 2, 3}) EXPECT_FALSE(generator->positionForRecordName(*lumora_recordNameForFolderType(type))) << type;
    const auto a = generator->positionForRecordName("a"), d = generator->positionForRecordName("d");
    ASSERT_TRUE(a && d);
    EXPECT_GT(*a, at(5)) << "after the greatest position, not the last child's";
    EXPECT_GT(*d, *a) << "in folder order";
    EXPECT_EQ(a->deviceIdentifier(), CloudBookmarkDeviceIdentifier(accessor)) << "made by this device";
    const auto g1 = generator->positionForRecordName("g1"), g2 = generator->positionForRecordName("g2");
    ASSERT_TRUE(g1 && g2);
    EXPECT_LT(*g1, *g2);

    ASSERT_TRUE(generator->childFolderRecordNamesForRecordName(KRTCloudBookmarkListRecordNameTopBookmark));
    const auto& rootFolders = *generator->childFolderRecordNamesForRecordName(KRTCloudBookmarkListRecordNameTopBookmark);
    EXPECT_EQ(rootFolders.size(), 4u) << "the built-in folders and F";
    EXPECT_EQ(rootFolders.back(), "F");

    // Breadth first: the root's children, then those of each folder in order; never the root.
    std::vector<std::string> order;
    auto enumerator = generator->recordNameEnumerator();
    while (auto name = enumerator.nextObject()) order.push_back(*name);
    const std::vector<std::string> rootChildren = *generator->childRecordNamesForRecordName(KRTCloudBookmarkListRecordNameTopBookmark);
    std::vector<std::string> expected = rootChildren;
    for (const char* name : {"f1", "G", "g1", "g2"}) expected.push_back(name);
    EXPECT_EQ(order, expected);
}

TEST_F(CloudBookmarkSyncMigrationPositionGeneratorTest, ARootChangeDropsTheWalkAndEndsEarlierEnumerators) {
    const auto f = make("F", BookmarksRootID, true);
    make("inside", f, false);
    const auto generator = std::make_shared<Generator>(db, accessor);
    generator->setRootRecordName(KRTCloudBookmarkListRecordNameTopBookmark);
    auto before = generator->recordNameEnumerator();
    ASSERT_TRUE(before.nextObject());

    generator->setRootRecordName("F");
    EXPECT_FALSE(before.nextObject()) << "made for the old root";
    EXPECT_FALSE(generator->childRecordNamesForRecordName(KRTCloudBookmarkListRecordNameTopBookmark));
    auto fromF = generator->recordNameEnumerator();
    EXPECT_EQ(fromF.nextObject(), std::optional<std::string>("inside"));
    EXPECT_FALSE(fromF.nextObject());

    generator->setRootRecordName("");
    EXPECT_FALSE(generator->childRecordNamesForRecordName("F"));
    EXPECT_FALSE(generator->positionForRecordName("inside"));
    EXPECT_FALSE(generator->recordNameEnumerator().nextObject());
}

// The enumerator keeps the generator it reads, so it can go on after its maker let go.
TEST_F(CloudBookmarkSyncMigrationPositionGeneratorTest, AnEnumeratorKeepsItsGeneratorAlive) {
    const auto f = make("F", BookmarksRootID, true);
    make("first", f, false);
    make("second", f, false);
    auto generator = std::make_shared<Generator>(db, accessor);
    generator->setRootRecordName("F");
    auto names = generator->recordNameEnumerator();
    generator.reset();
    EXPECT_EQ(names.nextObject(), std::optional<std::string>("first"));
    EXPECT_EQ(names.nextObject(), std::optional<std::string>("second"));
    EXPECT_FALSE(names.nextObject());
}

}  // namespace bookmark_migration_position_tests
