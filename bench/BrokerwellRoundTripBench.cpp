// One round trip to the identity service through XJBrokerwellProxy to a Brokerwell listener
// (real sockets, keyed archives, entitlement and registry lookups): the provider-state request
// (an asynchronous completion the caller waits for) and a blocking fetch (a synchronous call,
// the caller reads its own reply), beside a bare SOCK_SEQPACKET ping-pong between two threads
// of the same run.
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/IPC/Listener.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Plinthor/Brokerwell/BrokerwellServiceDelegate.h"
#include "Plinthor/IdentityStore/XJBrokerwellProxy.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreManager.h"

namespace {

// A Brokerwell listener in this process and a proxy connected to it (null, the benchmark
// skipped, when there is no listener).
struct BrokerwellBench {
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<outside::brokerwell::BrokerwellServiceDelegate> delegate;  // the listener's is weak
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
    delegate = std::make_shared<outside::brokerwell::BrokerwellServiceDelegate>(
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

void BM_brokerwellBlockingFetchRoundTrip(benchmark::State& state) {
    BrokerwellBench bench(state);
    if (!bench.proxy) return;
    for (auto _ : state) {
        std::size_t found = 0;
        bench.proxy->fetchAllPaskeyCredentialIdentitiesWithCompletion([&](auto list) { found = list.size(); });
        benchmark::DoNotOptimize(found);
    }
}

void BM_baselineSeqPacketPingPong(benchmark::State& state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    std::thread echo([fd = fds[1]] {
        char buffer[256];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) ::send(fd, buffer, std::size_t(n), 0);
    });
    char message[64] = "getCredentialProviderExtensionStateWithCompletion:";
    char answer[256];
    for (auto _ : state) {
        ::send(fds[0], message, sizeof message, 0);
        benchmark::DoNotOptimize(::recv(fds[0], answer, sizeof answer, 0));
    }
    ::shutdown(fds[0], SHUT_RDWR);
    echo.join();
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace

BENCHMARK(BM_baselineSeqPacketPingPong)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_brokerwellStateRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_brokerwellBlockingFetchRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
