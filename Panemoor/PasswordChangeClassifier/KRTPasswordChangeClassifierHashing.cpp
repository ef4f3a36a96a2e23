#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierHashing.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdlib>

#include "Panemoor/PasswordChangeClassifier/KRTPasswordChangeClassifierTokenizer.h"

namespace KRTPasswordChangeClassifierHashing {

namespace {

std::uint32_t rotl(std::uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// The scalars of a UTF-8 text as byte ranges.
std::vector<std::string_view> scalars(std::string_view text) {
    std::vector<std::string_view> out;
    int32_t i = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

}  // namespace

std::vector<std::string> wordNgrams(std::string_view text, int minLength, int maxLength) {
    auto lower = KRTPasswordChangeClassifierTokenizer::lowercased(text);
    std::vector<std::string> tokens;
    for (const auto& match : KRTPasswordChangeClassifierTokenizer::wordTokenPattern().matches(lower)) tokens.emplace_back(match.whole.in(lower));
    std::vector<std::string> ngrams;
    int from = 2;
    if (minLength == 1) ngrams = tokens;
    else from = std::max(minLength, 2);
    for (int n = from; n <= maxLength; ++n) {
        for (std::size_t start = 0; start + n <= tokens.size(); ++start) {
            std::string gram = tokens[start];
            for (int k = 1; k < n; ++k) gram += ' ' + tokens[start + k];
            ngrams.push_back(std::move(gram));
        }
    }
    return ngrams;
}

std::vector<std::string> charWordBoundaryNgrams(std::string_view text, int minLength, int maxLength) {
    auto lower = KRTPasswordChangeClassifierTokenizer::lowercased(text);
    std::vector<std::string> ngrams;
    auto all = scalars(lower);
    std::vector<std::string_view> word;
    auto emitWord = [&] {
        if (word.empty()) return;
        std::vector<std::string_view> padded;
        padded.reserve(word.size() + 2);
        padded.push_back(" ");
        padded.insert(padded.end(), word.begin(), word.end());
        padded.push_back(" ");
        const int length = static_cast<int>(padded.size());
        for (int n = minLength; n <= maxLength; ++n) {
            if (length <= n) {
                std::string whole;
                for (auto s : padded) whole += s;
                ngrams.push_back(std::move(whole));
                break;
            }
            for (int start = 0; start + n <= length; ++start) {
                std::string gram;
                for (int k = 0; k < n; ++k) gram += padded[start + k];
                ngrams.push_back(std::move(gram));
            }
        }
        word.clear();
    };
    for (auto s : all) {
        int32_t i = 0;
        UChar32 c;
        U8_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
        if (c >= 0 && u_isUWhiteSpace(c)) emitWord();
        else word.push_back(s);
    }
    emitWord();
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

void hashFeatures(const std::vector<std::string>& ngrams, std::int64_t bucketCount, std::uint32_t seed, std::span<const float> idf,
                  std::int64_t offset, SparseInput& into) {
    if (ngrams.empty()) return;
    auto counts = bucketCounts(ngrams, bucketCount, seed);
    std::vector<std::pair<std::int64_t, float>> weights;
    weights.reserve(counts.size());
    float sum = 0;
    for (const auto& [b, c] : counts) {
        float weight = idf[static_cast<std::size_t>(b)] * static_cast<float>(c);
        weights.emplace_back(b, weight);
        sum += weight * weight;
    }
    if (!(sum > 0)) return;
    const float scale = 1.0f / std::sqrt(sum);
    for (const auto& [b, weight] : weights) into[offset + b] += weight * scale;
}

}  // namespace KRTPasswordChangeClassifierHashing
