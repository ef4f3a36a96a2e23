// Walking one million rule lines of a list file with Cloakwise::enumerateListRules (line
// split, NUL stop, comment and blank skip) beside a bare memchr line split of the same bytes,
// measured in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "Cloakwise/ListDataHelpers.h"

namespace {

const std::string& listData() {
    static const std::string data = [] {
        std::string d(72, '\0');
        d[0] = 2;
        // Room for 24 bytes a line, while the longest, "# section 999950" with its newline, takes
        // 17, so the string never reallocates as it grows.
        d.reserve(72 + 1000000 * 24);
        for (int i = 0; i < 1000000; ++i) {
            if (i) d += '\n';
            // One line in 50 is a comment: 20,000 of the million, leaving 980,000 rules.
            d += (i % 50 == 0) ? "# section " : "utm_param";
            d += std::to_string(i);
        }
        return d;
    }();
    return data;
}

void BM_enumerateListRules(benchmark::State& state) {
    Platform::ByteView view = Platform::toByteView(listData());
    for (auto _ : state) {
        std::size_t lines = 0, bytes = 0;
        Cloakwise::enumerateListRules(view, [&](Platform::ByteView line) {
            ++lines;
            bytes += line.size;
        });
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 1000000);
}

void BM_baselineMemchrSplit(benchmark::State& state) {
    const std::string& data = listData();
    for (auto _ : state) {
        std::size_t lines = 0, bytes = 0;
        const char* p = data.data() + 72;
        const char* end = data.data() + data.size();
        while (p < end) {
            // The data has no newline at its end, so the last search finds nothing and the line
            // runs to `end`. Comment lines are counted here like the others.
            auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* lineEnd = nl ? nl : end;
            ++lines;
            bytes += static_cast<std::size_t>(lineEnd - p);
            p = lineEnd + 1;
        }
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(bytes);
    }
    // The same figure as in the benchmark above, comment lines included, so the two rates compare
    // over the same input.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 1000000);
}

BENCHMARK(BM_enumerateListRules)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baselineMemchrSplit)->Unit(benchmark::kMillisecond);

}  // namespace
