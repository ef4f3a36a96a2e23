// Two real processes: a named service started on demand, called from this process and from
// copies of the peer program with and without entitlements.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include <gtest/gtest.h>

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/EntitlementPolicy.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/IPCError.h"
#include "Outside/IPC/Listener.h"
#include "Outside/IPC/ListenerEndpoint.h"
#include "Outside/IPC/MessageCodec.h"
#include "Outside/IPC/PeerIdentityHelper.h"
#include "Outside/IPC/SeqPacketSocket.h"
#include "Outside/IPC/ServiceLauncher.h"
#include "Outside/IPC/ServiceRegistry.h"
#include "Outside/IPC/Sandbox.h"
#include "Outside/IPC/SharedMemory.h"
#include "Outside/IPC/Tests/Helpers/TestProtocol.h"
#include "Outside/IPC/Tests/IPCTestSupport.h"
#include "Outside/Log/Log.h"

namespace outside::ipc {
namespace {

using outside::ipc::testing::InstallDirectory;

using testing::Expectation;

constexpr const char* kEntitlement = "com.zantic.test.may-call";

// One run of the peer program: which program, with what arguments, and the exit status it must
// end with.
struct PeerRun {
    const char* what;
    std::string program;
    std::vector<std::string> arguments;
    int status;
};

class ServiceTest : public ::testing::Test {
protected:
    testing::ServiceEnvironment environment;

    Connection::Ptr connect(const std::string& name) {
        auto c = Connection::makeForService(name);
        c->setRemoteObjectInterface(testing::testProtocol());
        c->setInterruptionHandler([this] { interrupted.fulfill(); });
        c->resume();
        connections.push_back(c);
        return c;
    }

    // A synchronous call; the reply arguments, or the error.
    Result<Value::Array> call(const Connection::Ptr& c, const std::string& selector, Value::Array args) {
        std::optional<Result<Value::Array>> out;
        c->synchronousRemoteObjectProxyWithErrorHandler([&](const Error& e) { out.emplace(e); })
            .call(selector, std::move(args), [&](Value::Array reply) { out.emplace(std::move(reply)); });
        return out ? std::move(*out) : Result<Value::Array>(makeError(ErrorCode::ReplyInvalid, "no answer"));
    }

    pid_t servicePid(const Connection::Ptr& c) {
        auto r = call(c, "pid:", {});
        if (!r) return 0;
        pid_t pid = static_cast<pid_t>(r->at(0).asInt64().value_or(0));
        environment.adopt(pid);
        return pid;
    }

    void TearDown() override {
        for (auto& c : connections) c->invalidate();
    }

    std::vector<Connection::Ptr> connections;
    Expectation interrupted;
};

TEST_F(ServiceTest, StartsTheServiceOnDemandAndCallsIt) {
    auto name = environment.registerPeerService();
    auto c = connect(name);
    pid_t pid = servicePid(c);
    ASSERT_GT(pid, 0);
    EXPECT_NE(pid, ::getpid());
    EXPECT_EQ(c->processIdentifier(), pid);

    auto echoed = call(c, "echo:reply:", {Value("hello")});
    ASSERT_TRUE(echoed) << echoed.error().debugDescription();
    EXPECT_EQ(echoed->at(0), Value("hello"));

    // A one-way call, then a reply that shows it arrived first.
    c->remoteObjectProxy().call("notify:", {Value(42)});
    auto last = call(c, "lastNotified:", {});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->at(0), Value(42));

    // An asynchronous reply block.
    Expectation replied;
    c->remoteObjectProxyWithErrorHandler(nullptr).call("echo:reply:", {Value(5)}, [&](Value::Array a) {
        EXPECT_EQ(a.at(0), Value(5));
        replied.fulfill();
    });
    EXPECT_TRUE(replied.wait());

    // A raw message dictionary with its reply.
    auto raw = c->sendMessageWithReplySync(
        Value(Value::Dictionary{{"msg", Value(6u)}, {"args", Value(Value::Array{Value(3u)})}}));
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw->find("msg"), Value(7u));
    EXPECT_EQ(*raw->find("args"), Value(Value::Array{Value(3u)}));
}

TEST_F(ServiceTest, ConcurrentClientsStartOneCopy) {
    auto name = environment.registerPeerService();
    std::vector<pid_t> pids(4);
    std::vector<std::thread> threads;
    std::vector<Connection::Ptr> cs;
    for (int i = 0; i < 4; ++i) cs.push_back(connect(name));
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { pids[i] = servicePid(cs[i]); });
    for (auto& t : threads) t.join();
    EXPECT_GT(pids[0], 0);
    for (pid_t p : pids) EXPECT_EQ(p, pids[0]);
}

TEST_F(ServiceTest, ADescriptorIsMappedReadOnlyOnTheOtherSide) {
    auto name = environment.registerPeerService();
    auto c = connect(name);
    Data bytes(200000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 13);
    auto memory = SharedMemory::makeSealed(bytes);
    ASSERT_TRUE(memory);
    auto r = call(c, "readDescriptor:reply:", {(*memory)->toValue()});
    ASSERT_TRUE(r) << r.error().debugDescription();
    EXPECT_EQ(*r->at(0).asData(), bytes);
    EXPECT_EQ(r->at(1), Value(true)) << "the receiver could write through the descriptor";

    // A sandbox extension: a read-only descriptor of a file.
    auto file = environment.root() / "extension.txt";
    std::ofstream(file) << "csv,data";
    auto extension = SandboxExtension::issueForReading(file);
    ASSERT_TRUE(extension);
    auto viaFile = call(c, "readDescriptor:reply:", {*extension});
    ASSERT_TRUE(viaFile);
    EXPECT_EQ(*viaFile->at(0).asData(), Data({'c', 's', 'v', ',', 'd', 'a', 't', 'a'}));
    auto readBack = SandboxExtension::readAll(*extension);
    ASSERT_TRUE(readBack);
    EXPECT_EQ(readBack->size(), 8u);
}

TEST_F(ServiceTest, TenMegabyteMessagesTakeTheLargeMessagePathBothWays) {
    auto name = environment.registerPeerService();
    auto c = connect(name);
    Data big(10u << 20);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + 1);
    auto r = call(c, "echo:reply:", {Value(big)});
    ASSERT_TRUE(r) << r.error().debugDescription();
    EXPECT_EQ(*r->at(0).asData(), big);
    auto generated = call(c, "bigReply:reply:", {Value(std::uint64_t(10u << 20))});
    ASSERT_TRUE(generated);
    const Data& d = *generated->at(0).asData();
    ASSERT_EQ(d.size(), 10u << 20);
    EXPECT_EQ(d[1000], 1000 % 251);
}

TEST_F(ServiceTest, ARestartedServiceInterruptsAndTheNextCallReconnects) {
    auto name = environment.registerPeerService();
    auto c = connect(name);
    pid_t first = servicePid(c);
    ASSERT_GT(first, 0);
    Expectation failed;
    c->remoteObjectProxyWithErrorHandler([&](const Error& e) {
        EXPECT_TRUE(isError(e, ErrorCode::Interrupted)) << e.debugDescription();
        failed.fulfill();
    }).call("holdReply:", {}, [](Value::Array) {});
    ASSERT_TRUE(call(c, "lastNotified:", {})) << "the held call has arrived";
    ASSERT_TRUE(testing::killAndWait(first));
    EXPECT_TRUE(interrupted.wait());
    EXPECT_TRUE(failed.wait()) << "a call in flight gets the interruption";
    EXPECT_FALSE(c->isInvalidated());
    pid_t second = servicePid(c);
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    auto r = call(c, "echo:reply:", {Value(1)});
    EXPECT_TRUE(r);
}

// A program that fails before it listens is reported at once, without waiting out the start
// timeout for some other copy that nobody started; a copy that finds the name served by another
// says so, and the client waits for that one (the launch agent's tests start such copies).
TEST_F(ServiceTest, AServiceThatExitsBeforeListeningFailsAtOnce) {
    const std::string name = "com.zantic.test.Broken";
    std::ofstream(environment.root() / "registry" / (name + ".json"))
        << "{\"program\": \"/bin/sh\", \"arguments\": [\"-c\", \"exit 3\"]}";
    const auto started = std::chrono::steady_clock::now();
    auto socket = ServiceLauncher::connect(name, std::chrono::minutes(2));
    ASSERT_FALSE(socket);
    EXPECT_TRUE(isError(socket.error(), ErrorCode::ServiceUnavailable)) << socket.error().debugDescription();
    EXPECT_NE(socket.error().localizedDescription().find("exited before listening"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));

    // The peer program serving a name that is already served tells its launcher so.
    const auto served = environment.registerPeerService();
    auto first = connect(served);
    ASSERT_GT(servicePid(first), 0);
    auto entry = ServiceRegistry::lookup(served);
    ASSERT_TRUE(entry);
    auto second = ServiceLauncher::start(*entry, std::chrono::seconds(20));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().userInfo.count("servedElsewhere"), 1u) << second.error().debugDescription();
}

// A connection for a running service only: while nobody listens its calls fail with
// ServiceUnavailable and nothing is started; once the service runs, it is served.
TEST_F(ServiceTest, AConnectionForARunningServiceStartsNone) {
    auto name = environment.registerPeerService();
    auto socket = ServiceRegistry::socketPath(name);
    ASSERT_TRUE(socket);
    auto runningOnly = Connection::makeForRunningService(name);
    runningOnly->setRemoteObjectInterface(testing::testProtocol());
    runningOnly->resume();
    connections.push_back(runningOnly);
    auto refused = call(runningOnly, "echo:reply:", {Value(1)});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isError(refused.error(), ErrorCode::ServiceUnavailable)) << refused.error().debugDescription();
    EXPECT_FALSE(std::filesystem::exists(*socket)) << "the service was started";
    ASSERT_GT(servicePid(connect(name)), 0);
    auto echoed = call(runningOnly, "echo:reply:", {Value(2)});
    ASSERT_TRUE(echoed) << echoed.error().debugDescription();
    EXPECT_EQ(echoed->at(0), Value(2));
}

TEST_F(ServiceTest, AnUnknownServiceFailsTheCall) {
    auto c = connect("com.zantic.test.Nobody");
    auto r = call(c, "echo:reply:", {Value(1)});
    ASSERT_FALSE(r);
    EXPECT_TRUE(isError(r.error(), ErrorCode::Interrupted)) << r.error().debugDescription();
}


std::filesystem::path installPeer(const std::filesystem::path& dir, mode_t manifestMode) {
    if (dir.empty()) throw std::runtime_error("no directory to install the peer program in");
    auto exe = dir / "IPCTestPeer";
    std::filesystem::copy_file(testing::peerProgram(), exe, std::filesystem::copy_options::overwrite_existing);
    ::chmod(exe.c_str(), 0755);
    auto manifest = Entitlements::manifestPath(exe);
    std::ofstream(manifest) << "{\"" << kEntitlement << "\": true}";
    ::chmod(manifest.c_str(), manifestMode);
    return exe;
}

TEST_F(ServiceTest, TheManifestDecidesWhoIsServed) {
    // The service trusts manifests by ownership only (no development tree).
    auto name = environment.registerPeerService({"--strict-entitlements", "--require-entitlement", kEntitlement});
    InstallDirectory installed;
    auto entitled = installPeer(installed.path(), 0644);
    EXPECT_EQ(testing::runPeer({"call", name}, entitled), 0) << "an entitled caller is served";

    // This test program has no manifest: refused at connection time.
    auto c = connect(name);
    auto refused = call(c, "echo:reply:", {Value(1)});
    EXPECT_FALSE(refused);

    // The same program with a manifest anyone could have written gets nothing.
    outside::testing::TemporaryDirectory tmp;
    auto forged = installPeer(tmp.path(), 0644);
    ::chmod(tmp.path().c_str(), 0777);
    EXPECT_EQ(testing::runPeer({"call", name}, forged), 3) << "a manifest in a directory anyone may write counted";
    InstallDirectory writable;
    auto worldWritable = installPeer(writable.path(), 0666);
    EXPECT_EQ(testing::runPeer({"call", name}, worldWritable), 3) << "a world-writable manifest counted";

#ifdef LUMORA_IPC_DEVELOPMENT_ENTITLEMENTS_ON
    // A development build also honours the manifest beside the peer in the build tree, but
    // still not the forged one.
    auto development = environment.registerPeerService({"--require-entitlement", kEntitlement});
    EXPECT_EQ(testing::runPeer({"call", development}), 0);
    EXPECT_EQ(testing::runPeer({"call", development}, forged), 3);
#endif
}

TEST_F(ServiceTest, EntitlementsAreCheckedPerCallFromTheCurrentConnection) {
    auto name = environment.registerPeerService();
    auto c = connect(name);
    auto r = call(c, "hasEntitlement:reply:", {Value(kEntitlement)});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->at(0), Value(false));
}

TEST_F(ServiceTest, ASocketHandedOnSpeaksOnlyForTheProcessThatConnected) {
    auto name = environment.registerPeerService({"--strict-entitlements"});
    ASSERT_GT(servicePid(connect(name)), 0);
    InstallDirectory installed;
    const std::string entitled = installPeer(installed.path(), 0644).string();
    outside::testing::TemporaryDirectory tmp;
    const std::string plain = (tmp.path() / "IPCTestPeer").string();
    std::filesystem::copy_file(testing::peerProgram(), plain);
    // Exit status: 0 served as entitled, 1 served without, 2 refused.
    const std::vector<PeerRun> cases = {
        {"the entitled program asking itself", entitled, {"ask", name, kEntitlement}, 0},
        {"a program without a manifest", plain, {"ask", name, kEntitlement}, 1},
        // Connect, fork, exec the entitled program: the child keeps the socket and asks.
        {"the forked child of a process that became the entitled program", plain,
         {"fork-exec", name, kEntitlement, entitled, "reap"}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(testing::runPeer(c.arguments, c.program), c.status) << c.what;
}

// An entitled program makes itself not dumpable, which hides its /proc/<pid>/exe from every
// process of its user but root: it declares its program as it connects, and a service of the
// same user knows it by that declaration where the declaration counts (the development tree
// here; outside it only a set-group-ID program of the identity group, which no test program
// is). Run by root, the service reads /proc and needs no declaration.
TEST_F(ServiceTest, ACallerThatIsNotDumpableIsKnownByTheProgramItDeclares) {
#ifndef LUMORA_IPC_DEVELOPMENT_ENTITLEMENTS_ON
    GTEST_SKIP() << "the programs of the development tree count only in a development build";
#else
    const bool root = ::geteuid() == 0;
    const auto open = environment.registerPeerService({"--hardened", "--require-entitlement", kEntitlement});
    // Trusts manifests by ownership (this user's count too) and knows no development tree.
    const auto strict = environment.registerPeerService({"--hardened", "--strict-entitlements", "--require-entitlement", kEntitlement});
    const auto confined = environment.registerPeerService({"--hardened", "--sandbox", "--require-entitlement", kEntitlement});
    InstallDirectory installed;
    const std::string entitled = installPeer(installed.path(), 0644).string();
    const std::string development = testing::peerProgram().string();
    // Exit status: 0 served, 3 refused.
    std::vector<PeerRun> cases = {
        {"the entitled program of the development tree, not dumpable", development, {"hardened-call", open}, 0},
        {"the same program, dumpable", development, {"call", open}, 0},
        {"an installed entitled copy, dumpable", entitled, {"call", strict}, 0},
        {"an installed entitled copy, not dumpable", entitled, {"hardened-call", strict}, root ? 0 : 3},
    };
    if (Sandbox::landlockVersion() >= 1)
        cases.push_back({"the development tree's program, not dumpable, calling a confined service", development,
                         {"hardened-call", confined}, 0});
    for (const auto& c : cases) EXPECT_EQ(testing::runPeer(c.arguments, c.program), c.status) << c.what;
#endif
}

// A service installed without the identity group (an installation made without root, or
// where the group is missing) is not dumpable, so it declares its program, and outside the
// development tree that declaration cannot count. Its clients refuse it on every connection and
// are served all the same: the log says so, but not as an error (a terminal shows errors).
TEST_F(ServiceTest, AServiceInstalledWithoutTheIdentityGroupServesWithoutAnErrorForItsDeclaration) {
    const auto saved = EntitlementPolicy::current();
    struct Case {
        const char* what;
        std::optional<gid_t> identityGroup;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"a system without an identity group", std::nullopt, "no identity group"},
        {"a system whose identity group the service does not run with", ::getgid() + 1, "does not run with the identity group"},
        {"a service of the identity group's processes, not set-group-ID to it", ::getgid(), "not set-group-ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This process knows no development tree: the service's program counts only by the group.
        auto policy = saved;
        policy.developmentRoots.clear();
        policy.identityGroup = c.identityGroup;
        EntitlementPolicy::setCurrent(policy);
        // Started on demand by a first call; the second connection is to the running service.
        const auto name = environment.registerPeerService({"--hardened"});
        ASSERT_GT(servicePid(connect(name)), 0);
        std::mutex mutex;
        std::vector<log::Record> records;
        log::setSinkForTesting([&](const log::Record& r) {
            std::lock_guard lock(mutex);
            records.push_back(r);
        });
        auto echoed = call(connect(name), "echo:reply:", {Value("hello")});
        // The connection's reading thread takes the declaration, maybe after the reply came.
        auto refusalLogged = [&] {
            std::lock_guard lock(mutex);
            return std::any_of(records.begin(), records.end(), [](const log::Record& r) { return r.message.find("does not count") != std::string::npos; });
        };
        for (int i = 0; i < 200 && ::geteuid() != 0 && !refusalLogged(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log::setSinkForTesting(nullptr);
        EntitlementPolicy::setCurrent(saved);
        ASSERT_TRUE(echoed) << echoed.error().debugDescription();
        bool told = false;
        for (const auto& r : records) {
            if (r.message.find("does not count") == std::string::npos) continue;
            EXPECT_NE(r.level, log::Level::Error) << r.message;
            EXPECT_NE(r.message.find(c.refusal), std::string::npos) << r.message;
            told = true;
        }
        // Root reads the service's program from /proc and takes no declaration.
        std::string logged;
        for (const auto& r : records) logged += r.message + "\n";
        EXPECT_EQ(told, ::geteuid() != 0) << "the refused declaration is not in the log:\n" << logged;
    }
}

// An installed entitled program is set-group-ID to the identity group: a service of the user
// then knows it by the program it declares, without root; a service that knows no identity
// group does not, and a process that became that program after connecting is still refused.
// Only root can make such a program, so the test command makes one before the tests
// (LUMORA_TEST_IDENTITY_PROGRAM, set-group-ID to LUMORA_TEST_IDENTITY_GROUP, with a manifest
// that holds the test entitlement).
TEST_F(ServiceTest, AnInstalledProgramOfTheIdentityGroupIsKnownWithoutRoot) {
    const char* program = std::getenv("LUMORA_TEST_IDENTITY_PROGRAM");
    const char* group = std::getenv("LUMORA_TEST_IDENTITY_GROUP");
    if (!program || !*program || !group || !*group) GTEST_SKIP() << "no set-group-ID program of an identity group was made";
    const bool root = ::geteuid() == 0;
    const auto known = environment.registerPeerService(
        {"--hardened", "--strict-entitlements", "--identity-group", group, "--require-entitlement", kEntitlement});
    const auto unknowing = environment.registerPeerService({"--hardened", "--strict-entitlements", "--require-entitlement", kEntitlement});
    const auto asking = environment.registerPeerService({"--hardened", "--strict-entitlements", "--identity-group", group});
    ASSERT_GT(servicePid(connect(asking)), 0);
    outside::testing::TemporaryDirectory tmp;
    const std::string plain = (tmp.path() / "IPCTestPeer").string();
    std::filesystem::copy_file(testing::peerProgram(), plain);
    // Exit status: call: 0 served, 3 refused; fork-exec: 2 refused.
    const std::vector<PeerRun> cases = {
        {"the set-group-ID program", program, {"hardened-call", known}, 0},
        {"the set-group-ID program calling a service that knows no identity group", program, {"hardened-call", unknowing},
         root ? 0 : 3},
        {"the forked child of a process that became the set-group-ID program", plain,
         {"fork-exec", asking, kEntitlement, program, "reap"}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(testing::runPeer(c.arguments, c.program), c.status) << c.what;
}

// A release build counts an entitled program's manifest only for a process that has hardened
// itself: one still dumpable has not reached the program's main() yet, so a library preloaded
// into it may be what speaks (its constructor runs first). With an identity group, only a
// process holding it counts, for root too; without one, a checker that is not root refuses
// every dumpable process, and root, which cannot tell, is trusting.
TEST_F(ServiceTest, ReleaseBuildsCountManifestsOfHardenedProgramsOnly) {
    const bool root = ::geteuid() == 0;
    const char* program = std::getenv("LUMORA_TEST_IDENTITY_PROGRAM");
    const char* group = std::getenv("LUMORA_TEST_IDENTITY_GROUP");
    const bool haveGroup = program && *program && group && *group;
    const auto plain = environment.registerPeerService(
        {"--hardened", "--strict-entitlements", "--require-hardened", "--require-entitlement", kEntitlement});
    InstallDirectory installed;
    const std::string entitled = installPeer(installed.path(), 0644).string();
    // Exit status: 0 served, 3 refused.
    std::vector<PeerRun> cases = {
        {"an installed entitled program, still dumpable (as in a preloaded constructor)", entitled, {"call", plain}, root ? 0 : 3},
        {"an installed entitled program, not dumpable, without the identity group", entitled, {"hardened-call", plain},
         root ? 0 : 3},
    };
    std::optional<std::string> grouped;
    if (haveGroup) {
        grouped = environment.registerPeerService({"--hardened", "--strict-entitlements", "--identity-group", group,
                                                   "--require-hardened", "--require-entitlement", kEntitlement});
        cases.push_back({"a set-group-ID program of the identity group", program, {"hardened-call", *grouped}, 0});
        cases.push_back({"an entitled program without the group, where the system has one", entitled, {"call", *grouped}, 3});
    }
    for (const auto& c : cases) EXPECT_EQ(testing::runPeer(c.arguments, c.program), c.status) << c.what;

    // A library preloaded into the entitled program speaks from its constructor, before main().
    const auto preload = testing::peerProgram().parent_path().parent_path() / "lib" / "libIPCTestPreload.so";
    ASSERT_TRUE(std::filesystem::exists(preload)) << preload;
    std::string asan = "verify_asan_link_order=0";
    if (const char* current = std::getenv("ASAN_OPTIONS"); current && *current) asan = std::string(current) + ":" + asan;
    outside::testing::TemporaryDirectory results;
    auto preloaded = [&](const std::string& into, const std::string& service, const std::vector<std::string>& arguments,
                         const std::string& name) {
        const auto result = results.path() / name;
        const int status = testing::runPeer(arguments, into,
                                            {{"LD_PRELOAD", preload.string()}, {"ASAN_OPTIONS", asan},
                                             {"IPC_TEST_PRELOAD_SERVICE", service}, {"IPC_TEST_PRELOAD_RESULT", result.string()}});
        std::ifstream in(result);
        std::string said;
        in >> said;
        return std::pair{status, said};
    };
    EXPECT_EQ(preloaded(entitled, plain, {"reap"}, "plain"), std::pair(0, std::string(root ? "served" : "refused")))
        << "a constructor preloaded into the entitled program";
    if (grouped) {
        // The loader ignores the variable for a set-group-ID program: its own main() speaks.
        EXPECT_EQ(preloaded(program, *grouped, {"hardened-call", *grouped}, "grouped"), std::pair(0, std::string()))
            << "a constructor preloaded into the set-group-ID program";
    }
}

// Landlock hides other processes' programs from a confined service; its identity helper,
// forked before the sandbox, still tells it who calls: the entitled caller is served, the
// others are not, and a caller that became another program is still caught.
TEST_F(ServiceTest, ASandboxedServiceKnowsItsCallersThroughItsIdentityHelper) {
    if (Sandbox::landlockVersion() < 1) GTEST_SKIP() << "Landlock is not available on this kernel";
    const auto guarded = environment.registerPeerService({"--strict-entitlements", "--sandbox", "--require-entitlement", kEntitlement});
    const auto open = environment.registerPeerService({"--strict-entitlements", "--sandbox"});
    const auto blind =
        environment.registerPeerService({"--strict-entitlements", "--sandbox-without-helper", "--require-entitlement", kEntitlement});
    ASSERT_GT(servicePid(connect(open)), 0);
    InstallDirectory installed;
    const std::string entitled = installPeer(installed.path(), 0644).string();
    outside::testing::TemporaryDirectory tmp;
    const std::string plain = (tmp.path() / "IPCTestPeer").string();
    std::filesystem::copy_file(testing::peerProgram(), plain);
    // Exit status: call: 0 served, 3 refused; ask: 0 entitled, 1 not entitled, 2 refused.
    const std::vector<PeerRun> cases = {
        {"an entitled caller", entitled, {"call", guarded}, 0},
        {"a caller without the entitlement", plain, {"call", guarded}, 3},
        {"the entitled program asking itself", entitled, {"ask", open, kEntitlement}, 0},
        {"a program without a manifest asking", plain, {"ask", open, kEntitlement}, 1},
        {"the forked child of a process that became the entitled program", plain,
         {"fork-exec", open, kEntitlement, entitled, "reap"}, 2},
        // Proof that the sandbox is real: without the helper nobody can be identified.
        {"an entitled caller of a service without a helper", entitled, {"call", blind}, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(testing::runPeer(c.arguments, c.program), c.status) << c.what;
}

// What a confined process starts inherits its sandbox, so it starts nothing: it reaches a
// running service, and one that is not running stays so.
TEST_F(ServiceTest, AConfinedClientReachesRunningServicesAndStartsNone) {
    if (Sandbox::landlockVersion() < 1) GTEST_SKIP() << "Landlock is not available on this kernel";
    const auto running = environment.registerPeerService();
    ASSERT_GT(servicePid(connect(running)), 0);
    const auto stopped = environment.registerPeerService();
    EXPECT_EQ(testing::runPeer({"confined-call", running}), 0);
    EXPECT_EQ(testing::runPeer({"confined-call", stopped}), 3);
    auto socket = ServiceRegistry::socketPath(stopped);
    ASSERT_TRUE(socket);
    EXPECT_FALSE(std::filesystem::exists(*socket)) << "the service was started";
    // An unconfined caller still starts it.
    EXPECT_GT(servicePid(connect(stopped)), 0);
}

TEST(PeerIdentityHelperTest, IdentifiesALiveProcessAndNoExitedOne) {
    auto helper = PeerIdentityHelper::spawn();
    ASSERT_TRUE(helper) << helper.error().debugDescription();
    auto me = (*helper)->identify(AuditToken::current());
    ASSERT_TRUE(me) << me.error().debugDescription();
    EXPECT_EQ(me->executable, std::filesystem::read_symlink("/proc/self/exe"));
    struct stat st {};
    ASSERT_EQ(::stat("/proc/self/exe", &st), 0);
    EXPECT_EQ(me->executableIdentity, std::make_pair(st.st_dev, st.st_ino));
    EXPECT_TRUE(me->entitlements.ok());

    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    AuditToken gone;
    gone.pid = child;
    gone.pidfd = std::make_shared<const OwnedFd>(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE((*helper)->identify(gone)) << "an exited process was identified";
    EXPECT_FALSE((*helper)->identify(AuditToken{})) << "a token without a pin was identified";
    // The helper still answers after refusing.
    EXPECT_TRUE((*helper)->identify(AuditToken::current()));
}

// This process listens; the peer program connects and exits.
class ListenerDelegateForTest : public ListenerDelegate {
public:
    std::function<bool(const Connection::Ptr&)> decide;
    bool shouldAcceptNewConnection(Listener&, const Connection::Ptr& c) override { return decide(c); }
};

// This process listening as `name`, each new connection handed to `decide`; the delegate
// lives as long as the listener (which holds it weakly) through `keep`.
Result<Listener::Ptr> listenHere(const std::string& name, std::function<bool(const Connection::Ptr&)> decide,
                                 std::shared_ptr<ListenerDelegateForTest>& keep) {
    auto listener = Listener::makeForService(name);
    if (!listener) return listener.error();
    keep = std::make_shared<ListenerDelegateForTest>();
    keep->decide = std::move(decide);
    (*listener)->setDelegate(keep);
    (*listener)->resume();
    return listener;
}

// Exports the test protocol on `c` with an echo, as the listening tests' services do.
void exportEcho(const Connection::Ptr& c) {
    auto table = std::make_shared<MethodTable>();
    table->on("echo:reply:", [](Invocation& i) { i.reply({i.arguments[0]}); });
    c->setExportedInterface(testing::testProtocol());
    c->setExportedObject(table);
}

// This process listening as `name`, every connection answering with the echo.
Result<Listener::Ptr> listenWithEcho(const std::string& name, std::shared_ptr<ListenerDelegateForTest>& keep) {
    return listenHere(
        name,
        [](const Connection::Ptr& c) {
            exportEcho(c);
            c->resume();
            return true;
        },
        keep);
}

// A caller whose calls were served, and which then runs another program from any of its
// threads, is refused for what that program sends on the connection it kept: the sender is
// the process the connection was made for, but no longer the program. The other program here
// is the shell, which writes the very packet the caller sent itself before.
TEST_F(ServiceTest, ACallerThatRunsAnotherProgramAfterItsCallsWereServedIsRefused) {
    std::string name = "com.zantic.test.Exec" + std::to_string(::getpid());
    std::shared_ptr<ListenerDelegateForTest> delegate;
    auto listener = listenWithEcho(name, delegate);
    ASSERT_TRUE(listener) << listener.error().debugDescription();
    auto path = ServiceRegistry::socketPath(name);
    ASSERT_TRUE(path);
    auto echo = [](std::uint64_t serial) {
        PacketHeader header;
        header.type = PacketType::Invocation;
        header.flags = PacketFlag::ExpectsReply;
        header.serial = serial;
        auto packet = encodeMessage(header, Value(Value::Dictionary{{"sel", Value("echo:reply:")},
                                                                     {"args", Value(Value::Array{Value("hello")})}}));
        std::vector<std::uint8_t> bytes(packet->header.begin(), packet->header.end());
        bytes.insert(bytes.end(), packet->inlineBody.begin(), packet->inlineBody.end());
        return bytes;
    };
    // The shell's printf writes its output at once: one packet.
    auto printing = [](const std::vector<std::uint8_t>& bytes) {
        std::string octal;
        for (std::uint8_t b : bytes) octal += "\\" + std::to_string(b >> 6) + std::to_string((b >> 3) & 7) + std::to_string(b & 7);
        return "printf '" + octal + "' >&3; exec sleep 30";
    };
    const auto served = echo(1), later = echo(2);
    const std::string shell = printing(later);
    {
        auto pair = SeqPacketSocket::pair();
        ASSERT_TRUE(pair);
        const pid_t writer = ::fork();
        if (writer == 0) {
            if (::dup2(pair->second.fd(), 3) < 0 || ::fcntl(3, F_SETFD, 0) != 0) ::_exit(1);
            ::execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char*>(nullptr));
            ::_exit(1);
        }
        auto got = pair->first.receive(4096, 0);
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->bytes, later) << "the shell does not write the packet as one";
    }
    // Exit status of the caller: 0 until killed; 1 when it could not connect or hand its socket on.
    struct Case {
        const char* what;
        char who;  // '0' the first thread execs, '1' the other
    };
    for (const Case& c : {Case{"the first thread runs the other program", '0'}, Case{"another thread does", '1'}}) {
        SCOPED_TRACE(c.what);
        auto handover = SeqPacketSocket::pair();
        ASSERT_TRUE(handover);
        int gate[2], turn[2];
        ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(turn, O_CLOEXEC), 0);
        const pid_t caller = ::fork();
        if (caller == 0) {
            auto s = SeqPacketSocket::connect(*path);
            if (!s) ::_exit(1);
            const int fd = s->fd();
            const std::uint8_t one = 1;
            // The parent reads the replies on a copy of the socket.
            if (!handover->second.send(std::span<const std::uint8_t>(&one, 1), std::span<const int>(&fd, 1))) ::_exit(1);
            auto runShell = [&] {
                if (::dup2(fd, 3) < 0 || ::fcntl(3, F_SETFD, 0) != 0) ::_exit(1);
                ::execl("/bin/sh", "sh", "-c", shell.c_str(), static_cast<char*>(nullptr));
                ::_exit(1);
            };
            std::thread([&] {
                char what = 0;
                if (::read(turn[0], &what, 1) == 1) runShell();
            }).detach();
            if (!s->send(std::span<const std::uint8_t>(served))) ::_exit(1);
            char who = 0;
            if (::read(gate[0], &who, 1) != 1) ::_exit(0);
            if (who == '0') runShell();
            if (::write(turn[1], "e", 1) != 1) ::_exit(1);
            while (true) ::pause();
        }
        ASSERT_GT(caller, 0);
        ::close(gate[0]);
        ::close(turn[0]);
        ::close(turn[1]);
        auto handed = handover->first.receive(16, 1);
        ASSERT_TRUE(handed);
        ASSERT_EQ(handed->fds.size(), 1u);
        SeqPacketSocket replies(std::move(handed->fds[0]));
        auto next = [&]() -> std::optional<WireMessage> {
            pollfd p{replies.fd(), POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) return std::nullopt;
            auto got = replies.receive(65536, 0);
            if (!got) return std::nullopt;
            auto m = decodeMessage(got->bytes, {});
            if (!m) return std::nullopt;
            return std::move(*m);
        };
        auto first = next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->header.type, PacketType::Reply);
        EXPECT_EQ(first->header.replyTo, 1u);
        ASSERT_EQ(::write(gate[1], &c.who, 1), 1);
        auto second = next();
        ASSERT_TRUE(second) << "the other program's call was neither answered nor refused";
        EXPECT_EQ(second->header.type, PacketType::ErrorReply);
        EXPECT_EQ(second->header.replyTo, 2u);
        if (auto error = second->body.asError()) {
            EXPECT_TRUE(isError(*error, ErrorCode::NotEntitled)) << error->debugDescription();
        } else {
            ADD_FAILURE() << "the refusal carries no error";
        }
        ::close(gate[1]);
        ::kill(caller, SIGKILL);
        ASSERT_EQ(::waitpid(caller, nullptr, 0), caller);
    }
    (*listener)->invalidate();
}

TEST_F(ServiceTest, TheServiceSideIsInvalidatedWhenTheClientExits) {
    std::string name = "com.zantic.test.Local" + std::to_string(::getpid());
    auto listener = Listener::makeForService(name);
    ASSERT_TRUE(listener) << listener.error().debugDescription();
    auto delegate = std::make_shared<ListenerDelegateForTest>();
    Expectation accepted, invalidated;
    pid_t peerPid = 0;
    delegate->decide = [&](const Connection::Ptr& c) {
        peerPid = c->processIdentifier();
        exportEcho(c);
        c->setInvalidationHandler([&] { invalidated.fulfill(); });
        c->resume();
        accepted.fulfill();
        return true;
    };
    (*listener)->setDelegate(delegate);
    (*listener)->resume();
    EXPECT_EQ(testing::runPeer({"call", name}), 0);
    ASSERT_TRUE(accepted.wait());
    EXPECT_NE(peerPid, ::getpid());
    EXPECT_TRUE(invalidated.wait());
    (*listener)->invalidate();
}

TEST_F(ServiceTest, AClientThatNeverReadsItsRepliesStallsNobodyElse) {
    // Every connection of this service answers on one queue, as the list service does.
    std::string name = "com.zantic.test.Shared" + std::to_string(::getpid());
    auto shared = dispatch::Queue::makeSerial("com.zantic.test.shared-replies");
    // Outlives the test body: the other client's connection ends in TearDown.
    auto givenUp = std::make_shared<Expectation>();
    std::shared_ptr<ListenerDelegateForTest> delegate;
    auto listener = listenHere(
        name,
        [shared, givenUp](const Connection::Ptr& c) {
            c->setQueue(shared);
            exportEcho(c);
            c->setInvalidationHandler([givenUp] { givenUp->fulfill(); });
            c->resume();
            return true;
        },
        delegate);
    ASSERT_TRUE(listener) << listener.error().debugDescription();

    auto path = ServiceRegistry::socketPath(name);
    ASSERT_TRUE(path);
    auto silent = SeqPacketSocket::connect(*path);
    ASSERT_TRUE(silent);
    Data payload(16 * 1024, 0x5a);
    for (std::uint64_t serial = 1; serial <= 1200; ++serial) {
        PacketHeader header;
        header.type = PacketType::Invocation;
        header.flags = PacketFlag::ExpectsReply;
        header.serial = serial;
        auto packet = encodeMessage(header, Value(Value::Dictionary{{"sel", Value("echo:reply:")},
                                                                     {"args", Value(Value::Array{Value(payload)})}}));
        ASSERT_TRUE(packet);
        std::span<const std::uint8_t> pieces[] = {packet->header, packet->inlineBody};
        if (!silent->send(std::span<const std::span<const std::uint8_t>>(pieces), packet->fds)) break;  // given up
    }
    // Another client is answered at once, not after the silent one's replies time out.
    auto other = connect(name);
    auto start = std::chrono::steady_clock::now();
    auto answer = call(other, "echo:reply:", {Value("hello")});
    ASSERT_TRUE(answer) << answer.error().debugDescription();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(givenUp->wait(1, std::chrono::seconds(10))) << "the client that never reads was kept";
    (*listener)->invalidate();
}

TEST_F(ServiceTest, OneClientCannotUseUpTheServicesDescriptors) {
    std::string name = "com.zantic.test.Capped" + std::to_string(::getpid());
    std::shared_ptr<ListenerDelegateForTest> delegate;
    auto listener = listenWithEcho(name, delegate);
    ASSERT_TRUE(listener) << listener.error().debugDescription();
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max) << "a service keeps the default descriptor limit";
    auto path = ServiceRegistry::socketPath(name);
    ASSERT_TRUE(path);
    // Idle connections of one process: beyond its share they are closed at once.
    std::vector<SeqPacketSocket> idle;
    for (int i = 0; i < 80; ++i) {
        auto s = SeqPacketSocket::connect(*path);
        ASSERT_TRUE(s);
        idle.push_back(std::move(*s));
    }
    // Accepted in order: once the last is closed, every one before it has been decided.
    pollfd last{idle.back().fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&last, 1, 10000), 1) << "the connection beyond the share was kept";
    int closed = 0;
    for (auto& s : idle) {
        pollfd p{s.fd(), POLLIN, 0};
        if (::poll(&p, 1, 0) != 1) continue;
        auto r = s.receive(64, 1, /*nonBlocking=*/true);
        closed += r && r->endOfStream;
    }
    EXPECT_EQ(closed, 80 - 64);
    // Another process is served all the same.
    EXPECT_EQ(testing::runPeer({"call", name}), 0);
    (*listener)->invalidate();
}

TEST(SandboxTest, ConfinesAProgramToItsProfile) {
    if (Sandbox::landlockVersion() < 1) GTEST_SKIP() << "Landlock is not available on this kernel";
    outside::testing::TemporaryDirectory allowed, forbidden;
    std::ofstream(forbidden / "secret") << "x";
    EXPECT_EQ(testing::runPeer({"sandbox", allowed.path().string(), (forbidden / "secret").string()}), 0);
}

TEST(SandboxTest, ProfilesParseWithParametersAndRefuseWhatTheyDoNotKnow) {
    auto p = SandboxProfile::parse("# cache and home\nread ${HOME}/Library\nwrite ${CACHE}\n",
                                   {{"HOME", "/home/u"}, {"CACHE", "/home/u/.cache/x"}});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->readOnly, std::vector<std::filesystem::path>{"/home/u/Library"});
    EXPECT_EQ(p->readWrite, std::vector<std::filesystem::path>{"/home/u/.cache/x"});
    for (const char* bad : {"", "# only a comment\n", "read relative/path", "chmod /x", "read ${NOPE}"})
        EXPECT_FALSE(SandboxProfile::parse(bad, {})) << bad;
}

}  // namespace
}  // namespace outside::ipc

namespace outside::ipc {
namespace {

// Socket activation: the service manager binds the socket and hands it over as descriptor 3
// with LISTEN_FDS/LISTEN_PID; the service serves it instead of binding its own.
TEST(SocketActivationTest, AServiceServesTheSocketItIsHandedOver) {
    outside::testing::TemporaryDirectory dir;
    ::setenv("LUMORA_IPC_DIR", (dir / "unused").c_str(), 1);
    auto path = dir / "activated";
    auto listening = SeqPacketSocket::listen(path);
    ASSERT_TRUE(listening);
    std::string program = testing::peerProgram().string();
    std::string name = "com.zantic.test.Activated";
    // The shell puts its own pid in LISTEN_PID, then becomes the service (same pid).
    std::string script = "LISTEN_PID=$$ LISTEN_FDS=1 LISTEN_FDNAMES=" + name + " exec \"$0\" serve " + name;
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), program.c_str(), nullptr};
    int fd = listening->fd();
    pid_t child = ::fork();
    if (child == 0) {
        if (fd == 3) {
            ::fcntl(3, F_SETFD, 0);  // dup2 onto itself would leave close-on-exec set
        } else {
            ::dup2(fd, 3);
        }
        ::execv("/bin/sh", const_cast<char**>(argv));
        ::_exit(127);
    }
    auto socket = SeqPacketSocket::connect(path);
    ASSERT_TRUE(socket);
    auto connection = Connection::adopt(socket->release());
    ASSERT_TRUE(connection);
    (*connection)->resume();
    std::optional<std::int64_t> pid;
    (*connection)->synchronousRemoteObjectProxyWithErrorHandler(nullptr).call(
        "pid:", {}, [&](Value::Array a) { pid = a.at(0).asInt64(); });
    EXPECT_EQ(pid, child);
    // It did not bind a socket of its own.
    EXPECT_FALSE(std::filesystem::exists(dir / "unused" / name));
    (*connection)->invalidate();
    testing::killAndWait(child);
    int status;
    ::waitpid(child, &status, 0);
    ::unsetenv("LUMORA_IPC_DIR");
}

}  // namespace
}  // namespace outside::ipc

namespace outside::ipc {
namespace {

TEST(ServiceRegistryTest, FindsServicesRegisteredByTheBuildAndRefusesBadNames) {
    ::unsetenv("LUMORA_IPC_REGISTRY");
    auto entry = ServiceRegistry::lookup("com.zantic.test.RegisteredPeer");
    ASSERT_TRUE(entry) << entry.error().debugDescription();
    EXPECT_EQ(std::filesystem::canonical(entry->program), std::filesystem::canonical(testing::peerProgram()));
    EXPECT_EQ(entry->arguments, (std::vector<std::string>{"serve", "com.zantic.test.RegisteredPeer"}));
    for (const char* bad : {"", "..", "a/b", "name with space", "../../etc"}) {
        EXPECT_FALSE(ServiceRegistry::isValidName(bad)) << bad;
        EXPECT_FALSE(ServiceRegistry::socketPath(bad)) << bad;
    }
}

TEST(ServiceRegistryTest, TheBuildTreeManifestCountsInADevelopmentBuild) {
#ifdef LUMORA_IPC_DEVELOPMENT_ENTITLEMENTS_ON
    auto e = Entitlements::forExecutable(testing::peerProgram(), EntitlementPolicy::systemDefault());
    ASSERT_TRUE(e) << e.error().debugDescription();
    EXPECT_TRUE(e->boolValue(kEntitlement));
#else
    GTEST_SKIP() << "not a development build";
#endif
}

}  // namespace
}  // namespace outside::ipc

namespace outside::ipc {
namespace {

TEST(AnonymousListenerTest, IsReachedThroughTheEndpointItsOwnerSendsAndOnlyWhileItListens) {
    auto listener = Listener::makeAnonymous();
    ASSERT_TRUE(listener);
    auto delegate = std::make_shared<ListenerDelegateForTest>();
    Expectation asked;
    delegate->decide = [&](const Connection::Ptr& c) {
        exportEcho(c);
        c->resume();
        asked.fulfill();
        return true;
    };
    (*listener)->setDelegate(delegate);
    (*listener)->resume();
    // No named service: a launcher hears nothing of it, and an idle exit does not stop it.
    EXPECT_TRUE(std::ranges::none_of(Listener::accepting(), [&](const Listener::Ptr& l) { return l == *listener; }));

    // The endpoint as a peer receives it, in a message.
    ASSERT_TRUE((*listener)->endpoint());
    auto endpoint = ListenerEndpoint::fromValue((*listener)->endpoint()->value());
    ASSERT_TRUE(endpoint);
    auto connection = Connection::makeWithEndpoint(*endpoint);
    ASSERT_TRUE(connection) << connection.error().localizedDescription();
    (*connection)->setRemoteObjectInterface(testing::testProtocol());
    (*connection)->resume();
    Value::Array got;
    (*connection)->synchronousRemoteObjectProxyWithErrorHandler([](const Error& e) { ADD_FAILURE() << e.localizedDescription(); })
        .call("echo:reply:", {Value("ping")}, [&](Value::Array args) { got = std::move(args); });
    EXPECT_EQ(got, (Value::Array{Value("ping")}));
    EXPECT_TRUE(asked.wait());
    EXPECT_EQ((*connection)->processIdentifier(), ::getpid());
    (*connection)->invalidate();

    (*listener)->invalidate();
    EXPECT_FALSE(Connection::makeWithEndpoint(*endpoint));
    // Two listeners never share an endpoint.
    auto other = Listener::makeAnonymous();
    ASSERT_TRUE(other);
    EXPECT_NE((*other)->endpoint(), (*listener)->endpoint());
}

// A resumed anonymous listener that admits every peer as an echo service, counting them in
// `asked`; the delegate lives as long as `keep`.
Result<Listener::Ptr> echoingAnonymousListener(std::shared_ptr<ListenerDelegateForTest>& keep, std::atomic<int>& asked) {
    auto listener = Listener::makeAnonymous();
    if (!listener) return listener.error();
    keep = std::make_shared<ListenerDelegateForTest>();
    keep->decide = [&asked](const Connection::Ptr& c) {
        ++asked;
        exportEcho(c);
        c->resume();
        return true;
    };
    (*listener)->setDelegate(keep);
    (*listener)->resume();
    return listener;
}

// Whether a peer showing the endpoint's key is answered by the echo service there.
bool echoedThrough(const ListenerEndpoint& endpoint) {
    auto connection = Connection::makeWithEndpoint(endpoint);
    if (!connection) return false;
    (*connection)->setRemoteObjectInterface(testing::testProtocol());
    (*connection)->resume();
    bool answered = false;
    (*connection)->synchronousRemoteObjectProxyWithErrorHandler(nullptr).call("echo:reply:", {Value(1)}, [&](Value::Array) { answered = true; });
    (*connection)->invalidate();
    return answered;
}

TEST(AnonymousListenerTest, APeerThatKnowsTheAddressButNotTheKeyIsClosedBeforeTheDelegate) {
    std::shared_ptr<ListenerDelegateForTest> delegate;
    std::atomic<int> asked = 0;
    auto listener = echoingAnonymousListener(delegate, asked);
    ASSERT_TRUE(listener);
    const auto& endpoint = *(*listener)->endpoint();
    std::string wrongKey = endpoint.key();
    wrongKey.back() = wrongKey.back() == '0' ? '1' : '0';
    for (const std::string& shown : {wrongKey, endpoint.key().substr(1), std::string("echo:reply:")}) {
        auto socket = SeqPacketSocket::connectAbstract(endpoint.address());
        ASSERT_TRUE(socket);
        ASSERT_TRUE(socket->send(std::span(reinterpret_cast<const std::uint8_t*>(shown.data()), shown.size())));
        auto answer = socket->receive(64, 0);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->endOfStream) << shown;
    }
    EXPECT_EQ(asked, 0);
    // The key itself admits.
    EXPECT_TRUE(echoedThrough(endpoint));
    EXPECT_EQ(asked, 1);
    (*listener)->invalidate();
}

TEST(AnonymousListenerTest, APeerThatConnectsAndStaysSilentHoldsOffNoOtherConnection) {
    std::shared_ptr<ListenerDelegateForTest> delegate;
    std::atomic<int> asked = 0;
    auto listener = echoingAnonymousListener(delegate, asked);
    ASSERT_TRUE(listener);
    const auto& endpoint = *(*listener)->endpoint();
    auto silent = SeqPacketSocket::connectAbstract(endpoint.address());
    ASSERT_TRUE(silent);

    // A peer that shows its key after the silent one is served at once, while the silent one
    // is still being given its time: it was neither refused nor let in.
    EXPECT_TRUE(echoedThrough(endpoint));
    pollfd p{silent->fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the silent peer's wait is over before another peer is served";

    // Its time up, it is closed without reaching the delegate.
    auto answer = silent->receive(64, 0);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->endOfStream);
    EXPECT_EQ(asked, 1);
    (*listener)->invalidate();
}

TEST(AnonymousListenerTest, AReceivedEndpointOfAnyOtherFormIsRefused) {
    auto good = Listener::makeAnonymous();
    ASSERT_TRUE(good);
    const std::string address = (*good)->endpoint()->address();
    const std::string key = (*good)->endpoint()->key();
    auto endpoint = [](Value address, Value key) { return Value(Value::Dictionary{{"address", std::move(address)}, {"key", std::move(key)}}); };
    std::string upper = key;
    std::ranges::transform(upper, upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    const std::string otherPrefix = "lumora.service." + address.substr(address.size() - 32);
    for (const Value& sent : {Value(42), Value(address), Value(Value::Dictionary{{"address", Value(address)}}), endpoint(Value(address), Value(7)),
                              endpoint(Value(address + "0"), Value(key)), endpoint(Value(address.substr(0, address.size() - 1)), Value(key)),
                              endpoint(Value(otherPrefix), Value(key)), endpoint(Value("/tmp/lumora/com.zantic.LumoraLaunchAgent"), Value(key)),
                              endpoint(Value(address), Value(upper)), endpoint(Value(address), Value(key.substr(1) + "g"))}) {
        EXPECT_FALSE(ListenerEndpoint::fromValue(sent)) << sent.debugDescription();
    }
    EXPECT_EQ(ListenerEndpoint::fromValue(endpoint(Value(address), Value(key))), (*good)->endpoint());
}

TEST(ListenerTest, APeerOfAnotherUserIsRefusedBeforeTheDelegate) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    outside::testing::TemporaryDirectory dir;
    ::setenv("LUMORA_IPC_DIR", (dir / "s").c_str(), 1);
    std::string name = "com.zantic.test.Users" + std::to_string(::getpid());
    auto listener = Listener::makeForService(name);
    ASSERT_TRUE(listener);
    // Open the way for the other user, so that only the listener's own check stands.
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir / "s").c_str(), 0755);
    ::chmod((dir / "s" / name).c_str(), 0777);
    auto delegate = std::make_shared<ListenerDelegateForTest>();
    Expectation asked;
    delegate->decide = [&](const Connection::Ptr& c) {
        exportEcho(c);
        asked.fulfill();
        return true;
    };
    (*listener)->setDelegate(delegate);
    (*listener)->resume();

    std::string path = (dir / "s" / name).string();
    std::string program = testing::peerProgram().string();
    const char* argv[] = {program.c_str(), "expect-closed", path.c_str(), nullptr};
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
        ::execv(argv[0], const_cast<char**>(argv));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The same user is still served, and only that one reached the delegate.
    EXPECT_EQ(testing::runPeer({"call", name}), 0);
    ASSERT_TRUE(asked.wait());
    EXPECT_EQ(asked.count(), 1);
    (*listener)->invalidate();
    ::unsetenv("LUMORA_IPC_DIR");
}

}  // namespace
}  // namespace outside::ipc

// A program serving several names is ready for its launcher only once it listens on the name
// the launcher started it for; listening on another first must not wake the launcher.
TEST(ServiceLauncherTest, ReadinessWaitsForTheServiceTheLauncherAwaits) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    ::setenv(outside::ipc::ServiceLauncher::kReadyFdVariable, std::to_string(fds[1]).c_str(), 1);
    ::setenv(outside::ipc::ServiceLauncher::kReadyServiceVariable, "com.zantic.test.Second", 1);
    char byte = 0;
    outside::ipc::ServiceLauncher::signalReady("com.zantic.test.First");
    EXPECT_EQ(::read(fds[0], &byte, 1), -1);
    outside::ipc::ServiceLauncher::signalReady("com.zantic.test.Second");  // closes the write end
    EXPECT_EQ(::read(fds[0], &byte, 1), 1);
    EXPECT_EQ(std::getenv(outside::ipc::ServiceLauncher::kReadyFdVariable), nullptr);
    EXPECT_EQ(std::getenv(outside::ipc::ServiceLauncher::kReadyServiceVariable), nullptr);
    ::close(fds[0]);
}
