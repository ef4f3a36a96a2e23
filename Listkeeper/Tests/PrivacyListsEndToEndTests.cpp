// The whole road of a privacy list inside this process: a list server of the test's own on
// 127.0.0.1, the service (its server behind a real listener, fetching over HTTP) and a client
// library connected to it by name. Queues and timers run under a TestScheduler, so back-off
// windows and refresh delays pass on the virtual clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "Cloakwise/Base64Helpers.h"
#include "Cloakwise/Client.h"
#include "Cloakwise/IPCMessage.h"
#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/SHA256.h"
#include "Cloakwise/SharedMemory.h"
#include "Cloakwise/UQResources.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/URLSession.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Testing/LoopbackHTTPServer.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Listkeeper/DateTimeHelpers.h"
#include "Listkeeper/ListUpdateFetcher.h"
#include "Listkeeper/Server.h"
#include "Listkeeper/Tests/ServerTestAccess.h"
#include "Listkeeper/ServiceEntry.h"

namespace {

using namespace std::chrono_literals;
namespace IPC = Cloakwise::IPC;
using Backend::RemoteList;
using Cloakwise::Client;
using Cloakwise::MessageError;
using outside::testing::LoopbackHTTPServer;

// The tests go through this one list, so the fixture's helpers take no list argument and the
// request counts below concern a single list.
constexpr RemoteList kList = RemoteList::QUERY_PARAM;

// Puts a newline between rules and none after the last, so {"a", "b"} gives "a\nb" and an empty
// vector gives an empty text. The checksum in an answer is taken over exactly these bytes; a
// trailing newline here would change it.
std::string joined(const std::vector<std::string>& rules) {
    std::string text;
    for (std::size_t i = 0; i < rules.size(); ++i) text += (i ? "\n" : "") + rules[i];
    return text;
}

// An answer of the list server leading to `resulting` rules.
std::string answer(const std::string& type, std::uint8_t stateByte, const std::vector<std::string>& resulting,
                   const std::string& changes, const std::string& duration = "3600s") {
    // The digest covers the rules as they stand once the changes are applied, not the changes
    // themselves. A caller therefore works out the final list by hand, in its stored order, and
    // passes it as `resulting`.
    auto digest = Platform::computeSHA256(std::string_view(joined(resulting)));
    // `changes` is pasted in raw just before the closing brace, so it has to begin with a comma.
    // The state is 14 copies of `stateByte`, which lets a test tell from the first state byte
    // alone which answer a list came from.
    return "{\"responseType\":\"" + type + "\",\"newListState\":\"" +
           Platform::dataToBase64String(outside::Data(14, stateByte)) + "\",\"checksum\":\"" +
           Platform::dataToBase64String(outside::Data(digest.begin(), digest.end())) + "\",\"nextUpdateDuration\":\"" +
           duration + "\"" + changes + "}";
}

// Two clocks matter here. Delays and expiry follow the scheduler's virtual time, which moves when
// a test calls advance(), while HTTP traffic takes real time and is waited for with
// runUntilRealtime(). Mixing them up gives tests that hang or that check too early.
class PrivacyListsEndToEnd : public ::testing::Test {
protected:
    // Declared first, so it is destroyed last, after the members whose queues and timers it runs.
    outside::dispatch::TestScheduler scheduler{outside::Date{1'700'000'000}};
    outside::testing::TemporaryDirectory root;
    LoopbackHTTPServer http;
    std::shared_ptr<outside::URLSession> session;
    std::unique_ptr<Backend::Server> server;
    std::optional<Backend::ServiceListener> listener;
    std::unique_ptr<Client> client;
    std::string serviceName = "test.privacylists." + std::to_string(::getpid());
    // Resource types in the order their notifications came; -1 stands for one whose type is absent
    // or not an integer.
    std::vector<std::int64_t> notified;
    outside::Subscription observer;

    void SetUp() override {
        // The socket directory and home override are put in place before the listener and the
        // client are made, which keeps both inside this test's temporary directory.
        std::filesystem::create_directories(root / "sockets");
        ::setenv("LUMORA_IPC_DIR", (root / "sockets").c_str(), 1);
        outside::xdg::setHomeOverrideForTesting(root.path());
        auto configuration = outside::URLSessionConfiguration::ephemeral();
        // Long enough for anything on loopback; short enough for the hanging answer below.
        configuration.timeoutIntervalForRequest = 2s;
        session = outside::URLSession::make(configuration);

        Backend::ServerTestAccess::Options options;
        options.cacheDirectory = (root / "cache").string();
        options.internalBuild = false;
        options.workQueue = outside::dispatch::Queue::makeSerial("test.cloakwised");
        // The port is known here because `http` is a member and already exists when SetUp() runs.
        options.makeFetcher = Backend::ListUpdateFetcher::factory({session, "http://127.0.0.1:" + std::to_string(http.port())});
        server = Backend::ServerTestAccess::make(std::move(options));
        auto listening = Backend::listenForClients(*server, serviceName);
        ASSERT_TRUE(listening) << listening.error().debugDescription();
        listener = std::move(*listening);
        client = std::make_unique<Client>(Platform::WorkDispatcher(outside::dispatch::Queue::makeSerial("test.client.work"),
                                                                   outside::dispatch::Queue::makeSerial("test.client.callbacks")),
                                          serviceName);
        observer = outside::NotificationCenter::defaultCenter().addObserver(
            std::string(UQResourceDataChangedNotificationName), nullptr, nullptr, [this](const outside::Notification& n) {
                auto found = n.details.find(std::string(UQNotificationUserInfoResourceTypeKey));
                notified.push_back(found == n.details.end() ? -1 : found->second.asInt64().value_or(-1));
            });
    }

    void TearDown() override {
        // Dropped first, because its callback writes to this fixture and must not add
        // notifications during the shutdown below.
        observer = {};
        listener->listener->invalidate();
        session->invalidateAndCancel();
        // The condition never holds, so this runs for its whole 100 ms. Work left over from the
        // invalidated listener and the cancelled session gets its turn while the client and the
        // server still exist.
        scheduler.runUntilRealtime([] { return false; }, 100ms);
        client.reset();
        server.reset();
        listener.reset();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
        ::unsetenv("LUMORA_IPC_DIR");
    }

    // Sets the answer for requests from now on, until the next call replaces it. With `hang` the
    // request is received but not answered, so the fetch ends through the session's 2 s timeout.
    void serve(int status, std::string body, bool hang = false) {
        LoopbackHTTPServer::Response response;
        response.status = status;
        response.body = std::move(body);
        response.hang = hang;
        http.setResponse("/v1/getRemoteList", std::move(response));
    }

    // Returns without running the scheduler, so that several updates can be under way together.
    // The result is empty until the reply comes, and it is shared with the callback, which may run
    // after the caller has let go of it.
    std::shared_ptr<std::optional<MessageError>> update() {
        auto result = std::make_shared<std::optional<MessageError>>();
        client->updateList(kList, [result](MessageError error) { *result = error; });
        return result;
    }
    MessageError updateAndWait() {
        auto result = update();
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return result->has_value(); }, 20s));
        // No test here expects DecodingFailure, so a reply that never came cannot pass for an
        // expected result.
        return result->value_or(MessageError::DecodingFailure);
    }
    std::string getListAndWait(bool afterUpdates = false) {
        std::optional<std::string> bytes;
        // The bytes are copied inside the callback. An empty answer still sets the optional, so a
        // missing list ends the wait at once instead of using up the 20 s.
        client->getList(kList, Cloakwise::ListRequestOptions{afterUpdates},
                        [&](MessageError, Platform::ByteView&& view) { bytes = std::string(Platform::toStringView(view)); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return bytes.has_value(); }, 20s));
        return bytes.value_or("");
    }
    // A list file is a 72-byte header followed by the rules: an 84-byte file holding
    // "fbclid\ngclid" gives back its last 12 bytes. A file of 72 bytes or fewer gives an empty
    // string.
    static std::string rulesOf(const std::string& file) { return file.size() > 72 ? file.substr(72) : ""; }
};

TEST_F(PrivacyListsEndToEnd, AFullListThenADiffReachTheClientInSharedMemory) {
    // Expired at once, so that the next request fetches again.
    serve(200, answer("FULL_LIST", 1, {"fbclid", "gclid"}, ",\"additions\":[\"gclid\",\"fbclid\"]", "-60s"));
    EXPECT_EQ(updateAndWait(), MessageError::None);
    EXPECT_EQ(rulesOf(getListAndWait()), "fbclid\ngclid");

    // The delete index counts in the stored, sorted list, not in the order the additions were
    // sent: 0 is "fbclid", which leaves "gclid", and "utm_source" then joins it.
    serve(200, answer("DIFF_LIST", 2, {"gclid", "utm_source"}, ",\"deletes\":[0],\"additions\":[\"utm_source\"]"));
    // This read causes the second fetch, since the stored list has already expired and the read
    // asks to be answered after updates.
    std::string second = getListAndWait(/*afterUpdates=*/true);
    EXPECT_EQ(rulesOf(second), "gclid\nutm_source");
    auto header = Cloakwise::getHeader(Platform::toByteView(second));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->state[0], 2);

    // The synchronous form answers from the same mapping.
    auto memory = client->getList(kList);
    ASSERT_TRUE(memory);
    EXPECT_EQ(std::string(Platform::toStringView(memory->view())), second);

    auto requests = http.requests();
    // One request from the explicit update and one from the read after updates; the plain read
    // between them was answered without a fetch.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    // The second request carries the state the first answer gave, 14 bytes of 1, which tells the
    // list server what a diff should start from.
    EXPECT_NE(requests[1].body.find(Platform::dataToBase64String(outside::Data(14, 1))), std::string::npos);
}

TEST_F(PrivacyListsEndToEnd, TwoConcurrentUpdatesCauseOnePost) {
    serve(200, "", /*hang=*/true);
    auto first = update();
    auto second = update();
    // Both requests wait on the one fetch, which is still waiting for the list server.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return server->incomingDatabaseUpdateMessages(kList).size() == 2; }, 20s));
    ASSERT_TRUE(http.waitForRequests(1));
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return first->has_value() && second->has_value(); }, 20s));
    EXPECT_EQ(**first, MessageError::DownloadFailed);
    EXPECT_EQ(**second, MessageError::DownloadFailed);
    // Counted after both updates have ended, so a second fetch started on behalf of the second
    // caller would show.
    EXPECT_EQ(http.requests().size(), 1u);
}

TEST_F(PrivacyListsEndToEnd, AServerErrorIsRetriedInsideTheBackOffWindow) {
    // An error page: a body that is no answer.
    serve(500, "<html>server error</html>");
    // Taken before the update, yet the exact comparison below holds, because waiting in real time
    // does not move the virtual clock.
    double failedAt = Platform::secondsSince1970InGMT();
    EXPECT_EQ(updateAndWait(), MessageError::DownloadFailed);
    EXPECT_TRUE(server->hasScheduledRetry(kList));
    EXPECT_DOUBLE_EQ(server->getNextRetryTime(kList), failedAt + 300);

    // "automatic-retry" inside the window is dropped: the read sent after it is answered and
    // it is not.
    auto raw = outside::ipc::Connection::makeForService(serviceName);
    raw->resume();
    bool automaticAnswered = false, readAnswered = false;
    // Only a real reply sets the flag; a callback that brings an error leaves it false.
    raw->sendMessageWithReply(IPC::serialize<IPC::UpdateList>(kList, std::string("automatic-retry")), nullptr,
                              [&](outside::Result<outside::Value> r) { automaticAnswered = r.ok(); });
    raw->sendMessageWithReply(IPC::serialize<IPC::GetList>(kList), nullptr, [&](outside::Result<outside::Value>) { readAnswered = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return readAnswered; }, 20s));
    EXPECT_FALSE(automaticAnswered);
    EXPECT_EQ(http.requests().size(), 1u);
    raw->invalidate();

    // A user's request clears the back-off and fetches; the server now answers.
    serve(200, answer("FULL_LIST", 1, {"a"}, ",\"additions\":[\"a\"]", "-60s"));
    EXPECT_EQ(updateAndWait(), MessageError::None);
    EXPECT_EQ(server->getNextRetryTime(kList), 0);
    EXPECT_FALSE(server->hasScheduledRetry(kList));
    EXPECT_EQ(http.requests().size(), 2u);

    // A failure arms the timer again; it fires within the window's jitter and fetches as the
    // service's own client.
    serve(500, "");
    EXPECT_EQ(updateAndWait(), MessageError::DownloadFailed);
    // The retry is due 300 s after this failure, give or take the jitter. At 269 s nothing may
    // have been sent; 61 s more makes 330 s, by which time it must have fired.
    scheduler.advance(269s);
    EXPECT_EQ(http.requests().size(), 3u);
    scheduler.advance(61s);
    // The timer fires on the virtual clock, but the request still has to cross a real socket,
    // hence the wait before it is inspected.
    ASSERT_TRUE(http.waitForRequests(4));
    EXPECT_EQ(http.requests()[3].header("User-Agent"), "automatic-retry Listkeeper/1");
}

TEST_F(PrivacyListsEndToEnd, ANewStateOnTheServerLeadsToExactlyOneNotification) {
    serve(200, answer("FULL_LIST", 1, {"a"}, ",\"additions\":[\"a\"]", "-60s"));
    EXPECT_EQ(updateAndWait(), MessageError::None);
    getListAndWait();  // schedules the refresh a second later
    // This answer is expired on arrival as well, so the checks at the end show that an expired
    // list does not by itself set off another refresh.
    serve(200, answer("FULL_LIST", 5, {"b"}, ",\"deletes\":[0],\"additions\":[\"b\"]", "-60s"));
    scheduler.advance(1s);
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return !notified.empty(); }, 20s));
    EXPECT_EQ(notified, (std::vector<std::int64_t>{static_cast<std::int64_t>(kList)}));
    // Reads the client's own copy: by the time the notification is delivered, the new list is
    // already in place there.
    auto header = Cloakwise::getHeader(client->cachedListData(kList)->view());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->state[0], 5);
    // Nothing else is scheduled: no further refresh, no second notification.
    scheduler.advance(10s);
    // Advancing the virtual clock would only start a stray fetch; this real time lets it reach the
    // list server and be counted.
    scheduler.runUntilRealtime([] { return false; }, 100ms);
    EXPECT_EQ(notified.size(), 1u);
    EXPECT_EQ(http.requests().size(), 2u);
}

}  // namespace
