// Parsing a list server answer of 100,000 additions into its update (every member checked in
// its fixed order, every rule checked, the update built) beside nlohmann's plain parse of the
// same body into a JSON tree, measured in the same run. Goal: within 2x of the baseline (the
// checks and the update cost no more than reading the JSON once more).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "Cloakwise/Base64Helpers.h"
#include "Cloakwise/SHA256.h"
#include "Listkeeper/ListUpdateResponse.h"

namespace {

const outside::Data& body() {
    static const outside::Data data = [] {
        std::string rules, additions;
        for (int i = 0; i < 100000; ++i) {
            std::string rule = "utm_param" + std::to_string(100000 + i);
            if (i % 3 == 0) rule += " example" + std::to_string(i % 5000) + ".com";
            rules += (i ? "\n" : "") + rule;
            additions += (i ? ",\"" : "\"") + rule + "\"";
        }
        auto digest = Platform::computeSHA256(std::string_view(rules));
        std::string text = "{\"responseType\":\"FULL_LIST\",\"newListState\":\"" +
                           Platform::dataToBase64String(outside::Data(14, 7)) + "\",\"checksum\":\"" +
                           Platform::dataToBase64String(outside::Data(digest.begin(), digest.end())) +
                           "\",\"nextUpdateDuration\":\"86400s\",\"additions\":[" + additions + "]}";
        return outside::Data(text.begin(), text.end());
    }();
    return data;
}

void BM_ParseResponseOf100000Additions(benchmark::State& state) {
    const auto& data = body();
    std::optional<outside::Data> input(data);
    for (auto _ : state) {
        Backend::ListUpdateResponse response(Backend::RemoteList::QUERY_PARAM, input);
        if (!response.isValid()) return state.SkipWithError("the answer did not parse");
        auto update = response.takeUpdate();
        benchmark::DoNotOptimize(update.newRules.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_baselineNlohmannParse(benchmark::State& state) {
    const auto& data = body();
    for (auto _ : state) {
        auto tree = nlohmann::json::parse(data.begin(), data.end());
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK(BM_ParseResponseOf100000Additions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_baselineNlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace
