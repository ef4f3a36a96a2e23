#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierHashing.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierTokenizer.h"

namespace KRTPasswordChangeClassifierHashing {

namespace {

std::uint32_t rotl(std::uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

}  // namespace

void forEachWordNgram(std::string_view text, int minLength, int maxLength, const NgramVisitor& each) {
    auto lower = KRTPasswordChangeClassifierTokenizer::lowercased(text);
    std::vector<std::string_view> tokens;
    for (const auto& match : KRTPasswordChangeClassifierTokenizer::wordTokenPattern().matches(lower)) tokens.push_back(match.whole.in(lower));
    int from = 2;
    if (minLength == 1)
        for (auto token : tokens) each(token);
    else
        from = std::max(minLength, 2);
    std::string gram;
    // No n-gram is longer than the line has tokens, whatever the longest length asked for.
    for (int n = from; n <= maxLength && static_cast<std::size_t>(n) <= tokens.size(); ++n) {
        for (std::size_t start = 0; start + n <= tokens.size(); ++start) {
            gram.assign(tokens[start]);
            for (int k = 1; k < n; ++k) {
                gram += ' ';
                gram += tokens[start + k];
            }
            each(gram);
        }
    }
}

std::vector<std::string> wordNgrams(std::string_view text, int minLength, int maxLength) {
    std::vector<std::string> ngrams;
    forEachWordNgram(text, minLength, maxLength, [&](std::string_view gram) { ngrams.emplace_back(gram); });
    return ngrams;
}

void forEachCharWordBoundaryNgram(std::string_view text, int minLength, int maxLength, const NgramVisitor& each) {
    auto lower = KRTPasswordChangeClassifierTokenizer::lowercased(text);
    // The word's scalars, where each starts in `lower`; the padded word's bytes, and where each
    // of its scalars starts (and the end): a run of scalars is a run of its bytes.
    std::vector<std::size_t> word;
    std::size_t wordEnd = 0;
    std::string padded;
    std::vector<std::size_t> starts;
    auto emitWord = [&] {
        if (word.empty()) return;
        padded.assign(1, ' ');
        padded.append(lower, word.front(), wordEnd - word.front());
        padded += ' ';
        starts.assign(1, 0);
        for (auto start : word) starts.push_back(1 + start - word.front());
        starts.push_back(padded.size() - 1);
        starts.push_back(padded.size());
        const std::string_view bytes = padded;
        const int length = static_cast<int>(starts.size()) - 1;
        // An n-gram has at least one character: a shorter length would reach before the word.
        for (int n = std::max(minLength, 1); n <= maxLength; ++n) {
            if (length <= n) {
                each(bytes);
                break;
            }
            for (int start = 0; start + n <= length; ++start) each(bytes.substr(starts[start], starts[start + n] - starts[start]));
        }
        word.clear();
    };
    int32_t i = 0;
    const auto size = static_cast<int32_t>(lower.size());
    while (i < size) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(lower.data(), i, size, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            emitWord();
        } else {
            word.push_back(static_cast<std::size_t>(start));
            wordEnd = static_cast<std::size_t>(i);
        }
    }
    emitWord();
}

std::vector<std::string> charWordBoundaryNgrams(std::string_view text, int minLength, int maxLength) {
    std::vector<std::string> ngrams;
    forEachCharWordBoundaryNgram(text, minLength, maxLength, [&](std::string_view gram) { ngrams.emplace_back(gram); });
    return ngrams;
}

std::uint32_t murmurHash3(std::span<const std::uint8_t> bytes, std::uint32_t seed) {
    constexpr std::uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
    const std::size_t length = bytes.size();
    const std::size_t blocks = length / 4;
    std::uint32_t h = seed;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint8_t* p = bytes.data() + i * 4;
        std::uint32_t k = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
        h = rotl(h, 13);
        h = h * 5 + 0xe6546b64;
    }
    const std::uint8_t* tail = bytes.data() + blocks * 4;
    std::uint32_t k = 0;
    switch (length & 3) {
    case 3: k ^= std::uint32_t(tail[2]) << 16; [[fallthrough]];
    case 2: k ^= std::uint32_t(tail[1]) << 8; [[fallthrough]];
    case 1:
        k ^= tail[0];
        k *= c1;
        k = rotl(k, 15);
        k *= c2;
        h ^= k;
    }
    h ^= static_cast<std::uint32_t>(length);
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}

std::int64_t bucketOfHash(std::uint32_t hash, std::int64_t bucketCount) {
    return std::llabs(static_cast<std::int64_t>(static_cast<std::int32_t>(hash))) % bucketCount;
}

std::int64_t bucket(std::string_view ngram, std::int64_t bucketCount, std::uint32_t seed) {
    return bucketOfHash(murmurHash3(std::span(reinterpret_cast<const std::uint8_t*>(ngram.data()), ngram.size()), seed), bucketCount);
}

std::map<std::int64_t, int> bucketCounts(const std::vector<std::string>& ngrams, std::int64_t bucketCount, std::uint32_t seed) {
    std::map<std::int64_t, int> counts;
    for (const auto& gram : ngrams) ++counts[bucket(gram, bucketCount, seed)];
    return counts;
}

namespace {

// One block's entries, bucket by bucket in ascending order: idf x count, scaled to a unit
// vector, each handed to `add` (bucket, value). The buckets come in any order and are sorted.
template <typename Add>
void weighBlock(std::vector<std::int64_t>& buckets, std::span<const float> idf, Add add) {
    std::sort(buckets.begin(), buckets.end());
    std::vector<std::pair<std::int64_t, float>> weights;
    weights.reserve(buckets.size());
    float sum = 0;
    for (std::size_t i = 0; i < buckets.size();) {
        const std::int64_t b = buckets[i];
        std::size_t j = i + 1;
        while (j < buckets.size() && buckets[j] == b) ++j;
        float weight = idf[static_cast<std::size_t>(b)] * static_cast<float>(j - i);
        weights.emplace_back(b, weight);
        sum += weight * weight;
        i = j;
    }
    if (!(sum > 0)) return;
    const float scale = 1.0f / std::sqrt(sum);
    for (const auto& [b, weight] : weights) add(b, weight * scale);
}

}  // namespace

void hashFeatures(const std::vector<std::string>& ngrams, std::int64_t bucketCount, std::uint32_t seed, std::span<const float> idf,
                  std::int64_t offset, SparseInput& into) {
    std::vector<std::int64_t> buckets;
    buckets.reserve(ngrams.size());
    for (const auto& gram : ngrams) buckets.push_back(bucket(gram, bucketCount, seed));
    weighBlock(buckets, idf, [&](std::int64_t b, float value) {
        std::int64_t position = 0;
        if (!__builtin_add_overflow(offset, b, &position)) into[position] += value;
    });
}

std::optional<std::size_t> inputPosition(std::int64_t offset, std::int64_t index, std::size_t size) {
    std::int64_t position = 0;
    if (__builtin_add_overflow(offset, index, &position) || position < 0 || static_cast<std::uint64_t>(position) >= size) return std::nullopt;
    return static_cast<std::size_t>(position);
}

void addBlock(std::vector<std::int64_t>& buckets, std::span<const float> idf, std::int64_t offset, std::span<float> into) {
    weighBlock(buckets, idf, [&](std::int64_t b, float value) {
        if (auto position = inputPosition(offset, b, into.size())) into[*position] += value;
    });
}

}  // namespace KRTPasswordChangeClassifierHashing
