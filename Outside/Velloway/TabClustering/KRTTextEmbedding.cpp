/*
 * Turns page texts into unit vectors of hashed, weighted words, groups the vectors by distance and
 * names a group from its members' terms. embeddingTerms feeds embedTexts, whose Embeddings then
 * serve both clusterEmbeddings and topicNameForCluster; group indices refer to that same object. A
 * row has length one or is zero, and a zero row has no terms, which is how the grouping knows to
 * skip it.
 */
#include "Outside/Velloway/TabClustering/KRTTextEmbedding.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace outside::velloway {

namespace {

bool isCommonWord(std::string_view word) {
    static const std::unordered_set<std::string_view> words{
        "the",  "and",  "for",  "with", "from", "that", "this", "your", "you",  "are",  "was",  "were", "how",
        "what", "why",  "when", "who",  "not",  "but",  "all",  "can",  "has",  "have", "its",  "our",  "out",
        "new",  "more", "about", "into", "over", "than", "then", "they", "them", "their", "will", "one", "two",
        "best", "top",  "http", "https", "www", "com",  "org",  "net",  "html", "page", "home", "index"};
    return words.contains(word);
}

constexpr int kProbes = 4;

std::uint64_t termHash(std::string_view term) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : term) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

std::vector<std::string> embeddingTerms(std::string_view text) {
    std::vector<std::string> terms;
    std::string word;
    auto flush = [&] {
        // The plural s goes before the lookup, so "pages" becomes "page" and is dropped as common.
        // The length test also keeps the index valid when two separators meet and the word is
        // empty.
        if (word.size() > 3 && word.back() == 's' && word[word.size() - 2] != 's') word.pop_back();
        if (word.size() >= 3 && !isCommonWord(word)) terms.push_back(word);
        word.clear();
    };
    for (char raw : text) {
        auto c = static_cast<unsigned char>(raw);
        // Bytes from 0x80 up end a word whatever the locale says, so terms are pure ASCII; the
        // unsigned char cast keeps isalnum's argument in range.
        if (std::isalnum(c) && c < 0x80) {
            word.push_back(static_cast<char>(std::tolower(c)));
        } else {
            flush();
        }
    }
    flush();
    return terms;
}

bool Embeddings::isZero(std::size_t index) const { return weightedTerms[index].empty(); }

Embeddings embedTexts(const std::vector<std::string>& texts) {
    Embeddings out;
    const std::size_t n = texts.size();
    out.vectors.assign(n * kEmbeddingDimensions, 0.0f);
    out.weightedTerms.resize(n);
    std::vector<std::unordered_map<std::string, int>> counts(n);
    std::unordered_map<std::string, int> documentFrequency;
    for (std::size_t i = 0; i < n; ++i) {
        for (auto& term : embeddingTerms(texts[i])) ++counts[i][std::move(term)];
        // Each text adds at most one per term here, and the totals must cover all texts before the
        // first weight is taken, hence the two loops.
        for (const auto& [term, count] : counts[i]) ++documentFrequency[term];
    }
    for (std::size_t i = 0; i < n; ++i) {
        float* row = out.vectors.data() + i * kEmbeddingDimensions;
        auto& weighted = out.weightedTerms[i];
        for (const auto& [term, count] : counts[i]) {
            // With three texts, a term in two of them gets ln(4/3) + 1, about 1.29, and a term in
            // one gets ln(4/2) + 1, about 1.69. The added one keeps a term found in every text
            // from weighing nothing.
            const float idf = std::log((1.0f + static_cast<float>(n)) / (1.0f + static_cast<float>(documentFrequency[term]))) + 1.0f;
            const float weight = (1.0f + std::log(static_cast<float>(count))) * idf;
            // Four places a term, each with its own sign and half the weight (the row's norm
            // is kept), so two terms sharing one place bring each other a quarter as near.
            const std::uint64_t h = termHash(term);
            for (int probe = 0; probe < kProbes; ++probe) {
                // Each probe reads its own 12 bits of the hash: the lowest is the sign, the next
                // ten pick one of 1024 places. More than 2048 dimensions would make neighbouring
                // probes share bits.
                const std::uint64_t bits = h >> (probe * 12);
                row[(bits >> 1) % kEmbeddingDimensions] += (bits & 1) ? -weight / 2 : weight / 2;
            }
            weighted.emplace_back(term, weight);
        }
        float norm = 0;
        for (std::size_t d = 0; d < kEmbeddingDimensions; ++d) norm += row[d] * row[d];
        if (norm > 0) {
            norm = std::sqrt(norm);
            for (std::size_t d = 0; d < kEmbeddingDimensions; ++d) row[d] /= norm;
        } else {
            // Signed places can cancel out to a zero row; its terms go too, because isZero looks
            // at the terms alone.
            weighted.clear();
        }
        std::sort(weighted.begin(), weighted.end(), [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    }
    return out;
}

// For unit rows this is sqrt(2 - 2 cos): pages with nothing in common are about 1.41 apart, and
// the default limit of 1.3 asks for a cosine of at least 0.155.
float embeddingDistance(const float* a, const float* b) {
    float sum = 0;
    for (std::size_t d = 0; d < kEmbeddingDimensions; ++d) {
        const float diff = a[d] - b[d];
        sum += diff * diff;
    }
    return std::sqrt(sum);
}

namespace {

struct Centres {
    std::vector<float> sums;  // unnormalised member sums
    std::vector<float> unit;  // normalised centres
    std::size_t count() const { return unit.size() / kEmbeddingDimensions; }
    const float* centre(std::size_t c) const { return unit.data() + c * kEmbeddingDimensions; }
    void add(std::size_t c, const float* row) {
        float* sum = sums.data() + c * kEmbeddingDimensions;
        float norm = 0;
        for (std::size_t d = 0; d < kEmbeddingDimensions; ++d) {
            // Summing the raw members and normalising a copy gives each member an equal say;
            // adding to the unit centre would favour latecomers.
            sum[d] += row[d];
            norm += sum[d] * sum[d];
        }
        norm = norm > 0 ? std::sqrt(norm) : 1;
        float* u = unit.data() + c * kEmbeddingDimensions;
        for (std::size_t d = 0; d < kEmbeddingDimensions; ++d) u[d] = sum[d] / norm;
    }
    std::size_t open(const float* row) {
        sums.insert(sums.end(), kEmbeddingDimensions, 0.0f);
        unit.insert(unit.end(), kEmbeddingDimensions, 0.0f);
        add(count() - 1, row);
        return count() - 1;
    }
};

// The nearest centre within `limit`, or npos.
std::size_t nearestCentre(const Centres& centres, const float* row, double limit) {
    std::size_t best = std::numeric_limits<std::size_t>::max();
    float bestDistance = std::numeric_limits<float>::max();
    for (std::size_t c = 0; c < centres.count(); ++c) {
        const float distance = embeddingDistance(row, centres.centre(c));
        // The limit is inclusive, and the strict comparison gives a tie to the earlier centre.
        if (distance <= limit && distance < bestDistance) {
            bestDistance = distance;
            best = c;
        }
    }
    return best;
}

}  // namespace

std::vector<std::vector<std::size_t>> clusterEmbeddings(const Embeddings& embeddings, double maximumDistance) {
    const std::size_t npos = std::numeric_limits<std::size_t>::max();
    Centres leaders;
    for (std::size_t i = 0; i < embeddings.count(); ++i) {
        if (embeddings.isZero(i)) continue;
        const std::size_t c = nearestCentre(leaders, embeddings.row(i), maximumDistance);
        if (c == npos) {
            leaders.open(embeddings.row(i));
        } else {
            leaders.add(c, embeddings.row(i));
        }
    }
    std::vector<std::vector<std::size_t>> groups(leaders.count());
    for (std::size_t i = 0; i < embeddings.count(); ++i) {
        if (embeddings.isZero(i)) continue;
        // The centres stand still now. One may have drifted during the first pass, so a page can
        // change group, or find none within the limit and drop out.
        const std::size_t c = nearestCentre(leaders, embeddings.row(i), maximumDistance);
        if (c != npos) groups[c].push_back(i);
    }
    // Must precede the sort, whose comparison calls front() on the groups.
    std::erase_if(groups, [](const auto& g) { return g.size() < 2; });
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.size() != b.size() ? a.size() > b.size() : a.front() < b.front(); });
    return groups;
}

std::string topicNameForCluster(const Embeddings& embeddings, const std::vector<std::size_t>& members) {
    // A term scores by how many members hold it, then by its summed weight.
    std::map<std::string, std::pair<int, float>> totals;
    for (auto i : members) {
        for (const auto& [term, weight] : embeddings.weightedTerms[i]) {
            auto& total = totals[term];
            total.first += 1;
            total.second += weight;
        }
    }
    std::vector<std::pair<std::string, std::pair<int, float>>> ranked(totals.begin(), totals.end());
    // Pairs compare the member count first: three members with weight 4 beat two with weight 9.
    // Full ties keep the map's alphabetical order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string name;
    for (std::size_t k = 0; k < ranked.size() && k < 2; ++k) {
        std::string word = ranked[k].first;
        word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        if (!name.empty()) name += ' ';
        name += word;
    }
    return name;
}

}  // namespace outside::velloway
