// How the texts of a line reach the model: word n-grams and character n-grams within word
// boundaries, hashed with MurmurHash3 (x86, 32-bit) into a block's buckets, weighted by the
// block's IDF values and normalised so that each block adds a vector of Euclidean length 1
// (term frequency times inverse document frequency).
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace KRTPasswordChangeClassifierHashing {

// The sparse model input: vector index to value. Blocks add into one shared map.
using SparseInput = std::map<std::int64_t, float>;

// Sees each n-gram in turn; the text it is given lasts only for the call.
using NgramVisitor = std::function<void(std::string_view)>;

// Lower-cased tokens of two or more word characters, then their n-grams joined by blanks; with a
// smallest length of 1 the tokens themselves come first.
std::vector<std::string> wordNgrams(std::string_view text, int minLength, int maxLength);
void forEachWordNgram(std::string_view text, int minLength, int maxLength, const NgramVisitor& each);
// For each lower-cased word padded with a blank on each side, its runs of n scalars; a padded word
// no longer than n is taken whole, once.
std::vector<std::string> charWordBoundaryNgrams(std::string_view text, int minLength, int maxLength);
void forEachCharWordBoundaryNgram(std::string_view text, int minLength, int maxLength, const NgramVisitor& each);
std::uint32_t murmurHash3(std::span<const std::uint8_t> bytes, std::uint32_t seed);
// The bucket of a hash: its magnitude read as a signed integer (0x80000000 gives 2147483648),
// modulo the count.
std::int64_t bucketOfHash(std::uint32_t hash, std::int64_t bucketCount);
std::int64_t bucket(std::string_view ngram, std::int64_t bucketCount, std::uint32_t seed);
// The n-grams counted per bucket.
std::map<std::int64_t, int> bucketCounts(const std::vector<std::string>& ngrams, std::int64_t bucketCount, std::uint32_t seed);
// Adds one block's weighted, normalised entries at offset + bucket. `idf` holds one value per
// bucket.
void hashFeatures(const std::vector<std::string>& ngrams, std::int64_t bucketCount, std::uint32_t seed, std::span<const float> idf,
                  std::int64_t offset, SparseInput& into);
// offset + index, where it falls within an input of `size` positions; none otherwise, also
// where the sum would not fit in 64 bits.
std::optional<std::size_t> inputPosition(std::int64_t offset, std::int64_t index, std::size_t size);
// The same block, from its n-grams' buckets (in any order; they are sorted), added into dense
// model input where offset + bucket falls within it.
void addBlock(std::vector<std::int64_t>& buckets, std::span<const float> idf, std::int64_t offset, std::span<float> into);

}  // namespace KRTPasswordChangeClassifierHashing
