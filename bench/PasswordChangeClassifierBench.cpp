// The page element classifier's prediction of 1,000 element lines (its features from the line
// and the lines around it, the hashed and weighted n-gram blocks, the model's input and the
// model run), beside a floor in the same run: the same lines' features extracted and the sparse
// product of their hashed inputs (their non-zero entries, made once beforehand) with the model's
// weights, what any linear model over these features must do at the least. The lines are those
// of the training pages (Panemoor/PasswordChangeClassifier/Training/element-lines.json), taken
// in turn until there are 1,000. Goal: within 3x of the floor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <utility>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifier.h"
#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierLineFeatures.h"

namespace {

constexpr std::size_t kLines = 1000;

outside::Value readJSON(const std::filesystem::path& path) {
    auto bytes = outside::readFile(path, 1u << 24);
    if (!bytes) return {};
    auto value = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return value ? *value : outside::Value();
}

struct Fixture {
    std::shared_ptr<const KRTPasswordChangeClassifier> classifier = KRTPasswordChangeClassifier::shared();
    // Each page's lines, and the (page, line) of every node line, 1,000 of them.
    std::vector<std::vector<std::string>> pages;
    std::vector<std::pair<std::size_t, int>> nodes;
    // The floor's inputs (one per node line: the index and value of each non-zero input) and the
    // model's weights, class-major.
    std::vector<std::vector<std::pair<std::uint32_t, float>>> inputs;
    std::vector<std::vector<float>> weights;
    std::vector<float> bias;

    Fixture() {
        if (!classifier) return;
        auto data = readJSON(std::filesystem::path(LUMORA_SOURCE_DIR) / "Panemoor/PasswordChangeClassifier/Training/element-lines.json");
        for (const char* split : {"train", "heldout"})
            for (const auto& page : *data.find(split)->asArray()) pages.push_back(KRTPasswordChangeClassifier::lines(*page.find("elementText")->asString()));
        while (nodes.size() < kLines)
            for (std::size_t p = 0; p < pages.size() && nodes.size() < kLines; ++p)
                for (const auto& [uid, line] : KRTPasswordChangeClassifier::nodeLines(pages[p]))
                    if (nodes.size() < kLines) nodes.emplace_back(p, line);
        for (const auto& [p, line] : nodes) {
            KRTPasswordChangeClassifierLineFeatures features(pages[p][line], line, pages[p], classifier->pipeline().attributeKeys);
            auto input = classifier->modelInput(features);
            auto& sparse = inputs.emplace_back();
            for (std::uint32_t i = 0; i < input.values().size(); ++i)
                if (input.values()[i] != 0.0f) sparse.emplace_back(i, input.values()[i]);
        }
        auto model = readJSON(std::filesystem::path(LUMORA_SOURCE_DIR) /
                              "Panemoor/Resources/KRTAutomaticPasswordChangeElementClassifier.mlmodelc/model.json");
        for (const auto& row : *model.find("weights")->asArray()) {
            weights.emplace_back();
            for (const auto& w : *row.asArray()) weights.back().push_back(static_cast<float>(*w.asDouble()));
        }
        for (const auto& b : *model.find("bias")->asArray()) bias.push_back(static_cast<float>(*b.asDouble()));
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_Classify1000ElementLines(benchmark::State& state) {
    const auto& f = fixture();
    if (!f.classifier) return state.SkipWithError("the Panemoor bundle lacks the classifier's resources");
    for (auto _ : state) {
        int predicted = 0;
        for (const auto& [p, line] : f.nodes) predicted += f.classifier->predictLabel(line, f.pages[p]).has_value();
        benchmark::DoNotOptimize(predicted);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_Classify1000ElementLines)->Unit(benchmark::kMillisecond);

// The floor: each line's features extracted (its texts normalised, its context found, its
// attribute flags) and the model's sparse product of the same line's non-zero hashed inputs,
// made once beforehand, with the weight rows.
void BM_Floor_FeaturesAndSparseProduct(benchmark::State& state) {
    const auto& f = fixture();
    if (!f.classifier) return state.SkipWithError("the Panemoor bundle lacks the classifier's resources");
    std::vector<float> scores(f.bias.size());
    const auto& keys = f.classifier->pipeline().attributeKeys;
    for (auto _ : state) {
        for (std::size_t n = 0; n < f.nodes.size(); ++n) {
            const auto& [p, line] = f.nodes[n];
            KRTPasswordChangeClassifierLineFeatures features(f.pages[p][line], line, f.pages[p], keys);
            benchmark::DoNotOptimize(features);
            for (std::size_t c = 0; c < f.weights.size(); ++c) {
                float score = f.bias[c];
                const auto& row = f.weights[c];
                for (const auto& [i, value] : f.inputs[n]) score += row[i] * value;
                scores[c] = score;
            }
            benchmark::DoNotOptimize(scores.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_Floor_FeaturesAndSparseProduct)->Unit(benchmark::kMillisecond);

}  // namespace
