// One round trip to the identity service through XJBrokerwellProxy to a Brokerwell listener
// (real sockets, keyed archives, entitlement and registry lookups): the provider-state request
// (an asynchronous completion the caller waits for) and a blocking fetch (a synchronous call,
// the caller reads its own reply), beside a bare SOCK_SEQPACKET ping-pong between two threads
// of the same run, and beside the same ping-pong whose reply is read by a third thread and
// handed to the waiting caller as the state request's completion is (the one thread hand-off
// an asynchronous completion makes, waited for the way the state request's caller waits). The
// state request is also measured chained, each completion issuing the next request, as its
// callers use it; the bare ping-pong is its floor.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/Brokerwell/ServiceDelegate.h"
#include "Plinthor/IdentityStore/XJBrokerwellProxy.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreManager.h"

namespace {

// A Brokerwell listener in this process and a proxy connected to it (null, the benchmark
// skipped, when there is no listener).
struct BrokerwellBench {
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<outside::brokerwell::ServiceDelegate> delegate;  // the listener's is weak
    std::shared_ptr<outside::ipc::Listener> listener;
    std::shared_ptr<XJBrokerwellProxy> proxy;

    explicit BrokerwellBench(benchmark::State& state);
    ~BrokerwellBench() {
        if (proxy) proxy->invalidate();
        if (listener) listener->invalidate();
    }
};

BrokerwellBench::BrokerwellBench(benchmark::State& state) {
    std::filesystem::create_directories(dir / "ipc");
    std::filesystem::permissions(dir / "ipc", std::filesystem::perms::owner_all);
    ::setenv("LUMORA_IPC_DIR", (dir / "ipc").c_str(), 1);
    // The benchmark is a registered app (with no provider extension), as a real client is.
    std::filesystem::create_directories(dir / "apps");
    std::ofstream(dir / "apps" / "bench.json") << R"({"bundleIdentifier": "com.example.Bench", "executable": ")"
                                              << std::filesystem::read_symlink("/proc/self/exe").string() << "\"}";
    auto registry = std::make_shared<outside::desktop::ApplicationRegistry>(
        std::vector<std::filesystem::path>{dir / "apps"}, dir / "elections.json");
    delegate = std::make_shared<outside::brokerwell::ServiceDelegate>(
        std::make_shared<outside::brokerwell::BrokerwellProviders>(registry),
        std::make_shared<XJExternalCredentialIdentityStoreManager>(dir / "data"));
    auto made = outside::ipc::Listener::makeForService("com.zantic.bench.Brokerwell");
    if (!made) {
        state.SkipWithError("no listener");
        return;
    }
    listener = *made;
    listener->setDelegate(delegate);
    listener->resume();
    proxy = XJBrokerwellProxy::make("com.zantic.bench.Brokerwell");
}

void BM_brokerwellStateRoundTrip(benchmark::State& state) {
    BrokerwellBench bench(state);
    if (!bench.proxy) return;
    for (auto _ : state) {
        std::promise<std::shared_ptr<XJCredentialProviderExtensionState>> reply;
        bench.proxy->getCredentialProviderExtensionStateWithCompletion([&](auto s) { reply.set_value(std::move(s)); });
        benchmark::DoNotOptimize(reply.get_future().get());
    }
}

// Requests the way a caller of the asynchronous request goes on: each completion issues the
// next, kChain in a row, and only the last hands over to the benchmark's thread, so a request
// costs what lies between its call and its completion running and no wake-up of a waiter.
// `per_request` is the wall time of one of them.
constexpr int kChain = 64;

void BM_brokerwellStateChained(benchmark::State& state) {
    BrokerwellBench bench(state);
    if (!bench.proxy) return;
    struct Chain {
        XJBrokerwellProxy* proxy;
        int left = 0;
        std::promise<void> done;
        void next() {
            // One pointer: the completion fits in its function object, as a caller's small one does.
            proxy->getCredentialProviderExtensionStateWithCompletion([this](auto s) {
                benchmark::DoNotOptimize(s);
                if (--left == 0) {
                    done.set_value();
                } else {
                    next();
                }
            });
        }
    };
    for (auto _ : state) {
        Chain chain{bench.proxy.get(), kChain, {}};
        auto finished = chain.done.get_future();
        chain.next();
        finished.get();
    }
    state.counters["per_request"] = benchmark::Counter(double(state.iterations()) * kChain,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_brokerwellBlockingFetchRoundTrip(benchmark::State& state) {
    BrokerwellBench bench(state);
    if (!bench.proxy) return;
    for (auto _ : state) {
        std::size_t found = 0;
        bench.proxy->fetchAllPaskeyCredentialIdentitiesWithCompletion([&](auto list) { found = list.size(); });
        benchmark::DoNotOptimize(found);
    }
}

// The packets of one state request as they go over the service's socket: the invocation
// (header and body) and its reply. The floors move as many bytes each way.
constexpr std::size_t kRequestBytes = 95;
constexpr std::size_t kReplyBytes = 185;

// A SOCK_SEQPACKET socket pair whose far end a thread answers each packet with a reply of the
// state request's size; `fd` is the caller's end, -1 when the pair could not be made.
struct EchoedSocket {
    int fd = -1;
    int far = -1;
    std::thread echo;
    std::thread reader;  // the caller's side reader of the hand-off floor, if any

    EchoedSocket() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return;
        fd = fds[0];
        far = fds[1];
        echo = std::thread([fd = far] {
            char buffer[256] = {};
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) ::send(fd, buffer, kReplyBytes, 0);
        });
    }
    ~EchoedSocket() {
        if (fd < 0) return;
        ::shutdown(fd, SHUT_RDWR);
        echo.join();
        if (reader.joinable()) reader.join();
        ::close(fd);
        ::close(far);
    }
};

constexpr char kMessage[kRequestBytes] = "getCredentialProviderExtensionStateWithCompletion:";

void BM_baselineSeqPacketPingPong(benchmark::State& state) {
    EchoedSocket socket;
    if (socket.fd < 0) {
        state.SkipWithError("socketpair");
        return;
    }
    char answer[256];
    for (auto _ : state) {
        ::send(socket.fd, kMessage, sizeof kMessage, 0);
        benchmark::DoNotOptimize(::recv(socket.fd, answer, sizeof answer, 0));
    }
}

// The same ping-pong with the reply read by a reader thread of the caller's side, which hands it
// to the caller waiting on a promise: the hand-off of an asynchronous completion, and nothing else.
void BM_baselineSeqPacketPingPongHandedToWaiter(benchmark::State& state) {
    // One promise per reply, as the state request's caller waits; set before the request goes.
    // Declared before the socket, whose end joins the reader that uses them.
    std::mutex mutex;
    std::promise<ssize_t>* waiting = nullptr;
    EchoedSocket socket;
    if (socket.fd < 0) {
        state.SkipWithError("socketpair");
        return;
    }
    socket.reader = std::thread([&, fd = socket.fd] {
        char answer[256];
        for (ssize_t n; (n = ::recv(fd, answer, sizeof answer, 0)) > 0;) {
            std::lock_guard lock(mutex);
            if (waiting) std::exchange(waiting, nullptr)->set_value(n);
        }
    });
    for (auto _ : state) {
        std::promise<ssize_t> reply;
        auto answered = reply.get_future();
        {
            std::lock_guard lock(mutex);
            waiting = &reply;
        }
        ::send(socket.fd, kMessage, sizeof kMessage, 0);
        benchmark::DoNotOptimize(answered.get());
    }
}

}  // namespace

BENCHMARK(BM_baselineSeqPacketPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_baselineSeqPacketPingPongHandedToWaiter)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_brokerwellStateRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_brokerwellStateChained)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_brokerwellBlockingFetchRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
