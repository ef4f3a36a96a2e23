/*
 * Runs the widget's data source over a real bookmark database in a temporary directory, with the
 * picture provider replaced by a scripted one. A test writes its entries with fill, scripts the
 * pictures by title and then calls load, which asks for data and drives the test scheduler until
 * the answer comes. The checks look both at the delivered data and at what the provider was asked.
 * Titles act as keys throughout, so they should differ within a test.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "Glimmerpane/ReadingListWidgetHalvoDataSource.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Folioset/BookmarkDatabase/QNBookmarkDBAccess.h"
#include "Outside/Imaging/Image.h"
#include "Outside/ReadingList/ReadingListLocations.h"
#include "Outside/Testing/TemporaryDirectory.h"

using outside::Value;
using outside::imaging::ImagePtr;

// Builds the source from a given store and provider, so the fixture can point it at its own
// database file.
struct ReadingListWidgetHalvoDataSourceTestAccess {
    static ReadingListWidgetHalvoDataSource make(std::shared_ptr<ReadingListDataStore> dataStore,
                                                 std::shared_ptr<ReadingListThumbnailProvider> thumbnailProvider) {
        return ReadingListWidgetHalvoDataSource(std::move(dataStore), std::move(thumbnailProvider));
    }
};

namespace {

ImagePtr picture(std::uint8_t shade) {
    return outside::imaging::Image::withBitmap(outside::imaging::Bitmap::filled(2, 2, shade, shade, shade));
}

// Answers thumbnails and fallback icons from tables, when the test says so.
class ScriptedThumbnailProvider final : public ReadingListThumbnailProvider {
public:
    ScriptedThumbnailProvider() : ReadingListThumbnailProvider(nullptr, std::nullopt, outside::dispatch::Queue::makeSerial("test.files")) {}

    struct FallbackAnswer {
        ImagePtr icon;
        // True makes the source leave the icon out of the widget while still storing it on the
        // item.
        bool isGenerated = false;
    };
    std::map<std::string, ImagePtr> thumbnails;  // by title
    std::map<std::string, FallbackAnswer> fallbacks;
    // Holds the thumbnail answers back until `answerThumbnails` (the last asked first).
    bool holdThumbnails = false;
    // Answers every thumbnail request twice (a provider that calls back again).
    bool answerTwice = false;
    std::vector<std::function<void()>> heldThumbnails;
    int thumbnailCalls = 0;
    std::vector<std::string> fallbackRequests;
    int cancels = 0;

    void thumbnailImageForItem(const ReadingListItemPtr& item, std::function<void(ImagePtr)> completion) override {
        ++thumbnailCalls;
        // Looking with count first leaves the table unchanged for an unknown title, which gets a
        // null image.
        ImagePtr image = thumbnails.count(item->title.value_or("")) ? thumbnails[item->title.value_or("")] : nullptr;
        if (holdThumbnails) heldThumbnails.push_back([completion, image] { completion(image); });
        else completion(image);
        if (answerTwice) completion(image);
    }
    Token getFallbackIconForItem(const ReadingListItemPtr& item, std::function<void(ImagePtr, bool)> completionHandler) override {
        fallbackRequests.push_back(item->title.value_or(""));
        // An unscripted title gets the default answer, a null icon that is not generated.
        auto answer = fallbacks[item->title.value_or("")];
        auto token = std::make_shared<int>(0);
        // The answer goes through the global queue, so it does not run inside this call as a
        // thumbnail answer can.
        outside::dispatch::Queue::global()->async([completionHandler, answer] { completionHandler(answer.icon, answer.isGenerated); });
        return token;
    }
    void cancelFallbackIconRequestForToken(const Token&) override { ++cancels; }
    void answerThumbnails() {
        for (auto it = heldThumbnails.rbegin(); it != heldThumbnails.rend(); ++it) (*it)();
        heldThumbnails.clear();
    }
};

class ReadingListWidgetHalvoDataSourceTest : public ::testing::Test {
protected:
    struct Entry {
        std::optional<std::string> title;
        bool read = false;
    };
    // Adds the entries in order, each with its index in the address. An ASSERT that fails here
    // ends fill alone; the test body goes on with the failure recorded.
    void fill(const std::vector<Entry>& entries) {
        QNBookmarkDBAccess access(path());
        auto db = access.createDatabase();
        ASSERT_TRUE(access.openDatabase(db));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto item = access.createBookmark(0, BookmarksReadingListID, -1, db);
            if (entries[i].title) access.setValue(Value(*entries[i].title), "Title", item);
            access.setValue(Value("https://www.site" + std::to_string(i) + ".example/page"), "URL", item);
            // A view date in the ReadingList dictionary is what makes an item count as read.
            if (entries[i].read)
                access.setValue(Value(Value::Dictionary{{"DateLastViewed", Value(outside::Date{100})}}), "ReadingList", item);
            if (entries[i].title) uuids[*entries[i].title] = *access.copyUUIDWithItem(item);
        }
        ASSERT_TRUE(access.closeDatabase(db, true));
    }
    std::filesystem::path path() const { return dir.path() / "Bookmarks.db"; }

    // Asks for data and waits up to 20 seconds of real time. On a timeout the count check fails
    // with 0 calls and the caller gets default data.
    ReadingListWidgetData load(std::size_t capacity) {
        std::optional<ReadingListWidgetData> result;
        int calls = 0;
        source.loadData(capacity, [&](ReadingListWidgetData data) {
            ++calls;
            result = std::move(data);
        });
        scheduler.runUntilRealtime([&] {
            // Held answers are released from inside the wait, once requests have come in; without
            // this the load could not finish.
            if (!result && provider->holdThumbnails && !provider->heldThumbnails.empty()) provider->answerThumbnails();
            return result.has_value();
        }, std::chrono::seconds(20));
        // Lets late answers run before the count is checked, so a second delivery shows up as 2
        // calls.
        scheduler.runUntilIdle();
        EXPECT_EQ(calls, 1);
        return result.value_or(ReadingListWidgetData{});
    }
    static std::vector<std::string> titles(const ReadingListWidgetData& data) {
        std::vector<std::string> out;
        for (const auto& item : data.unreadItems) out.push_back(item.title);
        return out;
    }

    // Members are built in this order and destroyed in reverse: the scheduler outlives the store,
    // provider and source, and dir must exist before path() is used to build source. The store
    // gets its path before fill has written the file, so call fill first.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    std::map<std::string, std::string> uuids;
    std::shared_ptr<ScriptedThumbnailProvider> provider = std::make_shared<ScriptedThumbnailProvider>();
    ReadingListWidgetHalvoDataSource source =
        ReadingListWidgetHalvoDataSourceTestAccess::make(std::make_shared<ReadingListDataStore>("com.zantic.ReadingList", path()), provider);
};

// With no item there is no picture answer to wait for, so the source has to complete on its own or
// load times out.
TEST_F(ReadingListWidgetHalvoDataSourceTest, AnEmptyListIsDeliveredAtOnceWithoutAnyPictureAsked) {
    fill({});
    auto data = load(5);
    EXPECT_TRUE(data.readingListIsEmpty);
    EXPECT_TRUE(data.unreadItems.empty());
    EXPECT_EQ(provider->thumbnailCalls, 0);
}

// readingListIsEmpty takes read items into account, while unreadItems leaves them out; the empty
// state's text depends on that difference.
TEST_F(ReadingListWidgetHalvoDataSourceTest, AListOfReadItemsIsNotEmptyButShowsNothing) {
    fill({{"Old news", true}, {"Older news", true}});
    auto data = load(5);
    EXPECT_FALSE(data.readingListIsEmpty);
    EXPECT_TRUE(data.unreadItems.empty());
}

// Of nine entries seven are unread, and capacity 5 cuts off Six and Seven. Five thumbnail calls
// show that no picture is asked for beyond the items shown.
TEST_F(ReadingListWidgetHalvoDataSourceTest, TheFirstUnreadItemsUpToTheCapacityAreShownInListOrder) {
    fill({{"One"}, {"Read A", true}, {"Two"}, {"Three"}, {"Read B", true}, {"Four"}, {"Five"}, {"Six"}, {"Seven"}});
    // The pictures come back last asked first; the order stays the list's.
    provider->holdThumbnails = true;
    auto data = load(5);
    EXPECT_EQ(titles(data), (std::vector<std::string>{"One", "Two", "Three", "Four", "Five"}));
    EXPECT_EQ(provider->thumbnailCalls, 5);
    EXPECT_EQ(data.unreadItems[1].siteName, "site2.example");
    EXPECT_EQ(data.unreadItems[1].id, outside::UUID::fromString(uuids["Two"]));
    EXPECT_EQ(data.unreadItems[1].url, lumora_URLForReadingListItemWithUUIDString(uuids["Two"]));
}

TEST_F(ReadingListWidgetHalvoDataSourceTest, EachItemShowsItsThumbnailElseAFallbackIconThatIsNotGenerated) {
    fill({{"Thumbnail"}, {"Site icon"}, {"Monogram"}, {"Nothing"}});
    const auto thumbnail = picture(10), icon = picture(20), monogram = picture(30);
    provider->thumbnails["Thumbnail"] = thumbnail;
    provider->fallbacks["Site icon"] = {icon, false};
    provider->fallbacks["Monogram"] = {monogram, true};
    auto data = load(5);
    ASSERT_EQ(data.unreadItems.size(), 4u);
    EXPECT_EQ(data.unreadItems[0].thumbnail, thumbnail);
    EXPECT_EQ(data.unreadItems[1].thumbnail, icon);
    EXPECT_EQ(data.unreadItems[2].thumbnail, nullptr);
    EXPECT_EQ(data.unreadItems[3].thumbnail, nullptr);
    EXPECT_EQ(provider->fallbackRequests, (std::vector<std::string>{"Site icon", "Monogram", "Nothing"}));
    // The item with a thumbnail asks for no fallback. There are as many cancels as fallback
    // requests, although the requests were answered.
    EXPECT_EQ(provider->cancels, 3);
}

TEST_F(ReadingListWidgetHalvoDataSourceTest, AGeneratedFallbackIconIsRememberedOnTheItemAndNotAskedForAgain) {
    fill({{"Monogram"}, {"Site icon"}});
    const auto icon = picture(20), monogram = picture(30);
    provider->fallbacks["Monogram"] = {monogram, true};
    provider->fallbacks["Site icon"] = {icon, false};
    load(5);
    provider->fallbackRequests.clear();
    auto again = load(5);
    EXPECT_TRUE(provider->fallbackRequests.empty());
    EXPECT_EQ(again.unreadItems[0].thumbnail, nullptr);
    EXPECT_EQ(again.unreadItems[1].thumbnail, icon);
    auto items = source.dataStore()->items();
    ASSERT_EQ(items.size(), 2u);
    // The generated icon is kept together with its flag, which lets the second load leave the
    // picture out without asking again.
    EXPECT_EQ(items[0]->lastRetrievedFallbackIcon, monogram);
    EXPECT_TRUE(items[0]->lastRetrievedFallbackIconIsGenerated);
}

// Two items give four answers. The call count inside load is what catches a second delivery.
TEST_F(ReadingListWidgetHalvoDataSourceTest, AnswersAfterDeliveryDoNotDeliverAgain) {
    fill({{"One"}, {"Two"}});
    provider->thumbnails["One"] = picture(1);
    provider->thumbnails["Two"] = picture(2);
    provider->answerTwice = true;
    auto data = load(5);  // delivered once
    EXPECT_EQ(titles(data), (std::vector<std::string>{"One", "Two"}));
}

TEST_F(ReadingListWidgetHalvoDataSourceTest, AnItemWithoutTitleOrDomainGetsEmptyStrings) {
    fill({{std::nullopt}});
    {
        // fill wrote a proper address, so the database is opened again to replace it with text
        // that has no host, and closed before load reads it.
        QNBookmarkDBAccess access(path());
        auto db = access.createDatabase();
        ASSERT_TRUE(access.openDatabase(db));
        auto ids = access.copyLocalIDsInFolderWithLocalID(BookmarksReadingListID, db).value_or(std::vector<std::int64_t>{});
        access.setValue(Value("not an address"), "URL", access.copyItemWithLocalID(ids.at(0), db));
        ASSERT_TRUE(access.closeDatabase(db, true));
    }
    auto data = load(1);
    ASSERT_EQ(data.unreadItems.size(), 1u);
    EXPECT_EQ(data.unreadItems[0].title, "");
    EXPECT_EQ(data.unreadItems[0].siteName, "");
}

}  // namespace
