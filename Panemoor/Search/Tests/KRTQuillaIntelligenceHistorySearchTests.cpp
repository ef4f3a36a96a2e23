/*
 * Searches a small index of history items by text and compares the sets of URL strings that come
 * back. Answers arrive through callbacks run by the test scheduler, so find starts its requests,
 * runs the scheduler until each has answered and returns the answers in request order. An answer
 * without a value means the request was cancelled or its text was empty; an empty set means the
 * search ran and matched nothing.
 */
#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Panemoor/Search/KRTQuillaIntelligenceHistorySearch.h"

namespace {

using namespace outside::desktop::searchindex;
using HistoryAnswer = std::optional<std::set<std::string>>;

class KRTQuillaIntelligenceHistorySearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto item = [](std::string id, std::string text, std::string url, std::string type = coreSearchlumeHistoryContentType) {
            return Item{std::move(id), std::move(type), std::move(text), outside::URL::parse(url)};
        };
        // Items 1 and 2 share one URL, so a word in both titles must still give one entry. Items 4
        // and 5 also contain "Crème" but must not show up: one has another content type, the other
        // has no URL to return.
        index->indexItems({item("1", "Crème brûlée recipes", "https://food.example/creme"),
                           item("2", "Brûlée at home", "https://food.example/creme"),
                           item("3", "\"Quoted\" titles and a \\ backslash", "https://odd.example/q"),
                           item("4", "Crème for notes", "https://notes.example/", "com.example.note"),
                           Item{"5", coreSearchlumeHistoryContentType, "Crème without an address", std::nullopt}});
    }

    // The requests are all started before the scheduler runs, so with two strings the second
    // overtakes the first. The callbacks refer to locals of this function, which is why it waits
    // for every answer before returning.
    std::vector<HistoryAnswer> find(const std::vector<std::string>& strings) {
        std::vector<HistoryAnswer> answers(strings.size());
        std::size_t done = 0;
        for (std::size_t i = 0; i < strings.size(); ++i) {
            search.findURLStringsForHistoryItemsContainingString(strings[i], [&answers, &done, i](HistoryAnswer a) {
                answers[i] = std::move(a);
                ++done;
            });
        }
        scheduler.runUntil([&] { return done == strings.size(); });
        EXPECT_EQ(done, strings.size());
        return answers;
    }

    // Declared first and so destroyed last, after the search and the index that may still have
    // work on it.
    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<SearchIndex> index = std::make_shared<SearchIndex>();
    KRTQuillaIntelligenceHistorySearch search{index};
};

TEST_F(KRTQuillaIntelligenceHistorySearchTest, MatchesIgnoreCaseAndAccentsAndAreOnePerURL) {
    EXPECT_EQ(find({"crem"})[0], (std::set<std::string>{"https://food.example/creme"}));
    EXPECT_EQ(find({"BRULEE"})[0], (std::set<std::string>{"https://food.example/creme"}));
    EXPECT_EQ(find({"nothing"})[0], std::set<std::string>{});
}

TEST_F(KRTQuillaIntelligenceHistorySearchTest, QuotesAndBackslashesStayLiteralText) {
    EXPECT_EQ(find({"\"quoted"})[0], (std::set<std::string>{"https://odd.example/q"}));
    EXPECT_EQ(find({"\\ back"})[0], (std::set<std::string>{"https://odd.example/q"}));
    // A string that would close the quoted text and add a condition is only text.
    EXPECT_EQ(find({"x\" || contentType == \"com.example.note"})[0], std::set<std::string>{});
    // As a wildcard the asterisk would match every title; as plain text it matches none, since no
    // title contains one.
    EXPECT_EQ(find({"*"})[0], std::set<std::string>{});
}

TEST_F(KRTQuillaIntelligenceHistorySearchTest, ANewRequestCancelsTheOlderOneAndEmptyTextFindsNothing) {
    // The overtaken request still gets its callback, with no value. If it were silently dropped,
    // find would never count two answers.
    auto answers = find({"crem", "brul"});
    EXPECT_EQ(answers[0], std::nullopt);
    EXPECT_EQ(answers[1], (std::set<std::string>{"https://food.example/creme"}));
    EXPECT_EQ(find({""})[0], std::nullopt);
}

}  // namespace
