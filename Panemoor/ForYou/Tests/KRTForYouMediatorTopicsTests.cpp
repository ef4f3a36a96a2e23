/*
 * Follows topics from a tagged browsing history, filled through the fixture, to the mediator's
 * completion handler on the main queue, and checks their order and that the wait ends before the
 * time-out.
 */
#include <gtest/gtest.h>

#include "Panemoor/ForYou/KRTForYouRecommendationMediator.h"
#include "Panemoor/ForYou/Tests/_ForYouTopicsFixture.h"

namespace {

class MediatorTopicsTest : public ForYouTopicsFixture {};

}  // namespace

TEST_F(MediatorTopicsTest, TheHistorysTopicsArriveNewestFirstOnTheMainQueue) {
    // Elections is tagged first but belongs to the older visit, so an answer in order of insertion
    // would fail.
    visit("https://news.example/", 2);
    tag("Q100", "Elections", "https://news.example/");
    visit("https://tides.example/", 1);
    tag("Q200", "Tides", "https://tides.example/");

    int historyAsked = 0;
    // The history is handed over as a function; the counter shows that one request for topics
    // calls it once.
    auto mediator = KRTForYouRecommendationMediator::make(client, [&] {
        ++historyAsked;
        return history;
    });
    std::optional<std::vector<KRTForYouTopic>> topics;
    // Time is read from the scheduler, so the comparison with the time-out does not depend on how
    // fast the machine is.
    const auto asked = scheduler.now();
    mediator->updatedTopicsWithCompletionHandler([&](std::vector<KRTForYouTopic> list) {
        EXPECT_TRUE(outside::dispatch::Queue::main()->isCurrent());
        topics = std::move(list);
    });
    ASSERT_TRUE(scheduler.runUntil([&] { return topics.has_value(); }, std::chrono::seconds(10)));
    // Both providers answered: the time-out did not have to end the wait.
    EXPECT_LT(scheduler.now() - asked, KRTForYouRecommendationMediator::kTopicsTimeout);
    ASSERT_EQ(topics->size(), 2u);
    EXPECT_EQ((*topics)[0].title(), "Tides");
    EXPECT_EQ((*topics)[1].title(), "Elections");
    EXPECT_EQ(historyAsked, 1);
}
