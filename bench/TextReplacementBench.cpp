// Putting cleaned links back into one long text: 10,000 to 40,000 links on one line, each
// losing its tracking parameter, beside a floor measured in the same run: one copy of the
// text (no way of rebuilding it can do with less). Goal: the cost per replacement stays flat
// as their number grows (linear in the text; in place from the end it grew with the text).
#include <benchmark/benchmark.h>

#include <string>

#include "Cloakwise/TextReplacement.h"

namespace {

struct Line {
    std::string text;
    Cloakwise::TextReplacements replacements;
};

Line lineWithLinks(std::size_t links) {
    Line line;
    const std::string link = "https://a.example.com/x?fbclid=1&k=2 ";
    const std::string cleaned = "https://a.example.com/x?k=2";
    for (std::size_t i = 0; i < links; ++i) {
        line.replacements.push_back({line.text.size(), link.size() - 1, cleaned});
        line.text += link;
    }
    return line;
}

void BM_ApplyReplacements(benchmark::State& state) {
    Line line = lineWithLinks(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string text = line.text;
        Cloakwise::applyOrderedReplacementsInPlace(text, line.replacements);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ApplyReplacements)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_Floor_CopyTheText(benchmark::State& state) {
    Line line = lineWithLinks(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string text = line.text;
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Floor_CopyTheText)->Arg(10000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
