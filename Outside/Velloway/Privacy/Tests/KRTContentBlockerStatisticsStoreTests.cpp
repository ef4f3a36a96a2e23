#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Velloway/Privacy/KRTContentBlockerStatisticsStore.h"

namespace {

using outside::Date;

class ContentBlockerStatisticsStore : public ::testing::Test {
protected:
    std::shared_ptr<KRTContentBlockerStatisticsStore> open() {
        auto store = KRTContentBlockerStatisticsStore::openAtURL(directory / "statistics.db");
        EXPECT_TRUE(store) << store.error().localizedDescription();
        return store ? *store : nullptr;
    }
    void record(KRTContentBlockerStatisticsStore& store, const char* third, const char* first, double time) {
        bool ok = false;
        store.recordBlockedLoad(third, first, Date{time}, [&](outside::Status status) { ok = status.ok(); });
        scheduler.runUntilIdle();
        ASSERT_TRUE(ok);
    }
    KRTBlockedThirdParties blocked(KRTContentBlockerStatisticsStore& store, double start, double end,
                                   std::optional<std::string> firstParty = std::nullopt) {
        KRTBlockedThirdParties answer;
        store.getBlockedThirdPartiesFromStartDate(Date{start}, Date{end}, firstParty, [&](auto result) {
            ASSERT_TRUE(result);
            answer = *result;
        });
        scheduler.runUntilIdle();
        return answer;
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
};

TEST_F(ContentBlockerStatisticsStore, CountsLoadsAndGivesEveryRecordOfAThirdPartySeenInThePeriod) {
    auto store = open();
    record(*store, "tracker.example", "news.example", 100);
    record(*store, "tracker.example", "news.example", 300);
    record(*store, "tracker.example", "shop.example", 50);
    record(*store, "ads.example", "news.example", 40);

    const KRTBlockedThirdParties expected = {
        {"tracker.example", {{"news.example", Date{300}, 2}, {"shop.example", Date{50}, 1}}},
    };
    EXPECT_EQ(blocked(*store, 200, 400), expected) << "older records of a third party seen in the period come along";
    EXPECT_EQ(blocked(*store, 10, 60).size(), 2u);
    EXPECT_TRUE(blocked(*store, 400, 500).empty());

    const KRTBlockedThirdParties onShop = {{"tracker.example", {{"shop.example", Date{50}, 1}}}};
    EXPECT_EQ(blocked(*store, 0, 400, "shop.example"), onShop);
}

TEST_F(ContentBlockerStatisticsStore, KeepsItsRecordsInItsFile) {
    record(*open(), "tracker.example", "news.example", 100);
    scheduler.runUntilIdle();
    EXPECT_EQ(blocked(*open(), 0, 200).size(), 1u);
}

TEST_F(ContentBlockerStatisticsStore, TheBrowsersStoreKeepsItsRecordsInTheFileTheProcessChose) {
    KRTContentBlockerStatisticsStore::setSharedStoreURL(directory / "profile" / "statistics.db");
    auto shared = KRTContentBlockerStatisticsStore::sharedStore();
    EXPECT_EQ(KRTContentBlockerStatisticsStore::sharedStore(), shared) << "one store";
    record(*shared, "tracker.example", "news.example", 100);
    KRTContentBlockerStatisticsStore::setSharedStoreURL({});
    EXPECT_NE(KRTContentBlockerStatisticsStore::sharedStore(), shared) << "the data folder's again";
    auto inFile = KRTContentBlockerStatisticsStore::openAtURL(directory / "profile" / "statistics.db");
    ASSERT_TRUE(inFile);
    EXPECT_EQ(blocked(**inFile, 0, 200).size(), 1u);
}

}  // namespace
