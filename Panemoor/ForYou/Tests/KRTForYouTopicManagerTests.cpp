/*
 * Exercises the topic manager's two requests, one for topics from browsing history and one for
 * recently sighted named entities, on a scheduler whose clock the tests move by hand. A request is
 * issued with a handler, then the scheduler runs until idle, and the answer is compared as plain
 * strings. History answers are kept by the manager for a while, so the spacing of calls within a
 * test matters. Named entities come from static service state, which has to be emptied between
 * tests.
 */
#include <gtest/gtest.h>

#include "Outside/Vessary/VessaryNamedEntities.h"
#include "Panemoor/ForYou/KRTForYouTopicManager.h"
#include "Panemoor/ForYou/Tests/_ForYouTopicsFixture.h"

namespace {

using Topics = std::optional<std::vector<KRTForYouTopic>>;
using outside::vessary::NamedEntityService;

// An absent list and an empty one both give no lines, so tests that care about the difference
// check has_value() themselves.
std::vector<std::string> describe(const Topics& topics) {
    std::vector<std::string> lines;
    for (const auto& topic : topics.value_or(std::vector<KRTForYouTopic>{}))
        lines.push_back(topic.identifier() + " " + topic.title() + " " + std::to_string(static_cast<std::uint64_t>(topic.source())) +
                        (topic.relevancyDate().secondsSinceReferenceDate == KRTForYouTopic::distantPast.secondsSinceReferenceDate
                             ? " undated"
                             : " dated"));
    return lines;
}

class KRTForYouTopicManagerTest : public ForYouTopicsFixture {
protected:
    // Sightings and the injected failure are static and outlive the fixture; left in place, they
    // could change the next test's answers.
    ~KRTForYouTopicManagerTest() override {
        NamedEntityService::removeAllSightings();
        NamedEntityService::setFailure(std::nullopt);
    }

    // Asks for history topics; `answeredAtOnce` tells whether the answer came before the call returned.
    Topics ambrelTopics(bool* answeredAtOnce = nullptr) {
        Topics answer;
        bool answered = false;
        manager->ambrelTopicsWithCompletionHandler([&](Topics topics) {
            answer = std::move(topics);
            answered = true;
        });
        // Read before the scheduler runs: afterwards the flag would be true for a delayed answer
        // as well.
        if (answeredAtOnce) *answeredAtOnce = answered;
        scheduler.runUntilIdle();
        EXPECT_TRUE(answered);
        return answer;
    }
    Topics vessaryTopics() {
        Topics answer;
        manager->vessaryNamedEntitiesWithCompletionHandler([&](Topics topics) { answer = std::move(topics); });
        scheduler.runUntilIdle();
        return answer;
    }

    std::shared_ptr<KRTForYouTopicManager> manager = KRTForYouTopicManager::initWithHistory(history, client);
};

TEST_F(KRTForYouTopicManagerTest, HistoryTopicsAreReusedForTwentySecondsAfterARequest) {
    visit("https://news.example/", 1);
    tag("Q100", "Elections", "https://news.example/");
    EXPECT_EQ(describe(ambrelTopics()), (std::vector<std::string>{"Q100 Elections 1 dated"}));

    visit("https://tides.example/", 0);
    tag("Q200", "Tides", "https://tides.example/");
    scheduler.advance(std::chrono::seconds(5));
    bool answeredAtOnce = false;
    EXPECT_EQ(describe(ambrelTopics(&answeredAtOnce)), (std::vector<std::string>{"Q100 Elections 1 dated"}));
    EXPECT_TRUE(answeredAtOnce);

    // This is 21 seconds after the first request but only 16 after the second, so being served the
    // kept answer must not restart the window.
    scheduler.advance(std::chrono::seconds(16));
    EXPECT_EQ(describe(ambrelTopics(&answeredAtOnce)),
              (std::vector<std::string>{"Q200 Tides 1 dated", "Q100 Elections 1 dated"}));
    EXPECT_FALSE(answeredAtOnce);
}

TEST_F(KRTForYouTopicManagerTest, NoHistoryTopicsAnswerNoneAndARequestInTheWindowGetsNoneToo) {
    EXPECT_FALSE(ambrelTopics().has_value());
    bool answeredAtOnce = false;
    EXPECT_FALSE(ambrelTopics(&answeredAtOnce).has_value());
    EXPECT_TRUE(answeredAtOnce);
}

// The window is 5400 seconds, so Bergen misses it by 100. Lisbon's two sightings give one topic.
// The printed 3 is the topic's source, not the category, as Zürich was recorded under category 2.
TEST_F(KRTForYouTopicManagerTest, NamedEntitiesOfTheLastHourAndAHalfNeedFiveCharacters) {
    const outside::Date now = outside::dispatch::wallNow();
    NamedEntityService::recordSighting("Lisbon", 3, now.addingSeconds(-60));
    NamedEntityService::recordSighting("Lisbon", 3, now.addingSeconds(-120));
    NamedEntityService::recordSighting("Oslo", 3, now.addingSeconds(-60));         // four characters
    NamedEntityService::recordSighting("Zürich", 2, now.addingSeconds(-60));       // six characters, seven bytes
    NamedEntityService::recordSighting("Geneva", 4, now.addingSeconds(-60));       // category not asked for
    NamedEntityService::recordSighting("Bergen", 5, now.addingSeconds(-5500));     // too long ago
    EXPECT_EQ(describe(vessaryTopics()), (std::vector<std::string>{"Lisbon Lisbon 3 undated", "Zürich Zürich 3 undated"}));
}

TEST_F(KRTForYouTopicManagerTest, AtMostThreeNamedEntitiesAreAskedFor) {
    const outside::Date now = outside::dispatch::wallNow();
    // All four names are long enough and sighted at the same moment, so only the limit can drop
    // one.
    for (const char* name : {"Amsterdam", "Barcelona", "Copenhagen", "Dublin"}) NamedEntityService::recordSighting(name, 7, now);
    EXPECT_EQ(vessaryTopics()->size(), 3u);
}

TEST_F(KRTForYouTopicManagerTest, AFailedNamedEntityQueryAnswersNone) {
    NamedEntityService::recordSighting("Lisbon", 3, outside::dispatch::wallNow());
    NamedEntityService::setFailure(outside::Error(std::string(outside::vessary::errorDomain), 1));
    // Starts as a present, empty list, so that finding it absent at the end proves the handler
    // ran.
    Topics answer = std::vector<KRTForYouTopic>{};
    manager->vessaryNamedEntitiesWithCompletionHandler([&](Topics topics) { answer = std::move(topics); });
    // Without a handler, the failing query must still run through.
    manager->vessaryNamedEntitiesWithCompletionHandler();
    scheduler.runUntilIdle();
    EXPECT_FALSE(answer.has_value());
}

}  // namespace
