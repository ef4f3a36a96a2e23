#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDebugHierarchyChecker.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarksDiagnostics.h"
#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/UUID.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/KRTSQLiteStatement.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace bookmark_diagnostics_tests {

using outside::Value;

struct DiagnosticsDatabase {
    outside::testing::TemporaryDirectory home;
    KRTBookmarkDBAccess accessor{home / "Bookmarks.db"};

    // Runs `edit` on an open handle that records local changes, saving afterwards.
    template <typename Edit>
    void edit(Edit&& edit) {
        auto db = accessor.createDatabase();
        ASSERT_TRUE(accessor.openDatabase(db));
        edit(db);
        ASSERT_TRUE(accessor.closeDatabase(db, true));
    }
    std::int64_t addFolder(const QNBookmarkDatabaseRef& db, std::int64_t parent, const std::string& title) {
        auto item = accessor.createFolder(0, parent, -1, db);
        accessor.setValue(Value(title), "Title", item);
        return item->localID;
    }
    void addBookmark(const QNBookmarkDatabaseRef& db, std::int64_t parent, const std::string& title, const std::string& url) {
        auto item = accessor.createBookmark(0, parent, -1, db);
        accessor.setValue(Value(title), "Title", item);
        accessor.setValue(Value(url), "URL", item);
    }
    Value report(std::optional<KRTCloudBookmarksRemoteMigrationInfo> info = KRTCloudBookmarksRemoteMigrationInfo{},
                 std::optional<outside::Error> error = std::nullopt) {
        auto text = CloudBookmarksDiagnosticsTesting::report(CloudBookmarksDiagnosticsTesting::make(nullptr, accessor), info, error);
        EXPECT_TRUE(text);
        lastText = text.value_or("");
        auto value = outside::json::decode(lastText);
        EXPECT_TRUE(value);
        return value ? value.value() : Value();
    }
    std::string lastText;
};

const Value& at(const Value& value, const std::string& key) {
    static const Value none;
    const auto* dictionary = value.asDictionary();
    if (!dictionary) return none;
    auto it = dictionary->find(key);
    return it == dictionary->end() ? none : it->second;
}
bool has(const Value& value, const std::string& key) { return value.asDictionary() && value.asDictionary()->contains(key); }

// Details stop above a thousand pending changes, and above a thousand items in the tree also
// inside the folders of interest (the favorites bar is one) and the categories of interest.
TEST(CloudBookmarksDiagnostics, DetailsStopAboveAThousand) {
    for (int changes : {3, 1000, 1001}) {
        SCOPED_TRACE(changes);
        DiagnosticsDatabase database;
        database.edit([&](const QNBookmarkDatabaseRef& db) {
            // Each bookmark is one pending addition (its values would add modifications).
            for (int i = 0; i < changes; ++i) database.accessor.createBookmark(0, BookmarksBarID, -1, db);
        });
        Value report = database.report();
        const Value& changeSummary = at(at(report, "changes"), "summary");
        EXPECT_EQ(at(changeSummary, "count").asInt64(), changes);
        EXPECT_EQ(at(changeSummary, "addCount").asInt64(), changes);
        EXPECT_EQ(has(at(report, "changes"), "details"), changes <= 1000);

        const Value& local = at(report, "localBookmarks");
        auto count = at(at(local, "summary"), "count").asInt64().value_or(0);
        EXPECT_GE(count, changes + 1);
        EXPECT_EQ(at(at(local, "summary"), "bookmarksCount").asInt64(), changes);
        EXPECT_EQ(has(local, "details"), count <= 1000);
        const Value& favorites = at(at(local, "foldersOfInterest"), "Favorites");
        ASSERT_TRUE(favorites.asDictionary());
        EXPECT_FALSE(has(favorites, "details"));
        EXPECT_EQ(at(at(favorites, "summary"), "count").asInt64(), changes);
        // The database's categories of interest: each folder's object, details and all while the
        // tree is small enough.
        const Value& builtIn = at(local, "BuiltInFolders");
        for (const char* name : {"Favorites", "BookmarksMenu", "ReadingList"}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(at(builtIn, name).asDictionary());
            EXPECT_EQ(has(at(builtIn, name), "details"), count <= 1000);
        }
        EXPECT_EQ(at(at(at(builtIn, "Favorites"), "summary"), "count").asInt64(), changes);
        if (count <= 1000) EXPECT_EQ(at(at(builtIn, "Favorites"), "details").asArray()->size(), static_cast<std::size_t>(changes));
    }
}

// Duplicates by title and URL, counted once more when met under the same parent; titles and URLs
// never appear, but the same title gets the same identifier throughout the report.
TEST(CloudBookmarksDiagnostics, DuplicatesAndSensitiveStrings) {
    struct Case {
        bool sameFolder;
        std::int64_t duplicates, duplicatesWithSameParent;
    };
    for (const Case& c : {Case{true, 1, 1}, Case{false, 1, 0}}) {
        SCOPED_TRACE(c.sameFolder);
        DiagnosticsDatabase database;
        database.edit([&](const QNBookmarkDatabaseRef& db) {
            auto first = database.addFolder(db, BookmarksRootID, "Private folder");
            auto second = c.sameFolder ? first : database.addFolder(db, BookmarksRootID, "Other folder");
            database.addBookmark(db, first, "Secret title", "https://secret.example/");
            database.addBookmark(db, second, "Secret title", "https://secret.example/");
        });
        Value report = database.report();
        const Value& summary = at(at(report, "localBookmarks"), "summary");
        EXPECT_EQ(at(summary, "duplicatesCount").asInt64(), c.duplicates);
        EXPECT_EQ(at(summary, "duplicatesWithSameParentCount").asInt64(), c.duplicatesWithSameParent);
        for (const char* sensitive : {"Secret title", "secret.example", "Private folder", "Other folder"})
            EXPECT_EQ(database.lastText.find(sensitive), std::string::npos) << sensitive;

        std::vector<std::string> bookmarkTitles;
        for (const Value& folder : *at(at(report, "localBookmarks"), "details").asArray())
            if (at(folder, "itemType").asString() && *at(folder, "itemType").asString() == "Folder")
                for (const Value& child : *at(folder, "children").asArray()) bookmarkTitles.push_back(*at(child, "title").asString());
        ASSERT_EQ(bookmarkTitles.size(), 2u);
        EXPECT_EQ(bookmarkTitles[0], bookmarkTitles[1]);
        EXPECT_TRUE(outside::UUID::fromString(bookmarkTitles[0]));
    }
}

// Each kind of pending change is counted and described; a deletion names no attributes.
TEST(CloudBookmarksDiagnostics, PendingChangesByKind) {
    DiagnosticsDatabase database;
    database.edit([&](const QNBookmarkDatabaseRef& db) {
        auto folder = database.addFolder(db, BookmarksRootID, "F");
        auto moved = database.accessor.createBookmark(0, BookmarksRootID, -1, db);
        auto gone = database.accessor.createBookmark(0, BookmarksRootID, -1, db);
        database.accessor.moveItem(moved, folder, 0);
        database.accessor.deleteItem(gone);
    });
    Value changes = at(database.report(), "changes");
    const Value& summary = at(changes, "summary");
    EXPECT_EQ(at(summary, "addCount").asInt64(), 3);
    EXPECT_EQ(at(summary, "modifyCount").asInt64(), 1);  // the folder's title
    EXPECT_EQ(at(summary, "moveCount").asInt64(), 1);
    EXPECT_EQ(at(summary, "deleteCount").asInt64(), 1);
    std::map<std::string, std::vector<std::string>> attributesByChangeType;
    for (const Value& detail : *at(changes, "details").asArray()) {
        auto& names = attributesByChangeType[*at(detail, "changeType").asString()];
        for (const Value& name : *at(detail, "modifiedAttributes").asArray()) names.push_back(*name.asString());
        EXPECT_NE(*at(detail, "itemType").asString(), "");
    }
    EXPECT_EQ(attributesByChangeType["Modify"], std::vector<std::string>{"Title"});
    EXPECT_TRUE(attributesByChangeType.contains("Move"));
    EXPECT_EQ(attributesByChangeType["Delete"], std::vector<std::string>{});
}

TEST(CloudBookmarksDiagnostics, RemoteMigrationStateAndItsError) {
    for (auto [state, name] : std::vector<std::pair<std::int64_t, std::string>>{
             {-1, "Unknown"}, {0, "AwaitingMigration"}, {1, "InProgress"}, {2, "Finished"}, {5, "AwaitingMigration"}}) {
        DiagnosticsDatabase database;
        Value report = database.report(KRTCloudBookmarksRemoteMigrationInfo{state, "migrator", std::nullopt});
        EXPECT_EQ(*at(report, "remoteMigrationState").asString(), name);
        EXPECT_EQ(*at(report, "migratorDeviceIdentifier").asString(), "migrator");
        EXPECT_FALSE(has(report, "remoteMigrationStateError"));
    }
    {
        // An answer without a record's state and without an error reads as no migration yet.
        DiagnosticsDatabase database;
        Value report = database.report(std::nullopt);
        EXPECT_EQ(*at(report, "remoteMigrationState").asString(), "AwaitingMigration");
        EXPECT_EQ(*at(report, "migratorDeviceIdentifier").asString(), "");
        EXPECT_FALSE(has(report, "remoteMigrationStateError"));
    }
    DiagnosticsDatabase database;
    Value report = database.report(std::nullopt, outside::Error::withDescription("NimbraErrorDomain", 3, "The network is down"));
    EXPECT_FALSE(has(report, "remoteMigrationState"));
    const Value& error = at(report, "remoteMigrationStateError");
    EXPECT_EQ(*at(error, "domain").asString(), "NimbraErrorDomain");
    EXPECT_EQ(at(error, "code").asInt64(), 3);
    EXPECT_EQ(*at(error, "description").asString(), "The network is down");
    EXPECT_TRUE(has(report, "deviceIdentifier"));
    EXPECT_TRUE(has(report, "localBookmarks"));
}

// Items cut off from the root (a loop of parents, a parent gone) are outside the walk from the
// root: the report counts only what the root reaches, and the hierarchy check checks only that.
TEST(CloudBookmarksDiagnostics, ItemsCutOffFromTheRootAreOutsideTheReportAndTheHierarchyCheck) {
    DiagnosticsDatabase database;
    std::int64_t first = 0, second = 0, orphan = 0;
    database.edit([&](const QNBookmarkDatabaseRef& db) {
        first = database.addFolder(db, BookmarksRootID, "First");
        second = database.addFolder(db, first, "Second");
        database.addBookmark(db, second, "In the loop", "https://loop.example/");
        orphan = database.addFolder(db, BookmarksRootID, "Orphan");
        database.addBookmark(db, orphan, "Below the orphan", "https://orphan.example/");
        database.addBookmark(db, BookmarksBarID, "Fine", "https://fine.example/");
    });
    EXPECT_TRUE(CloudBookmarkDebugHierarchyChecker(database.accessor).performHierarchyCheck());
    {
        auto raw = KRTSQLiteDatabase::open(database.accessor.databasePath());
        ASSERT_TRUE(raw.ok());
        // As another program could write it: without foreign key checks.
        auto unchecked = KRTSQLiteStatement::initWithDatabase(*raw, "PRAGMA foreign_keys = OFF");
        ASSERT_TRUE(unchecked.ok());
        ASSERT_EQ((*unchecked)->execute(), SQLITE_DONE);
        for (auto [item, parent] : {std::pair{first, second}, std::pair{orphan, std::int64_t{4242}}}) {
            auto update = KRTSQLiteStatement::initWithDatabase(*raw, "UPDATE items SET parent = ? WHERE id = ?");
            ASSERT_TRUE(update.ok());
            (*update)->bindInt64(parent, 1);
            (*update)->bindInt64(item, 2);
            ASSERT_EQ((*update)->execute(), SQLITE_DONE);
        }
        (*raw)->close();
    }

    Value report = database.report();
    EXPECT_FALSE(has(report, "unreachableItems"));
    EXPECT_EQ(at(at(at(report, "localBookmarks"), "summary"), "bookmarksCount").asInt64(), 1);
    EXPECT_EQ(database.lastText.find("loop.example"), std::string::npos);
    EXPECT_TRUE(CloudBookmarkDebugHierarchyChecker(database.accessor).performHierarchyCheck());
}

}  // namespace bookmark_diagnostics_tests
