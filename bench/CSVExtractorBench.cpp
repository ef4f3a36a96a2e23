// Reading a 100,000-row passwords CSV file with the credential extractor, beside a bare pass
// that only finds the rows and fields of the same bytes (no quoting, no checks), in one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "Outside/Velloway/CSVImport/KRTPasswordImportCSVCredentialExtractor.h"

namespace {

const std::string& file() {
    static const std::string text = [] {
        std::string t = "name,url,username,password,note\n";
        for (int i = 0; i < 100000; ++i) {
            t += "Site " + std::to_string(i) + ",https://site" + std::to_string(i) + ".example.com/login,user" +
                 std::to_string(i) + "@example.com,\"p@ss,word" + std::to_string(i) + "\",\"a note\"\n";
        }
        return t;
    }();
    return text;
}

std::span<const std::uint8_t> bytes() {
    return {reinterpret_cast<const std::uint8_t*>(file().data()), file().size()};
}

void BM_extract100000Rows(benchmark::State& state) {
    for (auto _ : state) {
        auto extractor = KRTPasswordImportCSVCredentialExtractor::initWithData(bytes());
        auto credentials = extractor->extractCredentialsWithError();
        if (!credentials.ok() || credentials->size() != 100000) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(credentials);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * file().size()));
}

void BM_baselineSplitRowsAndFields(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t rows = 0, fields = 0;
        const char* p = file().data();
        const char* end = p + file().size();
        while (p < end) {
            const char* line = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!line) line = end;
            for (const char* q = p; q < line; ++q) fields += (*q == ',');
            ++rows;
            p = line + 1;
        }
        benchmark::DoNotOptimize(rows);
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * file().size()));
}

}  // namespace

BENCHMARK(BM_baselineSplitRowsAndFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_extract100000Rows)->Unit(benchmark::kMillisecond);
