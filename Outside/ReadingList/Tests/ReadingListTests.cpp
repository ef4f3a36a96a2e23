/*
 * Exercises the store and the thumbnail provider on files in a temporary directory, with a test
 * scheduler driving the queues. Bookmarks are written through QNBookmarkDBAccess and read back
 * through the store, each load waiting for its callback. The store tests compare object identity
 * as well as content, since unchanged items must keep their object, changed ones must get a new
 * one and removed ones must be released.
 */
#include <gtest/gtest.h>

#include <optional>

#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Imaging/Image.h"
#include "Outside/ReadingList/ReadingListDataStore.h"
#include "Outside/ReadingList/ReadingListThumbnailProvider.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::Value;

namespace {

// The scheduler is a fixture member, so it exists before a test body makes its queues and outlives
// the body's local stores and providers.
class ReadingListTest : public ::testing::Test {
protected:
    std::filesystem::path database() const { return dir / "Bookmarks.db"; }
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    void add(const std::string& title, const std::string& url, bool read) {
        QNBookmarkDBAccess access(database());
        auto db = access.createDatabase();
        ASSERT_TRUE(access.openDatabase(db));
        // The order checks in the tests depend on this placing each bookmark after those already
        // in the folder.
        auto item = access.createBookmark(0, BookmarksReadingListID, -1, db);
        access.setValue(Value(title), "Title", item);
        access.setValue(Value(url), "URL", item);
        if (read) access.setValue(Value(Value::Dictionary{{"DateLastViewed", Value(outside::Date{5})}}), "ReadingList", item);
        ASSERT_TRUE(access.closeDatabase(db, true));
    }
    std::vector<ReadingListItemPtr> load(ReadingListDataStore& store) {
        bool done = false;
        store.loadItemsWithCompletionHandler([&] { done = true; });
        // The callback writes to a local of this function, so the wait has to see it run before
        // returning.
        EXPECT_TRUE(scheduler.runUntil([&] { return done; }));
        return store.items();
    }
    outside::imaging::ImagePtr thumbnail(ReadingListThumbnailProvider& provider, ReadingListItemPtr item) {
        // The optional tells "not answered yet" from "answered with no image", since a null image
        // is a valid answer.
        std::optional<outside::imaging::ImagePtr> answer;
        provider.thumbnailImageForItem(item, [&](outside::imaging::ImagePtr image) { answer = image; });
        EXPECT_TRUE(scheduler.runUntil([&] { return answer.has_value(); }));
        return answer.value_or(nullptr);
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
};

TEST_F(ReadingListTest, TheStoreReadsTheListInOrderAndHandsOutTheSameItemObjectsEachLoad) {
    auto owned = std::make_shared<ReadingListDataStore>("com.zantic.ReadingList", database());
    auto& store = *owned;
    EXPECT_TRUE(load(store).empty());  // no database yet
    add("Unread", "https://www.tides.example/today", false);
    add("Read", "https://moss.example/", true);
    auto first = load(store);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->title, "Unread");
    EXPECT_EQ(first[0]->domainString, "tides.example");
    EXPECT_TRUE(first[0]->isUnread);
    EXPECT_FALSE(first[1]->isUnread);
    // The store neither reads nor compares this field, so finding it still set after the next load
    // shows that the object was reused, not rebuilt.
    first[0]->lastRetrievedFallbackIconIsGenerated = true;
    add("Later", "https://later.example/", false);
    auto second = load(store);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_TRUE(second[0]->lastRetrievedFallbackIconIsGenerated);
    EXPECT_EQ(second[2]->title, "Later");

    // An item read since is a new object; the one handed out before stays as it was.
    {
        QNBookmarkDBAccess access(database());
        auto db = access.createDatabase();
        ASSERT_TRUE(access.openDatabase(db));
        auto ids = access.copyLocalIDsInFolderWithLocalID(BookmarksReadingListID, db).value_or(std::vector<std::int64_t>{});
        // Adding the date turns isUnread from true to false, so the comparison with the previous
        // object fails and the fresh one is handed out.
        access.setValue(Value(Value::Dictionary{{"DateLastViewed", Value(outside::Date{9})}}), "ReadingList", access.copyItemWithLocalID(ids.at(0), db));
        ASSERT_TRUE(access.closeDatabase(db, true));
    }
    auto third = load(store);
    ASSERT_EQ(third.size(), 3u);
    EXPECT_NE(third[0], first[0]);
    EXPECT_FALSE(third[0]->isUnread);
    // The object from the first load must not change, even though the database now says the item
    // is read.
    EXPECT_TRUE(first[0]->isUnread);
    // A change to one item does not cost its neighbours their objects.
    EXPECT_EQ(third[2], second[2]);
}

TEST_F(ReadingListTest, TheStoreLetsGoOfAnItemOnceItHasLeftTheList) {
    auto store = std::make_shared<ReadingListDataStore>("com.zantic.ReadingList", database());
    add("Stays", "https://stays.example/", false);
    add("Goes", "https://goes.example/", false);
    // A weak pointer watches the item without keeping it alive.
    std::weak_ptr<ReadingListItem> gone;
    {
        // The inner scope ends the life of this vector, whose pointers would otherwise keep the
        // removed item alive. After that only the store's list and identifier map hold it, and the
        // second load replaces both.
        auto first = load(*store);
        ASSERT_EQ(first.size(), 2u);
        gone = first[1];
        QNBookmarkDBAccess access(database());
        auto db = access.createDatabase();
        ASSERT_TRUE(access.openDatabase(db));
        auto ids = access.copyLocalIDsInFolderWithLocalID(BookmarksReadingListID, db).value_or(std::vector<std::int64_t>{});
        ASSERT_TRUE(access.deleteItem(access.copyItemWithLocalID(ids.at(1), db)));
        ASSERT_TRUE(access.closeDatabase(db, true));
    }
    auto second = load(*store);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]->title, "Stays");
    EXPECT_TRUE(gone.expired()) << "the store keeps only what the list holds";
}

TEST_F(ReadingListTest, AThumbnailIsReadOnlyFromTheItemsOwnFolderOfTheArchives) {
    const auto archives = dir / "archives";
    const auto png = outside::imaging::encodePNG(outside::imaging::Bitmap::filled(3, 2, 9, 9, 9));
    ASSERT_TRUE(png);
    // The folder outside the archives gets a valid picture too, so "../elsewhere" can come back
    // empty only because the identifier is refused, not because the file is absent.
    for (const char* folder : {"archives/5E1B3C1A-0000-4000-8000-000000000001", "elsewhere"}) {
        ASSERT_TRUE(outside::createDirectories(dir / folder));
        ASSERT_TRUE(outside::writeFileAtomically(dir / folder / "thumbnail.png", *png));
    }
    // Thumbnails never use the icon source, so null will do.
    ReadingListThumbnailProvider provider(nullptr, archives, outside::dispatch::Queue::makeSerial("test.files"));
    auto item = std::make_shared<ReadingListItem>();
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"5E1B3C1A-0000-4000-8000-000000000001", true},
        {"5E1B3C1A-0000-4000-8000-000000000002", false},
        {"../elsewhere", false},
        {"..", false},
        {std::nullopt, false},
    };
    for (const auto& [uuid, found] : cases) {
        // One item can serve all cases because the folder is worked out during the call and each
        // answer is awaited before the next change.
        item->UUID = uuid;
        auto image = thumbnail(provider, item);
        EXPECT_EQ(image != nullptr, found) << uuid.value_or("(none)");
        if (image) {
            // The bitmap was made 3 wide and 2 high, so the width shows that the saved picture was
            // decoded.
            EXPECT_EQ(image->size().width, 3);
        }
    }
}

TEST_F(ReadingListTest, ALoadKeepsItsStoreUntilItHasCalledBack) {
    add("Kept", "https://kept.example/", false);
    auto store = std::make_shared<ReadingListDataStore>("com.zantic.ReadingList", database());
    std::weak_ptr<ReadingListDataStore> weak = store;
    std::size_t count = 0;
    bool done = false;
    store->loadItemsWithCompletionHandler([&] {
        // The lock succeeds only while something still owns the store, so a count of 1 shows both
        // that it is alive during the callback and that the load is already published.
        count = weak.lock() ? weak.lock()->items().size() : 0;
        done = true;
    });
    // This drops the test's only strong reference while the load may still be waiting; from here
    // the queued block's own reference keeps the store.
    store.reset();
    EXPECT_TRUE(scheduler.runUntil([&] { return done; }));
    EXPECT_EQ(count, 1u);
    // With the block finished and released, nothing owns the store any more.
    EXPECT_TRUE(weak.expired());
}

}  // namespace
