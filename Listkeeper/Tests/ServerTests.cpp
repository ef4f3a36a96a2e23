#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "Cloakwise/IPCMessage.h"
#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/SHA256.h"
#include "Cloakwise/SharedMemory.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/IdleExit.h"
#include "Outside/IPC/Sandbox.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Listkeeper/DateTimeHelpers.h"
#include "Listkeeper/Server.h"
#include "Listkeeper/Tests/ServerTestAccess.h"
#include "Listkeeper/ServiceEntry.h"
#include "Listkeeper/StringConstants.h"

namespace {

namespace fs = std::filesystem;
namespace IPC = Cloakwise::IPC;
using Backend::DatabaseHeader;
using Backend::DatabaseUpdate;
using Backend::RemoteList;
using Backend::Server;
using Cloakwise::MessageError;
using outside::Value;
using A = Value::Array;

Value message(std::uint64_t number, std::optional<A> args = std::nullopt) {
    Value::Dictionary d{{"msg", Value(number)}};
    if (args) d.emplace("args", Value(std::move(*args)));
    return Value(std::move(d));
}

DatabaseHeader headerFor(RemoteList list, const std::string& ruleText, std::uint8_t stateByte, double expiry) {
    DatabaseHeader header;
    header.remoteList = static_cast<std::uint8_t>(list);
    header.checksum = Platform::computeSHA256(std::string_view(ruleText));
    header.state.fill(stateByte);
    header.expiry = expiry;
    return header;
}

class ServerTest : public ::testing::Test {
protected:
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::vector<outside::log::Record> log;
    std::vector<Backend::ListUpdateRequest> fetches;
    std::vector<std::string> clientNames;
    std::optional<std::uint32_t> jitter;
    std::vector<std::function<void(std::optional<DatabaseUpdate>)>> pendingFetches;
    std::unique_ptr<Server> server;
    // Two clients' connections to the server, each with this process at its other end.
    outside::ipc::Connection::Ptr connectionA, connectionB, peerA, peerB;
    // The fetchers the server holds now (its active fetchers), as the stand-ins count them.
    std::size_t liveFetchers = 0;

    // A fetcher that stands in for the list server: it records what it was asked, and the test
    // answers it through pendingFetches (with an update, or nothing for no usable answer), on
    // the server's queue as a fetcher answers.
    class StandInFetcher : public Backend::ListUpdateFetcher {
    public:
        StandInFetcher(ServerTest& test, outside::dispatch::QueuePtr queue, Backend::ListUpdateRequest request, std::string clientName)
            : ListUpdateFetcher(std::move(queue), std::move(request), std::move(clientName), {}), test_(test) {
            ++test_.liveFetchers;
        }
        ~StandInFetcher() override { --test_.liveFetchers; }
        void fetch(std::function<void(Backend::ListUpdateResponse&&)> callback) override {
            test_.fetches.push_back(request());
            test_.clientNames.push_back(configuration().clientInfo().clientId);
            test_.pendingFetches.push_back([queue = queue(), callback = std::move(callback)](std::optional<DatabaseUpdate> update) {
                auto answer = std::make_shared<std::optional<DatabaseUpdate>>(std::move(update));
                queue->async([callback, answer] { callback(Backend::ListUpdateResponse::withUpdateForTesting(std::move(*answer))); });
            });
        }

    private:
        ServerTest& test_;
    };

    void SetUp() override {
        for (auto [connection, peer] : {std::pair{&connectionA, &peerA}, std::pair{&connectionB, &peerB}}) {
            auto pair = outside::ipc::Connection::makePair();
            ASSERT_TRUE(pair);
            *connection = pair->first;
            *peer = pair->second;
        }
        outside::xdg::setHomeOverrideForTesting(home.path());
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { log.push_back(r); });
    }
    void TearDown() override {
        scheduler.runUntilIdle();
        server.reset();
        for (const auto& connection : {connectionA, connectionB, peerA, peerB}) connection->invalidate();
        scheduler.runUntilIdle();
        outside::log::setSinkForTesting(nullptr);
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    fs::path listDirectory() const { return home / "cache" / Backend::kListDirectoryName; }
    fs::path listPath(RemoteList list) const {
        return listDirectory() / (std::string(Backend::remoteListName(list)) + ".uqlist");
    }

    void putListFile(RemoteList list, const std::string& ruleText, std::uint8_t stateByte = 1, double expiry = 0) {
        fs::create_directories(listDirectory());
        auto bytes = headerFor(list, ruleText, stateByte, expiry).bytes();
        std::ofstream(listPath(list), std::fstream::binary) << std::string(bytes.begin(), bytes.end()) << ruleText;
    }

    void start(bool internal, std::string cacheDirectory = {}) {
        Backend::ServerTestAccess::Options options;
        options.cacheDirectory = cacheDirectory.empty() ? (home / "cache").string() : cacheDirectory;
        options.internalBuild = internal;
        if (jitter) options.jitter = [r = *jitter] { return r; };
        options.makeFetcher = [this](outside::dispatch::QueuePtr queue, Backend::ListUpdateRequest request, std::string clientName) {
            return std::unique_ptr<Backend::ListUpdateFetcher>(new StandInFetcher(*this, std::move(queue), std::move(request), std::move(clientName)));
        };
        server = Backend::ServerTestAccess::make(std::move(options));
        scheduler.runUntilIdle();
    }

    // Sends `body` from `connection` as the connection layer would, and returns the replies.
    std::vector<Value> send(Value body, const void* connection = nullptr) {
        auto replies = std::make_shared<std::vector<Value>>();
        auto m = std::make_shared<Backend::ClientMessage>(std::move(body), connection ? connection : connectionA.get(),
                                                          [replies](Value v) { replies->push_back(std::move(v)); });
        server->workQueue()->async([this, m] { server->handleConnectionMessage(m); });
        scheduler.runUntilIdle();
        return *replies;
    }
    // Sends without running the queues; the replies land in the returned vector later.
    std::shared_ptr<std::vector<Value>> post(Value body, const void* connection) {
        auto replies = std::make_shared<std::vector<Value>>();
        auto m = std::make_shared<Backend::ClientMessage>(std::move(body), connection,
                                                          [replies](Value v) { replies->push_back(std::move(v)); });
        server->workQueue()->async([this, m] { server->handleConnectionMessage(m); });
        return replies;
    }

    static MessageError updateError(const std::vector<Value>& replies) {
        EXPECT_EQ(replies.size(), 1u);
        if (replies.size() != 1) return MessageError::None;
        auto reply = IPC::decode<IPC::UpdateListReply>(replies[0]);
        EXPECT_TRUE(reply);
        return reply ? reply->get<0>() : MessageError::None;
    }

    bool logged(std::string_view text) const { return loggedCount(text) > 0; }
    std::size_t loggedCount(std::string_view text) const {
        std::size_t n = 0;
        for (const auto& r : log) n += r.message == text;
        return n;
    }

    std::shared_ptr<std::vector<Value>> requestUpdate(RemoteList list, const std::string& client) {
        auto replies = post(IPC::serialize<IPC::UpdateList>(list, client), connectionA.get());
        scheduler.runUntilIdle();
        return replies;
    }
    // Answers the latest fetch with `update` (nothing: no usable answer).
    void answerLastFetch(std::optional<DatabaseUpdate> update = std::nullopt) {
        ASSERT_FALSE(pendingFetches.empty());
        pendingFetches.back()(std::move(update));
        scheduler.runUntilIdle();
    }
    static DatabaseUpdate fullList(RemoteList list, const std::string& rule, double expiry = 0) {
        DatabaseUpdate u(headerFor(list, rule, 2, expiry));
        (void)u.appendNewRule(rule);
        return u;
    }
};

struct DispatchCase {
    const char* name;
    Value body;
    bool internal;
    bool replies;
    std::vector<std::string> logLines;
};

TEST_F(ServerTest, DispatchServesWhatTheBuildAllows) {
    const DispatchCase cases[] = {
        {"GetList", IPC::serialize<IPC::GetList>(RemoteList::URL_FILTER), false, true, {}},
        {"UpdateList", IPC::serialize<IPC::UpdateList>(RemoteList::URL_FILTER, std::string("c")), false, true, {}},
        {"GetStatus, not internal", IPC::serialize<IPC::GetStatus>(), false, false,
         {"Incoming message: 2 is limited to Zantic internal builds."}},
        {"SetServerEndpoint, not internal", IPC::serialize<IPC::SetServerEndpoint>(Cloakwise::ServerEndpoint::QA), false, false,
         {"Incoming message: 0 is limited to Zantic internal builds."}},
        {"DeleteList, not internal", IPC::serialize<IPC::DeleteList>(RemoteList::URL_FILTER), false, false,
         {"Incoming message: 8 is limited to Zantic internal builds."}},
        // A missing or non-integer number reads as 0, SetServerEndpoint.
        {"no msg entry", Value(Value::Dictionary{}), false, false, {"Incoming message: 0 is limited to Zantic internal builds."}},
        {"text msg", Value(Value::Dictionary{{"msg", Value("4")}}), false, false,
         {"Incoming message: 0 is limited to Zantic internal builds."}},
        {"negative msg", Value(Value::Dictionary{{"msg", Value(std::int64_t{-1})}}), false, false,
         {"Incoming message: 0 is limited to Zantic internal builds."}},
        {"fractional msg", Value(Value::Dictionary{{"msg", Value(4.5)}}), false, false,
         {"Incoming message: 0 is limited to Zantic internal builds."}},
        {"null msg", Value(Value::Dictionary{{"msg", Value()}}), false, false, {"Incoming message: 0 is limited to Zantic internal builds."}},
        {"no msg entry, internal", Value(Value::Dictionary{}), true, true, {}},
        {"number 10", message(10), false, false, {"Received invalid message from client: 10", "Failed to decode message name."}},
        {"huge number", message(UINT64_MAX), true, false, {"Received invalid message from client: 18446744073709551615", "Failed to decode message name."}},
        {"a reply number", message(5), false, false, {"Received unexpected message name: 5"}},
        {"reply 9, not internal", message(9), false, false, {"Incoming message: 9 is limited to Zantic internal builds."}},
        {"reply 9, internal", message(9), true, false, {"Received unexpected message name: 9"}},
        {"not a dictionary", Value(A{}), false, false, {"Received unexpected message type."}},
        {"GetStatus, internal", IPC::serialize<IPC::GetStatus>(), true, true, {}},
        {"DeleteList, internal", IPC::serialize<IPC::DeleteList>(RemoteList::URL_FILTER), true, true, {}},
        {"SetServerEndpoint, internal", IPC::serialize<IPC::SetServerEndpoint>(Cloakwise::ServerEndpoint::Production), true, true, {}},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.internal);
        log.clear();
        auto replies = post(c.body, connectionA.get());
        scheduler.runUntilIdle();
        for (auto& completion : pendingFetches) completion(std::nullopt);
        pendingFetches.clear();
        scheduler.runUntilIdle();
        EXPECT_EQ(replies->size(), c.replies ? 1u : 0u);
        for (const auto& line : c.logLines) EXPECT_TRUE(logged(line)) << line;
    }
}

TEST_F(ServerTest, GetListHandsOutTheMappedFile) {
    putListFile(RemoteList::TRACKING_DOMAINS, "a.example;A;1;1\nb.example;B;1;1", 3);
    start(false);
    auto replies = send(IPC::serialize<IPC::GetList>(RemoteList::TRACKING_DOMAINS));
    ASSERT_EQ(replies.size(), 1u);
    auto reply = IPC::decode<IPC::GetListReply>(replies[0]);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->get<0>(), MessageError::None);
    const auto& memory = reply->get<1>();
    ASSERT_TRUE(memory);
    auto header = Cloakwise::getHeader(memory->view());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->remoteList, 3);
    auto body = Platform::ByteView(memory->address() + 72, memory->length() - 72);
    EXPECT_EQ(Platform::computeSHA256(body), header->checksum);

    auto none = IPC::decode<IPC::GetListReply>(send(IPC::serialize<IPC::GetList>(RemoteList::URL_FILTER)).at(0));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->get<0>(), MessageError::None);
    EXPECT_FALSE(none->get<1>());
    auto bad = IPC::decode<IPC::GetListReply>(send(message(6, A{Value(0u)})).at(0));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->get<0>(), MessageError::DecodingFailure);
}

TEST_F(ServerTest, AListFileCutShortUnderTheServiceIsNoSignal) {
    putListFile(RemoteList::QUERY_PARAM, "fbclid\ngclid\nutm_source");
    start(true);
    auto before = IPC::decode<IPC::GetListReply>(send(IPC::serialize<IPC::GetList>(RemoteList::QUERY_PARAM)).at(0));
    ASSERT_TRUE(before && before->get<1>());
    // Truncated in place while the service holds the list and a client holds its copy.
    ASSERT_EQ(::truncate(listPath(RemoteList::QUERY_PARAM).c_str(), 0), 0);
    EXPECT_EQ(Platform::computeSHA256(Platform::ByteView(before->get<1>()->address() + 72, before->get<1>()->length() - 72)),
              Cloakwise::getHeader(before->get<1>()->view())->checksum);
    auto status = IPC::decode<IPC::GetStatusReply>(send(IPC::serialize<IPC::GetStatus>()).at(0));
    ASSERT_TRUE(status);
    auto after = IPC::decode<IPC::GetListReply>(send(IPC::serialize<IPC::GetList>(RemoteList::QUERY_PARAM)).at(0));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->get<0>(), MessageError::None);
}

TEST_F(ServerTest, AListFileThatFailsItsChecksumIsNotServedAndIsFetchedAgain) {
    // The header is the list's as it was written; the rules after it changed since.
    putListFile(RemoteList::QUERY_PARAM, "fbclid\ngclid");
    {
        std::fstream file(listPath(RemoteList::QUERY_PARAM), std::fstream::binary | std::fstream::in | std::fstream::out);
        file.seekp(72);
        file << "FB";
    }
    putListFile(RemoteList::TRACKING_DOMAINS, "a.example;A;1;1");
    start(false);
    auto getList = [&](RemoteList list) {
        auto reply = IPC::decode<IPC::GetListReply>(send(IPC::serialize<IPC::GetList>(list)).at(0));
        EXPECT_TRUE(reply);
        return reply ? reply->get<1>() : IPC::SharedMemoryRef();
    };
    EXPECT_FALSE(getList(RemoteList::QUERY_PARAM)) << "a damaged list was handed out";
    EXPECT_TRUE(getList(RemoteList::TRACKING_DOMAINS)) << "a sound list was not handed out";
    // Fetched again at once, whole (no state of the damaged file is claimed), and only it.
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0].remoteList, RemoteList::QUERY_PARAM);
    EXPECT_FALSE(fetches[0].state);
    answerLastFetch(fullList(RemoteList::QUERY_PARAM, "utm_source"));
    auto memory = getList(RemoteList::QUERY_PARAM);
    ASSERT_TRUE(memory);
    EXPECT_TRUE(Cloakwise::listChecksumMatches(memory->view()));
}

TEST_F(ServerTest, DeleteListAnswersTrueThenFalse) {
    putListFile(RemoteList::URL_FILTER, "{}");
    start(true);
    for (bool expected : {true, false}) {
        auto reply = IPC::decode<IPC::DeleteListReply>(send(IPC::serialize<IPC::DeleteList>(RemoteList::URL_FILTER)).at(0));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->get<0>(), MessageError::None);
        EXPECT_EQ(reply->get<1>(), expected);
    }
    EXPECT_FALSE(fs::exists(listPath(RemoteList::URL_FILTER)));
    auto bad = IPC::decode<IPC::DeleteListReply>(send(message(8, A{Value(11u)})).at(0));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->get<0>(), MessageError::DecodingFailure);
}

TEST_F(ServerTest, GetStatusAlwaysAnswersForAllTenLists) {
    putListFile(RemoteList::QUERY_PARAM, "fbclid\n#c\ngclid\nutm_source", 0, 12.5);
    start(true);
    server->workQueue()->async([&] {
        server->handleNewConnection(connectionA);
        server->handleNewConnection(connectionB);
    });
    auto reply = IPC::decode<IPC::GetStatusReply>(send(IPC::serialize<IPC::GetStatus>()).at(0));
    ASSERT_TRUE(reply);
    std::vector<std::int32_t> pids = reply->get<0>();
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(pids, (std::vector<std::int32_t>{::getpid(), ::getpid()})) << "one for each connection";
    ASSERT_EQ(reply->get<1>().size(), 10u);
    for (const auto& status : reply->get<1>()) {
        if (status.list == RemoteList::QUERY_PARAM)
            EXPECT_EQ(status, (Cloakwise::ListStatus{RemoteList::QUERY_PARAM, 3, "AAAAAAAAAAAAAAAAAAA=", 12.5}));
        else
            EXPECT_EQ(status, (Cloakwise::ListStatus{status.list, 0, "", 0}));
    }
    EXPECT_EQ(reply->get<2>(), Cloakwise::ServerEndpoint::Production);

    auto withArguments = IPC::decode<IPC::GetStatusReply>(send(message(2, A{Value(1u)})).at(0));
    ASSERT_TRUE(withArguments);
    EXPECT_TRUE(withArguments->get<0>().empty());
    EXPECT_TRUE(withArguments->get<1>().empty());
}

TEST_F(ServerTest, ListsWithoutHandlesStillGetAnswers) {
    std::ofstream(home / "file") << "x";
    start(true, (home / "file").string());  // the list directory cannot be created
    for (RemoteList list : Backend::allListTypes) EXPECT_FALSE(server->databaseHandle(list));
    EXPECT_TRUE(logged("Failed to create database directory: Not a directory"));

    auto status = IPC::decode<IPC::GetStatusReply>(send(IPC::serialize<IPC::GetStatus>()).at(0));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->get<1>().size(), 10u);
    EXPECT_FALSE(IPC::decode<IPC::GetListReply>(send(IPC::serialize<IPC::GetList>(RemoteList::URL_FILTER)).at(0))->get<1>());
    EXPECT_FALSE(IPC::decode<IPC::DeleteListReply>(send(IPC::serialize<IPC::DeleteList>(RemoteList::URL_FILTER)).at(0))->get<1>());
    EXPECT_EQ(updateError(send(IPC::serialize<IPC::UpdateList>(RemoteList::URL_FILTER, std::string("c")))),
              MessageError::UpdateFailed);
}

TEST_F(ServerTest, UpdateListRefusesWhatDoesNotDecode) {
    start(false);
    const Value bad[] = {message(4, A{Value(0u), Value("c")}), message(4, A{Value(11u), Value("c")}),
                         message(4, A{Value(1u), Value(7u)}), message(4, A{Value(1u), Value("c"), Value("d")}),
                         message(4)};
    for (const Value& body : bad) EXPECT_EQ(updateError(send(body)), MessageError::DecodingFailure);
    EXPECT_TRUE(fetches.empty());
}

TEST_F(ServerTest, UpdateOfAFreshListIsNotFetched) {
    putListFile(RemoteList::URL_FILTER, "{}", 1, 4e9);
    start(false);
    EXPECT_EQ(updateError(send(IPC::serialize<IPC::UpdateList>(RemoteList::URL_FILTER, std::string("c")))),
              MessageError::None);
    EXPECT_TRUE(fetches.empty());
}

TEST_F(ServerTest, ConcurrentUpdatesShareOneFetchAndItsOutcome) {
    putListFile(RemoteList::QUERY_PARAM, "a\nb", 1, 5);
    start(false);
    auto first = post(IPC::serialize<IPC::UpdateList>(RemoteList::QUERY_PARAM, std::string("one")), connectionA.get());
    auto second = post(IPC::serialize<IPC::UpdateList>(RemoteList::QUERY_PARAM, std::string("two")), connectionB.get());
    scheduler.runUntilIdle();
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0].remoteListVersion, 2);
    EXPECT_EQ(fetches[0].expiry, 5);
    ASSERT_TRUE(fetches[0].state);
    EXPECT_EQ((*fetches[0].state)[0], 1);
    EXPECT_TRUE(first->empty());

    DatabaseUpdate update(headerFor(RemoteList::QUERY_PARAM, "b\nc", 2, 9));
    update.appendIndexToRemove(0);
    ASSERT_TRUE(update.appendNewRule("c"));
    pendingFetches[0](std::move(update));
    scheduler.runUntilIdle();
    EXPECT_EQ(updateError(*first), MessageError::None);
    EXPECT_EQ(updateError(*second), MessageError::None);
    EXPECT_EQ(server->databaseHandle(RemoteList::QUERY_PARAM)->loadRules(Backend::DatabaseHandle::AssertWorkQueue::No),
              (std::vector<std::string>{"b", "c"}));
}

TEST_F(ServerTest, TheServerHoldsEachFetcherUntilItsAnswerHasCome) {
    start(false);
    requestUpdate(RemoteList::URL_FILTER, "one");
    requestUpdate(RemoteList::QUERY_PARAM, "two");
    ASSERT_EQ(pendingFetches.size(), 2u);
    EXPECT_EQ(liveFetchers, 2u);
    EXPECT_TRUE(logged("Fetching URL_FILTER on behalf of one (1 active fetcher(s))."));
    EXPECT_TRUE(logged("Fetching QUERY_PARAM on behalf of two (2 active fetcher(s))."));
    pendingFetches[0](std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_EQ(liveFetchers, 1u) << "the answered fetcher is gone, the other one stays";
    pendingFetches[1](fullList(RemoteList::QUERY_PARAM, "utm_source"));
    scheduler.runUntilIdle();
    EXPECT_EQ(liveFetchers, 0u);
    // A fetch the server has not heard back from when it goes is cancelled with it.
    requestUpdate(RemoteList::TRACKING_DOMAINS, "three");
    EXPECT_EQ(liveFetchers, 1u);
    server.reset();
    EXPECT_EQ(liveFetchers, 0u);
}

TEST_F(ServerTest, UpdateOutcomes) {
    start(false);
    struct Case {
        const char* name;
        std::function<std::optional<DatabaseUpdate>()> answer;
        MessageError expected;
    } cases[] = {
        {"no usable answer", [] { return std::nullopt; }, MessageError::DownloadFailed},
        {"checksum does not match",
         [] {
             DatabaseUpdate u(headerFor(RemoteList::URL_FILTER, "other", 1, 0));
             (void)u.appendNewRule("{}");
             return std::optional<DatabaseUpdate>(std::move(u));
         },
         MessageError::UpdateFailed},
        {"applies",
         [] {
             DatabaseUpdate u(headerFor(RemoteList::URL_FILTER, "{}", 1, 0));
             (void)u.appendNewRule("{}");
             return std::optional<DatabaseUpdate>(std::move(u));
         },
         MessageError::None},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fetches.clear();
        pendingFetches.clear();
        auto replies = post(IPC::serialize<IPC::UpdateList>(RemoteList::URL_FILTER, std::string("c")), connectionA.get());
        scheduler.runUntilIdle();
        ASSERT_EQ(fetches.size(), 1u);
        pendingFetches[0](c.answer());
        scheduler.runUntilIdle();
        EXPECT_EQ(updateError(*replies), c.expected);
    }
    // The first fetch of a list without a file carried no state.
    EXPECT_TRUE(fs::exists(listPath(RemoteList::URL_FILTER)));
}

TEST_F(ServerTest, ARequestOfAGoneClientIsDroppedAndTheUpdateStaysSingle) {
    start(false);
    server->workQueue()->async([&] {
        server->handleNewConnection(connectionA);
        server->handleNewConnection(connectionB);
    });
    auto fromA = post(IPC::serialize<IPC::UpdateList>(RemoteList::URL_FILTER, std::string("a")), connectionA.get());
    scheduler.runUntilIdle();
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_FALSE(fetches[0].state);
    EXPECT_EQ(fetches[0].expiry, 0);
    server->workQueue()->async([&] { server->handleConnectionError(connectionA, outside::ipc::makeError(outside::ipc::ErrorCode::Interrupted, "Connection interrupted")); });
    auto fromB = post(IPC::serialize<IPC::UpdateList>(RemoteList::URL_FILTER, std::string("b")), connectionB.get());
    scheduler.runUntilIdle();
    EXPECT_EQ(fetches.size(), 1u);  // B joins the running update
    pendingFetches[0](std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_TRUE(fromA->empty());
    EXPECT_EQ(updateError(*fromB), MessageError::DownloadFailed);

    server->workQueue()->async([&] { server->handleConnectionError(connectionA, outside::ipc::makeError(outside::ipc::ErrorCode::Interrupted, "again")); });
    scheduler.runUntilIdle();
    EXPECT_TRUE(logged("Received error message from unknown connection."));
}

TEST_F(ServerTest, SetServerEndpointRepliesAndStoresOnlyValidValues) {
    start(true);
    auto defaults = outside::Defaults::forDomain(Backend::kPreferencesDomain);
    ASSERT_TRUE(defaults);
    (*defaults)->setObject(Value("other"), "SomethingElse");
    EXPECT_EQ(send(message(0, A{Value(4u)})).size(), 1u);
    EXPECT_FALSE((*defaults)->objectForKey(Backend::kServerEndpointKey));
    EXPECT_EQ(send(IPC::serialize<IPC::SetServerEndpoint>(Cloakwise::ServerEndpoint::QA)).size(), 1u);
    EXPECT_EQ((*defaults)->integerForKey(Backend::kServerEndpointKey), 2);
    EXPECT_FALSE((*defaults)->objectForKey("SomethingElse"));
}

TEST_F(ServerTest, StateDumpDescribesEveryList) {
    putListFile(RemoteList::FINGERPRINTING_SCRIPTS, "a.example fp\nb.example", 0, 0);
    start(false);
    Value dump = server->stateDump();
    EXPECT_EQ(dump.find("listCount")->asUInt64(), 10u);
    const auto& lists = *dump.find("lists")->asArray();
    ASSERT_EQ(lists.size(), 10u);
    EXPECT_EQ(*lists[0].find("List")->asString(), "URL_FILTER");
    EXPECT_EQ(*lists[0].find("State")->asString(), "<no header>");
    EXPECT_EQ(*lists[0].find("Expiry")->asString(), "N/A");
    const Value& scripts = lists[8];
    EXPECT_EQ(*scripts.find("List")->asString(), "FINGERPRINTING_SCRIPTS");
    EXPECT_EQ(scripts.find("Rule count")->asUInt64(), 2u);
    EXPECT_EQ(*scripts.find("State")->asString(), "AAAAAAAAAAAAAAAAAAA=");

    ASSERT_TRUE(server->writeStateDump());
    auto written = outside::readFile(listDirectory() / Backend::kStateDumpFileName, 1 << 20);
    ASSERT_TRUE(written);
    auto decoded = outside::plist::decode(*written);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, dump);
}

TEST(ServerRetryDelay, DoublesFromFiveMinutesWithJitterUpToSixHours) {
    struct Case {
        std::int32_t count;
        double lowest, highest;
    } cases[] = {{1, 270, 329.7},      {2, 540, 659.4},       {3, 1080, 1318.8},    {4, 2160, 2637.6},
                 {5, 4320, 5275.2},    {6, 8640, 10550.4},    {7, 17280, 21100.8},  {8, 21600, 21600},
                 {9, 21600, 21600}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(Server::retryDelay(c.count, 0), c.lowest) << c.count;
        EXPECT_NEAR(Server::retryDelay(c.count, 199), c.highest, 1e-9) << c.count;
    }
}

TEST_F(ServerTest, ADownloadFailureArmsOneRetryInsideTheBackOffWindow) {
    start(false);
    auto replies = requestUpdate(RemoteList::URL_FILTER, "c");
    answerLastFetch();
    EXPECT_EQ(updateError(*replies), MessageError::DownloadFailed);
    bool attemptLogged = false;
    for (const auto& r : log) attemptLogged |= r.message.rfind("Update failed for URL_FILTER (attempt 1/8) - will retry in ", 0) == 0;
    EXPECT_TRUE(attemptLogged);
    EXPECT_TRUE(server->hasScheduledRetry(RemoteList::URL_FILTER));
    double now = Platform::secondsSince1970InGMT();
    EXPECT_DOUBLE_EQ(server->getNextRetryTime(RemoteList::URL_FILTER), now + 300);

    // The timer fires between 270 and 329.7 seconds later and fetches as "automatic-retry".
    scheduler.advance(std::chrono::seconds(269));
    EXPECT_EQ(fetches.size(), 1u);
    scheduler.advance(std::chrono::milliseconds(60'800));
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_EQ(clientNames[1], "automatic-retry");
    EXPECT_FALSE(server->hasScheduledRetry(RemoteList::URL_FILTER));
    EXPECT_TRUE(logged("Performing automatic retry for URL_FILTER"));
}

TEST_F(ServerTest, AutomaticRequestsInBackOffAreDroppedAndAUserRequestClearsIt) {
    jitter = 0;  // every timer fires 270 s after its failure
    start(false);
    requestUpdate(RemoteList::QUERY_PARAM, "c");
    answerLastFetch();
    scheduler.advance(std::chrono::seconds(60));

    auto automatic = requestUpdate(RemoteList::QUERY_PARAM, "automatic-retry");
    EXPECT_TRUE(automatic->empty());
    EXPECT_TRUE(logged("Skipping QUERY_PARAM update - in retry backoff (next attempt in 4.0 minutes)"));
    EXPECT_EQ(fetches.size(), 1u);

    auto user = requestUpdate(RemoteList::QUERY_PARAM, "user");
    EXPECT_TRUE(logged("User-initiated update for QUERY_PARAM - clearing retry backoff state"));
    EXPECT_EQ(server->getNextRetryTime(RemoteList::QUERY_PARAM), 0);
    ASSERT_EQ(fetches.size(), 2u);
    // Clearing the back-off forgets the armed timer without stopping it: a failure now counts
    // from 1 again and arms a second timer, and both fire and fetch.
    EXPECT_FALSE(server->hasScheduledRetry(RemoteList::QUERY_PARAM));
    answerLastFetch();
    EXPECT_EQ(updateError(*user), MessageError::DownloadFailed);
    EXPECT_EQ(loggedCount("Update failed for QUERY_PARAM but retry already scheduled - ignoring"), 0u);
    EXPECT_EQ(loggedCount("Update failed for QUERY_PARAM (attempt 1/8) - will retry in 4.5 minutes"), 2u);
    scheduler.advance(std::chrono::seconds(211));  // 270 s after the first failure
    ASSERT_EQ(fetches.size(), 3u);
    EXPECT_EQ(clientNames[2], "automatic-retry");
    // The old timer takes the list out of the armed retries although the second one is still
    // to fire; that one fires all the same.
    EXPECT_FALSE(server->hasScheduledRetry(RemoteList::QUERY_PARAM));
    scheduler.advance(std::chrono::seconds(60));  // 270 s after the second
    EXPECT_EQ(fetches.size(), 4u);
    EXPECT_EQ(loggedCount("Performing automatic retry for QUERY_PARAM"), 2u);
    EXPECT_FALSE(server->hasScheduledRetry(RemoteList::QUERY_PARAM));
}

TEST_F(ServerTest, AnArmedRetryKeepsTheServiceUntilItsFetchAndApplyHaveEnded) {
    // The retry state lives in memory only: a service that ended for being idle with a timer
    // armed would never fetch the list again by itself.
    jitter = 0;
    start(false);
    int ended = 0;
    auto idle = outside::ipc::IdleExit::start([] { return false; }, std::chrono::seconds(60),
                                              outside::dispatch::Queue::main(), [&] { ++ended; });
    requestUpdate(RemoteList::URL_FILTER, "c");
    answerLastFetch();
    ASSERT_TRUE(server->hasScheduledRetry(RemoteList::URL_FILTER));
    scheduler.advance(std::chrono::seconds(269));
    EXPECT_EQ(ended, 0) << "ended while a retry was armed";
    scheduler.advance(std::chrono::seconds(1));  // the timer fires at 270 s and fetches
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_EQ(clientNames[1], "automatic-retry");
    scheduler.advance(std::chrono::seconds(120));
    EXPECT_EQ(ended, 0) << "ended during the automatic fetch";
    answerLastFetch(fullList(RemoteList::URL_FILTER, "[1]"));
    EXPECT_TRUE(logged("Successfully applied automatic retry update for URL_FILTER"));
    scheduler.advance(std::chrono::seconds(61));
    EXPECT_EQ(ended, 1) << "still busy once the retry was done: " << outside::ipc::Transaction::activeCount()
                        << " transaction(s) open";
}

TEST_F(ServerTest, AFailureWhileARetryIsArmedIsNotCounted) {
    jitter = 199;  // the timer fires at 329.7 s, after the 300 s window
    start(false);
    requestUpdate(RemoteList::TRACKING_DOMAINS, "c");
    answerLastFetch();
    double window = server->getNextRetryTime(RemoteList::TRACKING_DOMAINS);
    scheduler.advance(std::chrono::seconds(310));
    auto late = requestUpdate(RemoteList::TRACKING_DOMAINS, "c");  // outside the window: no clearing
    EXPECT_FALSE(logged("User-initiated update for TRACKING_DOMAINS - clearing retry backoff state"));
    answerLastFetch();
    EXPECT_EQ(updateError(*late), MessageError::DownloadFailed);
    EXPECT_TRUE(logged("Update failed for TRACKING_DOMAINS but retry already scheduled - ignoring"));
    EXPECT_DOUBLE_EQ(server->getNextRetryTime(RemoteList::TRACKING_DOMAINS), window);
    scheduler.advance(std::chrono::seconds(20));
    EXPECT_EQ(loggedCount("Performing automatic retry for TRACKING_DOMAINS"), 1u);
}

TEST_F(ServerTest, AutomaticRetriesCountUpToEightAndThenWaitSixHours) {
    jitter = 0;
    start(false);
    requestUpdate(RemoteList::URL_FILTER, "c");
    answerLastFetch();
    for (int count = 2; count <= 9; ++count) {
        std::size_t before = fetches.size();
        scheduler.advance(std::chrono::seconds(static_cast<long>(Server::retryDelay(count - 1, 0)) + 1));
        ASSERT_EQ(fetches.size(), before + 1) << count;
        answerLastFetch();
        EXPECT_TRUE(logged("Automatic retry failed for URL_FILTER"));
    }
    EXPECT_TRUE(logged("Update failed for URL_FILTER (attempt 7/8) - will retry in 288.0 minutes"));
    EXPECT_EQ(loggedCount("Update failed for URL_FILTER (attempt 8/8) - will retry in 360.0 minutes"), 2u);
}

TEST_F(ServerTest, AnAutomaticRetryThatSucceedsAppliesAndClearsTheState) {
    start(false);
    auto replies = requestUpdate(RemoteList::URL_FILTER, "c");
    answerLastFetch();
    ASSERT_EQ(replies->size(), 1u);
    scheduler.advance(std::chrono::seconds(330));
    ASSERT_EQ(fetches.size(), 2u);
    answerLastFetch(fullList(RemoteList::URL_FILTER, "[1]"));
    EXPECT_TRUE(logged("Automatic retry succeeded for URL_FILTER"));
    EXPECT_TRUE(logged("Successfully applied automatic retry update for URL_FILTER"));
    EXPECT_EQ(server->getNextRetryTime(RemoteList::URL_FILTER), 0);
    EXPECT_EQ(server->databaseHandle(RemoteList::URL_FILTER)->loadRules(Backend::DatabaseHandle::AssertWorkQueue::No),
              (std::vector<std::string>{"[1]"}));
    EXPECT_EQ(replies->size(), 1u);  // the service's own fetch answers no client
}

TEST_F(ServerTest, AValidAnswerThatCannotBeAppliedLeavesTheListClean) {
    start(false);
    requestUpdate(RemoteList::URL_FILTER, "c");
    answerLastFetch();
    auto user = requestUpdate(RemoteList::URL_FILTER, "user");
    DatabaseUpdate bad(headerFor(RemoteList::URL_FILTER, "other", 1, 0));
    (void)bad.appendNewRule("{}");
    answerLastFetch(std::move(bad));
    EXPECT_EQ(updateError(*user), MessageError::UpdateFailed);
    EXPECT_EQ(server->getNextRetryTime(RemoteList::URL_FILTER), 0);
    EXPECT_FALSE(server->hasScheduledRetry(RemoteList::URL_FILTER));
    requestUpdate(RemoteList::URL_FILTER, "user");
    answerLastFetch();
    bool countedFromOne = false;
    for (std::size_t i = log.size(); i-- > 0;)
        if (log[i].message.rfind("Update failed for URL_FILTER (attempt ", 0) == 0) {
            countedFromOne = log[i].message.rfind("Update failed for URL_FILTER (attempt 1/8)", 0) == 0;
            break;
        }
    EXPECT_TRUE(countedFromOne);
}

TEST(ServiceStartUp, ASandboxParameterThatCannotBeResolvedNamesItsStep) {
    struct Case {
        const char* name;
        std::vector<const char*> existing;  // directories made below the test's root
        std::optional<std::string> failure;  // nothing: the parameters are complete
    } cases[] = {
        {"no temporary directory", {}, "Error calling realpath on the private temporary directory path with error: 2"},
        {"no home directory", {"tmp"}, "Error calling realpath on the home directory."},
        {"everything there", {"tmp", "home"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outside::testing::TemporaryDirectory root;
        for (const char* directory : c.existing) fs::create_directories(root / directory);
        outside::xdg::setHomeOverrideForTesting(root.path());
        auto parameters = Backend::sandboxParameters(false);
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
        if (c.failure) {
            ASSERT_FALSE(parameters);
            EXPECT_EQ(parameters.error().localizedDescription(), *c.failure);
        } else {
            ASSERT_TRUE(parameters) << parameters.error().localizedDescription();
            EXPECT_EQ(parameters->at("HOME_DIR"), fs::canonical(root / "home").string());
        }
    }

    // A preferences folder that cannot be made is no failure of the start: the profile just
    // names no preferences folder.
    outside::testing::TemporaryDirectory root;
    for (const char* directory : {"tmp", "home"}) fs::create_directories(root / directory);
    std::ofstream(root / "config") << "a file where the configuration folder would be";
    outside::xdg::setHomeOverrideForTesting(root.path());
    auto parameters = Backend::sandboxParameters(false);
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
    ASSERT_TRUE(parameters) << parameters.error().localizedDescription();
    EXPECT_EQ(parameters->count("PREFERENCES_DIR"), 0u);
    for (bool internal : {false, true}) {
        auto profile = outside::ipc::SandboxProfile::parse(Backend::sandboxProfileText(internal, false), *parameters);
        EXPECT_TRUE(profile) << internal;
    }
}

TEST(ServiceClock, DoesNotMoveWithTheTimeZone) {
    outside::dispatch::TestScheduler scheduler{outside::Date{1'700'000'000}};
    const char* saved = std::getenv("TZ");
    std::string previous = saved ? saved : "";
    std::vector<double> readings;
    for (const char* zone : {"UTC", "UTC-14", "UTC+12", "Europe/Berlin"}) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        readings.push_back(Platform::secondsSince1970InGMT());
    }
    if (saved) ::setenv("TZ", previous.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
    for (double r : readings) EXPECT_DOUBLE_EQ(r, outside::dispatch::wallNow().unixSeconds());
}

}  // namespace
