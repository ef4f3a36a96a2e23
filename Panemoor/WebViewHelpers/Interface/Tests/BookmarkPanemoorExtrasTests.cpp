#include <gtest/gtest.h>

#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/WebViewHelpers/Interface/BookmarkPanemoorExtras.h"

using outside::Value;

namespace {

TEST(BookmarkExtras, URLsAndQueriesWithoutFolders) {
    EXPECT_FALSE(lumora_url(WebBookmark(5, "u", "Empty", "", false, false)));
    EXPECT_FALSE(lumora_url(WebBookmark(5, "u", "Broken", "not a url", false, false)));
    EXPECT_EQ(lumora_url(WebBookmark(5, "u", "Fine", "https://a.test/x", false, false))->absoluteString(), "https://a.test/x");

    outside::testing::TemporaryDirectory dir;
    QNBookmarkDBAccess access(dir.path() / "Bookmarks.db");
    auto db = access.createDatabase();
    ASSERT_TRUE(access.openDatabase(db));
    auto folder = access.createFolder(0, BookmarksBarID, -1, db);
    access.setValue(Value("Travel plans"), "Title", folder);
    auto inside = access.createBookmark(0, folder->localID, -1, db);
    access.setValue(Value("Travel insurance"), "Title", inside);
    access.setValue(Value("https://insure.test/"), "URL", inside);
    auto later = access.createBookmark(0, BookmarksReadingListID, -1, db);
    access.setValue(Value("Travel diary"), "Title", later);
    std::string laterUUID = *access.copyUUIDWithItem(later);
    ASSERT_TRUE(access.closeDatabase(db, true));

    WebBookmarkCollection collection(dir.path() / "Bookmarks.db");
    std::vector<std::string> found;
    for (const auto& b : bookmarkEntitiesMatchingQuery(collection, "travel")) found.push_back(b.title());
    EXPECT_EQ(found, (std::vector<std::string>{"Travel insurance", "Travel diary"})) << "the folder is left out";
    ASSERT_TRUE(readingListItemEntityWithIdentifier(collection, laterUUID));
    EXPECT_EQ(bookmarkEntityWithIdentifier(collection, laterUUID)->title(), "Travel diary");
}

}  // namespace
