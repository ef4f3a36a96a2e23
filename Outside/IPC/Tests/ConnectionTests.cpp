// Connections inside one process (a socket pair): typed calls, raw messages, interface
// checks, invalidation, and a peer that breaks the wire format.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Outside/Base/Coding.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/EventLoop.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/MessageCodec.h"
#include "Outside/IPC/Packet.h"
#include "Outside/IPC/SeqPacketSocket.h"
#include "Outside/IPC/Tests/Helpers/TestProtocol.h"
#include "Outside/IPC/Tests/IPCTestSupport.h"

namespace outside::ipc {
namespace {

using testing::Expectation;

class ConnectionPairTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto pair = Connection::makePair();
        ASSERT_TRUE(pair);
        client = pair->first;
        server = pair->second;
        auto table = std::make_shared<MethodTable>();
        table->on("echo:reply:", [](Invocation& i) { i.reply({i.arguments[0]}); })
            .on("notify:", [this](Invocation& i) {
                notified = i.arguments[0];
                calledOn = Connection::current();
                notifiedEvent.fulfill();
            })
            .on("dropReply:", [](Invocation&) {})
            .on("holdReply:", [this](Invocation& i) {
                std::lock_guard lock(heldMutex);
                heldReplies.push_back(i.reply);
            });
        server->setExportedInterface(testing::testProtocol());
        server->setExportedObject(table);
        server->setInvalidationHandler([this] { serverInvalidated.fulfill(); });
        client->setInvalidationHandler([this] { clientInvalidated.fulfill(); });
        server->resume();
        client->resume();
    }
    void TearDown() override {
        // Handlers refer to the fixture: wait until they have run.
        client->invalidate();
        server->invalidate();
        EXPECT_TRUE(clientInvalidated.wait());
        EXPECT_TRUE(serverInvalidated.wait());
    }

    Connection::Ptr client, server;
    // Reply blocks of "holdReply:" calls, kept unanswered until a test answers them.
    std::mutex heldMutex;
    std::vector<ReplyBlock> heldReplies;
    Value notified;
    Connection::Ptr calledOn;
    Expectation notifiedEvent, serverInvalidated, clientInvalidated;
};

TEST_F(ConnectionPairTest, RepliesOneWayCallsAndTheCurrentConnection) {
    Value::Array got;
    bool failed = false;
    client->synchronousRemoteObjectProxyWithErrorHandler([&](const Error&) { failed = true; })
        .call("echo:reply:", {Value("ping")}, [&](Value::Array args) { got = std::move(args); });
    ASSERT_FALSE(failed);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Value("ping"));

    client->remoteObjectProxy().call("notify:", {Value(7)});
    ASSERT_TRUE(notifiedEvent.wait());
    EXPECT_EQ(notified, Value(7));
    EXPECT_EQ(calledOn, server);
    EXPECT_EQ(Connection::current(), nullptr);
    EXPECT_EQ(server->processIdentifier(), ::getpid());

    Expectation asyncReply;
    client->remoteObjectProxyWithErrorHandler(nullptr).call("echo:reply:", {Value(1)}, [&](Value::Array args) {
        EXPECT_EQ(args.at(0), Value(1));
        asyncReply.fulfill();
    });
    EXPECT_TRUE(asyncReply.wait());
}

TEST_F(ConnectionPairTest, CallsOutsideTheExportedInterfaceAndForgottenRepliesEndInErrors) {
    struct Case {
        const char* selector;
        Value::Array arguments;
    };
    std::vector<Case> cases = {{"unknown:reply:", {}}, {"echo:reply:", {}}, {"echo:reply:", {Value(1), Value(2)}},
                               {"dropReply:", {}}};
    for (auto& c : cases) {
        std::optional<Error> error;
        bool replied = false;
        client->synchronousRemoteObjectProxyWithErrorHandler([&](const Error& e) { error = e; })
            .call(c.selector, c.arguments, [&](Value::Array) { replied = true; });
        EXPECT_FALSE(replied) << c.selector;
        ASSERT_TRUE(error) << c.selector;
        EXPECT_TRUE(isError(*error, ErrorCode::ReplyInvalid)) << error->debugDescription();
    }
    // The connection survives refused calls.
    bool replied = false;
    client->synchronousRemoteObjectProxyWithErrorHandler(nullptr).call("echo:reply:", {Value(1)},
                                                                      [&](Value::Array) { replied = true; });
    EXPECT_TRUE(replied);
}

TEST_F(ConnectionPairTest, TheRemoteInterfaceStopsMalformedCallsBeforeTheySend) {
    client->setRemoteObjectInterface(testing::testProtocol());
    std::optional<Error> error;
    client->synchronousRemoteObjectProxyWithErrorHandler([&](const Error& e) { error = e; })
        .call("notify:", {}, [](Value::Array) {});
    ASSERT_TRUE(error);
    EXPECT_TRUE(isError(*error, ErrorCode::ReplyInvalid));
}

TEST_F(ConnectionPairTest, AProxyConformsToTheProtocolsItsRemoteInterfaceAdopted) {
    Interface adopting("Adopting");
    adopting.adopt(*testing::testProtocol()).addMethod("extra:", 1, false);
    Interface otherArity("Other");
    otherArity.addMethod("notify:", 2, false);
    EXPECT_FALSE(client->remoteObjectProxy().conformsTo(*testing::testProtocol())) << "no remote interface";
    client->setRemoteObjectInterface(std::make_shared<Interface>(adopting));
    const auto proxy = client->remoteObjectProxy();
    EXPECT_TRUE(proxy.conformsTo(*testing::testProtocol()));
    EXPECT_TRUE(proxy.conformsTo(adopting));
    EXPECT_FALSE(proxy.conformsTo(otherArity));
    EXPECT_FALSE(RemoteProxy().conformsTo(*testing::testProtocol()));
}

TEST_F(ConnectionPairTest, RawMessagesGetRepliesMadeFromTheRequest) {
    server->setMessageHandler([](const Message& m) {
        Value reply(Value::Dictionary{{"msg", Value(m.body().find("msg")->asUInt64().value_or(0) + 1)}});
        EXPECT_TRUE(m.reply(reply));
    });
    auto reply = client->sendMessageWithReplySync(Value(Value::Dictionary{{"msg", Value(2u)}}));
    ASSERT_TRUE(reply) << reply.error().debugDescription();
    EXPECT_EQ(*reply->find("msg"), Value(3u));

    Expectation asyncReply;
    client->sendMessageWithReply(Value(Value::Dictionary{{"msg", Value(6u)}}), nullptr, [&](Result<Value> r) {
        EXPECT_TRUE(r);
        if (r) {
            EXPECT_EQ(*r->find("msg"), Value(7u));
        }
        asyncReply.fulfill();
    });
    EXPECT_TRUE(asyncReply.wait());
}

// A peer that takes a call or a raw message and does not answer it: the synchronous caller gets
// TimedOut once its timeout passed, the answer that comes later is dropped, and the next call
// on the connection gets its own reply.
TEST_F(ConnectionPairTest, SynchronousCallsThatThePeerNeverAnswersTimeOut) {
    constexpr auto shortTimeout = std::chrono::milliseconds(50);
    std::vector<Message> heldMessages;
    server->setMessageHandler([&](const Message& m) {
        const Value* hold = m.body().find("hold");
        if (hold && *hold == Value(true)) {
            std::lock_guard lock(heldMutex);
            heldMessages.push_back(m);
            return;
        }
        EXPECT_TRUE(m.reply(Value(Value::Dictionary{{"msg", *m.body().find("msg")}})));
    });
    struct Case {
        const char* name;
        std::function<std::optional<Error>()> unansweredCall;
        std::function<void()> answerLate;
    };
    std::vector<Case> cases = {
        {"typed call",
         [&]() -> std::optional<Error> {
             std::optional<Error> error;
             client->synchronousRemoteObjectProxyWithErrorHandler([&](const Error& e) { error = e; }, shortTimeout)
                 .call("holdReply:", {}, [](Value::Array) { ADD_FAILURE() << "the held call was answered"; });
             return error;
         },
         [&] {
             std::lock_guard lock(heldMutex);
             ASSERT_EQ(heldReplies.size(), 1u);
             heldReplies.back()({Value("late")});
             heldReplies.clear();
         }},
        {"raw message",
         [&]() -> std::optional<Error> {
             auto r = client->sendMessageWithReplySync(Value(Value::Dictionary{{"hold", Value(true)}}), shortTimeout);
             if (r) return std::nullopt;
             return r.error();
         },
         [&] {
             std::lock_guard lock(heldMutex);
             ASSERT_EQ(heldMessages.size(), 1u);
             EXPECT_TRUE(heldMessages.back().reply(Value(Value::Dictionary{{"msg", Value("late")}})));
             heldMessages.clear();
         }},
    };
    for (auto& c : cases) {
        auto error = c.unansweredCall();
        ASSERT_TRUE(error) << c.name << ": the call returned without an error";
        EXPECT_TRUE(isError(*error, ErrorCode::TimedOut)) << c.name << ": " << error->debugDescription();
        c.answerLate();
        // The late answer is not taken for the next call's reply, typed or raw.
        Value::Array got;
        client->synchronousRemoteObjectProxyWithErrorHandler([&](const Error& e) { ADD_FAILURE() << e.debugDescription(); })
            .call("echo:reply:", {Value("after")}, [&](Value::Array args) { got = std::move(args); });
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0], Value("after")) << c.name;
        auto raw = client->sendMessageWithReplySync(Value(Value::Dictionary{{"msg", Value(5u)}}));
        ASSERT_TRUE(raw) << c.name << ": " << raw.error().debugDescription();
        EXPECT_EQ(*raw->find("msg"), Value(5u)) << c.name;
    }
    EXPECT_FALSE(client->isInvalidated()) << "a late reply is no fault of the peer";
}

TEST_F(ConnectionPairTest, InvalidationReachesBothSidesAndFailsLaterCalls) {
    client->invalidate();
    ASSERT_TRUE(clientInvalidated.wait());
    ASSERT_TRUE(serverInvalidated.wait());
    EXPECT_TRUE(server->isInvalidated());
    std::optional<Error> error;
    client->synchronousRemoteObjectProxyWithErrorHandler([&](const Error& e) { error = e; })
        .call("echo:reply:", {Value(1)}, [](Value::Array) {});
    ASSERT_TRUE(error);
    EXPECT_TRUE(isError(*error, ErrorCode::Invalidated));
    auto raw = client->sendMessageWithReplySync(Value(Value::Dictionary{}));
    ASSERT_FALSE(raw);
    EXPECT_TRUE(isError(raw.error(), ErrorCode::Invalidated));
    EXPECT_EQ(clientInvalidated.count(), 1) << "the invalidation handler runs once";
}

TEST_F(ConnectionPairTest, LargeArgumentsArriveIntactBothWays) {
    // Long strings beside many short items: the parts of a large body that are written in
    // pieces must come out whole and in order.
    Data bytes(3u << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
    Value::Array items;
    for (int i = 0; i < 5000; ++i) items.emplace_back("item " + std::to_string(i));
    items.emplace_back(Data(16 * 1024, 1));
    items.emplace_back(Data(16 * 1024 - 1, 2));
    items.emplace_back(std::string(200000, 'x'));
    Value sent(Value::Dictionary{{"bytes", Value(bytes)}, {"items", Value(items)}});
    std::optional<Value> echoed;
    client->synchronousRemoteObjectProxyWithErrorHandler([](const Error& e) { ADD_FAILURE() << e.debugDescription(); })
        .call("echo:reply:", {sent}, [&](Value::Array reply) { echoed = reply.at(0); });
    ASSERT_TRUE(echoed);
    EXPECT_TRUE(*echoed == sent);
}

TEST_F(ConnectionPairTest, LargeBodiesOfChangingSizesStayIntactWhileTheirFilesAreWrittenAgain) {
    // Each side writes its large bodies into files it lends and writes again once they come
    // back: with the reply, or (for a one-way call and for a reply) given back by the reader.
    // Bodies of other sizes and contents follow one another through the same files, several
    // at once when calls overlap.
    auto bytes = [](std::size_t size, std::uint8_t seed) {
        Data d(size);
        for (std::size_t i = 0; i < size; ++i) d[i] = static_cast<std::uint8_t>(seed * 29 + i * 7 + (i >> 11));
        return d;
    };
    const std::size_t sizes[] = {1u << 20, 200000, 3u << 20, 70000, 1u << 20};
    auto proxy = client->synchronousRemoteObjectProxyWithErrorHandler(
        [](const Error& e) { ADD_FAILURE() << e.debugDescription(); });
    for (int round = 0; round < 15; ++round) {
        Data sent = bytes(sizes[round % 5], static_cast<std::uint8_t>(round));
        // A one-way call with a large body goes first, so its file is given back by a Release.
        client->remoteObjectProxy().call("notify:", {Value(bytes(sizes[(round + 2) % 5], 200))});
        std::optional<Value> echoed;
        proxy.call("echo:reply:", {Value(sent)}, [&](Value::Array reply) { echoed = reply.at(0); });
        ASSERT_TRUE(echoed) << round;
        ASSERT_TRUE(*echoed->asData() == sent) << round;
    }
    // Several calls at once: more bodies out than the files kept for them.
    std::vector<std::optional<Value>> replies(8);
    Expectation allReplied;
    std::atomic<int> left{8};
    for (int i = 0; i < 8; ++i) {
        client->remoteObjectProxy().call("echo:reply:", {Value(bytes(300000 + i, static_cast<std::uint8_t>(i)))},
                                         [&, i](Value::Array reply) {
                                             replies[i] = reply.at(0);
                                             if (--left == 0) allReplied.fulfill();
                                         });
    }
    ASSERT_TRUE(allReplied.wait());
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(replies[i] && *replies[i]->asData() == bytes(300000 + i, static_cast<std::uint8_t>(i))) << i;
}

// A peer's program is read once for its connection and remembered, but answered only for the
// process and the program it was read for: once the peer runs another program (exec keeps its
// pid and its pin) or has exited (its pid may be reused), the remembered path is not answered.
TEST(ConnectionPeerProgram, IsRememberedOnlyForTheProcessAndProgramItWasReadFor) {
    struct Case {
        const char* what;
        bool exec;
    };
    for (const Case& c : {Case{"the peer runs another program", true}, Case{"the peer exited", false}}) {
        SCOPED_TRACE(c.what);
        // The peer connects to this process, which accepts: its credentials are the peer's.
        OwnedFd listening(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(listening);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "lumora-peer-program-" + std::to_string(::getpid()) + (c.exec ? "-exec" : "-exit");
        std::memcpy(address.sun_path + 1, name.data(), name.size());  // an abstract name
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        ASSERT_EQ(::bind(listening.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
        ASSERT_EQ(::listen(listening.get(), 1), 0);
        int gate[2];
        ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            OwnedFd s(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
            if (::connect(s.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) ::_exit(1);
            char what = 0;
            if (::read(gate[0], &what, 1) != 1) ::_exit(1);
            if (what == 'e') ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(0);
        }
        ASSERT_GT(child, 0);
        ::close(gate[0]);
        OwnedFd accepted(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
        ASSERT_TRUE(accepted);
        auto connection = Connection::adopt(std::move(accepted));
        ASSERT_TRUE(connection) << connection.error().debugDescription();
        // The peer is a fork of this program.
        const auto self = std::filesystem::read_symlink("/proc/self/exe");
        auto first = (*connection)->peerExecutablePath();
        ASSERT_TRUE(first) << first.error().debugDescription();
        EXPECT_EQ(*first, self);
        auto again = (*connection)->peerExecutablePath();
        ASSERT_TRUE(again) << again.error().debugDescription();
        EXPECT_EQ(*again, self);

        EXPECT_EQ(::write(gate[1], c.exec ? "e" : "x", 1), 1);
        ::close(gate[1]);
        const std::string exe = "/proc/" + std::to_string(child) + "/exe";
        if (c.exec) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            std::error_code ec;
            while (std::filesystem::read_symlink(exe, ec) == self && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_NE(std::filesystem::read_symlink(exe, ec), self) << "the peer did not run another program";
        } else {
            ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        }
        auto after = (*connection)->peerExecutablePath();
        EXPECT_FALSE(after) << "the remembered program was answered: " << after->string();
        if (!after) {
            EXPECT_TRUE(isError(after.error(), c.exec ? ErrorCode::NotEntitled : ErrorCode::Interrupted))
                << after.error().debugDescription();
        }
        if (c.exec) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        (*connection)->invalidate();
    }
}

TEST(ConnectionRequestOrder, ARequestThatRunsLongHoldsUpNeitherOtherConnectionsNorTheOrderOfItsOwn) {
    // A request runs on the thread that read it, which keeps leading the loop unless the
    // request runs long: then another thread takes the loop over, so a handler that takes its
    // time leaves other connections served, and the requests that come behind it on its
    // connection still run after it, in order, on the connection's queue.
    auto interface = Interface::make("Order");
    interface->addMethod("hold:", 1, false);
    interface->addMethod("note:", 1, false);
    interface->addMethod("echo:reply:", 1, true);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex mutex;
    std::vector<std::int64_t> order;
    std::vector<Connection::Ptr> ranOn;
    Expectation holding, noted;
    auto table = std::make_shared<MethodTable>();
    table->on("hold:", [&](Invocation& i) {
             holding.fulfill();
             released.wait_for(std::chrono::seconds(20));
             std::lock_guard lock(mutex);
             order.push_back(*i.arguments[0].asInt64());
         })
        .on("note:", [&](Invocation& i) {
            {
                std::lock_guard lock(mutex);
                order.push_back(*i.arguments[0].asInt64());
                ranOn.push_back(Connection::current());
            }
            noted.fulfill();
        })
        .on("echo:reply:", [](Invocation& i) { i.reply(std::move(i.arguments)); });
    auto makeServed = [&] {
        auto pair = Connection::makePair();
        EXPECT_TRUE(pair);
        pair->second->setExportedInterface(interface);
        pair->second->setExportedObject(table);
        pair->second->resume();
        pair->first->resume();
        return *pair;
    };
    auto [busyClient, busyServer] = makeServed();
    auto [otherClient, otherServer] = makeServed();

    busyClient->remoteObjectProxy().call("hold:", {Value(0)});
    ASSERT_TRUE(holding.wait());
    constexpr int kNotes = 50;
    for (int n = 1; n <= kNotes; ++n) busyClient->remoteObjectProxy().call("note:", {Value(n)});
    bool echoed = false;
    otherClient->synchronousRemoteObjectProxyWithErrorHandler([](const Error& e) { ADD_FAILURE() << e.debugDescription(); })
        .call("echo:reply:", {Value(1)}, [&](Value::Array) { echoed = true; });
    EXPECT_TRUE(echoed) << "another connection is served while a request runs long";
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(order.empty()) << "nothing overtakes the request that runs";
    }
    release.set_value();
    ASSERT_TRUE(noted.wait(kNotes));
    std::vector<std::int64_t> expected;
    for (int n = 0; n <= kNotes; ++n) expected.push_back(n);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(order, expected);
        for (const auto& c : ranOn) EXPECT_EQ(c, busyServer);
    }
    for (auto& c : {busyClient, busyServer, otherClient, otherServer}) c->invalidate();
}

TEST(ConnectionReadAlone, AQuickSeriesIsReadAloneWithoutHoldingAnythingUp) {
    // Calls that come in a quick series are read alone on both sides (the service's thread
    // waits on the one connection, the caller keeps the socket between calls). Nothing that
    // comes meanwhile may wait for ever: a call back from the request, a reply the request
    // itself waits for, a message between two calls, and the caller going away.
    auto interface = Interface::make("Alone");
    for (const char* selector : {"echo:reply:", "askBack:reply:", "awaitReply:reply:"}) interface->addMethod(selector, 1, true);
    auto ask = [](std::uint64_t n) { return Value(Value::Dictionary{{"msg", Value(n)}}); };
    auto table = std::make_shared<MethodTable>();
    table->on("echo:reply:", [](Invocation& i) { i.reply(std::move(i.arguments)); })
        .on("askBack:reply:", [&](Invocation& i) {
            // A synchronous call on the very connection the request came on.
            auto answer = Connection::current()->sendMessageWithReplySync(ask(*i.arguments[0].asUInt64()));
            i.reply({answer ? *answer->find("msg") : Value()});
        })
        .on("awaitReply:reply:", [&](Invocation& i) {
            // The reply comes on this connection while its request still runs.
            std::promise<Value> answer;
            Connection::current()->sendMessageWithReply(ask(*i.arguments[0].asUInt64()), dispatch::Queue::global(),
                                                        [&](Result<Value> r) { answer.set_value(r ? *r->find("msg") : Value()); });
            auto got = answer.get_future();
            i.reply({got.wait_for(std::chrono::seconds(20)) == std::future_status::ready ? got.get() : Value()});
        });
    auto pair = Connection::makePair();
    ASSERT_TRUE(pair);
    auto [client, server] = *pair;
    Expectation messaged, serverGone;
    client->setMessageHandler([&](const Message& m) {
        if (m.expectsReply()) {
            EXPECT_TRUE(m.reply(Value(Value::Dictionary{{"msg", Value(*m.body().find("msg")->asUInt64() + 1)}})));
        } else {
            messaged.fulfill();
        }
    });
    server->setExportedInterface(interface);
    server->setExportedObject(table);
    server->setInvalidationHandler([&] { serverGone.fulfill(); });
    server->resume();
    client->resume();
    auto proxy = client->synchronousRemoteObjectProxyWithErrorHandler([](const Error& e) { ADD_FAILURE() << e.debugDescription(); });
    auto call = [&](const char* selector, std::uint64_t n) {
        Value got;
        proxy.call(selector, {Value(n)}, [&](Value::Array a) { got = a.empty() ? Value() : a[0]; });
        return got;
    };
    for (std::uint64_t n = 0; n < 20; ++n) EXPECT_EQ(call("echo:reply:", n), Value(n));
    EXPECT_EQ(call("askBack:reply:", 5), Value(6u));
    EXPECT_EQ(call("echo:reply:", 1), Value(1u));
    EXPECT_EQ(call("awaitReply:reply:", 7), Value(8u));
    EXPECT_EQ(call("echo:reply:", 2), Value(2u));
    ASSERT_TRUE(server->sendMessage(ask(9)));
    EXPECT_TRUE(messaged.wait()) << "a message between two calls of a series is delivered";
    EXPECT_EQ(call("echo:reply:", 3), Value(3u));
    client->invalidate();
    EXPECT_TRUE(serverGone.wait()) << "the service learns that the caller went";
    server->invalidate();
}

// Synchronous callers on several threads at once: whoever reads hands each reply to the
// caller that waits for it (on its own stack), and every caller gets its own answer.
TEST_F(ConnectionPairTest, SynchronousCallersOnManyThreadsEachGetTheirOwnReply) {
    constexpr int kThreads = 6;
    constexpr int kCalls = 150;
    std::atomic<int> wrong{0}, failed{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                const std::int64_t mine = t * 100000 + i;
                std::optional<std::int64_t> got;
                client->synchronousRemoteObjectProxyWithErrorHandler([&](const Error&) { ++failed; })
                    .call("echo:reply:", {Value(mine)}, [&](Value::Array args) {
                        if (args.size() == 1) got = args[0].asInt64();
                    });
                if (got != mine) ++wrong;
            }
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ConnectionPairTest, PendingRepliesFailWhenThePeerGoes) {
    Expectation waiting, failed;
    auto table = std::make_shared<MethodTable>();
    ReplyBlock held;
    table->on("echo:reply:", [&](Invocation& i) {
        held = i.reply;  // keep the call unanswered
        waiting.fulfill();
    });
    server->setExportedObject(table);
    client->remoteObjectProxyWithErrorHandler([&](const Error& e) {
        EXPECT_TRUE(isError(e, ErrorCode::Invalidated)) << e.debugDescription();
        failed.fulfill();
    }).call("echo:reply:", {Value(1)}, [](Value::Array) { ADD_FAILURE() << "no reply expected"; });
    ASSERT_TRUE(waiting.wait());
    server->invalidate();
    EXPECT_TRUE(failed.wait());
    held = ReplyBlock();
}

// Callers of asynchronous calls go on in their completions: each issues the next call from
// the one before, replies and errors mixed. Every completion runs once, the right one of the
// two, on the queue the connection was given before it resumed; a connection never resumed
// answers its calls there too.
TEST(ConnectionChainedCalls, EachCompletionRunsOnceOnTheConnectionsQueueAndIssuesTheNext) {
    auto pair = Connection::makePair();
    ASSERT_TRUE(pair);
    Connection::Ptr client = pair->first;
    Connection::Ptr server = pair->second;
    auto table = std::make_shared<MethodTable>();
    table->on("echo:reply:", [](Invocation& i) { i.reply({i.arguments[0]}); }).on("dropReply:", [](Invocation&) {});
    server->setExportedInterface(testing::testProtocol());
    server->setExportedObject(table);
    auto queue = dispatch::Queue::makeSerial("com.zantic.test.chained");
    client->setQueue(queue);
    server->resume();
    client->resume();

    struct Case {
        const char* selector;
        bool replies;
    };
    const std::vector<Case> cases = {{"echo:reply:", true}, {"dropReply:", false}, {"unknown:reply:", false}};
    constexpr int kCalls = 12;
    struct Seen {
        int replies = 0;
        int errors = 0;
        bool onQueue = true;
        bool current = true;
        bool rightKind = true;
        bool rightValue = true;
    };
    std::vector<Seen> seen(kCalls);
    Expectation done;
    std::function<void(int)> issue = [&](int n) {
        const Case& c = cases[std::size_t(n) % cases.size()];
        auto note = [&, n, c](bool replied) {
            Seen& s = seen[std::size_t(n)];
            ++(replied ? s.replies : s.errors);
            s.onQueue = queue->isCurrent();
            s.current = Connection::current() == client;
            s.rightKind = replied == c.replies;
            if (n + 1 < kCalls) {
                issue(n + 1);
            } else {
                done.fulfill();
            }
        };
        Value::Array arguments;
        if (std::string_view(c.selector) != "dropReply:") arguments.emplace_back(n);
        client
            ->remoteObjectProxyWithErrorHandler([note, &seen, n](const Error& e) {
                if (!isError(e, ErrorCode::ReplyInvalid)) seen[std::size_t(n)].rightValue = false;
                note(false);
            })
            .call(c.selector, std::move(arguments), [note, &seen, n](Value::Array args) {
                if (args.size() != 1 || args[0] != Value(n)) seen[std::size_t(n)].rightValue = false;
                note(true);
            });
    };
    issue(0);
    ASSERT_TRUE(done.wait());
    // Nothing runs twice after the last: one more round trip drains whatever could still come.
    client->synchronousRemoteObjectProxyWithErrorHandler(nullptr).call("echo:reply:", {Value(0)}, [](Value::Array) {});
    queue->sync([] {});
    for (int n = 0; n < kCalls; ++n) {
        const Seen& s = seen[std::size_t(n)];
        SCOPED_TRACE(cases[std::size_t(n) % cases.size()].selector);
        EXPECT_EQ(s.replies + s.errors, 1) << n;
        EXPECT_TRUE(s.onQueue) << n;
        EXPECT_TRUE(s.current) << n;
        EXPECT_TRUE(s.rightKind) << n;
        EXPECT_TRUE(s.rightValue) << n;
    }
    client->invalidate();
    server->invalidate();

    // Never resumed: the call fails, on the queue it was given all the same.
    auto idle = Connection::makePair();
    ASSERT_TRUE(idle);
    auto idleQueue = dispatch::Queue::makeSerial("com.zantic.test.chained.idle");
    idle->first->setQueue(idleQueue);
    Expectation failed;
    bool failedOnQueue = false;
    idle->first->remoteObjectProxyWithErrorHandler([&](const Error& e) {
        EXPECT_TRUE(isError(e, ErrorCode::Invalidated)) << e.debugDescription();
        failedOnQueue = idleQueue->isCurrent();
        failed.fulfill();
    }).call("echo:reply:", {Value(1)}, [](Value::Array) { ADD_FAILURE() << "no reply expected"; });
    ASSERT_TRUE(failed.wait());
    idleQueue->sync([] {});
    EXPECT_TRUE(failedOnQueue);
    idle->first->invalidate();
    idle->second->invalidate();
}

// A raw socket stands in for a hostile peer.
class HostilePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto pair = SeqPacketSocket::pair();
        ASSERT_TRUE(pair);
        raw = std::move(pair->first);
        auto adopted = Connection::adopt(pair->second.release());
        ASSERT_TRUE(adopted);
        victim = *adopted;
        delivered = std::make_shared<Expectation>();
        invalidated = std::make_shared<Expectation>();
        victim->setMessageHandler([d = delivered](const Message&) { d->fulfill(); });
        victim->setInvalidationHandler([i = invalidated] { i->fulfill(); });
        victim->resume();
    }
    void TearDown() override { victim->invalidate(); }

    // The serial of the next request the peer receives (0 when none comes).
    std::uint64_t receiveRequest() {
        auto received = raw.receive(kMaxPacketSize, kMaxDescriptors + 1);
        if (!received || received->endOfStream) return 0;
        auto request = decodeMessage(received->bytes, std::move(received->fds));
        return request ? request->header.serial : 0;
    }
    // Sends a reply (with `replyTo`) carrying `replyTo` as its one argument, or, for 0, a raw message.
    void sendFromPeer(std::uint64_t replyTo) {
        PacketHeader h;
        h.type = replyTo ? PacketType::Reply : PacketType::Message;
        h.serial = ++peerSerial;
        h.replyTo = replyTo;
        auto body = replyTo ? Value(Value::Dictionary{{"args", Value(Value::Array{Value(replyTo)})}})
                            : Value(Value::Dictionary{{"msg", Value(h.serial)}});
        auto packet = encodeMessage(h, body);
        ASSERT_TRUE(packet);
        std::span<const std::uint8_t> pieces[] = {packet->header, packet->inlineBody};
        ASSERT_TRUE(raw.send(std::span<const std::span<const std::uint8_t>>(pieces)));
    }
    // A synchronous call on another thread; its result is the reply's argument or the error.
    std::future<Result<std::uint64_t>> callSynchronously(std::string selector) {
        return std::async(std::launch::async, [this, selector] {
            Result<std::uint64_t> out = makeError(ErrorCode::ReplyInvalid, "no reply");
            victim->synchronousRemoteObjectProxyWithErrorHandler([&](const Error& e) { out = e; })
                .call(selector, {}, [&](Value::Array reply) { out = *reply.at(0).asUInt64(); });
            return out;
        });
    }

    // Declared after a test's pending calls: a failed assertion then ends them rather than
    // waiting for them for ever.
    struct InvalidateAtExit {
        Connection::Ptr connection;
        ~InvalidateAtExit() { connection->invalidate(); }
    };

    SeqPacketSocket raw;
    std::uint64_t peerSerial = 0;
    Connection::Ptr victim;
    std::shared_ptr<Expectation> delivered, invalidated;
};

TEST_F(HostilePeerTest, PacketsThatBreakTheFormatCloseTheConnection) {
    auto body = *cbor::encode(Value(Value::Dictionary{{"msg", Value(1u)}}));
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>()> make;
        bool withDescriptor = false;
    };
    auto packet = [&](PacketType type, std::span<const std::uint8_t> b, std::uint8_t descriptors = 0) {
        PacketHeader h;
        h.type = type;
        h.serial = 1;
        h.descriptorCount = descriptors;
        h.bodyLength = b.size();
        auto head = encodeHeader(h);
        std::vector<std::uint8_t> out(head.begin(), head.end());
        out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    std::vector<Case> cases = {
        {"garbage", [] { return std::vector<std::uint8_t>(40, 0xEE); }},
        {"truncated CBOR", [&] { return packet(PacketType::Message, std::span(body).first(body.size() - 1)); }},
        {"descriptor where none is expected", [&] { return packet(PacketType::Message, body); }, true},
        {"oversized packet", [] { return std::vector<std::uint8_t>(kMaxPacketSize + 100, 0); }},
    };
    for (auto& c : cases) {
        TearDown();
        SetUp();
        auto bytes = c.make();
        int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        std::vector<int> fds;
        if (c.withDescriptor) fds.push_back(devNull);
        ASSERT_TRUE(raw.send(bytes, fds)) << c.name;
        ::close(devNull);
        EXPECT_TRUE(invalidated->wait()) << c.name;
        EXPECT_EQ(delivered->count(), 0) << c.name;
        auto end = raw.receive(64, 1);
        ASSERT_TRUE(end);
        EXPECT_TRUE(end->endOfStream) << c.name;
    }
}

TEST_F(HostilePeerTest, AWellFormedPacketFromTheSamePeerIsDelivered) {
    auto body = *cbor::encode(Value(Value::Dictionary{{"msg", Value(1u)}}));
    PacketHeader h;
    h.type = PacketType::Message;
    h.serial = 1;
    h.bodyLength = body.size();
    auto head = encodeHeader(h);
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), body.begin(), body.end());
    ASSERT_TRUE(raw.send(bytes));
    EXPECT_TRUE(delivered->wait());
}

TEST_F(HostilePeerTest, ASynchronousCallReadsItsOwnReplyAndPassesTheOthersOn) {
    // The loop thread is kept busy: only a caller that reads for itself gets its reply.
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    OwnedFd loopBlockRead(p[0]), loopBlockWrite(p[1]);
    Expectation loopBlocked, releaseLoop, syncReturned, asyncReplied;
    EventLoop::shared().add(loopBlockRead.get(), [&] {
        char c;
        (void)!::read(loopBlockRead.get(), &c, 1);
        loopBlocked.fulfill();
        releaseLoop.wait();
    });
    ASSERT_EQ(::write(loopBlockWrite.get(), "x", 1), 1);
    ASSERT_TRUE(loopBlocked.wait());

    // The peer answers the asynchronous call first, then the synchronous one, each with its
    // request's serial.
    std::thread peer([&] {
        std::vector<std::uint64_t> serials;
        for (int i = 0; i < 2; ++i) {
            auto received = raw.receive(kMaxPacketSize, kMaxDescriptors + 1);
            if (!received) break;
            auto request = decodeMessage(received->bytes, std::move(received->fds));
            if (request) serials.push_back(request->header.serial);
        }
        std::uint64_t serial = 1;
        for (std::uint64_t replyTo : serials) {
            PacketHeader h;
            h.type = PacketType::Reply;
            h.serial = serial++;
            h.replyTo = replyTo;
            auto reply = encodeMessage(h, Value(Value::Dictionary{{"args", Value(Value::Array{Value(replyTo)})}}));
            std::span<const std::uint8_t> pieces[] = {reply->header, reply->inlineBody};
            (void)raw.send(std::span<const std::span<const std::uint8_t>>(pieces));
        }
        // Released whatever happens, so that a caller that waits for the loop fails the test
        // rather than hanging it.
        if (!syncReturned.wait(1, std::chrono::seconds(10))) ADD_FAILURE() << "the synchronous call waited for the loop";
        releaseLoop.fulfill();
    });

    std::optional<std::uint64_t> asyncSerial, syncSerial;
    std::thread::id asyncThread, syncThread;
    victim->remoteObjectProxyWithErrorHandler([](const Error& e) { ADD_FAILURE() << e.debugDescription(); })
        .call("first:", {}, [&](Value::Array reply) {
            asyncSerial = reply.at(0).asUInt64();
            asyncThread = std::this_thread::get_id();
            asyncReplied.fulfill();
        });
    victim->synchronousRemoteObjectProxyWithErrorHandler([](const Error& e) { ADD_FAILURE() << e.debugDescription(); })
        .call("second:", {}, [&](Value::Array reply) {
            syncSerial = reply.at(0).asUInt64();
            syncThread = std::this_thread::get_id();
        });
    syncReturned.fulfill();
    peer.join();
    EventLoop::shared().remove(loopBlockRead.get());

    EXPECT_EQ(syncSerial, std::optional<std::uint64_t>(2));
    EXPECT_EQ(syncThread, std::this_thread::get_id());
    ASSERT_TRUE(asyncReplied.wait());
    EXPECT_EQ(asyncSerial, std::optional<std::uint64_t>(1));
    EXPECT_NE(asyncThread, std::this_thread::get_id());  // on the connection's queue
}

TEST_F(HostilePeerTest, TheReadingPassesBetweenCallersAndTheLoopWithoutLosingAPacket) {
    // Two synchronous callers wait at once, so one of them reads for both; around their
    // replies the peer sends messages nobody asked for, the last right behind the reply that
    // lets the reading caller go.
    std::future<Result<std::uint64_t>> first, second, third;
    InvalidateAtExit ending{victim};
    first = callSynchronously("first:");
    std::uint64_t a = receiveRequest();
    second = callSynchronously("second:");
    std::uint64_t b = receiveRequest();
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    sendFromPeer(0);
    sendFromPeer(b);
    sendFromPeer(a);
    sendFromPeer(0);
    ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto firstReply = first.get(), secondReply = second.get();
    ASSERT_TRUE(firstReply);
    ASSERT_TRUE(secondReply);
    EXPECT_EQ(*firstReply, a);
    EXPECT_EQ(*secondReply, b);
    EXPECT_TRUE(delivered->wait(2));

    // No caller waits now: the loop reads what comes, and later callers read for themselves
    // again, each reply followed at once by a message.
    sendFromPeer(0);
    EXPECT_TRUE(delivered->wait(3));
    for (int round = 1; round <= 8; ++round) {
        third = callSynchronously("third:");
        std::uint64_t c = receiveRequest();
        sendFromPeer(c);
        sendFromPeer(0);
        auto thirdReply = third.get();
        ASSERT_TRUE(thirdReply);
        EXPECT_EQ(*thirdReply, c);
        EXPECT_TRUE(delivered->wait(3 + round)) << round;
    }
}

TEST_F(HostilePeerTest, ACallerReadingForItselfLearnsThatThePeerWentAway) {
    // The peer answers one of two waiting callers and goes, or the connection is invalidated
    // here while the callers wait in the middle of their reads.
    for (bool peerDies : {true, false}) {
        TearDown();
        SetUp();
        std::future<Result<std::uint64_t>> first, second;
        InvalidateAtExit ending{victim};
        first = callSynchronously("first:");
        std::uint64_t a = receiveRequest();
        second = callSynchronously("second:");
        std::uint64_t b = receiveRequest();
        ASSERT_NE(b, 0u);
        sendFromPeer(b);
        ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        auto secondReply = second.get();
        ASSERT_TRUE(secondReply);
        EXPECT_EQ(*secondReply, b);
        if (peerDies) {
            raw = SeqPacketSocket();
        } else {
            victim->invalidate();
        }
        ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready) << peerDies;
        auto firstReply = first.get();
        ASSERT_FALSE(firstReply) << a;
        EXPECT_TRUE(isError(firstReply.error(), ErrorCode::Invalidated)) << firstReply.error().debugDescription();
        EXPECT_TRUE(invalidated->wait()) << peerDies;
    }
}

}  // namespace
}  // namespace outside::ipc
