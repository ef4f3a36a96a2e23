/*
 * Checks how the timeline provider turns widget requests into data requests and entries. A data
 * source that stores the completions lets a test look at the state after a request and before its
 * answer, then release the answer with deliver. The test scheduler supplies the clock against
 * which the entry date is compared. The last test reads the widget's configuration and needs
 * neither a delivery nor a clock.
 */
#include <gtest/gtest.h>

#include <set>

#include "Glimmerpane/ReadingListWidget.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Imaging/SymbolImages.h"

using outside::widgets::TimelineProviderContext;
using outside::widgets::WidgetFamily;

namespace {

// Records the counts asked for and delivers when the test says so.
class HeldDataSource final : public ReadingListWidgetDataSource {
public:
    // Mutable because loadData is const and still has to record its calls.
    mutable std::vector<std::size_t> counts;
    mutable std::vector<std::function<void(ReadingListWidgetData)>> pending;
    void loadData(std::size_t maximumItemCount, std::function<void(ReadingListWidgetData)> completionHandler) const override {
        counts.push_back(maximumItemCount);
        pending.push_back(std::move(completionHandler));
    }
    void deliver(ReadingListWidgetData data) {
        // The completions are moved out first, so one that asks for data again lands in the
        // emptied list and waits for the next deliver. The clear is needed because a moved-from
        // vector has no promised contents.
        auto all = std::move(pending);
        pending.clear();
        for (auto& completion : all) completion(data);
    }
};

class ReadingListWidgetTimelineProviderTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<HeldDataSource> source = std::make_shared<HeldDataSource>();
    ReadingListWidgetTimelineProvider provider{source};
};

// Families outside the supported three fall back to a capacity of 1. No answer is delivered here;
// the count is recorded as soon as the snapshot is asked for.
TEST_F(ReadingListWidgetTimelineProviderTest, EachFamilyAsksForItsCapacity) {
    const std::vector<std::pair<WidgetFamily, std::size_t>> cases = {
        {WidgetFamily::systemSmall, 1}, {WidgetFamily::systemMedium, 2}, {WidgetFamily::systemLarge, 5},
        {WidgetFamily::systemExtraLarge, 1}, {WidgetFamily::accessoryRectangular, 1}};
    for (const auto& [family, count] : cases) {
        source->counts.clear();
        provider.getSnapshot(TimelineProviderContext{family}, [](ReadingListWidgetEntry) {});
        EXPECT_EQ(source->counts, std::vector<std::size_t>{count}) << outside::widgets::widgetFamilyName(family);
    }
}

TEST_F(ReadingListWidgetTimelineProviderTest, ThePlaceholderHoldsSampleItemsAndNeverReadsTheList) {
    auto entry = provider.placeholder(TimelineProviderContext{WidgetFamily::systemLarge});
    EXPECT_TRUE(source->counts.empty());
    EXPECT_FALSE(entry.data.readingListIsEmpty);
    ASSERT_EQ(entry.data.unreadItems.size(), 5u);
    // The samples share title and address, so their ids are what tells them apart; five ids in the
    // set mean no duplicate.
    std::set<outside::UUID> ids;
    for (const auto& item : entry.data.unreadItems) {
        ids.insert(item.id);
        EXPECT_EQ(item.title, entry.data.unreadItems[0].title);
        EXPECT_EQ(item.url, entry.data.unreadItems[0].url);
        EXPECT_EQ(item.siteName, item.url.host().value_or("?"));
        ASSERT_TRUE(item.thumbnail);
        EXPECT_EQ(outside::imaging::symbolNameOfImage(*item.thumbnail), "lumora");
    }
    EXPECT_EQ(ids.size(), 5u);
}

TEST_F(ReadingListWidgetTimelineProviderTest, ASnapshotOfAnEmptyListShowsTheEmptyListNotThePlaceholder) {
    std::optional<ReadingListWidgetEntry> entry;
    provider.getSnapshot(TimelineProviderContext{WidgetFamily::systemMedium}, [&](ReadingListWidgetEntry e) { entry = std::move(e); });
    // Nothing may be handed over before the data arrives, not even the placeholder.
    EXPECT_FALSE(entry);
    source->deliver(ReadingListWidgetData{true, {}});
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->data.readingListIsEmpty);
    EXPECT_TRUE(entry->data.unreadItems.empty());
}

TEST_F(ReadingListWidgetTimelineProviderTest, TheTimelineIsOneEntryDatedWhenTheDataArrivedAndNeverReloads) {
    std::optional<outside::widgets::Timeline<ReadingListWidgetEntry>> timeline;
    provider.getTimeline(TimelineProviderContext{WidgetFamily::systemSmall}, [&](auto t) { timeline = std::move(t); });
    const auto asked = outside::dispatch::wallNow();
    // Moving the clock between request and delivery makes a date taken at the request fail. The
    // clock stands still afterwards, so the exact comparison below holds.
    scheduler.advance(std::chrono::seconds(30));
    source->deliver(ReadingListWidgetData{false, {}});
    ASSERT_TRUE(timeline);
    ASSERT_EQ(timeline->entries.size(), 1u);
    EXPECT_EQ(timeline->policy, outside::widgets::TimelineReloadPolicy::never);
    EXPECT_EQ(timeline->entries[0].date, outside::dispatch::wallNow());
    EXPECT_NE(timeline->entries[0].date, asked);
    EXPECT_FALSE(timeline->entries[0].data.readingListIsEmpty);
}

TEST(ReadingListWidgetTest, TheWidgetIsConfiguredForThreeFamiliesUnderItsKind) {
    auto source = std::make_shared<HeldDataSource>();
    auto configuration = ReadingListWidget(source).body();
    EXPECT_EQ(configuration.kind, "ReadingListWidget");
    EXPECT_EQ(configuration.displayName, "Reading List");
    EXPECT_EQ(configuration.description, "Continue reading where you left off.");
    // The vectors are compared in order, so listing the same families in another order fails too.
    EXPECT_EQ(configuration.supportedFamilies,
              (std::vector<WidgetFamily>{WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}));
}

}  // namespace
