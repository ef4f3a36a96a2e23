#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataFetchOperation.h"
#include "Panemoor/SiteMetadata/LinkMetadata/KRTLPLinkMetadataRequest.h"
#include "Panemoor/SiteMetadata/Tests/SiteIconAnalyticsRecorder.h"

namespace {

// The records of the fetch operation's own lines ("... LP metadata for URL ..."), as
// "<level> <message>", written while it lives.
class FetchLogLines {
public:
    FetchLogLines() {
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            if (record.message.find("LP metadata for URL") == std::string::npos) return;
            std::lock_guard lock(mutex_);
            lines_.push_back(std::string(record.level == outside::log::Level::Error ? "error " : "info ") + record.message);
        });
    }
    ~FetchLogLines() { outside::log::setSinkForTesting(nullptr); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

std::string fetchOperationTestPNG() {
    auto bytes = outside::base64Decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=");
    return std::string(bytes->begin(), bytes->end());
}

std::shared_ptr<KRTLPLinkMetadataFetchOperation> makeFetchOperation(const std::string& url, KRTLPLinkMetadataFetchOperation::CompletionHandler handler) {
    return std::make_shared<KRTLPLinkMetadataFetchOperation>(std::make_shared<KRTLPLinkMetadataRequest>(outside::URL::parse(url)),
                                                             std::move(handler));
}

}  // namespace

// A fetch logs its start and its outcome with the URL as a hash only, answers once and
// finishes. It downloads no media subresources: the preview image is named by its URL alone,
// with no bytes and a zero size, there is no icon, and the server sees only the page.
TEST(LinkMetadataFetchOperationStart, LogsTheFetchAndItsOutcomeUnderTheURLsHash) {
    outside::testing::LoopbackHTTPServer server;
    server.setResponse("/article", {200, {{"Content-Type", "text/html"}}, R"html(<!doctype html><html><head>
        <title>An article</title><meta property="og:image" content="/lead.png"><link rel="icon" href="/icon.png">
        </head><body></body></html>)html"});
    server.setResponse("/lead.png", {200, {{"Content-Type", "image/png"}}, fetchOperationTestPNG()});
    server.setResponse("/icon.png", {200, {{"Content-Type", "image/png"}}, fetchOperationTestPNG()});
    struct Case {
        std::string path;
        bool answersMetadata;
        std::vector<std::string> outcome;  // after the "Fetching" line; "#" stands for the URL's hash
        std::vector<std::string> analytics;
    };
    const Case cases[] = {
        {"/article", true, {"info Successfully fetched LP metadata for URL: #."}, {"complete 2 /lead.png 0x0 1 1 1"}},
        {"/missing", false, {"error Failed to fetch LP metadata for URL: # with error: com.zantic.outside.LinkMetadata 2."},
         {"complete 2 - 0x0 0 1 1", "fail 2 - 1 - 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto url = server.url(c.path);
        const auto hash = outside::log::render("{}", {outside::log::Hashed(url)});
        ASSERT_EQ(hash.find(url), std::string::npos);
        auto analytics = std::make_shared<SiteIconAnalyticsRecorder>();
        SiteIconAnalyticsScope scope(analytics);
        FetchLogLines log;
        outside::dispatch::TestScheduler scheduler;
        std::vector<std::optional<outside::webengine::LinkMetadata>> answers;
        auto operation = makeFetchOperation(url, [&](auto metadata) { answers.push_back(std::move(metadata)); });
        operation->start();
        ASSERT_TRUE(scheduler.runUntilRealtime([&] { return operation->isFinished(); }, std::chrono::seconds(20)));
        scheduler.runUntilIdle();

        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].has_value(), c.answersMetadata);
        if (c.answersMetadata) {
            EXPECT_EQ(answers[0]->title, "An article");
            ASSERT_TRUE(answers[0]->image);
            EXPECT_EQ(answers[0]->image->url, server.url("/lead.png"));
            EXPECT_TRUE(answers[0]->image->data.empty());
            EXPECT_FALSE(answers[0]->icon);
        }
        for (const auto& request : server.requests()) EXPECT_EQ(request.target.rfind(".png"), std::string::npos) << request.target;
        std::vector<std::string> expected{"info Fetching LP metadata for URL: #."};
        expected.insert(expected.end(), c.outcome.begin(), c.outcome.end());
        for (auto& line : expected) line.replace(line.find('#'), 1, hash);
        EXPECT_EQ(log.lines(), expected);
        EXPECT_EQ(analytics->lines(), c.analytics);
    }
}

// Cancelling a running fetch finishes the operation at once. The fetch goes on: its late end
// is logged and reported, with the page's own failure rather than a cancellation, but answers
// nothing. An operation cancelled before it starts finishes when started, without fetching.
TEST(LinkMetadataFetchOperationCancel, ARunningFetchFinishesAtOnceAndItsLateEndAnswersNothing) {
    auto server = std::make_unique<outside::testing::LoopbackHTTPServer>();
    outside::testing::LoopbackHTTPServer::Response hang;
    hang.hang = true;
    server->setResponse("/slow", hang);
    const auto url = server->url("/slow");
    const auto hash = outside::log::render("{}", {outside::log::Hashed(url)});
    auto analytics = std::make_shared<SiteIconAnalyticsRecorder>();
    SiteIconAnalyticsScope scope(analytics);
    FetchLogLines log;
    outside::dispatch::TestScheduler scheduler;
    int answers = 0;
    int finishes = 0;

    auto notStarted = makeFetchOperation(url, [&](auto) { ++answers; });
    notStarted->addFinishObserver([&] { ++finishes; });
    notStarted->cancel();
    EXPECT_FALSE(notStarted->isFinished());
    notStarted->start();
    EXPECT_TRUE(notStarted->isFinished());
    EXPECT_EQ(finishes, 1);

    auto running = makeFetchOperation(url, [&](auto) { ++answers; });
    running->addFinishObserver([&] { ++finishes; });
    running->start();
    ASSERT_TRUE(server->waitForRequests(1));
    EXPECT_EQ(server->requests().size(), 1u);  // none from the operation cancelled first
    ASSERT_TRUE(running->isExecuting());
    running->cancel();
    EXPECT_TRUE(running->isFinished());
    running->cancel();
    EXPECT_EQ(finishes, 2);

    // The page's connection ends only with the server.
    server.reset();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !analytics->lines().empty(); }, std::chrono::seconds(20)));
    scheduler.runUntilIdle();
    EXPECT_EQ(answers, 0);
    const auto lines = analytics->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "complete 2 - 0x0 0 1 1");
    EXPECT_NE(lines[1], "fail 2 - 1 - " + std::to_string(std::int64_t(outside::URLSessionErrorCode::Cancelled)));
    const auto logged = log.lines();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "info Fetching LP metadata for URL: " + hash + ".");
    EXPECT_EQ(logged[1].rfind("error Failed to fetch LP metadata for URL: " + hash + " with error: ", 0), 0u) << logged[1];
}
