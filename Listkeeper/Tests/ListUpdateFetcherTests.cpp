/*
 * Runs the fetcher against an HTTP server on the loopback address and checks both what is sent and
 * how the answer is judged. The fixture sets a canned answer, starts a fetch on a serial queue and
 * runs the scheduler in real time until the callback has fired. The last test goes a level higher:
 * it sends update messages to a server whose fetcher uses the same environment, then reads the
 * list file back from disk. Its steps build on each other, as each answer is a difference against
 * the rules the previous one stored.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Cloakwise/Base64Helpers.h"
#include "Cloakwise/IPCMessage.h"
#include "Cloakwise/SHA256.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Listkeeper/ListUpdateFetcher.h"
#include "Listkeeper/Server.h"
#include "Listkeeper/Tests/ServerTestAccess.h"
#include "Listkeeper/StringConstants.h"

namespace {

using namespace std::chrono_literals;
namespace IPC = Cloakwise::IPC;
using Backend::ListUpdateFetcher;
using Backend::ListUpdateResponse;
using Backend::RemoteList;
using Cloakwise::MessageError;
using outside::Value;
using outside::testing::LoopbackHTTPServer;

// Builds an answer whose checksum matches the list expected after the update, not the additions
// alone. The rules in resulting are joined by line breaks with none at the end, so they must be
// given in stored order: a.example and b.example hash as "a.example\nb.example". The state is 14
// copies of stateByte, which lets a later request show which answer it continues from. Text in
// extra is raw JSON and has to start with a comma.
std::string answerFor(const std::string& type, std::uint8_t stateByte, const std::vector<std::string>& resulting,
                      const std::string& extra) {
    std::string text;
    for (std::size_t i = 0; i < resulting.size(); ++i) text += (i ? "\n" : "") + resulting[i];
    auto digest = Platform::computeSHA256(std::string_view(text));
    return "{\"responseType\":\"" + type + "\",\"newListState\":\"" +
           Platform::dataToBase64String(outside::Data(14, stateByte)) + "\",\"checksum\":\"" +
           Platform::dataToBase64String(outside::Data(digest.begin(), digest.end())) +
           "\",\"nextUpdateDuration\":\"60s\"" + extra + "}";
}

class ListUpdateFetcherTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    LoopbackHTTPServer http;
    outside::dispatch::QueuePtr queue = outside::dispatch::Queue::makeSerial("test.fetcher");
    // The port is read from http, so http has to be declared above this member.
    ListUpdateFetcher::Environment environment{outside::URLSession::make(), "http://127.0.0.1:" + std::to_string(http.port())};

    void TearDown() override {
        environment.session->invalidateAndCancel();
        // The condition is never true, so this runs for the full 200 ms and lets callbacks from
        // the cancelled session finish while the fixture's members still exist.
        scheduler.runUntilRealtime([] { return false; }, 200ms);
    }

    void serve(int status, std::string body) {
        LoopbackHTTPServer::Response response;
        response.status = status;
        response.body = std::move(body);
        http.setResponse("/v1/getRemoteList", std::move(response));
    }

    // Returns the validity the callback reported, or no value if none came within 20 seconds, so a
    // lost callback can't pass for an invalid answer. The fetcher is held in a local through the
    // wait, since destroying it would cancel the request. The callback must also arrive on the
    // queue the fetcher was given.
    std::optional<bool> fetchValidity(Backend::ListUpdateRequest request, std::string clientName = "tests") {
        auto fetcher = ListUpdateFetcher::create(queue, std::move(request), std::move(clientName), environment);
        std::optional<bool> valid;
        fetcher->fetch([&](ListUpdateResponse&& response) {
            EXPECT_TRUE(queue->isCurrent());
            valid = response.isValid();
        });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return valid.has_value(); }, 20s));
        return valid;
    }
};

TEST_F(ListUpdateFetcherTest, PostsTheRequestAndParsesTheAnswer) {
    serve(200, answerFor("FULL_LIST", 1, {"a"}, ",\"additions\":[\"a\"]"));
    Backend::ListUpdateRequest request;
    request.remoteList = RemoteList::TRACKING_SUBNETS;
    request.state.emplace();
    request.state->fill(3);
    // The line break in the client name must not start a header of its own. Only the CR and LF are
    // dropped, so the rest stays inside the User-Agent value as "userX-Injected: 1".
    EXPECT_EQ(fetchValidity(request, "user\r\nX-Injected: 1"), true);

    auto requests = http.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/getRemoteList");
    EXPECT_EQ(requests[0].header("X-API-Version"), "1.5.0-prod.1682973469258.a186");
    EXPECT_EQ(requests[0].header("User-Agent"), "userX-Injected: 1 " + std::string(Backend::kDefaultUserAgent));
    EXPECT_FALSE(requests[0].header("X-Injected"));
    auto body = outside::json::decode(requests[0].body);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body->find("remoteList"), Value("TRACKING_SUBNETS"));
    EXPECT_EQ(*body->find("state"), Value(Platform::dataToBase64String(outside::Data(14, 3))));
}

TEST_F(ListUpdateFetcherTest, TheBodyAloneDecidesWhetherAnAnswerIsValid) {
    const std::string valid = answerFor("DIFF_LIST", 1, {}, "");
    struct Case {
        const char* name;
        int status;
        std::string body;
        bool valid;
    } cases[] = {
        {"valid answer", 200, valid, true},
        {"server error with a valid body", 500, valid, true},
        {"not found with a valid body", 404, valid, true},
        {"HTML page", 200, "<html>maintenance</html>", false},
        {"server error page", 503, "<html>down</html>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.status, c.body);
        EXPECT_EQ(fetchValidity(Backend::ListUpdateRequest{}), c.valid);
    }
}

TEST_F(ListUpdateFetcherTest, NobodyListeningIsAnInvalidResponse) {
    // The refused connection has to reach the same callback as an invalid response; a caller
    // waiting for an answer would otherwise never hear of it.
    environment.baseURL = "http://127.0.0.1:1";
    EXPECT_EQ(fetchValidity(Backend::ListUpdateRequest{}), false);
}

TEST_F(ListUpdateFetcherTest, DestroyingAFetcherCancelsItAndStillCallsBack) {
    LoopbackHTTPServer::Response hang;
    hang.hang = true;
    http.setResponse("/v1/getRemoteList", hang);
    auto fetcher = ListUpdateFetcher::create(queue, Backend::ListUpdateRequest{}, "tests", environment);
    std::optional<bool> valid;
    fetcher->fetch([&](ListUpdateResponse&& response) { valid = response.isValid(); });
    // Waiting for the request to arrive makes sure the reset below cancels a fetch in flight, not
    // one that has yet to be sent.
    ASSERT_TRUE(http.waitForRequests(1));
    fetcher.reset();
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return valid.has_value(); }, 20s));
    EXPECT_EQ(valid, false);
}

// The server's update path over real HTTP: a full list, then a difference against it.
TEST_F(ListUpdateFetcherTest, ServerStoresAFullListThenADifference) {
    outside::testing::TemporaryDirectory home;
    std::filesystem::path file = home / "cache" / Backend::kListDirectoryName / "TRACKING_DOMAINS.uqlist";
    // A stale list with a rule of its own, which the full answer removes by its position.
    {
        std::filesystem::create_directories(file.parent_path());
        Backend::DatabaseHeader header;
        header.remoteList = static_cast<std::uint8_t>(RemoteList::TRACKING_DOMAINS);
        header.variant = 1;
        header.state.fill(9);
        // The checksum covers the rule text written after the header, here the single rule
        // old.example without a line break.
        header.checksum = Platform::computeSHA256(std::string_view("old.example"));
        auto bytes = header.bytes();
        std::ofstream(file, std::fstream::binary) << std::string(bytes.begin(), bytes.end()) << "old.example";
    }

    Backend::ServerTestAccess::Options options;
    options.cacheDirectory = (home / "cache").string();
    options.internalBuild = true;
    // The server works on the fixture's queue, the same one the update messages below are posted
    // to.
    options.workQueue = queue;
    options.makeFetcher = ListUpdateFetcher::factory(environment);
    auto made = Backend::ServerTestAccess::make(std::move(options));
    Backend::Server& server = *made;
    scheduler.runUntilIdle();

    // Sends one update message on the server's queue and returns the error code in the reply. A
    // missing or undecodable reply becomes DecodingFailure, which no step below expects, so it
    // fails the comparison there.
    auto update = [&] {
        std::vector<Value> replies;
        auto message = std::make_shared<Backend::ClientMessage>(
            Value(Value::Dictionary{{"msg", Value(std::uint64_t(4))},
                                    {"args", Value(Value::Array{Value(std::uint64_t(3)), Value("tests")})}}),
            nullptr, [&](Value reply) { replies.push_back(std::move(reply)); });
        queue->async([&server, message] { server.handleConnectionMessage(message); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return !replies.empty(); }, 20s));
        auto reply = replies.empty() ? std::nullopt : IPC::decode<IPC::UpdateListReply>(replies[0]);
        return reply ? reply->get<0>() : MessageError::DecodingFailure;
    };
    auto storedText = [&] {
        std::ifstream in(file, std::fstream::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The rule text starts after a 72-byte header. A shorter file gives a marker that can't be
        // mistaken for an empty list.
        return all.size() >= 72 ? all.substr(72) : std::string("<no header>");
    };

    // Position 0 is old.example, so nothing stored remains; the two additions come in reverse
    // order and are stored sorted, which is the text the checksum was made from.
    serve(200, answerFor("FULL_LIST", 1, {"a.example", "b.example"},
                         ",\"deletes\":[0],\"additions\":[\"b.example\",\"a.example\"]"));
    EXPECT_EQ(update(), MessageError::None);
    EXPECT_EQ(storedText(), "a.example\nb.example");
    auto first = outside::json::decode(http.requests().back().body);
    ASSERT_TRUE(first && first->find("state"));
    // The request carries the state found in the file on disk, 14 bytes of 9.
    EXPECT_EQ(*first->find("state"), Value(Platform::dataToBase64String(outside::Data(14, 9))));

    scheduler.advance(61s);  // past the answer's next update time
    // Removing position 0 from a.example, b.example leaves b.example, and c.example is added
    // behind it.
    serve(200, answerFor("DIFF_LIST", 2, {"b.example", "c.example"}, ",\"deletes\":[0],\"additions\":[\"c.example\"]"));
    EXPECT_EQ(update(), MessageError::None);
    EXPECT_EQ(storedText(), "b.example\nc.example");
    auto second = outside::json::decode(http.requests().back().body);
    ASSERT_TRUE(second && second->find("state"));
    // The state sent now is the one from the first answer, so it was stored along with the rules.
    EXPECT_EQ(*second->find("state"), Value(Platform::dataToBase64String(outside::Data(14, 1))));

    scheduler.advance(61s);
    serve(500, "oops");
    EXPECT_EQ(update(), MessageError::DownloadFailed);
    EXPECT_EQ(storedText(), "b.example\nc.example");
    // Three updates made three requests: the failed download was not tried again.
    EXPECT_EQ(http.requests().size(), 3u);

    // A full answer keeps the stored rules it does not remove, and its checksum says so.
    serve(200, answerFor("FULL_LIST", 3, {"c.example", "d.example"}, ",\"deletes\":[0],\"additions\":[\"d.example\"]"));
    // The clock is not advanced before this update: the 60 seconds of the second answer had run
    // out before the failed download. From b.example, c.example, position 0 goes and d.example
    // joins.
    EXPECT_EQ(update(), MessageError::None);
    EXPECT_EQ(storedText(), "c.example\nd.example");
}

}  // namespace
