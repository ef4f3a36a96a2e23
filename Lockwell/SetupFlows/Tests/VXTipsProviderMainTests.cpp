// The app's tips provider over a tip source the test answers.
#include <gmock/gmock.h>

#include "Lockwell/SetupFlows/VXTipsProviderMain.h"
#include "Lockwell/SetupFlows/VXTipsStore.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"

namespace {

// Keeps each request until the test answers it.
struct HeldTipSource final : VXTipsProviderMain::TipSource {
    // Stores the callback and returns without an answer, so the size of the list is the number of
    // requests still open.
    void fetchTipToShow(std::function<void(HZAccountManagerTipType)> completion) override { waiting.push_back(std::move(completion)); }
    void userDidAcknowledgeTip(HZAccountManagerTipType type) override { acknowledged.push_back(type); }
    void answerAll(const std::optional<VXTip>& tip) {
        // The list is moved out before any callback runs, because an answer can make its stream
        // send the next request, which is pushed to waiting. Looping over waiting itself could
        // invalidate the iterators and would answer the new request in the same call.
        auto now = std::move(waiting);
        waiting.clear();
        for (auto& answer : now) answer(tip ? tip->type : HZAccountManagerTipTypeNone);
    }
    std::vector<std::function<void(HZAccountManagerTipType)>> waiting;
    std::vector<HZAccountManagerTipType> acknowledged;
};

const VXTip kImport = *VXTip::make(HZAccountManagerTipTypeImportVorerodid);
const VXTip kSharing = *VXTip::make(HZAccountManagerTipTypeGeneralSharing);

// What one consumer received, in order. The subscription is declared last and so is destroyed
// first, before the list its callback writes to.
struct Reader {
    std::vector<std::optional<VXTip>> got;
    outside::Subscription subscription;
};

// The callback refers to the reader, which must therefore stay in place while the subscription
// lives. Tips are delivered on the main queue, so they appear in the list only after the scheduler
// has run.
void read(const VXTipsProvider& provider, Reader& reader) {
    reader.subscription = provider.tipUpdates().consume(outside::dispatch::Queue::main(),
                                                  [&reader](std::optional<VXTip> tip) { reader.got.push_back(std::move(tip)); }, nullptr);
}

class TipsProviderMainTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<HeldTipSource> source = std::make_shared<HeldTipSource>();
    std::shared_ptr<VXTipsProviderMain> provider = std::make_shared<VXTipsProviderMain>(source);
};

TEST_F(TipsProviderMainTest, ANewStreamAsksAtOnceAndEachRefreshAsksEveryStreamOnce) {
    Reader first, second;
    read(*provider, first);
    read(*provider, second);
    EXPECT_EQ(source->waiting.size(), 2u) << "each new stream asks without a refresh";
    source->answerAll(kImport);
    scheduler.runUntilIdle();
    EXPECT_THAT(first.got, ::testing::ElementsAre(kImport));
    EXPECT_THAT(second.got, ::testing::ElementsAre(kImport));

    // What refreshes: refreshTips(), the sync status notification (any sender), an acknowledgement.
    provider->refreshTips();
    EXPECT_EQ(source->waiting.size(), 2u);
    source->answerAll(std::nullopt);
    // The address of a local variable stands for a sender the provider cannot know, so the refresh
    // shows that the sender is not filtered.
    int sender = 0;
    outside::NotificationCenter::defaultCenter().post(KRTVaultringSyncStatusMayHaveChangedNotification, &sender);
    EXPECT_EQ(source->waiting.size(), 2u);
    source->answerAll(kSharing);
    // Does two things: it passes the kind on to the source, and it asks again for both streams,
    // hence the two requests below.
    provider->acknowledgeTip(kSharing.type);
    EXPECT_THAT(source->acknowledged, ::testing::ElementsAre(HZAccountManagerTipTypeGeneralSharing));
    EXPECT_EQ(source->waiting.size(), 2u);
    source->answerAll(std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_THAT(first.got, ::testing::ElementsAre(kImport, std::nullopt, kSharing, std::nullopt));
    EXPECT_EQ(second.got, first.got);

    // A stream nobody reads any more is forgotten and asked no more.
    EXPECT_EQ(provider->subscriptionCount(), 2u);
    // Cancelling removes the stream from the count at once, without a scheduler run, so the next
    // refresh makes one request instead of two.
    first.subscription.cancel();
    EXPECT_EQ(provider->subscriptionCount(), 1u);
    provider->refreshTips();
    EXPECT_EQ(source->waiting.size(), 1u);
}

TEST_F(TipsProviderMainTest, WithinAStreamRequestsRunOneAfterAnotherInRefreshOrder) {
    Reader reader;
    read(*provider, reader);
    // Both refreshes come while the stream's first request is still open. They are kept and not
    // merged, so one request for the new stream and two for the refreshes make three answers.
    provider->refreshTips();
    provider->refreshTips();
    ASSERT_EQ(source->waiting.size(), 1u) << "the next request waits for the one running";
    // Answers the only open request. The stream sends its next one during this call, which is why
    // the list again holds one right after it.
    source->answerAll(kImport);
    ASSERT_EQ(source->waiting.size(), 1u);
    source->answerAll(kSharing);
    ASSERT_EQ(source->waiting.size(), 1u);
    source->answerAll(std::nullopt);
    EXPECT_TRUE(source->waiting.empty()) << "one request per refresh, no more";
    scheduler.runUntilIdle();
    EXPECT_THAT(reader.got, ::testing::ElementsAre(kImport, kSharing, std::nullopt));
}

TEST_F(TipsProviderMainTest, AnAnswerForAStreamThatEndedIsDropped) {
    Reader reader;
    read(*provider, reader);
    // Cancelled while the request is open. The source still holds the callback, so the answer
    // below reaches a stream that has ended and must be dropped.
    reader.subscription.cancel();
    source->answerAll(kImport);
    scheduler.runUntilIdle();
    EXPECT_TRUE(reader.got.empty());
    EXPECT_EQ(provider->subscriptionCount(), 0u);
}

TEST_F(TipsProviderMainTest, TheTipsStoreShowsWhatTheSourceAnswers) {
    auto store = VXTipsStore::make(provider);
    // The store began to observe when it was made, so a request is already waiting here.
    source->answerAll(kImport);
    scheduler.runUntilIdle();
    EXPECT_EQ(store->tip.get(), kImport);
    // Goes to the provider and not through the store, which would clear its tip at once. Here the
    // tip goes away only when the source's empty answer has come through the stream.
    provider->acknowledgeTip(kImport.type);
    source->answerAll(std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_EQ(store->tip.get(), std::nullopt);
    store.reset();
    EXPECT_EQ(provider->subscriptionCount(), 0u) << "the store's observation ends with it";
}

TEST(TipsProviderMain, WithoutASourceNoTipIsDueAndStreamsEndWithTheProvider) {
    outside::dispatch::TestScheduler scheduler;
    auto provider = std::make_unique<VXTipsProviderMain>(nullptr);
    Reader reader;
    bool ended = false;
    // The end callback receives an error only on failure, so ended becomes true just for a stream
    // that finished without one.
    reader.subscription = provider->tipUpdates().consume(
        outside::dispatch::Queue::main(), [&reader](std::optional<VXTip> tip) { reader.got.push_back(std::move(tip)); },
        [&ended](std::optional<outside::Error> error) { ended = !error; });
    // Without a source each request is answered with no tip: one for the new stream and one for
    // this refresh, which gives the two empty values below.
    provider->refreshTips();
    scheduler.runUntilIdle();
    EXPECT_THAT(reader.got, ::testing::ElementsAre(std::nullopt, std::nullopt));
    // Destroying the provider finishes its streams. The end is delivered on the main queue like
    // the tips, so the scheduler has to run once more before the flag is checked.
    provider.reset();
    scheduler.runUntilIdle();
    EXPECT_TRUE(ended);
}

}  // namespace
