/*
 * Drives a history context controller against the fixture's temporary history and local context
 * client, and checks what is asked, kept, tagged and announced. Answers can arrive through queues,
 * so a test starts a query, runs the scheduler until it is idle and only then looks at the result.
 * The client's list of executed requests tells a kept answer from a fresh one. The last two tests
 * need no fixture: they check the choice of top identifiers and the grouping of items by context
 * result.
 */
#include <gtest/gtest.h>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Velloway/PageMetadata/KRTPageMetadataKeys.h"
#include "Panemoor/ForYou/KRTContextResultGrouper.h"
#include "Panemoor/ForYou/KRTHistoryContextController.h"
#include "Panemoor/ForYou/KRTRecentHistoryTopicTagController.h"
#include "Panemoor/ForYou/Tests/_ForYouTopicsFixture.h"

namespace {

using outside::ambrel::ContextResponse;
using outside::ambrel::ContextResult;
using ResponsePtr = std::shared_ptr<const ContextResponse>;

class KRTHistoryContextControllerTest : public ForYouTopicsFixture {
protected:
    // The answer of one query, run to its end.
    ResponsePtr query(const char* address, std::string content, std::int64_t contentType = 1,
                      outside::Value::Dictionary metadata = {}) {
        ResponsePtr answer;
        // Kept apart from `answer`, because null is a valid answer and would look the same as a
        // handler that never ran.
        bool answered = false;
        controller->contextForPageURL(url(address), std::move(content), contentType, std::move(metadata), false, true,
                                      [&](ResponsePtr response) {
                                          answer = std::move(response);
                                          answered = true;
                                      });
        // The handler writes to locals of this method, so the queues must be run before it
        // returns.
        scheduler.runUntilIdle();
        EXPECT_TRUE(answered);
        return answer;
    }
    ResponsePtr cached(const char* address) {
        // Starts as a non-null response, so a null result proves that the handler ran and was
        // given null.
        ResponsePtr answer = std::make_shared<ContextResponse>();
        controller->cachedResponseForURL(url(address), [&](ResponsePtr response) { answer = std::move(response); });
        scheduler.runUntilIdle();
        return answer;
    }

    // The base class is built first, so `history` and `client` already exist here.
    std::shared_ptr<KRTHistoryContextController> controller = KRTHistoryContextController::initWithHistory(history, client);
};

TEST_F(KRTHistoryContextControllerTest, AKeptAnswerIsReusedByAQueryOnlyWhenItHasResults) {
    struct Case {
        const char* content;
        // 1 when the second query is served from the kept answer, 2 when both go to the client.
        std::size_t requestsAfterTwoQueries;
    };
    for (const Case& c : {Case{"the election and the vote", 1}, Case{"nothing of interest", 2}}) {
        // Both cases use the same page; without this the answer kept by the first could serve the
        // second.
        controller->invalidateCachedResults();
        // The client's list grows across the cases, from 0 to 1 in the first and from 1 to 3 in
        // the second, so only the difference is compared.
        const std::size_t before = client->executedRequests().size();
        ResponsePtr first = query("https://news.example/today", c.content);
        ResponsePtr second = query("https://news.example/today", c.content);
        EXPECT_EQ(client->executedRequests().size() - before, c.requestsAfterTwoQueries) << c.content;
        ASSERT_TRUE(first && second);
        EXPECT_EQ(second->results, first->results);
        // The kept answer is what cachedResponseForURL gives, results or not; another page gets none.
        EXPECT_EQ(cached("https://news.example/today"), second);
        EXPECT_EQ(cached("https://news.example/other"), nullptr);
    }
}

TEST_F(KRTHistoryContextControllerTest, AnErrorReplyIsAnsweredAsNoneKeptAsNoneAndQueriedAgain) {
    // The failure stays in force until it is set to none below.
    client->setFailure(outside::Error(std::string(outside::ambrel::errorDomain), 7));
    EXPECT_EQ(query("https://news.example/", "election"), nullptr);
    EXPECT_EQ(cached("https://news.example/"), nullptr);
    client->setFailure(std::nullopt);
    ResponsePtr answer = query("https://news.example/", "election");
    ASSERT_TRUE(answer);
    // "election" is a word of just one of the fixture's two topics.
    EXPECT_EQ(answer->results.size(), 1u);
    // The failed request is counted too, so the null kept for it did not stand in for the second
    // query.
    EXPECT_EQ(client->executedRequests().size(), 2u);
}

TEST_F(KRTHistoryContextControllerTest, AfterInvalidationNothingIsKept) {
    // Makes sure that there is a kept answer to drop.
    ASSERT_TRUE(query("https://news.example/", "election"));
    controller->invalidateCachedResults();
    EXPECT_EQ(cached("https://news.example/"), nullptr);
}

TEST_F(KRTHistoryContextControllerTest, APrivatePageIsAnsweredAtOnceWithNoneAndNeverAsked) {
    bool answered = false;
    controller->contextForPageURL(url("https://news.example/"), "election", 1, {}, true, false, [&](ResponsePtr response) {
        EXPECT_EQ(response, nullptr);
        answered = true;
    });
    // Checked before the scheduler runs: the handler must have been called inside
    // contextForPageURL itself.
    EXPECT_TRUE(answered);
    scheduler.runUntilIdle();
    // The queues are run first so that a request that was only waiting on one would show up here.
    EXPECT_TRUE(client->executedRequests().empty());
}

TEST_F(KRTHistoryContextControllerTest, TheRequestCarriesThePageAndItsMetadata) {
    // Content type 2 must be sent as raw text and 1 must not.
    for (auto [contentType, raw] : {std::pair{std::int64_t{2}, true}, std::pair{std::int64_t{1}, false}}) {
        query("https://tides.example/bay", "the tide of the bay", contentType,
              {{KRTPageMetadataTitleKey, outside::Value("Bay tides")},
               {KRTPageMetadataAuthorKey, outside::Value(std::int64_t{3})},
               {KRTPageMetadataDescriptionKey, outside::Value("When the water rises")},
               {KRTPageMetadataKeywordsKey, outside::Value("tide, moon")}});
        const auto request = client->executedRequests().back();
        EXPECT_EQ(request.textIsRaw, raw);
        EXPECT_TRUE(request.includeHigherLevelTopics);
        EXPECT_EQ(request.title, "Bay tides");
        // The author was passed as the number 3, not as text, so the request carries none, while
        // the three text values come through unchanged.
        EXPECT_EQ(request.contentAuthor, std::nullopt);
        EXPECT_EQ(request.contentDescription, "When the water rises");
        EXPECT_EQ(request.contentKeywords, "tide, moon");
        EXPECT_EQ(request.languageTag, "en");
        EXPECT_EQ(request.text, "the tide of the bay");
        EXPECT_EQ(request.url, "https://tides.example/bay");
        // Both rounds ask for the same page, and "tide" matches a topic. A kept answer would serve
        // the second round, and back() would still be the request of the first.
        controller->invalidateCachedResults();
    }
}

TEST_F(KRTHistoryContextControllerTest, TheTopTopicTagsThePageWithoutItsDomainAndIsAnnounced) {
    // The visit creates the history item that the tag is attached to.
    visit("https://news.example/today");
    int announced = 0;
    auto observation = outside::NotificationCenter::defaultCenter().addObserver(
        KRTHistoryContextControllerDidAddTagNotification, controller.get(), nullptr,
        [&](const outside::Notification&) { ++announced; });
    query("https://news.example/today", "election vote");
    query("https://unvisited.example/", "election");  // no history item: nothing tagged or announced
    EXPECT_EQ(announced, 1);

    std::vector<KRTHistoryTag> tags;
    KRTRecentHistoryTopicTagController(history).loadTopicsWithCompletionHandler(
        [&](std::vector<KRTHistoryTag> loaded, std::optional<outside::Error>) { tags = std::move(loaded); });
    scheduler.runUntilIdle();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].identifier, "Q100");
    // The fixture's topic is named "Elections (news.example)"; the part in brackets, the page's
    // own host, is gone from the tag.
    EXPECT_EQ(tags[0].title, "Elections");
    EXPECT_EQ(tags[0].level, 200);
}

TEST_F(KRTHistoryContextControllerTest, RecentTopicTagsAreThoseOfTheLastWeekWithNoLimitAtFirst) {
    const char* pages[] = {"https://a.example/", "https://b.example/", "https://c.example/", "https://d.example/"};
    // The limit is 7 x 86400 = 604800 seconds. 6.9 days are 596160 seconds and fall inside it; 7.1
    // days are 613440 and fall outside, so Q3 is missing below.
    const double daysAgo[] = {1, 3, 6.9, 7.1};
    for (int i = 0; i < 4; ++i) {
        visit(pages[i], daysAgo[i]);
        tag(("Q" + std::to_string(i)).c_str(), "Topic", pages[i]);
    }
    KRTRecentHistoryTopicTagController controller(history);
    // 0 stands for no limit, not for no topics: three tags are still loaded.
    EXPECT_EQ(controller.maximumNumberOfTopics(), 0u);
    EXPECT_EQ(controller.timeIntervalBeforeNowForFetchingTags(), 604800);
    std::vector<std::string> identifiers;
    controller.loadTopicsWithCompletionHandler([&](std::vector<KRTHistoryTag> tags, std::optional<outside::Error> error) {
        EXPECT_FALSE(error);
        for (const auto& t : tags) identifiers.push_back(t.identifier);
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(identifiers, (std::vector<std::string>{"Q0", "Q1", "Q2"}));
}

TEST(KRTHistoryContextTopQIDs, TopIdentifiersSkipAbsentAndEmptyOnesUpToTheMaximum) {
    const ContextResponse response{{{"A", "a"}, {"", "empty"}, {std::nullopt, "absent"}, {"B", "b"}}, std::nullopt};
    // Skipped entries do not use up the maximum: if they did, the first three would yield only "A"
    // and "B" would never be reached.
    EXPECT_EQ(lumora_topQIDsWithMaximumCount(response, 3), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(lumora_topQIDsWithMaximumCount(response, 1), (std::vector<std::string>{"A"}));
    EXPECT_TRUE(lumora_topQIDsWithMaximumCount(response, 0).empty());
}

// The least an item needs to be grouped here: a groupContextResult() that may be empty.
struct GroupedItem {
    std::optional<ContextResult> result;
    const std::optional<ContextResult>& groupContextResult() const { return result; }
};

TEST(KRTContextResultGrouper, GroupsBelowTheMinimumAndItemsWithoutAResultAreLeftOut) {
    const ContextResult news{"Q1", "News"}, tides{"Q2", "Tides"};
    std::vector<std::shared_ptr<GroupedItem>> items{std::make_shared<GroupedItem>(GroupedItem{news}),
                                                    std::make_shared<GroupedItem>(GroupedItem{news}),
                                                    std::make_shared<GroupedItem>(GroupedItem{tides}),
                                                    std::make_shared<GroupedItem>(GroupedItem{std::nullopt})};
    KRTContextResultGrouper grouper;
    EXPECT_EQ(grouper.minimumNumberOfItemsRequiredInGroup(), 1u);
    auto groups = grouper.groupItems(items);
    // Counted before the lookup below, since operator[] would add an empty group for a missing
    // key.
    EXPECT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[news], (std::unordered_set<std::shared_ptr<GroupedItem>>{items[0], items[1]}));
    // News has two items and stays; Tides has one and drops out.
    grouper.setMinimumNumberOfItemsRequiredInGroup(2);
    groups = grouper.groupItems(items);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.begin()->first, news);
}

}  // namespace
