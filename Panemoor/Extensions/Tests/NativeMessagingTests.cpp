// Native messages of web extensions: each goes as a request of one item to the application
// extension that contains the extension, at most 151 of one extension within 5 seconds, and
// each request answers its caller once, with the first returned item's message or the error
// its end carries.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/WebEngine/WebExtensionController.h"
#include "Panemoor/Extensions/KRTWebExtensionData.h"
#include "Panemoor/Extensions/KRTWebExtensionsController.h"
#include "Panemoor/Extensions/Tests/ExtensionsTestConfiguration.h"

using outside::Value;
using namespace std::chrono_literals;

namespace {

// Records each request instead of running a program for it; the test then ends it as the
// request host would.
struct RecordingController : KRTWebExtensionsController {
    using KRTWebExtensionsController::KRTWebExtensionsController;
    struct Begun {
        KRTExtensionPtr extension;
        Value::Array items;
        NativeRequestBeginHandler begun;
    };
    std::vector<Begun> requests;
    void _beginExtensionRequest(const KRTExtensionPtr& appExtension, Value::Array inputItems, NativeRequestBeginHandler begun) override {
        requests.push_back({appExtension, std::move(inputItems), std::move(begun)});
    }
};

struct Answer {
    int calls = 0;
    std::optional<Value> reply;
    std::optional<outside::Error> error;
};

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The tracker of recent messages is the process's: each test's clock starts well after the
// deadlines of the one before.
outside::Date nextStartDate() {
    static int started = 0;
    return outside::Date::fromUnixSeconds(1.8e9 + 1000.0 * ++started);
}

struct NativeMessagingFixture : ::testing::Test {
    NativeMessagingFixture() {
        for (const char* name : {"Kettle", "Teapot"}) {
            const std::string lower = name == std::string("Kettle") ? "kettle" : "teapot";
            writeFile(dir / "apps" / lower / "manifest.json",
                      R"({"manifest_version": 3, "name": ")" + std::string(name) + R"(", "version": "1", "permissions": ["nativeMessaging"]})");
            writeFile(dir / "apps" / (lower + ".json"), R"({"bundleIdentifier": "com.example.)" + std::string(name) +
                                                           R"(", "teamIdentifier": "T1", "extensions": [{"bundleIdentifier": "com.example.)" +
                                                           std::string(name) + R"(.Web", "extensionPoint": "com.zantic.Lumora.web-extension",
                 "attributes": {"WebExtensionResources": ")" + lower + R"("}}]})");
        }
        system.emplace(dir.path());
        controller = std::make_shared<RecordingController>(defaultProfileServerID(), nullptr);
        controller->setExtensionsEnabled(true);
        controller->findExtensions();
        scheduler.runUntilIdle();
        kettle = controller->webExtensionForBundleIdentifier("com.example.Kettle.Web");
        teapot = controller->webExtensionForBundleIdentifier("com.example.Teapot.Web");
    }

    std::shared_ptr<Answer> send(const std::shared_ptr<KRTWebExtensionData>& data, Value message, const std::string& application = "com.example.Kettle") {
        auto answer = std::make_shared<Answer>();
        controller->sendMessageToApplicationWithID(message, application, data->uniqueIdentifier(),
                                                   [answer](std::optional<Value> reply, std::optional<outside::Error> error) {
                                                       ++answer->calls;
                                                       answer->reply = std::move(reply);
                                                       answer->error = std::move(error);
                                                   });
        scheduler.runUntilIdle();
        return answer;
    }
    // The last request begins under `identifier` (and, when given, with an error).
    void begin(const std::string& identifier, std::optional<outside::Error> error = std::nullopt) {
        controller->requests.back().begun(identifier, std::move(error));
        scheduler.runUntilIdle();
    }

    outside::dispatch::TestScheduler scheduler{nextStartDate()};
    outside::testing::TemporaryDirectory dir;
    std::optional<ExtensionsTestSystem> system;
    std::shared_ptr<RecordingController> controller;
    std::shared_ptr<KRTWebExtensionData> kettle;
    std::shared_ptr<KRTWebExtensionData> teapot;
};

TEST_F(NativeMessagingFixture, TheRequestGoesToTheContainingAppExtensionWithTheMessageAndTheProfile) {
    ASSERT_TRUE(kettle && teapot);
    const auto profile = outside::UUID::random();
    struct ItemCase {
        std::optional<outside::UUID> profile;
        Value::Dictionary userInfo;
    };
    const Value message(Value::Dictionary{{"boil", Value(true)}});
    for (const auto& c : std::vector<ItemCase>{{std::nullopt, {{"message", message}}},
                                               {profile, {{"message", message}, {"profile", Value(profile.uuidString())}}}}) {
        kettle->setPrivacyPreservingProfileIdentifier(c.profile);
        controller->requests.clear();
        // The application the extension names does not change where the message goes.
        send(kettle, message, "com.example.Teapot");
        ASSERT_EQ(controller->requests.size(), 1u);
        EXPECT_EQ(controller->requests[0].extension, kettle->extension());
        EXPECT_EQ(controller->requests[0].items, (Value::Array{Value(Value::Dictionary{{"userInfo", Value(c.userInfo)}})}));
    }
}

// How a request ends, and what its caller hears.
TEST_F(NativeMessagingFixture, EachEndAnswersTheCallerOnceAsItsErrorSays) {
    ASSERT_TRUE(kettle);
    const outside::Error refused("com.example.KettleError", 7);
    const outside::Error rateLimited("XJErrorDomain", 3);
    struct EndCase {
        const char* name;
        std::function<void(outside::desktop::Extension&, const std::string&)> end;
        std::optional<Value> reply;
        std::optional<outside::Error> error;
        bool cancelledAtTheExtension;
    };
    const Value::Array twoItems{Value(Value::Dictionary{{"userInfo", Value(Value::Dictionary{{"message", Value("boiled")}})}}),
                                Value(Value::Dictionary{{"userInfo", Value(Value::Dictionary{{"message", Value("second")}})}})};
    const std::vector<EndCase> cases{
        {"completed", [&](auto& e, auto& id) { e.requestCompleted(id, twoItems); }, Value("boiled"), std::nullopt, false},
        {"completed without items", [](auto& e, auto& id) { e.requestCompleted(id, {}); }, std::nullopt, std::nullopt, false},
        {"completed with an item without a message",
         [](auto& e, auto& id) { e.requestCompleted(id, {Value(Value::Dictionary{{"userInfo", Value(Value::Dictionary{})}})}); }, std::nullopt,
         std::nullopt, false},
        {"cancelled", [&](auto& e, auto& id) { e.requestCancelled(id, refused); }, std::nullopt, refused, false},
        {"interrupted", [](auto& e, auto& id) { e.requestInterrupted(id); }, std::nullopt, rateLimited, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::vector<std::string> cancelled;
        kettle->extension()->setCancelRequestHandler([&](const std::string& id) { cancelled.push_back(id); });
        auto answer = send(kettle, Value(n));
        const std::string identifier = "request-" + std::to_string(n++);
        begin(identifier);
        EXPECT_EQ(answer->calls, 0) << c.name;
        c.end(*kettle->extension(), identifier);
        scheduler.runUntilIdle();
        // A second end of the same request finds nobody waiting.
        kettle->extension()->requestCompleted(identifier, twoItems);
        scheduler.runUntilIdle();
        EXPECT_EQ(answer->calls, 1) << c.name;
        EXPECT_EQ(answer->reply, c.reply) << c.name;
        EXPECT_EQ(answer->error.has_value(), c.error.has_value()) << c.name;
        if (c.error && answer->error) EXPECT_TRUE(answer->error->is(c.error->domain, c.error->code)) << c.name;
        EXPECT_EQ(cancelled, c.cancelledAtTheExtension ? std::vector<std::string>{identifier} : std::vector<std::string>{}) << c.name;
    }
}

TEST_F(NativeMessagingFixture, ARequestThatCouldNotBeginAnswersWithItsError) {
    ASSERT_TRUE(kettle);
    const outside::Error failed("com.example.KettleError", 9);
    std::vector<std::string> cancelled;
    kettle->extension()->setCancelRequestHandler([&](const std::string& id) { cancelled.push_back(id); });
    // No request at all.
    auto none = send(kettle, Value(1));
    controller->requests.back().begun(std::nullopt, failed);
    scheduler.runUntilIdle();
    EXPECT_EQ(none->calls, 1);
    EXPECT_FALSE(none->reply);
    EXPECT_TRUE(none->error && none->error->is(failed.domain, failed.code));
    EXPECT_TRUE(cancelled.empty());
    // Begun, with an error: answered and cancelled; a later completion is not heard.
    auto begunBadly = send(kettle, Value(2));
    begin("late", failed);
    kettle->extension()->requestCompleted("late", {Value(Value::Dictionary{{"userInfo", Value(Value::Dictionary{{"message", Value(1)}})}})});
    scheduler.runUntilIdle();
    EXPECT_EQ(begunBadly->calls, 1);
    EXPECT_FALSE(begunBadly->reply);
    EXPECT_TRUE(begunBadly->error && begunBadly->error->is(failed.domain, failed.code));
    EXPECT_EQ(cancelled, std::vector<std::string>{"late"});
}

TEST_F(NativeMessagingFixture, AtMost151MessagesOfOneExtensionGoOutWithinFiveSeconds) {
    ASSERT_TRUE(kettle && teapot);
    for (int i = 0; i < 151; ++i) {
        auto answer = send(kettle, Value(i));
        ASSERT_EQ(answer->calls, 0) << i;
    }
    EXPECT_EQ(controller->requests.size(), 151u);
    // The 152nd is refused at once and never reaches the application extension.
    auto refused = send(kettle, Value(151));
    EXPECT_EQ(refused->calls, 1);
    EXPECT_FALSE(refused->reply);
    ASSERT_TRUE(refused->error);
    EXPECT_TRUE(refused->error->is("XJErrorDomain", 3));
    EXPECT_TRUE(refused->error->userInfo.empty());
    EXPECT_EQ(controller->requests.size(), 151u);
    // Answers do not free a place: the limit counts messages sent, not replies outstanding.
    for (std::size_t i = 0; i < 151; ++i) controller->requests[i].begun("r" + std::to_string(i), std::nullopt);
    scheduler.runUntilIdle();
    for (std::size_t i = 0; i < 151; ++i) kettle->extension()->requestCompleted("r" + std::to_string(i), {});
    scheduler.runUntilIdle();
    EXPECT_EQ(send(kettle, Value(152))->calls, 1);
    // Another extension is not held back, and five seconds later this one may send again.
    EXPECT_EQ(send(teapot, Value(1))->calls, 0);
    EXPECT_EQ(controller->requests.size(), 152u);
    scheduler.advance(5s);
    scheduler.advance(1ms);
    EXPECT_EQ(send(kettle, Value(153))->calls, 0);
    EXPECT_EQ(controller->requests.size(), 153u);
}

TEST_F(NativeMessagingFixture, AnUnknownExtensionOrAGoneControllerHearsNothingOrNothingAtAll) {
    ASSERT_TRUE(kettle);
    // An identifier no extension has: neither reply nor error, and no request.
    auto answer = std::make_shared<Answer>();
    controller->sendMessageToApplicationWithID(Value(1), "", outside::UUID::random(), [answer](std::optional<Value> reply, std::optional<outside::Error> error) {
        ++answer->calls;
        answer->reply = reply;
        answer->error = error;
    });
    EXPECT_EQ(answer->calls, 1);
    EXPECT_FALSE(answer->reply || answer->error);
    EXPECT_TRUE(controller->requests.empty());
    // The controller goes away before the application extension answers: the answer is dropped.
    auto late = send(kettle, Value(2));
    begin("orphan");
    auto extension = kettle->extension();
    kettle.reset();
    teapot.reset();
    controller.reset();
    extension->requestCompleted("orphan", {Value(Value::Dictionary{{"userInfo", Value(Value::Dictionary{{"message", Value(1)}})}})});
    scheduler.runUntilIdle();
    EXPECT_EQ(late->calls, 0);
}

// The engine's callbacks for a context of no extension of this controller.
TEST_F(NativeMessagingFixture, AnUnknownContextGetsTheGeneralError3586) {
    auto stranger = std::make_shared<outside::webengine::WebExtensionContext>(nullptr);
    outside::webengine::WebExtensionController engine;
    std::optional<outside::Error> messageError, portError;
    bool replied = false;
    controller->webExtensionControllerSendMessage(engine, Value(1), "com.example.Kettle", stranger,
                                                  [&](std::optional<Value> reply, std::optional<outside::Error> error) {
                                                      replied = !reply.has_value();
                                                      messageError = error;
                                                  });
    auto port = std::make_shared<outside::webengine::WebExtensionMessagePort>("com.example.Kettle", [](const Value&, auto done) { done(std::nullopt); });
    controller->webExtensionControllerConnectUsingMessagePort(engine, port, stranger, [&](std::optional<outside::Error> error) { portError = error; });
    EXPECT_TRUE(replied);
    for (const auto& error : {messageError, portError}) {
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(outside::desktop::kGeneralErrorDomain, 3586));
        EXPECT_TRUE(error->userInfo.empty());
    }
    EXPECT_TRUE(controller->requests.empty());
}

// The containing app's messages wait for the first port and go to it alone, in order; the
// extension's messages on a port reach the application extension, and replies come back on it.
TEST_F(NativeMessagingFixture, APortCarriesTheQueuedAppMessagesAndTheExtensionsRequests) {
    ASSERT_TRUE(kettle);
    controller->loadExtension(kettle->extension());
    controller->setExtensionIsEnabled(kettle->extension(), true);
    scheduler.runUntilIdle();
    ASSERT_TRUE(controller->extensionIsEnabled(kettle->extension()));
    kettle->messageReceivedFromContainingAppWithName("first", std::nullopt);
    kettle->messageReceivedFromContainingAppWithName("second", Value::Dictionary{{"cups", Value(2)}});
    struct Seen {
        std::vector<Value> messages;
    };
    auto makePort = [](std::shared_ptr<Seen> seen) {
        return std::make_shared<outside::webengine::WebExtensionMessagePort>("com.example.Whatever", [seen](const Value& message, auto done) {
            seen->messages.push_back(message);
            done(std::nullopt);
        });
    };
    auto firstSeen = std::make_shared<Seen>(), secondSeen = std::make_shared<Seen>();
    auto first = makePort(firstSeen);
    kettle->connectUsingMessagePort(first);
    auto second = makePort(secondSeen);
    kettle->connectUsingMessagePort(second);
    EXPECT_EQ(firstSeen->messages, (std::vector<Value>{Value(Value::Dictionary{{"name", Value("first")}}),
                                                       Value(Value::Dictionary{{"name", Value("second")},
                                                                               {"userInfo", Value(Value::Dictionary{{"cups", Value(2)}})}})}));
    EXPECT_TRUE(secondSeen->messages.empty());
    // Connected ports get the next one at once.
    kettle->messageReceivedFromContainingAppWithName("third", std::nullopt);
    EXPECT_EQ(firstSeen->messages.size(), 3u);
    EXPECT_EQ(secondSeen->messages.size(), 1u);
    // The extension's message on a port: a request; its reply goes back through that port only.
    first->receiveMessage(Value("ping"));
    scheduler.runUntilIdle();
    ASSERT_EQ(controller->requests.size(), 1u);
    begin("port-1");
    kettle->extension()->requestCompleted("port-1", {Value(Value::Dictionary{{"userInfo", Value(Value::Dictionary{{"message", Value("pong")}})}})});
    scheduler.runUntilIdle();
    EXPECT_EQ(firstSeen->messages.back(), Value("pong"));
    EXPECT_EQ(secondSeen->messages.size(), 1u);
    // A reply with an error is dropped.
    second->receiveMessage(Value("ping"));
    scheduler.runUntilIdle();
    begin("port-2");
    kettle->extension()->requestCancelled("port-2", outside::Error("com.example.KettleError", 1));
    scheduler.runUntilIdle();
    EXPECT_EQ(secondSeen->messages.size(), 1u);
    // Once every port is gone, the app's messages wait again.
    first->remoteDidDisconnect();
    EXPECT_TRUE(kettle->hasFirstNativeMessagePort());
    second->remoteDidDisconnect();
    EXPECT_FALSE(kettle->hasFirstNativeMessagePort());
    kettle->messageReceivedFromContainingAppWithName("fourth", std::nullopt);
    auto thirdSeen = std::make_shared<Seen>();
    kettle->connectUsingMessagePort(makePort(thirdSeen));
    EXPECT_EQ(thirdSeen->messages, (std::vector<Value>{Value(Value::Dictionary{{"name", Value("fourth")}})}));
}

}  // namespace
