// Applying a 1% differential update to a stored privacy list of 10,000 and 100,000 rules (load
// the stored rules, remove and add, sort, write the temporary file with its SHA-256, rename,
// map) beside its floor measured in the same run: the same removals, the additions sorted and
// merged into the stored (sorted) rules, the text hashed with SHA-256, written to a temporary
// file and renamed into place, in this process with nothing around it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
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

// Hashes the rules joined by newlines without building the joined text: a newline goes before each
// rule but the first, so "a" and "b" hash as a, newline, b, with none at the end. Reordering the
// rules changes the digest.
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
        // Members are destroyed in reverse order of declaration, the reply queue before the
        // handle. Resetting here lets the handle go first, while the queue and the directory still
        // exist.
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
        // Positions in the list as it stands before the update: 100 removals give 0, 100 and so on
        // up to 9900, so the list needs at least 9901 rules.
        for (std::size_t i = 0; i < removals; ++i) update.appendIndexToRemove(static_cast<std::uint32_t>(i * 100));
        for (std::size_t i = 0; i < additions; ++i) (void)update.appendNewRule(randomRule(random));
        // The checksum covers the list as the update leaves it, so it is known only after
        // applying. A second update with the same contents does that on a copy of the rules; the
        // one returned stays unapplied.
        DatabaseUpdate probe(header);
        probe.indexesToRemove = update.indexesToRemove;
        probe.newRules = update.newRules;
        if (!probe.apply(next)) std::abort();
        update.header.checksum = digestOf(next);
        // Moves on before the handle has seen the update: each one must be applied, in order,
        // before the next is made, or its indexes and checksum no longer fit the stored list.
        current = std::move(next);
        return update;
    }

    // Turns the handle's callback into a blocking call. The lambda holds `done` by reference, so
    // this must not return before the callback has run.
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
        // Making the update already applies and hashes it once, so it stays outside the timing.
        DatabaseUpdate update = fixture.nextUpdate(count / 100, count / 100);
        state.ResumeTiming();
        if (!fixture.apply(std::move(update))) state.SkipWithError("apply failed");
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * count));
}

void BM_floorSortHashAndRename(benchmark::State& state) {
    auto count = static_cast<std::size_t>(state.range(0));
    Fixture fixture(count);
    const fs::path temporary = fixture.directory / "floor.tmp";
    const fs::path target = fixture.directory / "floor.list";
    std::vector<std::string> stored = fixture.current;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> additions;
        for (std::size_t i = 0; i < count / 100; ++i) additions.push_back(randomRule(fixture.random));
        state.ResumeTiming();
        // The stored rules (sorted) less every hundredth, the additions sorted and merged in.
        std::vector<std::string> kept;
        kept.reserve(stored.size());
        // Drops the positions nextUpdate removes: of 10,000 rules 100 go and 9,900 stay, and the
        // 100 additions bring the list back to 10,000.
        for (std::size_t i = 0; i < stored.size(); ++i)
            if (i % 100 != 0) kept.push_back(stored[i]);
        std::sort(additions.begin(), additions.end());
        std::vector<std::string> rules;
        rules.reserve(kept.size() + additions.size());
        // The merge needs both ranges sorted; `kept` is, being a sorted list with gaps. The move
        // iterators take the strings over instead of copying them, and equal rules are all kept.
        std::merge(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()), std::make_move_iterator(additions.begin()),
                   std::make_move_iterator(additions.end()), std::back_inserter(rules));
        std::string text;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            if (i) text.push_back('\n');
            text.append(rules[i]);
        }
        const Platform::Digest digest = Platform::computeSHA256(std::string_view(text));
        benchmark::DoNotOptimize(digest);
        std::FILE* out = std::fopen(temporary.c_str(), "w");
        // fclose writes out what is still buffered, so a failed write may show only there, and it
        // has to come before the rename puts the file in place.
        if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0 ||
            std::rename(temporary.c_str(), target.c_str()) != 0)
            state.SkipWithError("write failed");
        state.PauseTiming();
        stored = std::move(rules);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * count));
}

// Wall time, because apply() waits for a callback and this thread's CPU time would leave that wait
// out.
BENCHMARK(BM_ApplyOnePercentDiff)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_floorSortHashAndRename)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
