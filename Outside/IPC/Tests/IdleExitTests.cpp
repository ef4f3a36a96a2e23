// A service ends after a period without connections and open transactions, on the dispatch
// clock; and a real on-demand service exits when idle and is started again by its next client.
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include <gtest/gtest.h>

#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/IdleExit.h"
#include "Outside/IPC/Transaction.h"
#include "Outside/IPC/Tests/Helpers/TestProtocol.h"
#include "Outside/IPC/Tests/IPCTestSupport.h"

namespace outside::ipc {
namespace {

using namespace std::chrono_literals;

TEST(IdleExitTest, EndsOnlyAfterATimeoutWithoutConnectionsOrTransactions) {
    dispatch::TestScheduler scheduler;
    bool busy = false;
    bool clientGetsIn = true;  // while the listeners close
    int quiesced = 0, ended = 0;
    auto idle = IdleExit::start([&] { return busy; }, 10s, dispatch::Queue::main(), [&] { ++ended; },
                                [&] {
                                    ++quiesced;
                                    busy = clientGetsIn;
                                });

    scheduler.advance(9s);
    EXPECT_EQ(quiesced, 0) << "ended before the timeout";
    busy = true;  // a connection comes and keeps the service going
    scheduler.advance(20s);
    EXPECT_EQ(quiesced, 0);
    busy = false;
    {
        auto transaction = Transaction::begin("work in flight");
        scheduler.advance(20s);
        EXPECT_EQ(quiesced, 0) << "ended with a transaction open";
    }
    // The timeout runs from the end of the last work, not from the last sample that saw it.
    scheduler.advance(10s - 1ms);
    EXPECT_EQ(quiesced, 0) << "ended before the timeout";
    scheduler.advance(2ms);
    EXPECT_EQ(quiesced, 1) << "not ended at the timeout";
    EXPECT_EQ(ended, 0) << "a client that got in before the listeners closed is served first";
    scheduler.advance(10s);
    EXPECT_EQ(ended, 0);
    busy = false;
    scheduler.advance(3s);
    EXPECT_EQ(ended, 1);
    scheduler.advance(60s);
    EXPECT_EQ(quiesced, 1);
    EXPECT_EQ(ended, 1);
}

TEST(IdleExitTest, TheTimeoutRunsFromTheNotedEndOfTheLastConnection) {
    dispatch::TestScheduler scheduler;
    bool busy = false;
    dispatch::TimePoint lastEnd{};
    int quiesced = 0, ended = 0;
    auto idle = IdleExit::start([&] { return busy; }, 10s, dispatch::Queue::main(), [&] { ++ended; }, [&] { ++quiesced; },
                                [&] { return lastEnd; });
    // A connection from 4 s to 13.3 s: samples (every 2.5 s while busy) see it until 12.5 s.
    scheduler.advance(4s);
    busy = true;
    scheduler.advance(9300ms);
    busy = false;
    lastEnd = scheduler.now();
    scheduler.advance(10s - 1ms);
    EXPECT_EQ(quiesced, 0) << "ended before the timeout";
    scheduler.advance(2ms);
    EXPECT_EQ(quiesced, 1) << "not ended at the timeout";
    scheduler.advance(IdleExit::kQuiesceGrace);
    EXPECT_EQ(ended, 1) << "not ended once the listeners had closed";
}

TEST(IdleExitTest, TheTimeoutIsASetting) {
    struct Case {
        const char* value;
        std::optional<dispatch::Duration> expected;
    };
    const Case cases[] = {
        {nullptr, 60s}, {"", 60s}, {"0.25", 250ms}, {"3", 3s}, {"0", std::nullopt}, {"-1", std::nullopt}, {"soon", 60s}, {"2s", 60s},
    };
    for (const auto& c : cases) {
        if (c.value) {
            ::setenv("LUMORA_IPC_IDLE_EXIT_SECONDS", c.value, 1);
        } else {
            ::unsetenv("LUMORA_IPC_IDLE_EXIT_SECONDS");
        }
        EXPECT_EQ(IdleExit::configuredTimeout(60s), c.expected) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv("LUMORA_IPC_IDLE_EXIT_SECONDS");
}

// Waits (bounded) until the process pinned by `pidfd` has ended.
bool endsWithin(int pidfd, std::chrono::milliseconds limit) {
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

Connection::Ptr connectTo(const std::string& name) {
    auto c = Connection::makeForService(name);
    c->setRemoteObjectInterface(testing::testProtocol());
    c->resume();
    return c;
}

// The process serving `c` (started by this call when it is not running), which the
// environment ends at the end of the test.
pid_t servicePid(testing::ServiceEnvironment& environment, const Connection::Ptr& c) {
    pid_t pid = 0;
    c->synchronousRemoteObjectProxyWithErrorHandler([](const Error&) {}).call("pid:", {}, [&](Value::Array reply) {
        pid = static_cast<pid_t>(reply.at(0).asInt64().value_or(0));
    });
    environment.adopt(pid);
    return pid;
}

struct StartedService {
    Connection::Ptr client;
    pid_t pid = 0;
    int pidfd = -1;  // pins the service; -1 when it did not start
};

// Starts the service `name` for a new client with the idle time `seconds`, which the service
// reads when its first client starts it.
StartedService startWithIdleTime(testing::ServiceEnvironment& environment, const std::string& name, const char* seconds) {
    ::setenv("LUMORA_IPC_IDLE_EXIT_SECONDS", seconds, 1);
    StartedService started{connectTo(name)};
    started.pid = servicePid(environment, started.client);
    ::unsetenv("LUMORA_IPC_IDLE_EXIT_SECONDS");
    if (started.pid > 0) started.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, started.pid, 0));
    return started;
}

TEST(IdleExitTest, AnIdleServiceExitsAndItsNextClientStartsItAgain) {
    testing::ServiceEnvironment environment;
    auto name = environment.registerPeerService({"--exit-when-idle"});
    auto first = startWithIdleTime(environment, name, "0.2");
    ASSERT_GE(first.pidfd, 0);
    EXPECT_FALSE(endsWithin(first.pidfd, 600ms)) << "the service ended while a client was connected";
    first.client->invalidate();
    EXPECT_TRUE(endsWithin(first.pidfd, 20s)) << "the service outlived its last client";
    ::close(first.pidfd);

    auto second = connectTo(name);
    pid_t again = servicePid(environment, second);
    EXPECT_GT(again, 0);
    EXPECT_NE(again, first.pid);
    second->invalidate();
}

TEST(IdleExitTest, AServiceExitsAtTheIdleTimeAfterItsLastClient) {
    testing::ServiceEnvironment environment;
    auto name = environment.registerPeerService({"--exit-when-idle"});
    constexpr auto kIdle = 3s;
    auto service = startWithIdleTime(environment, name, "3");
    ASSERT_GE(service.pidfd, 0);
    const int pidfd = service.pidfd;
    // Connected for longer than the idle time, then gone.
    EXPECT_FALSE(endsWithin(pidfd, 3500ms)) << "the service ended while a client was connected";
    service.client->invalidate();
    const auto gone = std::chrono::steady_clock::now();
    EXPECT_FALSE(endsWithin(pidfd, std::chrono::duration_cast<std::chrono::milliseconds>(kIdle - 100ms)))
        << "the service ended before the idle time";
    ASSERT_TRUE(endsWithin(pidfd, 20s)) << "the service outlived its last client";
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gone);
    EXPECT_LE(after, kIdle + 600ms) << "the service ended " << after.count() << " ms after its last client";
    ::close(pidfd);
}

}  // namespace
}  // namespace outside::ipc
