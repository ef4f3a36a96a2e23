// Reading a 100,000-row passwords CSV file with the credential extractor, beside a bare RFC 4180
// split of the same bytes into views of the text, in one run.
#include <benchmark/benchmark.h>

#include <cstdint>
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

// The floor: an RFC 4180 split of the same bytes (quoted fields, doubled quotes, CRLF or LF
// line ends) into views of the text, one flat list of fields and where each row starts, as the
// path keeps them: a quoted field is the view inside its quotes, its doubled quotes marked, not
// undone; no header mapping, no checks beyond the grammar, no strings made.
struct FieldView {
    std::string_view text;
    bool doubledQuotes = false;
};

struct SplitText {
    std::vector<FieldView> fields;
    std::vector<std::uint32_t> rowStarts;
};

SplitText splitRFC4180(std::string_view text) {
    SplitText out;
    out.fields.reserve(text.size() / 16);
    out.rowStarts.reserve(text.size() / 64);
    out.rowStarts.push_back(0);
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (text[i] == '"') {
            const std::size_t begin = ++i;
            std::size_t end = n;  // unterminated: the rest is the field
            bool doubled = false;
            for (std::size_t quote; (quote = text.find('"', i)) != std::string_view::npos;) {
                i = quote + 1;
                if (i < n && text[i] == '"') {
                    doubled = true;
                    ++i;
                } else {
                    end = quote;
                    break;
                }
            }
            if (end == n) i = n;
            out.fields.push_back({text.substr(begin, end - begin), doubled});
        } else {
            std::size_t stop = i;
            while (stop < n && text[stop] != ',' && text[stop] != '\n' && text[stop] != '\r') ++stop;
            out.fields.push_back({text.substr(i, stop - i), false});
            i = stop;
        }
        if (i < n && text[i] == ',') {
            ++i;
            if (i == n) out.fields.push_back({});
            continue;
        }
        if (i < n && text[i] == '\r') ++i;
        if (i < n && text[i] == '\n') ++i;
        out.rowStarts.push_back(static_cast<std::uint32_t>(out.fields.size()));
    }
    if (out.rowStarts.back() != out.fields.size()) out.rowStarts.push_back(static_cast<std::uint32_t>(out.fields.size()));
    return out;
}

void BM_floorRFC4180SplitIntoViews(benchmark::State& state) {
    for (auto _ : state) {
        auto split = splitRFC4180(file());
        const std::size_t rows = split.rowStarts.size() - 1;
        if (rows != 100001 || split.fields.size() != 5 * rows || split.fields[split.fields.size() - 2].text.find(',') == std::string_view::npos)
            state.SkipWithError("wrong split");
        benchmark::DoNotOptimize(split);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * file().size()));
}

// The same split, then the strings a credential holds made from the views (the five fields of
// each row, quotes undone), each row's in one plain struct: what a caller that keeps the
// credentials after the text is gone must pay beside the split.
struct Row {
    std::string title, url, username, password, notes;
};

std::string unquoted(const FieldView& field) {
    if (!field.doubledQuotes) return std::string(field.text);
    std::string out;
    out.reserve(field.text.size());
    for (std::size_t i = 0; i < field.text.size(); ++i) {
        out.push_back(field.text[i]);
        if (field.text[i] == '"' && i + 1 < field.text.size() && field.text[i + 1] == '"') ++i;
    }
    return out;
}

void BM_floorRFC4180SplitAndCredentialStrings(benchmark::State& state) {
    for (auto _ : state) {
        auto split = splitRFC4180(file());
        std::vector<Row> rows;
        rows.reserve(split.rowStarts.size());
        for (std::size_t r = 1; r + 1 < split.rowStarts.size(); ++r) {
            const FieldView* f = split.fields.data() + split.rowStarts[r];
            if (split.rowStarts[r + 1] - split.rowStarts[r] < 5) continue;
            rows.push_back({unquoted(f[0]), unquoted(f[1]), unquoted(f[2]), unquoted(f[3]), unquoted(f[4])});
        }
        if (rows.size() != 100000 || rows.back().password.find(',') == std::string::npos) state.SkipWithError("wrong rows");
        benchmark::DoNotOptimize(rows);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * file().size()));
}

}  // namespace

BENCHMARK(BM_floorRFC4180SplitAndCredentialStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_floorRFC4180SplitIntoViews)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_extract100000Rows)->Unit(benchmark::kMillisecond);
