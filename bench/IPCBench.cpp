// Inter-process round trips: a small request/reply and 1 MB payloads through a Connection
// (CBOR messages, replies matched by serial, large bodies in sealed memfds), each beside the
// same exchange over a bare socketpair echo in the same run.
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Outside/IPC/Connection.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Interface.h"

using namespace outside;
using namespace outside::ipc;

namespace {

double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The CPU time of the whole process (both ends of the exchange, and every helper thread) per
// round trip, in microseconds: steadier than the wall time on a loaded machine.
class ProcessCpuPerRoundTrip {
public:
    explicit ProcessCpuPerRoundTrip(benchmark::State& state) : state_(state), start_(processCpuSeconds()) {}
    ~ProcessCpuPerRoundTrip() {
        if (state_.iterations() == 0) return;
        state_.counters["process_cpu_us"] =
            (processCpuSeconds() - start_) * 1e6 / static_cast<double>(state_.iterations());
    }

private:
    benchmark::State& state_;
    double start_;
};

// Echo thread on one end of a socketpair: reads what comes and writes it back.
class BareEcho {
public:
    explicit BareEcho(int type) {
        int fds[2];
        ::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds);
        client_ = fds[0];
        server_ = fds[1];
        thread_ = std::thread([this] {
            std::vector<char> buffer(1 << 20);
            while (true) {
                ssize_t n = ::read(server_, buffer.data(), buffer.size());
                if (n <= 0) return;
                for (ssize_t done = 0; done < n;) {
                    ssize_t w = ::write(server_, buffer.data() + done, static_cast<std::size_t>(n - done));
                    if (w <= 0) return;
                    done += w;
                }
            }
        });
    }
    ~BareEcho() {
        ::shutdown(client_, SHUT_RDWR);
        thread_.join();
        ::close(client_);
        ::close(server_);
    }
    // Sends the data in chunks that fit the socket buffers and reads each echo back before the
    // next (writing 1 MB at once would fill both buffers and stall).
    void roundTrip(std::vector<char>& data) {
        constexpr std::size_t kChunk = 64 * 1024;
        for (std::size_t at = 0; at < data.size(); at += kChunk) {
            std::size_t n = std::min(kChunk, data.size() - at);
            for (std::size_t done = 0; done < n;) {
                ssize_t w = ::write(client_, data.data() + at + done, n - done);
                if (w <= 0) return;
                done += static_cast<std::size_t>(w);
            }
            for (std::size_t got = 0; got < n;) {
                ssize_t r = ::read(client_, data.data() + at + got, n - got);
                if (r <= 0) return;
                got += static_cast<std::size_t>(r);
            }
        }
    }

private:
    int client_ = -1, server_ = -1;
    std::thread thread_;
};

struct ConnectionEcho {
    Connection::Ptr client, server;
    ConnectionEcho() {
        auto pair = Connection::makePair();
        client = pair->first;
        server = pair->second;
        auto interface = Interface::make("Bench");
        interface->addMethod("echo:reply:", 1, true);
        auto table = std::make_shared<MethodTable>();
        table->on("echo:reply:", [](Invocation& i) { i.reply(std::move(i.arguments)); });
        server->setExportedInterface(interface);
        server->setExportedObject(table);
        server->resume();
        client->resume();
    }
    ~ConnectionEcho() {
        client->invalidate();
        server->invalidate();
    }
    void roundTrip(const Value& v) {
        client->synchronousRemoteObjectProxyWithErrorHandler(nullptr).call("echo:reply:", {v}, [](Value::Array a) {
            benchmark::DoNotOptimize(a);
        });
    }
};

void BM_Baseline_SocketpairEcho_Small(benchmark::State& state) {
    BareEcho echo(SOCK_SEQPACKET);
    std::vector<char> data(64, 'x');
    ProcessCpuPerRoundTrip cpu(state);
    for (auto _ : state) echo.roundTrip(data);
}

void BM_Connection_RequestReply_Small(benchmark::State& state) {
    ConnectionEcho echo;
    Value v(Value::Dictionary{{"domain", Value("example.com")}, {"kind", Value(1)}});
    ProcessCpuPerRoundTrip cpu(state);
    for (auto _ : state) echo.roundTrip(v);
}

void BM_Baseline_SocketpairEcho_1MB(benchmark::State& state) {
    BareEcho echo(SOCK_STREAM);  // a packet socket cannot carry 1 MB in one packet
    std::vector<char> data(1 << 20, 'x');
    for (auto _ : state) echo.roundTrip(data);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * (1 << 20));
}

void BM_Connection_Echo_1MB(benchmark::State& state) {
    ConnectionEcho echo;
    Value v(Data(1 << 20, 7));
    for (auto _ : state) echo.roundTrip(v);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * (1 << 20));
}

}  // namespace

BENCHMARK(BM_Baseline_SocketpairEcho_Small)->UseRealTime();
BENCHMARK(BM_Connection_RequestReply_Small)->UseRealTime();
BENCHMARK(BM_Baseline_SocketpairEcho_1MB)->UseRealTime();
BENCHMARK(BM_Connection_Echo_1MB)->UseRealTime();
