#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <future>
#include <mutex>

#include "Cloakwise/IPCMessage.h"
#include "Cloakwise/_IPCSend.h"
#include "Cloakwise/SharedMemory.h"
#include "Outside/Base/Coding.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using namespace Cloakwise;
using outside::Value;
using A = Value::Array;

Value message(std::uint64_t number, std::optional<A> args) {
    Value::Dictionary d{{"msg", Value(number)}};
    if (args) d.emplace("args", Value(std::move(*args)));
    return Value(std::move(d));
}

TEST(IPCMessage, MessagesWithoutArgumentsHaveNoArgsEntry) {
    Value status = IPC::serialize<IPC::GetStatus>();
    EXPECT_EQ(status, message(2, std::nullopt));
    EXPECT_TRUE(IPC::decode<IPC::GetStatus>(status));
    Value reply = IPC::serializeReply<IPC::SetServerEndpointReply>();
    EXPECT_EQ(reply, message(1, std::nullopt));
    EXPECT_TRUE(IPC::decode<IPC::SetServerEndpointReply>(reply));
}

TEST(IPCMessage, RoundTripsEveryArgumentKind) {
    std::vector<std::int32_t> pids = {1, -1, INT32_MAX, INT32_MIN};
    std::vector<ListStatus> statuses = {{Backend::RemoteList::QUERY_PARAM, 12, "AAAAAAAAAAAAAAAAAAA=", 1.5},
                                        {Backend::RemoteList::RESOURCE_MONITOR_URLS, 0, "", 0.0}};
    Value wire = IPC::serializeReply<IPC::GetStatusReply>(pids, statuses, ServerEndpoint::Staging);
    // Through the bytes the transport carries, too.
    auto bytes = outside::cbor::encode(wire);
    ASSERT_TRUE(bytes);
    auto received = outside::cbor::decode(*bytes);
    ASSERT_TRUE(received);
    auto reply = IPC::decode<IPC::GetStatusReply>(*received);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->get<0>(), pids);
    EXPECT_EQ(reply->get<1>(), statuses);
    EXPECT_EQ(reply->get<2>(), ServerEndpoint::Staging);

    auto update = IPC::decode<IPC::UpdateList>(IPC::serialize<IPC::UpdateList>(Backend::RemoteList::TRACKING_DOMAINS,
                                                                                std::string("com.example.Browser")));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->get<0>(), Backend::RemoteList::TRACKING_DOMAINS);
    EXPECT_EQ(update->get<1>(), "com.example.Browser");

    auto deleted = IPC::decode<IPC::DeleteListReply>(IPC::serializeReply<IPC::DeleteListReply>(MessageError::None, true));
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->get<1>());
}

struct DecodeCase {
    const char* name;
    Value object;
    bool decodes;
};

template <typename M>
void expectDecoding(const std::vector<DecodeCase>& cases) {
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IPC::decode<M>(c.object).has_value(), c.decodes);
    }
}

Value vec(std::vector<Value> elements) { return Value(A(elements.begin(), elements.end())); }
Value status(Value list, Value rules = Value(std::uint64_t(0)), Value state = Value(""), Value expiry = Value(0.0)) {
    return vec({list, rules, state, expiry});
}

TEST(IPCMessage, DecodingIsStrictAboutShapeAndRange) {
    const double nan = std::nan("");
    expectDecoding<IPC::GetStatusReply>({
        {"empty vectors", message(3, A{vec({Value(0u)}), vec({Value(0u)}), Value(0u)}), true},
        {"count 3 with two elements", message(3, A{vec({Value(3u), Value(1), Value(2)}), vec({Value(0u)}), Value(0u)}), false},
        {"pid 2^31", message(3, A{vec({Value(1u), Value(std::int64_t(1) << 31)}), vec({Value(0u)}), Value(0u)}), false},
        {"pid -1", message(3, A{vec({Value(1u), Value(-1)}), vec({Value(0u)}), Value(0u)}), true},
        {"pid as real", message(3, A{vec({Value(1u), Value(1.0)}), vec({Value(0u)}), Value(0u)}), false},
        {"count negative", message(3, A{vec({Value(-1)}), vec({Value(0u)}), Value(0u)}), false},
        {"count above 2^32-2", message(3, A{vec({Value(std::uint64_t(4294967295u))}), vec({Value(0u)}), Value(0u)}), false},
        {"status of five", message(3, A{vec({Value(0u)}), vec({Value(1u), vec({Value(1u), Value(0u), Value(""), Value(0.0), Value(0u)})}), Value(0u)}), false},
        {"status list 0", message(3, A{vec({Value(0u)}), vec({Value(1u), status(Value(0u))}), Value(0u)}), false},
        {"status list 11", message(3, A{vec({Value(0u)}), vec({Value(1u), status(Value(11u))}), Value(0u)}), false},
        {"status list 257", message(3, A{vec({Value(0u)}), vec({Value(1u), status(Value(257u))}), Value(0u)}), true},
        {"status NaN expiry", message(3, A{vec({Value(0u)}), vec({Value(1u), status(Value(1u), Value(0u), Value(""), Value(nan))}), Value(0u)}), true},
        {"status integer expiry", message(3, A{vec({Value(0u)}), vec({Value(1u), status(Value(1u), Value(0u), Value(""), Value(0u))}), Value(0u)}), false},
        {"status negative rules", message(3, A{vec({Value(0u)}), vec({Value(1u), status(Value(1u), Value(-5))}), Value(0u)}), false},
        {"endpoint 4", message(3, A{vec({Value(0u)}), vec({Value(0u)}), Value(4u)}), false},
        {"not a dictionary", Value(A{}), false},
        {"args not an array", Value(Value::Dictionary{{"msg", Value(3u)}, {"args", Value(1u)}}), false},
    });
    expectDecoding<IPC::GetListReply>({
        {"null memory", message(7, A{Value(0u), Value()}), true},
        {"string as memory", message(7, A{Value(0u), Value("x")}), false},
        {"three arguments", message(7, A{Value(0u), Value(), Value()}), false},
        {"error 4", message(7, A{Value(4u), Value()}), false},
        {"error 256", message(7, A{Value(256u), Value()}), true},
        {"error as negative", message(7, A{Value(-256), Value()}), false},
        {"error as fraction", message(7, A{Value(0.5), Value()}), false},
        {"wrong msg, good args", message(99, A{Value(0u), Value()}), true},
    });
    expectDecoding<IPC::UpdateList>({
        {"list 0", message(4, A{Value(0u), Value("c")}), false},
        {"list 11", message(4, A{Value(11u), Value("c")}), false},
        {"list 257", message(4, A{Value(257u), Value("c")}), true},
        {"name as number", message(4, A{Value(1u), Value(1u)}), false},
        {"third argument", message(4, A{Value(1u), Value("c"), Value("d")}), false},
        {"missing args", message(4, std::nullopt), false},
    });
    expectDecoding<IPC::GetStatus>({
        {"missing args", message(2, std::nullopt), true},
        {"empty args", message(2, A{}), true},
        {"one argument", message(2, A{Value(1u)}), false},
    });
}

TEST(IPCMessage, EnumerationsUseTheLowByteAndStringsStopAtNUL) {
    auto list = IPC::decode<IPC::GetList>(message(6, A{Value(257u)}));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->get<0>(), Backend::RemoteList::URL_FILTER);
    auto reply = IPC::decode<IPC::UpdateListReply>(message(5, A{Value(256u)}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->get<0>(), MessageError::None);
    auto named = IPC::decode<IPC::UpdateList>(message(4, A{Value(1u), Value(std::string("app\0tail", 8))}));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->get<1>(), "app");
}

TEST(IPCMessage, SharedMemoryTravelsAsItsDescriptor) {
    outside::testing::TemporaryDirectory dir;
    auto path = dir / "URL_FILTER.uqlist";
    std::ofstream(path) << std::string(72, '\0') << "rule";
    outside::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    auto memory = Platform::SharedMemory::map(std::move(fd));
    ASSERT_TRUE(memory);

    Value wire = IPC::serializeReply<IPC::GetListReply>(MessageError::None, memory);
    auto reply = IPC::decode<IPC::GetListReply>(wire);
    ASSERT_TRUE(reply);
    const auto& received = reply->get<1>();
    ASSERT_TRUE(received);
    EXPECT_NE(received->address(), memory->address());  // mapped again, as a receiver would
    EXPECT_EQ(std::string(Platform::toStringView(received->view())), std::string(72, '\0') + "rule");

    // A descriptor that cannot be mapped still decodes, as no memory.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[1]);
    auto pipeValue = Value(std::make_shared<const outside::OwnedFd>(pipeFds[0]));
    auto unmapped = IPC::decode<IPC::GetListReply>(message(7, A{Value(0u), pipeValue}));
    ASSERT_TRUE(unmapped);
    EXPECT_FALSE(unmapped->get<1>());
}

}  // namespace

namespace {

// A connected pair whose service side answers each request with what `answer` gives for it
// (nothing: the service side goes away without answering) and keeps the request it got.
struct AnsweringPair {
    explicit AnsweringPair(std::function<std::optional<Value>(const Value&)> answer) {
        auto pair = outside::ipc::Connection::makePair();
        if (!pair) return;
        client = pair->first;
        service = pair->second;
        service->setMessageHandler([this, answer = std::move(answer)](const outside::ipc::Message& m) {
            {
                std::lock_guard lock(mutex);
                received = m.body();
            }
            if (auto reply = answer(m.body())) static_cast<void>(m.reply(std::move(*reply)));
            else service->invalidate();
        });
        service->resume();
        client->resume();
    }
    ~AnsweringPair() {
        if (client) client->invalidate();
        if (service) service->invalidate();
    }
    Value request() {
        std::lock_guard lock(mutex);
        return received;
    }

    outside::ipc::Connection::Ptr client, service;
    std::mutex mutex;
    Value received;
};

struct SendCase {
    const char* name;
    std::optional<Value> reply;
    std::optional<MessageError> expected;
};

std::vector<SendCase> sendCases() {
    return {
        {"a reply that decodes", IPC::serializeReply<IPC::UpdateListReply>(MessageError::UpdateFailed), MessageError::UpdateFailed},
        {"a reply with an argument too many", message(5, A{Value(std::uint64_t{0}), Value(true)}), std::nullopt},
        {"the channel's error in place of a reply", std::nullopt, std::nullopt},
    };
}

}  // namespace

TEST(IPCMessage, SendWithReplySerialisesTheRequestAndDecodesTheReplyOnTheGivenQueue) {
    for (const SendCase& c : sendCases()) {
        AnsweringPair pair([&c](const Value&) { return c.reply; });
        ASSERT_TRUE(pair.client) << c.name;
        auto queue = outside::dispatch::Queue::makeSerial("IPCMessageTests.reply");
        std::promise<std::pair<std::optional<IPC::UpdateListReply>, bool>> delivered;
        IPC::sendWithReply<IPC::UpdateList, IPC::UpdateListReply>(
            pair.client, queue, Backend::RemoteList::TRACKING_DOMAINS, std::string("a-client"),
            [&delivered, queue](std::optional<IPC::UpdateListReply> reply) { delivered.set_value({std::move(reply), queue->isCurrent()}); });
        auto future = delivered.get_future();
        ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.name;
        auto [reply, onQueue] = future.get();
        EXPECT_TRUE(onQueue) << c.name;
        EXPECT_EQ(pair.request(), message(4, A{Value(std::uint64_t{3}), Value("a-client")})) << c.name;
        ASSERT_EQ(reply.has_value(), c.expected.has_value()) << c.name;
        if (reply) EXPECT_EQ(reply->get<0>(), *c.expected) << c.name;
    }
}

TEST(IPCMessage, SendSyncBlocksForTheDecodedReply) {
    for (const SendCase& c : sendCases()) {
        AnsweringPair pair([&c](const Value&) { return c.reply; });
        ASSERT_TRUE(pair.client) << c.name;
        auto reply = IPC::sendSync<IPC::UpdateList, IPC::UpdateListReply>(pair.client, Backend::RemoteList::URL_FILTER, std::string("b"));
        EXPECT_EQ(pair.request(), message(4, A{Value(std::uint64_t{1}), Value("b")})) << c.name;
        ASSERT_EQ(reply.has_value(), c.expected.has_value()) << c.name;
        if (reply) EXPECT_EQ(reply->get<0>(), *c.expected) << c.name;
    }
}
