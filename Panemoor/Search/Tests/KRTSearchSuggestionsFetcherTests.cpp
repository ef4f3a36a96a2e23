/*
 * Runs the suggestions fetcher against a loopback HTTP server and follows a request from typed
 * terms through the shared helper connection to the caller's callback. The fixture sets tight
 * limits on the connection manager, gives the server an answer and drives a scheduler until the
 * callbacks have come. The tests look at both ends: what the server was asked, and which
 * suggestions, error, pending count and log line come out. The parser is also tested alone,
 * without a server.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Panemoor/Search/KRTSearchSuggestionsFetcher.h"

namespace {

using outside::testing::LoopbackHTTPServer;

// Mirrors the callback's two arguments: suggestions on success, an error on failure.
struct Answer {
    std::optional<KRTSearchSuggestionsFetcherResponse> response;
    std::optional<outside::Error> error;
};

class KRTSearchSuggestionsFetcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        KRTSearchHelperConnection::Limits limits;
        // Half a second lets a silent server fail quickly, and the 4096 bytes are what the
        // 8192-character answer below exceeds.
        limits.timeout = std::chrono::milliseconds(500);
        limits.maximumAnswerBytes = 4096;
        KRTSearchHelperConnectionManager::sharedManager().setLimits(limits);
    }

    std::unique_ptr<KRTSearchSuggestionsFetcher> fetcher() {
        return std::make_unique<KRTSearchSuggestionsFetcher>(KRTOpenSearchURLTemplate::initWithString(server.url("/complete?q={searchTerms}")));
    }

    void answer(std::string body, int status = 200) {
        LoopbackHTTPServer::Response response;
        response.status = status;
        response.body = std::move(body);
        server.setResponse("/complete", response);
    }

    // The callbacks write to a local vector by reference, so this waits for one answer per term
    // before returning. Answers stand in order of arrival, which need not be the order of the
    // terms.
    std::vector<Answer> fetch(KRTSearchSuggestionsFetcher& f, std::vector<std::string> terms) {
        std::vector<Answer> answers;
        for (const auto& t : terms) {
            f.updateSuggestionsRequestWithSearchTerms(t, "LumoraTest/1", [&](auto response, auto error) {
                answers.push_back({std::move(response), std::move(error)});
            });
        }
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answers.size() == terms.size(); }, std::chrono::seconds(20)));
        return answers;
    }

    outside::dispatch::TestScheduler scheduler;
    LoopbackHTTPServer server;
};

TEST_F(KRTSearchSuggestionsFetcherTest, SuggestionsOfTheEngineArriveWithTheTypedTextEscapedAndTheUserAgent) {
    answer(R"(["pla", ["places", "plans", 3, "plates"]])");
    auto f = fetcher();
    auto answers = fetch(*f, {"pla ce"});
    ASSERT_TRUE(answers[0].response) << answers[0].error->debugDescription();
    // The number 3 in the engine's list is skipped and does not spoil the strings around it.
    EXPECT_EQ(answers[0].response->suggestions, (std::vector<std::string>{"places", "plans", "plates"}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/complete?q=pla%20ce");
    EXPECT_EQ(server.requests()[0].header("User-Agent"), "LumoraTest/1");
    EXPECT_FALSE(f->isFetching());
    // The connection outlives the finished fetch and goes away when the fetcher is told to
    // disconnect.
    EXPECT_TRUE(f->hasConnectionToSearchHelper());
    f->disconnectFromSearchHelperIfNecessary();
    EXPECT_FALSE(f->hasConnectionToSearchHelper());
}

TEST_F(KRTSearchSuggestionsFetcherTest, BadOrOversizedAnswersAndSilentEnginesEndInErrors) {
    struct Case {
        const char* name;
        LoopbackHTTPServer::Response response;
    };
    LoopbackHTTPServer::Response hang;
    hang.hang = true;
    // Four different failures must look alike to the caller: no response, an error, and nothing
    // left pending. The last case ends through the 500 ms timeout.
    const Case cases[] = {{"not a list", {200, {}, R"({"a":1})"}},
                          {"server error", {500, {}, "[]"}},
                          {"too large", {200, {}, "[\"a\", [\"" + std::string(8192, 'x') + "\"]]"}},
                          {"no answer", hang}};
    for (const auto& c : cases) {
        server.setResponse("/complete", c.response);
        auto f = fetcher();
        auto answers = fetch(*f, {"a"});
        EXPECT_FALSE(answers[0].response) << c.name;
        EXPECT_TRUE(answers[0].error) << c.name;
        EXPECT_FALSE(f->isFetching()) << c.name;
    }
}

TEST_F(KRTSearchSuggestionsFetcherTest, OnlyAFailedConnectionIsLoggedAndBothReachTheCaller) {
    struct Case {
        const char* name;
        bool invalidated;
        std::optional<std::int64_t> code;  // the error the caller gets
        std::size_t logged;
    };
    const Case cases[] = {{"the engine answers with an error", false, static_cast<std::int64_t>(KRTSearchHelperErrorCode::UnreadableAnswer), 0},
                          {"the connection is invalidated", true, static_cast<std::int64_t>(KRTSearchHelperErrorCode::ConnectionInvalid), 1}};
    for (const auto& c : cases) {
        answer("[]", 500);
        auto f = fetcher();
        // The connection is broken before the fetch starts, so the request fails on the connection
        // itself and the server's 500 plays no part.
        if (c.invalidated) KRTSearchHelperConnectionManager::sharedManager().searchHelperConnectionRequestedByClient(f.get())->invalidate();
        std::vector<std::string> lines;
        std::mutex linesLock;
        outside::log::setSinkForTesting([&](const outside::log::Record& record) {
            std::lock_guard held(linesLock);
            if (record.category == "SearchSuggestions") lines.push_back(record.message);
        });
        auto answers = fetch(*f, {"a"});
        // The sink refers to locals of this loop, so it is removed before they go out of scope and
        // before the lines are read without the lock.
        outside::log::setSinkForTesting(nullptr);
        EXPECT_FALSE(answers[0].response) << c.name;
        ASSERT_TRUE(answers[0].error) << c.name;
        EXPECT_EQ(answers[0].error->code, c.code) << c.name;
        EXPECT_FALSE(f->isFetching()) << c.name;
        ASSERT_EQ(lines.size(), c.logged) << c.name;
        if (c.logged) EXPECT_EQ(lines[0].rfind("KRTSearchSuggestionsFetcher received an error: ", 0), 0u) << lines[0];
        SetUp();  // a new connection for the next case
    }
}

TEST_F(KRTSearchSuggestionsFetcherTest, CancellingWithNothingUnderWayTouchesNoConnection) {
    auto f = fetcher();
    f->cancelExistingSuggestionsRequest();
    // Cancelling must not open a connection just to have something to cancel.
    EXPECT_FALSE(f->hasConnectionToSearchHelper());
}

TEST_F(KRTSearchSuggestionsFetcherTest, AnAnswerAfterACancelStillArrivesAndTheCountStaysAtZero) {
    LoopbackHTTPServer::Response hang;
    hang.hang = true;
    server.setResponse("/complete", hang);
    auto f = fetcher();
    std::vector<Answer> answers;
    f->updateSuggestionsRequestWithSearchTerms("a", "", [&](auto r, auto e) { answers.push_back({r, e}); });
    f->updateSuggestionsRequestWithSearchTerms("ab", "", [&](auto r, auto e) { answers.push_back({r, e}); });
    EXPECT_EQ(f->numberOfPendingFetches(), 2u);
    EXPECT_TRUE(f->isFetching());
    // Cancelling sets the count from 2 to 0 but does not silence the callbacks: both still arrive
    // later. Those late answers must not be subtracted again, or the count would leave zero.
    f->cancelExistingSuggestionsRequest();
    EXPECT_EQ(f->numberOfPendingFetches(), 0u);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return answers.size() == 2; }, std::chrono::seconds(20)));
    EXPECT_EQ(f->numberOfPendingFetches(), 0u);
}

TEST(KRTSearchHelperConnectionTest, BothAnswerFormsAreRead) {
    auto read = [](std::string text) {
        return KRTSearchHelperConnection::parseAnswer(outside::Data(text.begin(), text.end()), 2);
    };
    // The limit is 2. The empty string is dropped without using up a place, so "a" and "b" are
    // kept and "c" is cut off.
    EXPECT_EQ(read(R"(["q", ["a", "", "b", "c"]])")->suggestions, (std::vector<std::string>{"a", "b"}));
    // A flat list of strings is itself the suggestions, so "x" is not taken for an echoed query. A
    // list without strings is refused.
    EXPECT_EQ(read(R"(["x", "y"])")->suggestions, (std::vector<std::string>{"x", "y"}));
    EXPECT_FALSE(read(R"([1, 2])"));
    EXPECT_FALSE(read("not json"));
}

}  // namespace
