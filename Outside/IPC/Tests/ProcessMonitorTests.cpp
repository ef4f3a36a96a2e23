#include "Outside/IPC/ProcessMonitor.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "Outside/Base/OwnedFd.h"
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

// The pid of a process that has ended.
pid_t endedPid() {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return 0;
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(ProcessMonitorTest, ReportsAChildProcessFromItsStartToItsEnd) {
    MonitorFixture fixture;
    // A file left by an instance that is gone (here: named by this process, never locked)
    // does not count.
    auto directory = ProcessMonitor::instancesDirectory(kApplication);
    ASSERT_TRUE(directory);
    std::ofstream(*directory / std::to_string(::getpid())) << "";
    // One named by a process that has ended is removed.
    const pid_t crashed = endedPid();
    ASSERT_GT(crashed, 0);
    std::ofstream(*directory / std::to_string(crashed)) << "";
    ASSERT_NO_FATAL_FAILURE(fixture.startMonitor());
    auto first = fixture.updates.wait(0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isRunning);
    EXPECT_EQ(first->bundleIdentifier, kApplication);
    EXPECT_FALSE(std::filesystem::exists(*directory / std::to_string(crashed)));
    EXPECT_TRUE(std::filesystem::exists(*directory / std::to_string(::getpid()))) << "a live process's file without a lock may be one being made";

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

// Whether a lock request waits on the file with inode `inode` (/proc/locks lists waiters with "->").
bool lockAwaited(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string suffix = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(suffix) != std::string::npos) return true;
    }
    return false;
}

TEST(ProcessMonitorTest, AnAnnouncingInstanceRemovesTheFilesOfCrashedOnesAndKeepsLiveOnes) {
    MonitorFixture fixture;
    auto directory = ProcessMonitor::instancesDirectory(kApplication);
    ASSERT_TRUE(directory);
    AnnouncingChild live;
    ASSERT_TRUE(live.start());
    ASSERT_NO_FATAL_FAILURE(fixture.startMonitor());
    // The first update may come before the child announced itself.
    auto running = fixture.updates.wait(0);
    if (running && !running->isRunning) running = fixture.updates.wait(1);
    ASSERT_TRUE(running && running->isRunning);
    // The live instance holds its lock by now; from here on only the announcing instance cleans.
    fixture.monitor->invalidate();
    // A crashed instance's file.
    const pid_t crashed = endedPid();
    ASSERT_GT(crashed, 0);
    std::ofstream(*directory / std::to_string(crashed)) << "";
    auto instance = ProcessMonitor::announceRunningInstance(kApplication);
    ASSERT_TRUE(instance) << instance.error().debugDescription();
    EXPECT_FALSE(std::filesystem::exists(*directory / std::to_string(crashed)));
    EXPECT_TRUE(std::filesystem::exists(*directory / std::to_string(live.pid)));
    EXPECT_TRUE(std::filesystem::exists(*directory / std::to_string(::getpid())));
    EXPECT_EQ(live.end(), 0);
}

// A clean-up that removes a file while its instance waits for the lock (the instance had just
// made it) does not lose the instance: it makes its file again.
TEST(ProcessMonitorTest, AnInstanceWhoseNewFileIsRemovedMakesItAgain) {
    MonitorFixture fixture;
    auto directory = ProcessMonitor::instancesDirectory(kApplication);
    ASSERT_TRUE(directory);
    const auto path = *directory / std::to_string(::getpid());
    // The clean-up's side: the file locked, as a remover holds it before it unlinks it.
    OwnedFd remover(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(remover);
    ASSERT_EQ(::flock(remover.get(), LOCK_EX), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(remover.get(), &st), 0);
    std::optional<Result<std::shared_ptr<RunningInstance>>> announced;
    std::thread announcing([&] { announced.emplace(ProcessMonitor::announceRunningInstance(kApplication)); });
    // Once the instance waits for the lock, the file goes and the lock with it.
    while (!lockAwaited(st.st_ino)) std::this_thread::yield();
    ASSERT_EQ(::unlink(path.c_str()), 0);
    remover = OwnedFd();
    announcing.join();
    ASSERT_TRUE(announced && *announced) << (*announced).error().debugDescription();
    ASSERT_TRUE(std::filesystem::exists(path));
    ASSERT_NO_FATAL_FAILURE(fixture.startMonitor());
    auto first = fixture.updates.wait(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pids, std::vector<pid_t>{::getpid()});
}

TEST(ProcessMonitorTest, RefusesAnIdentifierThatIsNoName) {
    for (const char* bad : {"", "../escape", "a/b"}) {
        EXPECT_FALSE(ProcessMonitor::instancesDirectory(bad)) << bad;
        EXPECT_FALSE(ProcessMonitor::make(bad, nullptr, [](const ProcessStateUpdate&) {})) << bad;
    }
}

}  // namespace
