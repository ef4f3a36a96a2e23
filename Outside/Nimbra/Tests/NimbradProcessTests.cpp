// nimbrad as a separate process on 127.0.0.1: two devices sync through a push hint and a
// change fetch, the test server's fault switch, no acknowledged record lost to a kill, and two
// server processes sharing one PostgreSQL database.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Outside/Nimbra/Tests/NimbraTestSupport.h"

using namespace outside;
using namespace outside::nimbra;
using namespace outside::nimbra::testing;

namespace {

class NimbradProcessTest : public ::testing::TestWithParam<std::string> {
protected:
    outside::testing::TemporaryDirectory home;
    std::string storage;

    void SetUp() override {
        auto description = freshStorage(GetParam(), home.path());
        if (!description) GTEST_SKIP() << GetParam() << " storage cannot run here: " << PostgresCluster::shared().unavailableReason();
        storage = *description;
    }

    std::string provision(const std::string& account, const std::string& device) {
        auto token = runNimbrad({"add-device", "--storage", storage, "--account", account, "--device", device});
        return token.value_or("");
    }

    std::shared_ptr<QSContainer> device(const NimbradProcess& server, const std::string& token, const std::string& name,
                                        std::optional<QSDeviceDescription> description = std::nullopt) {
        auto transport = makeHTTPTransport({server.baseURL(), token});
        if (!transport) return nullptr;
        QSContainerOptions options;
        options.assetCacheDirectory = home / name;
        options.device = std::move(description);
        return QSContainer::make("com.zantic.settings", *transport, options);
    }
};

TEST_P(NimbradProcessTest, ChangeOnOneDeviceReachesTheOtherThroughPushAndFetch) {
    auto phoneToken = provision("alice", "phone");
    auto laptopToken = provision("alice", "laptop");
    ASSERT_FALSE(phoneToken.empty() || laptopToken.empty());
    NimbradProcess server(storage);
    ASSERT_TRUE(server.running());
    auto phone = device(server, phoneToken, "phone", QSDeviceDescription{"Quarn", "17.2", "", "17.2", "com.zantic.Lumora", "617.1"});
    auto laptop = device(server, laptopToken, "laptop");
    ASSERT_TRUE(phone && laptop);

    ASSERT_FALSE(createZone(*phone->privateCloudDatabase(), "CloudSettings"));
    auto start = fetchChanges(*laptop->privateCloudDatabase(), QSRecordZoneID("CloudSettings"));
    ASSERT_FALSE(start.error);
    ASSERT_FALSE(subscribe(*laptop->privateCloudDatabase(), "settings"));

    std::mutex m;
    std::condition_variable cv;
    int hints = 0;
    auto pushes = laptop->startReceivingPushes([&](const std::string&, const std::string&) {
        std::lock_guard lock(m);
        ++hints;
        cv.notify_all();
    });
    // The push connection registers the device with the server; wait until a change reaches it.
    bool received = false;
    for (int attempt = 0; attempt < 50 && !received; ++attempt) {
        ASSERT_FALSE(save(*phone->privateCloudDatabase(), {makeRecord("homepage", "CloudSettings", "v" + std::to_string(attempt))},
                          {}, true, QSRecordSavePolicy::AllKeys).error);
        std::unique_lock lock(m);
        received = cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return hints > 0; });
    }
    ASSERT_TRUE(received);
    auto changes = fetchChanges(*laptop->privateCloudDatabase(), QSRecordZoneID("CloudSettings"), start.token);
    ASSERT_FALSE(changes.error);
    ASSERT_FALSE(changes.records.empty());
    EXPECT_EQ(changes.records.back().recordID().recordName, "homepage");
    // The described device is in the account's circle; the other told nothing.
    auto circle = fetchChanges(*laptop->privateCloudDatabase(), QSRecordZoneID(QSDeviceMetadataZoneName));
    ASSERT_FALSE(circle.error);
    ASSERT_EQ(circle.records.size(), 1u);
    EXPECT_EQ(*circle.records[0].objectForKey("DeviceOSType")->asString(), "Quarn");
}

TEST_P(NimbradProcessTest, KilledServerLosesNoAcknowledgedRecord) {
    auto token = provision("alice", "phone");
    std::vector<std::string> acknowledged;
    {
        NimbradProcess server(storage);
        ASSERT_TRUE(server.running());
        auto phone = device(server, token, "phone");
        ASSERT_FALSE(createZone(*phone->privateCloudDatabase(), "CloudSettings"));
        std::mutex m;
        std::condition_variable cv;
        std::atomic<bool> failed{false};
        std::thread writer([&] {
            for (int i = 0; i < 100000 && !failed; ++i) {
                auto name = "r" + std::to_string(i);
                auto out = save(*phone->privateCloudDatabase(), {makeRecord(name, "CloudSettings", "v"), makeRecord(name + "b", "CloudSettings", "v")});
                std::lock_guard lock(m);
                if (out.error) {
                    failed = true;
                } else {
                    acknowledged.push_back(name);
                    acknowledged.push_back(name + "b");
                }
                cv.notify_all();
            }
        });
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return acknowledged.size() >= 20 || failed; });
        }
        server.kill(SIGKILL);
        writer.join();
        ASSERT_GE(acknowledged.size(), 20u);
    }
    NimbradProcess restarted(storage);
    ASSERT_TRUE(restarted.running());
    auto phone = device(restarted, token, "phone");
    auto all = fetchChanges(*phone->privateCloudDatabase(), QSRecordZoneID("CloudSettings"));
    ASSERT_FALSE(all.error);
    std::set<std::string> stored;
    for (const auto& r : all.records) stored.insert(r.recordID().recordName);
    for (const auto& name : acknowledged) EXPECT_TRUE(stored.count(name)) << name;
    // An atomic batch is never half stored.
    for (const auto& name : stored) {
        if (name.back() != 'b') {
            EXPECT_TRUE(stored.count(name + "b")) << name;
        }
    }
}

TEST_P(NimbradProcessTest, FaultSwitchExistsOnlyInTheTestServer) {
    auto token = provision("alice", "phone");
    NimbradProcess testServer(storage);
    ASSERT_TRUE(testServer.running());
    httplib::Client admin("127.0.0.1", testServer.port());
    auto set = admin.Post("/_test/faults", R"({"operation":"changes/zone","code":6,"retryAfter":3})", "application/json");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200);
    auto phone = device(testServer, token, "phone");
    ASSERT_FALSE(createZone(*phone->privateCloudDatabase(), "CloudSettings"));
    auto out = fetchChanges(*phone->privateCloudDatabase(), QSRecordZoneID("CloudSettings"));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code, static_cast<std::int64_t>(QSErrorCode::ServiceUnavailable));
    EXPECT_EQ(QSErrorRetryAfter(*out.error), std::chrono::seconds(3));
    testServer.kill(SIGTERM);

    NimbradProcess installed(storage, {}, "nimbrad");
    ASSERT_TRUE(installed.running());
    httplib::Client plain("127.0.0.1", installed.port());
    auto refused = plain.Post("/_test/faults", R"({"code":6})", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404);
}

TEST_P(NimbradProcessTest, OversizedRequestIsLimitExceeded) {
    auto token = provision("alice", "phone");
    NimbradProcess server(storage);
    ASSERT_TRUE(server.running());
    auto phone = device(server, token, "phone");
    ASSERT_FALSE(createZone(*phone->privateCloudDatabase(), "CloudSettings"));
    // Over the request limit: reported as 27 so that the engines split the batch.
    auto out = save(*phone->privateCloudDatabase(), {makeRecord("big", "CloudSettings", std::string(6u << 20, 'x'))});
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->code, static_cast<std::int64_t>(QSErrorCode::LimitExceeded)) << out.error->localizedDescription();
}

INSTANTIATE_TEST_SUITE_P(Engines, NimbradProcessTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The HTTP front does not depend on the storage engine: these run on SQLite.
class NimbradFrontTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory home;
    std::string token;
    std::unique_ptr<NimbradProcess> server;

    void SetUp() override {
        auto storage = freshStorage("sqlite", home.path());
        ASSERT_TRUE(storage);
        auto provisioned = runNimbrad({"add-device", "--storage", *storage, "--account", "alice", "--device", "phone"});
        ASSERT_TRUE(provisioned);
        token = *provisioned;
        server = std::make_unique<NimbradProcess>(*storage);
        ASSERT_TRUE(server->running());
    }

    std::string post(const std::string& operation, const std::string& members) const {
        return postRequest("/v1/" + operation, token, R"({"container":"com.zantic.settings")" + members + "}");
    }
};

// More connections than the server has workers stall in their request, some in the head and
// some in the body, trickling a byte now and then; a plain request is still answered while
// they do, well before the server's own deadlines would have ended them.
TEST_F(NimbradFrontTest, SlowConnectionsDoNotHoldTheWorkers) {
    constexpr int kSlowConnections = 48;
    std::vector<std::unique_ptr<RawConnection>> slow;
    const auto whole = post("account/status", "");
    for (int i = 0; i < kSlowConnections; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server->port()));
        ASSERT_TRUE(slow.back()->connected());
        const bool inHead = i % 2 == 0;
        auto request = inHead ? std::string("POST /v1/account/status HTTP/1.1\r\nX-Slow: ")
                              : "POST /v1/account/status HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\nContent-Length: 1000\r\n\r\n{";
        ASSERT_TRUE(slow.back()->send(request));
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (int turn = 0; turn < 100 && !done; ++turn) {
            for (auto& c : slow) (void)c->send(" ");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    RawConnection plain(server->port());
    ASSERT_TRUE(plain.connected());
    ASSERT_TRUE(plain.send(whole));
    auto answer = plain.readAnswer(std::chrono::seconds(5));
    done = true;
    trickle.join();
    ASSERT_TRUE(answer) << "no answer while slow connections stall";
    EXPECT_EQ(answer->status, 200) << answer->body;
    auto j = nlohmann::json::parse(answer->body, nullptr, false);
    EXPECT_TRUE(j.is_object() && j.contains("ok")) << answer->body;
}

// A server with few descriptors and hundreds of idle connections on its push port (each
// opened and left, as anyone on the machine may): silent ones from one address, or ones from
// many addresses (each under what one address may hold) that began a handshake and say no
// more, so that they are not closed as silent. The server still answers a request at once, and
// a device's push handshake is still taken, as the connections still in their handshake are
// capped per address and in all, and the oldest give way.
TEST(NimbradPushFloodTest, IdleSocketsOnThePushPortLeaveTheServerAnswering) {
    constexpr unsigned kOpenFiles = 256;
    constexpr int kIdleSockets = 400;
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_cur < kIdleSockets + 64) {
        own.rlim_cur = std::min<rlim_t>(own.rlim_max, 1024);
        if (own.rlim_cur < kIdleSockets + 64 || setrlimit(RLIMIT_NOFILE, &own) != 0) GTEST_SKIP() << "this test cannot open enough sockets";
    }
    outside::testing::TemporaryDirectory home;
    auto storage = freshStorage("sqlite", home.path());
    ASSERT_TRUE(storage);
    auto token = runNimbrad({"add-device", "--storage", *storage, "--account", "alice", "--device", "phone"});
    ASSERT_TRUE(token);
    struct Case {
        const char* name;
        int addresses;  // the loopback addresses the idle sockets come from, 127.0.0.1 (the device's) on
        bool begun;     // each sends the first line of a handshake
    };
    for (const Case& c : {Case{"silent, from one address", 1, false}, Case{"a handshake begun, from many addresses", 50, true}}) {
        SCOPED_TRACE(c.name);
        NimbradProcess server(*storage, {}, "nimbrad-test", kOpenFiles);
        ASSERT_TRUE(server.running());
        ASSERT_NE(server.pushPort(), 0);

        std::vector<int> idle;
        struct Closer {
            std::vector<int>& fds;
            ~Closer() {
                for (int fd : fds) ::close(fd);
            }
        } closer{idle};
        for (int i = 0; i < kIdleSockets; ++i) {
            // Not waited for: a connection the server has not taken yet would hold a blocking connect.
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            idle.push_back(fd);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<std::uint32_t>(i % c.addresses));
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << std::strerror(errno);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(server.pushPort());
            const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ASSERT_TRUE(connected == 0 || errno == EINPROGRESS) << std::strerror(errno);
        }
        // Let the server take them all in before it is asked anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.begun) {
            // A socket the server has not taken in yet may not be connected: it stays silent.
            for (int fd : idle) (void)!::send(fd, "GET /v1/push HTTP/1.1\r\n", 23, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }

        RawConnection plain(server.port());
        ASSERT_TRUE(plain.connected());
        ASSERT_TRUE(plain.send(postRequest("/v1/account/status", *token, R"({"container":"com.zantic.settings"})")));
        auto answer = plain.readAnswer(std::chrono::seconds(3));
        ASSERT_TRUE(answer) << "no answer while idle sockets sit on the push port";
        EXPECT_EQ(answer->status, 200) << answer->body;

        RawConnection pushes(server.pushPort());
        ASSERT_TRUE(pushes.connected());
        ASSERT_TRUE(pushes.send("GET /v1/push HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nAuthorization: Bearer " +
                                *token + "\r\n\r\n"));
        auto upgraded = pushes.readAnswer(std::chrono::seconds(3));
        ASSERT_TRUE(upgraded) << "the device's push handshake was not answered";
        EXPECT_EQ(upgraded->status, 101) << upgraded->head;
    }
}

// Every malformed request is answered with its status and the server's JSON error, whatever
// part of it is wrong: the type of a member a handler reads, the JSON itself, or the HTTP.
TEST_F(NimbradFrontTest, MalformedRequestsAreAnsweredWithTheJSONError) {
    {
        auto transport = makeHTTPTransport({server->baseURL(), token});
        ASSERT_TRUE(transport);
        QSContainerOptions options;
        options.assetCacheDirectory = home / "phone";
        auto phone = QSContainer::make("com.zantic.settings", *transport, options);
        ASSERT_FALSE(createZone(*phone->privateCloudDatabase(), "CloudSettings"));
    }
    const std::string zone = R"(,"zoneID":{"zone":"CloudSettings","owner":"__defaultOwner__"})";
    const auto invalid = QSErrorCode::InvalidArguments;
    struct Case {
        const char* name;
        std::string request;
        int status;
        QSErrorCode code;
    };
    const std::vector<Case> cases = {
        {"limit as text", post("changes/zone", zone + R"(,"limit":"10")"), 400, invalid},
        {"limit as a fraction", post("changes/zone", zone + R"(,"limit":2.5)"), 400, invalid},
        {"zone token as a number", post("changes/zone", zone + R"(,"token":5)"), 400, invalid},
        {"zone ID as text", post("changes/zone", R"(,"zoneID":"CloudSettings")"), 400, invalid},
        {"atomic as text", post("records/modify", R"(,"atomic":"yes","save":[])"), 400, invalid},
        {"save policy as a number", post("records/modify", R"(,"savePolicy":1)"), 400, invalid},
        {"records to save as an object", post("records/modify", R"(,"save":{})"), 400, invalid},
        {"records to delete as text", post("records/modify", R"(,"delete":"homepage")"), 400, invalid},
        {"public records to save as text", post("records/modify", R"(,"database":"public","save":"x")"), 400, invalid},
        {"database as a number", post("account/status", R"(,"database":5)"), 400, invalid},
        {"container as a number", postRequest("/v1/account/status", token, R"({"container":5})"), 400, invalid},
        {"zones to save as an object", post("zones/modify", R"(,"save":{})"), 400, invalid},
        {"zones to delete as a number", post("zones/modify", R"(,"delete":1)"), 400, invalid},
        {"zone IDs as text", post("zones/fetch", R"(,"zoneIDs":"CloudSettings")"), 400, invalid},
        {"record IDs as a number", post("records/fetch", R"(,"recordIDs":7)"), 400, invalid},
        {"database token as a list", post("changes/database", R"(,"token":[])"), 400, invalid},
        {"subscriptions to save as an object", post("subscriptions/modify", R"(,"save":{})"), 400, invalid},
        {"subscriptions to delete as text", post("subscriptions/modify", R"(,"delete":"settings")"), 400, invalid},
        {"device as text", post("devices/register", R"(,"device":"phone")"), 400, invalid},
        {"addresses as text", post("participants/lookup", R"(,"emailAddresses":"a@example.org")"), 400, invalid},
        {"asset bytes as a number", post("assets/upload", R"(,"bytes":5)"), 400, invalid},
        {"asset signature as a list", post("assets/download", R"(,"signature":[])"), 400, invalid},
        {"share link as a number", post("shares/metadataByURL", R"(,"url":5)"), 400, invalid},
        {"share link token as a number", post("shares/metadataByURL", R"(,"url":"nimbra://zone-share/x","token":5)"), 400, invalid},
        {"invitation token as a number", post("shares/accept", R"(,"token":5)"), 400, invalid},
        {"not JSON", postRequest("/v1/account/status", token, "{"), 400, invalid},
        {"a list, not an object", postRequest("/v1/account/status", token, "[]"), 400, invalid},
        {"a 64 KiB token", postRequest("/v1/account/status", std::string(64 * 1024, 'a'), R"({"container":"c"})"), 431, invalid},
        {"a huge body declared, two bytes sent",
         "POST /v1/records/modify HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10000000000\r\n\r\n{}", 413,
         QSErrorCode::LimitExceeded},
        {"a length that is no number", "POST /v1/account/status HTTP/1.1\r\nContent-Length: ten\r\n\r\n{}", 400, invalid},
        {"a length too long to be one", "POST /v1/account/status HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400, invalid},
        {"a chunked body", "POST /v1/account/status HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 400, invalid},
        {"no request line", "GARBAGE\r\n\r\n", 400, invalid},
    };
    auto check = [&](const Case& c) {
        RawConnection connection(server->port());
        ASSERT_TRUE(connection.connected());
        EXPECT_TRUE(connection.send(c.request));
        auto answer = connection.readAnswer(std::chrono::seconds(10));
        ASSERT_TRUE(answer) << "no answer";
        EXPECT_EQ(answer->status, c.status) << answer->body;
        auto j = nlohmann::json::parse(answer->body, nullptr, false);
        ASSERT_TRUE(j.is_object() && j.contains("error") && j["error"].is_object()) << answer->body;
        EXPECT_EQ(j["error"].value("domain", std::string()), QSErrorDomain);
        EXPECT_EQ(j["error"].value("code", std::int64_t{0}), static_cast<std::int64_t>(c.code)) << answer->body;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

TEST(NimbradPostgreSQLTest, TwoServersServeOneAccountConsistently) {
    outside::testing::TemporaryDirectory home;
    auto storage = freshStorage("postgresql", home.path());
    if (!storage) GTEST_SKIP() << "PostgreSQL cannot run here: " << PostgresCluster::shared().unavailableReason();
    auto phoneToken = runNimbrad({"add-device", "--storage", *storage, "--account", "alice", "--device", "phone"});
    auto laptopToken = runNimbrad({"add-device", "--storage", *storage, "--account", "alice", "--device", "laptop"});
    ASSERT_TRUE(phoneToken && laptopToken);
    NimbradProcess first(*storage), second(*storage);
    ASSERT_TRUE(first.running() && second.running());
    auto connect = [&](const NimbradProcess& server, const std::string& token, const char* name) {
        auto transport = makeHTTPTransport({server.baseURL(), token});
        QSContainerOptions options;
        options.assetCacheDirectory = home / name;
        return QSContainer::make("com.zantic.settings", *transport, options);
    };
    auto phone = connect(first, *phoneToken, "phone");
    auto laptop = connect(second, *laptopToken, "laptop");
    ASSERT_FALSE(createZone(*phone->privateCloudDatabase(), "CloudSettings"));
    ASSERT_FALSE(subscribe(*laptop->privateCloudDatabase(), "settings"));

    // Both devices write concurrently through different servers; every record lands once.
    auto writeMany = [&](std::shared_ptr<QSContainer> c, const std::string& prefix) {
        for (int i = 0; i < 15; ++i) {
            auto out = save(*c->privateCloudDatabase(), {makeRecord(prefix + std::to_string(i), "CloudSettings", "v")});
            EXPECT_FALSE(out.error);
        }
    };
    std::thread a(writeMany, phone, "p"), b(writeMany, laptop, "l");
    a.join();
    b.join();
    auto fromFirst = fetchChanges(*phone->privateCloudDatabase(), QSRecordZoneID("CloudSettings"), std::nullopt, 7);
    auto fromSecond = fetchChanges(*laptop->privateCloudDatabase(), QSRecordZoneID("CloudSettings"));
    ASSERT_FALSE(fromFirst.error || fromSecond.error);
    EXPECT_EQ(fromFirst.records.size(), 30u);
    EXPECT_EQ(fromFirst.records, fromSecond.records);
    EXPECT_EQ(fromFirst.token, fromSecond.token);

    // A change saved through the first server reaches a device connected to the second.
    std::mutex m;
    std::condition_variable cv;
    bool hinted = false;
    auto pushes = laptop->startReceivingPushes([&](const std::string&, const std::string&) {
        std::lock_guard lock(m);
        hinted = true;
        cv.notify_all();
    });
    for (int attempt = 0; attempt < 50 && !hinted; ++attempt) {
        ASSERT_FALSE(save(*phone->privateCloudDatabase(), {makeRecord("late", "CloudSettings", std::to_string(attempt))}, {}, true,
                          QSRecordSavePolicy::AllKeys).error);
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return hinted; });
    }
    EXPECT_TRUE(hinted);
}

}  // namespace
