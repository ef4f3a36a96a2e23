// A separate process for the IPC tests.
//
//   IPCTestPeer serve <service> [--strict-entitlements] [--require-entitlement <name>] [--exit-when-idle]
//                     [--hardened] [--identity-group <group>] [--require-hardened]
//                     [--sandbox | --sandbox-without-helper]
//       Listens as <service> and exports the test protocol (below) and a raw-message echo;
//       with --exit-when-idle it ends as on-demand services do when nobody uses it. With
//       --sandbox it confines itself to the system's files after starting its identity helper;
//       --sandbox-without-helper confines it with no way to see who its callers are. With
//       --hardened it makes itself not dumpable, as the system's services do; --identity-group
//       takes <group> for the identity group (after --strict-entitlements, which resets the policy);
//       --require-hardened counts manifests for hardened callers only, as a release build does.
//   IPCTestPeer call <service>
//       Calls "echo:reply:" once; exits 0 when answered, 3 when refused or failed.
//   IPCTestPeer hardened-call <service>
//       Makes itself not dumpable, then calls as "call" does.
//   IPCTestPeer confined-call <service>
//       Confines itself (the service sockets stay reachable), then calls as "call" does.
//   IPCTestPeer send <service> <selector> <text>
//       Sends one one-way call of <selector> with <text> as its argument and exits 0.
//   IPCTestPeer post <notification>
//       Posts a system-wide notification and exits.
//   IPCTestPeer expect-closed <socket path>
//       Connects and exits 0 when the listener closes the connection without a word, 12 when
//       it says something, 13 when it keeps the connection open for ten seconds.
//   IPCTestPeer fork-exec <service> <entitlement> <program> [args...]
//       Connects to the running <service> and has one call answered, then forks: the parent
//       becomes <program> (exec) while the child keeps the socket and asks, once the exec is
//       done, whether its connection holds <entitlement>. Exits (as <program> must, see
//       "reap") with the child's status: 0 served as entitled, 1 served without it, 2 refused,
//       3 no answer.
//   IPCTestPeer ask <service> <entitlement>
//       Asks the running <service> whether its connection holds <entitlement>; exit status as
//       for fork-exec.
//   IPCTestPeer hardened
//       Hardens itself as an entitled program of a release build does: exits 1 when it refuses
//       to start, 0 when it runs not dumpable, 2 otherwise.
//   IPCTestPeer reap
//       Waits for its children and exits with the first one's status.
//   IPCTestPeer announce <bundle identifier>
//       Announces itself as a running instance of <bundle identifier>, then waits until its
//       standard input ends and exits 0 (4 when it cannot announce itself).
//   IPCTestPeer sandbox <allowed dir> <forbidden file>
//       Applies a sandbox allowing only <allowed dir> (and the program's libraries), then
//       exits 0 when <allowed dir> is readable and <forbidden file> is not.
#include <fcntl.h>
#include <sys/auxv.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/IdleExit.h"
#include "Outside/IPC/Listener.h"
#include "Outside/IPC/MessageCodec.h"
#include "Outside/IPC/PeerIdentityHelper.h"
#include "Outside/IPC/ProcessHardening.h"
#include "Outside/IPC/ProgramDeclaration.h"
#include "Outside/IPC/ProcessMonitor.h"
#include "Outside/IPC/ServiceRegistry.h"
#include "Outside/IPC/Sandbox.h"
#include "Outside/IPC/SeqPacketSocket.h"
#include "Outside/IPC/SharedMemory.h"
#include "Outside/IPC/SystemNotificationCenter.h"
#include "Outside/IPC/Tests/Helpers/TestProtocol.h"

using namespace outside;
using namespace outside::ipc;

namespace {

class Service : public ListenerDelegate {
public:
    std::string requiredEntitlement;
    Value lastNotified;
    std::vector<ReplyBlock> held;
    std::mutex mutex;

    bool shouldAcceptNewConnection(Listener&, const Connection::Ptr& connection) override {
        if (!requiredEntitlement.empty() && !connection->boolForEntitlement(requiredEntitlement)) {
            std::fprintf(stderr, "refusing process %d\n", connection->processIdentifier());
            return false;
        }
        auto table = std::make_shared<MethodTable>();
        table->on("echo:reply:", [](Invocation& i) { i.reply({i.arguments[0]}); })
            .on("notify:", [this](Invocation& i) {
                std::lock_guard lock(mutex);
                lastNotified = i.arguments[0];
            })
            .on("lastNotified:", [this](Invocation& i) {
                std::lock_guard lock(mutex);
                i.reply({lastNotified});
            })
            .on("pid:", [](Invocation& i) { i.reply({Value(static_cast<std::int64_t>(::getpid()))}); })
            .on("readDescriptor:reply:", [](Invocation& i) {
                auto mapped = SharedMemory::map(i.arguments[0], {});
                if (!mapped) {
                    i.reply({Value(), Value(false)});
                    return;
                }
                // The mapping is read-only: writing through the descriptor must fail too.
                const auto* d = i.arguments[0].asDescriptor();
                bool writable = ::write((*d)->get(), "x", 1) >= 0;
                auto bytes = (*mapped)->bytes();
                i.reply({Value(Data(bytes.begin(), bytes.end())), Value(!writable)});
            })
            .on("bigReply:reply:", [](Invocation& i) {
                auto n = static_cast<std::size_t>(i.arguments[0].asUInt64().value_or(0));
                Data d(n);
                for (std::size_t k = 0; k < n; ++k) d[k] = static_cast<std::uint8_t>(k % 251);
                i.reply({Value(std::move(d))});
            })
            .on("dropReply:", [](Invocation&) {})
            .on("holdReply:", [this](Invocation& i) {
                std::lock_guard lock(mutex);
                held.push_back(i.reply);  // answered never: the process ends first
            })
            .on("hasEntitlement:reply:", [](Invocation& i) {
                i.reply({Value(Connection::current()->boolForEntitlement(*i.arguments[0].asString()))});
            })
            .on("exit:", [](Invocation& i) { ::_exit(static_cast<int>(i.arguments[0].asInt64().value_or(0))); });
        connection->setExportedInterface(testing::testProtocol());
        connection->setExportedObject(table);
        connection->setMessageHandler([](const Message& m) {
            if (!m.expectsReply()) return;
            Value reply = m.body();
            reply["msg"] = Value(m.body().find("msg") ? m.body().find("msg")->asUInt64().value_or(0) + 1 : 1);
            (void)m.reply(reply);
        });
        connection->resume();
        return true;
    }
};

int serve(int argc, char** argv) {
    auto service = std::make_shared<Service>();
    bool exitWhenIdle = false;
    enum class Confinement { None, WithHelper, WithoutHelper } confinement = Confinement::None;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--strict-entitlements") == 0) {
            EntitlementPolicy policy;
            policy.trustedOwners = {0, ::getuid()};
            EntitlementPolicy::setCurrent(policy);
        } else if (std::strcmp(argv[i], "--exit-when-idle") == 0) {
            exitWhenIdle = true;
        } else if (std::strcmp(argv[i], "--require-entitlement") == 0 && i + 1 < argc) {
            service->requiredEntitlement = argv[++i];
        } else if (std::strcmp(argv[i], "--identity-group") == 0 && i + 1 < argc) {
            // Knows the programs set-group-ID to this group as the system's identity group.
            auto policy = EntitlementPolicy::current();
            const group* found = ::getgrnam(argv[++i]);
            policy.identityGroup = found ? std::optional<gid_t>(found->gr_gid) : std::nullopt;
            EntitlementPolicy::setCurrent(policy);
        } else if (std::strcmp(argv[i], "--require-hardened") == 0) {
            // As a release build does: manifests count for hardened callers only.
            auto policy = EntitlementPolicy::current();
            policy.requireHardenedPeers = true;
            EntitlementPolicy::setCurrent(policy);
        } else if (std::strcmp(argv[i], "--hardened") == 0) {
            hardenProcessOrExit("IPCTestPeer", HardeningOptions{.refuseLoaderVariables = false});
        } else if (std::strcmp(argv[i], "--sandbox") == 0) {
            confinement = Confinement::WithHelper;
        } else if (std::strcmp(argv[i], "--sandbox-without-helper") == 0) {
            confinement = Confinement::WithoutHelper;
        }
    }
    // The helper is forked while this process has one thread, under the policy set above.
    if (confinement == Confinement::WithHelper) {
        if (auto started = PeerIdentityHelper::startForThisProcess(); !started) {
            std::fprintf(stderr, "%s\n", started.error().debugDescription().c_str());
            return 2;
        }
    }
    auto listener = Listener::makeForService(argv[2]);
    if (!listener) {
        std::fprintf(stderr, "%s\n", listener.error().debugDescription().c_str());
        return 2;
    }
    if (confinement != Confinement::None) {
        if (auto confined = Sandbox::apply(SandboxProfile{}); !confined) {
            std::fprintf(stderr, "%s\n", confined.error().debugDescription().c_str());
            return 1;
        }
    }
    (*listener)->setDelegate(service);
    (*listener)->resume();
    std::shared_ptr<IdleExit> idle;
    if (exitWhenIdle) idle = IdleExit::exitMainWhenIdle();
    return dispatch::runMain(true);
}

int call(const char* name) {
    auto connection = Connection::makeForService(name);
    connection->setRemoteObjectInterface(testing::testProtocol());
    connection->resume();
    bool answered = false;
    connection->synchronousRemoteObjectProxyWithErrorHandler([](const Error& e) {
        std::fprintf(stderr, "call failed: %s\n", e.debugDescription().c_str());
    }).call("echo:reply:", {Value("hello")}, [&](Value::Array) { answered = true; });
    connection->invalidate();
    return answered ? 0 : 3;
}

int confinedCall(const char* name) {
    auto sockets = ServiceRegistry::socketDirectory();
    if (!sockets) return 2;
    SandboxProfile profile;
    profile.readWrite = {*sockets};
    if (auto confined = Sandbox::apply(profile); !confined) {
        std::fprintf(stderr, "%s\n", confined.error().debugDescription().c_str());
        return 1;
    }
    return call(name);
}

int send(const char* name, const char* selector, const char* text) {
    auto protocol = Interface::make("Sent");
    protocol->addMethod(selector, 1, false);
    auto connection = Connection::makeForService(name);
    connection->setRemoteObjectInterface(protocol);
    connection->resume();
    connection->remoteObjectProxy().call(selector, {Value(text)});
    connection->invalidate();
    return 0;
}

int post(const char* name, const char* payload = nullptr) {
    if (!SystemNotificationCenter::shared().isSystemWide()) return 4;
    if (payload) SystemNotificationCenter::shared().post(name, payload);
    else SystemNotificationCenter::shared().post(name);
    return 0;
}

int expectClosed(const char* path) {
    auto socket = SeqPacketSocket::connect(path);
    if (!socket) return 11;
    pollfd p{socket->fd(), POLLIN, 0};
    if (::poll(&p, 1, 10'000) != 1) return 13;
    auto end = socket->receive(64, 1);
    return end && end->endOfStream ? 0 : 12;
}

// One invocation on a raw socket, answered: 0 reply with true, 1 reply otherwise, 2 error
// reply, 3 nothing.
int rawCall(const SeqPacketSocket& socket, std::uint64_t serial, const std::string& selector, Value::Array args) {
    PacketHeader header;
    header.type = PacketType::Invocation;
    header.flags = PacketFlag::ExpectsReply;
    header.serial = serial;
    auto packet = encodeMessage(header, Value(Value::Dictionary{{"sel", Value(selector)}, {"args", Value(std::move(args))}}));
    if (!packet) return 3;
    std::span<const std::uint8_t> pieces[] = {packet->header, packet->inlineBody};
    if (!socket.send(std::span<const std::span<const std::uint8_t>>(pieces), packet->fds)) return 3;
    auto received = socket.receive(kMaxPacketSize, kMaxDescriptors);
    // A service that is not dumpable first says which program it is.
    while (received && !received->endOfStream && isDeclarationPacket(received->bytes))
        received = socket.receive(kMaxPacketSize, kMaxDescriptors);
    if (!received || received->endOfStream) return 3;
    auto reply = decodeMessage(received->bytes, std::move(received->fds));
    if (!reply || reply->header.replyTo != serial) return 3;
    if (reply->header.type == PacketType::ErrorReply) return 2;
    const Value* replied = reply->body.find("args");
    bool yes = replied && replied->asArray() && !replied->asArray()->empty() && replied->asArray()->at(0) == Value(true);
    return yes ? 0 : 1;
}

int forkExec(char** argv) {
    auto path = ServiceRegistry::socketPath(argv[2]);
    if (!path) return 3;
    auto socket = SeqPacketSocket::connect(*path);
    if (!socket) return 3;
    // Answered, so the service has accepted and checked the connection as this process's.
    if (rawCall(*socket, 1, "pid:", {}) == 3) return 3;
    int done[2];
    if (::pipe2(done, O_CLOEXEC) != 0) return 3;
    pid_t child = ::fork();
    if (child < 0) return 3;
    if (child == 0) {
        ::close(done[1]);
        char byte;
        while (::read(done[0], &byte, 1) > 0) {
        }  // end of file: the parent's exec closed its end, so it runs <program> now
        ::_exit(rawCall(*socket, 2, "hasEntitlement:reply:", {Value(argv[3])}));
    }
    ::close(done[0]);
    ::execv(argv[4], argv + 4);
    return 3;
}

int ask(const char* service, const char* entitlement) {
    auto path = ServiceRegistry::socketPath(service);
    if (!path) return 3;
    auto socket = SeqPacketSocket::connect(*path);
    return socket ? rawCall(*socket, 1, "hasEntitlement:reply:", {Value(entitlement)}) : 3;
}

int hardened() {
    hardenProcessOrExit("IPCTestPeer", HardeningOptions{.refuseLoaderVariables = true});
    return ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 2;
}

int reap() {
    int first = -1;
    int status = 0;
    while (::wait(&status) > 0)
        if (first < 0) first = WIFEXITED(status) ? WEXITSTATUS(status) : 3;
    return first < 0 ? 3 : first;
}

int sandbox(const char* allowed, const char* forbidden) {
    SandboxProfile profile;
    profile.readOnly = {allowed};
    auto applied = Sandbox::apply(profile);
    if (!applied) {
        std::fprintf(stderr, "%s\n", applied.error().debugDescription().c_str());
        return 5;
    }
    int ok = ::open(allowed, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int denied = ::open(forbidden, O_RDONLY | O_CLOEXEC);
    return ok >= 0 && denied < 0 && errno == EACCES ? 0 : 6;
}

int announce(const char* bundleIdentifier) {
    auto instance = ProcessMonitor::announceRunningInstance(bundleIdentifier);
    if (!instance) return 4;
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

}  // namespace

static int run(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "announce") == 0) return announce(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "serve") == 0) return serve(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "call") == 0) return call(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "hardened-call") == 0) {
        // Not dumpable, as an entitled program makes itself (the loader's variables stay: a
        // sanitizer build may need them).
        hardenProcessOrExit("IPCTestPeer", HardeningOptions{.refuseLoaderVariables = false});
        return call(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "confined-call") == 0) return confinedCall(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "send") == 0) return send(argv[2], argv[3], argv[4]);
    if (argc == 3 && std::strcmp(argv[1], "post") == 0) return post(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "post") == 0) return post(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "expect-closed") == 0) return expectClosed(argv[2]);
    if (argc >= 5 && std::strcmp(argv[1], "fork-exec") == 0) return forkExec(argv);
    if (argc == 2 && std::strcmp(argv[1], "reap") == 0) return reap();
    if (argc == 2 && std::strcmp(argv[1], "hardened") == 0) return hardened();
    if (argc == 4 && std::strcmp(argv[1], "ask") == 0) return ask(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "sandbox") == 0) return sandbox(argv[2], argv[3]);
    std::fprintf(stderr, "usage: IPCTestPeer serve|call|post|sandbox ...\n");
    return 64;
}

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    // Run set-group-ID, the program skips the leak checker's pass at exit: it stops the
    // process's threads with ptrace, which the kernel refuses there, and would fail the run.
    if (::getauxval(AT_SECURE) != 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
