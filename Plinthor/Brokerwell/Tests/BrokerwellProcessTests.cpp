// Real processes: client programs with and without entitlements talk to Brokerwell, started
// on demand; the proxy's own guarantees are checked against a service that never answers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>

#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/IdentityStore/XJBrokerwellProtocol.h"
#include "Plinthor/IdentityStore/XJBrokerwellProxy.h"
#include "Plinthor/IdentityStore/XJCredentialProviderConstants.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreError.h"
#include "Plinthor/IdentityStore/XJPasswordCredentialIdentity.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the variables
// set in SetUp reach the client programs.
extern char** environ;

namespace {

std::filesystem::path binDir() {
    // The environment variable wins over the directory compiled in, so the tests can run against
    // binaries in another place.
    const char* dir = std::getenv("LUMORA_BINARY_DIR");
    return std::filesystem::path(dir ? dir : LUMORA_BINARY_DIR) / "bin";
}

// Runs a program and answers (exit status, standard output). The output goes through a file,
// not a pipe: a service the program starts on demand inherits it and outlives the program.
std::pair<int, std::string> run(const std::filesystem::path& program, std::vector<std::string> args,
                                const std::filesystem::path& outputFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the file as descriptor 1 in the child only. Truncating it means that a run never
    // returns the output of the client before it.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The argument array wants mutable pointers and a closing null. The strings in args are this
    // function's own copies, so their data stays in place until the spawn is done.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number directly. Without a child there is nothing to wait for,
    // so the function answers here.
    if (spawned != 0) return {-1, ""};
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(outputFile);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A child ended by a signal has no exit status and gives -1, which no normal exit can produce.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Stops a process that is not our child and waits until it is gone.
void stopProcess(pid_t pid) {
    // waitpid works only for children, but a pidfd of any process becomes readable when that
    // process exits. If it cannot be opened, for instance because the process is already gone,
    // there is nothing to wait for.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return;
    ::kill(pid, SIGTERM);
    pollfd p{fd, POLLIN, 0};
    // poll returns 0 only on a timeout, so SIGKILL is sent just when SIGTERM has had no effect for
    // ten seconds.
    if (::poll(&p, 1, 10000) == 0) {
        ::kill(pid, SIGKILL);
        ::poll(&p, 1, 10000);
    }
    ::close(fd);
}

// Gives each test its own socket directory, application registry, elections and data directory,
// all inside one temporary directory. They are announced through environment variables, which the
// spawned programs inherit. The client programs are told apart by their executable, which the
// registry entries tie to a bundle.
class BrokerwellProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "ipc");
        // create_directories leaves the mode to the umask, so access is narrowed to the owner
        // explicitly.
        std::filesystem::permissions(dir_ / "ipc", std::filesystem::perms::owner_all);
        std::filesystem::create_directories(dir_ / "apps");
        ::setenv("LUMORA_IPC_DIR", (dir_ / "ipc").c_str(), 1);
        ::setenv("LUMORA_APPLICATION_REGISTRY", (dir_ / "apps").c_str(), 1);
        ::setenv("LUMORA_EXTENSION_ELECTIONS", (dir_ / "elections.json").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        // One JSON object serves as the entitlements of both the application and its extension.
        const std::string dev = std::string("{\"") + XJCredentialProviderDeveloperEntitlement + "\": true}";
        const std::string point = XJCredentialProviderExtensionPointIdentifier;
        // Writes one registry entry whose extension is named after the bundle: com.example.Vault
        // gets com.example.Vault.AutoFill, the form the elections below use.
        auto provider = [&](const std::string& bundle, const std::string& team, const std::string& program) {
            std::ofstream(dir_ / "apps" / (bundle + ".json"))
                << R"({"bundleIdentifier": ")" << bundle << R"(", "teamIdentifier": ")" << team
                << R"(", "localizedName": ")" << bundle << R"(", "executable": ")" << (binDir() / program).string()
                << R"(", "entitlements": )" << dev << R"(, "extensions": [{"bundleIdentifier": ")" << bundle
                << R"(.AutoFill", "extensionPoint": ")" << point << R"(", "entitlements": )" << dev << "}]}";
        };
        provider("com.example.Vault", "TEAMVAULT1", "BrokerwellTestProviderA");
        provider("org.example.Keys", "TEAMKEYS01", "BrokerwellTestProviderB");
        provider("net.example.Off", "TEAMOFF001", "BrokerwellTestProviderC");
        // The browser has no extension, so it takes part as a reader and never as a provider.
        std::ofstream(dir_ / "apps" / "browser.json")
            << R"({"bundleIdentifier": "com.example.Browser", "executable": ")" << (binDir() / "BrokerwellTestBrowser").string()
            << "\"}";
        // Only the first two providers are elected. net.example.Off is registered but left out,
        // which makes it the disabled one.
        std::ofstream(dir_ / "elections.json") << R"({"elected": ["com.example.Vault.AutoFill", "org.example.Keys.AutoFill"]})";
    }

    void TearDown() override {
        // The pid stays 0 in a test that never learnt one, and then there is no service to stop.
        if (servicePid_ > 0) stopProcess(servicePid_);
        // The variables belong to the whole test process, so they are removed before another test
        // can pick them up.
        for (auto name : {"LUMORA_IPC_DIR", "LUMORA_APPLICATION_REGISTRY", "LUMORA_EXTENSION_ELECTIONS", "XDG_DATA_HOME"}) {
            ::unsetenv(name);
        }
    }

    // A refused request still counts as a normal run: the program prints the refusal and exits
    // with 0. Another status means that the program itself failed.
    std::string client(const std::string& program, std::vector<std::string> args) {
        auto [status, out] = run(binDir() / program, std::move(args), dir_ / "client-output.txt");
        EXPECT_EQ(status, 0) << program;
        return out;
    }

    // The service's pid, learnt from a connection of this process, so that it can be stopped.
    void learnServicePid() {
        // The state query needs no entitlement, so this process can send it although it is no
        // provider. Its answer is ignored; only the connection to the service matters.
        auto connection = outside::ipc::Connection::makeForService(XJBrokerwellProtocol::serviceName);
        connection->setRemoteObjectInterface(XJBrokerwellProtocol::clientInterface());
        connection->resume();
        // The call is synchronous so that the service has taken part in the exchange before its
        // pid is read from the connection.
        connection->synchronousRemoteObjectProxyWithErrorHandler([](const outside::Error&) {})
            .call(XJBrokerwellProtocol::getCredentialProviderExtensionState, {}, [](outside::Value::Array) {});
        servicePid_ = connection->processIdentifier();
        connection->invalidate();
    }

    outside::testing::TemporaryDirectory dir_;
    pid_t servicePid_ = 0;
};

TEST_F(BrokerwellProcessTest, ProvidersWriteTheirOwnIdentitiesAndTheBrowserReadsEveryEnabledProvider) {
    // No service runs yet at this point, so this first save also shows that a client's request
    // starts it.
    EXPECT_EQ(client("BrokerwellTestProviderA", {"save", "example.co.uk", "alice"}), "ok\n");
    learnServicePid();
    ASSERT_GT(servicePid_, 0);
    // The stores are opened by another process, not by a listener inside the test.
    EXPECT_NE(servicePid_, ::getpid());
    EXPECT_EQ(client("BrokerwellTestProviderA", {"state"}), "enabled=1 incremental=1\n");
    EXPECT_EQ(client("BrokerwellTestProviderB", {"save", "www.example.co.uk", "bob"}), "ok\n");
    // This name only begins like the others. It belongs to evil.com, so mallory must be absent
    // from both browser fetches below.
    EXPECT_EQ(client("BrokerwellTestProviderB", {"save", "example.co.uk.evil.com", "mallory"}), "ok\n");

    EXPECT_EQ(client("BrokerwellTestBrowser", {"fetch", "login.example.co.uk"}),
              "alice example.co.uk com.example.Vault\nbob www.example.co.uk org.example.Keys\n");

    // Replace and remove reach only the caller's own store.
    EXPECT_EQ(client("BrokerwellTestProviderA", {"replace", "example.co.uk", "carol"}), "ok\n");
    // Provider A asks to remove an identity that only provider B holds. The request succeeds and
    // changes nothing, so bob is still in the next fetch.
    EXPECT_EQ(client("BrokerwellTestProviderA", {"remove", "www.example.co.uk", "bob"}), "ok\n");
    EXPECT_EQ(client("BrokerwellTestBrowser", {"fetch", "example.co.uk"}),
              "bob www.example.co.uk org.example.Keys\ncarol example.co.uk com.example.Vault\n");

    // A disabled provider's writes are refused; a program without the entitlement gets code 0.
    EXPECT_EQ(client("BrokerwellTestProviderC", {"save", "example.co.uk", "eve"}), "error 1\n");
    // A disabled provider may still ask for its state, and learns from it why its write was
    // refused.
    EXPECT_EQ(client("BrokerwellTestProviderC", {"state"}), "enabled=0 incremental=0\n");
    // Provider B holds the developer entitlement, which allows writing but not reading, so even
    // its own bob is not returned.
    EXPECT_EQ(client("BrokerwellTestProviderB", {"fetch", "example.co.uk"}), "");

    // This proxy speaks for the test process itself, which does not hold the developer
    // entitlement.
    auto stranger = XJBrokerwellProxy::make();
    std::promise<std::pair<bool, std::optional<outside::Error>>> saved;
    stranger->saveCredentialIdentities(
        {std::make_shared<XJPasswordCredentialIdentity>("example.co.uk", 0, std::nullopt, "r", "x", 0)},
        [&](bool ok, std::optional<outside::Error> e) { saved.set_value({ok, std::move(e)}); });
    // The completion runs on another thread, so the promise carries its result over. Waiting here
    // also keeps the captured locals alive until it has run.
    auto [ok, error] = saved.get_future().get();
    EXPECT_FALSE(ok);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(XJExternalCredentialIdentityStoreErrorDomain, 0));
    EXPECT_EQ(error->failureReason(),
              std::string("The calling process is missing the entitlement ") + XJCredentialProviderDeveloperEntitlement);
    std::promise<XJBrokerwellProxy::IdentityList> fetched;
    // A fetch completion has no place for an error, so a refusal shows as an empty list.
    stranger->fetchAllCredentialIdentitiesMatchingDomains({"example.co.uk"}, [&](auto l) { fetched.set_value(std::move(l)); });
    EXPECT_TRUE(fetched.get_future().get().empty());
}

// A service that takes requests and never answers them.
// Requests can still arrive after the test let go of the service, so handlers hold it weakly.
class WedgedService : public outside::ipc::ListenerDelegate, public std::enable_shared_from_this<WedgedService> {
public:
    bool shouldAcceptNewConnection(outside::ipc::Listener&, const outside::ipc::Connection::Ptr& c) override {
        c->setExportedInterface(XJBrokerwellProtocol::serviceInterface());
        auto table = std::make_shared<outside::ipc::MethodTable>();
        // One selector is used for the blocking fetch and the other for the asynchronous one, the
        // two ways in which the proxy could be left waiting.
        for (auto selector : {XJBrokerwellProtocol::fetchAllPasskeys, XJBrokerwellProtocol::fetchPasswords}) {
            table->on(selector, [weak = weak_from_this()](outside::ipc::Invocation& i) {
                auto self = weak.lock();
                if (!self) return;
                std::lock_guard lock(self->mutex_);
                // The reply block is kept and never called, so the client's request stays pending.
                self->held_.push_back(i.reply);
            });
        }
        c->setExportedObject(table);
        c->resume();
        return true;
    }
    std::mutex mutex_;
    std::vector<outside::ipc::ReplyBlock> held_;
};

TEST_F(BrokerwellProcessTest, ProxyNeverHangsAndAnswersEveryCompletionOnce) {
    auto wedged = std::make_shared<WedgedService>();
    // The listener lives in the test process under a name of its own, so the real service is
    // neither started nor asked.
    auto listener = outside::ipc::Listener::makeForService("com.zantic.test.WedgedBrokerwell");
    ASSERT_TRUE(listener.ok());
    (*listener)->setDelegate(wedged);
    (*listener)->resume();

    auto proxy = XJBrokerwellProxy::make("com.zantic.test.WedgedBrokerwell");
    // With a service that never replies, this limit is what ends the blocking fetch, and 200 ms
    // keeps the test short.
    proxy->setBlockingFetchTimeout(std::chrono::milliseconds(200));
    int calls = 0;
    proxy->fetchAllPaskeyCredentialIdentitiesWithCompletion([&](XJBrokerwellProxy::IdentityList l) {
        ++calls;
        EXPECT_TRUE(l.empty());
    });
    EXPECT_EQ(calls, 1) << "a blocking fetch returns only after its completion ran";

    // The asynchronous fetch ends when the connection does, once.
    std::promise<void> ended;
    // Atomic because this completion may run on another thread. The plain counter above is enough
    // for a fetch that completes before it returns.
    std::atomic<int> asyncCalls{0};
    proxy->fetchPasswordCredentialIdentitiesMatchingDomains({"example.com"}, [&](XJBrokerwellProxy::IdentityList) {
        // Setting a promise twice throws, so only the first call sets it. A second call would
        // still be counted and fail the check at the end.
        if (++asyncCalls == 1) ended.set_value();
    });
    // Ending the connection is the only thing that can complete this fetch, since the service
    // holds on to its reply.
    proxy->invalidate();
    ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "invalidating the proxy answers the pending fetch";

    // Without a connection every request answers at once.
    std::optional<std::pair<bool, std::optional<outside::Error>>> write;
    // The proxy is already invalidated. The result is checked straight after the call without
    // waiting, so the completion has to run before the call returns.
    proxy->saveCredentialIdentities({}, [&](bool ok, std::optional<outside::Error> e) { write.emplace(ok, std::move(e)); });
    ASSERT_TRUE(write);
    EXPECT_FALSE(write->first);
    EXPECT_TRUE(write->second->is(XJExternalCredentialIdentityStoreErrorDomain, 0));
    bool fetchedEmpty = false;
    proxy->fetchPasswordCredentialIdentitiesMatchingDomains({"a.com"}, [&](auto l) { fetchedEmpty = l.empty(); });
    EXPECT_TRUE(fetchedEmpty);
    std::shared_ptr<XJCredentialProviderExtensionState> state;
    // The caller gets a state object that says disabled, not a null pointer.
    proxy->getCredentialProviderExtensionStateWithCompletion([&](auto s) { state = s; });
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->isEnabled());
    // Checked last, so that a second call of the pending completion during the later requests
    // would also be counted.
    EXPECT_EQ(asyncCalls.load(), 1);
    (*listener)->invalidate();
}

}  // namespace
