// Grouping of 500 open pages (25 topics of 20 pages, titles and page text made from each
// topic's words with shared filler) from their hashed TF-IDF vectors: the engine's grouping
// within the default maximum distance and the naming of every group, beside the fair floor, the
// same two passes and naming written plainly, and a plain k-means (Lloyd's iterations from the
// first k pages, k the engine's group count, until no page moves or 20 rounds) over the same
// vectors, measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Outside/Velloway/TabClustering/KRTPageContextManager.h"
#include "Outside/Velloway/TabClustering/KRTTextEmbedding.h"

namespace {

using namespace outside::velloway;

// The generator is seeded with a constant and the texts are built once, so all benchmarks here
// group the same 500 pages in the same order.
const std::vector<std::string>& pageTexts() {
    static const std::vector<std::string> texts = [] {
        std::mt19937 random(7);
        std::vector<std::string> filler{"guide", "review", "ideas", "notes", "tips", "today", "weekly", "update", "story", "video"};
        std::vector<std::string> out;
        for (int topic = 0; topic < 25; ++topic) {
            std::vector<std::string> words;
            // Each word carries its topic's number, as in "topic3word5", so no word belongs to two
            // topics and only the filler links pages across topics.
            for (int w = 0; w < 6; ++w) words.push_back("topic" + std::to_string(topic) + "word" + std::to_string(w));
            for (int page = 0; page < 20; ++page) {
                std::string text;
                // Words are drawn with repetition, so a page may hold fewer than four different
                // topic words, and two pages of one topic may share few or none.
                for (int k = 0; k < 4; ++k) text += words[random() % words.size()] + " ";
                text += filler[random() % filler.size()] + " " + filler[random() % filler.size()];
                out.push_back(text);
            }
        }
        // Mixes the topics. The order matters below: k-means starts from the first k rows, and the
        // plain grouping's centres shift as pages arrive.
        std::shuffle(out.begin(), out.end(), random);
        return out;
    }();
    return texts;
}

// Made on the first call and then shared. The benchmarks call it before their timed loops, so
// embedding the texts is not measured.
const Embeddings& embeddings() {
    static const Embeddings made = embedTexts(pageTexts());
    return made;
}

// One cached engine run outside the timing, which gives k-means its k and the plain grouping the
// count it must match.
std::size_t engineGroupCount() {
    static const std::size_t count = clusterEmbeddings(embeddings(), KRTPageContextConfiguration::kDefaultMaximumDistance).size();
    return count;
}

void BM_EngineGrouping500(benchmark::State& state) {
    const auto& vectors = embeddings();
    for (auto _ : state) {
        auto groups = clusterEmbeddings(vectors, KRTPageContextConfiguration::kDefaultMaximumDistance);
        std::vector<std::string> names;
        for (const auto& members : groups) names.push_back(topicNameForCluster(vectors, members));
        benchmark::DoNotOptimize(names);
    }
    state.counters["groups"] = static_cast<double>(engineGroupCount());
}
BENCHMARK(BM_EngineGrouping500)->Unit(benchmark::kMicrosecond);

void BM_PlainKMeans500(benchmark::State& state) {
    const auto& vectors = embeddings();
    const std::size_t k = engineGroupCount();
    const std::size_t n = vectors.count();
    for (auto _ : state) {
        // Copies k rows in one go, which relies on the rows lying next to each other and on k
        // being at most n. Copying inside the loop gives every iteration the same starting
        // centres.
        std::vector<float> centres(vectors.row(0), vectors.row(0) + k * kEmbeddingDimensions);
        // The maximum value matches no centre, so every page counts as moved in the first round
        // and the centres are recomputed at least once.
        std::vector<std::size_t> assignment(n, std::numeric_limits<std::size_t>::max());
        for (int round = 0; round < 20; ++round) {
            bool moved = false;
            for (std::size_t i = 0; i < n; ++i) {
                std::size_t best = 0;
                float bestDistance = std::numeric_limits<float>::max();
                for (std::size_t c = 0; c < k; ++c) {
                    const float d = embeddingDistance(vectors.row(i), centres.data() + c * kEmbeddingDimensions);
                    // Strictly less, so a page equally far from two centres goes to the lower
                    // index and does not flip between them.
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = c;
                    }
                }
                moved |= assignment[i] != best;
                assignment[i] = best;
            }
            // With no page moved, the means would come out as they were, so the update below is
            // skipped.
            if (!moved) break;
            std::vector<float> sums(k * kEmbeddingDimensions, 0.0f);
            std::vector<std::size_t> counts(k, 0);
            for (std::size_t i = 0; i < n; ++i) {
                ++counts[assignment[i]];
                for (std::size_t d = 0; d < kEmbeddingDimensions; ++d) sums[assignment[i] * kEmbeddingDimensions + d] += vectors.row(i)[d];
            }
            for (std::size_t c = 0; c < k; ++c) {
                // A centre that lost all its pages stays where it was; dividing by its count would
                // divide by zero.
                if (!counts[c]) continue;
                for (std::size_t d = 0; d < kEmbeddingDimensions; ++d) centres[c * kEmbeddingDimensions + d] = sums[c * kEmbeddingDimensions + d] / counts[c];
            }
        }
        benchmark::DoNotOptimize(assignment);
    }
}
BENCHMARK(BM_PlainKMeans500)->Unit(benchmark::kMicrosecond);

// The fair floor: the same two passes written plainly (each page to the nearest running centre
// within the maximum distance or a new one, then each page once more against the finished
// centres), the groups of one page dropped, and each group named by its two terms most members
// hold, counted in a hash map.
void BM_PlainTwoPassGroupingAndNaming500(benchmark::State& state) {
    const auto& vectors = embeddings();
    const std::size_t n = vectors.count();
    constexpr std::size_t D = kEmbeddingDimensions;
    const float limit = static_cast<float>(KRTPageContextConfiguration::kDefaultMaximumDistance);
    std::size_t named = 0;
    for (auto _ : state) {
        std::vector<float> sums, centres;
        // Returns the maximum value when no centre lies within the limit, which is also the answer
        // while there are no centres yet.
        auto nearest = [&](const float* row) {
            std::size_t best = std::numeric_limits<std::size_t>::max();
            float bestDistance = limit;
            for (std::size_t c = 0; c * D < centres.size(); ++c) {
                const float d = embeddingDistance(row, centres.data() + c * D);
                // The limit itself is accepted for the first match, but a later centre must be
                // strictly nearer. With a limit of 0.5, distances 0.5, 0.5 and 0.3 choose centre
                // 0, keep it, then choose centre 2.
                if (d <= bestDistance && (best == std::numeric_limits<std::size_t>::max() || d < bestDistance)) {
                    bestDistance = d;
                    best = c;
                }
            }
            return best;
        };
        auto join = [&](std::size_t c, const float* row) {
            float norm = 0;
            for (std::size_t d = 0; d < D; ++d) norm += (sums[c * D + d] += row[d]) * sums[c * D + d];
            // Scales the centre to unit length while the sums stay unscaled, so each member keeps
            // its full weight in later updates. A sum of (3, 4) has norm 25 and scale 0.2, giving
            // (0.6, 0.8). A zero sum is left as it is.
            const float scale = norm > 0 ? 1.0f / std::sqrt(norm) : 1.0f;
            for (std::size_t d = 0; d < D; ++d) centres[c * D + d] = sums[c * D + d] * scale;
        };
        for (std::size_t i = 0; i < n; ++i) {
            if (vectors.isZero(i)) continue;
            std::size_t c = nearest(vectors.row(i));
            if (c == std::numeric_limits<std::size_t>::max()) {
                // The new centre's index is taken before the arrays grow: with three centres it is
                // 3, the slot the resizes then add. The zeros let join start from an empty sum.
                c = centres.size() / D;
                sums.resize(sums.size() + D, 0.0f);
                centres.resize(centres.size() + D, 0.0f);
            }
            join(c, vectors.row(i));
        }
        // The centres stay fixed from here, so a page may land in another group than the one it
        // joined, or in none if its centre drifted beyond the limit.
        std::vector<std::vector<std::size_t>> groups(centres.size() / D);
        for (std::size_t i = 0; i < n; ++i)
            if (!vectors.isZero(i))
                if (const std::size_t c = nearest(vectors.row(i)); c != std::numeric_limits<std::size_t>::max()) groups[c].push_back(i);
        // This also removes groups left empty because their pages all went elsewhere in the second
        // pass.
        std::erase_if(groups, [](const auto& g) { return g.size() < 2; });
        std::vector<std::string> names;
        for (const auto& members : groups) {
            // Keyed by views, so term text is not copied; the vectors live until exit and outlast
            // the map. The pair holds the number of members with the term, then its summed weight.
            std::unordered_map<std::string_view, std::pair<int, float>> totals;
            for (auto i : members)
                for (const auto& [term, weight] : vectors.weightedTerms[i]) {
                    auto& total = totals[term];
                    ++total.first;
                    total.second += weight;
                }
            std::vector<std::pair<std::pair<int, float>, std::string_view>> ranked;
            for (const auto& [term, total] : totals) ranked.emplace_back(total, term);
            const auto top = static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, ranked.size()));
            // Pairs compare by member count first and summed weight second: (5, 1.0) ranks above
            // (4, 9.0) but below (5, 2.0). Capping top at the number of terms keeps the sort's
            // middle within range.
            std::partial_sort(ranked.begin(), ranked.begin() + top, ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            std::string name;
            for (std::ptrdiff_t k = 0; k < top; ++k) (name += name.empty() ? "" : " ") += ranked[static_cast<std::size_t>(k)].second;
            names.push_back(std::move(name));
        }
        named = names.size();
        benchmark::DoNotOptimize(names);
    }
    // Compares only the number of groups, once and outside the timing; which pages each group
    // holds is not checked.
    if (named != engineGroupCount()) state.SkipWithError("a different grouping");
}
BENCHMARK(BM_PlainTwoPassGroupingAndNaming500)->Unit(benchmark::kMicrosecond);

}  // namespace
