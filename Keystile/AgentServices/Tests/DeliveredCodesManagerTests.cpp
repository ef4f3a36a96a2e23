// The app's end of a stream of delivered codes against an agent the test plays: what a push
// that does not decode, an agent that goes away and a reader that gives up do to the stream.
#include <gtest/gtest.h>

#include <mutex>

#include "Keystile/AgentServices/HZAgentVerificationCodesServiceProtocol.h"
#include "Keystile/AgentServices/HZDeliveredVerificationCodesManager.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Testing/LocalServiceDirectory.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using Manager = HZDeliveredVerificationCodesManager;
using outside::Value;
namespace sel = HZVerificationCodesSelector;
// An upper limit in real time for each wait. A wait ends as soon as its condition holds, so the
// full length is spent only when a test fails.
constexpr auto kWait = std::chrono::seconds(20);

// Accepts every registration and keeps the registering app's connection.
struct PlayedAgent : outside::ipc::ListenerDelegate {
    // Equips each new connection with the method table and both interfaces before resume(), so
    // that the first incoming message finds them in place.
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& connection) override {
        auto table = std::make_shared<outside::ipc::MethodTable>();
        table->on(std::string(sel::registerForOneTimeCodesStream), [this](outside::ipc::Invocation& i) {
            {
                std::lock_guard guard(mutex);
                // The connection the call came in on is taken inside the handler, while that call
                // is the current one. A second registration replaces the first, so pushes go to
                // the newest stream.
                app = outside::ipc::Connection::current();
            }
            // A single null value is the reply that means no error, the same form
            // answeredWithoutError() looks for.
            i.reply({Value()});
        });
        connection->setExportedInterface(HZAgentVerificationCodesServiceProtocol());
        connection->setExportedObject(table);
        connection->setRemoteObjectInterface(HZAgentDeliveredVerificationCodesClientProtocol());
        connection->resume();
        return true;
    }
    // Returns a copy of the pointer taken under the lock, as the handler may run on another thread
    // than the test. Null until an app has registered.
    outside::ipc::Connection::Ptr registered() {
        std::lock_guard guard(mutex);
        return app;
    }
    std::mutex mutex;
    outside::ipc::Connection::Ptr app;
};

// Plays both ends in one process: `agent` is the service side, while `stream` and `reader` are the
// app's side. The tests push through the agent's connection and then wait on `codes` and `ending`.
class DeliveredCodesManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = outside::ipc::Listener::startForService(std::string(HZAgentVerificationCodesServiceName), agent);
        ASSERT_TRUE(started) << started.error().debugDescription();
        listener = *started;
        openStream();
    }
    // Registers a stream and reads it into `codes` until it ends.
    void openStream() {
        // Both are reset first so that a test can open a second stream; a leftover ending would
        // satisfy the next wait at once.
        codes.clear();
        ending.reset();
        std::optional<outside::Result<Manager::Codes>> registered;
        Manager().oneTimeCodes(600, nullptr, [&](outside::Result<Manager::Codes> r) { registered = std::move(r); });
        ASSERT_TRUE(clock.runUntilRealtime([&] { return registered.has_value(); }, kWait));
        ASSERT_TRUE(*registered) << registered->error().debugDescription();
        // The first star opens the optional that the callback filled, the second the result inside
        // it. The codes are moved into the fixture so that they outlive this method.
        stream.emplace(std::move(**registered));
        reader = stream->consume(
            outside::dispatch::Queue::main(), [this](HZVerificationCode code) { codes.push_back(std::move(code)); },
            [this](std::optional<outside::Error> error) { ending.emplace(std::move(error)); });
        ASSERT_TRUE(agent->registered());
    }
    // Also runs when SetUp stopped early, hence the checks: no app may have registered, and the
    // listener may never have started.
    void TearDown() override {
        if (auto app = agent->registered()) app->invalidate();
        if (listener) listener->invalidate();
    }

    // Calls the app as the agent does (by default with a code's bytes); the app's reply.
    Value::Array push(outside::Data bytes) { return call(sel::receiveRawCode, {Value(std::move(bytes))}); }
    // Needs a registered app, since the connection is used without a check. It waits for the reply
    // before returning, so calls made one after another reach the app one at a time.
    Value::Array call(std::string_view selector, Value::Array arguments) {
        std::optional<Value::Array> reply;
        agent->registered()->remoteObjectProxy().call(std::string(selector), std::move(arguments),
                                                      [&](Value::Array r) { reply = std::move(r); });
        EXPECT_TRUE(clock.runUntilRealtime([&] { return reply.has_value(); }, kWait));
        // Without a reply the caller gets an error value instead of an empty array, because
        // answeredWithoutError() would take an empty array as success.
        return reply.value_or(Value::Array{Value(outside::Error("no reply", 0))});
    }

    // Members are destroyed in reverse order, so the reader, stream and listener go before the
    // service directory, and that goes before the temporary directory whose path it was given.
    outside::testing::TemporaryDirectory dir;
    outside::testing::LocalServiceDirectory services{dir.path()};
    outside::dispatch::TestScheduler clock;
    std::shared_ptr<PlayedAgent> agent = std::make_shared<PlayedAgent>();
    outside::ipc::Listener::Ptr listener;
    std::optional<Manager::Codes> stream;
    outside::Subscription reader;
    std::vector<HZVerificationCode> codes;
    // Set when the stream ended: with its error, or none.
    std::optional<std::optional<outside::Error>> ending;
};

bool answeredWithoutError(const Value::Array& reply) { return reply.empty() || reply.front().isNull(); }

TEST_F(DeliveredCodesManagerTest, ThePushThatEndsTheStreamIsAnsweredWithoutErrorAndCodesBeforeItAreRead) {
    // Decoding fails at the first check: there is no "id", so the numeric "code" is never looked
    // at.
    const std::string garbage = "{\"code\": 7}";
    const struct {
        const char* what;
        std::string_view selector;
        Value::Array arguments;
        bool endsWithError;
    } cases[] = {
        {"the agent's disconnect", sel::performDisconnect, {}, false},
        {"a code that does not decode", sel::receiveRawCode, {Value(outside::Data(garbage.begin(), garbage.end()))}, true},
    };
    for (const auto& c : cases) {
        // The first case uses the stream SetUp opened. That case ends it, so the second case finds
        // `ending` set and registers anew.
        if (ending) openStream();
        const HZVerificationCode first("123456", outside::Date{1}, std::nullopt, {}, outside::UUID::random());
        EXPECT_TRUE(answeredWithoutError(push(*first.encoded()))) << c.what;
        EXPECT_TRUE(answeredWithoutError(call(c.selector, c.arguments))) << c.what;
        ASSERT_TRUE(clock.runUntilRealtime([&] { return ending.has_value(); }, kWait)) << c.what;
        // The outer optional says that the stream ended, the inner one whether it ended with an
        // error: the disconnect leaves the inner one empty, the undecodable code fills it.
        EXPECT_EQ(ending->has_value(), c.endsWithError) << c.what;
        // The decoding error itself, not one of the service's.
        if (*ending) EXPECT_FALSE(Manager::VerificationError::from(**ending)) << (*ending)->debugDescription();
        // Comparing the whole list shows both that the code before the ending was delivered and
        // that nothing was added after it.
        EXPECT_EQ(codes, std::vector<HZVerificationCode>{first}) << c.what;
    }
}

TEST_F(DeliveredCodesManagerTest, AnAgentThatGoesAwayEndsTheStreamAsInterrupted) {
    const HZVerificationCode first("123456", outside::Date{1}, std::nullopt, {}, outside::UUID::random());
    EXPECT_TRUE(answeredWithoutError(push(*first.encoded())));
    // Only the agent's end is closed, with no performDisconnect before it; that difference makes
    // this ending an error where an announced disconnect has none.
    agent->registered()->invalidate();
    ASSERT_TRUE(clock.runUntilRealtime([&] { return ending.has_value(); }, kWait));
    ASSERT_TRUE(*ending);
    EXPECT_TRUE(Manager::VerificationError::matches(Manager::VerificationError::failed, **ending));
    EXPECT_EQ((*ending)->failureReason(), std::optional<std::string>("The connection was interrupted."));
    // What came before the ending is still read.
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0], first);
}

TEST_F(DeliveredCodesManagerTest, AReaderThatGivesUpClosesTheStreamsConnection) {
    // Cancelling the subscription is the only step on the app's side; `stream` itself stays in the
    // fixture, so the closing has to follow from the cancel.
    reader.cancel();
    // The agent's next push finds nobody at the other end.
    std::optional<std::optional<outside::Error>> answer;
    // Exactly one of two outcomes is wanted: the error handler stores an error, the reply handler
    // an engaged but empty inner optional. emplace(std::nullopt) matters there, because assigning
    // nullopt would clear the outer optional and the wait would never see the reply.
    agent->registered()
        ->remoteObjectProxyWithErrorHandler([&](const outside::Error& error) { answer.emplace(error); })
        .call(std::string(sel::receivePing), {}, [&](Value::Array) { answer.emplace(std::nullopt); });
    ASSERT_TRUE(clock.runUntilRealtime([&] { return answer.has_value(); }, kWait));
    // Tests the inner optional: true means the error handler ran, false that somebody still
    // answered the ping.
    EXPECT_TRUE(*answer);
}

}  // namespace
