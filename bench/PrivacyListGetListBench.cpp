// A GetList round trip to the real list service (a separate process, started on demand from a
// private registry with a 10,000-rule list file): request, reply with the list's shared memory,
// mapping in this process. Beside it, in the same run: the same round trip for a list without
// data (the transport's floor) and reading the same file with open/read (the copy that sharing
// the mapping replaces).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Cloakwise/IPCMessage.h"
#include "Cloakwise/SHA256.h"
#include "Cloakwise/SharedMemory.h"
#include "Outside/IPC/Connection.h"
#include "Listkeeper/DatabaseUpdate.h"

namespace {

namespace fs = std::filesystem;
namespace IPC = Cloakwise::IPC;
using Backend::RemoteList;

struct Service {
    fs::path root;
    fs::path listFile;
    outside::ipc::Connection::Ptr connection;

    Service() {
        root = fs::temp_directory_path() / ("privacy-getlist-bench-" + std::to_string(::getpid()));
        fs::create_directories(root / "sockets");
        fs::create_directories(root / "registry");
        // The service program is looked for beside this benchmark's own executable, whatever the
        // working directory; canonical() throws if the link cannot be resolved.
        fs::path program = fs::canonical("/proc/self/exe").parent_path() / "Listkeeper";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the connection is made.
        std::ofstream(root / "registry/com.zantic.Listkeeper.json") << "{\"program\": \"" << program.string() << "\"}\n";
        ::setenv("LUMORA_IPC_DIR", (root / "sockets").c_str(), 1);
        ::setenv("LUMORA_IPC_REGISTRY", (root / "registry").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
        listFile = root / "cache/com.zantic.Cloakwise/QUERY_PARAM.uqlist";
        fs::create_directories(listFile.parent_path());
        std::string text;
        // Starting at 100000 gives every number six digits, so the rules are in text order as well
        // as numeric order: utm_param100000 to utm_param109999.
        for (int i = 0; i < 10000; ++i) text += (i ? "\nutm_param" : "utm_param") + std::to_string(100000 + i);
        Backend::DatabaseHeader header;
        header.remoteList = static_cast<std::uint8_t>(RemoteList::QUERY_PARAM);
        // Covers the rule text alone, not the header that precedes it in the file.
        header.checksum = Platform::computeSHA256(std::string_view(text));
        auto bytes = header.bytes();
        std::ofstream(listFile, std::fstream::binary) << std::string(bytes.begin(), bytes.end()) << text;
        connection = outside::ipc::Connection::makeForService("com.zantic.Listkeeper");
        connection->resume();
    }
    ~Service() {
        // The identifier is read before the connection is invalidated. Only a positive one may be
        // signalled: kill() with 0 would reach this process's whole group.
        pid_t pid = connection->processIdentifier();
        connection->invalidate();
        if (pid > 0) ::kill(pid, SIGTERM);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Built on the first call and shared by the three benchmarks, so they use one connection and one
// list file; the directory is removed at exit.
Service& service() {
    static Service s;
    return s;
}

void roundTrip(benchmark::State& state, RemoteList list, bool expectMemory) {
    auto& s = service();
    for (auto _ : state) {
        auto reply = s.connection->sendMessageWithReplySync(IPC::serialize<IPC::GetList>(list));
        if (!reply) return state.SkipWithError("no reply");
        auto decoded = IPC::decode<IPC::GetListReply>(*reply);
        // Checks that the reply carries memory exactly when it should, so that neither row can
        // quietly measure the other's case.
        if (!decoded || decoded->get<1>().operator bool() != expectMemory) return state.SkipWithError("unexpected reply");
        benchmark::DoNotOptimize(decoded);
    }
}

void BM_GetListRoundTrip(benchmark::State& state) { roundTrip(state, RemoteList::QUERY_PARAM, true); }
// No file is written for this list, so its reply is expected to come without memory.
void BM_baselineGetListWithoutData(benchmark::State& state) { roundTrip(state, RemoteList::URL_FILTER, false); }

void BM_baselineReadFile(benchmark::State& state) {
    auto& s = service();
    // Allocated once, outside the timing, at the size of the whole file.
    std::vector<char> buffer(fs::file_size(s.listFile));
    for (auto _ : state) {
        int fd = ::open(s.listFile.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        // A failed open also ends here: read() on descriptor -1 returns -1, which differs from the
        // size.
        if (n != static_cast<ssize_t>(buffer.size())) return state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
}

// Wall time, since the service's share of the work is in another process and would be missing from
// this one's CPU time.
BENCHMARK(BM_GetListRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_baselineGetListWithoutData)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_baselineReadFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
