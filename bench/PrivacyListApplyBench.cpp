// Applying a 1% differential update to a stored privacy list of 10,000 and 100,000 rules (load
// the stored rules, remove and add, sort, write the temporary file with its SHA-256, rename,
// map) beside the same work done by coreutils on the same rules: `LC_ALL=C sort | sha256sum`,
// measured in the same run. Goal: the apply within 1.5x of the baseline.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "Cloakwise/SHA256.h"
#include "Outside/Crypto/Sha256.h"
#include "Listkeeper/DatabaseHandle.h"

namespace {

namespace fs = std::filesystem;
using Backend::DatabaseHandle;
using Backend::DatabaseHeader;
using Backend::DatabaseUpdate;
using Backend::RemoteList;

std::string randomRule(std::mt19937& random) {
    static const char* const kParameters[] = {"utm_source", "utm_medium", "fbclid", "gclid", "mc_eid", "_hsenc", "ref"};
    std::string rule = kParameters[random() % 7];
    rule += std::to_string(random() % 100000);
    if (random() % 3 == 0) rule += " example" + std::to_string(random() % 5000) + ".com /path" + std::to_string(random() % 100);
    return rule;
}

Platform::Digest digestOf(const std::vector<std::string>& sorted) {
    outside::crypto::Sha256 sha;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i) sha.update(outside::crypto::asBytes("\n"));
        sha.update(outside::crypto::asBytes(sorted[i]));
    }
    return sha.finish();
}

struct Fixture {
    fs::path directory;
    std::unique_ptr<DatabaseHandle> handle;
    outside::dispatch::QueuePtr replyQueue = outside::dispatch::Queue::makeSerial("bench.reply");
    std::vector<std::string> current;
    std::mt19937 random{42};
    std::uint8_t stateByte = 0;

    explicit Fixture(std::size_t count) {
        directory = fs::temp_directory_path() / ("privacy-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        fs::create_directories(directory);
        handle = DatabaseHandle::create((directory / "QUERY_PARAM.uqlist").string(), replyQueue, RemoteList::QUERY_PARAM);
        DatabaseUpdate full = nextUpdate(0, count);
        if (!apply(std::move(full))) std::abort();
    }
    ~Fixture() {
        handle.reset();
        fs::remove_all(directory);
    }

    // An update removing `removals` stored rules and adding `additions`, with its checksum.
    DatabaseUpdate nextUpdate(std::size_t removals, std::size_t additions) {
        DatabaseHeader header;
        header.remoteList = static_cast<std::uint8_t>(RemoteList::QUERY_PARAM);
        header.state.fill(++stateByte);
        DatabaseUpdate update(header);
        std::vector<std::string> next = current;
        for (std::size_t i = 0; i < removals; ++i) update.appendIndexToRemove(static_cast<std::uint32_t>(i * 100));
        for (std::size_t i = 0; i < additions; ++i) (void)update.appendNewRule(randomRule(random));
        DatabaseUpdate probe(header);
        probe.indexesToRemove = update.indexesToRemove;
        probe.newRules = update.newRules;
        if (!probe.apply(next)) std::abort();
        update.header.checksum = digestOf(next);
        current = std::move(next);
        return update;
    }

    bool apply(DatabaseUpdate update) {
        std::promise<bool> done;
        handle->apply(std::move(update), [&](bool ok) { done.set_value(ok); });
        return done.get_future().get();
    }
};

void BM_ApplyOnePercentDiff(benchmark::State& state) {
    auto count = static_cast<std::size_t>(state.range(0));
    Fixture fixture(count);
    for (auto _ : state) {
        state.PauseTiming();
        DatabaseUpdate update = fixture.nextUpdate(count / 100, count / 100);
        state.ResumeTiming();
        if (!fixture.apply(std::move(update))) state.SkipWithError("apply failed");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * count));
}

void BM_baselineSortSha256sum(benchmark::State& state) {
    auto count = static_cast<std::size_t>(state.range(0));
    Fixture fixture(count);
    fs::path input = fixture.directory / "rules.txt";
    {
        std::ofstream out(input);
        for (const auto& rule : fixture.current) out << rule << '\n';
    }
    std::string command = "LC_ALL=C sort " + input.string() + " | sha256sum > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("sort | sha256sum failed");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * count));
}

BENCHMARK(BM_ApplyOnePercentDiff)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_baselineSortSha256sum)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
