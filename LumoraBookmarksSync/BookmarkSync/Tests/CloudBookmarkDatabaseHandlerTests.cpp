// The database handler base: its neutral updater answers, and its asset store moving files on
// its own queue (a missing source or destination refused at once, a removal of a file that is
// not there reported, a replacement that leaves the source in place).
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmark.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkChangeProcessor.h"
#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseHandler.h"
#include "LumoraBookmarksSync/BookmarkSync/Tests/BookmarkSyncTestSupport.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTCloudBookmarkListRecordNames.h"
#include "Outside/Nimbra/QSError.h"

namespace bookmark_database_handler_tests {

using outside::Value;
using Err = std::optional<outside::Error>;

class CloudBookmarkDatabaseHandlerTest : public bookmark_sync_testing::OpenBookmarkDatabaseTest {
protected:
    std::shared_ptr<CloudBookmarkStore> store = CloudBookmarkStore::make(CloudBookmarkStoreType::CloudBookmarkStoreTypeBookmarks, nullptr);
    std::unique_ptr<CloudBookmarkDatabaseHandler> handler;

    void SetUp() override {
        OpenBookmarkDatabaseTest::SetUp();
        handler = std::make_unique<CloudBookmarkDatabaseHandler>(store, db, accessor, nullptr);
    }
    Err save(const Value& source, std::optional<std::string> destination) {
        std::promise<Err> done;
        handler->saveAssetAtURL(source, destination, [&](Err e) { done.set_value(e); });
        return done.get_future().get();
    }
    void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(CloudBookmarkDatabaseHandlerTest, AnswersNeutrallyAndFromTheStoreAndTheDatabase) {
    EXPECT_FALSE(handler->generateIdentityHashWithComponents({"a", "b"}));
    EXPECT_FALSE(handler->positionForCloudBookmarkWithRecordName("r"));
    EXPECT_FALSE(handler->shouldApplyReference(QSReference{QSRecordID("p", store->bookmarksRecordZoneID())}, KRTCRDTGeneration("d", 1),
                                               "ParentFolder", "r"));
    EXPECT_EQ(handler->deviceIdentifier(), CloudBookmarkDeviceIdentifier(accessor));
    EXPECT_EQ(handler->bookmarksRecordZoneID(), store->bookmarksRecordZoneID());
    EXPECT_EQ(&handler->itemConfigurations(), &store->cloudBookmarkItemConfigurations());
    EXPECT_EQ(handler->databaseRef(), db);
    const auto& label = handler->internalQueue()->label();
    EXPECT_EQ(label.rfind("com.zantic.Lumora.CloudBookmarks.CloudBookmarkDatabaseHandler.CloudBookmarkDatabaseHandler.0x", 0), 0u) << label;
    EXPECT_TRUE(label.ends_with(".imageSavingQueue")) << label;
}

// The accessor the handler was made with may go before the handler does.
TEST_F(CloudBookmarkDatabaseHandlerTest, OutlivesTheAccessorItWasMadeWith) {
    auto passing = std::make_unique<KRTBookmarkDBAccess>(accessor.databasePath());
    CloudBookmarkDatabaseHandler kept(store, db, *passing, nullptr);
    passing.reset();
    auto other = std::make_unique<KRTBookmarkDBAccess>(home / "Other.db");  // likely where the first one was
    EXPECT_EQ(kept.databaseAccessor().databasePath(), accessor.databasePath());
    EXPECT_EQ(kept.deviceIdentifier(), CloudBookmarkDeviceIdentifier(accessor));
}

TEST_F(CloudBookmarkDatabaseHandlerTest, AssetsReplaceOrRemoveTheDestinationAndMissingURLsAreRefused) {
    const auto source = home / "downloaded", destination = home / "Images" / "item.png";
    write(source, "new");

    // Nothing to save or nowhere to save it: refused at once.
    for (auto [from, to] : {std::pair<Value, std::optional<std::string>>{Value(source.string()), std::nullopt},
                            std::pair<Value, std::optional<std::string>>{Value(std::int64_t{4}), destination.string()}}) {
        auto error = save(from, to);
        ASSERT_TRUE(error);
        EXPECT_TRUE(QSErrorIs(*error, QSErrorCode::AssetNotAvailable));
        EXPECT_EQ(error->localizedDescription(), "Asset temporary or destination URL was not available.");
    }

    // A replacement: the destination holds the source's bytes; the source stays.
    std::filesystem::create_directories(destination.parent_path());
    write(destination, "old");
    EXPECT_FALSE(save(Value(source.string()), destination.string()));
    EXPECT_EQ(read(destination), "new");
    EXPECT_EQ(read(source), "new");
    EXPECT_FALSE(std::filesystem::exists(home / "Images" / "item.png.partial"));

    // The null marker removes the destination; removing it again reports that it is not there.
    EXPECT_FALSE(save(Value(), destination.string()));
    EXPECT_FALSE(std::filesystem::exists(destination));
    auto again = save(Value(), destination.string());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->code, ENOENT);

    // A source that cannot be read leaves the destination as it was.
    write(destination, "kept");
    EXPECT_TRUE(save(Value((home / "absent").string()), destination.string()));
    EXPECT_EQ(read(destination), "kept");
}

// The local change processor: new items get record names (a built-in list its fixed one),
// added and moved items are filed under their parents (the root as the top bookmark list),
// moved ones are marked so, and a change whose item is gone by now is an error and skipped.
TEST_F(CloudBookmarkDatabaseHandlerTest, TheChangeProcessorNamesAndSortsTheLocalChanges) {
    db->setRecordsLocalChanges(true);
    auto folder = accessor.createFolder(0, BookmarksRootID, 99, db);
    auto moved = accessor.createBookmark(0, BookmarksRootID, 99, db);
    auto gone = accessor.createBookmark(0, BookmarksRootID, 99, db);
    ASSERT_TRUE(folder && moved && gone);
    ASSERT_TRUE(accessor.deleteItem(gone));
    struct Lines {
        std::mutex mutex;
        std::vector<std::pair<outside::log::Level, std::string>> lines;
    };
    auto lines = std::make_shared<Lines>();
    outside::log::setSinkForTesting([lines](const outside::log::Record& record) {
        if (record.message.find("without a corresponding changed item") == std::string::npos) return;
        std::lock_guard lock(lines->mutex);
        lines->lines.emplace_back(record.level, record.message);
    });
    struct Unset {
        ~Unset() { outside::log::setSinkForTesting(nullptr); }
    } unset;

    CloudBookmarkChangeProcessor first(db, accessor, *handler);
    first.processChanges();
    const auto folderName = accessor.copyServerIdWithItem(accessor.copyItemWithLocalID(folder->localID, db));
    const auto movedName = accessor.copyServerIdWithItem(accessor.copyItemWithLocalID(moved->localID, db));
    ASSERT_TRUE(folderName && movedName);
    EXPECT_NE(*folderName, *movedName);
    EXPECT_TRUE(first.movedRecordNames().empty());
    EXPECT_EQ(first.parentRecordNamesToMovedChildRecordNames(),
              (std::map<std::string, std::set<std::string>>{{KRTCloudBookmarkListRecordNameTopBookmark, {*folderName, *movedName}}}));
    {
        std::lock_guard lock(lines->mutex);
        ASSERT_EQ(lines->lines.size(), 1u);
        EXPECT_EQ(lines->lines[0].first, outside::log::Level::Error);
        const auto& line = lines->lines[0].second;
        EXPECT_EQ(line.rfind("Add change ", 0), 0u) << line;
        EXPECT_TRUE(line.ends_with(" was provided without a corresponding changed item.")) << line;
    }

    std::int64_t token = 0;
    accessor.copyChangesWithDatabase(db, &token);
    ASSERT_TRUE(accessor.clearChangesWithChangeToken(token, db));
    ASSERT_TRUE(accessor.moveItem(accessor.copyItemWithLocalID(moved->localID, db), folder->localID, 0));
    CloudBookmarkChangeProcessor second(db, accessor, *handler);
    second.processChanges();
    EXPECT_EQ(second.movedRecordNames(), std::set<std::string>{*movedName});
    EXPECT_EQ(second.parentRecordNamesToMovedChildRecordNames(), (std::map<std::string, std::set<std::string>>{{*folderName, {*movedName}}}));

    auto readingList = accessor.copyItemWithLocalID(BookmarksReadingListID, db);
    ASSERT_TRUE(readingList);
    EXPECT_EQ(CloudBookmarkChangeProcessor::createServerSyncIDForItem(readingList, accessor), KRTCloudBookmarkListRecordNameReadingList);
}

// Processing saves the database: the names given to new items outlast a sync that fails later
// and rolls back what it wrote after them, while the changes stay to be sent.
TEST_F(CloudBookmarkDatabaseHandlerTest, TheNamesGivenWhileProcessingOutlastAFailedSync) {
    db->setRecordsLocalChanges(true);
    auto bookmark = accessor.createBookmark(0, BookmarksRootID, 99, db);
    ASSERT_TRUE(bookmark);
    CloudBookmarkChangeProcessor processor(db, accessor, *handler);
    processor.processChanges();
    ASSERT_TRUE(db->isOpen()) << "the database stays open for the rest of the sync";
    const auto name = accessor.copyServerIdWithItem(accessor.copyItemWithLocalID(bookmark->localID, db));
    ASSERT_TRUE(name && !name->empty());
    auto later = accessor.createBookmark(0, BookmarksRootID, 99, db);
    ASSERT_TRUE(later);

    ASSERT_TRUE(accessor.closeDatabase(db, false));
    ASSERT_TRUE(accessor.openDatabase(db));
    EXPECT_EQ(accessor.copyServerIdWithItem(accessor.copyItemWithLocalID(bookmark->localID, db)), name);
    EXPECT_FALSE(accessor.copyItemWithLocalID(later->localID, db)) << "what came after the save is rolled back";
    std::int64_t token = 0;
    EXPECT_FALSE(accessor.copyChangesWithDatabase(db, &token).empty()) << "the changes are still to be sent";
}

// A change of an item that is gone by now is refused with an error naming the change's kind,
// item and item type, both when its generations are raised and when its record is made; an
// item type that is neither a folder's nor a bookmark's has no name and is an error itself. A
// delete change without a server identifier is refused at both steps too.
TEST_F(CloudBookmarkDatabaseHandlerTest, AChangeWhoseItemIsGoneIsRefusedWithItsKindAndType) {
    struct Lines {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    auto lines = std::make_shared<Lines>();
    outside::log::setSinkForTesting([lines](const outside::log::Record& record) {
        if (record.level != outside::log::Level::Error) return;
        std::lock_guard lock(lines->mutex);
        lines->lines.push_back(record.message);
    });
    struct Unset {
        ~Unset() { outside::log::setSinkForTesting(nullptr); }
    } unset;
    const struct {
        std::int64_t changeType, itemType;
        bool isMove;
        std::vector<std::string> expected;
        // What making its record logs, when that differs.
        std::vector<std::string> whenMade = {};
    } cases[] = {
        {0, 0, false, {"Change of type Add for bookmark 4711 of type Bookmark given without an associated item"}},
        {1, 1, true, {"Change of type Move for bookmark 4711 of type Folder given without an associated item"}},
        {1, 7, false,
         {"BAChange <private> is neither a folder change or a bookmark change", "Change of type Modify for bookmark 4711 of type  given without an associated item"}},
        {2, 1, false, {"Delete change <private> to update does not have a valid record"}, {"Delete change of type Folder given without a Server ID"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.back());
        QNBookmarkChange change;
        change.generation = 9;
        change.changeType = c.changeType;
        change.itemType = c.itemType;
        change.isMove = c.isMove;
        change.localID = 4711;
        for (int step = 0; step < 2; ++step) {
            {
                std::lock_guard lock(lines->mutex);
                lines->lines.clear();
            }
            if (step == 0) {
                CloudBookmark::updateSyncDataGenerationsWithChange(change, db, accessor, *handler);
            } else {
                EXPECT_FALSE(CloudBookmark::cloudBookmarkWithChange(change, db, accessor, *handler));
            }
            std::lock_guard lock(lines->mutex);
            EXPECT_EQ(lines->lines, step == 1 && !c.whenMade.empty() ? c.whenMade : c.expected) << "step " << step;
        }
    }
}

}  // namespace bookmark_database_handler_tests
