// The store media stand-in over HTTP: what a media task sends, what of an answer it takes, and
// the artwork addresses it makes.
#include <gtest/gtest.h>

#include "Outside/Base/URLComponents.h"
#include "Outside/Desktop/StoreMediaHTTPService.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"

namespace {

using namespace outside::desktop;
using outside::testing::LoopbackHTTPServer;

struct StoreMediaOverHTTP : ::testing::Test {
    outside::dispatch::TestScheduler scheduler;
    LoopbackHTTPServer server;
    std::shared_ptr<StoreMediaHTTPService> store = std::make_shared<StoreMediaHTTPService>(*outside::URL::parse(server.url("/media?lang=en")));

    StoreMediaTask task(std::vector<std::string> ids) {
        StoreMediaTask t;
        t.type = 5;
        t.clientIdentifier = "com.example.client";
        t.clientVersion = "2";
        t.bag = store->bagForProfile(*store->mediaTaskBagProfile());
        t.itemIdentifiers = std::move(ids);
        t.includedResultKeys = {"canvas", "apps"};
        return t;
    }
    struct Answer {
        std::optional<StoreMediaResult> result;
        std::optional<outside::Error> error;
    };
    std::optional<Answer> perform(StoreMediaTask t) {
        std::optional<Answer> answer;
        store->performMediaTask(std::move(t), [&](std::optional<StoreMediaResult> r, std::optional<outside::Error> e) { answer = Answer{r, e}; });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return answer.has_value(); }, std::chrono::seconds(20)));
        return answer;
    }
    void answerWith(int status, std::string body) {
        LoopbackHTTPServer::Response response;
        response.status = status;
        response.body = std::move(body);
        server.setResponse("/media", std::move(response));
    }
};

TEST_F(StoreMediaOverHTTP, ATaskIsAGetOfTheConfiguredAddressWithItsPartsAsQueryItems) {
    answerWith(200, R"({"data":[{"id":"1"}]})");
    auto answer = perform(task({"1&ids=2", "3"}));
    ASSERT_TRUE(answer && answer->result && !answer->error);
    ASSERT_TRUE(answer->result->responseDataItems());
    EXPECT_EQ(answer->result->responseDataItems()->size(), 1u);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    auto query = outside::URLComponents::parse(server.requests()[0].target)->queryItems();
    // An identifier holding "&" and "=" stays one value: nothing of a task adds a query item.
    EXPECT_EQ(query, (std::vector<outside::URLQueryItem>{{"lang", "en"}, {"type", "5"}, {"client", "com.example.client"}, {"version", "2"},
                                                         {"ids", "1&ids=2,3"}, {"include", "canvas,apps"}}));
}

TEST_F(StoreMediaOverHTTP, OnlyAJSONObjectWithStatus200WithinTheLimitsIsAResult) {
    struct Case {
        const char* name;
        int status;
        std::string body;
    } cases[] = {
        {"a server error", 500, R"({"data":[]})"},
        {"not found", 404, ""},
        {"no JSON", 200, "<html></html>"},
        {"a JSON array", 200, "[1,2]"},
        {"over the size limit", 200, R"({"data":")" + std::string(2 << 20, 'x') + R"("})"},
    };
    for (const auto& c : cases) {
        answerWith(c.status, c.body);
        auto answer = perform(task({"1"}));
        ASSERT_TRUE(answer) << c.name;
        EXPECT_FALSE(answer->result) << c.name;
        EXPECT_TRUE(answer->error) << c.name;
    }
    auto bagless = task({"1"});
    bagless.bag = nullptr;
    EXPECT_TRUE(perform(std::move(bagless))->error);
    EXPECT_FALSE(store->catalogBag());
    EXPECT_FALSE(store->bagForProfile({"catalog", "1"}));
}

TEST(StoreArtworkAddresses, TheTemplateGivesTheSizeCropAndFormatOrNoAddress) {
    auto address = [](outside::Value::Dictionary artwork) {
        auto url = StoreArtwork(std::move(artwork)).url(256, 128, StoreArtworkCropStyle::iconMask, StoreArtworkFormat::png);
        return url ? url->absoluteString() : std::string("none");
    };
    EXPECT_EQ(address({{"url", outside::Value("https://art.example/a/{width}x{height}/{crop}.{format}")}}),
              "https://art.example/a/256x128/icon-mask.png");
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "/relative/{width}.png", "https://", "ftp://art.example/a.png"})
        EXPECT_EQ(address({{"url", outside::Value(bad)}}), "none") << bad;
    EXPECT_EQ(address({{"url", outside::Value(7)}}), "none");
    EXPECT_EQ(address({}), "none");
}

}  // namespace
