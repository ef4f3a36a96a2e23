// A cached synchronous getList of the privacy list client (the path hosts take when they
// cannot wait: a cache hit hands out another holder of the list's shared memory, no message)
// beside the floor of that work measured in the same run: a mutex-guarded hash map lookup
// copying a shared pointer. Goal: within 2x of the floor.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <unordered_map>

#include "Cloakwise/Client.h"
#include "Cloakwise/ListDataHelpers.h"
#include "Cloakwise/SharedMemory.h"

namespace {

namespace fs = std::filesystem;
using Backend::RemoteList;

std::shared_ptr<Platform::SharedMemory> listMemory() {
    static const std::shared_ptr<Platform::SharedMemory> memory = [] {
        fs::path path = fs::temp_directory_path() / ("privacy-cached-getlist-" + std::to_string(::getpid()));
        Cloakwise::ListHeader header;
        header.remoteList = static_cast<std::uint8_t>(RemoteList::QUERY_PARAM);
        header.state.fill(1);
        auto bytes = header.bytes();
        std::string rules;
        for (int i = 0; i < 10000; ++i) rules += (i ? "\nutm_param" : "utm_param") + std::to_string(i);
        std::ofstream(path, std::fstream::binary) << std::string(bytes.begin(), bytes.end()) << rules;
        auto mapped = Platform::SharedMemory::map(outside::OwnedFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)));
        fs::remove(path);
        return mapped;
    }();
    return memory;
}

void BM_CachedSynchronousGetList(benchmark::State& state) {
    Cloakwise::Client client(Platform::WorkDispatcher(outside::dispatch::Queue::makeSerial("bench.work"),
                                                      outside::dispatch::Queue::makeSerial("bench.callbacks")),
                             "bench.no-such-service");
    auto memory = listMemory();
    client.updateCachedListData(RemoteList::QUERY_PARAM, std::move(memory));
    for (auto _ : state) {
        auto held = client.getList(RemoteList::QUERY_PARAM);
        if (!held) return state.SkipWithError("not cached");
        benchmark::DoNotOptimize(held.get());
    }
}

void BM_baselineMutexMapLookup(benchmark::State& state) {
    std::mutex mutex;
    std::unordered_map<RemoteList, std::shared_ptr<Platform::SharedMemory>> cache{{RemoteList::QUERY_PARAM, listMemory()}};
    for (auto _ : state) {
        std::shared_ptr<Platform::SharedMemory> held;
        {
            std::lock_guard lock(mutex);
            held = cache.find(RemoteList::QUERY_PARAM)->second;
        }
        benchmark::DoNotOptimize(held.get());
    }
}

BENCHMARK(BM_CachedSynchronousGetList);
BENCHMARK(BM_baselineMutexMapLookup);

}  // namespace
