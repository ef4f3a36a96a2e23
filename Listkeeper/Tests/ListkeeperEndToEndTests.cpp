// Two real processes: the list service started on demand (from a private service registry,
// with a temporary cache directory holding a list file) and this test as its client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <future>
#include <sstream>
#include <thread>

#include "Cloakwise/Client.h"
#include "Cloakwise/IPCMessage.h"
#include "Cloakwise/SHA256.h"
#include "Cloakwise/SharedMemory.h"
#include "Outside/Base/Coding.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/Log/Log.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Listkeeper/DatabaseUpdate.h"
#include "Listkeeper/StringConstants.h"

namespace {

namespace fs = std::filesystem;
namespace IPC = Cloakwise::IPC;
using Backend::RemoteList;
using outside::Value;

const fs::path kBinaryDir = LUMORA_BINARY_DIR;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::fstream::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// True once every thread of `pid` has stopped (a stop signal takes effect asynchronously).
bool waitUntilStopped(pid_t pid) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        bool all = true;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
            std::string stat = readFile(task.path() / "stat");
            auto close = stat.rfind(')');
            if (close == std::string::npos || close + 2 >= stat.size() || (stat[close + 2] != 'T' && stat[close + 2] != 't'))
                all = false;
        }
        if (all) return true;
        std::this_thread::yield();
    }
    return false;
}

class ListkeeperEndToEnd : public ::testing::Test {
protected:
    outside::testing::TemporaryDirectory root;
    fs::path listFile = root / "cache/com.zantic.Cloakwise/QUERY_PARAM.uqlist";
    std::string ruleText = "fbclid\ngclid\nmc_eid example.com\nutm_source";
    outside::ipc::Connection::Ptr connection;
    pid_t servicePid = 0;

    void SetUp() override {
        fs::create_directories(root / "sockets");
        fs::create_directories(root / "registry");
        std::ofstream(root / "registry/com.zantic.Listkeeper.json")
            << "{\"program\": \"" << (kBinaryDir / "bin/Listkeeper").string() << "\"}\n";
        ::setenv("LUMORA_IPC_DIR", (root / "sockets").c_str(), 1);
        ::setenv("LUMORA_IPC_REGISTRY", (root / "registry").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("LUMORA_MANAGED_PREFERENCES_DIR", (root / "managed").c_str(), 1);

        writeList(RemoteList::QUERY_PARAM, ruleText);

        connection = outside::ipc::Connection::makeForService("com.zantic.Listkeeper");
        connection->resume();
    }

    // The list file of `list` holding `rules`, as the service writes it.
    void writeList(RemoteList list, const std::string& rules) {
        fs::create_directories(listFile.parent_path());
        Backend::DatabaseHeader header;
        header.remoteList = static_cast<std::uint8_t>(list);
        header.checksum = Platform::computeSHA256(std::string_view(rules));
        header.state.fill(7);
        auto bytes = header.bytes();
        std::ofstream(listFile.parent_path() / (std::string(Backend::remoteListName(list)) + ".uqlist"), std::fstream::binary)
            << std::string(bytes.begin(), bytes.end()) << rules;
    }

    void TearDown() override {
        connection->invalidate();
        if (servicePid > 0) {
            // Not our child (it was started detached). The service has no orderly shutdown of
            // its own; it is ended as the system ends it, and waited for on its pidfd.
            int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, servicePid, 0));
            ::kill(servicePid, SIGKILL);
            if (pidfd >= 0) {
                pollfd p{pidfd, POLLIN, 0};
                ::poll(&p, 1, 20000);
                ::close(pidfd);
            }
        }
        for (const char* v : {"LUMORA_IPC_DIR", "LUMORA_IPC_REGISTRY", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
                              "LUMORA_MANAGED_PREFERENCES_DIR"})
            ::unsetenv(v);
    }

    struct Run {
        int status = -1;  // the exit status, or -1 when it did not exit
        std::string errors;
        std::string output;
    };
    // Runs the command-line client with `arguments`, its output and its errors kept; `inChild` prepares the child (false: exit 100) and `environment` (when not null)
    // replaces the inherited one.
    Run runClient(std::vector<std::string> arguments, const std::function<bool()>& inChild = nullptr,
                  std::vector<std::string> environment = {}) {
        std::string program = (kBinaryDir / "bin/lumora-privacy-lists").string();
        std::string errors = (root / "client.err").string(), output = (root / "client.out").string();
        std::vector<char*> argv{program.data()};
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t child = ::fork();
        if (child < 0) return {};
        if (child == 0) {
            int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(err, 2);
            if (inChild && !inChild()) ::_exit(100);
            if (environment.empty()) {
                ::execv(program.c_str(), argv.data());
            } else {
                ::execve(program.c_str(), argv.data(), envp.data());
            }
            ::_exit(101);
        }
        int status = 0;
        Run run;
        if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
        run.errors = readFile(errors);
        run.output = readFile(output);
        return run;
    }

    Value ask(Value request) {
        auto reply = connection->sendMessageWithReplySync(std::move(request));
        EXPECT_TRUE(reply) << (reply ? "" : reply.error().debugDescription());
        if (servicePid == 0) servicePid = connection->processIdentifier();
        return reply ? *reply : Value();
    }
};

TEST_F(ListkeeperEndToEnd, ServesTheListFileAsSharedMemory) {
    auto reply = IPC::decode<IPC::GetListReply>(ask(IPC::serialize<IPC::GetList>(RemoteList::QUERY_PARAM)));
    ASSERT_TRUE(reply);
    ASSERT_GT(servicePid, 0);
    EXPECT_NE(servicePid, ::getpid());
    EXPECT_EQ(reply->get<0>(), Cloakwise::MessageError::None);
    const auto& memory = reply->get<1>();
    ASSERT_TRUE(memory);
    EXPECT_EQ(std::string(Platform::toStringView(memory->view())), readFile(listFile));
    auto header = Cloakwise::getHeader(memory->view());
    ASSERT_TRUE(header);
    EXPECT_EQ(Platform::computeSHA256(Platform::ByteView(memory->address() + 72, memory->length() - 72)), header->checksum);

    // The service runs confined: its sandbox set no-new-privileges on it.
    std::string status = readFile("/proc/" + std::to_string(servicePid) + "/status");
    EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;

    auto none = IPC::decode<IPC::GetListReply>(ask(IPC::serialize<IPC::GetList>(RemoteList::URL_FILTER)));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->get<1>());
}

// A state-dump request, however often it comes and whichever thread the system hands it to,
// writes the dump and never ends the service.
TEST_F(ListkeeperEndToEnd, AStateDumpRequestWritesTheDumpAndTheServiceGoesOn) {
    ASSERT_TRUE(IPC::decode<IPC::GetListReply>(ask(IPC::serialize<IPC::GetList>(RemoteList::QUERY_PARAM))));
    ASSERT_GT(servicePid, 0);
    const fs::path dump = listFile.parent_path() / std::string(Backend::kStateDumpFileName);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(::kill(servicePid, SIGUSR1), 0);
    for (int i = 0; i < 100 && !fs::exists(dump); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(dump));
    auto reply = IPC::decode<IPC::GetListReply>(ask(IPC::serialize<IPC::GetList>(RemoteList::QUERY_PARAM)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->get<0>(), Cloakwise::MessageError::None);
    EXPECT_TRUE(fs::exists("/proc/" + std::to_string(servicePid)));
}

// A list directory that cannot be made (a file stands in its place) leaves every list without
// its file, and the service still answers.
TEST_F(ListkeeperEndToEnd, ServesWithoutListsWhenItsListDirectoryCannotBeMade) {
    fs::remove_all(listFile.parent_path());
    std::ofstream(listFile.parent_path()) << "not a directory";
    auto reply = IPC::decode<IPC::GetListReply>(ask(IPC::serialize<IPC::GetList>(RemoteList::QUERY_PARAM)));
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->get<1>());
    EXPECT_TRUE(fs::is_regular_file(listFile.parent_path()));
}

TEST_F(ListkeeperEndToEnd, AListFileWhoseRulesFailItsChecksumIsNeitherServedNorUsed) {
    // Its fetch again goes to a loopback port where nobody listens (an administrator's setting:
    // every build reads it).
    fs::create_directories(root / "managed");
    std::ofstream(root / "managed/com.zantic.Cloakwise.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>ServerURL</key>"
           "<string>http://127.0.0.1:9</string></dict></plist>\n";
    {
        std::fstream file(listFile, std::fstream::binary | std::fstream::in | std::fstream::out);
        file.seekp(72);
        file << "FB";
    }
    auto reply = IPC::decode<IPC::GetListReply>(ask(IPC::serialize<IPC::GetList>(RemoteList::QUERY_PARAM)));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->get<0>(), Cloakwise::MessageError::None);
    EXPECT_FALSE(reply->get<1>()) << "the damaged list was handed out";
    auto cleaned = runClient({"clean-url", "https://shop.example/?fbclid=1"});
    EXPECT_EQ(cleaned.status, 1) << cleaned.errors;
    EXPECT_NE(cleaned.errors.find("no QUERY_PARAM rules"), std::string::npos) << cleaned.errors;
    EXPECT_NE(cleaned.errors.find("List data not found"), std::string::npos) << cleaned.errors;
}

// The command line reads lists through the resources interface, as the browser gets them.
TEST_F(ListkeeperEndToEnd, TheCommandLineReadsListsAsTheBrowserGetsThem) {
    writeList(RemoteList::TRACKING_DOMAINS, "# owners\ntracker.example;Acme Ads;1;1\nshared.example;Acme Media;infrastructure;1;1");
    writeList(RemoteList::FINGERPRINTING_SCRIPTS, "cdn.example td -audio,canvas");
    ask(IPC::serialize<IPC::GetList>(RemoteList::URL_FILTER));  // starts the service, ended with the test
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;  // the whole of it, or in `errors` for a failure
    } cases[] = {
        {{"read", "QUERY_PARAM"}, 0, "fbclid\ngclid\nmc_eid - example.com - \nutm_source\nevery site: fbclid gclid utm_source\n"},
        {{"read", "TRACKING_DOMAINS"}, 0, "tracker.example\tAcme Ads\tcan block\nshared.example\tAcme Media\tnot blocked\n"},
        {{"read", "FINGERPRINTING_SCRIPTS"}, 0, "(*.)cdn.example (3p) allowed=audio,canvas\n"},
        {{"source", "TRACKING_DOMAINS"}, 0, "# owners\ntracker.example;Acme Ads;1;1\nshared.example;Acme Media;infrastructure;1;1\n"},
        {{"read", "URL_FILTER"}, 1, "URL_FILTER: List data not found"},
        {{"read", "--json", "QUERY_PARAM", "extra"}, 2, "usage:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1]);
        auto run = runClient(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.errors;
        if (c.status == 0) EXPECT_EQ(run.output, c.output) << run.errors;
        else EXPECT_NE(run.errors.find(c.output), std::string::npos) << run.errors;
    }
    auto json = runClient({"read", "--json", "TRACKING_DOMAINS"});
    EXPECT_EQ(json.status, 0) << json.errors;
    auto parsed = outside::json::decode(json.output);
    ASSERT_TRUE(parsed && parsed->asDictionary()) << json.output;
    EXPECT_EQ(parsed->asDictionary()->size(), 2u);
    auto cleaned = runClient({"clean-url", "https://shop.example/?fbclid=1&id=2"});
    EXPECT_EQ(cleaned.status, 0) << cleaned.errors;
    EXPECT_EQ(cleaned.output, "https://shop.example/?id=2\n");
}

TEST_F(ListkeeperEndToEnd, InternalOnlyMessagesFollowTheBuild) {
    ask(IPC::serialize<IPC::GetList>(RemoteList::URL_FILTER));  // starts the service
    auto replies = std::make_shared<std::vector<Value>>();
    auto replyQueue = outside::dispatch::Queue::makeSerial("test.replies");
    // Sends `request`, then a read of the same list. The service handles messages in order and
    // one list's file work in order, and the replies are handled here in arrival order on one
    // queue: once the read's reply is handled, the request's reply (if any) was handled too.
    auto sendThenRead = [&](Value request) {
        connection->sendMessageWithReply(std::move(request), replyQueue, [replies](outside::Result<Value> r) {
            if (r) replies->push_back(*r);
        });
        auto read = std::make_shared<std::promise<void>>();
        connection->sendMessageWithReply(IPC::serialize<IPC::GetList>(RemoteList::QUERY_PARAM), replyQueue,
                                         [read](outside::Result<Value>) { read->set_value(); });
        ASSERT_EQ(read->get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    };
    if (!outside::isInternalBuild()) {
        sendThenRead(IPC::serialize<IPC::DeleteList>(RemoteList::QUERY_PARAM));
        sendThenRead(IPC::serialize<IPC::GetStatus>());
        sendThenRead(IPC::serialize<IPC::SetServerEndpoint>(Cloakwise::ServerEndpoint::Local));
        EXPECT_TRUE(replies->empty());
        EXPECT_TRUE(fs::exists(listFile));
        return;
    }
    sendThenRead(IPC::serialize<IPC::DeleteList>(RemoteList::QUERY_PARAM));
    sendThenRead(IPC::serialize<IPC::DeleteList>(RemoteList::QUERY_PARAM));
    ASSERT_EQ(replies->size(), 2u);
    EXPECT_TRUE(IPC::decode<IPC::DeleteListReply>((*replies)[0])->get<1>());
    EXPECT_FALSE(IPC::decode<IPC::DeleteListReply>((*replies)[1])->get<1>());
    EXPECT_FALSE(fs::exists(listFile));
}

TEST_F(ListkeeperEndToEnd, TheCommandLineOutlivesARequestThatIsNeverAnswered) {
    if (outside::isInternalBuild()) GTEST_SKIP() << "internal builds answer the status request";
    ask(IPC::serialize<IPC::GetList>(RemoteList::URL_FILTER));  // starts the service
    // The service drops the status request here, so the command gives up waiting; the late
    // end of its request must not touch the finished wait (a sanitizer that watches returned
    // frames reports it).
    auto run = runClient({"status"}, [] { return ::setenv("ASAN_OPTIONS", "detect_stack_use_after_return=1", 1) == 0; });
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find("no reply"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("AddressSanitizer"), std::string::npos) << run.errors;
}

TEST_F(ListkeeperEndToEnd, RefusesAPeerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process as another user";
    ask(IPC::serialize<IPC::GetList>(RemoteList::URL_FILTER));  // starts the service
    // The other user reaches the service's socket through a directory of its own (a client
    // refuses a socket directory of another user), so that the refusal is the service's.
    fs::permissions(root.path(), fs::perms(0711));
    fs::path otherSockets = root / "other";
    fs::create_directories(otherSockets);
    ASSERT_EQ(::chown(otherSockets.c_str(), 65534, 65534), 0);
    fs::permissions(otherSockets, fs::perms(0700));
    fs::path socket = root / "sockets/com.zantic.Listkeeper";
    fs::permissions(socket, fs::perms(0777));
    ASSERT_EQ(::link(socket.c_str(), (otherSockets / "com.zantic.Listkeeper").c_str()), 0);

    auto run = runClient({"get", "QUERY_PARAM"}, [] { return ::setgid(65534) == 0 && ::setuid(65534) == 0; },
                         {"LUMORA_IPC_DIR=" + otherSockets.string(), "LUMORA_IPC_REGISTRY=/nonexistent"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("the service refused or could not be reached"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("not available"), std::string::npos) << run.errors;
    // The service still serves its own user.
    EXPECT_TRUE(IPC::decode<IPC::GetListReply>(ask(IPC::serialize<IPC::GetList>(RemoteList::QUERY_PARAM)))->get<1>());
}

TEST_F(ListkeeperEndToEnd, SynchronousGetListReturnsWithinItsWaitWhenTheServiceStalls) {
    ask(IPC::serialize<IPC::GetList>(RemoteList::URL_FILTER));  // starts the service
    ASSERT_GT(servicePid, 0);
    Cloakwise::Client client(Platform::WorkDispatcher(outside::dispatch::Queue::makeSerial("test.client.work"),
                                                      outside::dispatch::Queue::makeSerial("test.client.callbacks")),
                             "com.zantic.Listkeeper");
    client.setSynchronousTimeoutForTesting(200e6);
    ASSERT_EQ(::kill(servicePid, SIGSTOP), 0);
    ASSERT_TRUE(waitUntilStopped(servicePid));
    EXPECT_FALSE(client.getList(RemoteList::QUERY_PARAM));
    EXPECT_TRUE(client.syncReplyTimedOutForTesting());
    EXPECT_FALSE(client.getList(RemoteList::QUERY_PARAM));  // at once: no second wait
    ASSERT_EQ(::kill(servicePid, SIGCONT), 0);
    // The late reply is applied when it comes; from then on the list is served from the cache.
    client.synchronousIPCQueue()->sync([] {});
    client.dispatcher().workQueue->sync([] {});
    EXPECT_FALSE(client.syncReplyTimedOutForTesting());
    auto memory = client.getList(RemoteList::QUERY_PARAM);
    ASSERT_TRUE(memory);
    EXPECT_EQ(std::string(Platform::toStringView(memory->view())), readFile(listFile));
}

}  // namespace

namespace {

// True once `pid` (not our child) has ended, within `limit`.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return errno == ESRCH;
    pollfd p{pidfd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
    ::close(pidfd);
    return ready == 1;
}

TEST_F(ListkeeperEndToEnd, LivesOnAfterItsLastClientHasGone) {
    // The service does not end itself for being idle, however short the runtime's idle time.
    ::setenv("LUMORA_IPC_IDLE_EXIT_SECONDS", "0.5", 1);
    auto reply = IPC::decode<IPC::GetListReply>(ask(IPC::serialize<IPC::GetList>(RemoteList::QUERY_PARAM)));
    ::unsetenv("LUMORA_IPC_IDLE_EXIT_SECONDS");
    ASSERT_TRUE(reply);
    ASSERT_GT(servicePid, 0);
    connection->invalidate();
    EXPECT_FALSE(endsWithin(servicePid, std::chrono::seconds(3))) << "ended for being idle";
}

TEST_F(ListkeeperEndToEnd, StaysWithARetryArmedAfterItsLastClientHasGone) {
    // An update the list server cannot give (nobody listens at its loopback port) arms an
    // automatic retry minutes away; the service keeps running for it although it has no client
    // left and its idle timeout passes several times over.
    fs::create_directories(root / "managed");
    std::ofstream(root / "managed/com.zantic.Cloakwise.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>ServerURL</key>"
           "<string>http://127.0.0.1:9</string></dict></plist>\n";
    ::setenv("LUMORA_IPC_IDLE_EXIT_SECONDS", "0.5", 1);
    auto reply = IPC::decode<IPC::UpdateListReply>(
        ask(IPC::serialize<IPC::UpdateList>(RemoteList::URL_FILTER, std::string("lumora-privacy-lists"))));
    ::unsetenv("LUMORA_IPC_IDLE_EXIT_SECONDS");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->get<0>(), Cloakwise::MessageError::DownloadFailed);
    ASSERT_GT(servicePid, 0);
    connection->invalidate();
    EXPECT_FALSE(endsWithin(servicePid, std::chrono::seconds(3))) << "ended for being idle with a retry armed";
    // A new client reaches the same process.
    connection = outside::ipc::Connection::makeForService("com.zantic.Listkeeper");
    connection->resume();
    EXPECT_TRUE(IPC::decode<IPC::GetListReply>(ask(IPC::serialize<IPC::GetList>(RemoteList::QUERY_PARAM)))->get<1>());
    EXPECT_EQ(connection->processIdentifier(), servicePid);
}

TEST_F(ListkeeperEndToEnd, EachClientSaysItLaunchesTheServiceWhenItConnects) {
    std::mutex mutex;
    std::vector<std::string> launches;
    outside::log::setSinkForTesting([&](const outside::log::Record& record) {
        std::lock_guard lock(mutex);
        if (record.message.starts_with("Launching IPC service")) launches.push_back(record.message);
    });
    auto client = [] {
        return std::make_unique<Cloakwise::Client>(Platform::WorkDispatcher(outside::dispatch::Queue::makeSerial("test.client.work"),
                                                                             outside::dispatch::Queue::makeSerial("test.client.callbacks")),
                                                   "com.zantic.Listkeeper");
    };
    auto first = client();
    EXPECT_TRUE(first->getList(RemoteList::QUERY_PARAM));  // starts the service
    ask(IPC::serialize<IPC::GetList>(RemoteList::URL_FILTER));  // notes it, to end it afterwards
    auto second = client();
    EXPECT_TRUE(second->getList(RemoteList::QUERY_PARAM));  // reaches the one that runs
    EXPECT_TRUE(second->getList(RemoteList::QUERY_PARAM));  // on the connection it has
    second.reset();
    first.reset();
    outside::log::setSinkForTesting(nullptr);
    EXPECT_EQ(launches, std::vector<std::string>(2, "Launching IPC service: com.zantic.Listkeeper"));
}

TEST_F(ListkeeperEndToEnd, ASecondCopyEndsAtOnceSayingTheNameIsServed) {
    ask(IPC::serialize<IPC::GetList>(RemoteList::URL_FILTER));  // starts the service
    ASSERT_GT(servicePid, 0);
    std::string program = (kBinaryDir / "bin/Listkeeper").string();
    std::string errors = (root / "second.err").string();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, 2);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(101);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::string text = readFile(errors);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ": " << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("Failed to listen as com.zantic.Listkeeper: A listener already serves"), std::string::npos) << text;
    // It ended before building a server of its own beside the one that serves.
    EXPECT_EQ(text.find("Initialized databases"), std::string::npos) << text;
    // The first still serves.
    EXPECT_TRUE(IPC::decode<IPC::GetListReply>(ask(IPC::serialize<IPC::GetList>(RemoteList::QUERY_PARAM)))->get<1>());
}

}  // namespace
