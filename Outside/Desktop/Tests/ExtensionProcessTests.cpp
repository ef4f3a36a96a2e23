#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Desktop/Extension.h"
#include "Outside/Desktop/ExtensionProcess.h"
#include "Outside/Desktop/ExtensionRequestHost.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using namespace outside::desktop;
using namespace std::chrono_literals;

constexpr auto kLimit = 20s;  // a deadline for every wait, never a measure of speed

// A shell program that says "ready" on descriptor 3 once `setup` has run.
std::filesystem::path writeProgram(const std::filesystem::path& dir, const std::string& name, const std::string& setup) {
    const auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << setup << "\nprintf ready >&3\nwhile :; do sleep 0.05; done\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Waits for the program's "ready" on our end of its socket.
bool waitForReady(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kLimit).count())) != 1) return false;
    char buffer[16];
    return ::recv(fd, buffer, sizeof buffer, 0) > 0;
}

struct Started {
    std::shared_ptr<ExtensionProcess> process;
    outside::OwnedFd socket;
};

Started startProgram(const std::filesystem::path& program) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    ExtensionProcess::Launch launch;
    launch.executable = program;
    launch.descriptor = outside::OwnedFd(fds[1]);
    auto process = ExtensionProcess::start(std::move(launch));
    EXPECT_TRUE(process.ok());
    return Started{process.ok() ? *process : nullptr, outside::OwnedFd(fds[0])};
}

bool isReapedChild(pid_t pid) {
    int status;
    return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

class ExtensionProcessTest : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory dir_;
};

// Ending asks first: a program that exits on SIGTERM (or handles it) is never killed; only one
// that ignores it gets SIGKILL once its grace has passed. Each is reaped.
TEST_F(ExtensionProcessTest, EndingAsksFirstKillsOnlyAProgramThatStaysAndReapsIt) {
    struct Case {
        const char* name;
        const char* setup;
        bool signalled;
        int signalOrExitCode;
        std::chrono::milliseconds grace = 200ms;
    } cases[] = {
        {"obeys", ":", true, SIGTERM},
        {"cleansUp", "trap 'exit 7' TERM", false, 7},
        {"ignores", "trap '' TERM", true, SIGKILL},
        // Without grace the program is killed at once: it never gets to clean up.
        {"killedAtOnce", "trap 'exit 7' TERM", true, SIGKILL, 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = startProgram(writeProgram(dir_.path(), c.name, c.setup));
        ASSERT_TRUE(started.process);
        ASSERT_TRUE(waitForReady(started.socket.get()));
        int heard = -1;
        std::mutex mutex;
        std::condition_variable condition;
        started.process->setExitHandler([&](int status) {
            std::lock_guard lock(mutex);
            heard = status;
            condition.notify_all();
        });
        started.process->end(c.grace);
        ASSERT_TRUE(started.process->waitForExit(kLimit));
        const int status = started.process->exitStatus().value_or(-1);
        if (c.signalled) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signalOrExitCode);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.signalOrExitCode);
        }
        std::unique_lock lock(mutex);
        ASSERT_TRUE(condition.wait_for(lock, kLimit, [&] { return heard != -1; }));
        EXPECT_EQ(heard, status);
        EXPECT_TRUE(isReapedChild(started.process->processIdentifier()));
    }
}

TEST_F(ExtensionProcessTest, AProgramThatEndsByItselfIsReapedAndNeverSignalledAfter) {
    auto started = startProgram(writeProgram(dir_.path(), "quits", "exit 3"));
    ASSERT_TRUE(started.process);
    ASSERT_TRUE(started.process->waitForExit(kLimit));
    EXPECT_EQ(WEXITSTATUS(started.process->exitStatus().value_or(0)), 3);
    EXPECT_TRUE(isReapedChild(started.process->processIdentifier()));
    started.process->end(0ms);  // the pid may belong to another process by now: nothing is sent
    EXPECT_EQ(WEXITSTATUS(started.process->exitStatus().value_or(0)), 3);
    int late = -1;
    started.process->setExitHandler([&](int status) { late = status; });
    EXPECT_EQ(late, *started.process->exitStatus());
}

TEST_F(ExtensionProcessTest, DroppingARunningProcessEndsIt) {
    auto started = startProgram(writeProgram(dir_.path(), "stays", "trap '' TERM"));
    ASSERT_TRUE(started.process);
    ASSERT_TRUE(waitForReady(started.socket.get()));
    // The child's end of the socket closes when the child is gone.
    started.process.reset();
    pollfd p{started.socket.get(), POLLIN, 0};
    char buffer[16];
    ASSERT_EQ(::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kLimit).count())), 1);
    EXPECT_EQ(::recv(started.socket.get(), buffer, sizeof buffer, 0), 0);
}

TEST_F(ExtensionProcessTest, AMissingProgramIsAnError) {
    ExtensionProcess::Launch launch;
    launch.executable = dir_ / "nothing";
    EXPECT_FALSE(ExtensionProcess::start(std::move(launch)).ok());
}

class ExtensionRequestHostTest : public ExtensionProcessTest {
protected:
    ExtensionPtr extension(const std::filesystem::path& program) {
        BundleRecord record;
        record.kind = BundleRecordKind::ApplicationExtension;
        record.bundleIdentifier = "com.example.App.Ext";
        record.executable = program;
        auto made = std::make_shared<Extension>(record, std::nullopt, std::weak_ptr<ExtensionRegistry>{});
        Extension::RequestCallbacks callbacks;
        callbacks.completed = [this](const std::string& id, const outside::Value::Array&) { heard("completed " + id); };
        callbacks.cancelled = [this](const std::string& id, const outside::Error&) { heard("cancelled " + id); };
        callbacks.interrupted = [this](const std::string& id) { heard("interrupted " + id); };
        made->setRequestCallbacks(std::move(callbacks));
        return made;
    }
    void heard(std::string end) {
        std::lock_guard lock(mutex_);
        ends_.push_back(std::move(end));
        condition_.notify_all();
    }
    std::vector<std::string> waitForEnds(std::size_t count) {
        std::unique_lock lock(mutex_);
        condition_.wait_for(lock, kLimit, [&] { return ends_.size() >= count; });
        return ends_;
    }

    std::shared_ptr<ExtensionRequestHost> host_ = ExtensionRequestHost::make();
    std::mutex mutex_;
    std::condition_variable condition_;
    std::vector<std::string> ends_;
};

// Every request ends once: as the caller reports it, or interrupted when its program went away
// first (by itself or ended by the host).
TEST_F(ExtensionRequestHostTest, ARequestEndsOnceAsReportedOrInterruptedWhenItsProgramGoes) {
    auto ext = extension(writeProgram(dir_.path(), "serves", "trap 'exit 0' TERM; test -n \"$LUMORA_EXTENSION_REQUEST\" || exit 9"));
    auto completed = host_->beginExtensionRequest(ext);
    ASSERT_TRUE(completed.ok());
    ASSERT_TRUE(waitForReady(completed->hostSocket.get()));
    host_->requestCompleted(completed->identifier, {});
    EXPECT_EQ(waitForEnds(1), std::vector<std::string>({"completed " + completed->identifier}));

    auto ended = host_->beginExtensionRequest(ext);
    ASSERT_TRUE(ended.ok());
    ASSERT_TRUE(waitForReady(ended->hostSocket.get()));
    EXPECT_TRUE(host_->processIdentifierForRequest(ended->identifier).has_value());
    EXPECT_TRUE(host_->endProcessForRequest(ended->identifier));
    const auto ends = waitForEnds(2);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1], "interrupted " + ended->identifier);
    // Reported once: a late report of the ended request, or ending it again, does nothing.
    host_->requestCancelled(ended->identifier, outside::Error::withDescription("d", 1, "late"));
    EXPECT_FALSE(host_->endProcessForRequest(ended->identifier));
    EXPECT_FALSE(host_->endProcessForRequest("unknown"));
    EXPECT_EQ(waitForEnds(2).size(), 2u);
    EXPECT_EQ(host_->runningRequestCount(), 0u);
}

// Killing an extension's programs kills every running one of it at once, also one that ignores
// the request to exit, and leaves another extension's alone.
TEST_F(ExtensionRequestHostTest, KillingAnExtensionsProgramsEndsOnlyItsOwnRequests) {
    auto stubborn = extension(writeProgram(dir_.path(), "stubborn", "trap '' TERM"));
    auto other = extension(writeProgram(dir_.path(), "other", "trap 'exit 0' TERM"));
    auto first = host_->beginExtensionRequest(stubborn);
    auto second = host_->beginExtensionRequest(stubborn);
    auto kept = host_->beginExtensionRequest(other);
    ASSERT_TRUE(first.ok() && second.ok() && kept.ok());
    for (int socket : {first->hostSocket.get(), second->hostSocket.get(), kept->hostSocket.get()}) ASSERT_TRUE(waitForReady(socket));
    EXPECT_EQ(host_->killProcessesOfExtension(*stubborn), 2u);
    auto ends = waitForEnds(2);
    std::sort(ends.begin(), ends.end());
    std::vector<std::string> expected{"interrupted " + first->identifier, "interrupted " + second->identifier};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ends, expected);
    EXPECT_TRUE(host_->processIdentifierForRequest(kept->identifier).has_value());
    EXPECT_EQ(host_->killProcessesOfExtension(*stubborn), 0u);
    EXPECT_TRUE(host_->endProcessForRequest(kept->identifier));
    EXPECT_EQ(waitForEnds(3).size(), 3u);
}

// A starter stands for another process that starts the program: the host still ends the
// program of a request and hears of its end through the process it was handed.
TEST_F(ExtensionRequestHostTest, AProgramStartedElsewhereIsEndedAndWatchedAsOneStartedHere) {
    auto ext = extension(writeProgram(dir_.path(), "elsewhere", "trap 'exit 0' TERM; while :; do sleep 1; done"));
    std::vector<std::shared_ptr<ExtensionProcess>> startedElsewhere;
    host_->setProgramStarter([&](const ExtensionPtr& e) -> outside::Result<ExtensionRequestHost::StartedProgram> {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        ExtensionProcess::Launch launch;
        launch.executable = e->record().executable;
        launch.descriptor = outside::OwnedFd(fds[1]);
        auto process = ExtensionProcess::start(std::move(launch));
        if (!process) return process.error();
        startedElsewhere.push_back(*process);
        auto adopted = ExtensionProcess::adopt((*process)->duplicateProcessDescriptor());
        if (!adopted) return adopted.error();
        return ExtensionRequestHost::StartedProgram{"elsewhere-1", outside::OwnedFd(fds[0]), *adopted};
    });
    auto begun = host_->beginExtensionRequest(ext);
    ASSERT_TRUE(begun.ok()) << begun.error().debugDescription();
    EXPECT_EQ(begun->identifier, "elsewhere-1");
    EXPECT_EQ(host_->processIdentifierForRequest("elsewhere-1"), startedElsewhere.at(0)->processIdentifier());
    EXPECT_TRUE(host_->endProcessForRequest("elsewhere-1"));
    EXPECT_EQ(waitForEnds(1), std::vector<std::string>({"interrupted elsewhere-1"}));
    EXPECT_TRUE(startedElsewhere[0]->waitForExit(kLimit));
    EXPECT_FALSE(startedElsewhere[0]->duplicateProcessDescriptor().valid());
    EXPECT_FALSE(ExtensionProcess::adopt(outside::OwnedFd()).ok());
}

// A Python program that reads its request's items (framed as the host frames them) and then
// does `then` with them in `items`.
std::filesystem::path writeItemsProgram(const std::filesystem::path& dir, const std::string& name, const std::string& then) {
    const auto path = dir / name;
    std::ofstream(path) << "#!/usr/bin/python3\n"
                           "import json, signal, socket, struct, sys, time\n"
                           "c = socket.socket(fileno=3)\n"
                           "def receive():\n"
                           "    n = struct.unpack('=I', c.recv(4))[0]\n"
                           "    t = b''\n"
                           "    while len(t) < n: t += c.recv(65536)\n"
                           "    return json.loads(t)\n"
                           "def send(v):\n"
                           "    t = json.dumps(v).encode()\n"
                           "    c.send(struct.pack('=I', len(t)))\n"
                           "    for i in range(0, len(t), 65536): c.send(t[i:i + 65536])\n"
                           "items = receive()['inputItems']\n"
                        << then << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// A request with input items: the program gets the items and ends the request with one message,
// read by the host; a program that ends without one, or is cancelled, interrupts it.
TEST_F(ExtensionRequestHostTest, ARequestWithItemsEndsAsItsProgramSays) {
    struct ItemsCase {
        const char* name;
        std::string program;
        bool cancel;
        std::string end;
    };
    // Longer than one packet, so the framing's pieces are put together on both sides.
    const std::string big(100000, 'k');
    const std::vector<ItemsCase> cases{
        {"echo", "send({'extensionRequest': 'completed', 'items': [{'userInfo': {'message': items[0]['userInfo']['message']}}]})", false,
         "completed [{\"userInfo\":{\"message\":\"" + big + "\"}}]"},
        {"refuse", "send({'extensionRequest': 'cancelled', 'error': {'domain': 'com.example.Kettle', 'code': 5, 'description': 'No water'}})",
         false, "cancelled com.example.Kettle 5 No water"},
        {"vanish", "sys.exit(0)", false, "interrupted"},
        {"babble", "c.send(b'not a frame'); time.sleep(30)", false, "interrupted"},
        {"linger", "time.sleep(30)", true, "interrupted"},
    };
    for (const auto& c : cases) {
        BundleRecord record;
        record.kind = BundleRecordKind::ApplicationExtension;
        record.bundleIdentifier = std::string("com.example.App.") + c.name;
        record.executable = writeItemsProgram(dir_.path(), c.name, c.program);
        auto ext = std::make_shared<Extension>(record, std::nullopt, std::weak_ptr<ExtensionRegistry>{});
        Extension::RequestCallbacks callbacks;
        callbacks.completed = [this](const std::string&, const outside::Value::Array& items) {
            heard("completed " + *outside::json::encode(outside::Value(items)));
        };
        callbacks.cancelled = [this](const std::string&, const outside::Error& e) {
            heard("cancelled " + e.domain + " " + std::to_string(e.code) + " " + e.localizedDescription());
        };
        callbacks.interrupted = [this](const std::string&) { heard("interrupted"); };
        ext->setRequestCallbacks(std::move(callbacks));
        std::mutex begunLock;
        std::condition_variable begunSignal;
        std::optional<std::string> identifier;
        bool begun = false;
        outside::Value::Array items{outside::Value(outside::Value::Dictionary{{"userInfo", outside::Value(outside::Value::Dictionary{{"message", outside::Value(big)}})}})};
        host_->beginExtensionRequestWithInputItems(ext, items, [&](std::optional<std::string> id, std::optional<outside::Error> error) {
            std::lock_guard lock(begunLock);
            EXPECT_FALSE(error) << c.name;
            identifier = id;
            begun = true;
            begunSignal.notify_all();
        });
        {
            std::unique_lock lock(begunLock);
            ASSERT_TRUE(begunSignal.wait_for(lock, kLimit, [&] { return begun; })) << c.name;
        }
        ASSERT_TRUE(identifier) << c.name;
        if (c.cancel) ext->cancelExtensionRequest(*identifier);
        const auto ends = waitForEnds(1);
        ASSERT_EQ(ends.size(), 1u) << c.name;
        EXPECT_EQ(ends[0], c.end) << c.name;
        {
            std::lock_guard lock(mutex_);
            ends_.clear();
        }
    }
    EXPECT_EQ(host_->runningRequestCount(), 0u);
}

TEST_F(ExtensionRequestHostTest, AnExtensionWithoutAProgramCannotRun) {
    EXPECT_FALSE(host_->beginExtensionRequest(extension({})).ok());
    EXPECT_FALSE(host_->beginExtensionRequest(nullptr).ok());
}

}  // namespace
