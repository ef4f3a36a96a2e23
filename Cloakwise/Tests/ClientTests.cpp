/*
 * Runs the list client against a fake list service and checks what it caches, requests and
 * announces. The fixture replaces the message transport with a handler that answers from a table
 * and records each request, so tests judge the client by what it sends as well as by what it
 * returns. Its queues move only when the test drives the scheduler: runUntilIdle() runs what is
 * ready, advance() moves the clock to the refresh one second after a use. The last test uses real
 * threads instead and blocks the service.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <map>

#include "Cloakwise/Client.h"
#include "Cloakwise/IPCMessage.h"
#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/SharedMemory.h"
#include "Cloakwise/UQResources.h"
#include "Outside/Base/NotificationCenter.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

namespace IPC = Cloakwise::IPC;
using Backend::RemoteList;
using Cloakwise::Client;
using Cloakwise::MessageError;
using outside::Value;

// Read-only mappings of list files written into a temporary directory, as the service hands
// them out.
class ListFiles {
public:
    // Fills the whole state with `stateByte`, so one byte tells two versions of a list apart. With
    // `headerOnly` the rules are left out, whatever `rules` holds.
    std::shared_ptr<Platform::SharedMemory> make(RemoteList list, std::uint8_t stateByte, const std::string& rules = "rule",
                                                 bool headerOnly = false) {
        Cloakwise::ListHeader header;
        header.remoteList = static_cast<std::uint8_t>(list);
        header.state.fill(stateByte);
        auto bytes = header.bytes();
        std::string data(bytes.begin(), bytes.end());
        if (!headerOnly) data += rules;
        auto path = dir_ / ("list" + std::to_string(counter_++));
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before it is opened for reading.
        std::ofstream(path, std::fstream::binary) << data;
        return Platform::SharedMemory::map(outside::OwnedFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
    }

private:
    outside::testing::TemporaryDirectory dir_;
    int counter_ = 0;
};

// The list service as the client's test hook sees it: answers from a table and records every
// request's message number.
struct FakeService {
    std::mutex mutex;
    std::vector<Cloakwise::MessageName> requests;
    std::map<RemoteList, std::shared_ptr<Platform::SharedMemory>> lists;
    MessageError updateError = MessageError::None;
    MessageError getError = MessageError::None;
    bool garble = false;

    Value answer(const Value& request) {
        std::lock_guard lock(mutex);
        auto number = static_cast<Cloakwise::MessageName>(IPC::messageNumber(request).value_or(99));
        requests.push_back(number);
        if (garble) return Value(Value::Dictionary{{"msg", Value(1u)}});
        switch (number) {
        case Cloakwise::MessageName::UpdateList: return IPC::serializeReply<IPC::UpdateListReply>(updateError);
        case Cloakwise::MessageName::GetList: {
            auto request_ = IPC::decode<IPC::GetList>(request);
            IPC::SharedMemoryRef memory;
            // A list missing from the table leaves the reference empty and adds no error: not
            // holding a list is not a failure.
            if (request_ && lists.count(request_->get<0>())) memory = lists[request_->get<0>()];
            return IPC::serializeReply<IPC::GetListReply>(getError, memory);
        }
        case Cloakwise::MessageName::DeleteList: return IPC::serializeReply<IPC::DeleteListReply>(MessageError::None, true);
        default: return Value(Value::Dictionary{});
        }
    }
    std::size_t count(Cloakwise::MessageName name) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), name));
    }
};

class ClientTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last, after the client whose queues it drives.
    outside::dispatch::TestScheduler scheduler;
    ListFiles files;
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
    std::unique_ptr<Client> client;
    std::vector<std::int64_t> notified;
    outside::Subscription observer;

    void SetUp() override {
        client = std::make_unique<Client>(Platform::WorkDispatcher(outside::dispatch::Queue::makeSerial("test.work"),
                                                                   outside::dispatch::Queue::makeSerial("test.callbacks")));
        client->setMessageHandlerForTesting([s = service](const Value& request) { return s->answer(request); });
        observer = outside::NotificationCenter::defaultCenter().addObserver(
            std::string(UQResourceDataChangedNotificationName), nullptr, nullptr, [this](const outside::Notification& n) {
                auto found = n.details.find(std::string(UQNotificationUserInfoResourceTypeKey));
                // -1 marks a notification with a missing or non-integer type, so it spoils the
                // comparison instead of passing unseen.
                notified.push_back(found == n.details.end() ? -1 : found->second.asInt64().value_or(-1));
            });
    }
    // Blocks still queued run here, while the client and the members they use exist.
    void TearDown() override { scheduler.runUntilIdle(); }

    struct AsyncResult {
        MessageError error = MessageError::None;
        std::string bytes;
        bool called = false;
    };
    std::shared_ptr<AsyncResult> getListAsync(RemoteList list, bool afterUpdates) {
        auto result = std::make_shared<AsyncResult>();
        client->getList(list, Cloakwise::ListRequestOptions{afterUpdates}, [result](MessageError error, Platform::ByteView&& view) {
            result->called = true;
            result->error = error;
            result->bytes = std::string(Platform::toStringView(view));
        });
        scheduler.runUntilIdle();
        return result;
    }
};

TEST_F(ClientTest, SynchronousGetListThatTimesOutStopsAskingUntilTheLateReplyIsApplied) {
    service->lists[RemoteList::QUERY_PARAM] = files.make(RemoteList::QUERY_PARAM, 3);
    // With no wait allowed, the call gives up before the queued request can run, as it would with
    // a slow service.
    client->setSynchronousTimeoutForTesting(0.0);
    EXPECT_FALSE(client->getList(RemoteList::QUERY_PARAM));
    EXPECT_TRUE(client->syncReplyTimedOutForTesting());
    // Returns at once without asking again while the service has not answered.
    EXPECT_FALSE(client->getList(RemoteList::QUERY_PARAM));
    scheduler.runUntilIdle();
    // This is the first call's request, run only by runUntilIdle(). A count of 2 would mean that
    // the second call had asked again.
    EXPECT_EQ(service->count(Cloakwise::MessageName::GetList), 1u);
    EXPECT_FALSE(client->syncReplyTimedOutForTesting());

    auto cached = client->getList(RemoteList::QUERY_PARAM);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached, client->cachedListData(RemoteList::QUERY_PARAM));
    EXPECT_EQ(service->count(Cloakwise::MessageName::GetList), 1u);

    // About a second later the list is refreshed: an update, then a read; the state is the one
    // cached, so nobody is told.
    scheduler.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(service->count(Cloakwise::MessageName::UpdateList), 0u);
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(service->count(Cloakwise::MessageName::UpdateList), 1u);
    EXPECT_EQ(service->count(Cloakwise::MessageName::GetList), 2u);
    // Covers the first load too: a plain read that fills the empty cache is not announced, and the
    // refresh found state 3 again.
    EXPECT_TRUE(notified.empty());
}

TEST_F(ClientTest, ARefreshThatBringsANewStateNotifiesOnceWithTheListType) {
    service->lists[RemoteList::TRACKING_DOMAINS] = files.make(RemoteList::TRACKING_DOMAINS, 1);
    auto first = getListAsync(RemoteList::TRACKING_DOMAINS, false);
    ASSERT_TRUE(first->called);
    EXPECT_EQ(first->error, MessageError::None);
    // 72 bytes of header and the 4 of "rule".
    EXPECT_EQ(first->bytes.size(), 76u);
    // Two uses within the second share one refresh.
    getListAsync(RemoteList::TRACKING_DOMAINS, false);
    // Swapped in after both reads, so the cache holds state 1 until the refresh reads state 2.
    service->lists[RemoteList::TRACKING_DOMAINS] = files.make(RemoteList::TRACKING_DOMAINS, 2);
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(service->count(Cloakwise::MessageName::UpdateList), 1u);
    EXPECT_EQ(notified, (std::vector<std::int64_t>{3}));
    auto header = Cloakwise::getHeader(client->cachedListData(RemoteList::TRACKING_DOMAINS)->view());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->state[0], 2);
    // The refresh's own read schedules nothing more.
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(service->count(Cloakwise::MessageName::UpdateList), 1u);
}

// With afterUpdates the client asks for an update first, and the outcome decides whether the list
// is read. The cases share one client, so from the second on the list is already cached; the
// failing ones still report their error with no bytes, not the cached copy.
TEST_F(ClientTest, AsynchronousGetListAfterUpdates) {
    service->lists[RemoteList::URL_FILTER] = files.make(RemoteList::URL_FILTER, 1, "{}");
    struct Case {
        const char* name;
        MessageError updateError;
        bool garble;
        MessageError expected;
        bool readsTheList;
    } cases[] = {
        {"updated", MessageError::None, false, MessageError::None, true},
        {"download failed: the stored list still serves", MessageError::DownloadFailed, false, MessageError::None, true},
        {"update failed", MessageError::UpdateFailed, false, MessageError::UpdateFailed, false},
        {"reply does not decode", MessageError::None, true, MessageError::DecodingFailure, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service->updateError = c.updateError;
        service->garble = c.garble;
        std::size_t readsBefore = service->count(Cloakwise::MessageName::GetList);
        auto result = getListAsync(RemoteList::URL_FILTER, true);
        ASSERT_TRUE(result->called);
        EXPECT_EQ(result->error, c.expected);
        EXPECT_EQ(service->count(Cloakwise::MessageName::GetList) - readsBefore, c.readsTheList ? 1u : 0u);
        EXPECT_EQ(result->bytes.empty(), !c.readsTheList);
        // Lets a refresh scheduled by this case run now, so that its read falls before the next
        // case's baseline.
        scheduler.advance(std::chrono::seconds(2));
    }
}

TEST_F(ClientTest, AListTheServiceDoesNotHoldIsEmptyAtOnceUntilARefreshBringsIt) {
    client->setSynchronousTimeoutForTesting(0.0);
    EXPECT_FALSE(client->getList(RemoteList::FINGERPRINTING_SCRIPTS));
    scheduler.runUntilIdle();
    // The first call gave nothing because its wait was zero, this one because the service has
    // answered that it has no list. The count of 1 shows that this call sends no request: the
    // absence is remembered.
    EXPECT_FALSE(client->getList(RemoteList::FINGERPRINTING_SCRIPTS));
    scheduler.runUntilIdle();
    EXPECT_EQ(service->count(Cloakwise::MessageName::GetList), 1u);

    service->lists[RemoteList::FINGERPRINTING_SCRIPTS] = files.make(RemoteList::FINGERPRINTING_SCRIPTS, 4);
    // The refresh finds a list where there was none. Unlike a first load by a plain read, this is
    // announced, with type 9, which tells those who got nothing to ask again.
    scheduler.advance(std::chrono::seconds(1));
    EXPECT_EQ(notified, (std::vector<std::int64_t>{9}));
    EXPECT_TRUE(client->getList(RemoteList::FINGERPRINTING_SCRIPTS));
}

// The cases run in order on one cache, each compared with the state the one before left: none, 5,
// 5, 0, 0, 6. The third has other rules but the same state and counts as unchanged, since only the
// state decides. The fourth file carries state bytes of 5, yet without rules it is taken as zero,
// so it is a change.
TEST_F(ClientTest, CachedStateComparison) {
    struct Case {
        const char* name;
        std::shared_ptr<Platform::SharedMemory> memory;
        bool changed;
    } cases[] = {
        {"nothing to store", nullptr, false},
        {"first mapping with a state", files.make(RemoteList::URL_FILTER, 5), true},
        {"same state again", files.make(RemoteList::URL_FILTER, 5, "other rules"), false},
        {"header without rules reads as state zero", files.make(RemoteList::URL_FILTER, 5, "", true), true},
        {"zero state after zero", files.make(RemoteList::URL_FILTER, 0), false},
        {"new state", files.make(RemoteList::URL_FILTER, 6), true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(client->updateCachedListData(RemoteList::URL_FILTER, std::move(c.memory)), c.changed);
    }
}

TEST_F(ClientTest, DeleteKeepsTheCacheAndResetEmptiesIt) {
    service->lists[RemoteList::URL_FILTER] = files.make(RemoteList::URL_FILTER, 1);
    getListAsync(RemoteList::URL_FILTER, false);
    ASSERT_TRUE(client->cachedListData(RemoteList::URL_FILTER));
    bool deleted = false;
    // The callback writes to a local by reference, so it must run before the test ends;
    // runUntilIdle() sees to that.
    client->deleteList(RemoteList::URL_FILTER, [&](MessageError error, bool d) { deleted = d && error == MessageError::None; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(deleted);
    // A successful delete at the service leaves the client's own mapping in place; only the reset
    // drops it.
    EXPECT_TRUE(client->cachedListData(RemoteList::URL_FILTER));
    client->resetStateForTesting();
    EXPECT_FALSE(client->cachedListData(RemoteList::URL_FILTER));
}

TEST_F(ClientTest, RepliesThatDoNotDecodeGiveTheFailureValues) {
    service->garble = true;
    MessageError update = MessageError::None;
    // Empty until the callback runs, so the 0 expected below proves both that it was called and
    // that it got two empty vectors.
    std::optional<std::size_t> statusCount;
    client->updateList(RemoteList::URL_FILTER, [&](MessageError e) { update = e; });
    client->getStatus([&](std::vector<std::int32_t> pids, std::vector<Cloakwise::ListStatus> s, Cloakwise::ServerEndpoint) {
        statusCount = pids.size() + s.size();
    });
    scheduler.runUntilIdle();
    EXPECT_EQ(update, MessageError::DecodingFailure);
    EXPECT_EQ(statusCount, 0u);
    auto read = getListAsync(RemoteList::URL_FILTER, false);
    EXPECT_EQ(read->error, MessageError::DecodingFailure);
    scheduler.advance(std::chrono::seconds(2));
    // The one update is the explicit updateList() above; two seconds would have let a refresh add
    // a second.
    EXPECT_EQ(service->count(Cloakwise::MessageName::UpdateList), 1u);  // no refresh scheduled
}

// Real threads: the service takes its time, the caller does not.
TEST(ClientStall, SynchronousGetListReturnsWithinItsWaitAndLaterCallsAtOnce) {
    ListFiles files;
    auto memory = files.make(RemoteList::QUERY_PARAM, 1);
    // Holds back the service's answer to a read until the test sets the value.
    auto released = std::make_shared<std::promise<void>>();
    std::shared_future<void> release = released->get_future().share();
    auto asked = std::make_shared<std::atomic<int>>(0);
    Client client(Platform::WorkDispatcher(outside::dispatch::Queue::makeSerial("test.stall.work"),
                                           outside::dispatch::Queue::makeSerial("test.stall.callbacks")));
    client.setMessageHandlerForTesting([=](const Value& request) {
        ++*asked;
        if (IPC::messageNumber(request) == std::uint64_t(6)) release.wait();
        if (IPC::messageNumber(request) == std::uint64_t(6))
            return IPC::serializeReply<IPC::GetListReply>(MessageError::None, memory);
        return IPC::serializeReply<IPC::UpdateListReply>(MessageError::DownloadFailed);
    });
    client.setSynchronousTimeoutForTesting(20e6);
    // The answer is blocked until set_value(), so only the wait running out can end this call. A
    // client that waited for the reply itself would hang the test here, not fail it.
    EXPECT_FALSE(client.getList(RemoteList::QUERY_PARAM));
    EXPECT_TRUE(client.syncReplyTimedOutForTesting());
    EXPECT_FALSE(client.getList(RemoteList::QUERY_PARAM));
    EXPECT_EQ(asked->load(), 1);

    released->set_value();
    // An empty block run with sync() returns once the blocks queued before it are done. The order
    // follows the late reply: first the queue the held request is on, then the work queue, so the
    // list is cached before the next getList().
    client.synchronousIPCQueue()->sync([] {});
    client.dispatcher().workQueue->sync([] {});
    auto late = client.getList(RemoteList::QUERY_PARAM);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->length(), memory->length());
}

}  // namespace
