// nimbrad as a separate process on 127.0.0.1: two devices sync through a push hint and a
// change fetch, the test server's fault switch, no acknowledged record lost to a kill, and two
// server processes sharing one PostgreSQL database.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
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
