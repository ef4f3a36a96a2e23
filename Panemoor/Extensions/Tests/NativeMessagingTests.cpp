// Native messaging against real host programs: only a host whose manifest allows the
// extension starts, with the fixed argument list; messages cross length-prefixed; oversized
// messages are refused both ways.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Panemoor/Extensions/KRTNativeMessagingHost.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"

using outside::Value;
using namespace std::chrono_literals;

namespace {

// Echoes each message with the arguments it was started with.
constexpr const char* kEchoHost = R"(#!/usr/bin/python3
import json, struct, sys
while True:
    header = sys.stdin.buffer.read(4)
    if len(header) < 4:
        break
    message = json.loads(sys.stdin.buffer.read(struct.unpack('=I', header)[0]))
    reply = json.dumps({"echo": message, "args": sys.argv[1:]}).encode()
    sys.stdout.buffer.write(struct.pack('=I', len(reply)) + reply)
    sys.stdout.buffer.flush()
)";

// Claims a reply far over the cap.
constexpr const char* kFloodHost = R"(#!/usr/bin/python3
import struct, sys
sys.stdin.buffer.read(4)
sys.stdout.buffer.write(struct.pack('=I', 0xFFFFFFF0))
sys.stdout.buffer.flush()
)";

struct NativeMessagingFixture : ::testing::Test {
    NativeMessagingFixture() {
        writeHost("echo", kEchoHost, {composed});
        writeHost("flood", kFloodHost, {composed});
        writeHost("other", kEchoHost, {"com.example.Other (T2)"});
        controller = KRTWebExtensionsController::make({});
        controller->setNativeMessagingHostDirectoriesForTesting({dir / "user", dir / "system"});
        data = KRTWebExtensionData::initWithManifestDictionary(
            {{"manifest_version", Value(3)}, {"name", Value(std::string("N"))}, {"version", Value(std::string("1"))},
             {"permissions", Value(Value::Array{Value(std::string("nativeMessaging"))})}},
            composed, outside::UUID::random());
        data->grantPermissions({"nativeMessaging"}, {}, std::nullopt);
    }

    void writeHost(const std::string& name, const char* program, std::vector<std::string> allowed) {
        std::filesystem::create_directories(dir / "bin");
        std::filesystem::create_directories(dir / "system");
        auto path = dir / "bin" / name;
        std::ofstream(path) << program;
        ::chmod(path.c_str(), 0700);
        Value::Array allowedValues;
        for (auto& a : allowed) allowedValues.emplace_back(a);
        Value manifest(Value::Dictionary{{"name", Value("com.example." + name)}, {"path", Value(path.string())},
                                         {"type", Value(std::string("stdio"))}, {"allowed_extensions", Value(allowedValues)}});
        std::ofstream(dir / "system" / ("com.example." + name + ".json")) << *outside::json::encode(manifest);
    }

    outside::Result<Value> send(const std::shared_ptr<KRTWebExtensionData>& extension, const std::string& host, Value message) {
        std::optional<outside::Result<Value>> reply;
        controller->sendNativeMessage(extension, host, std::move(message), [&](outside::Result<Value> r) { reply = std::move(r); });
        EXPECT_TRUE(scheduler.runUntilRealtime([&] { return reply.has_value(); }, 30s));
        return reply.value_or(outside::Error());
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory dir;
    const std::string composed = "com.example.Native (T1)";
    std::shared_ptr<KRTWebExtensionsController> controller;
    std::shared_ptr<KRTWebExtensionData> data;
};

TEST_F(NativeMessagingFixture, AnAllowedHostAnswersWithItsFixedArguments) {
    auto reply = send(data, "com.example.echo", Value(Value::Dictionary{{"ping", Value(1)}}));
    ASSERT_TRUE(reply) << reply.error().debugDescription();
    EXPECT_EQ(reply->find("echo")->find("ping")->asInt64(), 1);
    EXPECT_EQ(*reply->find("args"), Value(Value::Array{Value(data->baseURI())}));
}

// The host learns the profile's privacy-preserving identifier when the extension has one.
TEST_F(NativeMessagingFixture, TheHostIsToldTheProfilesIdentifierWhenThereIsOne) {
    const auto profile = outside::UUID::random();
    struct ProfileCase {
        std::optional<outside::UUID> identifier;
        Value::Array args;
    };
    for (const auto& c : std::vector<ProfileCase>{
             {std::nullopt, {Value(data->baseURI())}},
             {profile, {Value(data->baseURI()), Value("--profile=" + profile.uuidString())}}}) {
        data->setPrivacyPreservingProfileIdentifier(c.identifier);
        auto reply = send(data, "com.example.echo", Value(1));
        ASSERT_TRUE(reply) << reply.error().debugDescription();
        EXPECT_EQ(*reply->find("args"), Value(c.args));
    }
}

// A message of no known extension gets an empty answer, not an error.
TEST_F(NativeMessagingFixture, NoExtensionIsAnsweredWithNothing) {
    auto reply = send(nullptr, "com.example.echo", Value(1));
    ASSERT_TRUE(reply) << reply.error().debugDescription();
    EXPECT_TRUE(reply->isNull());
}

TEST_F(NativeMessagingFixture, RefusesWhatWasNotDeclaredOrAllowed) {
    struct RefusalCase {
        const char* host;
        std::int64_t code;
    };
    for (auto [host, code] : std::vector<RefusalCase>{{"com.example.other", KRTNativeMessagingHost::NotAllowed},
                                                      {"com.example.missing", KRTNativeMessagingHost::HostNotFound},
                                                      {"../bin/echo", KRTNativeMessagingHost::HostNotFound},
                                                      {"com.example.flood", KRTNativeMessagingHost::MessageTooLarge}}) {
        auto reply = send(data, host, Value(1));
        ASSERT_FALSE(reply) << host;
        EXPECT_EQ(reply.error().code, code) << host;
    }
    // The user took the permission back.
    data->revokePermissions({"nativeMessaging"}, {}, std::nullopt);
    EXPECT_EQ(send(data, "com.example.echo", Value(1)).error().code, KRTNativeMessagingHost::NotAllowed);
    // An extension that never asked for it.
    auto undeclared = KRTWebExtensionData::initWithManifestDictionary(
        {{"manifest_version", Value(3)}, {"name", Value(std::string("N"))}, {"version", Value(std::string("1"))}}, composed,
        outside::UUID::random());
    undeclared->grantPermissions({"nativeMessaging"}, {}, std::nullopt);
    EXPECT_EQ(send(undeclared, "com.example.echo", Value(1)).error().code, KRTNativeMessagingHost::NotAllowed);
}

TEST_F(NativeMessagingFixture, AtMost151MessagesOfOneExtensionGoOutWithinFiveSeconds) {
    auto flooded = KRTWebExtensionData::initWithManifestDictionary(
        {{"manifest_version", Value(3)}, {"name", Value(std::string("F"))}, {"version", Value(std::string("1"))},
         {"permissions", Value(Value::Array{Value(std::string("nativeMessaging"))})}},
        "com.example.Flooded (T1)", outside::UUID::random());
    flooded->grantPermissions({"nativeMessaging"}, {}, std::nullopt);
    // A missing host answers at once; each message still counts.
    for (int i = 0; i < 151; ++i) ASSERT_EQ(send(flooded, "com.example.missing", Value(i)).error().code, KRTNativeMessagingHost::HostNotFound) << i;
    auto refused = send(flooded, "com.example.missing", Value(151));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain, "XJErrorDomain");
    EXPECT_EQ(refused.error().code, 3);
    // Another extension is not held back, and five seconds later this one may send again.
    EXPECT_EQ(send(data, "com.example.missing", Value(1)).error().code, KRTNativeMessagingHost::HostNotFound);
    scheduler.advance(5s);
    scheduler.advance(1ms);
    EXPECT_EQ(send(flooded, "com.example.missing", Value(1)).error().code, KRTNativeMessagingHost::HostNotFound);
}

TEST_F(NativeMessagingFixture, OversizedMessagesAreNotSent) {
    auto found = KRTNativeMessagingHost::findHost("com.example.echo", composed, {dir / "system"});
    ASSERT_TRUE(found);
    auto host = KRTNativeMessagingHost::launch(*found, "origin");
    ASSERT_TRUE(host);
    EXPECT_EQ((*host)->send(Value(std::string(KRTNativeMessagingHost::kMaximumMessageBytes, 'x'))).error().code,
              KRTNativeMessagingHost::MessageTooLarge);
    ASSERT_TRUE((*host)->send(Value(std::string("small"))));
    auto reply = (*host)->receive(30s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply->find("echo")->asString(), "small");
}

}  // namespace
