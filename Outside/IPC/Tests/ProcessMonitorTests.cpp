#include "Outside/IPC/ProcessMonitor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "Outside/IPC/Tests/IPCTestSupport.h"

extern char** environ;

using namespace outside;
using namespace outside::ipc;

namespace {

constexpr const char* kApplication = "com.example.Watched";

// The updates of one monitor, as they arrive on its queue.
class Updates {
public:
    void add(const ProcessStateUpdate& update) {
        {
            std::lock_guard lock(mutex_);
            updates_.push_back(update);
        }
        cv_.notify_all();
    }
    // The update number `index` (from 0), waiting for it; nothing when it does not come.
    std::optional<ProcessStateUpdate> wait(std::size_t index) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::seconds(20), [&] { return updates_.size() > index; })) return std::nullopt;
        return updates_[index];
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return updates_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<ProcessStateUpdate> updates_;
};

struct MonitorFixture {
    outside::ipc::testing::ServiceEnvironment environment;  // a private socket directory
    Updates updates;
    std::shared_ptr<ProcessMonitor> monitor;

    void startMonitor() {
        auto made = ProcessMonitor::make(kApplication, dispatch::Queue::makeSerial("ProcessMonitorTests"),
                                         [this](const ProcessStateUpdate& update) { updates.add(update); });
        ASSERT_TRUE(made) << made.error().debugDescription();
        monitor = *made;
    }
    ~MonitorFixture() {
        if (monitor) monitor->invalidate();
    }
};

// A separate process announcing itself until its standard input ends.
struct AnnouncingChild {
    pid_t pid = -1;
    int input = -1;

    bool start() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        const std::string program = outside::ipc::testing::peerProgram().string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("announce"), const_cast<char*>(kApplication), nullptr};
        const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        input = fds[1];
        return spawned == 0;
    }
    // Ends it by closing its input; its exit status.
    int end() {
        ::close(std::exchange(input, -1));
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ~AnnouncingChild() {
        if (input >= 0) ::close(input);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
};

TEST(ProcessMonitorTest, ReportsAChildProcessFromItsStartToItsEnd) {
    MonitorFixture fixture;
    // A file left by an instance that is gone (here: named by this process, never locked)
    // does not count.
    auto directory = ProcessMonitor::instancesDirectory(kApplication);
    ASSERT_TRUE(directory);
    std::ofstream(*directory / std::to_string(::getpid())) << "";
    ASSERT_NO_FATAL_FAILURE(fixture.startMonitor());
    auto first = fixture.updates.wait(0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isRunning);
    EXPECT_EQ(first->bundleIdentifier, kApplication);

    AnnouncingChild child;
    ASSERT_TRUE(child.start());
    auto started = fixture.updates.wait(1);
    ASSERT_TRUE(started) << "the start of the child was not reported";
    EXPECT_TRUE(started->isRunning);
    EXPECT_EQ(started->pids, std::vector<pid_t>{child.pid});

    EXPECT_EQ(child.end(), 0);
    auto ended = fixture.updates.wait(2);
    ASSERT_TRUE(ended) << "the end of the child was not reported";
    EXPECT_FALSE(ended->isRunning);
    EXPECT_TRUE(ended->pids.empty());
}

TEST(ProcessMonitorTest, AnInstanceAlreadyRunningCountsAndOneThatStopsAnnouncingGoes) {
    MonitorFixture fixture;
    auto instance = ProcessMonitor::announceRunningInstance(kApplication);
    ASSERT_TRUE(instance) << instance.error().debugDescription();
    // A second announcement of the same process shares the first.
    auto again = ProcessMonitor::announceRunningInstance(kApplication);
    ASSERT_TRUE(again);
    EXPECT_EQ(instance->get(), again->get());
    ASSERT_NO_FATAL_FAILURE(fixture.startMonitor());
    auto first = fixture.updates.wait(0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isRunning);
    EXPECT_EQ(first->pids, std::vector<pid_t>{::getpid()});

    instance = std::shared_ptr<RunningInstance>();
    again = std::shared_ptr<RunningInstance>();
    auto stopped = fixture.updates.wait(1);
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(stopped->isRunning);

    // After invalidation nothing more is told.
    fixture.monitor->invalidate();
    auto later = ProcessMonitor::announceRunningInstance(kApplication);
    ASSERT_TRUE(later);
    EXPECT_EQ(fixture.updates.count(), 2u);
}

TEST(ProcessMonitorTest, RefusesAnIdentifierThatIsNoName) {
    for (const char* bad : {"", "../escape", "a/b"}) {
        EXPECT_FALSE(ProcessMonitor::instancesDirectory(bad)) << bad;
        EXPECT_FALSE(ProcessMonitor::make(bad, nullptr, [](const ProcessStateUpdate&) {})) << bad;
    }
}

}  // namespace
