#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDatabaseSyncData.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkSyncData.h"
#include "Outside/Folioset/BookmarkDatabase/_FoliosetStore.h"
#include "Outside/Folioset/TabCollection/FoliosetTabCollection.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteExecute.h"
#include "Outside/SQLite/KRTSQLiteRowEnumerator.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::Value;

namespace {

class QNBookmarkDBAccessTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory dir;
    QNBookmarkDBAccess access{dir / "Bookmarks.db"};

    QNBookmarkDatabaseRef open() {
        auto db = access.createDatabase();
        EXPECT_TRUE(access.openDatabase(db));
        return db;
    }
    // The change log emptied, then `item` deleted: the log holds that deletion alone.
    std::optional<QNBookmarkChange> deleteIntoEmptyLog(const QNBookmarkDatabaseRef& db, const QNBookmarkItemRef& item) {
        std::int64_t token = 0;
        access.copyChangesWithDatabase(db, &token);
        if (!access.clearChangesWithChangeToken(token, db) || !access.deleteItem(item)) return std::nullopt;
        auto changes = access.copyChangesWithDatabase(db, nullptr);
        if (changes.size() != 1) return std::nullopt;
        return changes[0];
    }
    // The closed database turned back into the layout of `version`, which lacked `columns` of
    // the change log.
    void makeEarlierLayout(std::int32_t version, std::initializer_list<const char*> columns) {
        auto raw = KRTSQLiteDatabase::open(dir / "Bookmarks.db");
        ASSERT_TRUE(raw.ok());
        for (const char* column : columns) {
            ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(*raw, nullptr, std::string("ALTER TABLE changes DROP COLUMN ") + column), SQLITE_DONE);
        }
        ASSERT_TRUE((*raw)->setUserVersion(version).ok());
        (*raw)->close();
    }
    // A bookmark titled `title` with server ID `title`, last in `parent`.
    QNBookmarkItemRef add(const QNBookmarkDatabaseRef& db, const std::string& title, std::int64_t parent = BookmarksBarID,
                          bool folder = false) {
        auto item = folder ? access.createFolder(0, parent, -1, db) : access.createBookmark(0, parent, -1, db);
        EXPECT_TRUE(item);
        EXPECT_TRUE(access.setValue(Value(title), "Title", item));
        EXPECT_TRUE(access.setServerId(title, item));
        return item;
    }
    std::vector<std::string> titlesIn(const QNBookmarkDatabaseRef& db, std::int64_t folder) {
        std::vector<std::string> out;
        for (auto id : access.copyLocalIDsInFolderWithLocalID(folder, db).value_or(std::vector<std::int64_t>{})) {
            out.push_back(*access.copyValueForKey("Title", access.copyItemWithLocalID(id, db)).asString());
        }
        return out;
    }
};

TEST_F(QNBookmarkDBAccessTest, ChangesReachTheFileOnlyWhenClosedWithSaving) {
    auto db = open();
    add(db, "kept");
    ASSERT_TRUE(access.closeDatabase(db, true));
    db = open();
    add(db, "dropped");
    ASSERT_TRUE(access.closeDatabase(db, false));
    db = open();
    EXPECT_EQ(titlesIn(db, BookmarksBarID), std::vector<std::string>{"kept"});
    // Built-in folders exist from the start and cannot be deleted.
    EXPECT_EQ(access.copyLocalIDsInFolderWithLocalID(BookmarksRootID, db).value_or(std::vector<std::int64_t>{}),
              (std::vector<std::int64_t>{BookmarksBarID, BookmarksMenuID, BookmarksReadingListID}));
    EXPECT_FALSE(access.deleteItem(access.copyItemWithLocalID(BookmarksBarID, db)));
    EXPECT_TRUE(access.closeDatabase(db, false));
    EXPECT_FALSE(access.closeDatabase(db, true));  // not open any more
    // A folder that cannot be read has no list of children, not an empty one.
    EXPECT_FALSE(access.copyLocalIDsInFolderWithLocalID(BookmarksRootID, db));
}

// Children are read one at a time in folder order; a child without a server ID is stepped
// over, not taken for the end of the folder.
TEST_F(QNBookmarkDBAccessTest, SiblingsByServerIDStepOverItemsWithoutOne) {
    auto db = open();
    add(db, "a");
    ASSERT_TRUE(access.createBookmark(0, BookmarksBarID, -1, db));
    add(db, "c");
    ASSERT_TRUE(access.setServerId(std::string("Bar"), access.copyItemWithLocalID(BookmarksBarID, db)));
    ASSERT_TRUE(access.setServerId(std::string("Menu"), access.copyItemWithLocalID(BookmarksMenuID, db)));

    EXPECT_EQ(access.copyFirstServerIdInFolderWithServerId(std::nullopt, db), "Bar") << "none names the root";
    EXPECT_EQ(access.copyFirstServerIdInFolderWithServerId(std::string("Bar"), db), "a");
    EXPECT_FALSE(access.copyFirstServerIdInFolderWithServerId(std::string("Menu"), db)) << "an empty folder";
    EXPECT_FALSE(access.copyFirstServerIdInFolderWithServerId(std::string("unknown"), db));
    EXPECT_EQ(access.copyServerIdInFolderAfterServerId("a", db), "c");
    EXPECT_EQ(access.copyServerIdInFolderBeforeServerId("c", db), "a");
    EXPECT_EQ(access.copyServerIdsInFolderWithServerId("Bar", db), (std::vector<std::string>{"a", "c"}));
}

TEST_F(QNBookmarkDBAccessTest, TreeEditsKeepSiblingOrder) {
    auto db = open();
    for (auto t : {"a", "b", "c"}) add(db, t);
    auto folder = add(db, "F", BookmarksBarID, true);
    auto first = access.createBookmark(0, BookmarksBarID, 0, db);
    access.setValue(Value("0"), "Title", first);
    EXPECT_EQ(titlesIn(db, BookmarksBarID), (std::vector<std::string>{"0", "a", "b", "c", "F"}));

    auto b = access.copyItemWithServerId("b", db);
    ASSERT_TRUE(access.moveItem(b, folder->localID, 0));
    EXPECT_EQ(titlesIn(db, BookmarksBarID), (std::vector<std::string>{"0", "a", "c", "F"}));
    EXPECT_EQ(access.copyParentServerIdWithItem(b), "F");
    ASSERT_TRUE(access.moveItem(access.copyItemWithServerId("a", db), BookmarksBarID, 99));
    EXPECT_EQ(titlesIn(db, BookmarksBarID), (std::vector<std::string>{"0", "c", "F", "a"}));
    EXPECT_EQ(access.copyServerIdInFolderBeforeServerId("F", db), "c");
    EXPECT_EQ(access.copyServerIdInFolderAfterServerId("F", db), "a");
    EXPECT_FALSE(access.copyServerIdInFolderAfterServerId("a", db));

    // Refused: into itself, into its own subtree, under a bookmark, the root anywhere.
    auto inner = add(db, "inner", folder->localID, true);
    EXPECT_FALSE(access.moveItem(folder, folder->localID, 0));
    EXPECT_FALSE(access.moveItem(folder, inner->localID, 0));
    EXPECT_FALSE(access.moveItem(access.copyItemWithServerId("c", db), access.copyItemWithServerId("a", db)->localID, 0));
    EXPECT_FALSE(access.moveItem(access.copyItemWithLocalID(BookmarksRootID, db), BookmarksMenuID, 0));
    EXPECT_FALSE(access.createBookmark(0, access.copyItemWithServerId("a", db)->localID, 0, db));

    // Deleting a folder takes its subtree; siblings close up.
    ASSERT_TRUE(access.deleteItem(folder));
    EXPECT_EQ(titlesIn(db, BookmarksBarID), (std::vector<std::string>{"0", "c", "a"}));
    EXPECT_FALSE(access.copyItemWithServerId("b", db));
    EXPECT_EQ(access.localIDWithServerId("inner", db), QNBookmarkNotFoundID);
    EXPECT_EQ(access.itemTypeWithItem(inner), -1);
    // A server ID names one item only.
    EXPECT_FALSE(access.setServerId("a", access.copyItemWithServerId("c", db)));
    access.closeDatabase(db, false);
}

TEST_F(QNBookmarkDBAccessTest, MovesBetweenFoldersCloseTheGapLeftAndOpenOneWhereTheItemGoes) {
    auto db = open();
    for (auto t : {"a", "b", "c"}) add(db, t, BookmarksBarID);
    for (auto t : {"x", "y", "z"}) add(db, t, BookmarksMenuID);
    struct Move {
        const char* item;
        std::int64_t to;
        std::int64_t index;
        std::vector<std::string> bar, menu;
    };
    const Move moves[] = {
        {"b", BookmarksMenuID, 1, {"a", "c"}, {"x", "b", "y", "z"}},
        {"a", BookmarksMenuID, 0, {"c"}, {"a", "x", "b", "y", "z"}},
        {"y", BookmarksBarID, -1, {"c", "y"}, {"a", "x", "b", "z"}},
        {"z", BookmarksBarID, 99, {"c", "y", "z"}, {"a", "x", "b"}},
        {"c", BookmarksMenuID, 3, {"y", "z"}, {"a", "x", "b", "c"}},
        {"x", BookmarksMenuID, 99, {"y", "z"}, {"a", "b", "c", "x"}},
    };
    for (const auto& move : moves) {
        ASSERT_TRUE(access.moveItem(access.copyItemWithServerId(move.item, db), move.to, move.index)) << move.item;
        EXPECT_EQ(titlesIn(db, BookmarksBarID), move.bar) << move.item;
        EXPECT_EQ(titlesIn(db, BookmarksMenuID), move.menu) << move.item;
    }
    // One more added last lands after every child.
    add(db, "last", BookmarksMenuID);
    EXPECT_EQ(titlesIn(db, BookmarksMenuID), (std::vector<std::string>{"a", "b", "c", "x", "last"}));
    access.closeDatabase(db, false);
}

TEST_F(QNBookmarkDBAccessTest, ChangeLogInOrderWithTombstonesAndToken) {
    auto db = open();
    auto folder = add(db, "F", BookmarksBarID, true);
    auto child = add(db, "child", folder->localID);
    QNBookmarkSyncData syncData;
    syncData.setState(7);
    ASSERT_TRUE(access.setSyncData(syncData.encodedData(), child));
    std::int64_t token = 0;
    auto before = access.copyChangesWithDatabase(db, &token);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(token, before.back().generation);
    EXPECT_EQ(access.copyChangeTokenWithDatabase(db), token);
    ASSERT_TRUE(access.clearChangesWithChangeToken(token, db));
    EXPECT_EQ(access.copyChangeTokenWithDatabase(db), 0);

    ASSERT_TRUE(access.moveItem(child, BookmarksMenuID, 0));
    ASSERT_TRUE(access.deleteItem(folder));
    ASSERT_TRUE(access.deleteItem(child));
    auto changes = access.copyChangesWithDatabase(db, &token);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_TRUE(changes[0].isMove);
    EXPECT_EQ(changes[0].modifiedAttributes, QNBookmarkSyncModifiedAttributePlace);
    EXPECT_EQ(changes[1].changeType, 2);
    EXPECT_EQ(changes[1].serverId, "F");
    EXPECT_EQ(changes[1].itemType, 1);
    EXPECT_EQ(changes[2].serverId, "child");
    ASSERT_TRUE(changes[2].deletedSyncData);
    EXPECT_EQ(QNBookmarkSyncData::syncDataWithContentsOfData(*changes[2].deletedSyncData)->state(), 7);
    EXPECT_FALSE(access.copyChangedItemWithChange(changes[2], db));

    // Writes made while the handle does not record local changes leave the log alone.
    db->setRecordsLocalChanges(false);
    add(db, "from server");
    EXPECT_EQ(access.copyChangesWithDatabase(db, nullptr).size(), 3u);
    db->setRecordsLocalChanges(true);

    // Regenerating the log for every record lists parents before their children.
    access.clearChangesWithChangeToken(token, db);
    auto f2 = add(db, "F2", BookmarksMenuID, true);
    add(db, "deep", f2->localID);
    access.clearChangesWithChangeToken(INT64_MAX, db);
    ASSERT_TRUE(access.generateChangesForAllRecordsWithDatabase(db));
    std::vector<std::string> order;
    for (const auto& c : access.copyChangesWithDatabase(db, nullptr)) order.push_back(c.serverId.value_or("-"));
    EXPECT_EQ(order, (std::vector<std::string>{"from server", "F2", "deep"}));
    access.closeDatabase(db, false);
}

TEST_F(QNBookmarkDBAccessTest, DatabaseStateAndSyncData) {
    auto db = open();
    EXPECT_EQ(access.localSkyledgerMigrationState(db), 0);
    access.setLocalSkyledgerMigrationState(3, db);
    access.setAccountHash(outside::Data{1, 2}, db);
    QNBookmarkDatabaseSyncData syncData;
    syncData.setLastServerChangeToken(outside::Data{9}, QSRecordZoneID("Bookmarks"));
    syncData.setLastServerChangeToken(outside::Data{8}, QSRecordZoneID("Bookmarks", "other"));
    syncData.setDidNotSaveRecordsAfterMigration(true);
    ASSERT_TRUE(syncData.writeToDatabase(db, access));
    auto item = add(db, "x");
    access.setSyncData(QNBookmarkSyncData().encodedData(), item);
    ASSERT_TRUE(access.closeDatabase(db, true));

    db = open();
    EXPECT_EQ(access.localSkyledgerMigrationState(db), 3);
    EXPECT_EQ(access.copyAccountHashWithDatabase(db), (outside::Data{1, 2}));
    auto read = QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(db, access);
    EXPECT_EQ(read, syncData);
    EXPECT_EQ(read.lastServerChangeTokenForRecordZoneID(QSRecordZoneID("Bookmarks", "other")), outside::Data{8});
    // Clearing sync data forgets server IDs, item sync data and the tokens.
    ASSERT_TRUE(access.clearAllSyncDataWithDatabase(db));
    EXPECT_FALSE(access.copyItemWithServerId("x", db));
    EXPECT_EQ(QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(db, access), QNBookmarkDatabaseSyncData());
    // Stored sync data that does not decode reads as empty.
    access.setStateValue(outside::Data{0xff}, "DatabaseSyncData", db);
    EXPECT_EQ(QNBookmarkDatabaseSyncData::databaseSyncDataInDatabase(db, access), QNBookmarkDatabaseSyncData());
    access.closeDatabase(db, false);
}

// The identifier file as another process or a reset leaves it between two reads: each read
// gives what the file holds then, also when the new file has the old one's size.
TEST_F(QNBookmarkDBAccessTest, DeviceIdentifierFollowsItsFile) {
    const auto file = dir / "Bookmarks.db.device";
    const std::string other = "0C7E1B2A-5D4F-4E3B-9A8C-1F2E3D4C5B6A";
    // Writes `text` beside the file and renames it into place, as a writer that replaces it does.
    auto replaceWith = [&](const std::string& text) {
        const auto partial = dir / "device.partial";
        std::ofstream(partial) << text;
        std::filesystem::rename(partial, file);
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        std::string expected;  // what a read that makes none answers
    };
    const std::vector<Case> cases = {
        {"replaced by another identifier", [&] { replaceWith(other + "\n"); }, other},
        {"removed", [&] { std::filesystem::remove(file); }, ""},
        {"replaced by text that is no identifier", [&] { replaceWith("not an identifier\n"); }, ""},
        {"replaced by an identifier of the same length", [&] { replaceWith(other.substr(0, 35) + "B\n"); }, other.substr(0, 35) + "B"},
        {"reset", [&] { access.resetDeviceIdentifier(); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        replaceWith(other + "\n");
        ASSERT_EQ(access.copyDeviceIdentifier(false), other);
        c.change();
        EXPECT_EQ(access.copyDeviceIdentifier(false), c.expected);
        EXPECT_EQ(QNBookmarkDBAccess(dir / "Bookmarks.db").copyDeviceIdentifier(false), c.expected) << "another accessor of the same database";
    }
    // One made after a reset is the one read from then on.
    const auto made = access.copyDeviceIdentifier();
    ASSERT_FALSE(made.empty());
    EXPECT_NE(made, other);
    EXPECT_EQ(access.copyDeviceIdentifier(false), made);
}

TEST_F(QNBookmarkDBAccessTest, DeviceIdentifierAndBackup) {
    auto id = access.copyDeviceIdentifier();
    EXPECT_EQ(access.copyDeviceIdentifier(), id);
    access.resetDeviceIdentifier();
    EXPECT_NE(access.copyDeviceIdentifier(), id);
    // An identifier that cannot be kept is not given out: a claim made with it would name no one
    // after the next start.
    std::ofstream(dir / "not-a-folder") << "a file where the database's folder should be";
    const QNBookmarkDBAccess unkept(dir / "not-a-folder" / "Bookmarks.db");
    EXPECT_EQ(unkept.copyDeviceIdentifier(), "");

    auto db = open();
    add(db, "saved");
    access.closeDatabase(db, true);
    db = open();
    add(db, "unsaved");
    // The backup holds what was saved, not this handle's pending changes.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(access.saveBackupOfDatabase(db, "Backup"));
    for (auto bad : {"", "../escape", "a/b", ".."}) EXPECT_FALSE(access.saveBackupOfDatabase(db, bad)) << bad;
    access.closeDatabase(db, false);
    // Private: the folder 0700, each copy 0600; three copies kept, the oldest dropped.
    const auto backups = QNBookmarkDBAccess::backupDirectoryForDatabase(access.databasePath());
    struct stat info {};
    ASSERT_EQ(::stat(backups.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (auto name : {"Backup.db", "Backup.1.db", "Backup.2.db"}) {
        ASSERT_EQ(::stat((backups / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(backups / "Backup.3.db"));
    QNBookmarkDBAccess backup(backups / "Backup.db");
    auto b = backup.createDatabaseWithoutLock();
    ASSERT_TRUE(backup.openDatabase(b));
    EXPECT_TRUE(backup.copyItemWithServerId("saved", b));
    EXPECT_FALSE(backup.copyItemWithServerId("unsaved", b));
    backup.closeDatabase(b, false);
}

TEST_F(QNBookmarkDBAccessTest, AReaderSeesOnlyWhatTheWriterSaved) {
    // The browser's handle writes while the sync service reads through its own: the reader sees
    // the last saved state until the writer saves and the reader opens again.
    auto writer = open();
    add(writer, "first");
    ASSERT_TRUE(access.closeDatabase(writer, true));
    writer = open();
    add(writer, "pending");
    auto reader = access.createDatabaseWithoutLock();
    ASSERT_TRUE(access.openDatabase(reader));
    EXPECT_TRUE(access.copyItemWithServerId("first", reader));
    EXPECT_FALSE(access.copyItemWithServerId("pending", reader));
    ASSERT_TRUE(access.closeDatabase(writer, true));
    EXPECT_FALSE(access.copyItemWithServerId("pending", reader));  // its snapshot stays
    access.closeDatabase(reader, false);
    reader = access.createDatabaseWithoutLock();
    ASSERT_TRUE(access.openDatabase(reader));
    EXPECT_TRUE(access.copyItemWithServerId("pending", reader));
    access.closeDatabase(reader, false);
}

TEST_F(QNBookmarkDBAccessTest, KeptStatementsAreReusedButNeverResetUnderAnOpenWalk) {
    auto db = open();
    for (auto t : {"a", "b"}) add(db, t);
    {
        outside::folioset::StatementCache cache(db->connection());
        const char* query = "SELECT uuid FROM items WHERE parent = ? ORDER BY position";
        auto outer = cache.statementForQuery(query);
        ASSERT_TRUE(outer);
        outer->bindInt64(BookmarksRootID, 1);
        auto outerRows = outer->fetch();
        ASSERT_EQ(outerRows.nextObject()->stringAtIndex(0), "BookmarksBar");

        // The same query again while the walk above is open: a statement of its own.
        auto inner = cache.statementForQuery(query);
        ASSERT_TRUE(inner);
        EXPECT_NE(inner, outer);
        inner->bindInt64(BookmarksBarID, 1);
        auto innerRows = inner->fetch();
        EXPECT_TRUE(innerRows.nextObject());
        cache.endUse(inner);
        EXPECT_FALSE(inner->isValid());  // one-off: finalised

        // The outer walk goes on where it was.
        EXPECT_EQ(outerRows.nextObject()->stringAtIndex(0), "BookmarksMenu");
        cache.endUse(outer);
        EXPECT_TRUE(outer->isValid());
        EXPECT_EQ(cache.statementForQuery(query), outer);  // kept, reset, reused
        cache.endUse(outer);
    }

    // Through the accessor: edits and reads run on kept statements across many calls and
    // survive closing and opening the handle again.
    for (int i = 0; i < 50; ++i) add(db, "n" + std::to_string(i));
    ASSERT_TRUE(access.closeDatabase(db, true));
    db = open();
    EXPECT_EQ(titlesIn(db, BookmarksBarID).size(), 52u);
    EXPECT_TRUE(access.closeDatabase(db, false));
}

TEST_F(QNBookmarkDBAccessTest, DamagedOrNewerFilesAreRefusedNotReplaced) {
    {
        std::ofstream(dir / "Bookmarks.db") << "this is not a database";
        auto db = access.createDatabase();
        EXPECT_FALSE(access.openDatabase(db));
        std::ifstream in(dir / "Bookmarks.db");
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "this is not a database");
    }
    QNBookmarkDBAccess newer(dir / "Newer.db");
    {
        auto raw = KRTSQLiteDatabase::open(dir / "Newer.db");
        ASSERT_TRUE(raw.ok());
        ASSERT_TRUE((*raw)->setUserVersion(5).ok());
        (*raw)->close();
    }
    auto db = newer.createDatabase();
    EXPECT_FALSE(newer.openDatabase(db));
    // Operations on a handle that never opened fail quietly.
    EXPECT_FALSE(newer.copyItemWithLocalID(BookmarksBarID, db));
    EXPECT_FALSE(newer.setLocalSkyledgerMigrationState(1, db));
}

// The change log keeps each item's subtype, so a deleted item's type is known without its
// record; a database of the earlier layout gains the column, and the changes it logged before
// have no subtype.
TEST_F(QNBookmarkDBAccessTest, ChangesKeepTheSubtypeAndAnEarlierLayoutGainsIt) {
    auto db = open();
    auto first = access.createBookmark(1, BookmarksReadingListID, -1, db);
    auto second = access.createFolder(2, BookmarksBarID, -1, db);
    ASSERT_TRUE(first && second);
    auto deletion = deleteIntoEmptyLog(db, first);
    ASSERT_TRUE(deletion);
    EXPECT_EQ(deletion->itemSubtype, 1);
    ASSERT_TRUE(access.closeDatabase(db, true));
    // The earlier layout: no subtype column (nor the later deleted UUID), version 1.
    makeEarlierLayout(1, {"item_subtype", "deleted_uuid"});
    db = open();
    ASSERT_TRUE(access.deleteItem(access.copyItemWithLocalID(second->localID, db)));
    auto changes = access.copyChangesWithDatabase(db, nullptr);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].itemSubtype, std::nullopt) << "logged before the column existed";
    EXPECT_EQ(changes[1].itemSubtype, 2);
    access.closeDatabase(db, false);
}

// A deleted item is named by its deletion in the change log (the negated generation) until the
// deletion is sent, and answers to its UUID there; deletions logged by the layout before keep
// none.
TEST_F(QNBookmarkDBAccessTest, ADeletedItemKeepsItsUUIDWhileItsDeletionWaits) {
    auto deletedAs = [this](const QNBookmarkDatabaseRef& db, const QNBookmarkChange& change) {
        return access.copyUUIDWithItem(std::make_shared<const QNBookmarkItem>(QNBookmarkItem{db, -change.generation}));
    };
    auto db = open();
    auto first = access.createBookmark(0, BookmarksBarID, -1, db);
    auto second = access.createFolder(0, BookmarksMenuID, -1, db);
    ASSERT_TRUE(first && second);
    const auto firstUUID = access.copyUUIDWithItem(first);
    const auto secondUUID = access.copyUUIDWithItem(second);
    ASSERT_TRUE(firstUUID && secondUUID && *firstUUID != *secondUUID);
    auto deletion = deleteIntoEmptyLog(db, first);
    ASSERT_TRUE(deletion);
    EXPECT_EQ(deletedAs(db, *deletion), firstUUID);
    ASSERT_TRUE(access.closeDatabase(db, true));
    makeEarlierLayout(2, {"deleted_uuid"});
    db = open();
    ASSERT_TRUE(access.deleteItem(access.copyItemWithLocalID(second->localID, db)));
    auto changes = access.copyChangesWithDatabase(db, nullptr);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(deletedAs(db, changes[0]), std::nullopt) << "logged before the column existed";
    EXPECT_EQ(deletedAs(db, changes[1]), secondUUID);
    access.closeDatabase(db, false);
}

// An item made in no folder is not in the tree until it is moved into one, and then only there.
TEST_F(QNBookmarkDBAccessTest, AnItemMadeInNoFolderGoesWhereItIsMoved) {
    auto db = open();
    auto kept = access.createBookmark(0, BookmarksBarID, -1, db);
    auto item = access.createBookmark(0, QNBookmarkNotFoundID, -1, db);
    ASSERT_TRUE(kept && item);
    EXPECT_EQ(access.parentLocalIDWithItem(item), QNBookmarkNotFoundID);
    EXPECT_EQ(access.copyLocalIDsInFolderWithLocalID(BookmarksBarID, db).value_or(std::vector<std::int64_t>{}), std::vector<std::int64_t>{kept->localID});
    ASSERT_TRUE(access.moveItem(item, BookmarksBarID, 0));
    EXPECT_EQ(access.parentLocalIDWithItem(item), BookmarksBarID);
    EXPECT_EQ(access.copyLocalIDsInFolderWithLocalID(BookmarksBarID, db).value_or(std::vector<std::int64_t>{}), (std::vector<std::int64_t>{item->localID, kept->localID}));
    access.closeDatabase(db, false);
}

// The change log of a file an earlier version wrote keeps its masks in the earlier bits (the
// title and the topic title where the position and the parent folder are now): opening it moves
// them once, and what is logged after that is left as it is.
// The upkeep after an upgrade closes gaps and breaks ties in sibling positions without
// changing the order or logging anything, and answers whether it changed something.
TEST_F(QNBookmarkDBAccessTest, MaintenanceNumbersSiblingsInTheirOrder) {
    auto db = open();
    auto a = add(db, "a"), b = add(db, "b"), c = add(db, "c");
    const auto changesBefore = access.copyChangesWithDatabase(db, nullptr).size();
    EXPECT_FALSE(access.performMaintenanceOnDatabase(db, "600.1")) << "the positions were in order already";
    for (const auto& [item, position] : {std::pair{a, 4}, {b, 4}, {c, 0}}) {
        ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db->connection(), nullptr, "UPDATE items SET position = ? WHERE id = ?",
                                                          {Value(static_cast<std::int64_t>(position)), Value(item->localID)}),
                  SQLITE_DONE);
    }
    ASSERT_EQ(titlesIn(db, BookmarksBarID), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_TRUE(access.performMaintenanceOnDatabase(db, "600.1"));
    EXPECT_EQ(titlesIn(db, BookmarksBarID), (std::vector<std::string>{"c", "a", "b"}));
    std::vector<std::int64_t> positions;
    {
        auto rows = KRTSQLiteDatabaseFetch(db->connection(), "SELECT position FROM items WHERE parent = ? ORDER BY position",
                                           {Value(BookmarksBarID)});
        while (auto row = rows.nextObject()) positions.push_back(row->int64AtIndex(0));
        rows.statement()->invalidate();
    }
    EXPECT_EQ(positions, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(access.copyChangesWithDatabase(db, nullptr).size(), changesBefore);
    EXPECT_FALSE(access.performMaintenanceOnDatabase(db, "600.1"));
    ASSERT_TRUE(access.closeDatabase(db, false));
    EXPECT_FALSE(access.performMaintenanceOnDatabase(db, "600.1")) << "a closed handle";
}

TEST_F(QNBookmarkDBAccessTest, ChangesLoggedByAnEarlierVersionReadInTodaysBits) {
    const struct {
        std::int32_t version;
        std::uint64_t stored;
        std::uint64_t expected;
    } cases[] = {
        {1, 1u << 2, QNBookmarkSyncModifiedAttributeTitle},
        {2, 1u << 2, QNBookmarkSyncModifiedAttributeTitle},
        {2, 1u << 6, QNBookmarkSyncModifiedAttributeTopicTitle},
        {2, 1u << 18, QNBookmarkSyncModifiedAttributePosition},
        {2, 1u << 19, QNBookmarkSyncModifiedAttributeParentFolder},
        {2, (1u << 18) | (1u << 19) | 2 | 0x200, QNBookmarkSyncModifiedAttributePosition | QNBookmarkSyncModifiedAttributeParentFolder |
                                                      QNBookmarkSyncModifiedAttributePlace | QNBookmarkSyncModifiedAttributeLastSelectedTab},
        {2, 0x8 | 0x20000, QNBookmarkSyncModifiedAttributeURL | QNBookmarkSyncModifiedAttributeReadState},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", stored " << c.stored);
        const auto path = dir / ("Earlier-" + std::to_string(c.version) + "-" + std::to_string(c.stored) + ".db");
        QNBookmarkDBAccess earlier(path);
        auto db = earlier.createDatabase();
        ASSERT_TRUE(earlier.openDatabase(db));
        auto item = earlier.createBookmark(0, BookmarksBarID, -1, db);
        ASSERT_TRUE(item && earlier.closeDatabase(db, true));
        {
            auto raw = KRTSQLiteDatabase::open(path);
            ASSERT_TRUE(raw.ok());
            ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(*raw, nullptr, "UPDATE changes SET modified_attributes = ?", {Value(static_cast<std::int64_t>(c.stored))}), SQLITE_DONE);
            ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(*raw, nullptr, "ALTER TABLE changes DROP COLUMN deleted_uuid"), SQLITE_DONE);
            if (c.version == 1) ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(*raw, nullptr, "ALTER TABLE changes DROP COLUMN item_subtype"), SQLITE_DONE);
            ASSERT_TRUE((*raw)->setUserVersion(c.version).ok());
            (*raw)->close();
        }
        for (int opening = 0; opening < 2; ++opening) {
            db = earlier.createDatabase();
            ASSERT_TRUE(earlier.openDatabase(db));
            auto changes = earlier.copyChangesWithDatabase(db, nullptr);
            ASSERT_EQ(changes.size(), 1u);
            EXPECT_EQ(changes[0].modifiedAttributes, c.expected) << "opening " << opening;
            ASSERT_TRUE(earlier.closeDatabase(db, true));
        }
    }
}

// A tab collection of the earlier layout kept its profiles, tab groups and device folders under
// subtypes 10 to 13 and its scoped bookmarks under subtype 1; opened, it keeps every item (place,
// server ID, values) under the library's subtypes, its change log too. A bookmark database of
// that layout keeps its reading list items as they are.
TEST_F(QNBookmarkDBAccessTest, AnEarlierTabCollectionKeepsEveryItemUnderTheLibrarysSubtypes) {
    struct Item {
        const char* title;
        std::int64_t type, earlierSubtype, subtype;
        const char* parent;  // nullptr: the root
    };
    const Item tabCollection[] = {
        {"Home", 1, 10, 6, nullptr},       {"Work", 1, 11, 0, "Home"},     {"Tab", 0, 0, 0, "Work"},
        {"Scoped", 1, 4, 4, "Work"},       {"Favourite", 0, 1, 2, "Scoped"}, {"Laptop", 1, 12, 5, nullptr},
        {"Phone", 1, 13, 5, nullptr},      {"Open", 0, 0, 0, "Phone"},
    };
    const Item bookmarks[] = {{"Article", 0, 1, 1, nullptr}, {"Plain", 1, 0, 0, nullptr}};
    // Scoped bookmarks waiting for their tab group in the recovered folder, and nothing else of
    // the earlier form: only the tab collection's opening says what kind of file this is.
    const Item recovered[] = {{"Recovered", 1, 14, 14, nullptr}, {"Waiting", 0, 1, 2, "Recovered"}};
    struct File {
        const char* name;
        std::span<const Item> items;
        bool tabCollection;
    };
    for (const auto& [name, items, isTabCollection] : {File{"TabCollection-1.db", tabCollection, true}, File{"Bookmarks-3.db", bookmarks, false},
                                                       File{"TabCollection-2.db", recovered, true}}) {
        SCOPED_TRACE(name);
        QNBookmarkDBAccess earlier(dir / name);
        auto db = earlier.createDatabase();
        ASSERT_TRUE(earlier.openDatabase(db));
        std::map<std::string, std::int64_t> ids;
        for (const auto& item : items) {
            const std::int64_t parent = item.parent ? ids.at(item.parent) : BookmarksRootID;
            auto made = item.type == 1 ? earlier.createFolder(item.earlierSubtype, parent, -1, db) : earlier.createBookmark(item.earlierSubtype, parent, -1, db);
            ASSERT_TRUE(made);
            ASSERT_TRUE(earlier.setValues({{"Title", Value(item.title)}, {"CreationDeviceIdentifier", Value("device")}}, made));
            ASSERT_TRUE(earlier.setServerId(item.title, made));
            ids[item.title] = made->localID;
        }
        // A deletion whose subtype the change log alone still knows.
        auto gone = items[0].type == 1 ? earlier.createFolder(items[0].earlierSubtype, BookmarksRootID, -1, db) : earlier.createBookmark(items[0].earlierSubtype, BookmarksRootID, -1, db);
        ASSERT_TRUE(gone && earlier.deleteItem(gone));
        ASSERT_TRUE(earlier.closeDatabase(db, true));
        {
            auto raw = KRTSQLiteDatabase::open(dir / name);
            ASSERT_TRUE(raw.ok());
            ASSERT_TRUE((*raw)->setUserVersion(3).ok());
            (*raw)->close();
        }
        for (int opening = 0; opening < 2; ++opening) {
            if (isTabCollection) {
                QNCollectionConfiguration configuration(1, 1);
                configuration.setDatabasePathOverride(dir / name);
                ASSERT_TRUE(FoliosetTabCollection::initWithConfiguration(configuration)) << "the tab collection opens";
            }
            db = earlier.createDatabase();
            ASSERT_TRUE(earlier.openDatabase(db));
            const auto thisDevicesFolders = earlier.copyStateValueForKey("EarlierThisDeviceFolders", db);
            if (isTabCollection && items.size() > 2) {
                ASSERT_TRUE(thisDevicesFolders);
                EXPECT_EQ(std::string(thisDevicesFolders->begin(), thisDevicesFolders->end()), std::to_string(ids.at("Laptop"))) << "the device folders that were this device's";
            } else {
                EXPECT_FALSE(thisDevicesFolders);
            }
            EXPECT_EQ(earlier.copyLocalIDsAndParentLocalIDsOfAllItems(db).size(), 3 + std::size(items)) << "the built-in folders and every item";
            for (const auto& item : items) {
                auto found = earlier.copyItemWithServerId(item.title, db);
                ASSERT_TRUE(found) << item.title;
                EXPECT_EQ(found->localID, ids.at(item.title)) << item.title;
                EXPECT_EQ(earlier.itemTypeWithItem(found), item.type) << item.title;
                EXPECT_EQ(item.type == 1 ? earlier.folderTypeWithFolder(found) : earlier.bookmarkTypeWithBookmark(found), item.subtype) << item.title;
                EXPECT_EQ(earlier.parentLocalIDWithItem(found), item.parent ? ids.at(item.parent) : BookmarksRootID) << item.title;
                EXPECT_EQ(earlier.copyValueForKey("Title", found), Value(item.title));
                EXPECT_EQ(earlier.copyValueForKey("CreationDeviceIdentifier", found), Value("device"));
            }
            std::map<std::int64_t, std::int64_t> loggedSubtypes;
            for (const auto& change : earlier.copyChangesWithDatabase(db, nullptr)) loggedSubtypes[change.localID] = change.itemSubtype.value_or(-1);
            for (const auto& item : items) EXPECT_EQ(loggedSubtypes[ids.at(item.title)], item.subtype) << item.title << " in the change log";
            EXPECT_EQ(loggedSubtypes[gone->localID], items[0].subtype) << "the deletion";
            ASSERT_TRUE(earlier.closeDatabase(db, true));
        }
    }
}

// Earlier versions kept the databases in the data folder the password manager shares; they move
// into the browser's container folder once, with what belongs to them, and nothing else moves.
TEST_F(QNBookmarkDBAccessTest, DatabasesMoveIntoTheContainerFolderOnceWithWhatBelongsToThem) {
    namespace fs = std::filesystem;
    const auto container = dir / "BrowserContainer";
    auto db = open();
    add(db, "saved");
    ASSERT_TRUE(access.saveBackupOfDatabase(db, "Backup"));
    access.closeDatabase(db, true);
    const auto device = access.copyDeviceIdentifier();
    fs::create_directories(dir / "vaultring");
    std::ofstream(dir / "vaultring" / "items.db") << "the password manager's";
    std::ofstream(dir / "TabCollection-1.db") << "another database, moved on its own turn";

    ASSERT_TRUE(QNBookmarkDBAccess::moveDatabaseIntoContainerIfNeeded(dir.path(), container, "Bookmarks.db"));
    for (auto gone : {"Bookmarks.db", "Bookmarks.db.device", "Bookmarks.db-wal", "Backups"}) EXPECT_FALSE(fs::exists(dir / gone)) << gone;
    EXPECT_TRUE(fs::exists(dir / "vaultring" / "items.db"));
    EXPECT_TRUE(fs::exists(dir / "TabCollection-1.db"));
    EXPECT_TRUE(fs::exists(container / "Backups" / "Backup.db"));
    struct stat info {};
    ASSERT_EQ(::stat(container.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    QNBookmarkDBAccess moved(container / "Bookmarks.db");
    EXPECT_EQ(moved.copyDeviceIdentifier(), device);
    auto m = moved.createDatabaseWithoutLock();
    ASSERT_TRUE(moved.openDatabase(m));
    EXPECT_TRUE(moved.copyItemWithServerId("saved", m));
    moved.closeDatabase(m, false);

    // A database back in the data folder (an older browser started again) never replaces the
    // one in the container, and a link there is not followed.
    std::ofstream(dir / "Bookmarks.db") << "older";
    fs::create_symlink(dir / "vaultring" / "items.db", dir / "TabCollection-2.db");
    for (auto name : {"Bookmarks.db", "TabCollection-2.db", "TabCollection-3.db"}) {
        EXPECT_TRUE(QNBookmarkDBAccess::moveDatabaseIntoContainerIfNeeded(dir.path(), container, name)) << name;
    }
    EXPECT_TRUE(fs::exists(dir / "Bookmarks.db"));
    EXPECT_TRUE(fs::is_symlink(dir / "TabCollection-2.db"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(container / "TabCollection-2.db")));
    m = moved.createDatabaseWithoutLock();
    ASSERT_TRUE(moved.openDatabase(m));
    EXPECT_TRUE(moved.copyItemWithServerId("saved", m));
    moved.closeDatabase(m, false);
}

}  // namespace

// Duplicates in one folder, as two devices and the older sync leave them: two "Work" folders
// (one with sync data) whose children overlap, two synced copies of one bookmark, a bookmark of
// the same title elsewhere, and two copies no record stands for yet.
TEST_F(QNBookmarkDBAccessTest, DeduplicationMergesWhatEachModeAllows) {
    auto build = [&](const QNBookmarkDatabaseRef& db) {
        auto item = [&](const std::string& serverId, const std::string& title, const std::string& url, std::int64_t parent, bool folder,
                        bool synced) {
            auto made = folder ? access.createFolder(0, parent, -1, db) : access.createBookmark(0, parent, -1, db);
            EXPECT_TRUE(access.setValue(Value(title), "Title", made));
            if (!url.empty()) {
                EXPECT_TRUE(access.setValue(Value(url), "URL", made));
            }
            EXPECT_TRUE(access.setServerId(serverId, made));
            if (synced) {
                EXPECT_TRUE(access.setSyncData(outside::Data{1, 2, 3}, made));
            }
            return made->localID;
        };
        const auto first = item("w1", "Work", "", BookmarksBarID, true, true);
        item("x1", "X", "https://x.example/", first, false, false);
        item("y", "Y", "https://y.example/", first, false, false);
        const auto second = item("w0", "Work", "", BookmarksBarID, true, false);
        item("x2", "X", "https://x.example/", second, false, false);
        item("z", "Z", "https://z.example/", second, false, false);
        item("n2", "News", "https://news.example/", BookmarksBarID, false, true);
        item("n1", "News", "https://news.example/", BookmarksBarID, false, true);
        item("n3", "News", "https://other.example/", BookmarksBarID, false, true);
        item("d1", "Docs", "https://docs.example/", BookmarksBarID, false, false);
        item("d2", "Docs", "https://docs.example/", BookmarksBarID, false, false);
        item("w2", "Work", "", BookmarksMenuID, true, false);  // another folder: no duplicate
    };
    std::function<std::string(const QNBookmarkDatabaseRef&, std::int64_t)> describe = [&](const QNBookmarkDatabaseRef& db, std::int64_t folder) {
        std::string out;
        for (auto id : access.copyLocalIDsInFolderWithLocalID(folder, db).value_or(std::vector<std::int64_t>{})) {
            auto child = access.copyItemWithLocalID(id, db);
            out += (out.empty() ? "" : " ") + access.copyServerIdWithItem(child).value_or("?");
            if (access.itemTypeWithItem(child) == 1) out += "[" + describe(db, id) + "]";
        }
        return out;
    };
    struct Case {
        std::int64_t mode;
        std::int64_t removed;
        std::string bar;
    };
    const Case cases[] = {
        {0, 4, "w1[x1 y z] n2 n3 d1"},
        {1, 1, "w1[x1 y x2 z] n2 n1 n3 d1 d2"},
        {2, 4, "w1[x1 y z] n1 n3 d1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        auto db = open();
        ASSERT_TRUE(access.clearlAllLocalBookmarksForAutomatedTestingWithDatabase(db));
        db->setRecordsLocalChanges(false);
        build(db);
        db->setRecordsLocalChanges(true);
        EXPECT_EQ(access.performDeduplicationWithDatabase(db, c.mode), c.removed);
        EXPECT_EQ(describe(db, BookmarksBarID), c.bar);
        EXPECT_EQ(describe(db, BookmarksMenuID), "w2[]");
        // What went is logged like any edit, so the next sync deletes its records.
        std::set<std::string> deleted;
        for (const auto& change : access.copyChangesWithDatabase(db, nullptr)) {
            if (change.changeType == 2) deleted.insert(change.serverId.value_or(""));
        }
        EXPECT_EQ(deleted.size(), static_cast<std::size_t>(c.removed));
        if (c.mode == 2) {
            EXPECT_TRUE(deleted.contains("n2"));
        }
        ASSERT_TRUE(access.closeDatabase(db, false));
    }
    auto db = open();
    EXPECT_EQ(access.performDeduplicationWithDatabase(db, 3), -1);
    ASSERT_TRUE(access.closeDatabase(db, false));
}

// Each write goes to the item's row alone, and an item that is gone has none: the write is
// refused, nothing is logged, and no other row takes it.
TEST_F(QNBookmarkDBAccessTest, WritesToAnItemThatIsGoneAreRefusedAndLogNothing) {
    struct Case {
        const char* name;
        std::function<bool(const QNBookmarkItemRef&)> write;
    };
    const Case cases[] = {
        {"value", [&](const QNBookmarkItemRef& item) { return access.setValue(Value("t"), "Title", item); }},
        {"values", [&](const QNBookmarkItemRef& item) { return access.setValues({{"Title", Value("t")}, {"URL", Value()}}, item); }},
        {"server ID", [&](const QNBookmarkItemRef& item) { return access.setServerId("s", item); }},
        {"sync key", [&](const QNBookmarkItemRef& item) { return access.setSyncKey("k", item); }},
        {"sync data", [&](const QNBookmarkItemRef& item) { return access.setSyncData(outside::Data{1, 2}, item); }},
        {"sync key and data cleared", [&](const QNBookmarkItemRef& item) { return access.clearSyncKeyAndSyncData(item); }},
        {"sync key and data cleared with a server ID", [&](const QNBookmarkItemRef& item) { return access.clearSyncKeyAndSyncData(item, "s"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = open();
        db->setRecordsLocalChanges(true);
        auto kept = add(db, "kept");
        auto gone = add(db, "gone");
        EXPECT_TRUE(c.write(kept));
        ASSERT_TRUE(access.deleteItem(gone));
        std::int64_t token = 0;
        const auto logged = access.copyChangesWithDatabase(db, &token).size();
        const auto keptSyncData = access.copySyncDataWithItem(kept);
        const auto keptAttributes = access.copyAttributesWithItem(kept);
        const auto keptNames = std::pair(access.copyServerIdWithItem(kept), access.copySyncKeyWithItem(kept));
        EXPECT_FALSE(c.write(gone));
        EXPECT_FALSE(c.write(nullptr));
        EXPECT_EQ(access.copyChangesWithDatabase(db, nullptr).size(), logged);
        EXPECT_EQ(access.copySyncDataWithItem(kept), keptSyncData);
        EXPECT_EQ(access.copyAttributesWithItem(kept), keptAttributes);
        EXPECT_EQ(std::pair(access.copyServerIdWithItem(kept), access.copySyncKeyWithItem(kept)), keptNames);
        ASSERT_TRUE(access.closeDatabase(db, false));
    }
}

// Values written together leave the attributes and the change log that one write of each
// leaves.
TEST_F(QNBookmarkDBAccessTest, ValuesWrittenTogetherLeaveWhatOneWriteOfEachLeaves) {
    auto db = open();
    db->setRecordsLocalChanges(true);
    auto apart = add(db, "apart");
    auto together = add(db, "together");
    for (const auto& item : {apart, together}) ASSERT_TRUE(access.setValue(Value("https://example.com/"), "URL", item));
    const Value::Dictionary values{{"Title", Value("renamed")}, {"URL", Value()}, {"Note", Value(std::int64_t{3})}};
    auto loggedFor = [&](const QNBookmarkItemRef& item) {
        std::vector<std::pair<std::int64_t, std::uint64_t>> logged;
        for (const auto& c : access.copyChangesWithDatabase(db, nullptr)) {
            if (c.localID == item->localID) logged.emplace_back(c.changeType, c.modifiedAttributes);
        }
        return logged;
    };
    ASSERT_TRUE(access.clearChangesWithChangeToken(INT64_MAX, db));
    for (const auto& [key, value] : values) ASSERT_TRUE(access.setValue(value, key, apart));
    ASSERT_TRUE(access.setValues(values, together));
    EXPECT_EQ(access.copyAttributesWithItem(together), access.copyAttributesWithItem(apart));
    EXPECT_EQ(access.copyAttributesWithItem(together).count("URL"), 0u);
    EXPECT_EQ(loggedFor(together), loggedFor(apart));
    EXPECT_EQ(loggedFor(together).size(), values.size());
    access.closeDatabase(db, false);
}

// The sync key and sync data go in one write, with the server ID when one is given; a server
// ID another item holds refuses the whole write.
TEST_F(QNBookmarkDBAccessTest, ClearingSyncKeyAndDataSetsTheServerIDInTheSameWriteOrNothing) {
    struct Case {
        std::optional<std::string> serverId;
        bool written;
        std::string serverIdAfter;
    };
    const Case cases[] = {{std::nullopt, true, "item"}, {"fresh", true, "fresh"}, {"other", false, "item"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverId.value_or("(none)"));
        auto db = open();
        auto item = add(db, "item");
        add(db, "other");
        ASSERT_TRUE(access.setSyncKey("k", item));
        ASSERT_TRUE(access.setSyncData(outside::Data{1, 2}, item));
        EXPECT_EQ(access.clearSyncKeyAndSyncData(item, c.serverId), c.written);
        EXPECT_EQ(access.copyServerIdWithItem(item), c.serverIdAfter);
        EXPECT_EQ(access.copySyncKeyWithItem(item).has_value(), !c.written);
        EXPECT_EQ(access.copySyncDataWithItem(item).has_value(), !c.written);
        ASSERT_TRUE(access.closeDatabase(db, false));
    }
}

TEST_F(QNBookmarkDBAccessTest, AnItemsContentsReadAtOnceAreWhatItsSingleLookupsAnswer) {
    auto db = open();
    auto folder = add(db, "folder", BookmarksBarID, true);
    auto inFolder = add(db, "in folder", folder->localID);
    auto typed = access.createBookmark(1, BookmarksBarID, -1, db);  // a reading-list bookmark, no server ID
    ASSERT_TRUE(typed);
    auto typedFolder = access.createFolder(3, BookmarksRootID, -1, db);
    ASSERT_TRUE(typedFolder);
    ASSERT_TRUE(access.setServerId(std::string(), typedFolder));  // an empty server ID is kept as one
    ASSERT_TRUE(access.setSyncData(outside::Data{1, 2, 3}, inFolder));
    ASSERT_TRUE(access.setSyncData(outside::Data{}, folder));
    ASSERT_TRUE(access.setValue(Value("https://example.com/"), "URL", inFolder));
    // An unreadable attribute map reads as none, as it does by itself.
    ASSERT_EQ(_KRTSQLiteDatabaseExecuteAndReturnError(db->connection(), nullptr, "UPDATE items SET attributes = x'ff00' WHERE id = ?",
                                                      {Value(typed->localID)}),
              SQLITE_DONE);
    struct Case {
        const char* name;
        std::int64_t localID;
    };
    const Case cases[] = {
        {"root", BookmarksRootID},
        {"built-in folder", BookmarksBarID},
        {"folder with empty sync data", folder->localID},
        {"bookmark with sync data and values", inFolder->localID},
        {"typed bookmark, damaged attributes", typed->localID},
        {"typed folder with an empty server ID", typedFolder->localID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto item = access.copyItemWithLocalID(c.localID, db);
        ASSERT_TRUE(item);
        const auto contents = access.copyContentsOfItemWithLocalID(c.localID, db);
        ASSERT_TRUE(contents);
        ASSERT_TRUE(contents->item);
        EXPECT_EQ(contents->item->localID, c.localID);
        EXPECT_EQ(contents->item->database, db);
        const auto type = access.itemTypeWithItem(item);
        EXPECT_EQ(contents->itemType, type);
        EXPECT_EQ(contents->itemSubtype, type == 1 ? access.folderTypeWithFolder(item) : access.bookmarkTypeWithBookmark(item));
        EXPECT_EQ(contents->serverId, access.copyServerIdWithItem(item));
        EXPECT_EQ(contents->parentServerId, access.copyParentServerIdWithItem(item));
        EXPECT_EQ(contents->syncData, access.copySyncDataWithItem(item));
        EXPECT_EQ(QNBookmarkDBAccess::attributesWithData(contents->attributesData), access.copyAttributesWithItem(item));
    }
    // The values themselves, so that agreeing lookups cannot hide a wrong read.
    const auto read = access.copyContentsOfItemWithLocalID(inFolder->localID, db);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->itemType, 0);
    EXPECT_EQ(read->serverId, "in folder");
    EXPECT_EQ(read->parentServerId, "folder");
    EXPECT_EQ(read->syncData, (outside::Data{1, 2, 3}));
    EXPECT_EQ(QNBookmarkDBAccess::attributesWithData(read->attributesData),
              (Value::Dictionary{{"Title", Value("in folder")}, {"URL", Value("https://example.com/")}}));
    const auto typedRead = access.copyContentsOfItemWithLocalID(typedFolder->localID, db);
    ASSERT_TRUE(typedRead);
    EXPECT_EQ(typedRead->itemType, 1);
    EXPECT_EQ(typedRead->itemSubtype, 3);
    EXPECT_EQ(typedRead->serverId, std::string());
    EXPECT_EQ(typedRead->parentServerId, std::nullopt);
    EXPECT_TRUE(QNBookmarkDBAccess::attributesWithData(access.copyContentsOfItemWithLocalID(typed->localID, db)->attributesData).empty());
    // An item that is gone, or never was, has no contents.
    ASSERT_TRUE(access.deleteItem(inFolder));
    EXPECT_FALSE(access.copyContentsOfItemWithLocalID(inFolder->localID, db));
    EXPECT_FALSE(access.copyContentsOfItemWithLocalID(987654, db));
    EXPECT_FALSE(access.copyContentsOfItemWithLocalID(BookmarksRootID, nullptr));
    ASSERT_TRUE(access.closeDatabase(db, false));
}

TEST_F(QNBookmarkDBAccessTest, AFoldersChildrenReadAtOnceAreWhatTheSingleLookupsAnswer) {
    auto db = open();
    auto folder = add(db, "folder", BookmarksBarID, true);
    auto first = add(db, "first", folder->localID);
    auto unnamed = access.createBookmark(0, folder->localID, -1, db);  // no server ID, no sync data
    ASSERT_TRUE(unnamed);
    auto inner = add(db, "inner", folder->localID, true);
    add(db, "deeper", inner->localID);
    ASSERT_TRUE(access.setSyncData(outside::Data{7, 8}, first));
    ASSERT_TRUE(access.setSyncData(outside::Data{}, inner));
    // Moved to the front, so the order read is the folder's, not the order of making.
    ASSERT_TRUE(access.moveItem(inner, folder->localID, 0));
    for (std::int64_t parent : {BookmarksRootID, BookmarksBarID, folder->localID, inner->localID, first->localID, std::int64_t{987654}}) {
        SCOPED_TRACE(parent);
        const auto ids = access.copyLocalIDsInFolderWithLocalID(parent, db).value_or(std::vector<std::int64_t>{});
        const auto children = access.copySyncInfoOfChildrenInFolderWithLocalID(parent, db);
        ASSERT_EQ(children.size(), ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto item = access.copyItemWithLocalID(ids[i], db);
            EXPECT_EQ(children[i].localID, ids[i]);
            EXPECT_EQ(children[i].serverId, access.copyServerIdWithItem(item));
            EXPECT_EQ(children[i].syncData, access.copySyncDataWithItem(item));
        }
    }
    // The values themselves, so that agreeing lookups cannot hide a wrong read.
    const auto children = access.copySyncInfoOfChildrenInFolderWithLocalID(folder->localID, db);
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].localID, inner->localID);
    EXPECT_EQ(children[0].serverId, "inner");
    EXPECT_EQ(children[0].syncData, outside::Data{});
    EXPECT_EQ(children[1].localID, first->localID);
    EXPECT_EQ(children[1].syncData, (outside::Data{7, 8}));
    EXPECT_EQ(children[2].localID, unnamed->localID);
    EXPECT_EQ(children[2].serverId, std::nullopt);
    EXPECT_EQ(children[2].syncData, std::nullopt);
    EXPECT_TRUE(access.copySyncInfoOfChildrenInFolderWithLocalID(first->localID, db).empty());
    EXPECT_TRUE(access.copySyncInfoOfChildrenInFolderWithLocalID(folder->localID, nullptr).empty());
    ASSERT_TRUE(access.closeDatabase(db, false));
}

TEST_F(QNBookmarkDBAccessTest, AnItemsPlaceReadByItsServerIdIsWhatTheSingleLookupsAnswer) {
    auto db = open();
    auto folder = add(db, "folder", BookmarksBarID, true);
    add(db, "in folder", folder->localID);
    auto unnamedFolder = access.createFolder(0, BookmarksRootID, -1, db);
    ASSERT_TRUE(unnamedFolder);
    auto inUnnamed = add(db, "in unnamed folder", unnamedFolder->localID);
    auto rootItem = access.copyItemWithLocalID(BookmarksRootID, db);
    ASSERT_TRUE(access.setServerId(std::string("the root"), rootItem));
    for (const char* name : {"folder", "in folder", "in unnamed folder", "the root"}) {
        SCOPED_TRACE(name);
        const auto item = access.copyItemWithServerId(name, db);
        ASSERT_TRUE(item);
        const auto place = access.copyLocalIDAndParentServerIdWithServerId(name, db);
        ASSERT_TRUE(place);
        EXPECT_EQ(place->first, item->localID);
        EXPECT_EQ(place->second, access.copyParentServerIdWithItem(item));
    }
    // The values themselves, so that agreeing lookups cannot hide a wrong read.
    EXPECT_EQ(access.copyLocalIDAndParentServerIdWithServerId("in folder", db)->second, "folder");
    const auto underUnnamed = access.copyLocalIDAndParentServerIdWithServerId("in unnamed folder", db);
    EXPECT_EQ(underUnnamed->first, inUnnamed->localID);
    EXPECT_EQ(underUnnamed->second, std::nullopt);
    EXPECT_EQ(access.copyLocalIDAndParentServerIdWithServerId("the root", db)->second, std::nullopt);
    EXPECT_FALSE(access.copyLocalIDAndParentServerIdWithServerId("nobody", db));
    EXPECT_FALSE(access.copyLocalIDAndParentServerIdWithServerId("folder", nullptr));
    ASSERT_TRUE(access.closeDatabase(db, false));
}
