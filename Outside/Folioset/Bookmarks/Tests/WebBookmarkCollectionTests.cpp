/*
 * Checks lookups and folder listings of a bookmark collection against a small database on disk.
 * The fixture writes the items through QNBookmarkDBAccess and closes the database, then the test
 * opens the same path as a collection. UUIDs are noted during the writing, because the lookups
 * need them later.
 */
#include <gtest/gtest.h>

#include "Outside/Folioset/Bookmarks/WebBookmarkCollection.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::Value;

namespace {

class WebBookmarkCollectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        QNBookmarkDBAccess access(path());
        auto db = access.createDatabase();
        ASSERT_TRUE(access.openDatabase(db));
        // Returns the local ID so that a folder can be the parent of later items. UUIDs are kept
        // by title, so two items with one title would overwrite each other's entry.
        auto add = [&](std::int64_t parent, const char* title, const char* url, bool folder = false, bool hidden = false) {
            auto item = folder ? access.createFolder(0, parent, -1, db) : access.createBookmark(0, parent, -1, db);
            access.setValue(Value(title), "Title", item);
            if (*url) access.setValue(Value(url), "URL", item);
            if (hidden) access.setValue(Value(true), "Hidden", item);
            uuids[title] = *access.copyUUIDWithItem(item);
            return item->localID;
        };
        add(BookmarksBarID, "News", "https://news.test/");
        auto folder = add(BookmarksBarID, "Recipes", "", true);
        add(folder, "Soup", "https://food.test/soup");
        add(folder, "Secret soup", "https://food.test/secret", false, true);
        add(BookmarksReadingListID, "Long read", "https://essays.test/one");
        ASSERT_TRUE(access.closeDatabase(db, true));
    }
    std::filesystem::path path() const { return dir.path() / "Bookmarks.db"; }
    // Keeps the order of the list, so the comparisons check order as well as content.
    static std::vector<std::string> titles(const std::vector<WebBookmark>& list) {
        std::vector<std::string> out;
        for (const auto& b : list) out.push_back(b.title());
        return out;
    }

    outside::testing::TemporaryDirectory dir;
    std::map<std::string, std::string> uuids;
};

TEST_F(WebBookmarkCollectionTest, ItemsByUUIDAndTheListsOfAFolder) {
    WebBookmarkCollection collection(path());
    auto soup = collection.bookmarkWithUUID(uuids["Soup"]);
    ASSERT_TRUE(soup);
    EXPECT_EQ(soup->address(), "https://food.test/soup");
    EXPECT_FALSE(soup->isFolder());
    EXPECT_FALSE(collection.bookmarkWithUUID("no-such-uuid"));
    EXPECT_FALSE(collection.bookmarkWithUUID(""));
    ASSERT_TRUE(collection.rootBookmark());
    EXPECT_EQ(collection.rootBookmark()->identifier(), BookmarksRootID);

    using Titles = std::vector<std::string>;
    EXPECT_EQ(titles(collection.listWithID(BookmarksBarID, 0, false, false, "")), (Titles{"News", "Recipes"}));
    EXPECT_EQ(titles(collection.listWithID(BookmarksBarID, 0, false, true, "")), (Titles{"News", "Recipes", "Soup"}));
    EXPECT_EQ(titles(collection.listWithID(BookmarksBarID, 0, true, true, "")), (Titles{"News", "Recipes", "Soup", "Secret soup"}));
    // The offset counts in the flattened list: News, Recipes, Soup without its first entry leaves
    // Recipes and Soup.
    EXPECT_EQ(titles(collection.listWithID(BookmarksBarID, 1, false, true, "")), (Titles{"Recipes", "Soup"}));
    // The search ignores case and looks inside Recipes although that folder does not match. Secret
    // soup matches too, but stays out because hidden items were not asked for.
    EXPECT_EQ(titles(collection.listWithID(BookmarksRootID, 0, false, true, "SOUP")), (Titles{"Soup"}));
    // This text occurs in the address and not in the title, so both are searched.
    EXPECT_EQ(titles(collection.listWithID(BookmarksRootID, 0, false, true, "essays.test")), (Titles{"Long read"}));
    EXPECT_TRUE(collection.listWithID(424242, 0, true, true, "").empty());
}

}  // namespace
