// Reading a 100,000-row passwords CSV file with the credential extractor, beside a bare RFC 4180
// parse of the same bytes into strings, in one run.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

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

// The floor: an RFC 4180 parse of the same bytes (quoted fields, doubled quotes, CRLF or LF
// line ends), each field made a std::string and each row a vector of them; no header mapping,
// no checks beyond the grammar.
std::vector<std::vector<std::string>> parseRFC4180(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (text[i] == '"') {
            ++i;
            for (;;) {
                const std::size_t quote = text.find('"', i);
                if (quote == std::string_view::npos) {  // unterminated: the rest is the field
                    field.append(text.substr(i));
                    i = n;
                    break;
                }
                field.append(text.substr(i, quote - i));
                i = quote + 1;
                if (i < n && text[i] == '"') {
                    field.push_back('"');
                    ++i;
                } else {
                    break;
                }
            }
        } else {
            std::size_t stop = i;
            while (stop < n && text[stop] != ',' && text[stop] != '\n' && text[stop] != '\r') ++stop;
            field.append(text.substr(i, stop - i));
            i = stop;
        }
        row.push_back(std::move(field));
        field.clear();
        if (i < n && text[i] == ',') {
            ++i;
            if (i == n) row.emplace_back();
            continue;
        }
        if (i < n && text[i] == '\r') ++i;
        if (i < n && text[i] == '\n') ++i;
        const std::size_t width = row.size();
        rows.push_back(std::move(row));
        row.clear();
        row.reserve(width);
    }
    if (!row.empty()) rows.push_back(std::move(row));
    return rows;
}

void BM_floorRFC4180Parse(benchmark::State& state) {
    for (auto _ : state) {
        auto rows = parseRFC4180(file());
        if (rows.size() != 100001 || rows.back().size() != 5 || rows.back()[3].find(',') == std::string::npos)
            state.SkipWithError("wrong parse");
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * file().size()));
}

}  // namespace

BENCHMARK(BM_floorRFC4180Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_extract100000Rows)->Unit(benchmark::kMillisecond);
