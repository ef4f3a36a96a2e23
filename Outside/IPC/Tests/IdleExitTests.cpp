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
    int quiesced = 0, ended = 0;
    auto idle = IdleExit::start([&] { return busy; }, 10s, dispatch::Queue::main(), [&] { ++ended; }, [&] { ++quiesced; });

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
    scheduler.advance(9s);
    EXPECT_EQ(quiesced, 0) << "the timeout runs from the end of the last work";
    scheduler.advance(4s);
    EXPECT_EQ(quiesced, 1);
    EXPECT_EQ(ended, 0) << "a client that got in before the listeners closed is served first";
    busy = true;
    scheduler.advance(10s);
    EXPECT_EQ(ended, 0);
    busy = false;
    scheduler.advance(3s);
    EXPECT_EQ(ended, 1);
    scheduler.advance(60s);
    EXPECT_EQ(quiesced, 1);
    EXPECT_EQ(ended, 1);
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

TEST(IdleExitTest, AnIdleServiceExitsAndItsNextClientStartsItAgain) {
    testing::ServiceEnvironment environment;
    auto name = environment.registerPeerService({"--exit-when-idle"});
    // Read by the service, which inherits it when its first client starts it.
    ::setenv("LUMORA_IPC_IDLE_EXIT_SECONDS", "0.2", 1);
    auto servicePid = [&](const Connection::Ptr& c) {
        pid_t pid = 0;
        c->synchronousRemoteObjectProxyWithErrorHandler([](const Error&) {}).call("pid:", {}, [&](Value::Array reply) {
            pid = static_cast<pid_t>(reply.at(0).asInt64().value_or(0));
        });
        environment.adopt(pid);
        return pid;
    };
    auto connect = [&] {
        auto c = Connection::makeForService(name);
        c->setRemoteObjectInterface(testing::testProtocol());
        c->resume();
        return c;
    };
    auto first = connect();
    pid_t pid = servicePid(first);
    ::unsetenv("LUMORA_IPC_IDLE_EXIT_SECONDS");
    ASSERT_GT(pid, 0);
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    ASSERT_GE(pidfd, 0);
    EXPECT_FALSE(endsWithin(pidfd, 600ms)) << "the service ended while a client was connected";
    first->invalidate();
    EXPECT_TRUE(endsWithin(pidfd, 20s)) << "the service outlived its last client";
    ::close(pidfd);

    auto second = connect();
    pid_t again = servicePid(second);
    EXPECT_GT(again, 0);
    EXPECT_NE(again, pid);
    second->invalidate();
}

}  // namespace
}  // namespace outside::ipc
